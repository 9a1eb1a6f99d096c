// The water's parts as its tests and benchmark reach them.
#pragma once
#include <cstdint>

#include "engine2d/sprite.h"
#include "scenes/water.h"

namespace quillmere::water {

// The scene's state, made by its loader and changed by its player; its tests (and its fast
// routines, where it has them) reach it through GetWaterStore().
struct WaterStore {
  // 256 entries each, 64 x sin and cos of i x 2 x 3.1415 / 256, truncated toward zero.
  int8_t waterSin[256], waterCos[256];
};
WaterStore& GetWaterStore();
void BuildWaterTables();
// The loaded displacement image and water texture, 256 x 256 pixels each.
const uint16_t* WaterDisplacement();
const uint16_t* WaterTexturePixels();
// The loaded title card.
const kelva2d::Sprite& WaterTitleCard();
// Writes rows 20..179 of the back buffer: the water of frame t (xmap and water are 256 x 256).
void DrawWater(int32_t t, const uint16_t* xmap, const uint16_t* water);
// The texel index (row << 8 | column) of each of a row's 320 pixels: the column's swing plus
// the displacement across, the row's offset plus the displacement down (down is a row of 256
// of the image, read modulo 256), both modulo 256. DrawWater takes the routine the show's table
// of fast routines holds; the plain form:
void WaterRowTexelsPlain(const uint16_t* column, const uint16_t* across, const uint16_t* down,
                         uint16_t rowOffset, uint16_t* texel);
// The title card placed at (x0, y0), bent by the amplitude, blended with weight alpha
// (0..255); its pixel 0 is transparent. Pixels bent outside the frame are dropped.
void DrawWaterTitle(const kelva2d::Sprite& card, int32_t x0, int32_t y0, float amplitude,
                    int32_t alpha);
// The in-place five-point average of rows 1..178, columns 1..318.
void BlurWaterFrame();
// One frame's step of the swing, drawing two values of the second random generator.
void StepWaterSwing(WaterSwing& swing);

}  // namespace quillmere::water
