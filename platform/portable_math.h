// Mathematical functions that give the same bits on every target, for the places where the C
// library's own would not. Each is written with + - * / and the square root only, which IEEE
// 754 rounds exactly the same everywhere (the build turns off fused multiply-add), so its
// result does not depend on which C library, which build of it or which processor runs it.
//
// The show's other calls of the C library (sin, cos, their sincos pair, atan2, and in the
// asset builder sinf, cosf, sincosf, expf, powf, hypotf) give the same bits on x86-64 and
// aarch64 over every argument the show and the builder use; scripts/libm_check.sh repeats
// that measurement.
#pragma once

// atan2(y, x) in double, within three units in the last place (it is made to be rounded to
// float), with the C standard's values for zeros, infinities and NaN.
double PortableAtan2(double y, double x);

// atan2(y, x) for floats: the double result rounded once to float, which is the correctly
// rounded float but where the true angle lies within about 2^-51 of half a float step.
// glibc's own atan2f is rounded differently on x86-64 and aarch64.
inline float PortableAtan2f(float y, float x) {
  return static_cast<float>(PortableAtan2(static_cast<double>(y), static_cast<double>(x)));
}
