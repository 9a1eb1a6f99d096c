// Sample synthesis for the module: oscillators, noise, filters and envelopes, computed with
// the four basic operations only (our own sine, exponential and logarithm), so that every build
// on every machine makes the same samples bit for bit, whatever the maths library.
#pragma once
#include <cstdint>
#include <vector>

constexpr double kPi = 3.14159265358979323846;

double SynthSin(double radians);
double SynthCos(double radians);
double SynthExp(double x);
double SynthLog2(double x);   // x > 0
double SynthExp2(double x);
double SynthTanh(double x);   // a soft clip

// A seeded white-noise source (xorshift): the same seed gives the same noise everywhere.
class SynthNoise {
 public:
  explicit SynthNoise(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  double Next();  // -1..1
 private:
  uint32_t state_;
};

using Signal = std::vector<double>;

// The signal scaled so its largest magnitude becomes `peak` (0..1 of full scale) and rounded to
// 16-bit samples.
std::vector<int16_t> ToPcm16(const Signal& signal, double peak);
