// The portable atan2 against the C standard's special values and against the C library's
// long double atan2l as the reference (the x87's 64-bit significand on x86-64, 113 bits on
// aarch64: either is far finer than a double's last place).
#include "platform/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Pi = std::numbers::pi;

// The distance from `value` to the reference in units of the double's last place there.
double UlpsFrom(double value, long double reference) {
  const double nearest = static_cast<double>(reference);
  const double ulp = std::nextafter(std::fabs(nearest), Inf) - std::fabs(nearest);
  return static_cast<double>(std::fabs(static_cast<long double>(value) - reference) / ulp);
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(PortableAtan2, GivesTheStandardValuesAtZerosAndInfinities) {
  struct Case {
    double y, x, expected;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0},        {-0.0, 0.0, -0.0},      {0.0, -0.0, Pi},       {-0.0, -0.0, -Pi},
      {0.0, 5.0, 0.0},        {-0.0, 5.0, -0.0},      {0.0, -5.0, Pi},       {-0.0, -5.0, -Pi},
      {3.0, 0.0, Pi / 2},     {3.0, -0.0, Pi / 2},    {-3.0, 0.0, -Pi / 2},  {-3.0, -0.0, -Pi / 2},
      {Inf, 7.0, Pi / 2},     {-Inf, -7.0, -Pi / 2},  {7.0, Inf, 0.0},       {-7.0, Inf, -0.0},
      {7.0, -Inf, Pi},        {-7.0, -Inf, -Pi},      {Inf, Inf, Pi / 4},    {-Inf, Inf, -Pi / 4},
      {Inf, -Inf, 3 * Pi / 4}, {-Inf, -Inf, -3 * Pi / 4}, {1.0, 1.0, Pi / 4}, {-2.0, -2.0, -3 * Pi / 4},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(SameBits(PortableAtan2(c.y, c.x), c.expected))
        << "atan2(" << c.y << ", " << c.x << ") = " << PortableAtan2(c.y, c.x) << ", not "
        << c.expected;
  EXPECT_TRUE(std::isnan(PortableAtan2(std::nan(""), 1.0)));
  EXPECT_TRUE(std::isnan(PortableAtan2(1.0, std::nan(""))));
  EXPECT_TRUE(std::isnan(PortableAtan2f(std::nanf(""), std::nanf(""))));
}

// Both series (below tan(pi/8) and above it, through pi/4), both octants of each quadrant,
// ratios from tiny to huge and points straddling the switch between the two series.
TEST(PortableAtan2, IsWithinThreeUlpsOfTheReferenceInEveryOctant) {
  std::vector<double> ratios;
  for (double r = 1e-6; r < 1e6; r *= 1.0137) ratios.push_back(r);
  const double switchPoint = 0x1.a827999fcef32p-2;  // tan(pi/8), where the two series meet
  for (int k = -64; k <= 64; ++k) ratios.push_back(switchPoint + k * 0x1p-54);
  for (int k = -64; k <= 64; ++k) ratios.push_back(1 + k * 0x1p-53);
  ratios.push_back(0x1p-1060);  // a subnormal ratio
  ratios.push_back(0x1p1000);
  double worst = 0;
  for (const double r : ratios)
    for (const double scale : {0x1p-500, 1.0, 0x1p500})
      for (const double sx : {1.0, -1.0})
        for (const double sy : {1.0, -1.0}) {
          const double x = sx * scale, y = sy * r * scale;
          const double got = PortableAtan2(y, x);
          const double ulps = UlpsFrom(got, atan2l(y, x));
          worst = std::max(worst, ulps);
          ASSERT_LE(ulps, 3.0) << "atan2(" << y << ", " << x << ") = " << got;
        }
  RecordProperty("worst_ulps", std::to_string(worst));
}

// The rotozoom tile's medallion asks for the angle of every supersample within its disc: points
// on a grid of 1/8 texel around the centre, up to 32 texels out. There the float is the
// correctly rounded angle, whatever the machine.
TEST(PortableAtan2f, IsCorrectlyRoundedOnTheMedallionGrid) {
  for (int j = -256; j <= 256; ++j)
    for (int i = -256; i <= 256; ++i) {
      const float y = j / 8.0f, x = i / 8.0f;
      const float expected = static_cast<float>(atan2l(y, x));
      ASSERT_EQ(PortableAtan2f(y, x), expected) << "atan2f(" << y << ", " << x << ")";
    }
}

}  // namespace
