// The rotozoom's pictures: the tile it turns and zooms, the overlay added to it, and the six
// greetings that the second half lays over the overlay at (15, 80).
//
// The scene adds texture and overlay component by component and saturates, so the tile keeps
// to the dark half of the range (the overlay and the +10 lift it) and the overlay is nearly
// black: only a faint violet vignette and two dim gold rules framing the greetings' band.
// The tile is drawn for the strong magnification of the first half: a medallion where that
// half looks, small cells round it, and no edge harder than a ramp of a few texels.
#include <algorithm>
#include <cmath>

#include "platform/portable_math.h"
#include "tools/assets/imaging.h"
#include "tools/assets/registry.h"

namespace {

using namespace ShowPalette;

constexpr int Tile = 256, Cell = 32;  // eight cells across the tile: it repeats seamlessly

// The first half turns the tile at a fixed zoom of about 0.294 around screen point
// (128, 128), which always samples texel (160, 100): the viewer sees a disc of some 68 texels
// about that point, each texel enlarged about 3.4 times. The medallion sits there, and the
// cells' grid has a corner there; every edge is a ramp of two or three texels, so that
// enlarged it reads as a soft edge, not as steps.
constexpr float CentreX = 160, CentreY = 100;
constexpr float GridY = 4;  // rows of cells start at y = 4 (mod 32), columns at x = 0

float Smooth(float edge0, float edge1, float x) {
  float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// 1 on a line of the given half width about distance 0, falling to 0 over `soft` texels.
float Line(float distance, float halfWidth, float soft) {
  return 1 - Smooth(halfWidth, halfWidth + soft, std::fabs(distance));
}

// The shortest offset from a to b on the tile's torus.
float Wrapped(float d) {
  d = std::fmod(d, float(Tile));
  if (d >= Tile / 2.0f) d -= Tile;
  if (d < -Tile / 2.0f) d += Tile;
  return d;
}

constexpr float Pi = 3.14159265358979f;

// The medallion: a compass rose of eight bevelled points in a gold ring with a beaded inner
// line, on a dark disc; `dx`, `dy` from its centre. `cover` says how much of it there is.
Colour Medallion(float dx, float dy, Colour around, float* cover) {
  const float r = std::sqrt(dx * dx + dy * dy);
  *cover = 1 - Smooth(27.5f, 29.5f, r);
  if (*cover <= 0) return around;
  // Rounded the same on every target (glibc's atan2f is not; see platform/portable_math.h).
  const float angle = PortableAtan2f(dy, dx);
  // The disc: deep night, a little lighter toward the top left.
  Colour c = Mix(DeepNight, Midnight, std::clamp(0.5f - (dx + dy) / 54, 0.0f, 1.0f));
  // The rose: in each eighth of the turn the point's half-width narrows from the centre out;
  // the long points (on the axes) reach 21.5 texels, the short ones 13.5.
  const float sector = Pi / 4;
  const float k = std::round(angle / sector);
  const float off = angle - k * sector;  // signed angle from the point's axis
  const bool longPoint = int(std::fabs(k)) % 2 == 0;
  const float reach = longPoint ? 21.5f : 13.5f;
  const float across = r * std::sin(std::fabs(off));             // texels from the axis
  const float along = r * std::cos(off);
  const float halfWidth = std::max(0.0f, (reach - along) * (longPoint ? 0.26f : 0.32f));
  const float inPoint = (1 - Smooth(halfWidth - 1.2f, halfWidth + 1.8f, across)) *
                        (1 - Smooth(reach - 2.5f, reach + 0.5f, along));
  // Each point is a ridge: the half turned to the light (top left) is bright.
  // The side of the ridge that faces the top left, turning over two texels at the crest.
  const float side = off > 0 ? 1.0f : -1.0f;
  const float facing = std::cos(angle + side * -Pi / 2 + 3 * Pi / 4) > 0 ? 1.0f : 0.0f;
  const float lit = Mix(Colour{0.5f, 0, 0}, Colour{facing, 0, 0}, Smooth(0, 1.3f, across)).r;
  Colour point = longPoint ? Mix(Amber, PaleGold, lit) : Mix(Indigo, Lilac, lit);
  point = Mix(point, longPoint ? Gold : Violet, 0.35f);
  // A soft dark line down each ridge and round each point keeps them apart when enlarged.
  const float ridge = Line(across, 0.0f, 1.4f) * Smooth(2, 5, r);
  point = Mix(point, NightShadow, ridge * 0.3f);
  c = Mix(c, NightShadow, (1 - Smooth(halfWidth + 0.5f, halfWidth + 3.0f, across)) *
                              (1 - Smooth(reach, reach + 3.0f, along)) * 0.5f);
  c = Mix(c, point, inPoint);
  // The hub: an off-white jewel with a gold rim.
  c = Mix(c, Gold, Line(r, 3.0f, 2.0f));
  c = Mix(c, Mix(OffWhite, Lilac, std::clamp((dx + dy) / 6 + 0.3f, 0.0f, 1.0f)),
          1 - Smooth(1.0f, 3.2f, r));
  // The ring: a gold band lit from the top, a dark line inside it, then a row of beads.
  Colour band = Ramp({{0, PaleGold}, {0.5f, Gold}, {1, Amber}}, (dy + 27) / 54);
  band = Mix(band, OffWhite, std::max(0.0f, -(dx + dy) / 42) * 0.45f);
  c = Mix(c, NightShadow, Line(r - 25.5f, 2.0f, 2.6f) * 0.6f);
  c = Mix(c, band, Line(r - 25.5f, 0.8f, 2.6f));
  c = Mix(c, Mix(Gold, Amber, 0.4f), Line(r - 21.6f, 0.0f, 1.4f) * 0.7f);
  const float beadAngle = std::fmod(angle + 2 * Pi, Pi / 8) - Pi / 16;
  const float bx = 19.6f * std::sin(beadAngle), by = r - 19.6f * std::cos(beadAngle);
  c = Mix(c, PaleGold, (1 - Smooth(0.2f, 1.8f, std::sqrt(bx * bx + by * by))) * 0.7f);
  return Mix(around, c, *cover);
}

// One sample of the tile at (x, y), in tile pixels. Bevelled indigo plates with dark grout
// and a gold stud at every corner; the cells alternate a gold ring holding a quatrefoil of
// fine lines and a faceted violet gem in a gold setting; the medallion lies over four cells.
Colour TileSample(float x, float y) {
  const float gy = y - GridY + Tile;  // positive, the grid starting at 0
  int cx = int(x) / Cell, cy = int(gy) / Cell % (Tile / Cell);
  float lx = x - cx * Cell, ly = gy - int(gy) / Cell * Cell;
  // The four cells under the medallion are one plate of twice the size.
  const int blockX = int(CentreX) / Cell - 1, blockY = int(CentreY - GridY) / Cell - 1;
  const bool underMedallion = (cx == blockX || cx == blockX + 1) && (cy == blockY || cy == blockY + 1);
  // A gold stud where four cells meet, on the block's rim too.
  const float sx = std::min(lx, Cell - lx), sy = std::min(ly, Cell - ly);
  const float stud = std::sqrt(sx * sx + sy * sy);
  const bool studLit = lx < Cell / 2.0f && ly < Cell / 2.0f;
  float size = Cell;
  if (underMedallion) {
    lx += (cx - blockX) * Cell;
    ly += (cy - blockY) * Cell;
    size = 2 * Cell;
  }
  const float edge = std::min({lx, ly, size - lx, size - ly});
  const float grain = PeriodicFbm(x * 8 / Tile, y * 8 / Tile, 8, 3, 0.5f, 71) * 0.5f + 0.5f;

  // The plate: lit from the top left, a soft bevel of five texels, grout of one and a half.
  Colour plate = Mix(Mix(Indigo, Midnight, 0.45f), Midnight, (lx + ly) / (2.0f * size));
  plate = Mix(plate, DeepNight, grain * 0.3f);
  const bool lit = (lx < ly) ? (lx < size - ly) : (ly < size - lx);  // top or left side
  plate = Mix(plate, lit ? Violet : NightShadow, (1 - Smooth(1.5f, 5.5f, edge)) * 0.55f);
  plate = Mix(NightShadow, plate, Smooth(0.2f, 2.8f, edge));

  const Colour studColour = Mix(Gold, studLit ? Amber : PaleGold, 0.4f);
  plate = Mix(plate, NightShadow, Line(stud, 2.4f, 1.8f) * 0.5f);
  plate = Mix(plate, studColour, 1 - Smooth(0.8f, 2.8f, stud));

  const float dx = lx - Cell / 2.0f, dy = ly - Cell / 2.0f;
  Colour c = plate;
  if (underMedallion) {
    // Plain: the medallion covers it.
  } else if ((cx + cy) % 2 == 0) {
    // The ring: gold, lit from above, a dark rim each side; inside, on a dark disc, a small
    // four-pointed star of gold lines, the medallion's rose in little.
    const float r = std::sqrt(dx * dx + dy * dy);
    Colour ring = Ramp({{0, PaleGold}, {0.5f, Gold}, {1, Amber}}, (dy + 10) / 20);
    ring = Mix(ring, OffWhite, std::max(0.0f, -(dx + dy) / 20) * 0.5f);
    c = Mix(plate, Mix(DeepNight, Midnight, 0.5f), 1 - Smooth(7.0f, 9.0f, r));
    c = Mix(c, NightShadow, Line(r - 9.5f, 2.4f, 2.2f) * 0.6f);
    c = Mix(c, ring, Line(r - 9.5f, 0.7f, 2.2f));
    const float ax = std::fabs(dx), ay = std::fabs(dy);
    const float star = std::max(Line(ay, std::max(0.0f, 0.9f - ax * 0.18f), 1.4f) * (1 - Smooth(4.5f, 6.5f, ax)),
                                Line(ax, std::max(0.0f, 0.9f - ay * 0.18f), 1.4f) * (1 - Smooth(4.5f, 6.5f, ay)));
    c = Mix(c, Mix(PaleGold, Gold, std::clamp((dx + dy) / 10 + 0.5f, 0.0f, 1.0f)), star * 0.9f);
  } else {
    // The gem: a diamond in a gold setting, its four facets lit from the top left.
    const float d = std::fabs(dx) + std::fabs(dy);
    Colour facet = dx < 0 ? (dy < 0 ? Lilac : Violet) : (dy < 0 ? Violet : Indigo);
    facet = Mix(facet, Teal, 0.15f);
    // The facets meet in soft creases, so the cross is a line and not a step.
    facet = Mix(facet, Mix(Lilac, Violet, 0.5f), Line(std::min(std::fabs(dx), std::fabs(dy)),
                                                      0.0f, 2.4f) * 0.6f);
    c = Mix(plate, NightShadow, (1 - Smooth(11.0f, 14.5f, d)) * 0.6f);
    c = Mix(c, Mix(Gold, Amber, Smooth(-4, 4, dy) * 0.5f + 0.1f), 1 - Smooth(10.0f, 12.5f, d));
    c = Mix(c, facet, 1 - Smooth(7.6f, 10.2f, d));
  }

  float cover = 0;
  return Medallion(Wrapped(x - CentreX), Wrapped(y - CentreY), c, &cover);
}

Bytes MakeRotozoomTile(const AssetContext&) {
  return EncodeSprite(FlattenOpaque(SupersampleTile(Tile, 4, TileSample)));
}

// "greets.rgb": black where the tile should show as it is; the frame is a violet glow in the
// corners and two gold rules, added to the tile and so kept dim.
Bytes MakeGreetsOverlay(const AssetContext&) {
  constexpr int Width = 320, Height = 200;
  Image image{Width, Height, std::vector<uint8_t>(Width * Height * 3)};
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const float nx = (x - 159.5f) / 160, ny = (y - 99.5f) / 100;
      const float vignette = Smooth(0.55f, 1.35f, std::sqrt(nx * nx + ny * ny));
      Colour c = Mix(Colour{}, Violet, vignette * 0.42f);
      // The rules above and below the greetings' band (rows 80..124), fading at both ends.
      const float reach = 1 - Smooth(0.6f, 0.92f, std::fabs(nx));
      for (float ruleY : {74.5f, 130.5f}) {
        const float line = 1 - Smooth(0.4f, 1.4f, std::fabs(y - ruleY));
        c = Mix(c, Gold, line * reach * 0.45f);
      }
      uint8_t* p = &image.rgb[3 * (size_t(y) * Width + x)];
      p[0] = uint8_t(std::lround(c.r));
      p[1] = uint8_t(std::lround(c.g));
      p[2] = uint8_t(std::lround(c.b));
    }
  return EncodeSprite(image);
}

// The greetings: 290 x 45 each, "GREETINGS TO" small and cool over the group's name in the
// show's gold lettering; everything else transparent, so the overlay shows around them.
constexpr int GreetWidth = 290, GreetHeight = 45;
constexpr const char* Groups[6] = {"NIGHTJAR", "VELVET CIRCUIT", "PALE LANTERN",
                                   "ORBITAL DUSK", "NORTHWIND", "CRYSTAL HARBOUR"};

Bytes MakeGreeting(int index) {
  Canvas canvas = MakeCanvas(GreetWidth, GreetHeight);

  LetterStyle small;
  small.capHeight = 7;
  small.weight = 0.2f;
  small.tracking = 0.6f;
  small.supersample = 6;
  LetteringLook smallLook;
  smallLook.face = {{0, Foam}, {1, Cyan}};
  smallLook.outline = NightShadow;
  smallLook.outlineWidth = 1;
  smallLook.shadowX = 1;
  smallLook.shadowY = 1;
  smallLook.shadowBlur = 0.6f;
  smallLook.bevel = 0;
  Canvas head = CropCanvas(RenderLettering("GREETINGS TO", small, smallLook), 0.5f, 0);
  CompositeOver(canvas, head, (GreetWidth - head.width) / 2, 1);

  LetterStyle big;
  big.capHeight = 21;
  big.weight = 0.22f;
  big.tracking = 0.12f;
  big.slant = 0.12f;
  // Long names are narrowed to fit the picture with their outline and shadow.
  const float room = GreetWidth - 14;
  big.widthScale = std::min(1.0f, room / TextWidth(Groups[index], big));
  LetteringLook look;
  look.face = {{0.00f, OffWhite}, {0.35f, PaleGold}, {0.48f, Gold},
               {0.50f, Amber},    {0.75f, Gold},     {1.00f, PaleGold}};
  look.outline = Midnight;
  look.outlineWidth = 2;
  look.shadowX = 2;
  look.shadowY = 3;
  look.shadowBlur = 1.2f;
  look.bevel = 0.7f;
  Canvas name = CropCanvas(RenderLettering(Groups[index], big, look), 0.5f, 0);
  CompositeOver(canvas, name, (GreetWidth - name.width) / 2,
                head.height + 2 + (GreetHeight - head.height - 2 - name.height) / 2);
  return EncodeSprite(FlattenKeyed(canvas, Midnight));
}

template <int Index>
Bytes MakeGreetingN(const AssetContext&) {
  return MakeGreeting(Index);
}

[[maybe_unused]] const bool Registered =
    RegisterArchiveEntry("rotozoom.rgb", MakeRotozoomTile) &&
    RegisterArchiveEntry("greets.rgb", MakeGreetsOverlay) &&
    RegisterArchiveEntry("g1.rgb", MakeGreetingN<0>) &&
    RegisterArchiveEntry("g2.rgb", MakeGreetingN<1>) &&
    RegisterArchiveEntry("g3.rgb", MakeGreetingN<2>) &&
    RegisterArchiveEntry("g4.rgb", MakeGreetingN<3>) &&
    RegisterArchiveEntry("g5.rgb", MakeGreetingN<4>) &&
    RegisterArchiveEntry("g6.rgb", MakeGreetingN<5>);

}  // namespace
