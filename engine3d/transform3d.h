// Zenthar 3d transform pipeline: matrices, the object and camera transforms, and the per-frame
// drawing loop (depth sort, distance cull, near clipping, projection, screen clipping) that
// hands each face to FaceDrawer.
//
// A scene draws a frame with one call: set CameraPosition and CameraAngles (render3d.h),
// prepare the back buffer, RenderLevel3d (level), present, and advance ZSignParity by one.
#pragma once
#include <cstdint>

#include "engine3d/level3d.h"
#include "platform/extended.h"

namespace zenthar3d {

// Row-major 4 x 4: element (r, c) at 4r + c. Points are row vectors, (x, y, z, 1) x M, so the
// translation is row 3 and A x B applies A first.
struct Matrix4 {
  float m[16];
};

// Up to 20 camera-space points; the near clip's output.
struct ClipPolygon3d {
  int32_t count;
  Point3d points[20];
};

// Up to 20 screen points, then their count.
struct ScreenPolygon {
  struct Vertex {
    int32_t x, y;
    bool operator==(const Vertex&) const = default;
  };
  Vertex points[20];
  int32_t count;
};

// Faces nearer than this (camera z) are clipped away.
constexpr uint16_t NearPlaneZ = 20;
// Faces whose first vertex lies at a greater squared distance from the camera are not drawn.
constexpr int32_t FarDistanceSquared = 359999;

// m = the identity.
void MatrixIdentity(Matrix4* m);
// m = m x diagonal(sx, sy, sz, 1).
void MatrixScale(Matrix4* m, float sx, float sy, float sz);
// m = m x translation(tx, ty, tz).
void MatrixTranslate(Matrix4* m, float tx, float ty, float tz);
// m = m x Ry(ay) x Rx(ax) x Rz(az); only the low 8 bits of each angle count.
void MatrixRotate(Matrix4* m, int32_t ax, int32_t ay, int32_t az);
// d = a x b (d may be a or b).
void MatrixMultiply(const Matrix4* a, const Matrix4* b, Matrix4* d);
// dst = src.
void MatrixCopy(const Matrix4* src, Matrix4* dst);
// dst = (src, 1) x m, first three components.
void TransformPoint(const Point3d* src, const Matrix4* m, Point3d* dst);

// Fills worldPoints (scale, rotate y-x-z, translate) and cameraPoints (move by -CameraPosition,
// rotate by the negated camera angles in the same y-x-z order) for every vertex.
void TransformLevel3d(Level3d* level);
// Sorts the faces nearest first by their average camera z, then culls, clips, projects and
// sets up each face and calls FaceDrawer with it. Reads cameraPoints; writes DepthKeys and
// DepthOrder. At most MaxLevelFaces faces are drawn.
void DrawLevel3d(Level3d* level);
// TransformLevel3d then DrawLevel3d: one frame of the level.
void RenderLevel3d(Level3d* level);

// Sorts DepthKeys[lo..hi] ascending and DepthOrder with it (lo, hi inclusive). Equal keys end
// in the order this quicksort leaves them, which the picture shows where faces overlap.
void SortFaces(uint32_t lo, uint32_t hi);
// One partition step over lo..hi; returns the split index (lo..split <= split+1..hi).
uint32_t PartitionFaces(uint32_t lo, uint32_t hi);

// Appends what the edge a -> b contributes to the polygon clipped at z = NearPlaneZ.
void ClipNear(ClipPolygon3d* poly, const Point3d* a, const Point3d* b);
// Perspective projection with focal length RenderHeight about (CentreX, CentreY). A vertex at
// z = 0 is moved to z = 1 first (in poly).
void ProjectPolygon(ClipPolygon3d* poly, ScreenPolygon* screen);
// Clips against the display (ScreenWidth x ScreenHeight) into `out`, through a scratch polygon.
void ClipToScreen(const ScreenPolygon* in, ScreenPolygon* out);
// The four single-edge steps of ClipToScreen: each appends to `out` what the edge
// (x1, y1) -> (x2, y2) contributes inside its one screen edge.
void ClipLeft(ScreenPolygon* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClipRight(ScreenPolygon* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClipTop(ScreenPolygon* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClipBottom(ScreenPolygon* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Float to a signed 32-bit integer, rounding toward zero; values beyond the range (and NaN)
// give the nearest end (NaN gives the low end), where the plain conversion is undefined.
// One per width, so that single and double values convert without passing through the
// slow extended-precision unit.
inline int32_t Trunc32(double value) {
  if (!(value > -2147483648.0)) return INT32_MIN;  // also NaN
  if (value >= 2147483647.0) return INT32_MAX;
  return int32_t(value);
}
inline int32_t Trunc32(float value) { return Trunc32(double(value)); }
int32_t Trunc32(Extended value);  // the x87's extended real, as the projection computes

}  // namespace zenthar3d
