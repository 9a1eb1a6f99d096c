// Kelva2d colour model: pixel formats, the lookup tables and the palette files.
#pragma once
#include <cstdint>

namespace kelva2d {

// The colour model of the current mode, set by the display set-up. One record; the engine and
// its callers reach each field by its own name, below.
struct ColourState {
  uint8_t redShift, greenShift, blueShift;  // drop from 8-bit components to cube indices
  uint8_t greenMask, redPosition;           // green field mask and red field position
  uint16_t rgbToPixel[262144];  // the 64 x 64 x 64 cube: components to pixel value
  uint8_t pixelRed[65536], pixelGreen[65536], pixelBlue[65536];  // pixel to components
  uint8_t palette[768];         // 8-bit modes: the DAC's 256 entries, 6 bits a component
  uint16_t colourWhite, colourBlue, colourDarkBlue, colourYellow;  // the toolkit's colours
  uint16_t shadeMask;           // keeps the fields of a pixel shifted right by one apart
  uint8_t tableFields;          // TableFields, below
};
extern ColourState Colour2d;

inline uint8_t& RedShift = Colour2d.redShift;
inline uint8_t& GreenShift = Colour2d.greenShift;
inline uint8_t& BlueShift = Colour2d.blueShift;
inline uint8_t& GreenMask = Colour2d.greenMask;
inline uint8_t& RedPosition = Colour2d.redPosition;
inline auto& RgbToPixel = Colour2d.rgbToPixel;
inline auto& PixelRed = Colour2d.pixelRed;
inline auto& PixelGreen = Colour2d.pixelGreen;
inline auto& PixelBlue = Colour2d.pixelBlue;
inline auto& Palette = Colour2d.palette;
inline uint16_t& ColourWhite = Colour2d.colourWhite;
inline uint16_t& ColourBlue = Colour2d.colourBlue;
inline uint16_t& ColourDarkBlue = Colour2d.colourDarkBlue;
inline uint16_t& ColourYellow = Colour2d.colourYellow;
inline uint16_t& ShadeMask = Colour2d.shadeMask;

// Which plain bit fields the tables hold: 16 when they are exactly the 5-6-5 fields, 15 for
// 5-5-5 (components = field << shift, and every cube cell of the fields packing its indices
// back), 0 otherwise. Code that takes pixels apart by their bits instead of through the tables
// reads it. Worked out by ColourTablesChanged, never by scanning the tables at each use.
inline uint8_t& TableFields = Colour2d.tableFields;
// Checks the tables once, for TableFields. Every change of RgbToPixel, the component tables or
// the shifts ends with this call: the engine's own builders and loaders below make it, and so
// must any other code that writes the tables.
void ColourTablesChanged();

// The linear modes' layout for BitsPerPixel (8: palette indices, 15: 5-5-5, else 5-6-5): the
// shifts and masks, then the lookup tables and ShadeMask built from them.
void SetUpPixelFormat();
// Fills RgbToPixel for the 15/16-bit layout of BitsPerPixel from the shifts.
void BuildRgbToPixel();
// Fills the component tables: from the pixel layout, or in 8-bit modes from Palette.
void BuildPixelComponents();
// 8-bit modes: "global.pal" into Palette and the DAC, "global.rgb" into RgbToPixel. 0 on
// success, 1 when a file is missing; a short file changes only what it holds.
int LoadGlobalPalette();
// Works out the nearest palette entry for every cell of the cube into RgbToPixel and writes it
// to "global.rgb" (when the file can be made).
void MakeGlobalRgb();
// A 15/16-bit pixel from three components with the masks and positions, without the cube.
uint16_t RgbPixel(uint8_t red, uint8_t green, uint8_t blue);
// Inverts every component of every back-buffer pixel.
void NegativeImage();

// The table lookup every effect uses: three 8-bit components to a pixel value.
inline uint16_t LookupPixel(int red, int green, int blue) {
  return RgbToPixel[(red >> RedShift) * 4096 + (green >> GreenShift) * 64 + (blue >> BlueShift)];
}

// The blend every translucent drawing uses: per component (p x a + q x (255 - a)) >> 8, with
// the weight a of p in 0..255.
inline uint16_t BlendPixel(uint16_t p, uint16_t q, int a) {
  const int b = 255 - a;
  return LookupPixel((PixelRed[p] * a + PixelRed[q] * b) >> 8,
                     (PixelGreen[p] * a + PixelGreen[q] * b) >> 8,
                     (PixelBlue[p] * a + PixelBlue[q] * b) >> 8);
}

}  // namespace kelva2d
