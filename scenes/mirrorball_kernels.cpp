// The mirror ball's line of rays in SSE2, four rays at a time: the twin of TraceLinePlain in
// mirrorball.cpp.
#include <emmintrin.h>

#include <cstdint>

#include "scenes/mirrorball_internal.h"
#include "show/kernels.h"

namespace quillmere::mirrorball {

// The scene's state, by the names its code uses.
auto& FloorPlane = GetMirrorBallStore().floorPlane;
auto& BallRecord = GetMirrorBallStore().ballRecord;
auto& LightPos = GetMirrorBallStore().lightPos;
auto& ShadowFlag = GetMirrorBallStore().shadowFlag;
auto& LastHitPoint = GetMirrorBallStore().lastHitPoint;
auto& TracedPoint = GetMirrorBallStore().tracedPoint;

namespace {

// Four lanes of floats: x, y and z.
struct Lanes3 {
  __m128 x, y, z;
};

__m128 Splat(float v) { return _mm_set1_ps(v); }
__m128 Dot4(const Lanes3& a, const Lanes3& b) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

// Normalized in every lane: the float squares, then 1 / sqrt in double, rounded to float.
Lanes3 Normalized4(const Lanes3& a) {
  const __m128 n = Dot4(a, a);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d low = _mm_div_pd(one, _mm_sqrt_pd(_mm_cvtps_pd(n)));
  const __m128d high = _mm_div_pd(one, _mm_sqrt_pd(_mm_cvtps_pd(_mm_movehl_ps(n, n))));
  const __m128 r = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
  const __m128 keep = _mm_cmpeq_ps(n, _mm_setzero_ps());  // a zero vector stays as it is
  auto pick = [&](__m128 v) { return _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, _mm_mul_ps(v, r))); };
  return {pick(a.x), pick(a.y), pick(a.z)};
}

// TestFloor in four lanes, from origins o along directions d: the distance, the point, and the
// shade and shadow that a hit gives.
struct FloorLanes {
  alignas(16) float t[4], x[4], y[4], z[4];
  int hits, shadows;
  uint8_t shade[4];
};

FloorLanes TestFloor4(const Lanes3& o, const Lanes3& d) {
  const float* plane = FloorPlane;
  const __m128 zero = _mm_setzero_ps();
  const Lanes3 normal = {Splat(plane[0]), Splat(plane[1]), Splat(plane[2])};
  const __m128 num = _mm_xor_ps(_mm_add_ps(Dot4(normal, o), Splat(plane[3])), Splat(-0.0f));
  const __m128 t = _mm_div_ps(num, Dot4(normal, d));
  // Also false for the NaN of a ray parallel to the floor.
  const __m128 hit = _mm_and_ps(_mm_cmpgt_ps(t, zero), _mm_cmplt_ps(t, Splat(256.0f)));
  const Lanes3 p = {_mm_add_ps(o.x, _mm_mul_ps(d.x, t)), _mm_add_ps(o.y, _mm_mul_ps(d.y, t)),
                    _mm_add_ps(o.z, _mm_mul_ps(d.z, t))};
  // InShadow and FloorLight: both start from the point's way to the light.
  const Lanes3 l = {_mm_sub_ps(Splat(LightPos.x), p.x), _mm_sub_ps(Splat(LightPos.y), p.y),
                    _mm_sub_ps(Splat(LightPos.z), p.z)};
  const Lanes3 q = {_mm_sub_ps(p.x, Splat(BallRecord[0])), _mm_sub_ps(p.y, Splat(BallRecord[1])),
                    _mm_sub_ps(p.z, Splat(BallRecord[2]))};
  const __m128 a = Dot4(l, l);
  const __m128 b = _mm_mul_ps(Splat(2.0f), Dot4(l, q));
  const __m128 c = _mm_sub_ps(Dot4(q, q), Splat(BallRecord[3] * BallRecord[3]));
  const __m128 shadowed = _mm_cmpgt_ps(_mm_sub_ps(_mm_mul_ps(b, b), _mm_mul_ps(_mm_mul_ps(Splat(4.0f), a), c)), zero);
  const __m128 f = _mm_div_ps(_mm_xor_ps(l.y, Splat(-0.0f)), _mm_sqrt_ps(a));  // -l.y / |l|
  const int lits = _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(f, zero), _mm_cmplt_ps(f, Splat(1.0f))));
  alignas(16) float fv[4];
  _mm_store_ps(fv, f);
  FloorLanes out;
  _mm_store_ps(out.t, t);
  _mm_store_ps(out.x, p.x);
  _mm_store_ps(out.y, p.y);
  _mm_store_ps(out.z, p.z);
  out.hits = _mm_movemask_ps(hit);
  out.shadows = _mm_movemask_ps(shadowed);
  for (int k = 0; k < 4; ++k)
    out.shade[k] = (out.shadows >> k & 1) ? 0 : (lits >> k & 1) ? uint8_t(int(255.0f * fv[k])) : 255;
  return out;
}

// The directions dL + i x delta / parts of rays i .. i + 3.
Lanes3 LineDirections(const Vec3& dL, const Vec3& delta, float parts, int i) {
  const __m128 fi = _mm_setr_ps(float(i), float(i + 1), float(i + 2), float(i + 3));
  auto along = [&](float start, float step) {
    return _mm_add_ps(Splat(start), _mm_div_ps(_mm_mul_ps(fi, Splat(step)), Splat(parts)));
  };
  return {along(dL.x, delta.x), along(dL.y, delta.y), along(dL.z, delta.z)};
}

// Rays i = 0 .. count - 1 (a multiple of 4) along dL + i x delta / parts in mode 1 (the floor),
// 2 (the ball) or 3 (both), four at a time with the same float and double operations in the same
// order in every lane as TraceRay. After each ray, with LastHitPoint, TracedPoint and
// ShadowFlag as TraceRay leaves them, sink(i, hit class, shade).
void TraceLineRays(const Vec3& o, const Vec3& dL, const Vec3& delta, float parts, int count,
                   uint8_t mode, RaySink sink, void* context) {
  const Lanes3 origin = {Splat(o.x), Splat(o.y), Splat(o.z)};
  const Vec3 centre = BallCentre();
  // TraceRay's per-ray constants of the ball, the same for every ray from o.
  const float c = Dot(o, o) + BallRecord[4] - 2.0f * Dot(o, centre);
  const Vec3 v = Scale(Sub(o, centre), 2.0f);
  const bool lightInFront = centre.z < LightPos.z;
  for (int m = 0; m < count; m += 4) {
    const Lanes3 d = LineDirections(dL, delta, parts, m);
    FloorLanes floor = TestFloor4(origin, d);
    if (mode == 2) floor.hits = floor.shadows = 0;  // the ball alone
    if (mode == 1) {
      for (int k = 0; k < 4; ++k) {
        const bool hit = floor.hits >> k & 1;
        if (hit) LastHitPoint = TracedPoint = {floor.x[k], floor.y[k], floor.z[k]};
        ShadowFlag = uint8_t((floor.hits & floor.shadows) >> k & 1);
        sink(context, m + k, uint8_t(hit), hit ? floor.shade[k] : uint8_t(0));
      }
      continue;
    }
    // HitBall: the nearer root of the ray against the sphere, in double.
    const Lanes3 e = {_mm_sub_ps(d.x, origin.x), _mm_sub_ps(d.y, origin.y), _mm_sub_ps(d.z, origin.z)};
    const __m128 ee = Dot4(e, e);
    const __m128 b = Dot4(e, {Splat(v.x), Splat(v.y), Splat(v.z)});
    auto root = [&](__m128d a, __m128d bd, int* any) {
      const __m128d disc = _mm_sub_pd(_mm_mul_pd(bd, bd), _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(4.0), a), _mm_set1_pd(double(c))));
      *any = _mm_movemask_pd(_mm_cmpgt_pd(disc, _mm_setzero_pd()));
      const __m128d minusB = _mm_xor_pd(bd, _mm_set1_pd(-0.0));
      return _mm_cvtpd_ps(_mm_div_pd(_mm_sub_pd(minusB, _mm_sqrt_pd(disc)), _mm_mul_pd(_mm_set1_pd(2.0), a)));
    };
    int lowHits, highHits;
    const __m128 tLow = root(_mm_cvtps_pd(ee), _mm_cvtps_pd(b), &lowHits);
    const __m128 tHigh = root(_mm_cvtps_pd(_mm_movehl_ps(ee, ee)), _mm_cvtps_pd(_mm_movehl_ps(b, b)), &highHits);
    const __m128 t = _mm_movelh_ps(tLow, tHigh);
    const int ballHits = lowHits | highHits << 2;
    const Lanes3 p = {_mm_add_ps(origin.x, _mm_mul_ps(d.x, t)), _mm_add_ps(origin.y, _mm_mul_ps(d.y, t)),
                      _mm_add_ps(origin.z, _mm_mul_ps(d.z, t))};
    const __m128 radius = Splat(BallRecord[3]);
    const Lanes3 n = Normalized4({_mm_div_ps(_mm_sub_ps(p.x, Splat(centre.x)), radius),
                                  _mm_div_ps(_mm_sub_ps(p.y, Splat(centre.y)), radius),
                                  _mm_div_ps(_mm_sub_ps(p.z, Splat(centre.z)), radius)});
    const __m128 twice = _mm_mul_ps(Splat(2.0f), Dot4(d, n));
    const Lanes3 r = Normalized4({_mm_sub_ps(d.x, _mm_mul_ps(n.x, twice)), _mm_sub_ps(d.y, _mm_mul_ps(n.y, twice)),
                                  _mm_sub_ps(d.z, _mm_mul_ps(n.z, twice))});
    const FloorLanes mirrored = TestFloor4(p, r);
    // The highlight where the mirror sees sky.
    const Lanes3 toLight = Normalized4({_mm_sub_ps(Splat(LightPos.x), p.x), _mm_sub_ps(Splat(LightPos.y), p.y),
                                        _mm_sub_ps(Splat(LightPos.z), p.z)});
    const __m128 toward = Dot4(r, toLight);
    const __m128 w = _mm_div_ps(_mm_sub_ps(toward, Splat(HighlightStart)), Splat(1.0f - HighlightStart));
    alignas(16) int32_t glow[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(glow), _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(Splat(225.0f), w), w)));
    const int bright = _mm_movemask_ps(_mm_cmpgt_ps(toward, Splat(HighlightStart)));
    alignas(16) float tv[4], px[4], py[4], pz[4];
    _mm_store_ps(tv, t);
    _mm_store_ps(px, p.x);
    _mm_store_ps(py, p.y);
    _mm_store_ps(pz, p.z);
    for (int k = 0; k < 4; ++k) {
      uint8_t shade = 0, hitClass = 0;
      float nearest = 256.0f;
      if (floor.hits >> k & 1) {
        LastHitPoint = TracedPoint = {floor.x[k], floor.y[k], floor.z[k]};
        nearest = floor.t[k];
        shade = floor.shade[k];
        hitClass = 1;
      }
      ShadowFlag = uint8_t((floor.hits & floor.shadows) >> k & 1);
      if (ballHits >> k & 1) {
        uint8_t ballShade = 30;
        LastHitPoint = {px[k], py[k], pz[k]};
        if (mirrored.hits >> k & 1) {
          LastHitPoint = {mirrored.x[k], mirrored.y[k], mirrored.z[k]};
          ballShade = mirrored.shade[k];
        } else if (lightInFront && (bright >> k & 1)) {
          ballShade = uint8_t(30 + glow[k]);
        }
        if (tv[k] != 0.0f && tv[k] < nearest) {
          shade = ballShade;
          hitClass = 2;
        }
      }
      sink(context, m + k, hitClass, shade);
    }
  }
}

}  // namespace

// The line four rays at a time in the floor and ball modes, the rest ray by ray; must equal
// TraceLinePlain.
void TraceLineSse2(const Vec3& o, const Vec3& dL, const Vec3& delta, float parts, int count,
                   uint8_t mode, RaySink sink, void* context) {
  int first = 0;
  if (mode >= 1 && mode <= 3) {
    first = count / 4 * 4;
    TraceLineRays(o, dL, delta, parts, first, mode, sink, context);
  }
  TraceRaysFrom(o, dL, delta, parts, first, count, mode, sink, context);
}

}  // namespace quillmere::mirrorball
