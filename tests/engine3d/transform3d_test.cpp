// The transform pipeline: matrices, camera, depth sort, distance cull, near and screen clipping,
// projection.
#include "engine3d/transform3d.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/cpu.h"
#include "platform/extended.h"
#include "tests/engine3d/engine3d_test.h"

using namespace zenthar3d;

namespace zenthar3d {
void PrintTo(const ScreenPolygon::Vertex& v, std::ostream* os) { *os << "(" << v.x << "," << v.y << ")"; }
}  // namespace zenthar3d

namespace {

using TransformTest = Engine3dTest;

std::vector<ScreenPolygon::Vertex> Points(const ScreenPolygon& p) {
  return std::vector<ScreenPolygon::Vertex>(p.points, p.points + p.count);
}

TEST_F(TransformTest, RotationMultipliesYThenXThenZ) {
  Matrix4 m;
  MatrixIdentity(&m);
  MatrixRotate(&m, 64 + 256, 32, 16);  // only the low 8 bits count: x is a quarter turn
  // The same product written out with the tables.
  auto rot = [](int axis, uint8_t a) {
    Matrix4 r;
    MatrixIdentity(&r);
    const float c = CosTable[a], s = SinTable[a];
    if (axis == 0) r.m[5] = c, r.m[6] = s, r.m[9] = -s, r.m[10] = c;
    if (axis == 1) r.m[0] = c, r.m[2] = -s, r.m[8] = s, r.m[10] = c;
    if (axis == 2) r.m[0] = c, r.m[1] = s, r.m[4] = -s, r.m[5] = c;
    return r;
  };
  Matrix4 ry = rot(1, 32), rx = rot(0, 64), rz = rot(2, 16), e;
  MatrixMultiply(&ry, &rx, &e);
  MatrixMultiply(&e, &rz, &e);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], e.m[i]) << i;
  // A quarter turn about x alone takes y to z: (0, 1, 0) x Rx = (0, c, s).
  Matrix4 q;
  MatrixIdentity(&q);
  MatrixRotate(&q, 64, 0, 0);
  Point3d p{0, 1, 0}, out;
  TransformPoint(&p, &q, &out);
  EXPECT_NEAR(out.y, 0.0f, 1e-6f);
  EXPECT_EQ(out.z, 1.0f);
}

TEST_F(TransformTest, ObjectIsScaledRotatedThenMoved) {
  MakeLevel({{1, 2, 3}}, {});
  level.scale[0] = 2;
  level.scale[1] = 3;
  level.scale[2] = 4;
  level.angles[1] = 64;  // a quarter turn about y: (x, y, z) -> (-z, y, x) with Ry's signs
  level.position[0] = 100;
  CameraAtOrigin();
  TransformLevel3d(&level);
  const Point3d& w = level.worldPoints[0];
  // Scaled (2, 6, 12); Ry(64): x' = x c + z s = 12, z' = -x s + z c = -2.
  EXPECT_NEAR(w.x, 112.0f, 1e-4f);
  EXPECT_NEAR(w.y, 6.0f, 1e-4f);
  EXPECT_NEAR(w.z, -2.0f, 1e-4f);
  EXPECT_EQ(level.cameraPoints[0].x, w.x);
}

struct AngleCase {
  float angle;
  uint8_t turns;  // the low 8 bits of the truncated negated angle
};

class CameraAngleTest : public Engine3dTest, public ::testing::WithParamInterface<AngleCase> {};

TEST_P(CameraAngleTest, NegatedAngleTruncatesTowardZero) {
  MakeLevel({{3, 5, 40}}, {});
  CameraAtOrigin();
  CameraPosition[0] = 1;
  CameraPosition[1] = 2;
  CameraPosition[2] = -3;
  for (int axis = 0; axis < 3; ++axis) {
    CameraAngles[0] = CameraAngles[1] = CameraAngles[2] = 0;
    CameraAngles[axis] = GetParam().angle;
    TransformLevel3d(&level);
    Matrix4 m;
    MatrixIdentity(&m);
    MatrixTranslate(&m, -1, -2, 3);
    int a[3] = {0, 0, 0};
    a[axis] = GetParam().turns;
    MatrixRotate(&m, a[0], a[1], a[2]);
    Point3d expected;
    TransformPoint(&level.objectPoints[0], &m, &expected);
    EXPECT_EQ(level.cameraPoints[0].x, expected.x) << axis;
    EXPECT_EQ(level.cameraPoints[0].y, expected.y) << axis;
    EXPECT_EQ(level.cameraPoints[0].z, expected.z) << axis;
  }
}

INSTANTIATE_TEST_SUITE_P(Angles, CameraAngleTest,
                         ::testing::Values(AngleCase{-0.5f, 0}, AngleCase{255.9f, 1},
                                           AngleCase{10.7f, 246}, AngleCase{-3.2f, 3}));

TEST_F(TransformTest, ProjectionUsesTheHeightAsFocalLength) {
  ClipPolygon3d p{};
  p.count = 3;
  p.points[0] = {10, 0, 100};
  p.points[1] = {-10, -50, 100};
  p.points[2] = {1, 1, 0};  // z = 0 becomes 1
  ScreenPolygon s{};
  ProjectPolygon(&p, &s);
  ASSERT_EQ(s.count, 3);
  EXPECT_EQ(Points(s), (std::vector<ScreenPolygon::Vertex>{{180, 100}, {140, 0}, {360, 300}}));
  EXPECT_EQ(p.points[2].z, 1.0f);
}

// The projection as first written: every vertex through the x87 conversion, in the show's
// extended reals (the FPU's own where there is one, the same arithmetic in integers elsewhere).
int32_t TruncByConversion(Extended value) {
  if (IsNan(value)) return INT32_MIN;
  if (value >= Extended(2147483647.0)) return INT32_MAX;
  if (value <= Extended(-2147483648.0)) return INT32_MIN;
  return int32_t(value);
}

void ProjectByReference(ClipPolygon3d* poly, ScreenPolygon* screen) {
  const Extended h = RenderHeight;
  const int32_t n = poly->count < 20 ? poly->count : 20;
  for (int32_t i = 0; i < n; ++i) {
    Point3d& v = poly->points[i];
    if (v.z == 0.0f) v.z = 1.0f;
    screen->points[i].x = TruncByConversion(h * Extended(v.x) / Extended(v.z) + Extended(CentreX));
    screen->points[i].y = TruncByConversion(h * Extended(v.y) / Extended(v.z) + Extended(CentreY));
  }
  screen->count = poly->count;
}

// Both paths (SSE3's truncating store where there is one, and the baseline), in every rounding
// mode the x87 may be left in: vertices that land on and near whole pixels, halves, far off the
// screen and past the 32-bit range, z = 0, NaN and infinities, and every vertex count.
TEST_F(TransformTest, ProjectionMatchesTheConversionOnBothPathsInEveryRoundingMode) {
  std::mt19937 random(11);
  const auto coordinate = [&random]() -> float {
    switch (random() % 8) {
      case 0: return float(int(random() % 2001) - 1000);
      case 1: return float(int(random() % 2001) - 1000) + 0.5f;
      case 2: return std::nextafter(float(int(random() % 201) - 100), 0.0f);
      case 3: return float(int(random() % 2000001) - 1000000) * 1e6f;
      case 4: return random() % 2 ? 0.0f : -0.0f;
      case 5: return float(int(random() % 200001) - 100000) / 1024.0f;
      case 6: {
        const float special[] = {NAN, INFINITY, -INFINITY, 1e-30f, -1e-30f, 3e38f};
        return special[random() % 6];
      }
      default: return float(random()) / float(random() % 1000 + 1) * (random() % 2 ? 1 : -1);
    }
  };
  std::vector<ClipPolygon3d> polygons(3000);
  for (ClipPolygon3d& p : polygons) {
    p.count = int32_t(random() % 21);
    for (Point3d& v : p.points) v = {coordinate(), coordinate(), coordinate()};
  }
  const bool savedBaseline = CpuBaselineForced();
  const int savedMode = std::fegetround();
  for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    for (bool baseline : {false, true}) {
      CpuUseBaseline(baseline);
      ASSERT_EQ(std::fesetround(mode), 0);
      for (size_t k = 0; k < polygons.size(); ++k) {
        ClipPolygon3d have = polygons[k], want = polygons[k];
        ScreenPolygon a{}, b{};
        ProjectPolygon(&have, &a);
        ProjectByReference(&want, &b);
        std::fesetround(savedMode);
        ASSERT_EQ(a.count, b.count) << k;
        ASSERT_EQ(Points(a), Points(b)) << "polygon " << k << " mode " << mode
                                        << (baseline ? " baseline" : " fastest");
        for (int i = 0; i < 20; ++i) ASSERT_EQ(std::memcmp(&have.points[i], &want.points[i],
                                                           sizeof(Point3d)), 0) << k;
        std::fesetround(mode);
      }
      std::fesetround(savedMode);
    }
  }
  CpuUseBaseline(savedBaseline);
}

// The order the depth sort leaves equal keys in: pinned here because a different partition
// scheme (or a stable sort) gives [0, 1, 2] for three equal keys.
TEST_F(TransformTest, EqualKeysEndInThePartitionSchemesOrder) {
  std::vector<float> keys = {5, 5, 5};
  std::copy(keys.begin(), keys.end(), DepthKeys);
  for (int i = 0; i < 3; ++i) DepthOrder[i] = i;
  const uint32_t split = PartitionFaces(0, 2);
  EXPECT_EQ(split, 1u);
  SortFaces(0, split);
  SortFaces(split + 1, 2);
  EXPECT_EQ(std::vector<int32_t>(DepthOrder, DepthOrder + 3), (std::vector<int32_t>{1, 2, 0}));

  // Mixed keys: ascending, the order follows its keys.
  std::mt19937 random(7);
  std::vector<float> mixed(500);
  for (float& k : mixed) k = float(random() % 40);
  std::copy(mixed.begin(), mixed.end(), DepthKeys);
  for (int i = 0; i < 500; ++i) DepthOrder[i] = i;
  SortFaces(0, 499);
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(DepthKeys[i], mixed[DepthOrder[i]]);
    if (i > 0) {
      EXPECT_LE(DepthKeys[i - 1], DepthKeys[i]);
    }
  }
}

// Records what DrawLevel3d hands over.
std::vector<std::vector<ScreenPolygon::Vertex>> Drawn;
void RecordPolygon(ScreenPolygon* p, Level3d*) { Drawn.push_back(Points(*p)); }

TEST_F(TransformTest, DrawLevelDrawsNearestFirstThroughTheFaceDrawer) {
  // Three faces at depths 300, 100, 200.
  MakeLevel({{0, 0, 300}, {10, 0, 300}, {0, 10, 300},
             {0, 0, 100}, {10, 0, 100}, {0, 10, 100},
             {0, 0, 200}, {10, 0, 200}, {0, 10, 200}},
            {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
  CameraAtOrigin();
  Drawn.clear();
  FaceDrawer = RecordPolygon;
  RenderLevel3d(&level);
  ASSERT_EQ(Drawn.size(), 3u);
  EXPECT_EQ(std::vector<int32_t>(DepthOrder, DepthOrder + 3), (std::vector<int32_t>{1, 2, 0}));
  // The nearest face, projected: (160, 100), (180, 100), (160, 120), rotated by the clip passes.
  std::vector<ScreenPolygon::Vertex> nearest = Drawn[0];
  ASSERT_EQ(nearest.size(), 3u);
  std::vector<ScreenPolygon::Vertex> expected = {{160, 100}, {180, 100}, {160, 120}};
  EXPECT_TRUE(std::is_permutation(nearest.begin(), nearest.end(), expected.begin()));
}

TEST_F(TransformTest, DistanceCullTestsOnlyTheFirstVertexAsAnInteger) {
  const float inside = 599.9999f;  // squared 359999.86: truncates to 359999
  ASSERT_EQ(int32_t(inside * inside), 359999);
  CameraAtOrigin();
  FaceDrawer = RecordPolygon;
  MakeLevel({{0, 0, inside}, {0, 0, 30}, {5, 5, 30}}, {{0, 1, 2}});
  Drawn.clear();
  RenderLevel3d(&level);
  EXPECT_EQ(Drawn.size(), 1u);
  MakeLevel({{0, 0, 600}, {0, 0, 30}, {5, 5, 30}}, {{0, 1, 2}});
  Drawn.clear();
  RenderLevel3d(&level);
  EXPECT_EQ(Drawn.size(), 0u);
  // Far other vertices do not matter.
  MakeLevel({{0, 0, 30}, {0, 0, 5000}, {5, 5, 5000}}, {{0, 1, 2}});
  Drawn.clear();
  RenderLevel3d(&level);
  EXPECT_EQ(Drawn.size(), 1u);
}

TEST_F(TransformTest, AnEmptyLevelAndAFaceWhollyNearerThanTheNearPlaneDrawNothing) {
  CameraAtOrigin();
  FaceDrawer = RecordPolygon;
  MakeLevel({}, {});
  Drawn.clear();
  RenderLevel3d(&level);
  EXPECT_TRUE(Drawn.empty());
  MakeLevel({{0, 0, 19}, {10, 0, 5}, {0, 10, 19.9f}}, {{0, 1, 2}});
  RenderLevel3d(&level);
  EXPECT_TRUE(Drawn.empty());
}

struct NearCase {
  const char* label;
  std::array<Point3d, 3> triangle;
  std::vector<Point3d> expected;
};

class NearClipTest : public Engine3dTest, public ::testing::WithParamInterface<NearCase> {};

TEST_P(NearClipTest, EachEdgeAppendsWhatLiesBeyondTheNearPlane) {
  const NearCase& c = GetParam();
  ClipPolygon3d p{};
  ClipNear(&p, &c.triangle[0], &c.triangle[1]);
  ClipNear(&p, &c.triangle[1], &c.triangle[2]);
  ClipNear(&p, &c.triangle[2], &c.triangle[0]);
  ASSERT_EQ(p.count, int32_t(c.expected.size()));
  for (int i = 0; i < p.count; ++i) {
    EXPECT_EQ(p.points[i].x, c.expected[i].x) << i;
    EXPECT_EQ(p.points[i].y, c.expected[i].y) << i;
    EXPECT_EQ(p.points[i].z, c.expected[i].z) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NearClipTest,
    ::testing::Values(
        NearCase{"AllBeyond", {{{0, 0, 30}, {10, 0, 20}, {0, 10, 40}}},
                 {{10, 0, 20}, {0, 10, 40}, {0, 0, 30}}},
        NearCase{"AllNearer", {{{0, 0, 10}, {10, 0, 19}, {0, 10, 0}}}, {}},
        // One vertex beyond: a triangle of it and two cut points.
        NearCase{"OneBeyond", {{{0, 0, 40}, {20, 0, 0}, {0, 20, 0}}},
                 {{10, 0, 20}, {0, 10, 20}, {0, 0, 40}}},
        // Two beyond: a quadrilateral.
        NearCase{"TwoBeyond", {{{0, 0, 40}, {20, 0, 40}, {0, 20, 0}}},
                 {{20, 0, 40}, {10, 10, 20}, {0, 10, 20}, {0, 0, 40}}},
        // An edge at one depth beyond the plane uses t = 1 harmlessly.
        NearCase{"FlatEdge", {{{0, 0, 50}, {10, 0, 50}, {0, 10, 60}}},
                 {{10, 0, 50}, {0, 10, 60}, {0, 0, 50}}}),
    [](const auto& info) { return std::string(info.param.label); });

struct ScreenCase {
  const char* label;
  std::vector<ScreenPolygon::Vertex> in;
  std::vector<ScreenPolygon::Vertex> out;
};

class ScreenClipTest : public Engine3dTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenClipTest, FourPassesLeaveThePolygonInsideTheScreen) {
  const ScreenCase& c = GetParam();
  ScreenPolygon in{}, out{};
  for (const auto& v : c.in) in.points[in.count++] = v;
  ClipToScreen(&in, &out);
  EXPECT_EQ(Points(out), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenClipTest,
    ::testing::Values(
        // Wholly inside: each pass starts its output at the second end of the first edge.
        ScreenCase{"Inside", {{10, 10}, {20, 10}, {10, 20}}, {{20, 10}, {10, 20}, {10, 10}}},
        // Across the left edge: m = 1 on the way back gives the cut (0, 10).
        ScreenCase{"Left", {{-10, 0}, {10, 0}, {10, 20}}, {{0, 10}, {0, 0}, {10, 0}, {10, 20}}},
        // Across the right edge at R = 319: m = 0.5, cut at y = trunc(0.5 x 19 + 0) = 9.
        ScreenCase{"Right", {{300, 0}, {340, 20}, {300, 20}}, {{300, 0}, {319, 9}, {319, 20}, {300, 20}}},
        // Across the bottom at B = 199: a vertical edge keeps its x; m = 2 gives
        // x = trunc(100 + (199 - 250) / 2) = 74.
        ScreenCase{"Bottom", {{100, 150}, {100, 250}, {50, 150}},
                   {{100, 199}, {74, 199}, {50, 150}, {100, 150}}},
        // Across the top: x = trunc(x1 + (0 - y1) / m); an end on y = 0 is inside, so the cut
        // and that end both count.
        ScreenCase{"Top", {{0, -30}, {30, 0}, {0, 30}}, {{30, 0}, {30, 0}, {0, 30}, {0, 0}}},
        ScreenCase{"WhollyOff", {{-50, 10}, {-10, 10}, {-30, 40}}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Polygons whose ends lie far beyond the screen, as a face with a distant vertex projects:
// their differences do not fit in 32 bits, and every vertex that comes out is on the screen.
struct FarCase {
  const char* label;
  std::vector<ScreenPolygon::Vertex> in;
};

class FarScreenClipTest : public Engine3dTest, public ::testing::WithParamInterface<FarCase> {};

TEST_P(FarScreenClipTest, EveryVertexComesOutOnTheScreen) {
  ScreenPolygon in{}, out{};
  for (const auto& v : GetParam().in) in.points[in.count++] = v;
  ClipToScreen(&in, &out);
  EXPECT_GT(out.count, 0);
  for (const auto& v : Points(out)) {
    EXPECT_TRUE(v.x >= 0 && v.x <= 319 && v.y >= 0 && v.y <= 199) << "(" << v.x << "," << v.y << ")";
  }
}

constexpr int32_t Lo = INT32_MIN, Hi = INT32_MAX;
INSTANTIATE_TEST_SUITE_P(
    Cases, FarScreenClipTest,
    ::testing::Values(FarCase{"TallSliver", {{160, 100}, {162, Hi}, {158, Lo}}},
                      FarCase{"WideSliver", {{Lo, 0}, {Hi, 100}, {0, 150}}},
                      FarCase{"AllFar", {{Lo, Lo}, {Hi, Lo + 1}, {10, Hi}}},
                      FarCase{"NearlyFar", {{-2147483000, 50}, {2147483000, 60}, {160, 2147483000}}}),
    [](const auto& info) { return std::string(info.param.label); });

// A face whose first vertex is near and whose others lie a billion units above and below is
// drawn inside the frame: the strip between its near corner (x = 200) and the line through
// its far ones (x = 160), from the top row to the bottom one.
TEST_F(TransformTest, AFaceReachingFarBeyondTheScreenIsDrawnInsideIt) {
  CameraAtOrigin();
  MakeLevel({{20, 0, 100}, {1, 1.0e9f, 100}, {-1, -1.0e9f, 100}}, {{0, 1, 2}});
  TransformLevel3d(&level);
  DrawLevel3d(&level);
  for (int y = 0; y < 200; ++y) {
    int drawn = 0;
    for (int x = 0; x < 320; ++x) {
      if (ZBuffer[y * 320 + x] == 0.0f) continue;
      EXPECT_TRUE(x >= 158 && x <= 202) << x << "," << y;
      ++drawn;
    }
    EXPECT_GE(drawn, 38) << "row " << y;
  }
}

}  // namespace
