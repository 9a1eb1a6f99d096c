// Ray-traced mirror ball: a mirror sphere resting above a slightly tilted floor, one point
// light, hard shadows. Exact rays are cast along the edges of 32 x 32 blocks only; a block
// whose edges see nothing but floor is filled by interpolating floor points and light
// directions, a block whose edges see nothing at all is black, the rest are traced per pixel.
#include "scenes/mirrorball_internal.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "show/music.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere::mirrorball {

float FloorPlane[7] = {0.0f, -1.0f, 0.09f, 10.0f, 0.0f, -1.0f, 0.0f};
float BallRecord[8];
Vec3 LightPos = {-60.0f, -30.0f, -520.0f};
float LightPathX[256], LightPathZ[256];
uint16_t ShadeTable[256];
uint8_t ShadowFlag;
Vec3 LastHitPoint;
Vec3 TracedPoint;
EdgeSample EdgeRows[6][321];
EdgeSample EdgeColumns[161][11];

// NormalizeVector's own arithmetic, here so that the tracer's inner loops keep it inline.
Vec3 Normalized(Vec3 a) {
  const float n = a.x * a.x + a.y * a.y + a.z * a.z;
  if (n == 0.0f) return a;
  const float r = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
  return {a.x * r, a.y * r, a.z * r};
}

namespace {

Sprite Overlay;

constexpr int OverlayX = 51, OverlayY = 138;
constexpr int ClearedPixels = 20000;  // rows 0 to 61 and half of row 62

// The direct highlight: where the mirror sees only sky, the part of the ball that reflects
// the light is drawn from the ball's dark blue up to white. Cosine between the reflected ray
// and the direction to the light at which it starts:
constexpr float HighlightStart = 0.92f;

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 BallCentre() { return {BallRecord[0], BallRecord[1], BallRecord[2]}; }

// The floor test shared by HitFloor and TraceRay; `shadowed` tells TraceRay what it found.
float TestFloor(const Vec3& o, const Vec3& d, const float* plane, uint8_t* shade, bool* shadowed) {
  float t = -(plane[0] * o.x + plane[1] * o.y + plane[2] * o.z + plane[3]) /
            (plane[0] * d.x + plane[1] * d.y + plane[2] * d.z);
  // Also rejects the NaN of a ray parallel to the floor.
  if (!(t > 0.0f && t < 256.0f)) return 0.0f;
  Vec3 p = Add(o, Scale(d, t));
  LastHitPoint = p;
  *shadowed = InShadow(p) != 0;
  if (*shadowed) {
    *shade = 0;
  } else {
    float f = FloorLight(p);
    *shade = (f > 0.0f && f < 1.0f) ? uint8_t(int(255.0f * f)) : 255;
  }
  return t;
}

void ClearTop() {
  for (int i = 0; i < ClearedPixels; ++i) BackBuffer[i] = 0;
}

uint16_t* PixelAt(int x, int y) { return BackBuffer + (y + 100) * 320 + (x + 160); }

#if defined(__SSE2__)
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
template <typename Sink>
void TraceLineRays(const Vec3& o, const Vec3& dL, const Vec3& delta, float parts, int count,
                   uint8_t mode, Sink sink) {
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
        sink(m + k, uint8_t(hit), hit ? floor.shade[k] : uint8_t(0));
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
      sink(m + k, hitClass, shade);
    }
  }
}
#endif

// Traces one 32 x 32 block pixel by pixel in `mode`, interpolating each line's direction
// between its normalised ends.
void TraceBlock(const Vec3& o, int xL, int yT, uint8_t mode) {
  for (int y = yT; y < yT + 32; ++y) {
    uint16_t* out = PixelAt(xL, y);
    if (mode == 0) {
      for (int m = 0; m < 32; ++m) out[m] = ShadeTable[0];
      continue;
    }
    Vec3 dL = Normalized({float(xL), float(y), -256.0f});
    Vec3 dR = Normalized({float(xL + 32), float(y), -256.0f});
    Vec3 delta = Sub(dR, dL);
#if defined(__SSE2__)
    if (mode >= 1 && mode <= 3) {
      TraceLineRays(o, dL, delta, 32.0f, 32, mode,
                    [out](int m, uint8_t, uint8_t shade) { out[m] = ShadeTable[shade]; });
      continue;
    }
#endif
    for (int m = 0; m < 32; ++m) {
      float fm = float(m);
      Vec3 d = {dL.x + fm * delta.x / 32.0f, dL.y + fm * delta.y / 32.0f,
                dL.z + fm * delta.z / 32.0f};
      uint8_t shade;
      TraceRay(o, d, &shade, mode);
      out[m] = ShadeTable[shade];
    }
  }
}

void StoreSample(EdgeSample* sample, uint8_t hitClass) {
  sample->point = TracedPoint;
  sample->hitClass = hitClass;
  sample->shadow = ShadowFlag;
}

}  // namespace

void InitMirrorBall() {
  for (int i = 0; i < 256; ++i) {
    double theta = i * 3.141592653589793 / 64.0;
    LightPathX[i] = float(-110.0 * std::cos(theta));
    LightPathZ[i] = float((-55.0 * std::sin(theta) - 45.0) * 2.0);
  }
  BallRecord[0] = 0.0f;
  BallRecord[1] = -9.0f;
  BallRecord[2] = -100.0f;
  BallRecord[3] = 10.0f;
  BallRecord[4] = Dot(BallCentre(), BallCentre()) - BallRecord[3] * BallRecord[3];
  Vec3 toLight = Normalized(Sub({-60.0f, -30.0f, -520.0f}, BallCentre()));
  BallRecord[5] = toLight.x;
  BallRecord[6] = toLight.y;
  BallRecord[7] = toLight.z;
  for (int i = 0; i < 256; ++i) {
    if (i < 160)
      ShadeTable[i] = LookupPixel(0, 0, int(1.6 * i));
    else
      ShadeTable[i] = LookupPixel(64 + 2 * (i - 160), 64 + 2 * (i - 160), 255);
  }
}

float FloorLight(const Vec3& point) {
  Vec3 l = Sub(LightPos, point);
  return -l.y / std::sqrt(Dot(l, l));
}

uint8_t InShadow(const Vec3& point) {
  // The whole line through the point and the light, not only the stretch between them.
  Vec3 d = Sub(LightPos, point);
  Vec3 q = Sub(point, BallCentre());
  float a = Dot(d, d);
  float b = 2.0f * Dot(d, q);
  float c = Dot(q, q) - BallRecord[3] * BallRecord[3];
  return b * b - 4.0f * a * c > 0.0f ? 1 : 0;
}

float HitFloor(const Vec3& origin, const Vec3& direction, const float* plane, uint8_t* shade) {
  bool shadowed;
  return TestFloor(origin, direction, plane, shade, &shadowed);
}

float HitBall(const Vec3& origin, const Vec3& direction, const float* ball, uint8_t* shade,
              float c, const Vec3& v) {
  *shade = 30;
  Vec3 e = Sub(direction, origin);
  double a = Dot(e, e);
  float b = Dot(e, v);
  double disc = double(b) * b - 4.0 * a * c;
  if (!(disc > 0.0)) return 0.0f;
  float t = float((-b - std::sqrt(disc)) / (2.0 * a));
  Vec3 p = Add(origin, Scale(direction, t));
  LastHitPoint = p;
  Vec3 centre = {ball[0], ball[1], ball[2]};
  Vec3 offset = Sub(p, centre);
  Vec3 n = Normalized({offset.x / ball[3], offset.y / ball[3], offset.z / ball[3]});
  Vec3 r = Normalized(Sub(direction, Scale(n, 2.0f * Dot(direction, n))));
  if (HitFloor(p, r, FloorPlane, shade) == 0.0f && centre.z < LightPos.z) {
    // The mirror sees sky here; with the light in front of the ball, show its reflection.
    float toward = Dot(r, Normalized(Sub(LightPos, p)));
    if (toward > HighlightStart) {
      float w = (toward - HighlightStart) / (1.0f - HighlightStart);
      *shade = uint8_t(30 + int(225.0f * w * w));
    }
  }
  return t;
}

uint8_t TraceRay(const Vec3& origin, const Vec3& direction, uint8_t* shade, uint8_t mode) {
  ShadowFlag = 0;
  *shade = 0;
  float nearest = 256.0f;
  uint8_t hitClass = 0;
  if (mode == 0) return 0;
  if (mode & 1) {
    uint8_t floorShade = 0;
    bool shadowed = false;
    float t = TestFloor(origin, direction, FloorPlane, &floorShade, &shadowed);
    if (t != 0.0f && shadowed) ShadowFlag = 1;
    if (t > 0.0f && t < nearest) {
      nearest = t;
      *shade = floorShade;
      hitClass = 1;
      TracedPoint = LastHitPoint;
    }
  }
  if (mode & 2) {
    Vec3 centre = BallCentre();
    float c = Dot(origin, origin) + BallRecord[4] - 2.0f * Dot(origin, centre);
    Vec3 v = Scale(Sub(origin, centre), 2.0f);
    uint8_t ballShade;
    float t = HitBall(origin, direction, BallRecord, &ballShade, c, v);
    if (t != 0.0f && t < nearest) {
      *shade = ballShade;
      hitClass = 2;
    }
  }
  return hitClass;
}

uint8_t ClassifyBlock(int q, int c) {
  uint8_t v = 0;
  for (int i = 32 * c; i < 32 * c + 32; ++i) {
    for (int r = q; r <= q + 1; ++r) {
      uint8_t k = EdgeRows[r][i].hitClass;
      if (k != v) v += k;
    }
  }
  if (v <= 2) {
    for (int j = 32 * q; j < 32 * q + 32; ++j) {
      for (int k = c; k <= c + 1; ++k) {
        uint8_t h = EdgeColumns[j][k].hitClass;
        if (h != v && v <= 2) v += h;
      }
    }
  }
  return v;
}

void RenderTracedFrame(int x0, int y0, int x1, int y1, const Vec3& origin) {
  // The ball is looked for only inside this square about the screen centre.
  float s = -256.0f * BallRecord[3] / BallRecord[2];
  uint8_t shade;

  for (int r = 0; r < 6; ++r) {
    int y = y0 + 32 * r;
    Vec3 dL = Normalized({float(x0), float(y), -256.0f});
    Vec3 dR = Normalized({float(x1), float(y), -256.0f});
    Vec3 delta = Sub(dR, dL);
    int i = 0;
#if defined(__SSE2__)
    TraceLineRays(origin, dL, delta, 320.0f, 320, 1,
                  [r](int k, uint8_t hitClass, uint8_t) { StoreSample(&EdgeRows[r][k], hitClass); });
    i = 320;
#endif
    for (; i <= 320; ++i) {
      float fi = float(i);
      Vec3 d = {dL.x + fi * delta.x / 320.0f, dL.y + fi * delta.y / 320.0f,
                dL.z + fi * delta.z / 320.0f};
      StoreSample(&EdgeRows[r][i], TraceRay(origin, d, &shade, 1));
    }
  }

  for (int y = y0; y <= y1; ++y) {
    for (int k = 0; k <= 10; ++k) {
      int x = x0 + 32 * k;
      Vec3 d = Normalized({float(x), float(y), -256.0f});
      uint8_t mode = (-s < x && x < s && -s < y && y < s) ? 3 : 1;
      StoreSample(&EdgeColumns[y - y0][k], TraceRay(origin, d, &shade, mode));
    }
  }

  // Block row 0 (the top 32 lines) is never drawn: nothing of the scene reaches it.
  for (int q = 1; q <= 4; ++q) {
    for (int c = 0; c <= 9; ++c) {
      uint8_t v = ClassifyBlock(q, c);
      int xL = x0 + 32 * c, yT = y0 + 32 * q;
      if (v == 1 && EdgeRows[q][32 * c].hitClass == 1 && EdgeRows[q][32 * c + 32].hitClass == 1 &&
          EdgeColumns[32 * q][c].hitClass == 1 && EdgeColumns[32 * q + 32][c].hitClass == 1)
        FillBlock(origin, FloorPlane, xL, yT);
      else
        TraceBlock(origin, xL, yT, v);
    }
  }
}

void FillBlock(const Vec3& origin, const float* plane, int x, int y) {
  (void)origin;  // the interpolated floor points already carry the view
  const int y0 = -80;
  int c = (x + 160) / 32;
  for (int line = y; line < y + 32; ++line) {
    const EdgeSample& left = EdgeColumns[line - y0][c];
    const EdgeSample& right = EdgeColumns[line - y0][c + 1];
    Vec3 p = left.point;
    Vec3 pStep = Scale(Sub(right.point, left.point), 1.0f / 32.0f);
    Vec3 uL = Normalized(Sub(LightPos, left.point));
    Vec3 uR = Normalized(Sub(LightPos, right.point));
    Vec3 u = uL;
    Vec3 uStep = Scale(Sub(uR, uL), 1.0f / 32.0f);
    // A shadow that touches neither end of the line is not looked for on it.
    bool testShadow = left.shadow || right.shadow;
    uint16_t* out = PixelAt(x, line);
    for (int m = 0; m < 32; ++m) {
      uint8_t shade;
      if (testShadow && InShadow(p))
        shade = 0;
      else
        shade = uint8_t(int(plane[5] * u.y * 255.0f));  // low 8 bits
      out[m] = ShadeTable[shade];
      p = Add(p, pStep);
      u = Add(u, uStep);
    }
  }
}

void RaiseBand(int k) {
  // Each component's raised value as its part of LookupPixel's cube index, once a step.
  uint32_t redPart[256], greenPart[256], bluePart[256];
  for (int c = 0; c < 256; ++c) {
    const int v = c + k > 255 ? 255 : c + k;
    redPart[c] = uint32_t(v >> RedShift) * 4096;
    greenPart[c] = uint32_t(v >> GreenShift) * 64;
    bluePart[c] = uint32_t(v >> BlueShift);
  }
  for (int index = 20 * 320; index < 180 * 320; ++index) {
    const uint16_t p = BackBuffer[index];
    BackBuffer[index] =
        RgbToPixel[redPart[PixelRed[p]] + greenPart[PixelGreen[p]] + bluePart[PixelBlue[p]]];
  }
}

void TraceBlockAt(const Vec3& origin, int x, int y, uint8_t mode) { TraceBlock(origin, x, y, mode); }

void LoadMirrorBall() {
  InitMirrorBall();
  LoadSprite("zorb1.rgb", "quilmere.dat", &Overlay);
}

void DrawMirrorBallFrame(MirrorBallState& state) {
  const Vec3 origin = {0.0f, 0.0f, 0.0f};
  switch (state.phase) {
    case MirrorBallPhase::Approach:
      LightPos.z += 8.0f;
      RenderTracedFrame(-160, -80, 160, 80, origin);
      DrawTable.BlitBuffer(OverlayX, OverlayY, Overlay);
      NoiseBurst(state.noise);
      ++state.noise;
      break;
    case MirrorBallPhase::Orbit:
      // Both indices wrap; the tables repeat every 128 entries, so the path is continuous
      // across the wrap.
      LightPos.x = LightPathX[state.j];
      LightPos.z = LightPathZ[state.i];
      ++state.j;
      --state.i;
      RenderTracedFrame(-160, -80, 160, 80, origin);
      DrawTable.BlitBuffer(OverlayX, OverlayY, Overlay);
      break;
    case MirrorBallPhase::Fade: {
      // Each step adds a little more than the last to what is already there.
      const int k = state.fadeStep++;
      RaiseBand(k);
      WaitFrame();
      WaitFrame();
      break;
    }
  }
}

uint8_t PlayMirrorBall() {
  LightPos.x = LightPathX[209];
  ClearTop();
  MirrorBallState state;

  // The light comes in from far behind the ball; noise flickers over the picture meanwhile.
  // The top is cleared after each of these frames is shown.
  do {
    if (EscPressed()) return 1;
    DrawMirrorBallFrame(state);
    DrawTable.Present();
    ClearTop();
  } while (LightPathZ[1] > LightPos.z);

  // Then it circles the ball until the music moves on.
  state.phase = MirrorBallPhase::Orbit;
  do {
    if (EscPressed()) return 1;
    DrawMirrorBallFrame(state);
    DrawTable.Present();
    ReadMusicPosition();
  } while (MusicPosition.position <= MirrorBallOrbitEndPosition);

  // Fade to white.
  state.phase = MirrorBallPhase::Fade;
  while (state.fadeStep < 30) {
    if (EscPressed()) return 1;
    DrawMirrorBallFrame(state);
    DrawTable.Present();
  }
  return 0;
}

void FreeMirrorBall() { FreeSprite(&Overlay); }

constexpr uint32_t MirrorBallEndCues[] = {MirrorBallOrbitEndPosition};
const SceneDescriptor MirrorBallScene = {"mirrorball", LoadMirrorBall, PlayMirrorBall,
                                         FreeMirrorBall, 9, MirrorBallEndCues};

}  // namespace quillmere::mirrorball
