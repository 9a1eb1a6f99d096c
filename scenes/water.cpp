// Water: a 256 x 256 texture warped every frame through a displacement image and two small
// angle tables, the title card bent over it, and a blur over the top of the frame.
#include "scenes/water_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "show/kernels.h"
#include "show/music.h"
#include "show/random.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere::water {

namespace {
WaterStore State;
// The names the scene's code uses for its state.
auto& WaterSin = State.waterSin;
auto& WaterCos = State.waterCos;
}  // namespace

WaterStore& GetWaterStore() { return State; }

namespace {

Sprite DisplacementMap;  // "xmap2.rgb": only pixel >> 10 counts
Sprite WaterTexture;     // "water2.rgb"
Sprite TitleCard;        // "marrowen.rgb"

constexpr int Width = 320;
constexpr double DegreesToRadians = 0.017453277777777776;  // 3.14159 / 180

// The bend's angles stay on even degrees from -2 to 36: their sines are looked up, each the
// same double the per-pixel sine would give.
double BendSine[40];
bool BendSineReady = false;

double SineOfDegrees(int degrees) {
  if (!BendSineReady) {
    for (int d = -2; d < 38; ++d) BendSine[d + 2] = std::sin(d * DegreesToRadians);
    BendSineReady = true;
  }
  return BendSine[degrees + 2];
}

// The warp indexes both images with 8-bit rows and columns; any other size would read outside.
void RequireTile(const Sprite& sprite, const char* name) {
  if (sprite.width == 256 && sprite.height == 256) return;
  char message[80];
  std::snprintf(message, sizeof message, "K2D error: %s must be 256 x 256 pixels!\n", name);
  Fail2d(message);
}

}  // namespace

void BuildWaterTables() {
  for (int i = 0; i < 256; ++i) {
    const double x = i * 3.1415 * 2 * 0.00390625;
    WaterSin[i] = static_cast<int8_t>(std::sin(x) * 64);
    WaterCos[i] = static_cast<int8_t>(std::cos(x) * 64);
  }
}

void WaterRowTexelsPlain(const uint16_t* column, const uint16_t* across, const uint16_t* down,
                         uint16_t rowOffset, uint16_t* texel) {
  for (int32_t x = 0; x < Width; ++x) {
    const uint16_t u = (column[x] + (across[x] >> 10)) & 255;
    const uint16_t v = (rowOffset + (down[x & 255] >> 10)) & 255;
    texel[x] = static_cast<uint16_t>(v << 8 | u);
  }
}

void DrawWater(int32_t t, const uint16_t* xmap, const uint16_t* water) {
  const int32_t q = 23 * t / 4;
  const int32_t d = WaterSin[q & 255] - WaterCos[t & 255];
  // The sideways swing depends on the column and the frame only: once a frame.
  alignas(16) uint16_t column[Width];
  for (int32_t x = 0; x < Width; ++x) {
    const uint8_t w = static_cast<uint8_t>(WaterCos[(t + x) & 255]);
    const int32_t c = WaterCos[w];
    column[x] = static_cast<uint16_t>(x + (c - d) / 8);
  }
  const int32_t start = t & 255;
  alignas(16) uint16_t across[Width], texel[Width];
  for (int32_t y = 20; y < 180; ++y) {
    const int32_t r = WaterSin[(y - q) & 255] / 8;
    // The row of the displacement image read from column t on, wrapping at 256.
    const uint16_t* row = xmap + y * 256;
    std::memcpy(across, row + start, (256 - start) * sizeof *row);
    std::memcpy(across + 256 - start, row, start * sizeof *row);
    std::memcpy(across + 256, across, (Width - 256) * sizeof *row);
    const uint16_t* down = xmap + ((y + t) & 255) * 256;
    const uint16_t rowOffset = static_cast<uint16_t>(y + r);
    Kernels.waterRowTexels(column, across, down, rowOffset, texel);
    uint16_t* out = BackBuffer + y * Width;
    for (int32_t x = 0; x < Width; x += 4) {
      // Four pixels go out in one store.
      const uint64_t pixels = uint64_t(water[texel[x]]) | uint64_t(water[texel[x + 1]]) << 16 |
                              uint64_t(water[texel[x + 2]]) << 32 |
                              uint64_t(water[texel[x + 3]]) << 48;
      std::memcpy(out + x, &pixels, sizeof pixels);
    }
  }
}

void DrawWaterTitle(const Sprite& card, int32_t x0, int32_t y0, float amplitude, int32_t alpha) {
  const float e = static_cast<float>(amplitude / 1.2);
  const int w = card.width, h = card.height;
  int n = 0, m = 0;
  bool rowFalling = false, columnFalling = false;
  // The column angles stay on even degrees from -2 to 36: each one's sin(m) x A + y0, the
  // same double as worked out per pixel, once per call.
  double columnLift[40];
  for (int degrees = -2; degrees < 38; ++degrees)
    columnLift[degrees + 2] = SineOfDegrees(degrees) * amplitude + y0;
  for (int i = 0; i < h; ++i) {
    int32_t hx = static_cast<int32_t>(SineOfDegrees(n) * e + x0);
    n = rowFalling ? n - 2 : n + 2;
    if (n > 35) rowFalling = true;
    if (n < 0) rowFalling = false;
    m = 0;  // columnFalling carries over from the row before
    const uint16_t* source = card.pixels + i * w;
    for (int j = 0; j < w; ++j, ++hx) {
      const int32_t dy = static_cast<int32_t>(columnLift[m + 2] + i);
      const uint16_t p = source[j];
      // Columns are clipped as well as rows: a column swung past either edge is dropped
      // instead of wrapping onto the neighbouring row (or off the buffer).
      if (dy >= 0 && dy <= 199 && hx >= 0 && hx < Width && p != 0) {
        uint16_t& q = BackBuffer[dy * Width + hx];
        q = BlendPixel(p, q, alpha);
      }
      m = columnFalling ? m - 2 : m + 2;
      if (m > 30) columnFalling = true;
      if (m < 0) columnFalling = false;
    }
  }
}

void BlurWaterFrame() {
  // The smoothing of the other scenes, stopping above row 179.
  SmoothBackBufferRows(1, 178);
}

void StepWaterSwing(WaterSwing& swing) {
  swing.amplitude = static_cast<float>(swing.falling ? swing.amplitude - 1.8
                                                     : swing.amplitude + 1.8);
  const int32_t r1 = NextRandom2();
  if (swing.amplitude > r1 % 8 + 15) swing.falling = true;
  const int32_t r2 = NextRandom2();
  if (swing.amplitude < -(r2 % 8 + 15)) swing.falling = false;
}

void LoadWater() {
  BuildWaterTables();
  LoadSprite("xmap2.rgb", "quilmere.dat", &DisplacementMap);
  RequireTile(DisplacementMap, "xmap2.rgb");
  LoadSprite("water2.rgb", "quilmere.dat", &WaterTexture);
  RequireTile(WaterTexture, "water2.rgb");
  LoadSprite("marrowen.rgb", "quilmere.dat", &TitleCard);
}

const uint16_t* WaterDisplacement() { return DisplacementMap.pixels; }
const uint16_t* WaterTexturePixels() { return WaterTexture.pixels; }
const Sprite& WaterTitleCard() { return TitleCard; }

void DrawWaterFrame(WaterState& state) {
  ++state.t;
  DrawWater(state.t, DisplacementMap.pixels, WaterTexture.pixels);
  const int32_t alpha = NextRandom2() % 80 + 30;
  DrawWaterTitle(TitleCard, 65, 70, state.swing.amplitude, alpha);
  StepWaterSwing(state.swing);
  BlurWaterFrame();
}

uint8_t PlayWater() {
  WaterState state;
  for (;;) {
    if (EscPressed()) return 1;
    DrawWaterFrame(state);
    DrawTable.Present();
    ReadMusicPosition();
    if (MusicPosition.position > WaterEndPosition) return 0;
  }
}

void FreeWater() {
  FreeSprite(&DisplacementMap);
  FreeSprite(&WaterTexture);
  FreeSprite(&TitleCard);
}

constexpr uint32_t WaterEndCues[] = {WaterEndPosition};
const SceneDescriptor WaterScene = {"water", LoadWater, PlayWater, FreeWater, 4, WaterEndCues};

}  // namespace quillmere::water
