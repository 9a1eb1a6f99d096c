// The intro: its tables and star field, the stretched picture, the phase changes keyed to the
// music, the Esc rule, and whole runs of the player on the headless machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/extended.h"
#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "platform/null/headless.h"
#include "scenes/intro_internal.h"
#include "show/music.h"
#include "show/random.h"
#include "show/scene.h"
#include "tests/support/show_format.h"
#include "tests/support/scene_run.h"

using namespace kelva2d;
using namespace quillmere;
using namespace quillmere::intro;

namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr uint16_t Marker = 0x1234;

void UseShowColourTables() {
  UseShowPixelFormat();
}

// The show's colour tables and drawing set over a back buffer owned by the fixture, and the
// intro's pictures loaded from the built archive.
class IntroTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseShowColourTables();
    ASSERT_EQ(chdir(QM_DATA_DIR), 0);
    LoadIntro();
  }
  static void TearDownTestSuite() { FreeIntro(); }

  void SetUp() override {
    savedBuffer_ = BackBuffer;
    savedWidth_ = ScreenWidth;
    savedHeight_ = ScreenHeight;
    savedBytes_ = FrameBytes;
    BackBuffer = frame_.data();
    ScreenWidth = W;
    ScreenHeight = H;
    FrameBytes = W * H * 2;
    InstallLinear16Set();
    LastScancode = 0;
  }
  void TearDown() override {
    BackBuffer = savedBuffer_;
    ScreenWidth = savedWidth_;
    ScreenHeight = savedHeight_;
    FrameBytes = savedBytes_;
    LastScancode = 0;
  }

  uint16_t At(int x, int y) const { return frame_[y * W + x]; }
  void Fill(uint16_t pixel) { std::fill(frame_.begin(), frame_.end(), pixel); }
  int CountNot(uint16_t pixel) const {
    int n = 0;
    for (uint16_t p : frame_) n += p != pixel;
    return n;
  }

  std::vector<uint16_t> frame_ = std::vector<uint16_t>(W * H, Marker);
  uint16_t* savedBuffer_ = nullptr;
  uint16_t savedWidth_ = 0, savedHeight_ = 0;
  uint32_t savedBytes_ = 0;
};

// A small sprite whose every pixel is a distinct, non-zero 5-6-5 value: (row r, column c)
// has red r + 1 and blue c + 1, so a destination pixel tells which source pixel it took.
struct IndexSprite {
  IndexSprite(int width, int height) : pixels(width * height) {
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) pixels[r * width + c] = uint16_t((r + 1) << 11 | (c + 1));
    sprite = {uint16_t(width), uint16_t(height), pixels.data()};
  }
  std::vector<uint16_t> pixels;
  Sprite sprite;
};

TEST_F(IntroTest, AngleTablesUseWholeDegreesAndPi314159) {
  BuildIntroTables();
  EXPECT_EQ(GetIntroStore().introCos[0], 1.0f);
  EXPECT_EQ(GetIntroStore().introSin[0], 0.0f);
  for (int i : {1, 45, 90, 180, 270, 359}) {
    const float angle = float(i * 3.14159 / 180);
    EXPECT_EQ(GetIntroStore().introCos[i], float(std::cos(double(angle)))) << i;
    EXPECT_EQ(GetIntroStore().introSin[i], float(std::sin(double(angle)))) << i;
  }
  // With 3.14159 for pi, 180 degrees is not quite a half turn.
  EXPECT_GT(GetIntroStore().introSin[180], 0.0f);
  EXPECT_LT(GetIntroStore().introSin[180], 1e-5f);
}

TEST_F(IntroTest, StarsDrawXThenYThenZFromTheSecondGenerator) {
  SeedRandom2(1);
  std::vector<int32_t> draws(3 * IntroStarCount);
  for (int32_t& r : draws) r = NextRandom2();
  SeedRandom2(1);
  SeedRandom(99);
  const int32_t firstBefore = NextRandom();
  SeedRandom(99);
  InitStars();
  for (int i = 0; i < IntroStarCount; ++i) {
    ASSERT_EQ(GetIntroStore().introStars[i].x, float(170 - draws[3 * i] % 310)) << i;
    ASSERT_EQ(GetIntroStore().introStars[i].y, float(110 - draws[3 * i + 1] % 310)) << i;
    ASSERT_EQ(GetIntroStore().introStars[i].z, float(110 - draws[3 * i + 2] % 310)) << i;
    ASSERT_GE(GetIntroStore().introStars[i].x, -139.0f);
    ASSERT_LE(GetIntroStore().introStars[i].x, 170.0f);
    ASSERT_GE(GetIntroStore().introStars[i].y, -199.0f);
    ASSERT_LE(GetIntroStore().introStars[i].z, 110.0f);
  }
  // The first generator is left alone.
  EXPECT_EQ(NextRandom(), firstBefore);
}

TEST_F(IntroTest, StarProjectsMirroredThroughTheCentre) {
  BuildIntroTables();
  for (IntroStar& s : GetIntroStore().introStars) s = {0, 0, 300};  // u = 0: off every clip test
  // A star right of and above the axis, in front of the viewer, lands left of and below the
  // centre: u = -300, sx = trunc(256 x 30 / -300 + 160) = 134, sy = trunc(256 x -20 / -300
  // + 100) = 117.
  GetIntroStore().introStars[0] = {30, -20, 0};
  Fill(0);
  DrawStars(0, 0, 0);
  EXPECT_NE(At(134, 117), 0);
  // Only that ball was drawn: everything it touched lies within its half-size square.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (At(x, y) != 0) {
        ASSERT_LE(std::abs(x - 134), 7) << x << "," << y;
        ASSERT_LE(std::abs(y - 117), 7) << x << "," << y;
      }
}

TEST_F(IntroTest, StarAtTheViewersDepthIsNotDrawn) {
  BuildIntroTables();
  IntroStar cases[] = {{0, 0, 300}, {10, 0, 300}, {0, -10, 300}, {1e-3f, 0, 300.0001f}};
  for (const IntroStar& c : cases) {
    for (IntroStar& s : GetIntroStore().introStars) s = c;
    Fill(0);
    DrawStars(0, 0, 0);
    EXPECT_EQ(CountNot(0), 0) << c.x << "," << c.y << "," << c.z;
  }
}

TEST_F(IntroTest, StretchedLogoSamplesAsSpecified) {
  IndexSprite s(8, 6);
  struct Case {
    const char* what;
    float zoom;
    int axis;
    int columns, rows;            // the drawn block
    int left, top;                // its top-left corner on the screen
    int firstColumn, lastColumn;  // source columns of its first and last destination columns
    int lastRow;                  // source row of its last destination row
  };
  const Case cases[] = {
      // Axis 1 at zoom 1: n = 7 columns from trunc(50 - 3.5); the column accumulator grows
      // before each sample, so source columns 1..7.
      {"horizontal, zoom 1", 1.0f, 1, 7, 6, 46, 37, 1, 7, 5},
      // Axis 2 at zoom 1: m = 5 rows from trunc(40 - 2.5), source rows 0..4.
      {"vertical, zoom 1", 1.0f, 2, 8, 5, 46, 37, 0, 7, 4},
      // Axis 2 at zoom 2: 11 rows from trunc(40 - 5.5), every source row twice.
      {"vertical, zoom 2", 2.0f, 2, 8, 11, 46, 34, 0, 7, 5},
      // Axis 1 at zoom 2: 15 columns from trunc(50 - 7.5), source columns 0, 1, 1, 2, ...
      {"horizontal, zoom 2", 2.0f, 1, 15, 6, 42, 37, 0, 7, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(Marker);
    DrawStretchedLogo(50, 40, c.zoom, 255, s.sprite, c.axis);
    int minX = W, minY = H, maxX = -1, maxY = -1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (At(x, y) != Marker) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
          maxY = std::max(maxY, y);
        }
    EXPECT_EQ(minX, c.left);
    EXPECT_EQ(minY, c.top);
    EXPECT_EQ(maxX - minX + 1, c.columns);
    EXPECT_EQ(maxY - minY + 1, c.rows);
    // At weight 255 a component 8 (k + 1) comes back as 8 (k + 1) - 1, whose field is k: the
    // red field of a drawn pixel is its source row and the blue field its source column.
    EXPECT_EQ(At(minX, minY) & 31, c.firstColumn);
    EXPECT_EQ(At(maxX, minY) & 31, c.lastColumn);
    EXPECT_EQ(At(minX, minY) >> 11, 0);
    EXPECT_EQ(At(minX, maxY) >> 11, c.lastRow);
  }
}

TEST_F(IntroTest, StretchedLogoBlendsWithTheLowEightBitsOfAlpha) {
  const uint16_t white = 0xFFFF;
  std::vector<uint16_t> pixels(4, white);
  Sprite sprite{2, 2, pixels.data()};
  const uint16_t background = LookupPixel(200, 100, 40);
  struct Case {
    int32_t alpha;
    int red, green, blue;
  } cases[] = {
      {255, 247, 251, 247},                       // (248 x 255) >> 8 and (252 x 255) >> 8
      {0, 199, 99, 39},                           // the background x 255 >> 8
      {256 + 128, (248 * 128 + 200 * 127) >> 8, (252 * 128 + 100 * 127) >> 8,
       (248 * 128 + 40 * 127) >> 8},              // only the low 8 bits count
  };
  for (const Case& c : cases) {
    Fill(background);
    DrawStretchedLogo(100, 100, 1.0f, c.alpha, sprite, 2);
    const uint16_t expected = LookupPixel(c.red, c.green, c.blue);
    EXPECT_EQ(At(99, 99), expected) << c.alpha;  // x0 = 100 - 1, y0 = trunc(100 - 0.5)
  }
}

TEST_F(IntroTest, StretchedLogoSkipsTransparentPixels) {
  std::vector<uint16_t> pixels = {0, 0xFFFF, 0xFFFF, 0};
  Sprite sprite{4, 1, pixels.data()};
  Fill(Marker);
  DrawStretchedLogo(10, 10, 2.0f, 255, sprite, 2);  // vertical: 1 row, columns 8..11
  EXPECT_EQ(At(8, 9), Marker);
  EXPECT_NE(At(9, 9), Marker);
  EXPECT_NE(At(10, 9), Marker);
  EXPECT_EQ(At(11, 9), Marker);
}

TEST_F(IntroTest, ZeroOrNegativeZoomDrawsNothingForSmallPictures) {
  IndexSprite s(40, 30);
  for (float zoom : {0.0f, -1.0f, -3.6f}) {
    for (int axis : {1, 2}) {
      Fill(Marker);
      DrawStretchedLogo(160, 100, zoom, 80, s.sprite, axis);
      EXPECT_EQ(CountNot(Marker), 0) << zoom << " axis " << axis;
    }
  }
}

TEST_F(IntroTest, StretchedLogoIsClippedAtTheBufferEdges) {
  IndexSprite s(30, 20);
  const int corners[][2] = {{0, 0}, {319, 199}, {-14, 100}, {333, 100}, {160, -9}, {160, 208}};
  for (const auto& c : corners) {
    std::vector<uint16_t> guarded(W * H + 2 * W, Marker);
    uint16_t* saved = BackBuffer;
    BackBuffer = guarded.data() + W;  // a row of guard pixels before and after the frame
    std::fill(BackBuffer, BackBuffer + W * H, 0);
    DrawStretchedLogo(c[0], c[1], 3.6f, 80, s.sprite, 2);
    DrawStretchedLogo(c[0], c[1], 2.9f, 80, s.sprite, 1);
    BackBuffer = saved;
    for (int i = 0; i < W; ++i) {
      ASSERT_EQ(guarded[i], Marker) << c[0] << "," << c[1];
      ASSERT_EQ(guarded[W + W * H + i], Marker) << c[0] << "," << c[1];
    }
  }
}

// The stretched picture as first written: every row running its own column sum over all n
// columns, every sum converted on its own, every pixel of every row clipped on its own.
void ReferenceStretchedLogo(int32_t cx, int32_t cy, float zoom, int32_t alpha, Sprite sprite,
                            int32_t axis) {
  if (!(zoom > 0)) zoom = 0.01f;
  const int w = sprite.width, h = sprite.height;
  // The show's extended reals: the x87's own where there is one, the same arithmetic in
  // integers elsewhere.
  using Real = Extended;
  Real n, m, columnStep, rowStep;
  if (axis == 1) {
    n = Real(zoom) * w - 1;
    m = h;
    columnStep = 1 / Real(zoom);
    rowStep = 1;
  } else {
    n = w;
    m = Real(zoom) * h - 1;
    columnStep = 1;
    rowStep = 1 / Real(zoom);
  }
  if (!(m > 0)) return;
  const int32_t left = TruncToInt32(cx - n / 2);
  const int32_t top = TruncToInt32(cy - m / 2);
  const int a = alpha & 0xFF;
  const int width = ScreenWidth, height = ScreenHeight;
  Real rowSum = 0;
  for (int32_t i = 0; i < m; ++i, rowSum += rowStep) {
    const int64_t y = int64_t{top} + i;  // wide: a position past the 32-bit range is off the screen
    const int sourceRow = std::min(static_cast<int>(rowSum), h - 1);
    const uint16_t* source = sprite.pixels + sourceRow * w;
    const bool rowVisible = y >= 0 && y < height;
    Real columnSum = 0;
    for (int32_t j = 0; j < n; ++j) {
      int sourceColumn = j;
      if (axis == 1) {
        columnSum += columnStep;
        sourceColumn = std::min(static_cast<int>(columnSum), w - 1);
      }
      const int64_t x = int64_t{left} + j;
      if (!rowVisible || x < 0 || x >= width) continue;
      const uint16_t p = source[sourceColumn];
      if (p == 0) continue;
      uint16_t& q = BackBuffer[y * width + x];
      q = BlendPixel(p, q, a);
    }
  }
}

uint32_t NextValue(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// A logo stretched past 2^31 - 1 pixels on either axis is left undrawn and the call returns:
// counting its columns in 32 bits would wrap and never end.
TEST_F(IntroTest, StretchPastTheThirtyTwoBitRangeReturnsWithoutDrawing) {
  std::vector<uint16_t> pixels(8 * 6, 0x5A37);
  const Sprite sprite{8, 6, pixels.data()};
  std::vector<uint16_t> background(W * H, 0x0841);
  for (float zoom : {1e9f, 1e12f, 3.4e38f, INFINITY}) {
    for (int32_t axis : {1, 2}) {
      frame_ = background;
      BackBuffer = frame_.data();
      DrawStretchedLogo(160, 100, zoom, 255, sprite, axis);
      EXPECT_TRUE(frame_ == background) << "zoom " << zoom << ", axis " << axis;
    }
  }
  // Just inside the range the logo still reaches the screen.
  frame_ = background;
  BackBuffer = frame_.data();
  DrawStretchedLogo(160, 100, 40.0f, 255, sprite, 1);
  EXPECT_TRUE(frame_ != background);
}

// Both 16-bit layouts, zooms from nothing to far past the frame on both axes, weights,
// centres on, across and off the frame, pictures from one pixel to wider than the frame:
// the whole back buffer the same to the bit as the reference's.
TEST_F(IntroTest, StretchedLogoIsTheSameAsTheOldLoop) {
  const float zooms[] = {0.0f, -1.0f, NAN, 0.01f, 0.3f, 0.5f, 1.0f, 1.19f, 1.2f, 1.37f, 2.0f,
                         2.9f, 3.6f, 40.0f};
  const int32_t axes[] = {1, 2, 0, -7};
  const int32_t alphas[] = {0, 1, 128, 255, 80, 0x17F};
  const int32_t centres[][2] = {{160, 100}, {150, 100}, {250, 160}, {0, 0}, {-14, 100},
                                {333, 100}, {160, -9},  {160, 208}, {-900, 50},
                                {INT32_MIN + 5, INT32_MAX - 5}};
  const int sizes[][2] = {{1, 1}, {2, 3}, {8, 6}, {30, 20}, {150, 101}, {400, 40}};
  std::vector<std::vector<uint16_t>> pictures;
  uint32_t state = 77;
  for (const auto& size : sizes) {
    std::vector<uint16_t> pixels(size_t(size[0]) * size[1]);
    for (uint16_t& p : pixels) {
      const uint32_t r = NextValue(state);
      p = r % 5 == 0 ? 0 : uint16_t(r);
    }
    pictures.push_back(std::move(pixels));
  }
  std::vector<uint16_t> background(W * H);
  for (uint16_t& p : background) p = uint16_t(NextValue(state));
  for (uint8_t bits : {16, 15}) {
    BitsPerPixel = bits;
    SetUpPixelFormat();
    int index = 0;
    for (float zoom : zooms) {
      for (int32_t axis : axes) {
        for (const auto& c : centres) {
          for (size_t s = 0; s < pictures.size(); ++s) {
            const Sprite sprite{uint16_t(sizes[s][0]), uint16_t(sizes[s][1]), pictures[s].data()};
            const int32_t alpha = alphas[index++ % std::size(alphas)];
            std::vector<uint16_t> expected = background;
            BackBuffer = expected.data();
            ReferenceStretchedLogo(c[0], c[1], zoom, alpha, sprite, axis);
            frame_ = background;
            BackBuffer = frame_.data();
            DrawStretchedLogo(c[0], c[1], zoom, alpha, sprite, axis);
            ASSERT_TRUE(frame_ == expected)
                << int(bits) << " bits, zoom " << zoom << ", axis " << axis << ", alpha " << alpha
                << ", centre (" << c[0] << ", " << c[1] << "), picture " << sprite.width << " x "
                << sprite.height;
          }
        }
      }
    }
  }
  UseShowColourTables();
}

TEST_F(IntroTest, PhasesFollowPositionAndRow) {
  struct Case {
    uint8_t phase;
    uint32_t position, row;
    uint8_t next;
  } cases[] = {
      {0, 0, 9, 0},   {0, 0, 10, 1},  {0, 0, 49, 1},  {0, 0, 50, 0},  {0, 1, 20, 0},
      {0, 3, 10, 0},  {1, 0, 49, 1},  {1, 0, 50, 2},  {1, 2, 64, 2},  {1, 0, 65, 1},
      {2, 0, 50, 2},  {2, 1, 10, 3},  {2, 0, 49, 3},  {3, 1, 50, 4},  {3, 1, 9, 3},
      {4, 2, 10, 5},  {4, 2, 63, 4},  {5, 2, 50, 5},  {5, 2, 59, 5},  {5, 2, 60, 6},
      {5, 3, 64, 6},  {6, 3, 10, 6},  {6, 3, 60, 6},
  };
  for (const Case& c : cases) {
    IntroState state;
    state.phase = c.phase;
    state.opacity = 77;
    state.zoom = 2.5f;
    AdvanceIntroPhase(state, c.position, c.row);
    EXPECT_EQ(state.phase, c.next) << int(c.phase) << " at " << c.position << ":" << c.row;
    // Only the changes into phases 3 and 5 start the picture afresh.
    const bool restarts = c.next != c.phase && (c.next == 3 || c.next == 5);
    EXPECT_EQ(state.opacity, restarts ? 5 : 77);
    EXPECT_EQ(state.zoom, restarts ? 3.6f : 2.5f);
  }
}

TEST_F(IntroTest, PictureCollapsesInFifteenFramesThenStandsStill) {
  IntroState state;
  state.phase = 1;
  Fill(0);
  int moving = 0;
  for (int frame = 0; frame < 40; ++frame) {
    const float before = state.zoom;
    DrawIntroPicture(state);
    moving += state.zoom != before;
  }
  EXPECT_EQ(moving, 15);
  EXPECT_EQ(state.opacity, 80);
  EXPECT_LT(state.zoom, 1.2f);
  EXPECT_GT(state.zoom, 1.19f);
}

TEST_F(IntroTest, PictureWidensAndFadesToZero) {
  IntroState state;
  state.phase = 2;
  state.opacity = 80;
  state.zoom = 1.1999f;
  Fill(0);
  int opacityZeroAt = -1;
  for (int frame = 0; frame < 200; ++frame) {
    DrawIntroPicture(state);
    ASSERT_GE(state.opacity, 0);
    if (state.opacity == 0 && opacityZeroAt < 0) opacityZeroAt = frame;
  }
  EXPECT_EQ(opacityZeroAt, 19);  // 80 / 4 steps
  EXPECT_GE(state.zoom, 2.9f);
  EXPECT_LT(state.zoom, 2.95f);
}

TEST_F(IntroTest, EachPhaseDrawsItsPictureWhereItBelongs) {
  struct Case {
    uint8_t phase;
    int cx, cy;
  } cases[] = {{1, 150, 100}, {3, 250, 160}, {5, 160, 100}};
  for (const Case& c : cases) {
    IntroState state;
    state.phase = c.phase;
    state.zoom = 1.0f;  // stands still: drawn unstretched but for the axis' minus one
    state.opacity = 255;
    Fill(0);
    DrawIntroPicture(state);
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (At(x, y)) sx += x, sy += y, ++n;
    ASSERT_GT(n, 200) << int(c.phase);
    // The ink's centre of mass lies near the picture's centre.
    EXPECT_NEAR(double(sx) / n, c.cx, 12) << int(c.phase);
    EXPECT_NEAR(double(sy) / n, c.cy, 8) << int(c.phase);
  }
  IntroState none;
  Fill(0);
  DrawIntroPicture(none);
  EXPECT_EQ(CountNot(0), 0);
}

// The spin moves 2 degrees a frame and wraps from 358 to 0 after 180 frames; the tilt takes
// the spin's value once it is past 129 degrees and holds at 358 while the spin starts again.
TEST_F(IntroTest, SpinWrapsAfterAFullTurnWhileTheTiltHolds) {
  SeedRandom2(1);
  BuildIntroTables();
  InitStars();
  Fill(0);
  IntroState state;
  for (int frame = 1; frame <= 182; ++frame) {
    const uint16_t drawnAt = state.spin;
    // Position 1 keeps the picture away: only the stars move.
    DrawIntroFrame(state, 1, 0);
    ASSERT_EQ(state.phase, 0);
    ASSERT_EQ(state.spin, (2 * frame) % 360) << frame;
    const uint16_t tilt = frame <= 65 ? 0 : frame <= 180 ? drawnAt : 358;
    ASSERT_EQ(state.tilt, tilt) << frame;
  }
  EXPECT_EQ(state.spin, 4);
}

// ---- Whole runs on the headless machine ----

using IntroRun = SceneRun;

// The show's set-up around the intro alone: the music starts at `position`; Esc is pressed
// and held after `seconds` of graphics mode (never when seconds < 0).
IntroRun RunIntro(int position, double seconds) {
  SceneRunSteps steps;
  // As in a fresh process: the first frame tests the position before anything was read.
  steps.beforeLoad = [] { MusicPosition = {0, 0}; };
  return RunSceneHeadless(LoadIntro, PlayIntro, FreeIntro, position, seconds, steps);
}

// Pixels of the frame warmer than the blue star field: the gold of the pictures.
int GoldPixels(const std::vector<uint16_t>& frame) {
  int n = 0;
  for (uint16_t p : frame) n += PixelRed[p] > PixelBlue[p] + 60;
  return n;
}

// The first frame the player presented: the frames before it are the black of the mode set.
size_t FirstSceneFrame(const IntroRun& run) {
  size_t first = 0;
  while (first < run.frames.size() &&
         std::all_of(run.frames[first].begin(), run.frames[first].end(),
                     [](uint16_t p) { return p == 0; }))
    ++first;
  return first;
}

class IntroRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
};

TEST_F(IntroRunTest, FirstFrameIsTheSmoothedStarFieldInItsBorder) {
  IntroRun run = RunIntro(0, 0.2);
  EXPECT_EQ(run.result, 1);
  const size_t first = FirstSceneFrame(run);
  ASSERT_LT(first, run.frames.size());
  const std::vector<uint16_t>& shown = run.frames[first];

  // The same frame built step by step: clear, stars at angles (0, 0, 0), border, smoothing.
  std::vector<uint16_t> expected(W * H, Marker);
  uint16_t* saved = BackBuffer;
  BackBuffer = expected.data();
  ScreenWidth = W;
  ScreenHeight = H;
  FrameBytes = W * H * 2;
  LoadIntro();
  DrawTable.ClearBuffer(0);
  SeedRandom2(1);
  BuildIntroTables();
  InitStars();
  DrawStars(0, 0, 0);
  DrawTable.FillRectBuffer(0, 0, 319, 20, 0);
  DrawTable.FillRectBuffer(0, 180, 319, 199, 0);
  DrawTable.FillRectBuffer(0, 0, 2, 199, 0);
  DrawTable.FillRectBuffer(317, 0, 319, 199, 0);
  SmoothBackBuffer();
  BackBuffer = saved;
  FreeIntro();
  ASSERT_EQ(shown, expected);

  // The border: the top rows stay black (smoothing spreads only down and right), as do the
  // outer columns and the bottom rows below the little bleed from row 179.
  for (int x = 0; x < W; ++x)
    for (int y : {0, 5, 19, 190, 199}) ASSERT_EQ(shown[y * W + x], 0) << x << "," << y;
  for (int y = 0; y < H; ++y)
    for (int x : {0, 1, 319}) ASSERT_EQ(shown[y * W + x], 0) << x << "," << y;
  int lit = 0;
  for (int y = 21; y < 180; ++y)
    for (int x = 3; x < 317; ++x) lit += shown[y * W + x] != 0;
  EXPECT_GT(lit, 2000);
}

TEST_F(IntroRunTest, LogoComesInOnRowTenOfTheFirstPattern) {
  // Two seconds in, the song is well past row 10 of position 0: the logo is in the frame.
  IntroRun run = RunIntro(0, 2.0);
  EXPECT_EQ(run.result, 1);
  EXPECT_GT(GoldPixels(run.last), 1000);
  // The first frames, before row 10, show stars only.
  const size_t first = FirstSceneFrame(run);
  ASSERT_LT(first + 5, run.frames.size());
  EXPECT_EQ(GoldPixels(run.frames[first + 5]), 0);
}

TEST_F(IntroRunTest, MusicPastPositionZeroKeepsThePicturesAway) {
  IntroRun run = RunIntro(1, 2.0);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(GoldPixels(run.last), 0);
}

TEST_F(IntroRunTest, SceneEndsWhenTheSongPassesPositionThree) {
  IntroRun run = RunIntro(3, -1);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(MusicPosition.position, 4u);
}

}  // namespace
