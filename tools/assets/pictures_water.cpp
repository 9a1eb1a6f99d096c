// The water's pictures: the displacement image, the water texture and the title card.
// Both 256 x 256 images are read with 8-bit wrapped coordinates, so they are made from
// periodic noise and tile without a seam in either direction.
#include <algorithm>
#include <cmath>

#include "tools/assets/imaging.h"
#include "tools/assets/registry.h"

namespace {

using namespace ShowPalette;

constexpr int Tile = 256;

// Lattice coordinate of pixel p for noise that repeats `period` cells across the tile.
float Cell(int p, int period) { return (p + 0.5f) * period / Tile; }

// "xmap2.rgb": the warp reads only pixel >> 10, that is the five red bits and the top green
// bit of the 5:6:5 pixel, as an offset of 0..63. The offset comes from smooth periodic noise
// and is stored exactly: red carries its upper five bits, green's top bit its lowest (green is
// 124 or 128, one step either side of that bit, so it shows no banding). Blue repeats the
// offset, so the picture looks like the smooth height map it is.
Bytes MakeDisplacement(const AssetContext&) {
  Image image{Tile, Tile, std::vector<uint8_t>(Tile * Tile * 3)};
  for (int y = 0; y < Tile; ++y)
    for (int x = 0; x < Tile; ++x) {
      float n = PeriodicFbm(Cell(x, 3), Cell(y, 3), 3, 3, 0.45f, 0x5EA);
      // fBm rarely reaches its bounds: stretch the usual range to the full 0..63.
      int v = std::clamp(int(std::lround((n * 1.6f + 1) * 31.5f)), 0, 63);
      uint8_t* p = &image.rgb[3 * (size_t(y) * Tile + x)];
      p[0] = uint8_t((v >> 1) << 3 | 4);
      p[1] = (v & 1) ? 128 : 124;
      p[2] = uint8_t(v * 4);
    }
  ApplyColourKey(image, {});
  return EncodeSprite(image);
}

// "water2.rgb": deep teal water with a net of bright caustic lines, the lines themselves
// warped by a slower noise so that they wander instead of forming a grid.
Bytes MakeWater(const AssetContext&) {
  const std::vector<RampStop> ramp = {{0.00f, AbyssTeal}, {0.30f, DeepTeal}, {0.55f, Teal},
                                      {0.78f, Cyan},      {0.92f, Foam},     {1.00f, OffWhite}};
  Canvas canvas = MakeCanvas(Tile, Tile, AbyssTeal, 1);
  for (int y = 0; y < Tile; ++y)
    for (int x = 0; x < Tile; ++x) {
      float fx = Cell(x, 4), fy = Cell(y, 4);
      float wx = PeriodicFbm(fx, fy, 4, 3, 0.5f, 11) * 0.9f;
      float wy = PeriodicFbm(fx, fy, 4, 3, 0.5f, 12) * 0.9f;
      // Ridges: 1 - |noise| peaks in thin lines where the noise crosses zero.
      float r1 = 1 - std::fabs(PeriodicGradientNoise(fx * 2 + wx, fy * 2 + wy, 8, 13));
      float r2 = 1 - std::fabs(PeriodicGradientNoise(fx * 4 - wy, fy * 4 + wx, 16, 14));
      float caustic = std::pow(r1, 7.0f) * 0.55f + std::pow(r2, 9.0f) * 0.35f;
      float depth = PeriodicFbm(fx, fy, 4, 4, 0.55f, 15) * 0.5f + 0.5f;
      float t = std::clamp(0.04f + depth * 0.42f + caustic * 0.62f, 0.0f, 1.0f);
      canvas.colour[size_t(y) * Tile + x] = Ramp(ramp, t);
    }
  return EncodeSprite(FlattenOpaque(canvas));
}

// "marrowen.rgb": the title card over the water, drawn from (65, 70) and swung by up to about
// 13 pixels each way: 190 x 90 at most keeps it inside the frame (and inside the water band,
// rows 20..179) at the widest swing. The water shows it at a weight of 30..109 of 255, so it
// is bold: pale gold letters in a thick night-dark outline, which is what still reads at a
// weight of 30, between two gold rules with a diamond at each end.
Bytes MakeTitleCard(const AssetContext&) {
  constexpr int Width = 190, Height = 90;
  const char* text = "QUILLMERE";  // the show's title, over the water
  LetterStyle style;
  style.capHeight = 24;
  style.weight = 0.24f;
  style.tracking = 0.12f;
  style.widthScale = 0.84f;
  LetteringLook look;
  look.face = {{0, OffWhite}, {0.5f, PaleGold}, {1, Gold}};
  look.outline = NightShadow;
  look.outlineWidth = 3.5f;
  look.shadowX = 3;
  look.shadowY = 4;
  look.shadowBlur = 1.2f;
  look.bevel = 0.6f;
  Canvas letters = CropCanvas(RenderLettering(text, style, look), 0.5f, 0);

  Canvas canvas = MakeCanvas(Width, Height);
  CompositeOver(canvas, letters, (Width - letters.width) / 2, (Height - letters.height) / 2);

  // The rules: two thin gold lines above and below, each ending in a small diamond.
  auto rule = [&](float y) {
    Mask line = MakeMask(Width, Height);
    for (int py = 0; py < Height; ++py)
      for (int px = 0; px < Width; ++px) {
        float cx = std::fabs(px + 0.5f - Width / 2.0f);
        float dy = std::fabs(py + 0.5f - y);
        float coverage = std::clamp(1.6f - dy, 0.0f, 1.0f) * (cx < 80 ? 1.0f : 0.0f);
        // Diamonds at x = +-84.
        float ddx = std::fabs(cx - 84);
        float diamond = std::clamp(4.5f - (ddx + dy), 0.0f, 1.0f);
        line.value[size_t(py) * Width + px] = std::max(coverage, diamond);
      }
    Mask rim = BlurMask(line, 1.0f);
    PaintMask(canvas, rim, 1, 1, SolidPaint(Midnight), 1.0f);
    PaintMask(canvas, line, 0, 0, VerticalPaint(y - 2, y + 2, {{0, PaleGold}, {1, Amber}}));
  };
  float top = (Height - letters.height) / 2.0f - 6;
  rule(top);
  rule(Height - top);
  return EncodeSprite(FlattenKeyed(canvas, DeepTeal));
}

[[maybe_unused]] const bool Registered = RegisterArchiveEntry("xmap2.rgb", MakeDisplacement) &&
                                         RegisterArchiveEntry("water2.rgb", MakeWater) &&
                                         RegisterArchiveEntry("marrowen.rgb", MakeTitleCard);

}  // namespace
