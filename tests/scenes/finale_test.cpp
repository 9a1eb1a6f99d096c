// The finale: the cross-fade, the brightness shift, the saw-tooth weight with its random
// steps, the noise bursts and their restarts, the dimming, the loader's size checks and runs
// on the headless machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "scenes/finale.h"
#include "scenes/finale_internal.h"
#include "show/music.h"
#include "show/random.h"
#include "tests/support/scene_run.h"
#include "tests/support/show_format.h"
#include "tests/support/sprite_archive.h"

using namespace kelva2d;
using namespace quillmere;

namespace {

using namespace quillmere::finale;

constexpr int W = 320;
constexpr int H = 200;

class FinaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseShowPixelFormat(); }
  void SetUp() override {
    saved_ = BackBuffer;
    BackBuffer = frame_.data();
    LastScancode = 0;
    for (int i = 0; i < 240 * 60; ++i) {
      a_[i] = LookupPixel(i % 256, 200, 8 * (i % 32));
      b_[i] = LookupPixel(248, i % 64 * 4, 16);
    }
    EndPicture(0) = Sprite{240, 60, a_.data()};
    EndPicture(1) = Sprite{240, 60, b_.data()};
  }
  void TearDown() override {
    BackBuffer = saved_;
    LastScancode = 0;
    EndPicture(0) = Sprite{};
    EndPicture(1) = Sprite{};
  }
  uint16_t At(int x, int y) const { return frame_[y * W + x]; }

  std::vector<uint16_t> frame_ = std::vector<uint16_t>(W * H, 0);
  std::vector<uint16_t> a_ = std::vector<uint16_t>(240 * 60), b_ = std::vector<uint16_t>(240 * 60);
  uint16_t* saved_ = nullptr;
};

TEST_F(FinaleTest, CrossFadeWeighsTheTwoPicturesWithTheLowEightBits) {
  for (int32_t s : {255, 0, 128, 300, -1}) {
    std::fill(frame_.begin(), frame_.end(), 0x0001);
    BlendEndPictures(s);
    const int w = s & 255;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint16_t want = 0x0001;
        if (x >= 40 && x < 280 && y >= 70 && y < 130) {
          const uint16_t p = a_[(y - 70) * 240 + x - 40], q = b_[(y - 70) * 240 + x - 40];
          want = LookupPixel((PixelRed[p] * w + PixelRed[q] * (255 - w)) >> 8,
                             (PixelGreen[p] * w + PixelGreen[q] * (255 - w)) >> 8,
                             (PixelBlue[p] * w + PixelBlue[q] * (255 - w)) >> 8);
        }
        ASSERT_EQ(At(x, y), want) << "s " << s << " at " << x << "," << y;
      }
  }
}

TEST_F(FinaleTest, BrightnessShiftClampsAndKeepsToTheBand) {
  struct Case {
    int32_t m;
    int r, g, b;
  } cases[] = {{0, 80, 120, 200}, {30, 110, 150, 230}, {80, 160, 200, 255},
               {-50, 30, 70, 150}, {-130, 0, 0, 70},   {-100000, 0, 0, 0}};
  for (const Case& c : cases) {
    std::fill(frame_.begin(), frame_.end(), LookupPixel(80, 120, 200));
    ShiftBrightness(c.m);
    for (int x = 0; x < W; ++x) {
      for (int y : {20, 100, 179}) ASSERT_EQ(At(x, y), LookupPixel(c.r, c.g, c.b)) << c.m;
      for (int y : {0, 19, 180, 199}) ASSERT_EQ(At(x, y), LookupPixel(80, 120, 200)) << c.m;
    }
  }
}

TEST_F(FinaleTest, BrightnessShiftMatchesTheLookupOfEveryPixelValueInBothFormats) {
  // All 65536 values pass through the band's 51200 pixels in two fills.
  for (const int bits : {16, 15}) {
    BitsPerPixel = uint8_t(bits);
    SetUpPixelFormat();
    for (const int32_t m : {0, 1, -1, 7, -37, 255, -255, 256, INT32_MAX - 300, INT32_MIN + 3})
      for (const int fill : {0, 1}) {
        for (int i = 0; i < W * H; ++i) frame_[i] = uint16_t(i + fill * 51200);
        const std::vector<uint16_t> start = frame_;
        ShiftBrightness(m);
        auto shift = [m](int c) { return int(std::clamp<int64_t>(int64_t(c) + m, 0, 255)); };
        for (int i = 0; i < W * H; ++i) {
          const uint16_t p = start[i];
          const uint16_t want = i >= 20 * W && i < 180 * W
                                    ? LookupPixel(shift(PixelRed[p]), shift(PixelGreen[p]), shift(PixelBlue[p]))
                                    : p;
          ASSERT_EQ(frame_[i], want) << bits << " " << m << " " << p;
        }
      }
  }
  UseShowPixelFormat();
}

// The draws a frame makes, replayed from the generator: the step, then the burst's 21,000 or
// the restart test (and its strength when it hits).
struct Expected {
  uint8_t weight = 0, noise = 150;
};
void ExpectedFrame(Expected& e) {
  e.weight -= uint8_t(NextRandom() % 6 + 1);
  if (e.noise <= 199) {
    e.noise += 2;
    for (int i = 0; i < 21000; ++i) NextRandom();
  } else if (NextRandom() % 25 == 0) {
    e.noise = uint8_t(NextRandom() % 80 + 80);
  }
}

TEST_F(FinaleTest, WeightFallsInRandomStepsAndBurstsFadeThenRestart) {
  ScratchDrawingSet drawing;
  SeedRandom(11);
  FinaleState state;
  std::vector<int> strengths;
  int restarts = 0;
  for (int frame = 0; frame < 2000; ++frame) {
    const uint8_t before = state.noise;
    DrawFinaleFrame(state, 60);
    if (state.noise <= 200 && before <= 199) strengths.push_back(state.noise);
    if (before > 199 && state.noise <= 199) {
      ++restarts;
      EXPECT_GE(state.noise, 80);
      EXPECT_LE(state.noise, 159);
    }
    if (frame == 0) {
      EXPECT_GE(state.weight, 250) << "the scene opens on picture A";
    }
  }
  // 152, 154, .. 200 in the first 25 frames.
  ASSERT_GE(strengths.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(strengths[i], 152 + 2 * i);
  // About one frame in 25 without a burst restarts one.
  EXPECT_GT(restarts, 5);
  EXPECT_EQ(state.dimming, 0) << "no dimming before position 68";

  // The same number of draws in the same order: the generator is where the replay leaves it.
  const int32_t next = NextRandom();
  SeedRandom(11);
  Expected e;
  for (int frame = 0; frame < 2000; ++frame) ExpectedFrame(e);
  EXPECT_EQ(state.weight, e.weight);
  EXPECT_EQ(state.noise, e.noise);
  EXPECT_EQ(next, NextRandom());
}

TEST_F(FinaleTest, DimmingAfterPosition67IsTheLevelItselfAndGrows) {
  ScratchDrawingSet drawing;
  FinaleState plain;
  plain.noise = 250;
  SeedRandom(3);
  DrawFinaleFrame(plain, 67);
  std::vector<uint16_t> undimmed = frame_;
  EXPECT_EQ(plain.dimming, 0);

  for (int32_t m : {0, -5, -60}) {
    FinaleState dim;
    dim.noise = 250;
    dim.dimming = m;
    SeedRandom(3);
    DrawFinaleFrame(dim, 68);
    EXPECT_EQ(dim.dimming, m - 1);
    std::vector<uint16_t> dimmed = frame_;
    frame_ = undimmed;
    ShiftBrightness(m);
    EXPECT_EQ(dimmed, frame_) << m;
  }
}

TEST(FinaleLoader, RefusesEndPicturesSmallerThan240By60) {
  UseShowPixelFormat();
  ExpectLoaderVerdict(LoadFinale, {{"end1.rgb", 239, 60}, {"end2.rgb", 240, 60}},
                      "K2D error: end1.rgb is smaller than 240 x 60 pixels!");
  ExpectLoaderVerdict(LoadFinale, {{"end1.rgb", 240, 60}, {"end2.rgb", 240, 59}},
                      "K2D error: end2.rgb is smaller than 240 x 60 pixels!");
  ExpectLoaderVerdict(LoadFinale, {{"end1.rgb", 320, 200}, {"end2.rgb", 240, 60}}, "");
}

// ---- Runs on the headless machine ----

class FinaleRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
};

bool AllBlack(const std::vector<uint16_t>& frame) {
  return std::all_of(frame.begin(), frame.end(), [](uint16_t p) { return p == 0; });
}

TEST_F(FinaleRunTest, EveryFrameReplaysFromTheGeneratorAndThePositions) {
  // From 68: dimming from the second frame on (the first uses what the scene before read),
  // the end once the song passes 68.
  SceneRunSteps steps;
  steps.beforePlay = [] {
    MusicPosition = {66, 0};
    SeedRandom(4);
  };
  steps.settleRefreshes = 1;
  SceneRun run = RunSceneHeadless(LoadFinale, PlayFinale, FreeFinale, 68, -1, steps);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(MusicPosition.position, 69u);
  size_t first = 0;
  while (first < run.frames.size() && AllBlack(run.frames[first])) ++first;
  ASSERT_LT(first + 100, run.frames.size());

  std::vector<uint16_t> frame(W * H, 0);
  uint16_t* saved = BackBuffer;
  BackBuffer = frame.data();
  LoadFinale();
  SeedRandom(4);
  FinaleState state;
  uint32_t p = 66;
  for (size_t i = first; i < run.frames.size(); ++i) {
    DrawFinaleFrame(state, p);
    ASSERT_EQ(run.frames[i], frame) << "frame " << i - first;
    p = run.positions[i];
  }
  FreeFinale();
  BackBuffer = saved;
  EXPECT_LT(state.dimming, -250);
  // By the end the dimming has put out everything.
  EXPECT_TRUE(AllBlack(run.frames.back()));
}

}  // namespace
