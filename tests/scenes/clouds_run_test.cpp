// The clouds scene played on the headless machine: its first frames, its three phases keyed to
// the music, its dark noisy ending and Esc in the middle of the flight.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/keyboard.h"
#include "engine2d/video.h"
#include "platform/null/headless.h"
#include "scenes/clouds_internal.h"
#include "show/music.h"
#include "tests/support/scene_run.h"

using namespace kelva2d;
using namespace quillmere;
using namespace quillmere::clouds;

namespace {

constexpr int W = 320;
constexpr int H = 200;

using CloudsRun = SceneRun;

// The show's set-up around the clouds alone, with the camera at its start: the music starts at
// `position`; Esc is pressed and held after `seconds` of graphics mode (never when < 0).
CloudsRun RunClouds(int position, double seconds) {
  SceneRunSteps steps;
  steps.beforeLoad = [] {
    GetCloudsStore().cloudCamX = 0;
    GetCloudsStore().cloudCamZ = 0;
    GetCloudsStore().cloudAngle = 245;
  };
  steps.settleRefreshes = 3;
  return RunSceneHeadless(LoadClouds, PlayClouds, FreeClouds, position, seconds, steps);
}

bool AllBlack(const std::vector<uint16_t>& frame) {
  return std::all_of(frame.begin(), frame.end(), [](uint16_t p) { return p == 0; });
}

// The frame the fill makes for brightness n at the camera and angle given.
std::vector<uint16_t> ExpectedFrame(int n, float camX, float camZ, uint8_t angle) {
  std::vector<uint16_t> frame(W * H);
  uint16_t* saved = BackBuffer;
  BackBuffer = frame.data();
  float savedX = GetCloudsStore().cloudCamX, savedZ = GetCloudsStore().cloudCamZ;
  uint8_t savedAngle = GetCloudsStore().cloudAngle;
  GetCloudsStore().cloudCamX = camX;
  GetCloudsStore().cloudCamZ = camZ;
  GetCloudsStore().cloudAngle = angle;
  LoadClouds();
  CastCloudGrid();
  FillClouds(n, CloudTexture());
  FreeClouds();
  GetCloudsStore().cloudCamX = savedX;
  GetCloudsStore().cloudCamZ = savedZ;
  GetCloudsStore().cloudAngle = savedAngle;
  BackBuffer = saved;
  return frame;
}

class CloudsRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
};

TEST_F(CloudsRunTest, FadesInFromWhiteRollingOneStepPerFrame) {
  CloudsRun run = RunClouds(6, 0.3);
  EXPECT_EQ(run.result, 1);
  size_t first = 0;
  while (first < run.frames.size() && AllBlack(run.frames[first])) ++first;
  ASSERT_LT(first + 1, run.frames.size());
  // First frame: n = 258 at angle 245; second: n = 256, angle 246, 135 units further on.
  std::vector<uint16_t> one = ExpectedFrame(258, 0, 0, 245);
  std::vector<uint16_t> two = ExpectedFrame(256, 0, 135, 246);
  ASSERT_EQ(run.frames[first], one);
  ASSERT_EQ(run.frames[first + 1], two);
  // Nearly white at first: only the darkest near points show any colour.
  int white = std::count(one.begin(), one.end(), uint16_t(0xFFFF));
  EXPECT_GT(white, W * H / 3);
  EXPECT_LT(white, W * H);
}

TEST_F(CloudsRunTest, PhasesLastSixtyNineThenTheMusicThenOneHundredSixtyOneFrames) {
  // Started past position 8, the cruise shows exactly one frame: 69 + 1 + 161 frames, each
  // turning the view one step and flying 135 units on; the last 162 also drift sideways.
  CloudsRun run = RunClouds(9, -1);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(GetCloudsStore().cloudAngle, uint8_t(245 + 231));
  EXPECT_EQ(GetCloudsStore().cloudCamZ, 231 * 135.0f);
  EXPECT_EQ(GetCloudsStore().cloudCamX, -162 * 60.0f);

  // The end: black above and below the band (no noise there, every shade at n = -200 is dark),
  // grey noise pairs inside it.
  int noise = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint16_t p = run.last[y * W + x];
      bool grey = PixelRed[p] >= 40 && PixelRed[p] == PixelBlue[p];
      if (y < 20 || y >= 180) {
        ASSERT_LE(PixelGreen[p], 56) << x << "," << y;
      } else {
        noise += grey;
      }
    }
  EXPECT_GT(noise, 5000);
}

TEST_F(CloudsRunTest, CruiseLastsWhileThePositionIsAtMostEight) {
  // From position 8 the cruise runs until the song reaches position 9: many frames, not one.
  CloudsRun run = RunClouds(8, -1);
  EXPECT_EQ(run.result, 0);
  int frames = int(GetCloudsStore().cloudCamZ / 135.0f);
  int cruise = frames - 69 - 161;
  EXPECT_GT(cruise, 20);
  EXPECT_EQ(GetCloudsStore().cloudCamX, -(cruise + 161) * 60.0f);
  EXPECT_EQ(GetCloudsStore().cloudAngle, uint8_t(245 + frames));
}

TEST_F(CloudsRunTest, EscDuringTheFlightReturnsBeforeDrawing) {
  CloudsRun run = RunClouds(6, 2.0);
  EXPECT_EQ(run.result, 1);
  // Nothing was drawn after the last frame shown.
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.last, run.frames.back());
  EXPECT_GT(GetCloudsStore().cloudCamZ, 69 * 135.0f) << "Esc came during the cruise";
}

}  // namespace
