// The level viewer's camera: where it starts, how the flight keys move it, and the status line
// that shows where it is. Levels and camera paths are outside data: a vertex or a path record
// may hold NaN, an infinity or a value far beyond the range of int, and none of them may
// reach a float-to-integer conversion unchecked.
#pragma once
#include <cstdint>
#include <string>

#include "engine3d/level3d.h"

namespace view3d {

// The flight keys held this frame.
struct FlightKeys {
  bool left = false, right = false, forward = false, back = false, rise = false, sink = false;
};

// The camera from a camera path record (angles x, y, z, then the position, six little-endian
// floats). False, and the camera unchanged, when any of them is not finite.
bool PlaceCameraOnRecord(const uint8_t record[24]);

// The camera in the middle of the bounding box of the level's finite vertices (the origin
// when it has none), looking along +z.
void PlaceCameraInLevel(const zenthar3d::Level3d& level);

// One frame of flight: Left and Right turn by a 256th, forward and back move along the view,
// rise and sink move up and down.
void Fly(const FlightKeys& keys);

// "X x Y y Z z TURN t" for the camera, each truncated toward zero; a value beyond the range of
// int shows as its nearest end.
std::string StatusLine();

}  // namespace view3d
