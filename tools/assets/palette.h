// The show's one palette. Every picture the builder makes is painted from these colours (and
// mixes of them), so the eleven scenes read as the work of one graphician:
//
//   night    - backgrounds, shadows and the dark end of every gradient: a blue-violet night,
//              never neutral black (pure black is the sprites' transparent key);
//   water    - the water, the clouds' cold light and glass: teal to cyan to foam;
//   gold     - highlights, lettering faces and warm light: amber to pale gold;
//   OffWhite - the brightest light, the glint on a bevel or a ball; never pure white.
//
// Lettering: an OffWhite-to-Gold-to-Amber face, a Midnight or Indigo outline, a NightShadow
// drop shadow. Textures: a gradient ramp over the water or night range, driven by noise.
// Components are 0..255; the values sit on the 16-bit display's grid (red and blue multiples
// of 8, green of 4) where that matters for flat areas, so a flat colour converts exactly.
#pragma once

struct Colour {
  float r = 0, g = 0, b = 0;  // 0..255
};

namespace ShowPalette {

// Night: blue-violet darks.
constexpr Colour NightShadow{8, 8, 24};    // drop shadows, the darkest opaque colour
constexpr Colour DeepNight{16, 16, 48};    // backgrounds
constexpr Colour Midnight{32, 36, 96};     // outlines, the dark end of ramps
constexpr Colour Indigo{64, 52, 144};      // second outline, dusk
constexpr Colour Violet{120, 76, 184};     // violet light, glows
constexpr Colour Lilac{184, 152, 232};     // pale violet highlights

// Water: teal to cyan to foam.
constexpr Colour AbyssTeal{8, 40, 64};     // the deepest water
constexpr Colour DeepTeal{16, 84, 112};
constexpr Colour Teal{32, 140, 160};
constexpr Colour Cyan{88, 200, 216};
constexpr Colour Foam{200, 240, 240};

// Gold: warm highlights.
constexpr Colour Amber{184, 108, 32};
constexpr Colour Gold{240, 188, 72};
constexpr Colour PaleGold{248, 228, 152};

// The brightest light.
constexpr Colour OffWhite{248, 244, 232};

}  // namespace ShowPalette
