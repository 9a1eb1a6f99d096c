// The corridor's five textures: 128 x 128 texels of raw red, green, blue (no header), each
// tiled once over a 64-unit panel of the mesh. Painted in the show's night and water ranges,
// in the manner of a 1990s graphician's metal work: bevelled plates with rivets and tread,
// ceiling panels with a glowing light, door halves that meet in one emblem, ribbed walls.
//
// The renderer adds about +20..+60 of colour bias and up to -110 of fog, so the plates stay
// in the dark and middle tones and only the lights go near white.
#include <algorithm>
#include <cmath>

#include "tools/assets/imaging.h"
#include "tools/assets/registry.h"

namespace {

using namespace ShowPalette;

constexpr int Size = 128;

struct Texture {
  std::vector<Colour> texels = std::vector<Colour>(Size * Size);
  Colour& At(int u, int v) { return texels[size_t(v & 127) * Size + (u & 127)]; }
};

Bytes Encode(const Texture& t) {
  Bytes out;
  out.reserve(Size * Size * 3);
  for (const Colour& c : t.texels) {
    out.push_back(uint8_t(std::clamp(std::lround(c.r), 0L, 255L)));
    out.push_back(uint8_t(std::clamp(std::lround(c.g), 0L, 255L)));
    out.push_back(uint8_t(std::clamp(std::lround(c.b), 0L, 255L)));
  }
  return out;
}

Colour Scale(Colour c, float k) { return {c.r * k, c.g * k, c.b * k}; }
Colour Plus(Colour c, float d) { return {c.r + d, c.g + d, c.b + d}; }

// Grit on the metal: fine periodic noise, so the tile repeats without a seam.
float Grit(int u, int v, uint32_t seed) {
  return PeriodicFbm((u + 0.5f) * 16 / Size, (v + 0.5f) * 16 / Size, 16, 3, 0.5f, seed);
}

// A bevelled plate over [x0, x1) x [y0, y1): light from the top left, so the top and left
// rims catch it and the bottom and right ones fall in shadow; a dark seam outside.
void Plate(Texture& t, int x0, int y0, int x1, int y1, Colour face, int bevel, uint32_t seed) {
  for (int v = y0; v < y1; ++v)
    for (int u = x0; u < x1; ++u) {
      const int l = u - x0, r = x1 - 1 - u, top = v - y0, b = y1 - 1 - v;
      Colour c = face;
      const bool lit = (top <= bevel && top <= r && top <= b) || (l <= bevel && l <= r && l <= b);
      if (l == 0 || top == 0 || r == 0 || b == 0)
        c = NightShadow;  // the seam between plates
      else if (lit)
        c = Mix(face, Lilac, 0.45f);
      else if (r <= bevel || b <= bevel)
        c = Mix(face, NightShadow, 0.55f);
      t.At(u, v) = Plus(c, 10 * Grit(u, v, seed));
    }
}

// A domed rivet: bright on its upper left, dark below right.
void Rivet(Texture& t, float cx, float cy, float radius, Colour base) {
  for (int v = int(cy - radius - 1); v <= int(cy + radius + 1); ++v)
    for (int u = int(cx - radius - 1); u <= int(cx + radius + 1); ++u) {
      const float dx = (u + 0.5f - cx) / radius, dy = (v + 0.5f - cy) / radius;
      const float d2 = dx * dx + dy * dy;
      if (d2 > 1) continue;
      const float light = std::clamp(0.55f - 0.6f * (dx + dy) * 0.7f, 0.0f, 1.0f);
      t.At(u, v) = d2 > 0.7f ? NightShadow : Mix(Scale(base, 0.6f), Lilac, light);
    }
}

// "qfloor3.rgb": the floor, one steel plate with a raised tread of lentil-shaped bars in the
// classic checker plate (each bar at 45 degrees, its neighbours at -45), and four rivets.
// The floor is mostly seen at a slant and through the fog, so the bars are large, their lit
// and shadowed flanks far apart in tone, and the plate between them dark.
Bytes MakeFloorPlates(const AssetContext&) {
  Texture t;
  const Colour steel = Mix(Midnight, Indigo, 0.3f);
  Plate(t, 0, 0, Size, Size, steel, 3, 0xF10);
  constexpr int Margin = 8, Pitch = 14;  // 8 x 8 bars between the plate's rims
  constexpr float HalfLength = 5.6f, HalfWidth = 1.9f;
  for (int v = Margin; v < Size - Margin; ++v)
    for (int u = Margin; u < Size - Margin; ++u) {
      const int iu = (u - Margin) / Pitch, iv = (v - Margin) / Pitch;
      if (iu >= 8 || iv >= 8) continue;
      const float cu = (u + 0.5f) - (Margin + iu * Pitch + Pitch / 2.0f);
      const float cv = (v + 0.5f) - (Margin + iv * Pitch + Pitch / 2.0f);
      // Along and across the bar: rising to the right on one checker colour, falling on the other.
      const float sign = (iu + iv) % 2 ? 1.0f : -1.0f;
      const float along = (cu + sign * cv) * 0.70710678f;
      const float across = (cu - sign * cv) * 0.70710678f;
      // A lentil: its half width shrinks toward the ends.
      const float half = HalfWidth * std::sqrt(std::max(0.0f, 1 - (along * along) / (HalfLength * HalfLength)));
      const float depth = std::fabs(across) / std::max(half, 0.01f);
      if (depth > 1.35f || std::fabs(along) > HalfLength + 0.6f) continue;
      Colour& texel = t.At(u, v);
      if (depth > 1) {
        // The shadow the bar casts below it.
        if (cv > 0) texel = Mix(texel, NightShadow, 0.55f);
        continue;
      }
      // Lit from the top, as the walls' plates: the flank facing up catches the light, the
      // other falls in shadow, and the crest shines.
      Colour bar = across * sign > 0 ? Mix(steel, Lilac, 0.55f) : Mix(steel, NightShadow, 0.35f);
      if (std::fabs(across) < half * 0.35f) bar = Mix(steel, Lilac, 0.8f);
      texel = Plus(bar, 6 * Grit(u, v, 0xF11));
    }
  for (float c : {4.5f, Size - 4.5f})
    for (float r : {4.5f, Size - 4.5f}) Rivet(t, c, r, 3.0f, Indigo);
  return Encode(t);
}

// "qceil.rgb": a ceiling panel: dark frame, a grille, and a light box whose glow runs from a
// near-white core through foam and cyan into the frame.
Bytes MakeCeilingLights(const AssetContext&) {
  Texture t;
  Plate(t, 0, 0, Size, Size, Mix(DeepNight, Midnight, 0.6f), 2, 0xCE1);
  const float c = Size / 2.0f;
  for (int v = 0; v < Size; ++v)
    for (int u = 0; u < Size; ++u) {
      const float dx = std::abs(u + 0.5f - c), dy = std::abs(v + 0.5f - c);
      const float box = std::max(dx / 40, dy / 22);  // a wide light box, 80 x 44
      if (box <= 1) {
        // Diffuser: bright in the middle, cooler at the rim; thin ribs across it.
        const float glow = 1 - box * box;
        Colour light = Ramp({{0, Teal}, {0.45f, Cyan}, {0.8f, Foam}, {1, OffWhite}}, glow);
        if (int(u) % 8 == 0 && box < 0.95f) light = Mix(light, Teal, 0.35f);
        if (box > 0.92f) light = Mix(Midnight, Lilac, 0.5f);  // the box's rim
        t.At(u, v) = light;
      } else {
        // The glow spilling on the frame around the box.
        const float spill = std::exp(-(box - 1) * 5);
        t.At(u, v) = Mix(t.At(u, v), DeepTeal, 0.6f * spill);
      }
    }
  for (float x : {7.5f, Size - 7.5f})
    for (float y : {7.5f, Size - 7.5f}) Rivet(t, x, y, 2.8f, Indigo);
  return Encode(t);
}

// One door half, drawn as the left one: the inner (meeting) edge is u = 127. The emblem is a
// gold ring centred on the seam, so each half holds one half of it; amber hazard bars run
// down the inner edge; the outer part is a plated panel with a window slit.
Texture DoorHalf() {
  Texture t;
  const Colour panel = Mix(Indigo, Midnight, 0.4f);
  Plate(t, 0, 0, Size, Size, panel, 3, 0xD00);
  // Hazard bars on the inner edge, diagonal, gold and night.
  for (int v = 0; v < Size; ++v)
    for (int u = Size - 18; u < Size; ++u) {
      const bool bar = ((u + v) / 8) % 2 == 0;
      Colour c = bar ? Gold : NightShadow;
      if (u == Size - 18) c = NightShadow;
      if (u == Size - 1) c = Mix(Gold, OffWhite, 0.3f);  // the lit edge where the halves meet
      t.At(u, v) = Plus(c, 8 * Grit(u, v, 0xD01));
    }
  // The ring of the emblem, centred on the seam at mid height.
  const float cx = Size, cy = Size / 2.0f;
  for (int v = 0; v < Size; ++v)
    for (int u = 0; u < Size; ++u) {
      const float d = std::hypot(u + 0.5f - cx, v + 0.5f - cy);
      if (d < 40 && d >= 34) t.At(u, v) = Ramp({{0, PaleGold}, {0.5f, Gold}, {1, Amber}}, (v + 0.5f - cy + 40) / 80);
      else if (d < 34 && d >= 32) t.At(u, v) = NightShadow;
      else if (d < 32) t.At(u, v) = Mix(Midnight, Violet, 0.25f + 0.25f * (1 - d / 32));
    }
  // A window slit on the outer part, with a cyan glint.
  for (int v = 20; v < 40; ++v)
    for (int u = 22; u < 56; ++u) {
      const bool rim = v == 20 || v == 39 || u == 22 || u == 55;
      t.At(u, v) = rim ? NightShadow : Mix(AbyssTeal, Cyan, std::max(0.0f, 0.6f - (u - 22 + v - 20) / 60.0f));
    }
  for (float y : {8.5f, Size - 8.5f}) Rivet(t, 8.5f, y, 3, Indigo);
  return t;
}

Bytes MakeLeftDoor(const AssetContext&) { return Encode(DoorHalf()); }

// "rdoor.rgb": the left half mirrored, so the ring closes and the hazard bars meet.
Bytes MakeRightDoor(const AssetContext&) {
  Texture left = DoorHalf(), right;
  for (int v = 0; v < Size; ++v)
    for (int u = 0; u < Size; ++u) right.At(u, v) = left.At(Size - 1 - u, v);
  return Encode(right);
}

// "qfloor.rgb": the wall plating: a tall plate with horizontal ribs, a teal trim line and a
// band of vents near the floor end.
Bytes MakeWallPlates(const AssetContext&) {
  Texture t;
  const Colour plate = Mix(Midnight, DeepTeal, 0.35f);
  Plate(t, 0, 0, Size, Size, plate, 3, 0x3A1);
  for (int v = 4; v < Size - 4; ++v)
    for (int u = 4; u < Size - 4; ++u) {
      if (v % 16 == 0) t.At(u, v) = Mix(plate, Lilac, 0.3f);           // rib, lit from above
      else if (v % 16 == 1) t.At(u, v) = Mix(plate, NightShadow, 0.5f);  // its shadow
    }
  for (int v = 56; v < 60; ++v)
    for (int u = 2; u < Size - 2; ++u) t.At(u, v) = v == 57 || v == 58 ? Teal : DeepNight;
  for (int v = 96; v < 118; ++v)
    for (int u = 12; u < Size - 12; ++u) {
      const int k = (u - 12) % 10;
      if (k < 6) t.At(u, v) = k == 0 ? NightShadow : Mix(DeepNight, AbyssTeal, float(k) / 8);
    }
  for (float x : {7.5f, Size - 7.5f})
    for (float y : {7.5f, Size - 7.5f}) Rivet(t, x, y, 2.8f, Indigo);
  return Encode(t);
}

const bool registered = RegisterArchiveEntry("qfloor3.rgb", MakeFloorPlates) &&
                        RegisterArchiveEntry("qceil.rgb", MakeCeilingLights) &&
                        RegisterArchiveEntry("ldoor.rgb", MakeLeftDoor) &&
                        RegisterArchiveEntry("rdoor.rgb", MakeRightDoor) &&
                        RegisterArchiveEntry("qfloor.rgb", MakeWallPlates);

}  // namespace
