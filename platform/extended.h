// The x87's extended real: a 64-bit significand, exponents from -16382 (subnormals below, down
// to 2^-16445) to 16383, every operation rounded to nearest, ties to even. The clouds' rays,
// the intro's stretched logo, the zoomed blend and the 3D projection compute in it, so their
// pixels are those of the original's FPU.
//
// `Extended` is the x87's own `long double` where the compiler has it (x86-64), and
// `SoftExtended`, the same arithmetic in integers, elsewhere. Only the operations those callers
// use are here: + - * /, the square root, comparisons, conversions from float, double and the
// integers (exact), to float and double (rounded once, to nearest even) and to int32_t
// (truncated; NaN and values outside the range give INT32_MIN, the x87's integer indefinite).
// NaNs are kept as NaNs, without their payloads.
#pragma once

#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

class SoftExtended {
 public:
  __extension__ typedef unsigned __int128 Wide;

  constexpr SoftExtended() = default;  // +0
  SoftExtended(float value);           // NOLINT: exact, as the FPU loads it
  SoftExtended(double value);          // NOLINT: exact
  template <std::integral I>
  SoftExtended(I value) : SoftExtended(FromInteger(value < 0, Magnitude(value))) {}  // NOLINT

  explicit operator float() const;
  explicit operator double() const;
  explicit operator int32_t() const;

  friend SoftExtended operator+(const SoftExtended& a, const SoftExtended& b);
  friend SoftExtended operator-(const SoftExtended& a, const SoftExtended& b);
  friend SoftExtended operator*(const SoftExtended& a, const SoftExtended& b);
  friend SoftExtended operator/(const SoftExtended& a, const SoftExtended& b);
  SoftExtended operator-() const;
  SoftExtended& operator+=(const SoftExtended& b) { return *this = *this + b; }
  SoftExtended& operator-=(const SoftExtended& b) { return *this = *this - b; }
  SoftExtended& operator*=(const SoftExtended& b) { return *this = *this * b; }
  SoftExtended& operator/=(const SoftExtended& b) { return *this = *this / b; }

  friend bool operator==(const SoftExtended& a, const SoftExtended& b) { return Compare(a, b) == 0; }
  friend bool operator<(const SoftExtended& a, const SoftExtended& b) { return Compare(a, b) == -1; }
  friend bool operator>(const SoftExtended& a, const SoftExtended& b) { return Compare(a, b) == 1; }
  friend bool operator<=(const SoftExtended& a, const SoftExtended& b) {
    const int c = Compare(a, b);
    return c == -1 || c == 0;
  }
  friend bool operator>=(const SoftExtended& a, const SoftExtended& b) {
    const int c = Compare(a, b);
    return c == 1 || c == 0;
  }

  friend SoftExtended Sqrt(const SoftExtended& a);
  friend bool IsNan(const SoftExtended& a) { return a.kind_ == Kind::NaN; }
  friend bool IsFinite(const SoftExtended& a) {
    return a.kind_ == Kind::Zero || a.kind_ == Kind::Finite;
  }
  // The low 32 bits of the value truncated toward zero, in two's complement; for finite values.
  friend uint32_t TruncatedLow32(const SoftExtended& a);

  // The 80-bit memory image of the x87 (sign and biased exponent in `top`, the explicit
  // significand in `significand`); NaN as the x87's default quiet NaN.
  struct Bits {
    uint16_t top = 0;
    uint64_t significand = 0;
    bool operator==(const Bits&) const = default;
  };
  Bits ToBits() const;
  static SoftExtended FromBits(Bits bits);

 private:
  enum class Kind : uint8_t { Zero, Finite, Infinite, NaN };
  Kind kind_ = Kind::Zero;
  bool negative_ = false;
  int32_t exponent_ = 0;   // of the significand's top bit: value = significand * 2^(exponent - 63)
  uint64_t significand_ = 0;  // top bit set when finite

  template <std::integral I>
  static Wide Magnitude(I value) {
    if constexpr (std::is_signed_v<I>) {
      return value < 0 ? Wide(0) - Wide(value) : Wide(value);
    } else {
      return Wide(value);
    }
  }
  static SoftExtended FromInteger(bool negative, Wide magnitude);
  // -1, 0, 1, or 2 when unordered.
  static int Compare(const SoftExtended& a, const SoftExtended& b);
  static SoftExtended Special(Kind kind, bool negative);
  friend struct SoftExtendedRounding;
};

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && (defined(__x86_64__) || defined(__i386__))
#define QM_NATIVE_EXTENDED 1
inline long double Sqrt(long double a) { return std::sqrt(a); }
inline bool IsNan(long double a) { return std::isnan(a); }
inline bool IsFinite(long double a) { return std::isfinite(a); }
inline uint32_t TruncatedLow32(long double a) {
  long double low = std::fmod(std::trunc(a), 4294967296.0L);  // exact; the sign of the value
  if (low < 0) low += 4294967296.0L;
  return uint32_t(uint64_t(low));
}
#else
#define QM_NATIVE_EXTENDED 0
#endif

#if QM_NATIVE_EXTENDED && defined(QM_CHECK_EXTENDED)
// Both forms at once (a build with -DQM_EXTENDED=checked): every operation the show makes is
// carried out by the x87 and in integers, and the program stops at the first that differs.
class CheckedExtended {
 public:
  CheckedExtended() = default;
  template <typename T>
    requires std::integral<T> || std::same_as<T, float> || std::same_as<T, double>
  CheckedExtended(T value) : native_(value), soft_(value) {  // NOLINT
    Check("load");
  }
  explicit operator float() const { return Same(float(native_), float(soft_), "to float"); }
  explicit operator double() const { return Same(double(native_), double(soft_), "to double"); }
  explicit operator int32_t() const {
    // Outside the range the plain conversion has no defined result; the callers test first.
    if (!(native_ > -2147483649.0L && native_ < 2147483648.0L)) return int32_t(soft_);
    return Same(int32_t(native_), int32_t(soft_), "to int32");
  }
#define QM_CHECKED_OPERATOR(op, name)                                                     \
  friend CheckedExtended operator op(const CheckedExtended& a, const CheckedExtended& b) { \
    return CheckedExtended(a.native_ op b.native_, a.soft_ op b.soft_, name);               \
  }                                                                                        \
  CheckedExtended& operator op##=(const CheckedExtended& b) { return *this = *this op b; }
  QM_CHECKED_OPERATOR(+, "+")
  QM_CHECKED_OPERATOR(-, "-")
  QM_CHECKED_OPERATOR(*, "*")
  QM_CHECKED_OPERATOR(/, "/")
#undef QM_CHECKED_OPERATOR
  CheckedExtended operator-() const { return CheckedExtended(-native_, -soft_, "negate"); }
#define QM_CHECKED_COMPARISON(op)                                                  \
  friend bool operator op(const CheckedExtended& a, const CheckedExtended& b) {    \
    return Same(a.native_ op b.native_, a.soft_ op b.soft_, "comparison " #op);    \
  }
  QM_CHECKED_COMPARISON(==)
  QM_CHECKED_COMPARISON(<)
  QM_CHECKED_COMPARISON(>)
  QM_CHECKED_COMPARISON(<=)
  QM_CHECKED_COMPARISON(>=)
#undef QM_CHECKED_COMPARISON
  friend CheckedExtended Sqrt(const CheckedExtended& a) {
    return CheckedExtended(std::sqrt(a.native_), Sqrt(a.soft_), "sqrt");
  }
  friend bool IsNan(const CheckedExtended& a) {
    return Same(std::isnan(a.native_), IsNan(a.soft_), "isnan");
  }
  friend bool IsFinite(const CheckedExtended& a) {
    return Same(std::isfinite(a.native_), IsFinite(a.soft_), "isfinite");
  }
  friend uint32_t TruncatedLow32(const CheckedExtended& a) {
    return Same(TruncatedLow32(a.native_), TruncatedLow32(a.soft_), "low 32 bits");
  }

  // Operations checked so far.
  static uint64_t Checked();

 private:
  CheckedExtended(long double native, SoftExtended soft, const char* what)
      : native_(native), soft_(soft) {
    Check(what);
  }
  void Check(const char* what) const;
  template <typename T>
  static T Same(T native, T soft, const char* what) {
    Count();
    if constexpr (std::is_floating_point_v<T>) {
      if (native != native && soft != soft) return native;  // NaN either way
    }
    if (!SameBits(&native, &soft, sizeof(T))) Differ(what);
    return native;
  }
  static bool SameBits(const void* a, const void* b, size_t size);
  static void Count();
  [[noreturn]] static void Differ(const char* what);
  long double native_ = 0;
  SoftExtended soft_;
};
using Extended = CheckedExtended;
#define QM_EXTENDED_IS_LONG_DOUBLE 0
#elif QM_NATIVE_EXTENDED && !defined(QM_SOFT_EXTENDED)
using Extended = long double;
#define QM_EXTENDED_IS_LONG_DOUBLE 1
#else
using Extended = SoftExtended;
#define QM_EXTENDED_IS_LONG_DOUBLE 0
#endif

// Truncation toward zero to int32_t as the x87's fistp and SSE's cvttss2si give it: a value out
// of range, or NaN, gives INT32_MIN (the processor's "integer indefinite"). Unlike a plain
// conversion, which leaves those cases undefined, this gives the same answer on every target.
template <typename Real>
inline int32_t TruncToInt32(Real value) {
  if (!(value > Real(-2147483649.0) && value < Real(2147483648.0))) return INT32_MIN;
  return static_cast<int32_t>(value);
}
