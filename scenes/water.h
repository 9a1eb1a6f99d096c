// The second scene: a rippling water texture warped through a displacement image, under the
// title card that swings and bends over it with a flickering translucency; the upper part of
// the frame is softened by a five-point blur.
#pragma once
#include <cstdint>

#include "engine2d/sprite.h"

void LoadWater();
uint8_t PlayWater();  // 1 when the viewer pressed Esc
void FreeWater();

// What the tests look at.

// 256 entries each, 64 x sin and cos of i x 2 x 3.1415 / 256, truncated toward zero.
extern int8_t WaterSin[256], WaterCos[256];
void BuildWaterTables();
// Writes rows 20..179 of the back buffer: the water of frame t (xmap and water are 256 x 256).
void DrawWater(int32_t t, const uint16_t* xmap, const uint16_t* water);
// The title card placed at (x0, y0), bent by the amplitude, blended with weight alpha
// (0..255); its pixel 0 is transparent. Pixels bent outside the frame are dropped.
void DrawWaterTitle(const Sprite& card, int32_t x0, int32_t y0, float amplitude, int32_t alpha);
// The in-place five-point average of rows 1..178, columns 1..318.
void BlurWaterFrame();

// The swing: the amplitude moves by 1.8 a frame and turns at a random bound of 15..22.
struct WaterSwing {
  float amplitude = 0;
  bool falling = false;
};
// One frame's step of the swing, drawing two values of the second random generator.
void StepWaterSwing(WaterSwing& swing);
