// The clouds' ray cast, written once and compiled twice: in clouds.cpp for the plain routines
// (CastCloudRayBaseline, CastCloudGridBaseline) and in clouds_kernels.cpp for processors with
// SSE3. Only the scene's two source files include it.
#pragma once
#include <cstdint>

#include "platform/extended.h"
#include "scenes/clouds_internal.h"

namespace quillmere::clouds::rays {

// The ray arithmetic runs in the x87's extended precision; only the values named as floats
// are rounded.
using Real = Extended;

constexpr double TwoTo31 = 2147483648.0;

// Texture coordinates near the horizon can leave the 32-bit range. They are reduced modulo
// 2^32 so that their low 8 bits (all the texture sees) keep following the plane; a ray that
// runs parallel to the planes (infinite or undefined values) lands on texel 0.
// Inside the range a conversion truncates as std::trunc does, so the rounding step (a switch of
// the x87's rounding mode, the dearest part of a ray) is left to the rare values outside it.
// NaN and the infinities fail both comparisons.
[[gnu::always_inline]] inline int32_t WrapToInt32(Real value) {
  if (value > Real(-TwoTo31 - 1) && value < Real(TwoTo31)) return int32_t(value);
  if (!IsFinite(value)) return 0;
  return int32_t(TruncatedLow32(value));
}

// A shade beyond the 32-bit range (a point almost under the camera) saturates instead: it is
// black either way and must not wrap around into a bright value.
[[gnu::always_inline]] inline int32_t SaturateToInt32(Real value) {
  if (value > Real(-TwoTo31 - 1) && value < Real(TwoTo31)) return int32_t(value);
  if (IsNan(value)) return 0;
  return value > Real(0) ? INT32_MAX : INT32_MIN;
}

// N rays at once, each step written for all of them before the next, so that the divisions
// and roots of one ray do not wait in line behind those of the one before. Written once and
// compiled into both paths below, for one ray and for the grid's four at a time.
template <int N>
[[gnu::always_inline]] inline void CastCloudRaysBody(const CloudsStore& store, const int (&x)[N],
                                                     const int (&y)[N],
                                                     CloudGridPoint* (&out)[N]) {
  const float ca = store.cloudCos[store.cloudAngle];
  const float sa = store.cloudSin[store.cloudAngle];
  const float CloudCamX = store.cloudCamX, CloudCamZ = store.cloudCamZ;
  float X[N], Y[N], Uf[N], Vf[N], r[N], dx[N], dy[N], dz[N], Pz[N];
  Real U[N], V[N], t[N], Px[N], forward[N], term[N];
#pragma GCC unroll 4
  for (int k = 0; k < N; ++k) {
    X[k] = float(x[k] - 160);
    Y[k] = float(y[k] - 81);
  }
#pragma GCC unroll 4
  for (int k = 0; k < N; ++k) {
    U[k] = Real(X[k]) * ca - Real(Y[k]) * sa;
    V[k] = Real(Y[k]) * ca + Real(X[k]) * sa;
  }
#pragma GCC unroll 4
  for (int k = 0; k < N; ++k) {
    Uf[k] = float(U[k]);
    Vf[k] = float(V[k]);
  }
#pragma GCC unroll 4
  for (int k = 0; k < N; ++k)
    r[k] = float(Real(1) / Sqrt(U[k] * U[k] + V[k] * V[k] + Real(65536)));
#pragma GCC unroll 4
  for (int k = 0; k < N; ++k) {
    dx[k] = float(Real(Uf[k]) * r[k]);
    dy[k] = float(Real(Vf[k]) * r[k]);
    dz[k] = float(Real(256) * r[k]);
  }
  // Screen y grows downward: rays below the horizon meet one plane, rays above the other.
#pragma GCC unroll 4
  for (int k = 0; k < N; ++k) t[k] = dy[k] > 0 ? Real(650) / dy[k] : Real(-650) / dy[k];
#pragma GCC unroll 4
  for (int k = 0; k < N; ++k) {
    Px[k] = Real(dx[k]) * t[k] + Real(CloudCamX);
    Pz[k] = float(Real(dz[k]) * t[k] + Real(CloudCamZ));
  }
  // The root takes the forward distance squared plus Px itself, not Px squared. It goes
  // negative only after a sideways drift far longer than the scene; the shade is 0 then.
#pragma GCC unroll 4
  for (int k = 0; k < N; ++k) {
    forward[k] = Real(Pz[k]) - Real(CloudCamZ);
    term[k] = forward[k] * forward[k] + Px[k];
  }
#pragma GCC unroll 4
  for (int k = 0; k < N; ++k) {
    out[k]->u = WrapToInt32(Real(0.1) * Px[k]);
    out[k]->v = WrapToInt32(Real(0.1) * Real(Pz[k]));
    out[k]->s = term[k] > Real(0) ? SaturateToInt32(Real(50000) / Sqrt(term[k]) * Real(5)) : 0;
  }
}

[[gnu::always_inline]] inline CloudGridPoint CastCloudRayBody(const CloudsStore& store, int x,
                                                               int y) {
  CloudGridPoint point;
  const int xs[1] = {x}, ys[1] = {y};
  CloudGridPoint* out[1] = {&point};
  CastCloudRaysBody<1>(store, xs, ys, out);
  return point;
}

// The grid four points at a time, in the order of the rows (4131 points: the last three one
// by one).
[[gnu::always_inline]] inline void CastCloudGridBody(CloudsStore& store) {
  constexpr int Points = CloudGridRows * CloudGridColumns;
  constexpr int N = 4;
  CloudGridPoint* grid = &store.cloudGrid[0][0];
  int i = 0;
  for (; i + N <= Points; i += N) {
    int x[N], y[N];
    CloudGridPoint* out[N];
    for (int k = 0; k < N; ++k) {
      x[k] = (i + k) % CloudGridColumns * 4;
      y[k] = (i + k) / CloudGridColumns * 4;
      out[k] = grid + i + k;
    }
    CastCloudRaysBody<N>(store, x, y, out);
  }
  for (; i < Points; ++i)
    grid[i] = CastCloudRayBody(store, i % CloudGridColumns * 4, i / CloudGridColumns * 4);
}

}  // namespace quillmere::clouds::rays
