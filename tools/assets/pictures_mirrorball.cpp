// "zorb1.rgb": the caption laid over the mirror-ball scene's floor, with its top-left corner at
// (51, 138). It is 218 x 40 so that it sits centred under the ball (columns 51 to 268) and
// ends inside the picture band (rows 138 to 177, above the black bar from row 180).
//
// A chrome word in the manner of a 1990s demo logo (sky on top, a dark horizon line, warm
// ground below, as a mirror shows it) with a Midnight outline and a soft drop shadow, and under
// it a small gold line of text between two thin rules. Everything else is the colour key, so
// the traced floor shows through.
#include <algorithm>
#include <cmath>

#include "tools/assets/imaging.h"
#include "tools/assets/registry.h"

namespace {

constexpr int Width = 218, Height = 40;

LetterStyle WordStyle() {
  LetterStyle style;
  style.capHeight = 20;
  style.weight = 0.2f;
  style.tracking = 0.16f;
  return style;
}

LetterStyle SubtitleStyle() {
  LetterStyle style;
  style.capHeight = 7;
  style.weight = 0.2f;
  style.tracking = 0.55f;
  style.supersample = 6;
  return style;
}

Canvas ChromeWord() {
  LetterStyle style = WordStyle();
  LetteringLook look;
  look.face = {
      {0.00f, ShowPalette::OffWhite},
      {0.30f, ShowPalette::Lilac},
      {0.50f, ShowPalette::Indigo},
      {0.53f, ShowPalette::Amber},
      {0.75f, ShowPalette::Gold},
      {1.00f, ShowPalette::PaleGold},
  };
  look.outline = ShowPalette::Midnight;
  look.outlineWidth = 1.5f;
  look.shadowX = 2;
  look.shadowY = 2;
  look.shadowBlur = 1.2f;
  look.shadowOpacity = 0.85f;
  look.bevel = 0.7f;
  return RenderLettering("RAYTRACED", style, look);
}

Canvas Subtitle() {
  LetterStyle style = SubtitleStyle();
  LetteringLook look;
  look.face = {{0, ShowPalette::PaleGold}, {1, ShowPalette::Gold}};
  look.outline = ShowPalette::NightShadow;
  look.outlineWidth = 1;
  look.shadowX = 1;
  look.shadowY = 1;
  look.shadowBlur = 0.6f;
  look.shadowOpacity = 0.7f;
  look.bevel = 0;
  return RenderLettering("IN REAL TIME", style, look);
}

// A thin gold rule fading out toward its outer end, with a dark line under it.
void PaintRule(Canvas& canvas, int x0, int x1, int y, bool fadeLeft) {
  for (int x = x0; x <= x1; ++x) {
    float t = float(x - x0) / float(std::max(1, x1 - x0));
    float a = fadeLeft ? t : 1 - t;
    a = std::clamp(a * 1.6f, 0.0f, 1.0f);
    Canvas dot = MakeCanvas(1, 2);
    dot.colour[0] = Mix(ShowPalette::Amber, ShowPalette::PaleGold, a);
    dot.alpha[0] = a;
    dot.colour[1] = ShowPalette::NightShadow;
    dot.alpha[1] = a * 0.8f;
    CompositeOver(canvas, dot, x, y);
  }
}

Bytes MakeZorb(const AssetContext&) {
  Canvas canvas = MakeCanvas(Width, Height);
  Canvas word = ChromeWord();
  // The lettering canvases carry equal margins for outline and shadow all round; place the
  // inked areas: the word from row 2, the subtitle ending on row 38.
  int wordMargin = (word.height - int(std::lround(TextHeight(WordStyle())))) / 2;
  CompositeOver(canvas, word, (Width - word.width) / 2, 2 - wordMargin);
  Canvas sub = Subtitle();
  int subMargin = (sub.height - int(std::lround(TextHeight(SubtitleStyle())))) / 2;
  int subX = (Width - sub.width) / 2;
  int subY = 38 - (sub.height - subMargin);
  CompositeOver(canvas, sub, subX, subY);
  int ruleY = subY + sub.height / 2 - 1;
  PaintRule(canvas, 22, subX + 2, ruleY, true);
  PaintRule(canvas, subX + sub.width - 3, Width - 23, ruleY, false);
  // Soft edges are seen against the dark blue floor.
  return EncodeSprite(FlattenKeyed(canvas, ShowPalette::DeepNight, 0.35f));
}

const bool registered = RegisterArchiveEntry("zorb1.rgb", MakeZorb);

}  // namespace
