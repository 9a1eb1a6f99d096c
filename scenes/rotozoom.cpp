// Rotozoom and greetings: a 256 x 256 tile sampled along a turned, scaled 16.16 fixed-point
// grid, each texel added to the overlay's pixel under it.
#include "scenes/rotozoom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "scenes/rotozoom_internal.h"
#include "show/kernels.h"
#include "show/music.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere::rotozoom {

namespace {
RotozoomStore State;
// The names the scene's code uses for its state.
auto& GreetOverlay = State.greetOverlay;
auto& WaveTable = State.waveTable;
}  // namespace

RotozoomStore& GetRotozoomStore() { return State; }

namespace {

constexpr int Width = 320, Height = 200;
constexpr int GreetWidth = 290, GreetHeight = 45;
constexpr int GreetX = 15, GreetY = 80;
constexpr const char* GreetNames[6] = {"g1.rgb", "g2.rgb", "g3.rgb",
                                       "g4.rgb", "g5.rgb", "g6.rgb"};

Sprite Texture;   // "rotozoom.rgb"
Sprite Overlay;   // "greets.rgb"
Sprite Greets[6];

void CopyOverlayPicture() {
  std::memcpy(GreetOverlay, Overlay.pixels, sizeof GreetOverlay);
}

}  // namespace

Sprite& RotozoomTexture() { return Texture; }
Sprite& OverlayPicture() { return Overlay; }
Sprite& Greeting(int number) { return Greets[number - 1]; }

void BuildWaveTable() {
  for (int i = 0; i < 256; ++i) WaveTable[i] = static_cast<float>(4 * std::cos(i * M_PI / 128));
}

void RowTexelIndicesPlain(uint32_t u, uint32_t v, uint32_t p, uint32_t q, uint32_t* index) {
  for (int x = 0; x < Width; ++x) {
    index[x] = ((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF);
    u += p;
    v -= q;
  }
}

void DrawRotozoom(float angle, float zoom) {
  const int32_t p = static_cast<int32_t>(65536.0 * zoom * std::cos(-double(angle)));
  const int32_t q = static_cast<int32_t>(65536.0 * zoom * std::sin(-double(angle)));
  // Each sum of two components (0..510) to its share of the colour cube's index, 10 added and
  // saturated at 255 first; the three shares add up to LookupPixel's index.
  int32_t redPart[511], greenPart[511], bluePart[511];
  for (int i = 0; i < 511; ++i) {
    const int c = std::min(255, i + 10);
    redPart[i] = (c >> RedShift) * 4096;
    greenPart[i] = (c >> GreenShift) * 64;
    bluePart[i] = c >> BlueShift;
  }
  // Both axes start 128 texel steps back, so the turn centre is near, not on, the middle.
  int32_t rowU = 160 * 65536 - 128 * (p + q);
  int32_t rowV = 100 * 65536 - 128 * (p - q);
  const uint16_t* texture = Texture.pixels;
  const uint16_t* overlay = GreetOverlay;
  uint16_t* out = BackBuffer;
  alignas(16) uint32_t index[Width];
  for (int y = 0; y < Height; ++y) {
    // Unsigned steps: bits 16..23 are the texel whatever the sign, and nothing overflows.
    Kernels.rowTexelIndices(uint32_t(rowU), uint32_t(rowV), uint32_t(p), uint32_t(q), index);
    for (int x = 0; x < Width; ++x) {
      const uint16_t t = texture[index[x]];
      const uint16_t o = *overlay++;
      *out++ = RgbToPixel[redPart[PixelRed[t] + PixelRed[o]] +
                          greenPart[PixelGreen[t] + PixelGreen[o]] +
                          bluePart[PixelBlue[t] + PixelBlue[o]]];
    }
    rowU = int32_t(uint32_t(rowU) + uint32_t(q));
    rowV = int32_t(uint32_t(rowV) + uint32_t(p));
  }
}

void BuildGreetOverlay(int number) {
  CopyOverlayPicture();
  const uint16_t* greet = Greets[number - 1].pixels;
  for (int i = 0; i < GreetHeight; ++i)
    for (int j = 0; j < GreetWidth; ++j)
      if (const uint16_t p = greet[i * GreetWidth + j]; p != 0)
        GreetOverlay[(GreetY + i) * Width + GreetX + j] = p;
}

void DrawRotozoomFrame(RotozoomState& state, bool secondHalf) {
  if (!secondHalf) {
    state.angle += 0.02;
    DrawRotozoom(state.angle, WaveTable[61]);
    return;
  }
  if (state.greeting <= 6) BuildGreetOverlay(state.greeting);
  // After the overlay is built: the next greeting shows from the next frame on.
  if (state.wave % 96 == 0) ++state.greeting;
  DrawRotozoom(WaveTable[state.wave], WaveTable[state.wave]);
  --state.wave;
}

void LoadRotozoom() {
  LoadSprite("rotozoom.rgb", "quilmere.dat", &Texture);
  RequireSpriteSize(Texture, "rotozoom.rgb", 256, 256);
  LoadSprite("greets.rgb", "quilmere.dat", &Overlay);
  RequireSpriteSize(Overlay, "greets.rgb", Width, Height);
  for (int i = 0; i < 6; ++i) {
    LoadSprite(GreetNames[i], "quilmere.dat", &Greets[i]);
    RequireSpriteSize(Greets[i], GreetNames[i], GreetWidth, GreetHeight);
  }
  CopyOverlayPicture();
  BuildWaveTable();
}

uint8_t PlayRotozoom() {
  RotozoomState state;
  do {
    if (EscPressed()) return 1;
    DrawRotozoomFrame(state, false);
    DrawTable.Present();
    ReadMusicPosition();
  } while (MusicPosition.position <= RotozoomTurnEndPosition);
  do {
    if (EscPressed()) return 1;
    DrawRotozoomFrame(state, true);
    DrawTable.Present();
    ReadMusicPosition();
  } while (MusicPosition.position <= RotozoomEndPosition);
  return 0;
}

void FreeRotozoom() {
  FreeSprite(&Texture);
  FreeSprite(&Overlay);
  for (Sprite& greet : Greets) FreeSprite(&greet);
}

constexpr uint32_t RotozoomEndCues[] = {RotozoomTurnEndPosition, RotozoomEndPosition};
const SceneDescriptor RotozoomScene = {"rotozoom", LoadRotozoom, PlayRotozoom, FreeRotozoom, 31,
                                       RotozoomEndCues};

}  // namespace quillmere::rotozoom
