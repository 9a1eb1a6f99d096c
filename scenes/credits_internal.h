// What the credits' tests look at.
#pragma once
#include <cstdint>

#include "engine2d/sprite.h"

namespace quillmere::credits {

struct PlanePoint {
  int32_t u, v;
};
// The scene's state, made by its loader and changed by its player; its tests (and its fast
// routines, where it has them) reach it through GetCreditsStore().
struct CreditsStore {
  // Rows y = 0, 4, .. 84 and columns x = 0, 4, .. 320.
  PlanePoint planeGrid[22][81];
  float planeScroll = 0;
};
CreditsStore& GetCreditsStore();

void FillPlaneGrid();
// The plane and its mirror image from the grid, by the routine the show's table of fast
// routines holds; the plain form block by block.
void DrawMirroredPlane();
void DrawMirroredPlanePlain(const uint16_t* texture);
// The title, and at most one name, for song position p.
void DrawCreditPictures(uint32_t p);

// The sprites in load order: plane texture, "code.rgb", "tamblin.rgb", "vosk.rgb",
// "music.rgb", "orrin.rgb".
kelva2d::Sprite& CreditSprite(int index);

}  // namespace quillmere::credits
