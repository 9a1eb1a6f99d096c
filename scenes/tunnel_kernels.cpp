// The tunnel's fast routines, built for x86-64 only: the grid cast in SSE2, with the angles
// around the tube kept per turn (the twin of CastTunnelGridPlain), and one line of the block
// fill in GCC's vector extension (the twin of PrepareTunnelLinePlain).
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "scenes/tunnel_internal.h"
#include "show/kernels.h"

namespace quillmere::tunnel {

// The scene's state, by the names its code uses.
auto& TunnelSin = GetTunnelStore().tunnelSin;
auto& TunnelCos = GetTunnelStore().tunnelCos;
auto& TunnelTurn = GetTunnelStore().tunnelTurn;
auto& TunnelDepth = GetTunnelStore().tunnelDepth;
auto& TunnelGrid = GetTunnelStore().tunnelGrid;

namespace {

// The angles around the tube (v) depend on the turn alone, not on the depth: the roll comes
// back to each of its 128 turns, the tumble to each of its 256, every few seconds. Each slot
// keeps the angles of one turn, known by the bits of its six sines and cosines, so a slot
// only answers for exactly the values its angles were worked out from.
struct TurnAngles {
  bool used = false;
  uint32_t key[6] = {};
  float v[51][81];
};
// Static storage, so that nothing is allocated while the scene plays; the pages a run never
// reaches cost nothing.
TurnAngles AngleSlots[256];

}  // namespace

// Forgets every kept angle; the plain cast keeps none.
void ForgetTunnelAnglesSse2() {
  for (TurnAngles& slot : AngleSlots) slot.used = false;
}

// The grid four neighbouring points at a time; must equal CastTunnelGridPlain (TunnelPoint at
// every point). The same float and double operations in the same order, lane by lane (SSE2 rounds each as the scalar code does, and
// nothing is fused), with the row's own terms worked out once. The arctangent stays the C
// library's, one call per point.
void CastTunnelGridSse2() {
  const float sa = TunnelSin[TunnelTurn.a], ca = TunnelCos[TunnelTurn.a];
  const float sb = TunnelSin[TunnelTurn.b], cb = TunnelCos[TunnelTurn.b];
  const float sc = TunnelSin[TunnelTurn.c], cc = TunnelCos[TunnelTurn.c];
  const __m128 vcb = _mm_set1_ps(cb), vsb = _mm_set1_ps(sb);
  const __m128 vcc = _mm_set1_ps(cc), vsc = _mm_set1_ps(sc);
  const __m128 depth = _mm_set1_ps(TunnelDepth);
  const __m128d one = _mm_set1_pd(1.0), wall = _mm_set1_pd(262144.0), two = _mm_set1_pd(2.0);
  const __m128d tenth = _mm_set1_pd(0.1);
  const float trig[6] = {sa, ca, sb, cb, sc, cc};
  uint32_t key[6];
  std::memcpy(key, trig, sizeof key);
  // The roll turns c alone, the tumble all three in step: a + c tells their turns apart.
  TurnAngles& slot = AngleSlots[uint8_t(TunnelTurn.a + TunnelTurn.c)];
  const bool known = slot.used && std::memcmp(slot.key, key, sizeof key) == 0;
  if (!known) {
    slot.used = true;
    std::memcpy(slot.key, key, sizeof key);
  }
  for (int y = 0; y <= 200; y += 4) {
    const float Y = float(y - 101), Z = 256;
    const float y1 = Y * ca - Z * sa, z1 = Y * sa + Z * ca;
    const __m128 vy1 = _mm_set1_ps(y1), z1sb = _mm_set1_ps(z1 * sb), z1cb = _mm_set1_ps(z1 * cb);
    GridPoint* row = TunnelGrid[y / 4];
    // 21 groups of four cover the 81 columns; the three lanes past x = 320 are dropped.
    for (int x = 0; x <= 320; x += 16) {
      const __m128 X = _mm_cvtepi32_ps(_mm_setr_epi32(x - 161, x - 157, x - 153, x - 149));
      const __m128 x2 = _mm_add_ps(_mm_mul_ps(X, vcb), z1sb);
      const __m128 z2 = _mm_sub_ps(z1cb, _mm_mul_ps(X, vsb));
      const __m128 x3 = _mm_sub_ps(_mm_mul_ps(x2, vcc), _mm_mul_ps(vy1, vsc));
      const __m128 y3 = _mm_add_ps(_mm_mul_ps(vy1, vcc), _mm_mul_ps(x2, vsc));
      const __m128 length2 =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(x3, x3), _mm_mul_ps(y3, y3)), _mm_mul_ps(z2, z2));
      const __m128d lengthLow = _mm_cvtps_pd(length2);
      const __m128d lengthHigh = _mm_cvtps_pd(_mm_movehl_ps(length2, length2));
      const __m128 k =
          _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(one, _mm_sqrt_pd(lengthLow))),
                        _mm_cvtpd_ps(_mm_div_pd(one, _mm_sqrt_pd(lengthHigh))));
      const __m128 dx = _mm_mul_ps(x3, k), dy = _mm_mul_ps(y3, k), dz = _mm_mul_ps(z2, k);
      // rho2 and t, two lanes at a time.
      __m128 t[2];
      for (int half = 0; half < 2; ++half) {
        const __m128 hx = half ? _mm_movehl_ps(dx, dx) : dx;
        const __m128 hy = half ? _mm_movehl_ps(dy, dy) : dy;
        const __m128d ddx = _mm_cvtps_pd(hx), ddy = _mm_cvtps_pd(hy);
        const __m128d rho2 = _mm_add_pd(_mm_mul_pd(ddx, ddx), _mm_mul_pd(ddy, ddy));
        t[half] = _mm_cvtpd_ps(
            _mm_div_pd(_mm_sqrt_pd(_mm_mul_pd(wall, rho2)), _mm_mul_pd(two, rho2)));
      }
      const __m128 tt = _mm_movelh_ps(t[0], t[1]);
      const __m128 along = _mm_add_ps(_mm_mul_ps(tt, dz), depth);
      const __m128 u = _mm_movelh_ps(
          _mm_cvtpd_ps(_mm_mul_pd(tenth, _mm_cvtps_pd(along))),
          _mm_cvtpd_ps(_mm_mul_pd(tenth, _mm_cvtps_pd(_mm_movehl_ps(along, along)))));
      alignas(16) float us[4], sideways[4], upwards[4];
      _mm_store_ps(us, u);
      _mm_store_ps(sideways, _mm_mul_ps(tt, dx));
      _mm_store_ps(upwards, _mm_mul_ps(tt, dy));
      const int lanes = x == 320 ? 1 : 4;
      float* angles = slot.v[y / 4] + x / 4;
      for (int lane = 0; lane < lanes; ++lane) {
        GridPoint& g = row[x / 4 + lane];
        g.u = us[lane];
        if (!known) {
          angles[lane] = static_cast<float>(
              std::fabs(std::atan2(double(upwards[lane]), double(sideways[lane]))) * 81.4873308);
        }
        g.v = angles[lane];
      }
    }
  }
}

namespace {

// Four float lanes and four 32-bit ones: each lane adds and multiplies as the plain float code,
// and converts toward zero as TruncToInt32 does (cvttps2dq: INT32_MIN out of range).
using FloatLanes = float __attribute__((vector_size(16)));
using IntLanes = int32_t __attribute__((vector_size(16)));

inline FloatLanes LoadFloatLanes(const float* p) {
  FloatLanes lanes;
  std::memcpy(&lanes, p, sizeof lanes);
  return lanes;
}

}  // namespace

// One line of a block row, four blocks at a time, one a lane; must equal
// PrepareTunnelLinePlain.
void PrepareTunnelLineVector(const float* edgeU, const float* edgeV, uint32_t* work) {
  for (int gx = 0; gx < 80; gx += 4, work += 16) {
    FloatLanes u = LoadFloatLanes(edgeU + gx), v = LoadFloatLanes(edgeV + gx);
    const FloatLanes du = (LoadFloatLanes(edgeU + gx + 1) - u) * 0.25f;
    const FloatLanes dv = (LoadFloatLanes(edgeV + gx + 1) - v) * 0.25f;
    for (int k = 0; k < 4; ++k) {
      const IntLanes index = (__builtin_convertvector(v, IntLanes) & 255) << 8 |
                             (__builtin_convertvector(u, IntLanes) & 255);
      std::memcpy(work + 4 * k, &index, sizeof index);
      u += du;
      v += dv;
    }
  }
}

}  // namespace quillmere::tunnel
