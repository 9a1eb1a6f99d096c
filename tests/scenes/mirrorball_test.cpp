// The mirror ball's ray tracer: its tables, the floor, ball and shadow tests, the traced ray's
// classes, the block classification and fill, a whole traced frame, and the Esc rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/keyboard.h"
#include "engine2d/video.h"
#include "scenes/mirrorball_internal.h"
#include "show/scene.h"
#include "tests/support/show_format.h"

using namespace kelva2d;
using namespace quillmere;
using namespace quillmere::mirrorball;

namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr uint16_t Marker = 0x1234;
const Vec3 Origin = {0, 0, 0};

Vec3 Unit(float x, float y, float z) {
  float n = std::sqrt(x * x + y * y + z * z);
  return {x / n, y / n, z / n};
}

// The show's 16-bit colour tables, the scene's tables, a back buffer owned by the fixture, and
// the light put back where the scene starts it.
class MirrorBallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseShowPixelFormat();
    InitMirrorBall();
  }
  void SetUp() override {
    saved_ = BackBuffer;
    BackBuffer = frame_.data();
    GetMirrorBallStore().lightPos = {-60, -30, -520};
    LastScancode = 0;
  }
  void TearDown() override {
    BackBuffer = saved_;
    LastScancode = 0;
  }

  static void ClearSamples() {
    for (auto& line : GetMirrorBallStore().edgeRows)
      for (auto& s : line) s = {};
    for (auto& line : GetMirrorBallStore().edgeColumns)
      for (auto& s : line) s = {};
  }

  uint16_t At(int x, int y) const { return frame_[y * W + x]; }

  std::vector<uint16_t> frame_ = std::vector<uint16_t>(W * H, Marker);
  uint16_t* saved_ = nullptr;
};

TEST_F(MirrorBallTest, LightPathCirclesTwiceAroundTheBall) {
  EXPECT_FLOAT_EQ(GetMirrorBallStore().lightPathX[0], -110.0f);
  EXPECT_FLOAT_EQ(GetMirrorBallStore().lightPathZ[0], -90.0f);
  EXPECT_FLOAT_EQ(GetMirrorBallStore().lightPathX[64], 110.0f);
  EXPECT_FLOAT_EQ(GetMirrorBallStore().lightPathZ[32], -200.0f);
  EXPECT_FLOAT_EQ(GetMirrorBallStore().lightPathZ[96], 20.0f);
  EXPECT_NEAR(GetMirrorBallStore().lightPathZ[1], -95.397f, 0.001f);
  for (int i = 0; i < 128; ++i) {
    EXPECT_NEAR(GetMirrorBallStore().lightPathX[i], GetMirrorBallStore().lightPathX[i + 128], 1e-4f) << i;
    EXPECT_NEAR(GetMirrorBallStore().lightPathZ[i], GetMirrorBallStore().lightPathZ[i + 128], 1e-4f) << i;
    float dx = GetMirrorBallStore().lightPathX[i], dz = GetMirrorBallStore().lightPathZ[i] + 90.0f;
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 110.0f, 1e-3f) << i;
  }
}

TEST_F(MirrorBallTest, BallRecordHoldsCentreRadiusConstantAndLightDirection) {
  EXPECT_EQ(GetMirrorBallStore().ballRecord[0], 0.0f);
  EXPECT_EQ(GetMirrorBallStore().ballRecord[1], -9.0f);
  EXPECT_EQ(GetMirrorBallStore().ballRecord[2], -100.0f);
  EXPECT_EQ(GetMirrorBallStore().ballRecord[3], 10.0f);
  EXPECT_EQ(GetMirrorBallStore().ballRecord[4], 9981.0f);
  Vec3 expected = Unit(-60, -21, -420);
  EXPECT_NEAR(GetMirrorBallStore().ballRecord[5], expected.x, 1e-6f);
  EXPECT_NEAR(GetMirrorBallStore().ballRecord[6], expected.y, 1e-6f);
  EXPECT_NEAR(GetMirrorBallStore().ballRecord[7], expected.z, 1e-6f);
}

TEST_F(MirrorBallTest, ShadeTableRisesThroughBlueToNearWhite) {
  struct Case {
    int shade, r, g, b;
  } cases[] = {{0, 0, 0, 0},       {1, 0, 0, 1},         {100, 0, 0, 160}, {159, 0, 0, 254},
               {160, 64, 64, 255}, {200, 144, 144, 255}, {255, 254, 254, 255}};
  for (const Case& c : cases) EXPECT_EQ(GetMirrorBallStore().shadeTable[c.shade], LookupPixel(c.r, c.g, c.b)) << c.shade;
  EXPECT_EQ(GetMirrorBallStore().shadeTable[0], 0);
}

TEST_F(MirrorBallTest, FloorLightIsTheCosineToTheLight) {
  GetMirrorBallStore().lightPos = {30, -30, 0};
  EXPECT_FLOAT_EQ(FloorLight({0, 10, 0}), 0.8f);
  GetMirrorBallStore().lightPos = {0, -30, 0};
  EXPECT_FLOAT_EQ(FloorLight({0, 10, 0}), 1.0f);
  GetMirrorBallStore().lightPos = {0, 30, 0};  // below the point
  EXPECT_FLOAT_EQ(FloorLight({0, 10, 0}), -1.0f);
}

TEST_F(MirrorBallTest, ShadowIsTheWholeLineThroughTheBall) {
  struct Case {
    Vec3 light, point;
    uint8_t shadowed;
  } cases[] = {
      {{30, -30, -100}, {30, 1, -100}, 0},    // straight up, 30 beside the centre
      {{-30, -30, -100}, {30, 1, -100}, 1},   // across the ball
      {{0, -30, -20}, {0, -1.553f, -128.4f}, 1},
      {{0, -60, -100}, {0, -40, -100}, 1},    // both above the ball: the line still meets it
      {{200, -30, -100}, {200, 1, -300}, 0},  // far to the side
  };
  for (const Case& c : cases) {
    GetMirrorBallStore().lightPos = c.light;
    EXPECT_EQ(InShadow(c.point), c.shadowed) << c.point.x << "," << c.point.y << "," << c.point.z;
  }
}

TEST_F(MirrorBallTest, FloorIsHitOnlyNearerThan256) {
  // The floor is y = 10 + 0.09 z: it rises into the distance, so rays slightly upward still
  // reach it, but beyond 256 units it counts as no hit and the picture turns black.
  struct Case {
    Vec3 direction;
    float t;  // 0: no hit
  } cases[] = {
      {{0, 1, 0}, 10},
      {Unit(0, 0.1f, -1), 52.90f},
      {Unit(0, -0.04f, -1), 200.2f},
      {Unit(0, -0.06f, -1), 0},
      {{0, -1, 0}, 0},  // behind the ray
  };
  for (const Case& c : cases) {
    uint8_t shade = 77;
    float t = HitFloor(Origin, c.direction, GetMirrorBallStore().floorPlane, &shade);
    EXPECT_NEAR(t, c.t, 0.05f) << c.direction.y;
    if (c.t == 0) {
      EXPECT_EQ(shade, 77) << "a miss leaves the shade alone";
    }
  }
  uint8_t shade;
  ASSERT_EQ(HitFloor(Origin, {0, 1, 0}, GetMirrorBallStore().floorPlane, &shade), 10.0f);
  EXPECT_EQ(GetMirrorBallStore().lastHitPoint.y, 10.0f);
}

TEST_F(MirrorBallTest, FloorShadeFollowsTheLightAndTheShadow) {
  uint8_t shade = 0;
  GetMirrorBallStore().lightPos = {30, -30, 0};
  HitFloor(Origin, {0, 1, 0}, GetMirrorBallStore().floorPlane, &shade);
  EXPECT_EQ(shade, 204);  // trunc(255 x 0.8)
  GetMirrorBallStore().lightPos = {0, -30, 0};
  HitFloor(Origin, {0, 1, 0}, GetMirrorBallStore().floorPlane, &shade);
  EXPECT_EQ(shade, 255);  // f = 1 is outside 0 < f < 1
  // A floor point behind the ball, seen from the light, past its side from the camera.
  GetMirrorBallStore().lightPos = {40, -30, -20};
  Vec3 hidden = {-14.18f, -1.553f, -128.4f};
  ASSERT_EQ(InShadow(hidden), 1);
  shade = 99;
  Vec3 d = Unit(hidden.x, hidden.y, hidden.z);
  EXPECT_GT(HitFloor(Origin, d, GetMirrorBallStore().floorPlane, &shade), 0.0f);
  EXPECT_EQ(shade, 0);
}

TEST_F(MirrorBallTest, BallIsHitAtItsNearSide) {
  Vec3 centre = {0, -9, -100};
  float distance = std::sqrt(81.0f + 10000.0f);
  Vec3 toCentre = Unit(centre.x, centre.y, centre.z);
  float c = GetMirrorBallStore().ballRecord[4];
  Vec3 v = {0, 18, 200};  // 2 (origin - centre)
  uint8_t shade;
  EXPECT_NEAR(HitBall(Origin, toCentre, GetMirrorBallStore().ballRecord, &shade, c, v), distance - 10, 1e-3f);

  // Grazing: the tangent leaves the centre direction at asin(10 / distance).
  float tangent = std::asin(10.0f / distance);
  float base = std::atan2(centre.y, -centre.z);
  for (float offset : {-0.001f, 0.001f}) {
    float a = base - tangent + offset;
    Vec3 d = {0, std::sin(a), -std::cos(a)};
    float t = HitBall(Origin, d, GetMirrorBallStore().ballRecord, &shade, c, v);
    if (offset > 0)
      EXPECT_GT(t, 0.0f) << "just inside the silhouette";
    else
      EXPECT_EQ(t, 0.0f) << "just outside the silhouette";
  }
  EXPECT_EQ(HitBall(Origin, Unit(1, 0, -1), GetMirrorBallStore().ballRecord, &shade, c, v), 0.0f);
  EXPECT_EQ(shade, 30) << "a miss still sets the ball's dark blue";
}

TEST_F(MirrorBallTest, BallMirrorsTheFloorBelowAndTheDarkSkyAbove) {
  uint8_t shade;
  Vec3 centre = {0, -9, -100};
  // Lower part: the mirror ray goes down to the floor and takes its shade there.
  Vec3 low = Unit(0, -2, -100);
  ASSERT_EQ(TraceRay(Origin, low, &shade, 2), 2);
  Vec3 p = GetMirrorBallStore().lastHitPoint;  // HitFloor overwrote it with the reflected floor point
  // Recompute the mirror ray from the hit geometry.
  float c = GetMirrorBallStore().ballRecord[4];
  Vec3 v = {0, 18, 200};
  uint8_t ballShade;
  float t = HitBall(Origin, low, GetMirrorBallStore().ballRecord, &ballShade, c, v);
  Vec3 hit = {low.x * t, low.y * t, low.z * t};
  Vec3 n = Unit(hit.x - centre.x, hit.y - centre.y, hit.z - centre.z);
  float dn = low.x * n.x + low.y * n.y + low.z * n.z;
  Vec3 r = Unit(low.x - 2 * dn * n.x, low.y - 2 * dn * n.y, low.z - 2 * dn * n.z);
  uint8_t floorShade = 0;
  ASSERT_GT(HitFloor(hit, r, GetMirrorBallStore().floorPlane, &floorShade), 0.0f);
  EXPECT_EQ(shade, floorShade);
  EXPECT_NEAR(p.y, 10 + 0.09f * p.z, 1e-3f) << "the last hit point lies on the floor";
  // Upper part: the mirror ray climbs away from the floor; with the light behind the ball it
  // shows the ball's own dark blue.
  ASSERT_EQ(TraceRay(Origin, Unit(0, -16, -100), &shade, 2), 2);
  EXPECT_EQ(shade, 30);
}

// The surface normal is the offset from the centre divided by the radius and then normalised
// once more; the mirror ray and the floor point it reaches follow it to the last bit.
TEST_F(MirrorBallTest, MirrorRayLeavesAlongTheNormalOfOffsetOverRadius) {
  const Vec3 centre = {0, -9, -100};
  const float radius = 10;
  auto normalized = [](Vec3 a) {
    float v[3] = {a.x, a.y, a.z};
    NormalizeVector(v);
    return Vec3{v[0], v[1], v[2]};
  };
  int floorHits = 0, mismatches = 0;
  for (int y = -25; y <= 0; ++y)
    for (int x = -25; x <= 25; ++x) {
      Vec3 d = normalized({float(x), float(y), -256});
      uint8_t shade;
      float t = HitBall(Origin, d, GetMirrorBallStore().ballRecord, &shade, GetMirrorBallStore().ballRecord[4], {0, 18, 200});
      if (t == 0) continue;
      Vec3 traced = GetMirrorBallStore().lastHitPoint;
      Vec3 p = {d.x * t, d.y * t, d.z * t};
      Vec3 n = normalized({(p.x - centre.x) / radius, (p.y - centre.y) / radius,
                           (p.z - centre.z) / radius});
      float dn = d.x * n.x + d.y * n.y + d.z * n.z;
      Vec3 r = normalized({d.x - 2 * dn * n.x, d.y - 2 * dn * n.y, d.z - 2 * dn * n.z});
      uint8_t floorShade;
      if (HitFloor(p, r, GetMirrorBallStore().floorPlane, &floorShade) == 0) continue;
      ++floorHits;
      if (traced.x != GetMirrorBallStore().lastHitPoint.x || traced.y != GetMirrorBallStore().lastHitPoint.y || traced.z != GetMirrorBallStore().lastHitPoint.z)
        ++mismatches;
    }
  ASSERT_GT(floorHits, 100);
  EXPECT_EQ(mismatches, 0) << "of " << floorHits << " reflected floor points";
}

TEST_F(MirrorBallTest, HighlightShowsOnlyWithTheLightInFront) {
  auto brightest = [] {
    int best = 0;
    for (int y = -48; y <= 2; ++y)
      for (int x = -26; x <= 26; ++x) {
        uint8_t shade;
        if (TraceRay(Origin, Unit(float(x), float(y), -256), &shade, 2) == 2 && shade > best)
          best = shade;
      }
    return best;
  };
  GetMirrorBallStore().lightPos = {-60, -30, -520};
  EXPECT_LT(brightest(), 100);
  GetMirrorBallStore().lightPos = {0, -30, -20};
  EXPECT_GT(brightest(), 200);
}

TEST_F(MirrorBallTest, TraceRayClassesByMode) {
  const Vec3 down = Unit(0, 40, -256);
  const Vec3 ball = Unit(0, -23, -256);
  const Vec3 sky = Unit(0, -70, -256);
  struct Case {
    Vec3 direction;
    uint8_t mode, hitClass;
  } cases[] = {
      {down, 0, 0}, {down, 1, 1}, {down, 2, 0}, {down, 3, 1},
      {ball, 0, 0}, {ball, 1, 0}, {ball, 2, 2}, {ball, 3, 2},
      {sky, 1, 0},  {sky, 3, 0},
  };
  for (const Case& c : cases) {
    uint8_t shade = 99;
    EXPECT_EQ(TraceRay(Origin, c.direction, &shade, c.mode), c.hitClass)
        << c.direction.y << " mode " << int(c.mode);
    if (c.hitClass == 0) {
      EXPECT_EQ(shade, 0);
    }
  }
  uint8_t shade;
  ASSERT_EQ(TraceRay(Origin, down, &shade, 1), 1);
  EXPECT_NEAR(GetMirrorBallStore().tracedPoint.y, 10 + 0.09f * GetMirrorBallStore().tracedPoint.z, 1e-3f);
  EXPECT_EQ(GetMirrorBallStore().shadowFlag, 0);
}

TEST_F(MirrorBallTest, TraceRaySetsTheShadowFlagOnAShadowedFloorPoint) {
  GetMirrorBallStore().lightPos = {40, -30, -20};
  Vec3 d = Unit(-14.18f, -1.553f, -128.4f);
  uint8_t shade = 99;
  EXPECT_EQ(TraceRay(Origin, d, &shade, 3), 1);
  EXPECT_EQ(shade, 0);
  EXPECT_EQ(GetMirrorBallStore().shadowFlag, 1);
  TraceRay(Origin, Unit(0, 40, -256), &shade, 1);
  EXPECT_EQ(GetMirrorBallStore().shadowFlag, 0) << "each trace starts with the flag clear";
}

TEST_F(MirrorBallTest, BlockClassComesFromItsOwnEdgeSamples) {
  // Block row q = 2, column c = 3: edge-row samples 96..127 of rows 2 and 3, edge-column
  // samples 64..95 of columns 3 and 4.
  struct Sample {
    bool row;
    int line, index;
    uint8_t hitClass;
  };
  struct Case {
    const char* what;
    std::vector<Sample> samples;
    uint8_t expected;
  } cases[] = {
      {"nothing", {}, 0},
      {"one floor sample", {{true, 2, 100, 1}}, 1},
      {"floor on the lower edge", {{true, 3, 127, 1}}, 1},
      {"one ball sample", {{false, 70, 4, 2}}, 2},
      {"floor and ball", {{true, 3, 127, 1}, {false, 64, 3, 2}}, 3},
      {"ball then floor on the columns", {{false, 64, 3, 2}, {false, 65, 3, 1}}, 3},
      {"ball twice", {{false, 64, 3, 2}, {false, 65, 4, 2}}, 2},
      {"next block's column", {{true, 2, 128, 1}}, 0},
      {"next block row's line", {{false, 96, 3, 2}}, 0},
      {"edge row below the block", {{true, 4, 100, 1}}, 0},
      {"edge column right of the block", {{false, 70, 5, 2}}, 0},
  };
  for (const Case& c : cases) {
    ClearSamples();
    for (const Sample& s : c.samples)
      (s.row ? GetMirrorBallStore().edgeRows[s.line][s.index] : GetMirrorBallStore().edgeColumns[s.line][s.index]).hitClass = s.hitClass;
    EXPECT_EQ(ClassifyBlock(2, 3), c.expected) << c.what;
  }
}

TEST_F(MirrorBallTest, FilledFloorBlockFollowsTheExactTrace) {
  GetMirrorBallStore().lightPos = {GetMirrorBallStore().lightPathX[209], -30, GetMirrorBallStore().lightPathZ[0]};
  RenderTracedFrame(-160, -80, 160, 80, Origin);
  for (int c : {0, 1, 8, 9}) {
    ASSERT_EQ(ClassifyBlock(4, c), 1) << c;
    int worst = 0;
    for (int y = 48; y < 80; ++y)
      for (int x = -160 + 32 * c; x < -128 + 32 * c; ++x) {
        uint8_t shade;
        ASSERT_EQ(TraceRay(Origin, Unit(float(x), float(y), -256), &shade, 1), 1);
        int diff = std::abs(PixelBlue[At(x + 160, y + 100)] - PixelBlue[GetMirrorBallStore().shadeTable[shade]]);
        if (diff > worst) worst = diff;
      }
    EXPECT_LE(worst, 8) << "block column " << c;
  }
}

TEST_F(MirrorBallTest, FillBlockLooksForShadowsOnlyOnLinesWithAShadowedEnd) {
  GetMirrorBallStore().lightPos = {40, -30, -20};
  const Vec3 middle = {-14.18f, -1.553f, -128.4f};
  const Vec3 left = {middle.x - 40, middle.y, middle.z};
  const Vec3 right = {middle.x + 40, middle.y, middle.z};
  ASSERT_EQ(InShadow(left), 0);
  ASSERT_EQ(InShadow(right), 0);
  ASSERT_EQ(InShadow(middle), 1);
  ClearSamples();
  // Block (-160, -48): lines 32..63 of edge columns 0 and 1.
  for (int j = 32; j < 64; ++j) {
    GetMirrorBallStore().edgeColumns[j][0] = {left, 1, 0};
    GetMirrorBallStore().edgeColumns[j][1] = {right, 1, 0};
  }
  GetMirrorBallStore().edgeColumns[40][0].shadow = 1;  // one line with a shadowed end
  FillBlock(Origin, GetMirrorBallStore().floorPlane, -160, -48);
  const int row = 100 - 48;
  EXPECT_NE(At(16, row), 0) << "no shadowed end: the shadow in the middle is not drawn";
  EXPECT_EQ(At(16, row + 8), 0) << "a shadowed end: every pixel is tested";
  EXPECT_EQ(At(0, row + 8), At(0, row)) << "unshadowed pixels of that line are lit as before";
  EXPECT_EQ(At(32, row), Marker) << "the block is 32 pixels wide";
}

TEST_F(MirrorBallTest, TracedFrameDrawsBlockRowsOneToFourOnly) {
  GetMirrorBallStore().lightPos = {GetMirrorBallStore().lightPathX[209], -30, GetMirrorBallStore().lightPathZ[0]};
  RenderTracedFrame(-160, -80, 160, 80, Origin);
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(At(x, y), Marker) << x << "," << y;
  for (int y = 180; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(At(x, y), Marker) << x << "," << y;
  for (int y = 52; y < 180; ++y)
    for (int x = 0; x < W; ++x) ASSERT_NE(At(x, y), Marker) << x << "," << y;
}

TEST_F(MirrorBallTest, TracedFrameClassifiesSkyBallAndFloorBlocks) {
  GetMirrorBallStore().lightPos = {GetMirrorBallStore().lightPathX[209], -30, GetMirrorBallStore().lightPathZ[0]};
  RenderTracedFrame(-160, -80, 160, 80, Origin);
  // Block row 1 sees only sky, except the two columns that hold the top of the ball.
  for (int c = 0; c < 10; ++c) EXPECT_EQ(ClassifyBlock(1, c), (c == 4 || c == 5) ? 2 : 0) << c;
  for (int y = 52; y < 84; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(At(x, y), 0) << x << "," << y;
  // The ball's lower half meets the horizon of the floor: both are traced there.
  EXPECT_EQ(ClassifyBlock(2, 4), 3);
  EXPECT_EQ(ClassifyBlock(2, 5), 3);
  // The ball's image: centre (0, -9, -100) is seen at screen (160, 77); its top edge, beyond the
  // square the ball is looked for in, is still drawn because its block is traced against it.
  EXPECT_NE(At(160, 77), 0);
  EXPECT_NE(At(160, 55), 0);
  EXPECT_EQ(At(160, 50), Marker);
  // The near floor fills the bottom block row.
  for (int c = 0; c < 10; ++c) EXPECT_EQ(ClassifyBlock(4, c), 1) << c;
}

// The traced frame as first written, every ray through TraceRay one by one, to hold the
// four-ray floor lines to.
Vec3 NormalizedAsWritten(Vec3 a) {
  float v[3] = {a.x, a.y, a.z};
  NormalizeVector(v);
  return {v[0], v[1], v[2]};
}

void StoreSampleAsWritten(EdgeSample* sample, uint8_t hitClass) {
  sample->point = GetMirrorBallStore().tracedPoint;
  sample->hitClass = hitClass;
  sample->shadow = GetMirrorBallStore().shadowFlag;
}

void RenderTracedFrameAsWritten(int x0, int y0, int x1, int y1, const Vec3& origin) {
  float s = -256.0f * GetMirrorBallStore().ballRecord[3] / GetMirrorBallStore().ballRecord[2];
  uint8_t shade;
  for (int r = 0; r < 6; ++r) {
    int y = y0 + 32 * r;
    Vec3 dL = NormalizedAsWritten({float(x0), float(y), -256.0f});
    Vec3 dR = NormalizedAsWritten({float(x1), float(y), -256.0f});
    Vec3 delta = {dR.x - dL.x, dR.y - dL.y, dR.z - dL.z};
    for (int i = 0; i <= 320; ++i) {
      float fi = float(i);
      Vec3 d = {dL.x + fi * delta.x / 320.0f, dL.y + fi * delta.y / 320.0f,
                dL.z + fi * delta.z / 320.0f};
      StoreSampleAsWritten(&GetMirrorBallStore().edgeRows[r][i], TraceRay(origin, d, &shade, 1));
    }
  }
  for (int y = y0; y <= y1; ++y)
    for (int k = 0; k <= 10; ++k) {
      int x = x0 + 32 * k;
      Vec3 d = NormalizedAsWritten({float(x), float(y), -256.0f});
      uint8_t mode = (-s < x && x < s && -s < y && y < s) ? 3 : 1;
      StoreSampleAsWritten(&GetMirrorBallStore().edgeColumns[y - y0][k], TraceRay(origin, d, &shade, mode));
    }
  for (int q = 1; q <= 4; ++q)
    for (int c = 0; c <= 9; ++c) {
      uint8_t v = ClassifyBlock(q, c);
      int xL = x0 + 32 * c, yT = y0 + 32 * q;
      if (v == 1 && GetMirrorBallStore().edgeRows[q][32 * c].hitClass == 1 && GetMirrorBallStore().edgeRows[q][32 * c + 32].hitClass == 1 &&
          GetMirrorBallStore().edgeColumns[32 * q][c].hitClass == 1 && GetMirrorBallStore().edgeColumns[32 * q + 32][c].hitClass == 1) {
        FillBlock(origin, GetMirrorBallStore().floorPlane, xL, yT);
        continue;
      }
      for (int y = yT; y < yT + 32; ++y) {
        uint16_t* out = BackBuffer + (y + 100) * 320 + (xL + 160);
        if (v == 0) {
          for (int m = 0; m < 32; ++m) out[m] = GetMirrorBallStore().shadeTable[0];
          continue;
        }
        Vec3 dL = NormalizedAsWritten({float(xL), float(y), -256.0f});
        Vec3 dR = NormalizedAsWritten({float(xL + 32), float(y), -256.0f});
        Vec3 delta = {dR.x - dL.x, dR.y - dL.y, dR.z - dL.z};
        for (int m = 0; m < 32; ++m) {
          float fm = float(m);
          Vec3 d = {dL.x + fm * delta.x / 32.0f, dL.y + fm * delta.y / 32.0f,
                    dL.z + fm * delta.z / 32.0f};
          TraceRay(origin, d, &shade, v);
          out[m] = GetMirrorBallStore().shadeTable[shade];
        }
      }
    }
}

bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct TracerState {
  std::vector<uint16_t> frame;
  std::vector<uint8_t> rows, columns;
  Vec3 lastHit, traced;
  uint8_t shadowFlag;
};

TracerState CaptureTracer(const std::vector<uint16_t>& frame) {
  TracerState t{frame, {}, {}, GetMirrorBallStore().lastHitPoint, GetMirrorBallStore().tracedPoint, GetMirrorBallStore().shadowFlag};
  // Field by field: the samples' padding bytes are nobody's.
  for (const auto& line : GetMirrorBallStore().edgeRows)
    for (const EdgeSample& e : line) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&e.point);
      t.rows.insert(t.rows.end(), b, b + sizeof e.point);
      t.rows.push_back(e.hitClass);
      t.rows.push_back(e.shadow);
    }
  for (const auto& line : GetMirrorBallStore().edgeColumns)
    for (const EdgeSample& e : line) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&e.point);
      t.columns.insert(t.columns.end(), b, b + sizeof e.point);
      t.columns.push_back(e.hitClass);
      t.columns.push_back(e.shadow);
    }
  return t;
}

TEST_F(MirrorBallTest, FourRayFloorLinesMatchTheRayByRayFrame) {
  // Lights along the approach and the orbit, low ones that throw long shadows over traced
  // floor blocks, and origins off the camera's own; two frames each, since a sky sample keeps
  // the floor point of the ray before it, even from the frame before.
  struct Case {
    Vec3 light, origin;
  } cases[] = {{{GetMirrorBallStore().lightPathX[209], -30, -520}, Origin},
               {{GetMirrorBallStore().lightPathX[209], -30, GetMirrorBallStore().lightPathZ[1]}, Origin},
               {{GetMirrorBallStore().lightPathX[0], -30, GetMirrorBallStore().lightPathZ[0]}, Origin},
               {{GetMirrorBallStore().lightPathX[40], -30, GetMirrorBallStore().lightPathZ[100]}, Origin},
               {{GetMirrorBallStore().lightPathX[90], -30, GetMirrorBallStore().lightPathZ[170]}, Origin},
               {{-10, -12, -40}, Origin},
               {{30, -9.5f, -160}, Origin},
               {{GetMirrorBallStore().lightPathX[20], -30, GetMirrorBallStore().lightPathZ[60]}, {0.5f, -1.0f, 3.0f}},
               {{-60, -30, -520}, {-2.0f, 1.5f, -10.0f}}};
  for (const Case& c : cases) {
    GetMirrorBallStore().lightPos = c.light;
    ClearSamples();
    GetMirrorBallStore().lastHitPoint = GetMirrorBallStore().tracedPoint = {7, 8, 9};
    std::fill(frame_.begin(), frame_.end(), Marker);
    RenderTracedFrame(-160, -80, 160, 80, c.origin);
    RenderTracedFrame(-160, -80, 160, 80, c.origin);
    const TracerState got = CaptureTracer(frame_);
    ClearSamples();
    GetMirrorBallStore().lastHitPoint = GetMirrorBallStore().tracedPoint = {7, 8, 9};
    std::fill(frame_.begin(), frame_.end(), Marker);
    RenderTracedFrameAsWritten(-160, -80, 160, 80, c.origin);
    RenderTracedFrameAsWritten(-160, -80, 160, 80, c.origin);
    const TracerState want = CaptureTracer(frame_);
    ASSERT_EQ(got.frame, want.frame) << c.light.x << " " << c.light.z;
    ASSERT_EQ(got.rows, want.rows) << c.light.x << " " << c.light.z;
    ASSERT_EQ(got.columns, want.columns) << c.light.x << " " << c.light.z;
    EXPECT_TRUE(SameBits(got.lastHit, want.lastHit));
    EXPECT_TRUE(SameBits(got.traced, want.traced));
    EXPECT_EQ(got.shadowFlag, want.shadowFlag);
  }
}

void TraceBlockAsWritten(const Vec3& origin, int xL, int yT, uint8_t mode) {
  for (int y = yT; y < yT + 32; ++y) {
    uint16_t* out = BackBuffer + (y + 100) * 320 + (xL + 160);
    if (mode == 0) {
      for (int m = 0; m < 32; ++m) out[m] = GetMirrorBallStore().shadeTable[0];
      continue;
    }
    Vec3 dL = NormalizedAsWritten({float(xL), float(y), -256.0f});
    Vec3 dR = NormalizedAsWritten({float(xL + 32), float(y), -256.0f});
    Vec3 delta = {dR.x - dL.x, dR.y - dL.y, dR.z - dL.z};
    for (int m = 0; m < 32; ++m) {
      float fm = float(m);
      Vec3 d = {dL.x + fm * delta.x / 32.0f, dL.y + fm * delta.y / 32.0f, dL.z + fm * delta.z / 32.0f};
      uint8_t shade;
      TraceRay(origin, d, &shade, mode);
      out[m] = GetMirrorBallStore().shadeTable[shade];
    }
  }
}

TEST_F(MirrorBallTest, FourRayBlocksMatchTheRayByRayOnesWithTheTracersMemory) {
  // Blocks anywhere on the screen, not only on the frame's grid, so that a block's last ray
  // falls on the floor, the ball, its rim and the sky; lights behind the ball, in front of it
  // (the highlight) and low over the floor; every mode including one past 3.
  const Vec3 lights[] = {{-60, -30, -520}, {GetMirrorBallStore().lightPathX[0], -30, GetMirrorBallStore().lightPathZ[0]}, {-10, -12, -40},
                         {20, -25, -70},   {0, -40, 10},                         {30, -9.5f, -160}};
  const Vec3 origins[] = {Origin, {0.5f, -1.0f, 3.0f}};
  for (const Vec3& light : lights)
    for (const Vec3& origin : origins)
      for (int mode = 0; mode <= 4; ++mode)
        for (int y = -100; y <= 68; y += 12)
          for (int x = -160; x <= 128; x += 18) {
            GetMirrorBallStore().lightPos = light;
            GetMirrorBallStore().lastHitPoint = GetMirrorBallStore().tracedPoint = {7, 8, 9};
            GetMirrorBallStore().shadowFlag = 5;
            TraceBlockAt(origin, x, y, uint8_t(mode));
            const std::vector<uint16_t> got = frame_;
            const Vec3 lastHit = GetMirrorBallStore().lastHitPoint, traced = GetMirrorBallStore().tracedPoint;
            const uint8_t flag = GetMirrorBallStore().shadowFlag;
            GetMirrorBallStore().lastHitPoint = GetMirrorBallStore().tracedPoint = {7, 8, 9};
            GetMirrorBallStore().shadowFlag = 5;
            TraceBlockAsWritten(origin, x, y, uint8_t(mode));
            ASSERT_EQ(got, frame_) << light.z << " " << mode << " " << x << "," << y;
            ASSERT_TRUE(SameBits(lastHit, GetMirrorBallStore().lastHitPoint)) << light.z << " " << mode << " " << x << "," << y;
            ASSERT_TRUE(SameBits(traced, GetMirrorBallStore().tracedPoint)) << light.z << " " << mode << " " << x << "," << y;
            ASSERT_EQ(flag, GetMirrorBallStore().shadowFlag) << light.z << " " << mode << " " << x << "," << y;
          }
}

TEST(MirrorBallVectors, NormalizedGivesNormalizeVectorsBitsForEveryVector) {
  std::vector<Vec3> cases = {{0, 0, 0},        {-0.0f, 0, 0},    {3, 4, 0},
                             {1e-30f, 0, 0},   {1e-20f, 2e-20f, -3e-20f},
                             {3e19f, -3e19f, 3e19f}, {1e38f, 1e38f, 0},
                             {INFINITY, 1, 0}, {NAN, 0, 0},      {-160, -80, -256}};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return float(int32_t(seed >> 4) - (1 << 27)) / float(1 << (seed % 24));
  };
  for (int i = 0; i < 20000; ++i) cases.push_back({next(), next(), next()});
  for (int x = -160; x <= 160; x += 7)
    for (int y = -80; y <= 80; y += 5) cases.push_back({float(x), float(y), -256.0f});
  for (const Vec3& a : cases) {
    float v[3] = {a.x, a.y, a.z};
    NormalizeVector(v);
    const Vec3 n = Normalized(a);
    const float got[3] = {n.x, n.y, n.z};
    ASSERT_EQ(std::memcmp(got, v, sizeof v), 0) << a.x << " " << a.y << " " << a.z;
  }
}

TEST_F(MirrorBallTest, FadeStepMatchesTheLookupOfEveryPixelValueInBothFormats) {
  for (const int bits : {16, 15}) {
    BitsPerPixel = uint8_t(bits);
    SetUpPixelFormat();
    for (const int k : {0, 1, 2, 13, 29, 255, 300})
      for (const int fill : {0, 1}) {
        for (int i = 0; i < W * H; ++i) frame_[i] = uint16_t(i + fill * 51200);
        const std::vector<uint16_t> start = frame_;
        RaiseBand(k);
        for (int i = 0; i < W * H; ++i) {
          const uint16_t p = start[i];
          const int red = PixelRed[p] + k, green = PixelGreen[p] + k, blue = PixelBlue[p] + k;
          const uint16_t want = i >= 20 * W && i < 180 * W
                                    ? LookupPixel(red > 255 ? 255 : red, green > 255 ? 255 : green,
                                                  blue > 255 ? 255 : blue)
                                    : p;
          ASSERT_EQ(frame_[i], want) << bits << " " << k << " " << p;
        }
      }
  }
  UseShowPixelFormat();
}

}  // namespace
