// The credits: the ray grid onto the ceiling, the mirrored plane's block interpolation, which
// pictures each song position shows, the loader's size check and runs on the headless machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "scenes/credits.h"
#include "scenes/credits_internal.h"
#include "show/music.h"
#include "tests/support/scene_run.h"
#include "tests/support/show_format.h"
#include "tests/support/sprite_archive.h"

using namespace kelva2d;
using namespace quillmere;

namespace {

using namespace quillmere::credits;

constexpr int W = 320;
constexpr int H = 200;

class CreditsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseShowPixelFormat(); }
  void SetUp() override {
    saved_ = BackBuffer;
    BackBuffer = frame_.data();
    LastScancode = 0;
    GetCreditsStore().planeScroll = 0;
    for (int v = 0; v < 256; ++v)
      for (int u = 0; u < 256; ++u) texture_[v * 256 + u] = uint16_t(u << 8 | v);
    CreditSprite(0) = Sprite{256, 256, texture_.data()};
    // Pictures 1..5: 2 x 2 squares of their own colour, with a transparent corner.
    for (int i = 1; i < 6; ++i) {
      pictures_[i].assign(4, uint16_t(0x1000 * i + 1));
      pictures_[i][0] = 0;
      CreditSprite(i) = Sprite{2, 2, pictures_[i].data()};
    }
  }
  void TearDown() override {
    BackBuffer = saved_;
    LastScancode = 0;
    GetCreditsStore().planeScroll = 0;
    for (int i = 0; i < 6; ++i) CreditSprite(i) = Sprite{};
  }
  uint16_t At(int x, int y) const { return frame_[y * W + x]; }

  std::vector<uint16_t> frame_ = std::vector<uint16_t>(W * H, 0);
  std::vector<uint16_t> texture_ = std::vector<uint16_t>(65536);
  std::vector<uint16_t> pictures_[6];
  uint16_t* saved_ = nullptr;
};

TEST_F(CreditsTest, GridRaysMeetTheCeilingAt650) {
  for (float scroll : {0.0f, 50.0f, 123456.0f}) {
    GetCreditsStore().planeScroll = scroll;
    FillPlaneGrid();
    for (int r = 0; r < 22; ++r) {
      // The middle column looks straight ahead: only the scroll moves it.
      EXPECT_EQ(GetCreditsStore().planeGrid[r][40].u, int32_t(0.1 * scroll)) << r;
      for (int c : {0, 13, 57, 80}) {
        const double x = 4 * c - 160, y = 4 * r - 100;
        EXPECT_NEAR(GetCreditsStore().planeGrid[r][c].u, 0.1 * (-650 * x / y + scroll), 1.01) << c << "," << r;
        EXPECT_NEAR(GetCreditsStore().planeGrid[r][c].v, 0.1 * -650 * 256 / y, 1.01) << c << "," << r;
      }
    }
  }
  GetCreditsStore().planeScroll = 50;
  FillPlaneGrid();
  EXPECT_EQ(GetCreditsStore().planeGrid[0][40].u, 5);
  // Seen from below, a ray right of the middle meets the ceiling at a positive u.
  EXPECT_GT(GetCreditsStore().planeGrid[21][80].u, 0);
  EXPECT_LT(GetCreditsStore().planeGrid[21][0].u, 0);
}

// The grid's coordinates are tenths taken in double of the float ray's values: the depth is
// 0.1 x t x d.z with 0.1 a double, the sideways one 0.1 x (t x d.x + scroll) over a float sum.
// Tenths taken in float truncate to other whole numbers at some of the grid's points, which
// this pins (and the fixture checks that such points exist at every scroll).
TEST_F(CreditsTest, GridTakesItsTenthsInDouble) {
  for (float scroll : {0.0f, 50.0f, 5000.0f, 123456.0f, -3000.0f}) {
    GetCreditsStore().planeScroll = scroll;
    FillPlaneGrid();
    int floatWouldDiffer = 0;
    for (int r = 0; r < 22; ++r)
      for (int c = 0; c < 81; ++c) {
        float d[3] = {float(4 * c - 160), float(4 * r - 100), 256};
        NormalizeVector(d);
        const float t = (d[1] > 0 ? 650.0f : -650.0f) / d[1];
        const auto u = int32_t(0.1 * (t * d[0] + scroll));
        const auto v = int32_t(0.1 * t * d[2]);
        ASSERT_EQ(GetCreditsStore().planeGrid[r][c].u, u) << c << "," << r << " scroll " << scroll;
        ASSERT_EQ(GetCreditsStore().planeGrid[r][c].v, v) << c << "," << r << " scroll " << scroll;
        if (int32_t(0.1f * t * d[2]) != v || int32_t(0.1f * (t * d[0] + scroll)) != u) {
          ++floatWouldDiffer;
        }
      }
    EXPECT_GT(floatWouldDiffer, 0) << "scroll " << scroll;
  }
}

TEST_F(CreditsTest, PlaneInterpolatesBlocksWithFlooringStepsAndMirrorsEveryRow) {
  for (int r = 0; r < 22; ++r)
    for (int c = 0; c < 81; ++c)
      GetCreditsStore().planeGrid[r][c] = {(c * 29 + r * 7) % 53 - 26, (c * 3 + r * 31) % 47 - 23};
  std::fill(frame_.begin(), frame_.end(), 0x0001);
  DrawMirroredPlane();
  for (int y = 0; y < 84; ++y)
    for (int x = 0; x < W; ++x) {
      const int i = x / 4, j = y / 4, row = y % 4, col = x % 4;
      const PlanePoint a = GetCreditsStore().planeGrid[j][i], b = GetCreditsStore().planeGrid[j][i + 1];
      const PlanePoint c = GetCreditsStore().planeGrid[j + 1][i], d = GetCreditsStore().planeGrid[j + 1][i + 1];
      auto floor4 = [](int32_t n) { return int32_t(std::floor(n / 4.0)); };
      const int32_t uL = a.u + row * floor4(c.u - a.u), vL = a.v + row * floor4(c.v - a.v);
      const int32_t uR = b.u + row * floor4(d.u - b.u), vR = b.v + row * floor4(d.v - b.v);
      const int32_t u = uL + col * floor4(uR - uL), v = vL + col * floor4(vR - vL);
      const uint16_t want = texture_[(u & 255) + 256 * (v & 255)];
      ASSERT_EQ(At(x, y), want) << x << "," << y;
      ASSERT_EQ(At(x, 199 - y), want) << x << "," << 199 - y;
    }
  for (int y = 84; y < 116; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(At(x, y), 0x0001) << x << "," << y;
}

TEST_F(CreditsTest, PlaneMatchesTheBlockByBlockDrawingOnShowAndRandomGrids) {
  // A texture of distinct texels, so that any wrong index shows.
  for (int t = 0; t < 65536; ++t) texture_[t] = uint16_t(t * 40503u);
  struct Grid {
    float scroll;  // the show's grid after this much scrolling, or
    int32_t range;  // random corners within +-range (0: the show's grid)
  };
  const Grid grids[] = {{0, 0},      {50, 0},     {5000, 0},   {123456, 0}, {-3000, 0},
                        {0, 3},      {0, 40},     {0, 1000},   {0, 100000}, {0, 1 << 24}};
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (const Grid& g : grids) {
    GetCreditsStore().planeScroll = g.scroll;
    FillPlaneGrid();
    if (g.range > 0) {
      for (auto& row : GetCreditsStore().planeGrid)
        for (PlanePoint& p : row) {
          p.u = int32_t(next() % uint32_t(2 * g.range + 1)) - g.range;
          p.v = int32_t(next() % uint32_t(2 * g.range + 1)) - g.range;
        }
    }
    for (auto& p : frame_) p = uint16_t(next());
    // The plain block-by-block drawing itself, then the routine the table holds on the same
    // start.
    const std::vector<uint16_t> start = frame_;
    DrawMirroredPlanePlain(texture_.data());
    const std::vector<uint16_t> expected = frame_;
    std::copy(start.begin(), start.end(), frame_.begin());
    DrawMirroredPlane();
    for (int i = 0; i < W * H; ++i) {
      ASSERT_EQ(frame_[i], expected[i])
          << "x " << i % W << " y " << i / W << " scroll " << g.scroll << " range " << g.range;
    }
  }
}

TEST_F(CreditsTest, EachPositionShowsItsTitleAndAtMostOneName) {
  ScratchDrawingSet drawing;
  ClipWindow = ClipRect{0, 0, W, H};
  // Picture indices: 1 "code.rgb" (100, 25), 2 "tamblin.rgb" (35, 82), 3 "vosk.rgb" (36, 86),
  // 4 "music.rgb" (40, 15), 5 "orrin.rgb" (35, 80).
  struct Place {
    int x, y;
  } places[6] = {{0, 0}, {100, 25}, {35, 82}, {36, 86}, {40, 15}, {35, 80}};
  struct Case {
    uint32_t p;
    int title, name;
  } cases[] = {{0, 1, 2},  {60, 1, 2}, {61, 1, 2}, {62, 1, 0}, {63, 1, 3}, {64, 1, 0},
               {65, 4, 5}, {66, 4, 0}, {67, 4, 0}, {70, 4, 0}};
  for (const Case& c : cases) {
    std::fill(frame_.begin(), frame_.end(), 0);
    DrawCreditPictures(c.p);
    for (int i = 1; i < 6; ++i) {
      const bool shown = i == c.title || i == c.name;
      const uint16_t colour = uint16_t(0x1000 * i + 1);
      EXPECT_EQ(At(places[i].x + 1, places[i].y + 1), shown ? colour : 0)
          << "position " << c.p << " picture " << i;
      EXPECT_EQ(At(places[i].x, places[i].y), 0) << "the transparent corner";
    }
    const int drawn = int(std::count_if(frame_.begin(), frame_.end(), [](uint16_t p) { return p; }));
    EXPECT_EQ(drawn, 3 * (1 + (c.name != 0))) << "position " << c.p;
  }
}

TEST(CreditsLoader, RefusesAPlaneTextureSmallerThan256By256) {
  UseShowPixelFormat();
  auto sprites = [](int width, int height) {
    return std::vector<TestSprite>{{"particle.rgb", width, height}, {"code.rgb", 4, 4},
                                   {"tamblin.rgb", 4, 4},           {"vosk.rgb", 4, 4},
                                   {"music.rgb", 4, 4},             {"orrin.rgb", 4, 4}};
  };
  ExpectLoaderVerdict(LoadCredits, sprites(256, 200),
                      "K2D error: particle.rgb is smaller than 256 x 256 pixels!");
  ExpectLoaderVerdict(LoadCredits, sprites(256, 256), "");
}

// ---- Runs on the headless machine ----

class CreditsRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
  void SetUp() override { GetCreditsStore().planeScroll = 0; }
  void TearDown() override { GetCreditsStore().planeScroll = 0; }
};

bool AllBlack(const std::vector<uint16_t>& frame) {
  return std::all_of(frame.begin(), frame.end(), [](uint16_t p) { return p == 0; });
}

// The frames the scene would show for the positions each one was drawn at, from a black
// buffer and a scroll of 0.
std::vector<std::vector<uint16_t>> Replay(const std::vector<uint32_t>& positions) {
  std::vector<std::vector<uint16_t>> frames;
  std::vector<uint16_t> frame(W * H, 0);
  uint16_t* saved = BackBuffer;
  BackBuffer = frame.data();
  const float scroll = GetCreditsStore().planeScroll;
  GetCreditsStore().planeScroll = 0;
  LoadCredits();
  for (uint32_t p : positions) {
    DrawCreditsFrame(p);
    frames.push_back(frame);
  }
  FreeCredits();
  GetCreditsStore().planeScroll = scroll;
  BackBuffer = saved;
  return frames;
}

TEST_F(CreditsRunTest, EveryFrameIsThePlaneAndThePicturesOfItsPosition) {
  // From 65: the music title with the third name, then no name at 66, the end at 67.
  SceneRunSteps steps;
  steps.beforePlay = [] { MusicPosition = {64, 0}; };  // what the scene before left
  steps.settleRefreshes = 1;  // the last frame presented is shown once more
  SceneRun run = RunSceneHeadless(LoadCredits, PlayCredits, FreeCredits, 65, -1, steps);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(MusicPosition.position, 67u);
  size_t first = 0;
  while (first < run.frames.size() && AllBlack(run.frames[first])) ++first;
  ASSERT_LT(first, run.frames.size());
  // The first frame uses the position the scene before read; each later one the position the
  // frame before it read, which is what MusicPosition holds while the frame is shown.
  std::vector<uint32_t> positions = {64};
  for (size_t i = first; i + 1 < run.frames.size(); ++i) positions.push_back(run.positions[i]);
  const std::vector<std::vector<uint16_t>> expected = Replay(positions);
  ASSERT_EQ(expected.size(), run.frames.size() - first);
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(run.frames[first + i], expected[i]) << i;
  EXPECT_EQ(std::count(positions.begin(), positions.end(), 64u), 1);
  EXPECT_GT(std::count(positions.begin(), positions.end(), 65u), 250);
  EXPECT_GT(std::count(positions.begin(), positions.end(), 66u), 250);
  EXPECT_EQ(std::count(positions.begin(), positions.end(), 67u), 0);
  EXPECT_EQ(GetCreditsStore().planeScroll, 50.0f * expected.size());
}

}  // namespace
