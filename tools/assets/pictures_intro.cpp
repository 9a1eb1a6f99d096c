// The intro's pictures: the group logo, the caption, the ball of the star field and the title.
// The intro blends each picture at a weight of at most 80 of 255, every frame, over a frame it
// never clears and smooths, so the pictures build up to their own colours but softened: flat
// faces with bold outlines read better there than fine detail. Each lettering picture is shown
// at about 1.2 times its height (the collapse stops just under that), which the sizes allow for.
#include <algorithm>
#include <cmath>

#include "tools/assets/imaging.h"
#include "tools/assets/registry.h"

namespace {

using namespace ShowPalette;

// A lettering picture, cropped to its ink, with everything that is not ink transparent.
Bytes LetteringSprite(const char* text, const LetterStyle& style, const LetteringLook& look,
                      Colour matte) {
  Canvas canvas = CropCanvas(RenderLettering(text, style, look), 0.5f, 1);
  return EncodeSprite(FlattenKeyed(canvas, matte));
}

// "tessaron.rgb": the group logo, centred on (150, 100); a slanted gold logo with a chrome
// horizon across its middle, a double outline and a violet glow behind it.
Bytes MakeGroupLogo(const AssetContext&) {
  LetterStyle style;
  style.capHeight = 38;
  style.weight = 0.24f;
  style.tracking = 0.06f;
  style.widthScale = 0.92f;
  style.slant = 0.16f;
  LetteringLook look;
  look.face = {{0.00f, OffWhite}, {0.30f, PaleGold}, {0.50f, Gold},
               {0.52f, Amber},    {0.70f, Gold},     {1.00f, PaleGold}};
  look.outline = Midnight;
  look.outlineWidth = 2.5f;
  look.shadowX = 4;
  look.shadowY = 4;
  look.shadowBlur = 1.5f;
  look.bevel = 0.7f;
  Canvas letters = RenderLettering("TESSARON", style, look);

  // The glow: the letters' outer shape, widened and blurred, in violet behind everything.
  int margin = (letters.height - int(std::ceil(TextHeight(style)))) / 2;
  Mask halo = BlurMask(TextMask("TESSARON", style, 4.5f, margin), 2.5f);
  Canvas canvas = MakeCanvas(letters.width, letters.height);
  PaintMask(canvas, halo, 0, 0, SolidPaint(Indigo), 0.9f);
  CompositeOver(canvas, letters, 0, 0);
  canvas = CropCanvas(canvas, 0.5f, 1);
  return EncodeSprite(FlattenKeyed(canvas, DeepNight));
}

// "presents.rgb": the caption, centred on (250, 160): small, cool, with a thin outline, so
// that it sits in the corner under the balls without competing with the logo and the title.
Bytes MakeCaption(const AssetContext&) {
  LetterStyle style;
  style.capHeight = 15;
  style.weight = 0.2f;
  style.tracking = 0.22f;
  style.slant = 0.12f;
  LetteringLook look;
  look.face = {{0, OffWhite}, {0.55f, Foam}, {1, Cyan}};
  look.outline = Midnight;
  look.outlineWidth = 1.5f;
  look.shadowX = 2;
  look.shadowY = 2;
  look.shadowBlur = 0.8f;
  look.bevel = 0.5f;
  return LetteringSprite("PRESENTS", style, look, DeepNight);
}

// "lball.rgb": one ball of the star field, drawn at half size (11 pixels) with weight 82: a glass
// bead, off-white where the light catches it, cyan in the body, indigo at the rim, fading out
// to the transparent key (no hard square edge survives the half-size sampling).
Bytes MakeBall(const AssetContext&) {
  constexpr int Size = 24;
  Image image{Size, Size, std::vector<uint8_t>(Size * Size * 3)};
  std::vector<uint8_t> transparent(Size * Size, 0);
  const std::vector<RampStop> ramp = {{0.00f, Midnight}, {0.22f, Indigo}, {0.45f, Teal},
                                      {0.70f, Cyan},     {0.88f, Foam},   {1.00f, OffWhite}};
  const float centre = (Size - 1) / 2.0f, radius = Size / 2.0f - 0.5f;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      float dx = (x - centre) / radius, dy = (y - centre) / radius;
      float d = std::sqrt(dx * dx + dy * dy);
      size_t i = size_t(y) * Size + x;
      // Supersampled glow: the body falls off smoothly; a highlight sits up and to the left.
      float glow = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          float ux = (x + (sx + 0.5f) / 4 - 0.5f - centre) / radius;
          float uy = (y + (sy + 0.5f) / 4 - 0.5f - centre) / radius;
          float r = std::sqrt(ux * ux + uy * uy);
          if (r >= 1) continue;
          float body = std::pow(1 - r, 1.4f) * 0.95f;
          float hx = ux + 0.32f, hy = uy + 0.36f;
          float highlight = std::exp(-(hx * hx + hy * hy) * 14) * 0.45f;
          glow += std::min(1.0f, body + highlight);
        }
      glow /= 16;
      if (d >= 1 || glow < 0.12f) {
        transparent[i] = 1;
        continue;
      }
      Colour c = Ramp(ramp, glow);
      image.rgb[3 * i] = uint8_t(std::lround(c.r));
      image.rgb[3 * i + 1] = uint8_t(std::lround(c.g));
      image.rgb[3 * i + 2] = uint8_t(std::lround(c.b));
    }
  ApplyColourKey(image, transparent);
  return EncodeSprite(image);
}

// "title.rgb": the show's title, centred on (160, 100): the largest letters of the intro,
// gold with an indigo outline, over a gold rule with a diamond at each end (the same rule as
// the title card over the water, so the two read as one title).
Bytes MakeTitle(const AssetContext&) {
  const char* text = "QUILLMERE";
  LetterStyle style;
  style.capHeight = 40;
  style.weight = 0.22f;
  style.tracking = 0.07f;
  style.widthScale = 0.86f;
  style.slant = 0.1f;
  LetteringLook look;
  look.face = {{0.00f, OffWhite}, {0.35f, PaleGold}, {0.48f, Gold},
               {0.50f, Amber},    {0.75f, Gold},     {1.00f, PaleGold}};
  look.outline = Indigo;
  look.outlineWidth = 2.5f;
  look.shadowX = 3;
  look.shadowY = 5;
  look.shadowBlur = 2;
  look.bevel = 0.75f;
  Canvas letters = CropCanvas(RenderLettering(text, style, look), 0.5f, 0);

  const int ruleGap = 6, ruleHeight = 9;
  Canvas canvas = MakeCanvas(letters.width, letters.height + ruleGap + ruleHeight);
  CompositeOver(canvas, letters, 0, 0);
  const float y = letters.height + ruleGap + ruleHeight / 2.0f;
  const float centre = canvas.width / 2.0f, reach = centre - 8;
  Mask rule = MakeMask(canvas.width, canvas.height);
  for (int py = 0; py < canvas.height; ++py)
    for (int px = 0; px < canvas.width; ++px) {
      float cx = std::fabs(px + 0.5f - centre), dy = std::fabs(py + 0.5f - y);
      float line = cx < reach - 4 ? std::clamp(1.6f - dy, 0.0f, 1.0f) : 0.0f;
      float diamond = std::clamp(4.5f - (std::fabs(cx - reach) + dy), 0.0f, 1.0f);
      rule.value[size_t(py) * canvas.width + px] = std::max(line, diamond);
    }
  PaintMask(canvas, BlurMask(rule, 1.0f), 1, 1, SolidPaint(Indigo));
  PaintMask(canvas, rule, 0, 0, VerticalPaint(y - 2, y + 2, {{0, PaleGold}, {1, Amber}}));
  canvas = CropCanvas(canvas, 0.5f, 1);
  return EncodeSprite(FlattenKeyed(canvas, DeepNight));
}

[[maybe_unused]] const bool Registered = RegisterArchiveEntry("tessaron.rgb", MakeGroupLogo) &&
                                         RegisterArchiveEntry("presents.rgb", MakeCaption) &&
                                         RegisterArchiveEntry("lball.rgb", MakeBall) &&
                                         RegisterArchiveEntry("title.rgb", MakeTitle);

}  // namespace
