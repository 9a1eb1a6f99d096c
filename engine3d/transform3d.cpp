// Zenthar 3d transform pipeline: from object-space vertices to clipped screen polygons.
#include "engine3d/transform3d.h"

#include <cmath>
#include <cstring>

#include "engine2d/video.h"
#include "engine3d/raster3d.h"
#include "engine3d/render3d.h"

using namespace kelva2d;

namespace zenthar3d {

namespace {

// The pipeline's scratch records, reused for every face.
ClipPolygon3d NearPolygon;
ScreenPolygon Projected;   // S
ScreenPolygon Clipped;     // Q
ScreenPolygon Scratch;     // T

// Appends a vertex; a polygon never needs more than 20, so anything beyond is dropped rather
// than written past the record.
void Append(ScreenPolygon* poly, int32_t x, int32_t y) {
  if (poly->count < 0 || poly->count >= 20) return;
  poly->points[poly->count] = {x, y};
  ++poly->count;
}

void Append(ClipPolygon3d* poly, const Point3d& p) {
  if (poly->count < 0 || poly->count >= 20) return;
  poly->points[poly->count] = p;
  ++poly->count;
}

Matrix4 Identity() {
  Matrix4 m;
  MatrixIdentity(&m);
  return m;
}

// The slope used by every screen clip: dy / dx, or 1 for a vertical edge. The differences
// are taken in 64 bits: the ends of a face that reaches far beyond the screen are 2^31 apart.
float Slope(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return x2 == x1 ? 1.0f : float(int64_t(y2) - y1) / float(int64_t(x2) - x1);
}

// One clipping pass over the closed polygon.
void ClipPass(const ScreenPolygon* in, ScreenPolygon* out,
              void (*edge)(ScreenPolygon*, int32_t, int32_t, int32_t, int32_t)) {
  const int32_t n = in->count < 20 ? in->count : 20;
  for (int32_t i = 0; i < n; ++i) {
    const ScreenPolygon::Vertex& a = in->points[i];
    const ScreenPolygon::Vertex& b = in->points[i + 1 < n ? i + 1 : 0];
    edge(out, a.x, a.y, b.x, b.y);
  }
}

}  // namespace

int32_t Trunc32(Extended value) {
  if (IsNan(value)) return INT32_MIN;
  if (value >= Extended(2147483647.0)) return INT32_MAX;
  if (value <= Extended(-2147483648.0)) return INT32_MIN;
  return int32_t(value);
}

void MatrixIdentity(Matrix4* m) {
  for (int i = 0; i < 16; ++i) m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void MatrixMultiply(const Matrix4* a, const Matrix4* b, Matrix4* d) {
  Matrix4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col)
      r.m[4 * row + col] = a->m[4 * row] * b->m[col] + a->m[4 * row + 1] * b->m[4 + col] +
                           a->m[4 * row + 2] * b->m[8 + col] + a->m[4 * row + 3] * b->m[12 + col];
  *d = r;
}

void MatrixCopy(const Matrix4* src, Matrix4* dst) { *dst = *src; }

void MatrixScale(Matrix4* m, float sx, float sy, float sz) {
  Matrix4 s = Identity();
  s.m[0] = sx;
  s.m[5] = sy;
  s.m[10] = sz;
  MatrixMultiply(m, &s, m);
}

void MatrixTranslate(Matrix4* m, float tx, float ty, float tz) {
  Matrix4 t = Identity();
  t.m[12] = tx;
  t.m[13] = ty;
  t.m[14] = tz;
  MatrixMultiply(m, &t, m);
}

void MatrixRotate(Matrix4* m, int32_t ax, int32_t ay, int32_t az) {
  const uint8_t x = uint8_t(ax), y = uint8_t(ay), z = uint8_t(az);
  Matrix4 ry = Identity();
  ry.m[0] = CosTable[y];
  ry.m[2] = -SinTable[y];
  ry.m[8] = SinTable[y];
  ry.m[10] = CosTable[y];
  Matrix4 rx = Identity();
  rx.m[5] = CosTable[x];
  rx.m[6] = SinTable[x];
  rx.m[9] = -SinTable[x];
  rx.m[10] = CosTable[x];
  Matrix4 rz = Identity();
  rz.m[0] = CosTable[z];
  rz.m[1] = SinTable[z];
  rz.m[4] = -SinTable[z];
  rz.m[5] = CosTable[z];
  MatrixMultiply(m, &ry, m);
  MatrixMultiply(m, &rx, m);
  MatrixMultiply(m, &rz, m);
}

void TransformPoint(const Point3d* src, const Matrix4* m, Point3d* dst) {
  const float x = src->x, y = src->y, z = src->z;
  dst->x = x * m->m[0] + y * m->m[4] + z * m->m[8] + m->m[12];
  dst->y = x * m->m[1] + y * m->m[5] + z * m->m[9] + m->m[13];
  dst->z = x * m->m[2] + y * m->m[6] + z * m->m[10] + m->m[14];
}

void TransformLevel3d(Level3d* level) {
  Matrix4 object = Identity();
  MatrixScale(&object, level->scale[0], level->scale[1], level->scale[2]);
  MatrixRotate(&object, level->angles[0], level->angles[1], level->angles[2]);
  MatrixTranslate(&object, level->position[0], level->position[1], level->position[2]);

  // The camera turns by its negated angles in the objects' own y-x-z order, which is not the
  // exact inverse of an object rotation; the paths are recorded with this camera.
  Matrix4 camera = Identity();
  MatrixTranslate(&camera, -CameraPosition[0], -CameraPosition[1], -CameraPosition[2]);
  MatrixRotate(&camera, Trunc32(-CameraAngles[0]), Trunc32(-CameraAngles[1]),
               Trunc32(-CameraAngles[2]));

  for (uint32_t i = 0; i < level->vertexCount; ++i) {
    TransformPoint(&level->objectPoints[i], &object, &level->worldPoints[i]);
    TransformPoint(&level->worldPoints[i], &camera, &level->cameraPoints[i]);
  }
}

uint32_t PartitionFaces(uint32_t lo, uint32_t hi) {
  const float pivot = DepthKeys[(lo + hi) / 2];
  int64_t i = int64_t(lo) - 1;
  int64_t j = int64_t(hi) + 1;
  for (;;) {
    do ++i; while (DepthKeys[i] < pivot);
    do --j; while (DepthKeys[j] > pivot);
    if (i >= j) return uint32_t(j);
    const int32_t order = DepthOrder[i];
    DepthOrder[i] = DepthOrder[j];
    DepthOrder[j] = order;
    const float key = DepthKeys[i];
    DepthKeys[i] = DepthKeys[j];
    DepthKeys[j] = key;
  }
}

void SortFaces(uint32_t lo, uint32_t hi) {
  if (hi <= lo) return;
  const uint32_t split = PartitionFaces(lo, hi);
  SortFaces(lo, split);
  SortFaces(split + 1, hi);
}

void ClipNear(ClipPolygon3d* poly, const Point3d* a, const Point3d* b) {
  const float z0 = float(NearPlaneZ);
  const float t = b->z != a->z ? (z0 - a->z) / (b->z - a->z) : 1.0f;
  const Point3d cut = {a->x + t * (b->x - a->x), a->y + t * (b->y - a->y), z0};
  if (a->z >= z0) {
    Append(poly, b->z >= z0 ? *b : cut);
  } else if (b->z >= z0) {
    Append(poly, cut);
    Append(poly, *b);
  }
}

namespace {

// The projection of every vertex, with the truncation given.
template <typename Truncation>
__attribute__((always_inline)) inline void ProjectPoints(ClipPolygon3d* poly,
                                                         ScreenPolygon* screen, Truncation trunc) {
  const Extended h = RenderHeight;
  const int32_t n = poly->count < 20 ? poly->count : 20;
  for (int32_t i = 0; i < n; ++i) {
    Point3d& v = poly->points[i];
    if (v.z == 0.0f) v.z = 1.0f;
    screen->points[i].x = trunc(h * Extended(v.x) / Extended(v.z) + Extended(CentreX));
    screen->points[i].y = trunc(h * Extended(v.y) / Extended(v.z) + Extended(CentreY));
  }
  screen->count = poly->count;
}

struct TruncByConversion {
  int32_t operator()(Extended value) const { return Trunc32(value); }
};

}  // namespace

void ProjectPolygon(ClipPolygon3d* poly, ScreenPolygon* screen) {
  ProjectPoints(poly, screen, TruncByConversion{});
}

void ClipLeft(ScreenPolygon* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const float m = Slope(x1, y1, x2, y2);
  const bool in1 = x1 >= 0, in2 = x2 >= 0;
  const int32_t y = in1 == in2 ? 0 : Trunc32(m * float(-int64_t(x1)) + float(y1));
  if (in1 && in2) {
    Append(out, x2, y2);
  } else if (in1) {
    Append(out, 0, y);
  } else if (in2) {
    Append(out, 0, y);
    Append(out, x2, y2);
  }
}

void ClipRight(ScreenPolygon* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const uint16_t r = uint16_t(ScreenWidth - 1);
  const float m = Slope(x1, y1, x2, y2);
  const bool in1 = x1 <= r, in2 = x2 <= r;
  const int32_t y = in1 == in2 ? 0 : Trunc32(m * float(int64_t(r) - x1) + float(y1));
  if (in1 && in2) {
    Append(out, x2, y2);
  } else if (in1) {
    Append(out, r, y);
  } else if (in2) {
    Append(out, r, y);
    Append(out, x2, y2);
  }
}

void ClipTop(ScreenPolygon* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const float m = Slope(x1, y1, x2, y2);
  const bool in1 = y1 >= 0, in2 = y2 >= 0;
  const int32_t x = in1 == in2 ? 0 : x2 == x1 ? x1 : Trunc32(float(x1) + float(-int64_t(y1)) / m);
  if (in1 && in2) {
    Append(out, x2, y2);
  } else if (in1) {
    Append(out, x, 0);
  } else if (in2) {
    Append(out, x, 0);
    Append(out, x2, y2);
  }
}

void ClipBottom(ScreenPolygon* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const uint16_t b = uint16_t(ScreenHeight - 1);
  const float m = Slope(x1, y1, x2, y2);
  const bool in1 = y1 <= b, in2 = y2 <= b;
  const int32_t x = in1 == in2 ? 0 : x2 == x1 ? x1 : Trunc32(float(x1) + float(int64_t(b) - y1) / m);
  if (in1 && in2) {
    Append(out, x2, y2);
  } else if (in1) {
    Append(out, x, b);
  } else if (in2) {
    Append(out, x, b);
    Append(out, x2, y2);
  }
}

void ClipToScreen(const ScreenPolygon* in, ScreenPolygon* out) {
  Scratch.count = 0;
  out->count = 0;
  ClipPass(in, &Scratch, ClipLeft);
  ClipPass(&Scratch, out, ClipRight);
  Scratch.count = 0;
  ClipPass(out, &Scratch, ClipTop);
  out->count = 0;
  ClipPass(&Scratch, out, ClipBottom);
}

void DrawLevel3d(Level3d* level) {
  // The sort arrays hold one entry per face of the largest mesh the engine draws.
  const uint32_t faces = level->faceCount < MaxLevelFaces ? level->faceCount : MaxLevelFaces;
  const Point3d* points = level->cameraPoints;
  for (uint32_t f = 0; f < faces; ++f) {
    DepthKeys[f] = (points[level->faceA[f]].z + points[level->faceB[f]].z +
                    points[level->faceC[f]].z) / 3;
    DepthOrder[f] = int32_t(f);
  }
  if (faces >= 2) {
    const uint32_t split = PartitionFaces(0, faces - 1);
    SortFaces(0, split);
    SortFaces(split + 1, faces - 1);
  }

  for (uint32_t k = 0; k < faces; ++k) {
    const uint32_t f = uint32_t(DepthOrder[k]);
    const Point3d& v1 = points[level->faceA[f]];
    const Point3d& v2 = points[level->faceB[f]];
    const Point3d& v3 = points[level->faceC[f]];
    // Only the first vertex is tested, as an integer.
    if (Trunc32(v1.x * v1.x + v1.y * v1.y + v1.z * v1.z) > FarDistanceSquared) continue;
    NearPolygon.count = 0;
    ClipNear(&NearPolygon, &v1, &v2);
    ClipNear(&NearPolygon, &v2, &v3);
    ClipNear(&NearPolygon, &v3, &v1);
    ProjectPolygon(&NearPolygon, &Projected);
    ClipToScreen(&Projected, &Clipped);
    if (Projected.count == 0) continue;
    // A face whose texture was never loaded has nothing to draw with.
    if (TextureTable[level->faceTexture[f]].red == nullptr ||
        TextureTable[level->faceTexture[f]].green == nullptr ||
        TextureTable[level->faceTexture[f]].blue == nullptr)
      continue;
    SetupFace(level, f, DepthKeys[k]);
    FaceDrawer(&Clipped, level);
  }
}

void RenderLevel3d(Level3d* level) {
  TransformLevel3d(level);
  DrawLevel3d(level);
}

}  // namespace zenthar3d
