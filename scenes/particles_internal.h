// What the particles' tests look at.
#pragma once
#include <cstdint>

#include "engine2d/sprite.h"

namespace quillmere::particles {

struct Particle {
  int32_t x, y, radius, vx, vy;
};
// The scene's state, made by its loader and changed by its player; its tests (and its fast
// routines, where it has them) reach it through GetParticlesStore().
struct ParticlesStore {
  // Per screen pixel (y x 320 + x): distance from (160, 100) and angle in 256ths of a turn,
  // both truncated and kept as their low 8 bits.
  uint8_t partRadius[320 * 200];
  uint8_t partAngle[320 * 200];
  // The glow, 200 x 200: a white core fading into a blue halo, 0 outside radius 100.
  uint16_t partBlob[200 * 200];
  Particle partList[40];
};
ParticlesStore& GetParticlesStore();

void BuildPolarTables();
void BuildPartBlob();
// Four draws of the first generator per particle.
void BuildPartList();
void DrawPolarTexture(uint8_t c);
void DrawSidePictures();
// Moves every particle one step, bouncing off the band's edges, and adds its glow.
void DrawParticles();

kelva2d::Sprite& PolarTexture();
kelva2d::Sprite& LeftPicture();
kelva2d::Sprite& RightPicture();

}  // namespace quillmere::particles
