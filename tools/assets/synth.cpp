#include "tools/assets/synth.h"

#include <cmath>

namespace {
constexpr double kLn2 = 0.69314718055994530942;
}

double SynthSin(double x) {
  // Reduce to [-pi, pi], then to [-pi/2, pi/2] by symmetry; a Taylor series does the rest
  // (error below 1e-12). floor is exact, so the reduction is the same everywhere.
  double k = std::floor(x / (2 * kPi) + 0.5);
  x -= k * 2 * kPi;
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  double x2 = x * x, term = x, sum = x;
  for (int n = 1; n <= 9; ++n) {
    term *= -x2 / double((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

double SynthCos(double x) { return SynthSin(x + kPi / 2); }

double SynthExp(double x) {
  if (x < -700) return 0;
  if (x > 700) x = 700;
  double k = std::floor(x / kLn2 + 0.5);
  double r = x - k * kLn2, term = 1, sum = 1;
  for (int n = 1; n <= 16; ++n) {
    term *= r / n;
    sum += term;
  }
  return std::ldexp(sum, int(k));
}

double SynthExp2(double x) { return SynthExp(x * kLn2); }

double SynthLog2(double x) {
  int e = 0;
  double m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
  // ln m = 2 atanh(z) with z = (m - 1) / (m + 1), |z| < 1/3.
  double z = (m - 1) / (m + 1), z2 = z * z, term = z, sum = 0;
  for (int n = 0; n < 30; ++n) {
    sum += term / (2 * n + 1);
    term *= z2;
  }
  return e + 2 * sum / kLn2;
}

double SynthTanh(double x) {
  if (x > 20) return 1;
  if (x < -20) return -1;
  double e = SynthExp(2 * x);
  return (e - 1) / (e + 1);
}

double SynthNoise::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return double(state_) / 2147483648.0 - 1.0;
}

std::vector<int16_t> ToPcm16(const Signal& signal, double peak) {
  double largest = 0;
  for (double v : signal) largest = std::fmax(largest, std::fabs(v));
  double scale = largest > 0 ? peak * 32767.0 / largest : 0;
  std::vector<int16_t> out(signal.size());
  for (size_t i = 0; i < signal.size(); ++i) {
    double v = std::floor(signal[i] * scale + 0.5);
    out[i] = int16_t(v > 32767 ? 32767 : v < -32767 ? -32767 : v);
  }
  return out;
}
