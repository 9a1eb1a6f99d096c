// The mirror ball's parts as its tests and benchmark reach them.
#pragma once
#include <cstdint>

#include "scenes/mirrorball.h"

namespace quillmere::mirrorball {

// The camera sits at the origin looking along -z; the world's y axis points down like screen
// rows.
struct Vec3 {
  float x, y, z;
};

inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The direct highlight: where the mirror sees only sky, the part of the ball that reflects
// the light is drawn from the ball's dark blue up to white. Cosine between the reflected ray
// and the direction to the light at which it starts:
constexpr float HighlightStart = 0.92f;

struct EdgeSample {
  Vec3 point;        // the floor point for class 1, unused otherwise
  uint8_t hitClass;  // 0 nothing, 1 floor, 2 ball
  uint8_t shadow;    // ShadowFlag after the trace
};
// The scene's state, made by its loader and changed by its player; its tests (and its fast
// routines, where it has them) reach it through GetMirrorBallStore().
struct MirrorBallStore {
  // A, B, C, D of the floor plane, then its shading normal (only its y is used).
  float floorPlane[7] = {0.0f, -1.0f, 0.09f, 10.0f, 0.0f, -1.0f, 0.0f};
  // Centre (3), radius, |centre|^2 - radius^2, and a fixed unit light direction (3).
  float ballRecord[8];
  Vec3 lightPos = {-60.0f, -30.0f, -520.0f};
  float lightPathX[256], lightPathZ[256];
  uint16_t shadeTable[256];
  uint8_t shadowFlag;
  // Where the last floor or ball test found its point, and the floor point TraceRay remembered.
  Vec3 lastHitPoint;
  Vec3 tracedPoint;
  EdgeSample edgeRows[6][321];
  EdgeSample edgeColumns[161][11];
};
MirrorBallStore& GetMirrorBallStore();
inline Vec3 BallCentre() {
  const float* ball = GetMirrorBallStore().ballRecord;
  return {ball[0], ball[1], ball[2]};
}

// The fade's step: adds k (0 and up) to every component of rows 20..179, held at 255.
void RaiseBand(int k);

// The unit vector along a, as NormalizeVector gives it (a zero vector stays as it is).
Vec3 Normalized(Vec3 a);

void InitMirrorBall();
float FloorLight(const Vec3& point);
uint8_t InShadow(const Vec3& point);
float HitFloor(const Vec3& origin, const Vec3& direction, const float* plane, uint8_t* shade);
float HitBall(const Vec3& origin, const Vec3& direction, const float* ball, uint8_t* shade,
              float c, const Vec3& v);
// Mode 0 traces nothing, 1 the floor only, 2 the ball only, 3 both; returns the hit class.
uint8_t TraceRay(const Vec3& origin, const Vec3& direction, uint8_t* shade, uint8_t mode);
// A line of rays i = 0 .. count - 1 from o along dL + i x delta / parts, each traced as TraceRay
// does in `mode`; after each, with LastHitPoint, TracedPoint and ShadowFlag as TraceRay leaves
// them, sink(context, i, hit class, shade). The plain form of the show's table's traceLine;
// TraceRaysFrom does the rays from `first` on.
using RaySink = void (*)(void* context, int i, uint8_t hitClass, uint8_t shade);
void TraceLinePlain(const Vec3& o, const Vec3& dL, const Vec3& delta, float parts, int count,
                    uint8_t mode, RaySink sink, void* context);
void TraceRaysFrom(const Vec3& o, const Vec3& dL, const Vec3& delta, float parts, int first,
                   int count, uint8_t mode, RaySink sink, void* context);
void RenderTracedFrame(int x0, int y0, int x1, int y1, const Vec3& origin);
void FillBlock(const Vec3& origin, const float* plane, int x, int y);
// Traces the 32 x 32 block at screen offset (x, y) from the centre ray by ray in `mode`, each
// line's directions interpolated between its normalised ends (0 draws it black).
void TraceBlockAt(const Vec3& origin, int x, int y, uint8_t mode);
// What the edge samples say about block (row q 1..4, column c 0..9): 0 nothing hit, 1 floor
// and misses only, 2 ball and misses only, 3 both. Reads EdgeRows and EdgeColumns.
uint8_t ClassifyBlock(int q, int c);

}  // namespace quillmere::mirrorball
