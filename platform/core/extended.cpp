// The x87's extended arithmetic in integers: each result is worked out exactly enough (the
// whole product, the quotient with its remainder, the root with its remainder) to be rounded
// once, as the FPU rounds it.
#include "platform/extended.h"

#include <bit>
#include <cstring>
#include <limits>

using u128 = SoftExtended::Wide;

namespace {

int TopBit(u128 m) {
  const uint64_t high = uint64_t(m >> 64);
  return high ? 127 - std::countl_zero(high) : 63 - std::countl_zero(uint64_t(m));
}

// A format to round to: `digits` significant bits, the weight of the last bit of its smallest
// numbers (subnormals) and the power of two its finite values stay below.
struct Format {
  int digits;
  int lowestUnit;
  int limit;
};
constexpr Format X87{64, -16382 - 63, 16384};
constexpr Format Double{53, -1074, 1024};
constexpr Format Single{24, -149, 128};

// The value m * 2^e (m > 0, with `sticky` for nonzero bits below m's last), rounded: q * 2^unit
// with q < 2^digits, or infinite.
struct Rounded {
  bool infinite = false;
  uint64_t q = 0;
  int unit = 0;
};

Rounded Round(u128 m, int64_t e, bool sticky, Format f) {
  const int top = TopBit(m);
  int64_t unit = top + e - (f.digits - 1);
  if (unit < f.lowestUnit) unit = f.lowestUnit;
  const int64_t shift = unit - e;
  u128 q;
  bool roundUp = false;
  if (shift <= 0) {
    q = m << -shift;  // exact: m has fewer than `digits` bits then
  } else {
    const bool guard = shift <= 128 && ((m >> (shift - 1)) & 1);
    const u128 belowGuard = shift - 1 >= 128 ? m : (m & ((u128(1) << (shift - 1)) - 1));
    q = shift >= 128 ? 0 : m >> shift;
    const bool rest = sticky || belowGuard != 0;
    roundUp = guard && (rest || (q & 1));
  }
  if (roundUp) ++q;
  if (q >> f.digits) {  // rounded up to the next power of two
    q >>= 1;
    ++unit;
  }
  Rounded r;
  if (q != 0 && TopBit(q) + unit >= f.limit) {
    r.infinite = true;
    return r;
  }
  r.q = uint64_t(q);
  r.unit = int(unit);
  return r;
}

}  // namespace

struct SoftExtendedRounding {
  static SoftExtended Make(bool negative, u128 m, int64_t e, bool sticky) {
    if (m == 0) {
      SoftExtended z;
      z.negative_ = negative;
      return z;
    }
    const Rounded r = Round(m, e, sticky, X87);
    if (r.infinite) return SoftExtended::Special(SoftExtended::Kind::Infinite, negative);
    if (r.q == 0) {
      SoftExtended z;
      z.negative_ = negative;
      return z;
    }
    SoftExtended x;
    x.kind_ = SoftExtended::Kind::Finite;
    x.negative_ = negative;
    const int top = 63 - std::countl_zero(r.q);
    x.significand_ = r.q << (63 - top);
    x.exponent_ = r.unit + top;
    return x;
  }
  static const SoftExtended& Larger(const SoftExtended& a, const SoftExtended& b) {
    if (a.exponent_ != b.exponent_) return a.exponent_ > b.exponent_ ? a : b;
    return a.significand_ >= b.significand_ ? a : b;
  }
  static SoftExtended Add(const SoftExtended& a, const SoftExtended& b, bool negateB) {
    using K = SoftExtended::Kind;
    const bool bNegative = b.negative_ != negateB;
    if (a.kind_ == K::NaN || b.kind_ == K::NaN) return SoftExtended::Special(K::NaN, false);
    if (a.kind_ == K::Infinite || b.kind_ == K::Infinite) {
      if (a.kind_ == K::Infinite && b.kind_ == K::Infinite && a.negative_ != bNegative)
        return SoftExtended::Special(K::NaN, false);
      return a.kind_ == K::Infinite ? a : SoftExtended::Special(K::Infinite, bNegative);
    }
    if (b.kind_ == K::Zero) {
      if (a.kind_ == K::Zero) {
        SoftExtended z;
        z.negative_ = a.negative_ && bNegative;
        return z;
      }
      return a;
    }
    if (a.kind_ == K::Zero) {
      SoftExtended r = b;
      r.negative_ = bNegative;
      return r;
    }
    SoftExtended bb = b;
    bb.negative_ = bNegative;
    const SoftExtended& big = Larger(a, bb);
    const SoftExtended& small = &big == &a ? bb : a;
    // 62 bits of room below each significand; what is shifted out of the smaller one is
    // remembered in its last bit, far below the rounding position.
    const u128 mb = u128(big.significand_) << 62;
    u128 ms = u128(small.significand_) << 62;
    const int64_t d = int64_t(big.exponent_) - small.exponent_;
    if (d >= 127) {
      ms = 1;
    } else if (d > 0) {
      const bool lost = (ms & ((u128(1) << d) - 1)) != 0;
      ms >>= d;
      if (lost) ms |= 1;
    }
    const int64_t e = int64_t(big.exponent_) - 63 - 62;
    if (big.negative_ == small.negative_) return Make(big.negative_, mb + ms, e, false);
    const u128 m = mb - ms;
    if (m == 0) return SoftExtended();  // x - x is +0 when rounding to nearest
    return Make(big.negative_, m, e, false);
  }
};

SoftExtended SoftExtended::Special(Kind kind, bool negative) {
  SoftExtended x;
  x.kind_ = kind;
  x.negative_ = negative;
  if (kind == Kind::Infinite || kind == Kind::NaN) x.significand_ = uint64_t(1) << 63;
  return x;
}

SoftExtended SoftExtended::FromInteger(bool negative, u128 magnitude) {
  return SoftExtendedRounding::Make(negative, magnitude, 0, false);
}

SoftExtended::SoftExtended(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool negative = bits >> 63;
  const int field = int(bits >> 52) & 0x7FF;
  const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
  if (field == 0x7FF) {
    *this = Special(fraction ? Kind::NaN : Kind::Infinite, negative);
    return;
  }
  const uint64_t m = field ? fraction | uint64_t(1) << 52 : fraction;
  *this = SoftExtendedRounding::Make(negative, m, field ? field - 1075 : -1074, false);
}

SoftExtended::SoftExtended(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const bool negative = bits >> 31;
  const int field = int(bits >> 23) & 0xFF;
  const uint32_t fraction = bits & ((uint32_t(1) << 23) - 1);
  if (field == 0xFF) {
    *this = Special(fraction ? Kind::NaN : Kind::Infinite, negative);
    return;
  }
  const uint32_t m = field ? fraction | uint32_t(1) << 23 : fraction;
  *this = SoftExtendedRounding::Make(negative, m, field ? field - 150 : -149, false);
}

namespace {

template <typename T>
T Narrow(bool negative, int kindCode, uint64_t significand, int exponent, Format f) {
  // kindCode: 0 zero, 1 finite, 2 infinite, 3 NaN.
  if (kindCode == 3) return std::numeric_limits<T>::quiet_NaN();
  if (kindCode == 2) return negative ? -std::numeric_limits<T>::infinity()
                                     : std::numeric_limits<T>::infinity();
  if (kindCode == 0) return negative ? -T(0) : T(0);
  const Rounded r = Round(significand, int64_t(exponent) - 63, false, f);
  T v;
  if (r.infinite) {
    v = std::numeric_limits<T>::infinity();
  } else {
    v = std::ldexp(T(r.q), r.unit);  // exact: r.q has at most `digits` bits
  }
  return negative ? -v : v;
}

}  // namespace

SoftExtended::operator double() const {
  return Narrow<double>(negative_, int(kind_), significand_, exponent_, Double);
}

SoftExtended::operator float() const {
  return Narrow<float>(negative_, int(kind_), significand_, exponent_, Single);
}

SoftExtended::operator int32_t() const {
  if (kind_ == Kind::Zero) return 0;
  if (kind_ != Kind::Finite || exponent_ > 31) return INT32_MIN;
  if (exponent_ < 0) return 0;
  const int64_t whole = int64_t(significand_ >> (63 - exponent_));
  const int64_t v = negative_ ? -whole : whole;
  return v < INT32_MIN || v > INT32_MAX ? INT32_MIN : int32_t(v);
}

uint32_t TruncatedLow32(const SoftExtended& a) {
  if (a.kind_ != SoftExtended::Kind::Finite || a.exponent_ < 0) return 0;
  uint32_t low;
  if (a.exponent_ <= 63) {
    low = uint32_t(a.significand_ >> (63 - a.exponent_));
  } else if (a.exponent_ - 63 < 32) {
    low = uint32_t(a.significand_ << (a.exponent_ - 63));
  } else {
    low = 0;
  }
  return a.negative_ ? uint32_t(0) - low : low;
}

SoftExtended SoftExtended::operator-() const {
  SoftExtended r = *this;
  if (kind_ != Kind::NaN) r.negative_ = !negative_;
  return r;
}

SoftExtended operator+(const SoftExtended& a, const SoftExtended& b) {
  return SoftExtendedRounding::Add(a, b, false);
}

SoftExtended operator-(const SoftExtended& a, const SoftExtended& b) {
  return SoftExtendedRounding::Add(a, b, true);
}

SoftExtended operator*(const SoftExtended& a, const SoftExtended& b) {
  using K = SoftExtended::Kind;
  const bool negative = a.negative_ != b.negative_;
  if (a.kind_ == K::NaN || b.kind_ == K::NaN) return SoftExtended::Special(K::NaN, false);
  if (a.kind_ == K::Infinite || b.kind_ == K::Infinite) {
    if (a.kind_ == K::Zero || b.kind_ == K::Zero) return SoftExtended::Special(K::NaN, false);
    return SoftExtended::Special(K::Infinite, negative);
  }
  if (a.kind_ == K::Zero || b.kind_ == K::Zero) return SoftExtendedRounding::Make(negative, 0, 0, false);
  const u128 m = u128(a.significand_) * b.significand_;
  return SoftExtendedRounding::Make(negative, m, int64_t(a.exponent_) + b.exponent_ - 126, false);
}

SoftExtended operator/(const SoftExtended& a, const SoftExtended& b) {
  using K = SoftExtended::Kind;
  const bool negative = a.negative_ != b.negative_;
  if (a.kind_ == K::NaN || b.kind_ == K::NaN) return SoftExtended::Special(K::NaN, false);
  if (a.kind_ == K::Infinite) {
    if (b.kind_ == K::Infinite) return SoftExtended::Special(K::NaN, false);
    return SoftExtended::Special(K::Infinite, negative);
  }
  if (b.kind_ == K::Infinite) return SoftExtendedRounding::Make(negative, 0, 0, false);
  if (b.kind_ == K::Zero) {
    if (a.kind_ == K::Zero) return SoftExtended::Special(K::NaN, false);
    return SoftExtended::Special(K::Infinite, negative);
  }
  if (a.kind_ == K::Zero) return SoftExtendedRounding::Make(negative, 0, 0, false);
  // The quotient of the significands to 66 bits or more, and whether anything remains.
  const u128 wide = u128(a.significand_) << 64;
  const u128 q = wide / b.significand_;
  const u128 r = wide % b.significand_;
  const u128 r2 = r << 2;
  const u128 m = q << 2 | r2 / b.significand_;
  const bool sticky = r2 % b.significand_ != 0;
  return SoftExtendedRounding::Make(negative, m,
                                    int64_t(a.exponent_) - b.exponent_ - 66, sticky);
}

namespace {

// The integer square root of m, for m in [2^126, 2^128): the root lies in [2^63, 2^64).
uint64_t RootOf(u128 m) {
  const uint64_t most = ~uint64_t(0);
  const double estimate = std::sqrt(static_cast<double>(m));
  u128 r = estimate >= 18446744073709551615.0 ? most : uint64_t(estimate);
  r = (r + m / r) / 2;  // one Newton step from 52 good bits leaves it within one
  if (r > most) r = most;
  while (r * r > m) --r;
  while (r < most && (r + 1) * (r + 1) <= m) ++r;
  return uint64_t(r);
}

}  // namespace

SoftExtended Sqrt(const SoftExtended& a) {
  using K = SoftExtended::Kind;
  if (a.kind_ == K::NaN) return a;
  if (a.kind_ == K::Zero) return a;  // the root of -0 is -0
  if (a.negative_) return SoftExtended::Special(K::NaN, false);
  if (a.kind_ == K::Infinite) return a;
  // a = s * 2^(exponent - 63); s shifted left by 63 or 64 to an even power of two's weight.
  const int shift = (a.exponent_ % 2 == 0) ? 63 : 64;
  const u128 m = u128(a.significand_) << shift;
  const int64_t e = int64_t(a.exponent_) - 63 - shift;  // even
  const uint64_t root = RootOf(m);
  const u128 rest = m - u128(root) * root;
  // The exact root is root + f, 0 <= f < 1; f >= 1/2 exactly when rest > root (never = 1/2).
  const u128 digits = u128(root) << 2 | (rest > root ? 2 : 0) | (rest != 0 ? 1 : 0);
  return SoftExtendedRounding::Make(false, digits, e / 2 - 2, false);
}

int SoftExtended::Compare(const SoftExtended& a, const SoftExtended& b) {
  if (a.kind_ == Kind::NaN || b.kind_ == Kind::NaN) return 2;
  if (a.kind_ == Kind::Zero && b.kind_ == Kind::Zero) return 0;
  if (a.negative_ != b.negative_ || a.kind_ == Kind::Zero || b.kind_ == Kind::Zero) {
    // Different signs, or one of them zero: the sign of each decides.
    auto sign = [](const SoftExtended& x) { return x.kind_ == Kind::Zero ? 0 : x.negative_ ? -1 : 1; };
    const int sa = sign(a), sb = sign(b);
    return sa < sb ? -1 : sa > sb ? 1 : 0;
  }
  // Same sign, both nonzero: order the magnitudes.
  int magnitude;
  if (a.kind_ == Kind::Infinite || b.kind_ == Kind::Infinite) {
    magnitude = (a.kind_ == Kind::Infinite) - (b.kind_ == Kind::Infinite);
  } else if (a.exponent_ != b.exponent_) {
    magnitude = a.exponent_ < b.exponent_ ? -1 : 1;
  } else {
    magnitude = a.significand_ < b.significand_ ? -1 : a.significand_ > b.significand_ ? 1 : 0;
  }
  return a.negative_ ? -magnitude : magnitude;
}

SoftExtended::Bits SoftExtended::ToBits() const {
  Bits b;
  const uint16_t sign = negative_ ? 0x8000 : 0;
  switch (kind_) {
    case Kind::Zero:
      b.top = sign;
      break;
    case Kind::Infinite:
      b.top = sign | 0x7FFF;
      b.significand = uint64_t(1) << 63;
      break;
    case Kind::NaN:
      b.top = 0xFFFF;  // the x87's default NaN, "real indefinite"
      b.significand = uint64_t(3) << 62;
      break;
    case Kind::Finite: {
      const int biased = exponent_ + 16383;
      if (biased >= 1) {
        b.top = uint16_t(sign | biased);
        b.significand = significand_;
      } else {
        b.top = sign;  // subnormal: exact, as the rounding left it
        b.significand = significand_ >> (1 - biased);
      }
      break;
    }
  }
  return b;
}

SoftExtended SoftExtended::FromBits(Bits bits) {
  const bool negative = bits.top & 0x8000;
  const int biased = bits.top & 0x7FFF;
  if (biased == 0x7FFF) {
    return Special((bits.significand << 1) ? Kind::NaN : Kind::Infinite, negative);
  }
  if (bits.significand == 0) return SoftExtendedRounding::Make(negative, 0, 0, false);
  return SoftExtendedRounding::Make(negative, bits.significand,
                                    (biased ? biased : 1) - 16383 - 63, false);
}

#if QM_NATIVE_EXTENDED && defined(QM_CHECK_EXTENDED)

#include <cstdio>
#include <cstdlib>

namespace {
uint64_t CheckedOperations = 0;
void ReportChecked() {
  std::fprintf(stderr, "extended arithmetic: %llu operations, the same bits in both forms\n",
               static_cast<unsigned long long>(CheckedOperations));
}
}  // namespace

uint64_t CheckedExtended::Checked() { return CheckedOperations; }

void CheckedExtended::Count() {
  if (CheckedOperations++ == 0) std::atexit(ReportChecked);
}

bool CheckedExtended::SameBits(const void* a, const void* b, size_t size) {
  return std::memcmp(a, b, size) == 0;
}

void CheckedExtended::Differ(const char* what) {
  std::fprintf(stderr, "extended arithmetic: %s differs between the x87 and the integer form\n",
               what);
  std::abort();
}

void CheckedExtended::Check(const char* what) const {
  Count();
  if (std::isnan(native_) && IsNan(soft_)) return;
  SoftExtended::Bits bits;
  std::memcpy(&bits.significand, &native_, 8);
  std::memcpy(&bits.top, reinterpret_cast<const char*>(&native_) + 8, 2);
  if (!(bits == soft_.ToBits())) Differ(what);
}

#endif
