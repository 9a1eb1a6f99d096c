// Kelva2d bitmap font: 59 glyphs for 0x20..0x5A, 6 rows of 8 bits each.
#pragma once
#include <cstdint>

extern const uint8_t FontGlyphs[59 * 6];
