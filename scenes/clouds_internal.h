// The clouds' parts as its tests and benchmark reach them.
#pragma once
#include <cstdint>

#include "scenes/clouds.h"

namespace quillmere::clouds {

constexpr int CloudGridColumns = 81;  // x = 0, 4, ..., 320
constexpr int CloudGridRows = 51;     // y = 0, 4, ..., 200
struct CloudGridPoint {
  int32_t u, v;  // texture column and row (only the low 8 bits reach the texture)
  int32_t s;     // shade: how much darker than the texture the point is drawn
};
// The scene's state, made by its loader and changed by its player; its tests (and its fast
// routines, where it has them) reach it through GetCloudsStore().
struct CloudsStore {
  // The roll tables cover one turn in 256 steps of pi / 128.
  float cloudSin[256], cloudCos[256];
  // The camera lives for the whole run: the player moves it and never resets it.
  float cloudCamX = 0.0f;
  float cloudCamZ = 0.0f;
  uint8_t cloudAngle = 245;
  CloudGridPoint cloudGrid[CloudGridRows][CloudGridColumns];
};
CloudsStore& GetCloudsStore();

// The ray through screen point (x, y) with the current camera and roll angle, by the routine
// the show's table of fast routines holds.
CloudGridPoint CastCloudRay(int x, int y);
// The plain ray, the reference of every faster one.
CloudGridPoint CastCloudRayBaseline(int x, int y);
// Casts the ray of every grid point, as CastCloudRay does; the plain form of it.
void CastCloudGrid();
void CastCloudGridBaseline();
// One line of a block row before the texture lookups, from the line's edge values of the grid
// columns, by the routine the show's table of fast routines holds; the plain form of it.
void PrepareCloudLinePlain(const int32_t* edgeU, const int32_t* edgeV, const int32_t* edgeS,
                           int n, uint32_t* work);
// Fills the whole back buffer from the grid and the texture, lifted by brightness n.
void FillClouds(int n, const uint16_t* texture);
// The loaded cloud texture, 256 x 256 pixels.
const uint16_t* CloudTexture();

}  // namespace quillmere::clouds
