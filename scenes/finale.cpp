// Finale: the weighted blend of the two end pictures redrawn on black every frame, the noise
// bursts over the band, and the brightness shift that darkens the last stretch.
#include "scenes/finale.h"

#include <algorithm>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "scenes/finale_internal.h"
#include "show/music.h"
#include "show/random.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere::finale {

namespace {

constexpr int Width = 320;
constexpr int PictureW = 240, PictureH = 60;
constexpr int PictureX = 40, PictureY = 70;

Sprite PictureA;  // "end1.rgb"
Sprite PictureB;  // "end2.rgb"

}  // namespace

Sprite& EndPicture(int index) { return index == 0 ? PictureA : PictureB; }

void BlendEndPictures(int32_t s) {
  const int32_t a = s & 255;
  for (int i = 0; i < PictureH; ++i) {
    const uint16_t* rowA = PictureA.pixels + i * PictureW;
    const uint16_t* rowB = PictureB.pixels + i * PictureW;
    uint16_t* out = BackBuffer + (PictureY + i) * Width + PictureX;
    for (int j = 0; j < PictureW; ++j) {
      const uint16_t p = rowA[j], q = rowB[j];
      out[j] = BlendPixel(p, q, a);
    }
  }
}

void ShiftBrightness(int32_t m) {
  auto shift = [m](int c) { return int(std::clamp<int64_t>(int64_t(c) + m, 0, 255)); };
  // Each component's shifted value as its part of LookupPixel's cube index, once per call.
  uint32_t redPart[256], greenPart[256], bluePart[256];
  for (int c = 0; c < 256; ++c) {
    redPart[c] = uint32_t(shift(c) >> RedShift) * 4096;
    greenPart[c] = uint32_t(shift(c) >> GreenShift) * 64;
    bluePart[c] = uint32_t(shift(c) >> BlueShift);
  }
  for (uint16_t* p = BackBuffer + 20 * Width; p < BackBuffer + 180 * Width; ++p)
    *p = RgbToPixel[redPart[PixelRed[*p]] + greenPart[PixelGreen[*p]] + bluePart[PixelBlue[*p]]];
}

void DrawFinaleFrame(FinaleState& state, uint32_t p) {
  DrawTable.ClearBuffer(0);
  // The weight falls by 1 to 6 a frame and wraps: A fades into B, then snaps back.
  state.weight -= uint8_t(NextRandom() % 6 + 1);
  BlendEndPictures(state.weight);
  if (state.noise <= 199) {
    state.noise += 2;
    NoiseBurst(state.noise);
  } else if (NextRandom() % 25 == 0) {
    // A strong burst again from the next frame on.
    state.noise = uint8_t(NextRandom() % 80 + 80);
  }
  if (p > FinaleDimPosition) {
    ShiftBrightness(state.dimming);
    --state.dimming;
  }
}

void LoadFinale() {
  LoadSprite("end1.rgb", "quilmere.dat", &PictureA);
  RequireSpriteSize(PictureA, "end1.rgb", PictureW, PictureH);
  LoadSprite("end2.rgb", "quilmere.dat", &PictureB);
  RequireSpriteSize(PictureB, "end2.rgb", PictureW, PictureH);
}

uint8_t PlayFinale() {
  FinaleState state;
  for (;;) {
    if (EscPressed()) return 1;
    DrawFinaleFrame(state, MusicPosition.position);
    DrawTable.Present();
    ReadMusicPosition();
    if (MusicPosition.position > FinaleEndPosition) return 0;
  }
}

void FreeFinale() {
  FreeSprite(&PictureA);
  FreeSprite(&PictureB);
}

constexpr uint32_t FinaleEndCues[] = {FinaleDimPosition, FinaleEndPosition};
const SceneDescriptor FinaleScene = {"finale", LoadFinale, PlayFinale, FreeFinale, 67,
                                     FinaleEndCues};

}  // namespace quillmere::finale
