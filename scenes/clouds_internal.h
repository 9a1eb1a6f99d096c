// The clouds' parts as its tests and benchmark reach them.
#pragma once
#include <cstdint>

#include "scenes/clouds.h"

namespace quillmere::clouds {

// The roll tables cover one turn in 256 steps of pi / 128.
extern float CloudSin[256], CloudCos[256];
// The camera lives for the whole run: the player moves it and never resets it.
extern float CloudCamX, CloudCamZ;
extern uint8_t CloudAngle;

constexpr int CloudGridColumns = 81;  // x = 0, 4, ..., 320
constexpr int CloudGridRows = 51;     // y = 0, 4, ..., 200
struct CloudGridPoint {
  int32_t u, v;  // texture column and row (only the low 8 bits reach the texture)
  int32_t s;     // shade: how much darker than the texture the point is drawn
};
extern CloudGridPoint CloudGrid[CloudGridRows][CloudGridColumns];

// The ray through screen point (x, y) with the current camera and roll angle.
CloudGridPoint CastCloudRay(int x, int y);
// The two paths CastCloudRay chooses between, the same values from both: the x86-64 baseline,
// and the SSE3 one where CloudRaysHaveSse3 (elsewhere than on x86 it is the baseline again).
CloudGridPoint CastCloudRayBaseline(int x, int y);
CloudGridPoint CastCloudRaySse3(int x, int y);
bool CloudRaysHaveSse3();
// Casts the ray of every grid point, on the path CastCloudRay would take.
void CastCloudGrid();
// The grid from each of the two paths.
void CastCloudGridBaseline();
void CastCloudGridSse3();
// Fills the whole back buffer from the grid and the texture, lifted by brightness n.
void FillClouds(int n, const uint16_t* texture);
// The loaded cloud texture, 256 x 256 pixels.
const uint16_t* CloudTexture();

}  // namespace quillmere::clouds
