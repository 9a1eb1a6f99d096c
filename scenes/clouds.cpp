// Clouds: two textured planes 650 units above and below the camera, seen through a rolling
// view. Exact rays only at the 81 x 51 grid points; the 4 x 4 blocks between are filled by
// stepping the grid's texture coordinates and shade linearly.
#include "scenes/clouds_internal.h"

#include <cmath>
#include <cstring>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "platform/extended.h"
#include "show/kernels.h"
#include "show/music.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere::clouds {

namespace {
CloudsStore State;
// The names the scene's code uses for its state.
auto& CloudSin = State.cloudSin;
auto& CloudCos = State.cloudCos;
auto& CloudCamX = State.cloudCamX;
auto& CloudCamZ = State.cloudCamZ;
auto& CloudAngle = State.cloudAngle;
auto& CloudGrid = State.cloudGrid;
}  // namespace

CloudsStore& GetCloudsStore() { return State; }

namespace {

Sprite CloudSprite;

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

// Grid fields are 32-bit registers: differences wrap, shifts are arithmetic.
inline int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

inline int ClampComponent(int64_t c) { return c < 0 ? 0 : c > 255 ? 255 : int(c); }

}  // namespace

namespace {

// N rays at once, each step written for all of them before the next, so that the divisions
// and roots of one ray do not wait in line behind those of the one before. Written once and
// compiled into both paths below, for one ray and for the grid's four at a time.
template <int N>
[[gnu::always_inline]] inline void CastCloudRaysBody(const int (&x)[N], const int (&y)[N],
                                                     CloudGridPoint* (&out)[N]) {
  const float ca = CloudCos[CloudAngle];
  const float sa = CloudSin[CloudAngle];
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

[[gnu::always_inline]] inline CloudGridPoint CastCloudRayBody(int x, int y) {
  CloudGridPoint point;
  const int xs[1] = {x}, ys[1] = {y};
  CloudGridPoint* out[1] = {&point};
  CastCloudRaysBody<1>(xs, ys, out);
  return point;
}

// The grid four points at a time, in the order of the rows (4131 points: the last three one
// by one).
[[gnu::always_inline]] inline void CastCloudGridBody() {
  constexpr int Points = CloudGridRows * CloudGridColumns;
  constexpr int N = 4;
  CloudGridPoint* grid = &CloudGrid[0][0];
  int i = 0;
  for (; i + N <= Points; i += N) {
    int x[N], y[N];
    CloudGridPoint* out[N];
    for (int k = 0; k < N; ++k) {
      x[k] = (i + k) % CloudGridColumns * 4;
      y[k] = (i + k) / CloudGridColumns * 4;
      out[k] = grid + i + k;
    }
    CastCloudRaysBody<N>(x, y, out);
  }
  for (; i < Points; ++i)
    grid[i] = CastCloudRayBody(i % CloudGridColumns * 4, i / CloudGridColumns * 4);
}

}  // namespace

CloudGridPoint CastCloudRayBaseline(int x, int y) { return CastCloudRayBody(x, y); }
void CastCloudGridBaseline() { CastCloudGridBody(); }

#if defined(QM_X86_KERNELS)
// The same code compiled for processors with SSE3, for its fisttp: the x87 converts to an
// integer by truncation without switching its rounding mode twice per conversion, which is most
// of a ray's time on the baseline. The arithmetic and its precision are the x87's in both. The
// show's table of fast routines (show/kernels.h) picks between the two.
__attribute__((target("sse3"))) CloudGridPoint CastCloudRaySse3(int x, int y) {
  return CastCloudRayBody(x, y);
}

__attribute__((target("sse3"))) void CastCloudGridSse3() { CastCloudGridBody(); }
#endif

CloudGridPoint CastCloudRay(int x, int y) { return Kernels.castCloudRay(x, y); }

void CastCloudGrid() { Kernels.castCloudGrid(); }

namespace {

// Four 32-bit lanes: GCC's vector extension, SSE2 on x86-64. Sums and differences are taken
// unsigned, so they wrap as the scalar Add32 and Sub32 do; shifts and comparisons signed.
using Lanes = int32_t __attribute__((vector_size(16)));
using UnsignedLanes = uint32_t __attribute__((vector_size(16)));

inline UnsignedLanes LoadLanes(const int32_t* p) {
  UnsignedLanes lanes;
  std::memcpy(&lanes, p, sizeof lanes);
  return lanes;
}

// One line of a block row before the lookups, four blocks at a time: for pixel k of block gx,
// the texel's index in the low 16 bits and the lift n - s held to -255..255, plus 255, above
// them, at work[16 * (gx / 4) + 4 * k + gx % 4]. The steps are those of the scalar fill: the
// same wrapping differences and shifts, added pixel after pixel.
void PrepareCloudLine(const int32_t* edgeU, const int32_t* edgeV, const int32_t* edgeS, int n,
                      uint32_t* work) {
  // A component is 0..255, so a lift beyond -255..255 gives the same clamped result.
  const Lanes lowest = Lanes{} + (n - 255), highest = Lanes{} + (n + 255);
  for (int gx = 0; gx < CloudGridColumns - 1; gx += 4, work += 16) {
    UnsignedLanes u = LoadLanes(edgeU + gx), v = LoadLanes(edgeV + gx), s = LoadLanes(edgeS + gx);
    const UnsignedLanes du = UnsignedLanes(Lanes(LoadLanes(edgeU + gx + 1) - u) >> 2);
    const UnsignedLanes dv = UnsignedLanes(Lanes(LoadLanes(edgeV + gx + 1) - v) >> 2);
    const UnsignedLanes ds = UnsignedLanes(Lanes(LoadLanes(edgeS + gx + 1) - s) >> 2);
    for (int k = 0; k < 4; ++k) {
      Lanes held = Lanes(s) > highest ? highest : Lanes(s);
      held = held < lowest ? lowest : held;
      const UnsignedLanes entry =
          (u & 255) | (v & 255) << 8 | UnsignedLanes(highest - held) << 16;
      std::memcpy(work + 4 * k, &entry, sizeof entry);
      u += du;
      v += dv;
      s += ds;
    }
  }
}

}  // namespace

void FillClouds(int n, const uint16_t* texture) {
  // Each component plus its lift (0..765 with the offset of 255) to its clamped share of the
  // colour cube's index; the three shares add up to LookupPixel's index.
  int32_t redPart[766], greenPart[766], bluePart[766];
  for (int i = 0; i < 766; ++i) {
    const int c = ClampComponent(i - 255);
    redPart[i] = (c >> RedShift) * 4096;
    greenPart[i] = (c >> GreenShift) * 64;
    bluePart[i] = c >> BlueShift;
  }
  // The right edge of one block is the left edge of the next: the edges of a block row are
  // stepped once per grid column, with the same wrapping additions as block by block.
  alignas(16) int32_t edgeU[CloudGridColumns], edgeV[CloudGridColumns], edgeS[CloudGridColumns];
  int32_t stepU[CloudGridColumns], stepV[CloudGridColumns], stepS[CloudGridColumns];
  alignas(16) uint32_t work[320];
  for (int gy = 0; gy < CloudGridRows - 1; ++gy) {
    for (int c = 0; c < CloudGridColumns; ++c) {
      const CloudGridPoint& top = CloudGrid[gy][c];
      const CloudGridPoint& bottom = CloudGrid[gy + 1][c];
      edgeU[c] = top.u;
      edgeV[c] = top.v;
      edgeS[c] = top.s;
      stepU[c] = Sub32(bottom.u, top.u) >> 2;
      stepV[c] = Sub32(bottom.v, top.v) >> 2;
      stepS[c] = Sub32(bottom.s, top.s) >> 2;
    }
    for (int line = 0; line < 4; ++line) {
      PrepareCloudLine(edgeU, edgeV, edgeS, n, work);
      uint16_t* out = BackBuffer + (gy * 4 + line) * 320;
      for (int group = 0; group < 320; group += 16)
        for (int block = 0; block < 4; ++block)
          for (int k = 0; k < 4; ++k) {
            const uint32_t entry = work[group + 4 * k + block];
            const uint16_t texel = texture[entry & 0xFFFF];
            const uint32_t lift = entry >> 16;
            *out++ = RgbToPixel[redPart[PixelRed[texel] + lift] +
                                greenPart[PixelGreen[texel] + lift] +
                                bluePart[PixelBlue[texel] + lift]];
          }
      for (int c = 0; c < CloudGridColumns; ++c) {
        edgeU[c] = Add32(edgeU[c], stepU[c]);
        edgeV[c] = Add32(edgeV[c], stepV[c]);
        edgeS[c] = Add32(edgeS[c], stepS[c]);
      }
    }
  }
}

const uint16_t* CloudTexture() { return CloudSprite.pixels; }

void LoadClouds() {
  for (int i = 0; i < 256; ++i) {
    double x = i * 3.141592653589793 * 0.0078125;
    CloudSin[i] = float(std::sin(x));
    CloudCos[i] = float(std::cos(x));
  }
  LoadSprite("nuages.rgb", "quilmere.dat", &CloudSprite);
  // The fill addresses the texture with two 8-bit coordinates; anything else would read
  // outside the picture.
  if (CloudSprite.width != 256 || CloudSprite.height != 256)
    Fail2d("K2D error: nuages.rgb must be 256 x 256 pixels!\n");
}

void DrawCloudsFrame(CloudsState& state) {
  CastCloudGrid();
  if (state.phase != CloudPhase::Cruise) state.n -= 2;
  FillClouds(state.n, CloudSprite.pixels);
  if (state.phase != CloudPhase::FadeIn) CloudCamX = CloudCamX - 60.0f;
  CloudCamZ = CloudCamZ + 135.0f;
  ++CloudAngle;
  // The last frames of the fade are held to the frame clock and shot through with noise.
  if (state.phase == CloudPhase::FadeOut && state.n < -130) {
    WaitFrame();
    NoiseBurst(state.n + 385);
  }
}

uint8_t PlayClouds() {
  CloudsState state;
  do {
    if (EscPressed()) return 1;
    DrawCloudsFrame(state);
    DrawTable.Present();
  } while (state.n > 122);

  state.phase = CloudPhase::Cruise;
  do {
    if (EscPressed()) return 1;
    DrawCloudsFrame(state);
    DrawTable.Present();
    ReadMusicPosition();
  } while (MusicPosition.position <= CloudsCruiseEndPosition);

  state.phase = CloudPhase::FadeOut;
  do {
    if (EscPressed()) return 1;
    DrawCloudsFrame(state);
    DrawTable.Present();
    ReadMusicPosition();
  } while (state.n > -200);
  return 0;
}

void FreeClouds() { FreeSprite(&CloudSprite); }

constexpr uint32_t CloudsEndCues[] = {CloudsCruiseEndPosition};
const SceneDescriptor CloudsScene = {"clouds", LoadClouds, PlayClouds, FreeClouds, 6,
                                     CloudsEndCues};

}  // namespace quillmere::clouds
