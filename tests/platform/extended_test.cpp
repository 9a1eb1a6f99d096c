// The extended arithmetic in integers against the x87 itself: every operation, on edge cases
// (ties, subnormals, overflow, truncation at the 32-bit limits) and on many random operands,
// must give the FPU's bits. Where there is no x87 the exact cases still hold.
#include "platform/extended.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bits = SoftExtended::Bits;

TEST(SoftExtended, ExactResultsAreExact) {
  struct Case {
    double a, b;
  };
  // Operands whose sums, products and quotients are exact in double, and the roots of squares.
  const Case cases[] = {{3, 4}, {-1.5, 0.25}, {1e10, -7}, {0x1p-1000, 0x1p-60}, {65536, 650}};
  for (const Case& c : cases) {
    const SoftExtended a = c.a, b = c.b;
    EXPECT_EQ(double(a + b), c.a + c.b);
    EXPECT_EQ(double(a - b), c.a - c.b);
    EXPECT_EQ(double(a * b), c.a * c.b);
    EXPECT_EQ(double(Sqrt(a * a)), std::fabs(c.a));
    EXPECT_EQ(double(a * b / b), c.a);
  }
  // 1 + 2^-63 is the neighbour of 1: as a double it is 1 again, and 1 + 2^-63 - 1 is exactly
  // 2^-63.
  const SoftExtended one = 1.0, tiny = 0x1p-63;
  EXPECT_FALSE(one + tiny == one);
  EXPECT_EQ(double(one + tiny - one), 0x1p-63);
  EXPECT_EQ(double(one + tiny), 1.0);
  // Half an extended step is a tie and goes to the even neighbour, 1.
  EXPECT_TRUE(one + SoftExtended(0x1p-64) == one);
  EXPECT_EQ(double(one + tiny + SoftExtended(0x1p-64) - one), 0x1p-62);
}

// Truncations to int32_t, and the x87's indefinite (INT32_MIN) outside the range.
struct TruncationCase {
  double value;
  int32_t expected;
};
const TruncationCase TruncationCases[] = {
    {2147483647.0, INT32_MAX},  {2147483647.75, INT32_MAX}, {-2147483648.0, INT32_MIN},
    {-2147483648.75, INT32_MIN}, {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN},
    {-0.999, 0},               {0.999, 0},                {-7.5, -7},
    {1e300, INT32_MIN},        {NAN, INT32_MIN},          {INFINITY, INT32_MIN},
};

TEST(SoftExtended, TruncatesToInt32AndGivesTheIndefiniteOutsideTheRange) {
  using Case = TruncationCase;
  const auto& cases = TruncationCases;
  for (const Case& c : cases) EXPECT_EQ(int32_t(SoftExtended(c.value)), c.expected) << c.value;
  EXPECT_EQ(TruncatedLow32(SoftExtended(-1.5)), 0xFFFFFFFFu);
  EXPECT_EQ(TruncatedLow32(SoftExtended(0x1p40 + 5.9)), 5u);
  EXPECT_EQ(TruncatedLow32(SoftExtended(-0x1p40 - 5.9)), uint32_t(-5));
  EXPECT_EQ(TruncatedLow32(SoftExtended(0x1p80)), 0u);
}

// TruncToInt32 gives the same from a double, an Extended and a float, where a plain conversion
// of a value out of range is undefined (and differs between processors).
TEST(TruncToInt32, GivesTheIndefiniteOutsideTheRangeFromEveryType) {
  for (const TruncationCase& c : TruncationCases) {
    EXPECT_EQ(TruncToInt32(c.value), c.expected) << c.value;
    EXPECT_EQ(TruncToInt32(Extended(c.value)), c.expected) << c.value;
    const float f = static_cast<float>(c.value);
    EXPECT_EQ(TruncToInt32(f), int32_t(SoftExtended(f))) << f;
  }
  EXPECT_EQ(TruncToInt32(-FLT_MAX), INT32_MIN);
  EXPECT_EQ(TruncToInt32(2147483520.0f), 2147483520);  // the largest float below 2^31
}

#if QM_NATIVE_EXTENDED

Bits Native(long double v) {
  Bits b;
  std::memcpy(&b.significand, &v, 8);
  std::memcpy(&b.top, reinterpret_cast<const char*>(&v) + 8, 2);
  if (std::isnan(v)) return SoftExtended::FromBits(b).ToBits();  // payloads are not kept
  return b;
}

long double FromBits(Bits b) {
  long double v = 0;
  std::memcpy(&v, &b.significand, 8);
  std::memcpy(reinterpret_cast<char*>(&v) + 8, &b.top, 2);
  return v;
}

// Both forms of one value, from the x87's bits.
struct Pair {
  long double native;
  SoftExtended soft;
};
Pair Make(Bits b) { return {FromBits(b), SoftExtended::FromBits(b)}; }
Pair Make(long double v) { return Make(Native(v)); }

std::string Show(const Bits& b) {
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%016llx", b.top, static_cast<unsigned long long>(b.significand));
  return text;
}

// Checks every operation on x and y.
void CheckPair(const Pair& x, const Pair& y) {
  const std::string where = Show(x.soft.ToBits()) + " " + Show(y.soft.ToBits());
  EXPECT_EQ((x.soft + y.soft).ToBits(), Native(x.native + y.native)) << "+ " << where;
  EXPECT_EQ((x.soft - y.soft).ToBits(), Native(x.native - y.native)) << "- " << where;
  EXPECT_EQ((x.soft * y.soft).ToBits(), Native(x.native * y.native)) << "* " << where;
  EXPECT_EQ((x.soft / y.soft).ToBits(), Native(x.native / y.native)) << "/ " << where;
  EXPECT_EQ(Sqrt(x.soft).ToBits(), Native(std::sqrt(x.native))) << "sqrt " << where;
  EXPECT_EQ(x.soft < y.soft, x.native < y.native) << "< " << where;
  EXPECT_EQ(x.soft <= y.soft, x.native <= y.native) << "<= " << where;
  EXPECT_EQ(x.soft == y.soft, x.native == y.native) << "== " << where;
  EXPECT_EQ(x.soft >= y.soft, x.native >= y.native) << ">= " << where;
  EXPECT_EQ(x.soft > y.soft, x.native > y.native) << "> " << where;
  if (std::isnan(x.native)) {
    EXPECT_TRUE(std::isnan(double(x.soft)) && std::isnan(float(x.soft))) << where;
  } else {
    EXPECT_EQ(std::bit_cast<uint64_t>(double(x.soft)),
              std::bit_cast<uint64_t>(double(x.native))) << "double " << where;
    EXPECT_EQ(std::bit_cast<uint32_t>(float(x.soft)),
              std::bit_cast<uint32_t>(float(x.native))) << "float " << where;
  }
  if (x.native > -2147483649.0L && x.native < 2147483648.0L) {
    EXPECT_EQ(int32_t(x.soft), int32_t(x.native)) << "int32 " << where;
  }
  if (std::isfinite(x.native)) {
    EXPECT_EQ(TruncatedLow32(x.soft), TruncatedLow32(x.native)) << where;
  }
  EXPECT_EQ(IsNan(x.soft), std::isnan(x.native));
  EXPECT_EQ(IsFinite(x.soft), std::isfinite(x.native));
}

TEST(SoftExtended, EdgeCasesGiveTheX87Bits) {
  const long double minNormal = std::numeric_limits<long double>::min();
  const long double minSub = std::numeric_limits<long double>::denorm_min();
  const long double max = std::numeric_limits<long double>::max();
  const long double ulp1 = 0x1p-63L;
  const std::vector<long double> values = {
      0.0L, -0.0L, 1.0L, -1.0L, 1.0L + ulp1, 1.0L + 2 * ulp1, 1.0L + 3 * ulp1, 0x1p-64L,
      3 * 0x1p-64L, 0.5L, 3.0L, 0.1L, 1.0L / 3, 2.0L / 3, 650.0L, 65536.0L, 50000.0L,
      minNormal, minNormal / 2, minNormal * (1 - ulp1), minSub, 2 * minSub, 3 * minSub,
      minSub * 0x1p62L, max, -max, max / 2, std::numeric_limits<long double>::infinity(),
      -std::numeric_limits<long double>::infinity(),
      std::numeric_limits<long double>::quiet_NaN(), 2147483647.0L, 2147483647.5L,
      2147483648.0L - 0x1p-32L, -2147483648.0L, -2147483648.0L - 0x1p-32L, -2147483647.5L,
      0x1p64L - 1, 0x1p63L + 0.5L, 4294967296.0L, 1e4000L, 1e-4940L, 3 * minSub / 2, 5 * minSub / 2,
      // Values whose double and float roundings are ties and subnormals.
      1.0L + 0x1p-53L, 1.0L + 0x1p-24L, 1.0L + 0x1p-24L + 0x1p-60L, 0x1p-1075L, 0x1p-150L,
      0x1p-1074L * 1.5L, 0x1p-149L * 2.5L, 0x1p1024L, 0x1p128L * (1 - 0x1p-25L),
      0x1p1024L * (1 - 0x1p-54L)};
  for (long double a : values)
    for (long double b : values) CheckPair(Make(a), Make(b));
}

TEST(SoftExtended, RandomOperandsGiveTheX87Bits) {
  std::mt19937_64 random(19);
  auto any = [&](int spread, int centre) {
    Bits b;
    b.significand = random() | uint64_t(1) << 63;
    const int e = std::clamp(centre + int(random() % uint64_t(2 * spread + 1)) - spread, -16382,
                             16383);
    b.top = uint16_t((random() & 1 ? 0x8000 : 0) | (e + 16383));
    // Now and then a significand with few bits, for exact results and ties.
    if (random() % 4 == 0) b.significand &= ~uint64_t(0) << (random() % 64);
    return b;
  };
  struct Range {
    int spread, centre;
  };
  // Near one another (cancellation, ties), far apart, near the ends of the range, and near
  // those of double and float.
  const Range ranges[] = {{2, 0}, {70, 0}, {30, 16360}, {30, -16370}, {10, 1023}, {10, -1022},
                          {10, 127}, {10, -126}, {40, 20}};
  for (const Range& r : ranges) {
    for (int i = 0; i < 20000; ++i) {
      const Bits a = any(r.spread, r.centre), b = any(r.spread, r.centre);
      CheckPair(Make(a), Make(b));
      if (testing::Test::HasFailure()) return;
    }
  }
  // Conversions in: every double and float bit pattern class.
  for (int i = 0; i < 100000; ++i) {
    const uint64_t bits = random();
    const double d = std::bit_cast<double>(bits);
    const float f = std::bit_cast<float>(uint32_t(bits));
    EXPECT_EQ(SoftExtended(d).ToBits(), Native(d));
    EXPECT_EQ(SoftExtended(f).ToBits(), Native(f));
    const int64_t n = int64_t(bits) >> (bits % 64);
    EXPECT_EQ(SoftExtended(n).ToBits(), Native(static_cast<long double>(n)));
    EXPECT_EQ(SoftExtended(int32_t(bits)).ToBits(), Native(static_cast<long double>(int32_t(bits))));
    if (testing::Test::HasFailure()) return;
  }
}

#endif

}  // namespace
