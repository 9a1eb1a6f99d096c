// The show's 16-bit 5-6-5 pixel format and colour tables, set up as the display set-up does it
// but without a display: for tests and benchmarks of code that only needs the tables.
#pragma once
#include "engine2d/colour.h"
#include "engine2d/video.h"

inline void UseShowPixelFormat() {
  BitsPerPixel = 16;
  BytesPerPixel = 2;
  RedShift = 3;
  GreenShift = 2;
  BlueShift = 3;
  GreenMask = 63;
  RedPosition = 11;
  BuildRgbToPixel();
  BuildPixelComponents();
  ShadeMask = LookupPixel(127, 127, 127);
}
