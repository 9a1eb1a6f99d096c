// The level viewer's camera on levels and camera paths as they come from outside: NaN,
// infinite and huge values never reach a float-to-integer conversion, and the camera starts
// somewhere finite.
#include "tools/view3d/flight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "engine3d/render3d.h"
#include "platform/null/headless.h"

namespace {

using namespace zenthar3d;

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Huge = 3.0e38f;

class ViewerCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessConfigure(HeadlessOptions{});
    Close3d();
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    Init3d(320, 200, 16, 4, 1);  // the angle tables the flight reads
    ::testing::internal::GetCapturedStdout();
  }
  void TearDown() override { Close3d(); }
  static void Place(std::vector<Point3d> points) {
    Level3d level{};
    level.vertexCount = uint32_t(points.size());
    level.objectPoints = points.data();
    view3d::PlaceCameraInLevel(level);
  }
  static bool Finite() {
    for (int k = 0; k < 3; ++k)
      if (!std::isfinite(CameraPosition[k]) || !std::isfinite(CameraAngles[k])) return false;
    return true;
  }
};

TEST_F(ViewerCamera, StartsInTheMiddleOfTheFiniteVertices) {
  struct Case {
    const char* label;
    std::vector<Point3d> points;
    Point3d expected;
  };
  const Case cases[] = {
      {"plain", {{-10, 0, 4}, {30, 8, 12}}, {10, 4, 8}},
      {"a NaN vertex is left out", {{NaN, 0, 0}, {-10, 0, 4}, {30, 8, 12}}, {10, 4, 8}},
      {"an infinite vertex is left out", {{-10, 0, 4}, {0, -Inf, 0}, {30, 8, 12}}, {10, 4, 8}},
      {"huge ends do not overflow", {{-Huge, Huge, Huge}, {Huge, Huge, Huge / 2}}, {0, Huge, Huge * 0.75f}},
      {"nothing finite: the origin", {{NaN, NaN, NaN}, {Inf, 0, 0}}, {0, 0, 0}},
      {"no vertices: the origin", {}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CameraPosition[0] = CameraPosition[1] = CameraPosition[2] = 77;
    CameraAngles[1] = 9;
    Place(c.points);
    EXPECT_EQ(CameraPosition[0], c.expected.x);
    EXPECT_EQ(CameraPosition[1], c.expected.y);
    EXPECT_EQ(CameraPosition[2], c.expected.z);
    EXPECT_EQ(CameraAngles[1], 0);
  }
}

void PutLeFloat(uint8_t* p, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(bits >> (8 * i));
}

TEST_F(ViewerCamera, APathRecordWithAValueThatIsNotFiniteIsRefused) {
  const float good[6] = {0, 64, 0, 100, -20, 3000};
  uint8_t record[24];
  for (int k = 0; k < 6; ++k) PutLeFloat(record + 4 * k, good[k]);
  ASSERT_TRUE(view3d::PlaceCameraOnRecord(record));
  EXPECT_EQ(CameraAngles[1], 64);
  EXPECT_EQ(CameraPosition[2], 3000);
  for (int k = 0; k < 6; ++k)
    for (float bad : {NaN, Inf, -Inf}) {
      SCOPED_TRACE(testing::Message() << "value " << k << " = " << bad);
      uint8_t damaged[24];
      std::memcpy(damaged, record, sizeof damaged);
      PutLeFloat(damaged + 4 * k, bad);
      CameraPosition[0] = 5;
      EXPECT_FALSE(view3d::PlaceCameraOnRecord(damaged));
      EXPECT_EQ(CameraPosition[0], 5);  // unchanged
    }
}

TEST_F(ViewerCamera, StatusLineShowsValuesBeyondIntAtTheEnds) {
  struct Case {
    float x, y, z, turn;
    const char* line;
  };
  const Case cases[] = {
      {12.9f, -7.9f, 0.5f, 255.5f, "X 12 Y -7 Z 0 TURN 255"},
      {Huge, -Huge, 3.0e9f, 1.0e20f, "X 2147483647 Y -2147483648 Z 2147483647 TURN 2147483647"},
      {Inf, -Inf, 2147483520.0f, -2147483648.0f, "X 2147483647 Y -2147483648 Z 2147483520 TURN -2147483648"},
  };
  for (const Case& c : cases) {
    CameraPosition[0] = c.x;
    CameraPosition[1] = c.y;
    CameraPosition[2] = c.z;
    CameraAngles[1] = c.turn;
    EXPECT_EQ(view3d::StatusLine(), c.line);
  }
}

// Flying from a camera at the far ends of the float range keeps every value defined: the
// turn's table index comes from a saturated conversion, and nothing becomes NaN.
TEST_F(ViewerCamera, FlightFromTheEdgesOfTheRangeStaysDefined) {
  view3d::FlightKeys all;
  all.left = all.forward = all.sink = true;
  for (float start : {Huge, -Huge, 1.0e20f, 0.0f}) {
    SCOPED_TRACE(start);
    CameraPosition[0] = CameraPosition[1] = CameraPosition[2] = start;
    CameraAngles[1] = start;
    for (int frame = 0; frame < 4; ++frame) view3d::Fly(all);
    EXPECT_TRUE(Finite());
    EXPECT_FALSE(view3d::StatusLine().empty());
  }
  // From 0: three turns left wrap to 253, and the camera moved along the view.
  CameraPosition[0] = CameraPosition[1] = CameraPosition[2] = 0;
  CameraAngles[1] = 0;
  view3d::FlightKeys forward;
  forward.forward = true;
  view3d::Fly(forward);
  EXPECT_FLOAT_EQ(CameraPosition[2], 3.0f * CosTable[0]);
  view3d::FlightKeys left;
  left.left = true;
  for (int frame = 0; frame < 3; ++frame) view3d::Fly(left);
  EXPECT_EQ(CameraAngles[1], 253);
}

}  // namespace
