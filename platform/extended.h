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
#include <cstdint>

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

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(QM_SOFT_EXTENDED)
#define QM_NATIVE_EXTENDED 1
using Extended = long double;
inline Extended Sqrt(Extended a) { return std::sqrt(a); }
inline bool IsNan(Extended a) { return std::isnan(a); }
inline bool IsFinite(Extended a) { return std::isfinite(a); }
inline uint32_t TruncatedLow32(Extended a) {
  Extended low = std::fmod(std::trunc(a), 4294967296.0L);  // exact; the sign of the value
  if (low < 0) low += 4294967296.0L;
  return uint32_t(uint64_t(low));
}
#else
#define QM_NATIVE_EXTENDED 0
using Extended = SoftExtended;
#endif
