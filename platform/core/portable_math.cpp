#include "platform/portable_math.h"

#include <cmath>

namespace {

// pi/4, pi/2 and pi as a double and the rest below its last bit (pi = 0x1.921fb54442d18469...p1).
constexpr double QuarterPiHigh = 0x1.921fb54442d18p-1, QuarterPiLow = 0x1.1a62633145c07p-55;
constexpr double HalfPiHigh = 0x1.921fb54442d18p+0, HalfPiLow = 0x1.1a62633145c07p-54;
constexpr double PiHigh = 0x1.921fb54442d18p+1, PiLow = 0x1.1a62633145c07p-53;
constexpr double ThreeQuarterPi = 0x1.2d97c7f3321d2p+1;  // rounded to nearest

// atan(u) for |u| <= tan(pi/8) = 0.4142...: the series u - u^3/3 + u^5/5 - ..., whose first
// term left out (u^47/47) is below 2^-63 of the sum there. Summed from the smallest term up.
double AtanSeries(double u) {
  constexpr int Terms = 22;  // u^3 .. u^45
  const double z = u * u;
  double sum = 0;
  for (int k = Terms; k >= 1; --k) {
    const double coefficient = (k % 2 ? -1.0 : 1.0) / (2 * k + 1);
    sum = sum * z + coefficient;
  }
  return u + u * (z * sum);
}

// atan(t) for 0 <= t <= 1. Above tan(pi/8) it is pi/4 + atan((t - 1) / (t + 1)), where t - 1 is
// exact (t lies within a factor of two of 1).
double AtanUnit(double t) {
  if (t <= 0x1.a827999fcef32p-2) return AtanSeries(t);  // tan(pi/8), rounded down
  return QuarterPiHigh + (QuarterPiLow + AtanSeries((t - 1) / (t + 1)));
}

}  // namespace

double PortableAtan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;  // a NaN
  const double ax = std::fabs(x), ay = std::fabs(y);
  const bool left = std::signbit(x);  // -0 counts as the left half, as the C standard says
  double angle;
  if (ay == 0) {
    angle = left ? PiHigh : 0;
  } else if (std::isinf(ax) && std::isinf(ay)) {
    angle = left ? ThreeQuarterPi : QuarterPiHigh;
  } else if (ay > ax) {
    // Nearer the vertical axis: pi/2 -+ atan(|x| / |y|), from a ratio no greater than 1. The
    // constants' low parts meet the small term first, so that their bits are not lost.
    const double a = AtanUnit(ax / ay);
    angle = left ? HalfPiHigh + (a + HalfPiLow) : HalfPiHigh - (a - HalfPiLow);
  } else {
    const double a = AtanUnit(ay / ax);
    angle = left ? PiHigh - (a - PiLow) : a;
  }
  return std::copysign(angle, y);
}
