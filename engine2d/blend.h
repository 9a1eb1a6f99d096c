// Kelva2d's sampled blend: a sprite drawn through tables of source columns and rows, every
// pixel blended with the back buffer as BlendPixel does. The zoomed blend and the intro's
// stretched pictures work out their tables from their running sums and draw through it.
#pragma once
#include <cstdint>

#include "engine2d/sprite.h"

namespace kelva2d {

// Back-buffer pixel (left + k, top + i) for k < count and i < rowCount becomes
// BlendPixel(p, itself, alpha & 0xFF) with p = sprite pixel (rows[i], columns[k]), left as it is
// where p is 0; row after row from the top, each row from the left. The block must lie inside
// the back buffer and the tables inside the sprite.
void BlendSampled(int32_t left, int32_t top, const uint16_t* columns, int32_t count,
                  const uint16_t* rows, int32_t rowCount, uint32_t alpha, Sprite sprite);

}  // namespace kelva2d
