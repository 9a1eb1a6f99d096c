// "nuages.rgb": the clouds scene's texture, 256 x 256 and seamless (the scene addresses it with
// two 8-bit coordinates, so it repeats endlessly over both cloud layers).
//
// Billowing cumulus over a cold blue sky: warped fractal noise gives the cloud density, a
// height field made from it lights the puffs from one side, and the sky between them drifts
// from night blue to teal. The scene darkens near points and lifts far ones by up to a hundred
// levels, so the picture keeps to the middle of the range: white only on the lit crowns, and
// the darkest sky well clear of black.
#include <algorithm>
#include <cmath>

#include "tools/assets/imaging.h"
#include "tools/assets/registry.h"

namespace {

constexpr int Size = 256;
constexpr int Period = 4;  // noise cells across the tile

float Smoothstep(float edge0, float edge1, float x) {
  float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Cloud density 0..1 at tile pixel (px, py); every term repeats every Size pixels.
float Density(float px, float py) {
  float x = px * Period / Size, y = py * Period / Size;
  // Domain warp: bends the fractal noise into rounded, billowing shapes.
  float wx = PeriodicFbm(x + 3.1f, y + 7.7f, Period, 3, 0.5f, 401);
  float wy = PeriodicFbm(x + 5.3f, y + 1.9f, Period, 3, 0.5f, 402);
  float d = PeriodicFbm(x + 0.35f * wx, y + 0.35f * wy, Period, 4, 0.45f, 403);
  return Smoothstep(-0.25f, 0.45f, d);
}

Bytes MakeNuages(const AssetContext&) {
  Mask density = MakeMask(Size, Size);
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) density.value[y * Size + x] = Density(float(x), float(y));
  // The puffs are lit as a smooth height field, so the shading follows their rounded forms
  // rather than the finest grain of the noise.
  Mask height = BlurMask(density, 3.0f, true);
  auto wrapped = [](const Mask& m, int x, int y) {
    return m.value[((y + Size) % Size) * Size + (x + Size) % Size];
  };

  const std::vector<RampStop> skyRamp = {
      {0.0f, {40, 56, 136}},                  // night blue, between Midnight and Indigo
      {0.6f, Mix(ShowPalette::DeepTeal, ShowPalette::Indigo, 0.35f)},
      {1.0f, Mix(ShowPalette::Teal, ShowPalette::Indigo, 0.25f)},
  };
  const std::vector<RampStop> cloudRamp = {
      {0.0f, Mix(ShowPalette::Indigo, ShowPalette::Cyan, 0.4f)},  // the shaded underside
      {0.45f, Mix(ShowPalette::Lilac, ShowPalette::Foam, 0.7f)},
      {0.8f, ShowPalette::Foam},
      {1.0f, ShowPalette::OffWhite},  // the lit crown
  };

  Canvas canvas = MakeCanvas(Size, Size);
  for (int y = 0; y < Size; ++y) {
    for (int x = 0; x < Size; ++x) {
      float d = wrapped(density, x, y);
      // Light from the upper left; thick cloud is brighter on its crown.
      float gx = wrapped(height, x + 1, y) - wrapped(height, x - 1, y);
      float gy = wrapped(height, x, y + 1) - wrapped(height, x, y - 1);
      float light = std::clamp(0.45f - 4.0f * (gx + gy) + 0.45f * d, 0.0f, 1.0f);
      float skyT = 0.5f + 0.5f * PeriodicFbm(x * 2.0f / Size, y * 2.0f / Size, 2, 3, 0.5f, 404);
      Colour sky = Ramp(skyRamp, skyT);
      Colour cloud = Ramp(cloudRamp, light);
      canvas.colour[y * Size + x] = Mix(sky, cloud, std::pow(d, 0.8f));
    }
  }
  return EncodeSprite(FlattenOpaque(canvas));
}

const bool registered = RegisterArchiveEntry("nuages.rgb", MakeNuages);

}  // namespace
