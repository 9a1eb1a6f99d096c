// The intro's parts as its tests and benchmark reach them.
#pragma once
#include <cstdint>

#include "engine2d/sprite.h"
#include "scenes/intro.h"

namespace quillmere::intro {

// Draws the sprite centred on (cx, cy), stretched by zoom horizontally (axis 1) or vertically
// (any other axis), blended with weight alpha (low 8 bits); pixel 0 of the sprite is skipped.
void DrawStretchedLogo(int32_t cx, int32_t cy, float zoom, int32_t alpha, kelva2d::Sprite sprite,
                       int32_t axis);
// Fills the 350 stars from the second random generator (x, then y, then z per star).
void InitStars();
// Rotates the field by the three angles (whole degrees) and draws every star's ball.
void DrawStars(uint16_t a0, uint16_t a1, uint16_t a2);

constexpr int IntroStarCount = 350;
struct IntroStar {
  float x, y, z;
};
// The scene's state, made by its loader and changed by its player; its tests (and its fast
// routines, where it has them) reach it through GetIntroStore().
struct IntroStore {
  IntroStar introStars[IntroStarCount];
  // Whole-degree tables with pi taken as 3.14159, built by the player.
  float introCos[360], introSin[360];
};
IntroStore& GetIntroStore();
void BuildIntroTables();

// The phase change for the music position last read (at most one per frame).
void AdvanceIntroPhase(IntroState& state, uint32_t position, uint32_t row);
// Draws the phase's picture (nothing in phase 0) and moves opacity and zoom on.
void DrawIntroPicture(IntroState& state);

}  // namespace quillmere::intro
