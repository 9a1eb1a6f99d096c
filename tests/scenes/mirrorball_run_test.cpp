// The mirror ball played on the headless machine: its first frame, the approach's fixed length,
// the orbit keyed to the music, the fade to white and Esc during the orbit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "platform/null/headless.h"
#include "scenes/mirrorball_internal.h"
#include "show/music.h"
#include "show/random.h"
#include "show/scene.h"
#include "tests/support/scene_run.h"

using namespace kelva2d;
using namespace quillmere;
using namespace quillmere::mirrorball;

namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr uint16_t Marker = 0x1234;  // what the previous scene left in the back buffer

using MirrorBallRun = SceneRun;

// The show's set-up around the mirror ball alone, the light at its start and the noise
// generator seeded with 1: the music starts at `position`; Esc is pressed and held after
// `seconds` of graphics mode (never when < 0).
MirrorBallRun RunMirrorBall(int position, double seconds) {
  SceneRunSteps steps;
  steps.beforeLoad = [] {
    GetMirrorBallStore().lightPos = {-60, -30, -520};
    std::fill(BackBuffer, BackBuffer + W * H, Marker);
  };
  steps.beforePlay = [] { SeedRandom(1); };
  steps.settleRefreshes = 3;
  return RunSceneHeadless(LoadMirrorBall, PlayMirrorBall, FreeMirrorBall, position, seconds, steps);
}

bool AllBlack(const std::vector<uint16_t>& frame) {
  return std::all_of(frame.begin(), frame.end(), [](uint16_t p) { return p == 0; });
}

class MirrorBallRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
};

TEST_F(MirrorBallRunTest, FirstFrameIsTheTracedBallUnderTheOverlayAndNoise) {
  MirrorBallRun run = RunMirrorBall(9, 0.2);
  EXPECT_EQ(run.result, 1);
  size_t first = 0;
  while (first < run.frames.size() && AllBlack(run.frames[first])) ++first;
  ASSERT_LT(first, run.frames.size());

  // The same frame step by step: the top cleared, the light 8 units nearer, traced, the
  // overlay, noise of 185.
  std::vector<uint16_t> expected(W * H, Marker);
  std::fill(expected.begin(), expected.begin() + 20000, 0);
  uint16_t* saved = BackBuffer;
  BackBuffer = expected.data();
  Sprite overlay{};
  LoadSprite("zorb1.rgb", "quilmere.dat", &overlay);
  // The caption fits between the ball and the bottom bar, centred; its surround is the
  // colour key so the floor shows through.
  EXPECT_EQ(overlay.width, 218);
  EXPECT_EQ(overlay.height, 40);
  int opaque = 0;
  for (int i = 0; i < overlay.width * overlay.height; ++i) opaque += overlay.pixels[i] != 0;
  EXPECT_GT(opaque, overlay.width * overlay.height / 5);
  EXPECT_LT(opaque, overlay.width * overlay.height * 3 / 4);
  EXPECT_EQ(overlay.pixels[0], 0);
  EXPECT_EQ(overlay.pixels[overlay.width * overlay.height - 1], 0);
  GetMirrorBallStore().lightPos = {GetMirrorBallStore().lightPathX[209], -30, -512};
  RenderTracedFrame(-160, -80, 160, 80, {0, 0, 0});
  DrawTable.BlitBuffer(51, 138, overlay);
  SeedRandom(1);
  NoiseBurst(185);
  FreeSprite(&overlay);
  BackBuffer = saved;
  ASSERT_EQ(run.frames[first], expected);
}

TEST_F(MirrorBallRunTest, ApproachTakesFiftyFourFramesThenTheOrbitFollowsTheMusic) {
  // Started past position 14, the orbit shows one frame (light at path entries 209 and 0),
  // then the 30 fade steps end the scene.
  MirrorBallRun run = RunMirrorBall(15, -1);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(GetMirrorBallStore().lightPos.x, GetMirrorBallStore().lightPathX[209]);
  EXPECT_EQ(GetMirrorBallStore().lightPos.z, GetMirrorBallStore().lightPathZ[0]);
  // The fade brings every pixel of the picture band to white; the top bar keeps the black of
  // the approach's clears, the bottom one what the scene found there.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint16_t p = run.last[y * W + x];
      uint16_t expected = y < 20 ? 0 : y < 180 ? 0xFFFF : Marker;
      ASSERT_EQ(p, expected) << x << "," << y;
    }
  // The approach's frames are the ones with noise over the black rows 20 to 51 (the fade
  // lightens those rows evenly): 54 of them, each a new picture.
  auto noisy = [](const std::vector<uint16_t>& frame) {
    int lit = 0;
    for (int i = 20 * W; i < 52 * W; ++i) lit += frame[i] != 0;
    return lit > 0 && lit < 32 * W;
  };
  int approach = 0;
  size_t lastNoisy = 0;
  for (size_t i = 0; i < run.frames.size(); ++i)
    if (noisy(run.frames[i]) && (i == 0 || run.frames[i] != run.frames[i - 1]))
      ++approach, lastNoisy = i;
  EXPECT_EQ(approach, 54);
  // Then one orbit frame and 30 fade steps of two ticks each.
  EXPECT_GE(run.frames.size() - lastNoisy, 60u);
}

TEST_F(MirrorBallRunTest, EscDuringTheOrbitReturnsBeforeDrawing) {
  MirrorBallRun run = RunMirrorBall(9, 2.0);
  EXPECT_EQ(run.result, 1);
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.last, run.frames.back());
  // The light left the approach's line for its orbit.
  EXPECT_NE(GetMirrorBallStore().lightPos.x, GetMirrorBallStore().lightPathX[209]);
  // The orbit frame: rows 20 to 51 black, the ball at the centre, the overlay in place.
  const std::vector<uint16_t>& shown = run.frames.back();
  for (int y = 20; y < 52; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(shown[y * W + x], 0) << x << "," << y;
  EXPECT_NE(shown[77 * W + 160], 0);
  int warm = 0;  // the overlay's gold lettering
  for (int y = 138; y < 178; ++y)
    for (int x = 51; x < 269; ++x) {
      uint16_t p = shown[y * W + x];
      warm += PixelRed[p] > PixelBlue[p] + 40;
    }
  EXPECT_GT(warm, 500);
}

}  // namespace
