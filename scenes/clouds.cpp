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
#include "scenes/clouds_rays.h"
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

// Grid fields are 32-bit registers: differences wrap, shifts are arithmetic.
inline int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

inline int ClampComponent(int64_t c) { return c < 0 ? 0 : c > 255 ? 255 : int(c); }

}  // namespace

CloudGridPoint CastCloudRayBaseline(int x, int y) { return rays::CastCloudRayBody(State, x, y); }
void CastCloudGridBaseline() { rays::CastCloudGridBody(State); }

CloudGridPoint CastCloudRay(int x, int y) { return Kernels.castCloudRay(x, y); }

void CastCloudGrid() { Kernels.castCloudGrid(); }

// The texel's index in the low 16 bits and the lift n - s held to -255..255, plus 255, above
// them: for pixel k of block gx at work[16 * (gx / 4) + 4 * k + gx % 4], so that the fill reads
// each block's four pixels of a line a group of four blocks at a time. The steps are those of
// the block fill: the same wrapping differences and shifts, added pixel after pixel.
void PrepareCloudLinePlain(const int32_t* edgeU, const int32_t* edgeV, const int32_t* edgeS,
                           int n, uint32_t* work) {
  // A component is 0..255, so a lift beyond -255..255 gives the same clamped result.
  const int32_t lowest = n - 255, highest = n + 255;
  for (int gx = 0; gx < CloudGridColumns - 1; ++gx) {
    int32_t u = edgeU[gx], v = edgeV[gx], s = edgeS[gx];
    const int32_t du = Sub32(edgeU[gx + 1], u) >> 2;
    const int32_t dv = Sub32(edgeV[gx + 1], v) >> 2;
    const int32_t ds = Sub32(edgeS[gx + 1], s) >> 2;
    for (int k = 0; k < 4; ++k) {
      const int32_t held = s > highest ? highest : s < lowest ? lowest : s;
      work[16 * (gx / 4) + 4 * k + gx % 4] =
          (uint32_t(u) & 255) | (uint32_t(v) & 255) << 8 | uint32_t(highest - held) << 16;
      u = Add32(u, du);
      v = Add32(v, dv);
      s = Add32(s, ds);
    }
  }
}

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
      Kernels.prepareCloudLine(edgeU, edgeV, edgeS, n, work);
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
