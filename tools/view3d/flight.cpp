#include "tools/view3d/flight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine3d/render3d.h"
#include "engine3d/transform3d.h"

using namespace zenthar3d;

namespace view3d {
namespace {

// Per frame: world units along the view or up and down, 1/256 turns.
constexpr float MoveStep = 3.0f, RiseStep = 2.0f, TurnStep = 1.0f;

float LeFloat(const uint8_t* p) {
  const uint32_t bits = uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// An angle turned by less than a turn, back into [0, 256).
float Wrap256(float angle) { return std::fmod(angle + 256.0f, 256.0f); }

}  // namespace

bool PlaceCameraOnRecord(const uint8_t record[24]) {
  float values[6];
  for (int k = 0; k < 6; ++k) {
    values[k] = LeFloat(record + 4 * k);
    if (!std::isfinite(values[k])) return false;
  }
  for (int k = 0; k < 3; ++k) {
    CameraAngles[k] = values[k];
    CameraPosition[k] = values[3 + k];
  }
  return true;
}

void PlaceCameraInLevel(const Level3d& level) {
  bool any = false;
  Point3d lo{0, 0, 0}, hi{0, 0, 0};
  for (uint32_t i = 0; i < level.vertexCount; ++i) {
    const Point3d& p = level.objectPoints[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
    if (!any) {
      lo = hi = p;
      any = true;
      continue;
    }
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // Halves first: the sum of two large ends would overflow to an infinity.
  CameraPosition[0] = lo.x / 2 + hi.x / 2;
  CameraPosition[1] = lo.y / 2 + hi.y / 2;
  CameraPosition[2] = lo.z / 2 + hi.z / 2;
  CameraAngles[0] = CameraAngles[1] = CameraAngles[2] = 0;
}

void Fly(const FlightKeys& keys) {
  if (keys.left) CameraAngles[1] = Wrap256(CameraAngles[1] - TurnStep);
  if (keys.right) CameraAngles[1] = Wrap256(CameraAngles[1] + TurnStep);
  const int turn = Trunc32(CameraAngles[1]) & 255;
  const float dx = SinTable[turn], dz = CosTable[turn];
  float move = 0;
  if (keys.forward) move += MoveStep;
  if (keys.back) move -= MoveStep;
  CameraPosition[0] += dx * move;
  CameraPosition[2] += dz * move;
  // Screen y grows downwards, and so does world y.
  if (keys.rise) CameraPosition[1] -= RiseStep;
  if (keys.sink) CameraPosition[1] += RiseStep;
}

std::string StatusLine() {
  char line[96];
  std::snprintf(line, sizeof line, "X %d Y %d Z %d TURN %d", Trunc32(CameraPosition[0]),
                Trunc32(CameraPosition[1]), Trunc32(CameraPosition[2]),
                Trunc32(CameraAngles[1]));
  return line;
}

}  // namespace view3d
