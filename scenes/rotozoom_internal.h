// What the rotozoom's tests look at.
#pragma once
#include <cstdint>

#include "engine2d/sprite.h"

namespace quillmere::rotozoom {

// The scene's state, made by its loader and changed by its player; its tests (and its fast
// routines, where it has them) reach it through GetRotozoomStore().
struct RotozoomStore {
  uint16_t greetOverlay[320 * 200];
  // 4 cos(i pi / 128), in double, stored single.
  float waveTable[256];
};
RotozoomStore& GetRotozoomStore();
void BuildWaveTable();
// Fills the whole back buffer: the 256 x 256 texture turned by angle and scaled by zoom in
// 16.16 fixed point, plus GreetOverlay and 10 on every component, saturating.
void DrawRotozoom(float angle, float zoom);
// The texel indices of one row of 320 pixels from the row's start (u, v), by the routine the
// show's table of fast routines holds: pixel x lies x steps along, at u + x p and v - x q modulo
// 2^32 (bits 16..23 of each the column and row). The plain form:
void RowTexelIndicesPlain(uint32_t u, uint32_t v, uint32_t p, uint32_t q, uint32_t* index);
// The sprites the loader filled: the texture, the overlay picture, greetings 1..6.
kelva2d::Sprite& RotozoomTexture();
kelva2d::Sprite& OverlayPicture();
kelva2d::Sprite& Greeting(int number);
// GreetOverlay = the overlay picture with greeting `number` (1..6) over it at (15, 80).
void BuildGreetOverlay(int number);

}  // namespace quillmere::rotozoom
