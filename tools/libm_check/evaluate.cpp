// Evaluates the C library's mathematical functions over recorded arguments: reads lines
//     FUNCTION ARG1 ARG2
// (the recorder's argument bits) from standard input and prints each with the result's bits,
//     FUNCTION ARG1 ARG2 RESULT1 RESULT2
// (results widened to double; RESULT2 is the cosine of sincos and sincosf, 0 otherwise).
// Built for each target and run there (aarch64 under qemu-user), so that the results of two
// C libraries can be compared line by line. The functions are called through volatile
// pointers, so that the compiler can neither fold a call nor merge sin and cos into sincos.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

extern "C" {
void sincos(double, double*, double*);
void sincosf(float, float*, float*);
}

namespace {

double FromBits(uint64_t u) {
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

uint64_t ToBits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

using Result = std::pair<double, double>;
using Evaluate = Result (*)(double, double);

template <double (*volatile* F)(double)>
Result One(double x, double) { return {(*F)(x), 0}; }
template <float (*volatile* F)(float)>
Result OneF(double x, double) { return {(*F)(float(x)), 0}; }
template <double (*volatile* F)(double, double)>
Result Two(double x, double y) { return {(*F)(x, y), 0}; }
template <float (*volatile* F)(float, float)>
Result TwoF(double x, double y) { return {(*F)(float(x), float(y)), 0}; }

#define QM_D1(N) double (*volatile N##_)(double) = ::N;
#define QM_D2(N) double (*volatile N##_)(double, double) = ::N;
#define QM_F1(N) float (*volatile N##_)(float) = ::N;
#define QM_F2(N) float (*volatile N##_)(float, float) = ::N;
QM_D1(sin) QM_D1(cos) QM_D1(tan) QM_D1(atan) QM_D1(asin) QM_D1(acos) QM_D1(exp) QM_D1(exp2)
QM_D1(log) QM_D1(log2) QM_D1(log10) QM_D2(atan2) QM_D2(pow) QM_D2(hypot) QM_D2(fmod)
QM_F1(sinf) QM_F1(cosf) QM_F1(tanf) QM_F1(atanf) QM_F1(asinf) QM_F1(acosf) QM_F1(expf)
QM_F1(exp2f) QM_F1(logf) QM_F1(log2f) QM_F1(log10f) QM_F2(atan2f) QM_F2(powf) QM_F2(hypotf)
QM_F2(fmodf)
void (*volatile sincos_)(double, double*, double*) = ::sincos;
void (*volatile sincosf_)(float, float*, float*) = ::sincosf;

Result SinCos(double x, double) {
  Result r;
  sincos_(x, &r.first, &r.second);
  return r;
}

Result SinCosF(double x, double) {
  float s, c;
  sincosf_(float(x), &s, &c);
  return {s, c};
}

#define QM_ENTRY(N, KIND) {#N, KIND<&N##_>}
const std::map<std::string, Evaluate> Functions = {
    QM_ENTRY(sin, One), QM_ENTRY(cos, One), QM_ENTRY(tan, One), QM_ENTRY(atan, One),
    QM_ENTRY(asin, One), QM_ENTRY(acos, One), QM_ENTRY(exp, One), QM_ENTRY(exp2, One),
    QM_ENTRY(log, One), QM_ENTRY(log2, One), QM_ENTRY(log10, One), QM_ENTRY(atan2, Two),
    QM_ENTRY(pow, Two), QM_ENTRY(hypot, Two), QM_ENTRY(fmod, Two), QM_ENTRY(sinf, OneF),
    QM_ENTRY(cosf, OneF), QM_ENTRY(tanf, OneF), QM_ENTRY(atanf, OneF), QM_ENTRY(asinf, OneF),
    QM_ENTRY(acosf, OneF), QM_ENTRY(expf, OneF), QM_ENTRY(exp2f, OneF), QM_ENTRY(logf, OneF),
    QM_ENTRY(log2f, OneF), QM_ENTRY(log10f, OneF), QM_ENTRY(atan2f, TwoF),
    QM_ENTRY(powf, TwoF), QM_ENTRY(hypotf, TwoF), QM_ENTRY(fmodf, TwoF),
    {"sincos", SinCos}, {"sincosf", SinCosF}};

}  // namespace

int main() {
  char name[32];
  unsigned long long a, b;
  while (std::scanf("%31s %llx %llx", name, &a, &b) == 3) {
    const auto f = Functions.find(name);
    if (f == Functions.end()) {
      std::fprintf(stderr, "evaluate: no function %s\n", name);
      return 1;
    }
    const Result r = f->second(FromBits(a), FromBits(b));
    std::printf("%s %llx %llx %016llx %016llx\n", name, a, b,
                static_cast<unsigned long long>(ToBits(r.first)),
                static_cast<unsigned long long>(ToBits(r.second)));
  }
  return 0;
}
