// What the show's pictures, its sound and the built data rely on of the compiler and the
// processor, checked as each file is compiled. The build puts this header in front of every
// C++ file (cmake/exact_arithmetic.cmake), so a build that cannot give the same bits stops
// here instead of producing a show that differs quietly.
#pragma once

#include <cfloat>
#include <climits>
#include <cstdint>
#include <limits>

#if defined(__FAST_MATH__)
#error "fast-math is on (-ffast-math, -Ofast or a flag that implies them): the show's arithmetic must run as written, each operation rounded by itself, or its pictures and sound are not the specified ones. Build without it."
#endif

// Negative numbers are shifted right arithmetically, shifted left and narrowed modulo 2^n
// (the 32-bit registers of the clouds' grid, the 3D engine's fixed point): C++20 defines all
// three; older standards left them to the compiler.
static_assert(__cplusplus >= 202002L, "the show's integer arithmetic needs C++20");

static_assert(CHAR_BIT == 8 && sizeof(int) == 4 && sizeof(int64_t) == 8,
              "8-bit bytes and 32-bit int: the colour tables and the fixed-point steps are "
              "written for them");

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "float and double must be IEEE 754 single and double: every product in the "
              "pictures is rounded as they round, and the 3D scene files store floats as "
              "their IEEE bits");

// SSE arithmetic rounds every float operation to float; the x87 stack (-m32, -mfpmath=387)
// keeps more bits between them.
static_assert(FLT_EVAL_METHOD == 0,
              "float and double operations must round to their own type at each step (x86-64 "
              "SSE, not -mfpmath=387 or -m32): with more precision kept between operations, "
              "the mirror ball, the water's title and the 3D scenes draw other pixels");

// The x87's extended reals (the clouds' rays, the intro's zoom, the stretched sprites and the
// 3D engine's projection) are the FPU's own long double on x86-64, and elsewhere the same
// arithmetic in 128-bit integers (platform/extended.h).
#if !defined(__SIZEOF_INT128__)
#error "the x87's extended arithmetic needs 128-bit integers (unsigned __int128): build for a 64-bit target such as x86-64 or aarch64"
#endif

// The C library's mathematical functions. sqrt, floor, ceil, trunc, round, lround, fabs and
// fmod are exact or correctly rounded by IEEE 754 and the C standard in any library. The others
// are not, and each library computes them its own way: the show's sin, cos, their sincos pair
// and atan2 (the scenes' tables, the blobs' light, the rotozoom's turn, the tunnel's walls and
// the particles' polar table) and the asset builder's sinf, cosf, sincosf, expf, powf and
// hypotf are those of glibc 2.28 or later (where these functions took their present form).
// glibc 2.36 gives them the same bits on x86-64 and aarch64 over every argument the show and
// the builder use (scripts/libm_check.sh measures it). Its atan2f does not, so the rotozoom
// tile takes its own (platform/portable_math.h); the icon keeps glibc's atan2f and asinf, whose
// last bits differ for some 2,500 of its 50 million arguments and change none of its bytes.
// On x86-64 glibc runs FMA variants of sin, cos and atan2 where the processor has FMA; without
// it a few hundred of the show's arguments give another last bit, and no picture changes.
#if !defined(__GLIBC__)
#error "the show's sines, cosines and arc tangents are computed by glibc's mathematical functions, whose last bits other C libraries (musl, bionic, the BSDs' and Apple's) do not give: build against glibc 2.28 or later"
#elif __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 28)
#error "glibc before 2.28 computes sin, cos, atan2 and the float functions of the asset builder differently from the glibc the show's pictures and data are made with: build against glibc 2.28 or later"
#endif
