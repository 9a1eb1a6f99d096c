// The tunnel: its tables, the ray per grid point, the wrap of the texture coordinates, the
// interpolation between grid points, the insets, the frame steps, the loader's size check and
// runs on the headless machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "scenes/tunnel.h"
#include "scenes/tunnel_internal.h"
#include "show/music.h"
#include "tests/support/scene_run.h"
#include "tests/support/show_format.h"
#include "tests/support/sprite_archive.h"

using namespace kelva2d;
using namespace quillmere;

namespace {

using namespace quillmere::tunnel;

constexpr int W = 320;
constexpr int H = 200;

// (row v, column u) is u << 8 | v.
int Column(uint16_t p) { return p >> 8; }
int Row(uint16_t p) { return p & 255; }

class TunnelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseShowPixelFormat();
    BuildTunnelTables();
  }
  void SetUp() override {
    saved_ = BackBuffer;
    BackBuffer = frame_.data();
    LastScancode = 0;
    for (int v = 0; v < 256; ++v)
      for (int u = 0; u < 256; ++u) texture_[v * 256 + u] = uint16_t(u << 8 | v);
    TunnelTexture() = Sprite{256, 256, texture_.data()};
    GetTunnelStore().tunnelTurn = TurnRecord{};
    GetTunnelStore().tunnelDepth = 0;
  }
  void TearDown() override {
    BackBuffer = saved_;
    TunnelTexture() = Sprite{};
    GetTunnelStore().tunnelTurn = TurnRecord{};
    GetTunnelStore().tunnelDepth = 0;
    LastScancode = 0;
  }
  void CastGrid() {
    for (int y = 0; y <= 200; y += 4)
      for (int x = 0; x <= 320; x += 4) TunnelPoint(x, y);
  }
  uint16_t At(int x, int y) const { return frame_[y * W + x]; }

  std::vector<uint16_t> frame_ = std::vector<uint16_t>(W * H, 0);
  std::vector<uint16_t> texture_ = std::vector<uint16_t>(65536);
  uint16_t* saved_ = nullptr;
};

TEST_F(TunnelTest, TablesCoverOneTurnInSteps) {
  EXPECT_EQ(GetTunnelStore().tunnelSin[0], 0.0f);
  EXPECT_EQ(GetTunnelStore().tunnelCos[0], 1.0f);
  EXPECT_EQ(GetTunnelStore().tunnelSin[64], 1.0f);
  EXPECT_EQ(GetTunnelStore().tunnelCos[128], -1.0f);
  EXPECT_EQ(GetTunnelStore().tunnelSin[1], float(std::sin(M_PI / 128)));
  // The last entry is one step short of a full turn, so index 255 + 1 = 0 goes on smoothly.
  EXPECT_NEAR(GetTunnelStore().tunnelSin[255], -GetTunnelStore().tunnelSin[1], 1e-7);
}

TEST_F(TunnelTest, RayMeetsTheWallAtRadius256) {
  // With no turn the ray to pixel (x, y) runs along (x - 161, y - 101, 256): it meets the
  // cylinder of radius 256 at depth 256 * 256 / r, and v is its angle about the axis, folded.
  GetTunnelStore().tunnelTurn = {0, 0, 0};
  GetTunnelStore().tunnelDepth = 30;
  struct Case {
    int x, y;
  } cases[] = {{0, 0}, {320, 200}, {160, 100}, {164, 104}, {0, 100}, {0, 104}, {320, 100}, {160, 0}};
  for (const Case& c : cases) {
    TunnelPoint(c.x, c.y);
    const double X = c.x - 161, Y = c.y - 101, r = std::sqrt(X * X + Y * Y);
    const GridPoint g = GetTunnelStore().tunnelGrid[c.y / 4][c.x / 4];
    EXPECT_NEAR(g.u, 0.1 * (256 * 256 / r + 30), 0.1 * (256 * 256 / r) * 1e-5) << c.x << "," << c.y;
    EXPECT_NEAR(g.v, std::fabs(std::atan2(Y, X)) * 256 / M_PI, 2e-4) << c.x << "," << c.y;
  }
  // Either side of the left horizontal, where the angle is +-pi, v is near 256 on both: the
  // fold leaves no seam there. On the right both sides are near 0.
  EXPECT_GT(GetTunnelStore().tunnelGrid[25][0].v, 254.0f);
  EXPECT_GT(GetTunnelStore().tunnelGrid[26][0].v, 254.0f);
  EXPECT_LT(GetTunnelStore().tunnelGrid[25][80].v, 1.0f);
}

TEST_F(TunnelTest, RollOfAnIndexTurnsTheAngleAndWrapsSmoothly) {
  // Turning by c about the view axis moves every angle by c steps of 1/256 of a turn, two
  // texture rows (v covers half a turn); c = 255 is one step back from 0.
  GetTunnelStore().tunnelTurn = {0, 0, 0};
  CastGrid();
  const GridPoint flat = GetTunnelStore().tunnelGrid[10][60];
  GetTunnelStore().tunnelTurn.c = 1;
  CastGrid();
  const GridPoint one = GetTunnelStore().tunnelGrid[10][60];
  GetTunnelStore().tunnelTurn.c = 255;
  CastGrid();
  const GridPoint back = GetTunnelStore().tunnelGrid[10][60];
  EXPECT_NEAR(std::fabs(one.v - flat.v), 2.0, 1e-3);
  EXPECT_NEAR(std::fabs(back.v - flat.v), 2.0, 1e-3);
  EXPECT_NEAR(one.u, flat.u, 1e-2);
}

TEST_F(TunnelTest, CoordinatesTruncateTowardZeroAndKeepTheirLowBits) {
  struct Case {
    float u, v;
    int column, row;
  } cases[] = {
      {0.5f, 0.9f, 0, 0},   {-0.5f, -0.9f, 0, 0},   // both sides of 0 truncate to 0
      {-1.5f, 256.0f, 255, 0},                        // v = 256 is row 0
      {300.7f, 5.2f, 44, 5}, {1000003.5f, 255.9f, 1000003 & 255, 255},
      {-300.2f, -1.0f, 256 - 300 % 256, 255},
  };
  for (const Case& c : cases) {
    GetTunnelStore().tunnelGrid[7][9] = {c.u, c.v};
    DrawTunnelInsets();
    for (int top : {5, 75, 145}) {
      EXPECT_EQ(Column(At(239, top + 7)), c.column) << c.u << " " << c.v;
      EXPECT_EQ(Row(At(239, top + 7)), c.row) << c.u << " " << c.v;
    }
  }
}

TEST_F(TunnelTest, BlocksInterpolateTheirFourCorners) {
  // Integer corner values: every step of a quarter is exact, so the pixel is the closed-form
  // bilinear value, truncated.
  for (int y = 0; y <= 50; ++y)
    for (int x = 0; x <= 80; ++x)
      GetTunnelStore().tunnelGrid[y][x] = {float((x * 37 + y * 11) % 97 - 40), float((x * 5 + y * 23) % 61 - 20)};
  DrawTunnel();
  for (int py = 0; py < H; ++py)
    for (int px = 0; px < W; ++px) {
      const int bx = px / 4, by = py / 4, col = px % 4, row = py % 4;
      auto lerp = [&](double tl, double tr, double bl, double br) {
        const double left = tl + (bl - tl) * 0.25 * row, right = tr + (br - tr) * 0.25 * row;
        return left + (right - left) * 0.25 * col;
      };
      const GridPoint a = GetTunnelStore().tunnelGrid[by][bx], b = GetTunnelStore().tunnelGrid[by][bx + 1];
      const GridPoint c = GetTunnelStore().tunnelGrid[by + 1][bx], d = GetTunnelStore().tunnelGrid[by + 1][bx + 1];
      const int u = int(lerp(a.u, b.u, c.u, d.u)), v = int(lerp(a.v, b.v, c.v, d.v));
      ASSERT_EQ(At(px, py), texture_[(v & 255) * 256 + (u & 255)]) << px << "," << py;
    }
}

// The block fill as first written, block by block, kept as the reference the faster fill
// must match.
void DrawTunnelReference(const uint16_t* texture, uint16_t* frame) {
  auto texel = [&](float u, float v) {
    return texture[uint8_t(int32_t(v)) * 256 + uint8_t(int32_t(u))];
  };
  for (int by = 0; by < 50; ++by)
    for (int bx = 0; bx < 80; ++bx) {
      const GridPoint tl = GetTunnelStore().tunnelGrid[by][bx], tr = GetTunnelStore().tunnelGrid[by][bx + 1];
      const GridPoint bl = GetTunnelStore().tunnelGrid[by + 1][bx], br = GetTunnelStore().tunnelGrid[by + 1][bx + 1];
      float lu = tl.u, lv = tl.v, ru = tr.u, rv = tr.v;
      const float ldu = (bl.u - tl.u) * 0.25f, ldv = (bl.v - tl.v) * 0.25f;
      const float rdu = (br.u - tr.u) * 0.25f, rdv = (br.v - tr.v) * 0.25f;
      uint16_t* out = frame + by * 4 * W + bx * 4;
      for (int row = 0; row < 4; ++row, out += W) {
        float u = lu, v = lv;
        const float du = (ru - lu) * 0.25f, dv = (rv - lv) * 0.25f;
        for (int col = 0; col < 4; ++col) {
          out[col] = texel(u, v);
          u += du;
          v += dv;
        }
        lu += ldu;
        lv += ldv;
        ru += rdu;
        rv += rdv;
      }
    }
}

// The whole grid at once gives every point's bits of TunnelPoint: through both halves' turns,
// near and far along the tube.
TEST_F(TunnelTest, GridCastMatchesTunnelPointEverywhere) {
  std::mt19937 random(9);
  struct Setting {
    TurnRecord turn;
    float depth;
  };
  std::vector<Setting> settings;
  for (int c = 1; c < 256; c += 2) settings.push_back({{1, 1, uint8_t(c)}, 75.0f * c});
  for (int i = 0; i < 60; ++i)
    settings.push_back({{uint8_t(random()), uint8_t(random()), uint8_t(random())},
                        float(random() % 400000) * 0.75f});
  settings.push_back({{0, 0, 0}, 0});
  settings.push_back({{64, 192, 128}, -1.0e6f});
  GridPoint expected[51][81];
  for (const Setting& setting : settings) {
    GetTunnelStore().tunnelTurn = setting.turn;
    GetTunnelStore().tunnelDepth = setting.depth;
    CastGrid();
    std::memcpy(expected, GetTunnelStore().tunnelGrid, sizeof expected);
    std::memset(GetTunnelStore().tunnelGrid, 0xFF, sizeof GetTunnelStore().tunnelGrid);
    CastTunnelGrid();
    for (int y = 0; y <= 50; ++y)
      for (int x = 0; x <= 80; ++x)
        ASSERT_EQ(std::memcmp(&GetTunnelStore().tunnelGrid[y][x], &expected[y][x], sizeof(GridPoint)), 0)
            << "point " << x * 4 << "," << y * 4 << " turn " << int(setting.turn.a) << ","
            << int(setting.turn.b) << "," << int(setting.turn.c) << " depth " << setting.depth
            << ": " << GetTunnelStore().tunnelGrid[y][x].u << "," << GetTunnelStore().tunnelGrid[y][x].v << " against "
            << expected[y][x].u << "," << expected[y][x].v;
  }
}

// The angles kept per turn: turns that come back at other depths, as the roll's and the
// tumble's do, turns that share a slot, and a turn whose tables changed in between all give
// every point's bits of TunnelPoint.
TEST_F(TunnelTest, GridCastKeepsTheRightAnglesWhenTurnsComeBack) {
  GridPoint expected[51][81];
  auto castAndCompare = [&](const char* phase, int frame) {
    CastGrid();
    std::memcpy(expected, GetTunnelStore().tunnelGrid, sizeof expected);
    std::memset(GetTunnelStore().tunnelGrid, 0xFF, sizeof GetTunnelStore().tunnelGrid);
    CastTunnelGrid();
    return std::memcmp(expected, GetTunnelStore().tunnelGrid, sizeof expected) == 0
               ? ::testing::AssertionSuccess()
               : ::testing::AssertionFailure() << phase << " frame " << frame << ", turn "
                                               << int(GetTunnelStore().tunnelTurn.a) << "," << int(GetTunnelStore().tunnelTurn.b)
                                               << "," << int(GetTunnelStore().tunnelTurn.c);
  };
  ReleaseTunnelAngles();
  GetTunnelStore().tunnelTurn = {1, 1, 1};
  GetTunnelStore().tunnelDepth = 0;
  for (int frame = 0; frame < 300; ++frame) {  // the roll: c alone, round more than twice
    ASSERT_TRUE(castAndCompare("roll", frame));
    GetTunnelStore().tunnelDepth += 75;
    GetTunnelStore().tunnelTurn.c += 2;
  }
  for (int frame = 0; frame < 600; ++frame) {  // the tumble: all three in step
    ASSERT_TRUE(castAndCompare("tumble", frame));
    ++GetTunnelStore().tunnelTurn.a;
    ++GetTunnelStore().tunnelTurn.b;
    GetTunnelStore().tunnelDepth += 75;
    GetTunnelStore().tunnelTurn.c += 2;
  }
  // Two turns with the same slot, one after the other and back.
  for (const TurnRecord turn : {TurnRecord{10, 20, 30}, TurnRecord{30, 99, 10}, TurnRecord{10, 20, 30}}) {
    GetTunnelStore().tunnelTurn = turn;
    ASSERT_TRUE(castAndCompare("shared slot", 0));
  }
  // The same turn again after its tables changed: the angles follow the new values.
  const float savedSin = GetTunnelStore().tunnelSin[30];
  GetTunnelStore().tunnelSin[30] = 0.25f;
  ASSERT_TRUE(castAndCompare("changed tables", 0));
  GetTunnelStore().tunnelSin[30] = savedSin;
  ASSERT_TRUE(castAndCompare("tables restored", 0));
  ReleaseTunnelAngles();
  ASSERT_TRUE(castAndCompare("after release", 0));
}

// The fill against its reference on the grids of the scene and on arbitrary grids, with
// coordinates that are negative, cross 0 or run far along the tube.
TEST_F(TunnelTest, FillMatchesTheReference) {
  std::mt19937 random(10);
  for (uint16_t& p : texture_) p = uint16_t(random());
  for (int setting = 0; setting < 12; ++setting) {
    if (setting < 6) {
      GetTunnelStore().tunnelTurn = {uint8_t(1 + 40 * setting), uint8_t(1 + 30 * setting), uint8_t(setting * 45)};
      GetTunnelStore().tunnelDepth = 75.0f * 300 * setting;
      CastGrid();
    } else {
      const float range = setting < 9 ? 300.0f : 3.0e6f;
      std::uniform_real_distribution<float> value(-range, range);
      for (auto& row : GetTunnelStore().tunnelGrid)
        for (GridPoint& g : row) g = {value(random), value(random)};
    }
    std::vector<uint16_t> expected(W * H);
    DrawTunnelReference(texture_.data(), expected.data());
    DrawTunnel();
    for (int i = 0; i < W * H; ++i)
      ASSERT_EQ(frame_[i], expected[i]) << "setting " << setting << ", pixel " << i % W << ","
                                        << i / W;
  }
}

TEST_F(TunnelTest, InsetsAreThreeQuarterSizeCopiesAtTheRight) {
  CastGrid();
  std::fill(frame_.begin(), frame_.end(), 0x0001);
  DrawTunnelInsets();
  for (int i = 0; i < 50; ++i)
    for (int j = 0; j < 80; ++j) {
      const GridPoint g = GetTunnelStore().tunnelGrid[i][j];
      const uint16_t p = texture_[uint8_t(int(g.v)) * 256 + uint8_t(int(g.u))];
      for (int top : {5, 75, 145}) ASSERT_EQ(At(230 + j, top + i), p) << j << "," << i;
    }
  for (int top : {5, 75, 145}) {
    EXPECT_EQ(At(229, top), 0x0001);
    EXPECT_EQ(At(310, top), 0x0001);
    EXPECT_EQ(At(230, top - 1), 0x0001);
    EXPECT_EQ(At(230, top + 50), 0x0001);
  }
}

TEST_F(TunnelTest, FramesMoveOnAndTheSecondHalfTumbles) {
  GetTunnelStore().tunnelTurn = {254, 255, 255};
  DrawTunnelFrame(false);
  EXPECT_EQ(GetTunnelStore().tunnelDepth, 75.0f);
  EXPECT_EQ(GetTunnelStore().tunnelTurn.a, 254);
  EXPECT_EQ(GetTunnelStore().tunnelTurn.b, 255);
  EXPECT_EQ(GetTunnelStore().tunnelTurn.c, 1);
  DrawTunnelFrame(true);
  EXPECT_EQ(GetTunnelStore().tunnelDepth, 150.0f);
  EXPECT_EQ(GetTunnelStore().tunnelTurn.a, 255);
  EXPECT_EQ(GetTunnelStore().tunnelTurn.b, 0);
  EXPECT_EQ(GetTunnelStore().tunnelTurn.c, 3);
  // The wall moves 7.5 texels a frame along the tube.
  GetTunnelStore().tunnelTurn = {0, 0, 0};
  GetTunnelStore().tunnelDepth = 0;
  TunnelPoint(0, 0);
  const float before = GetTunnelStore().tunnelGrid[0][0].u;
  GetTunnelStore().tunnelDepth = 75;
  TunnelPoint(0, 0);
  EXPECT_NEAR(GetTunnelStore().tunnelGrid[0][0].u - before, 7.5, 1e-3);
}

TEST(TunnelLoader, RefusesATextureSmallerThan256By256) {
  UseShowPixelFormat();
  ExpectLoaderVerdict(LoadTunnel, {{"tunnel.rgb", 256, 128}},
                      "K2D error: tunnel.rgb is smaller than 256 x 256 pixels!");
  ExpectLoaderVerdict(LoadTunnel, {{"tunnel.rgb", 255, 256}},
                      "K2D error: tunnel.rgb is smaller than 256 x 256 pixels!");
  ExpectLoaderVerdict(LoadTunnel, {{"tunnel.rgb", 256, 256}}, "");
}

// ---- Runs on the headless machine ----

class TunnelRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
  void SetUp() override {
    GetTunnelStore().tunnelTurn = TurnRecord{};
    GetTunnelStore().tunnelDepth = 0;
  }
  void TearDown() override {
    GetTunnelStore().tunnelTurn = TurnRecord{};
    GetTunnelStore().tunnelDepth = 0;
  }
};

bool AllBlack(const std::vector<uint16_t>& frame) {
  return std::all_of(frame.begin(), frame.end(), [](uint16_t p) { return p == 0; });
}

// The frame of the given view, drawn from the archive's texture.
std::vector<uint16_t> ExpectedFrame(TurnRecord turn, float depth, bool turning) {
  std::vector<uint16_t> frame(W * H, 0);
  uint16_t* saved = BackBuffer;
  BackBuffer = frame.data();
  LoadTunnel();
  GetTunnelStore().tunnelTurn = turn;
  GetTunnelStore().tunnelDepth = depth;
  DrawTunnelFrame(turning);
  FreeTunnel();
  BackBuffer = saved;
  return frame;
}

TEST_F(TunnelRunTest, FirstFramesRollTwoStepsAndFlySeventyFiveUnits) {
  SceneRun run = RunSceneHeadless(LoadTunnel, PlayTunnel, FreeTunnel, 48, 0.2);
  EXPECT_EQ(run.result, 1);
  size_t first = 0;
  while (first < run.frames.size() && AllBlack(run.frames[first])) ++first;
  ASSERT_LT(first + 1, run.frames.size());
  EXPECT_EQ(run.frames[first], ExpectedFrame({1, 1, 1}, 0, false));
  EXPECT_EQ(run.frames[first + 1], ExpectedFrame({1, 1, 3}, 75, false));
}

TEST_F(TunnelRunTest, SecondHalfTumblesWithInsetsUntilThePositionPasses56) {
  SceneRun run = RunSceneHeadless(LoadTunnel, PlayTunnel, FreeTunnel, 56, -1);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(MusicPosition.position, 57u);
  // Started at 56, the roll shows one frame, then every frame tumbles: a and b went up by
  // one less than the frames, c by two a frame.
  const int frames = int(GetTunnelStore().tunnelDepth / 75);
  EXPECT_GT(frames, 200);
  EXPECT_EQ(GetTunnelStore().tunnelTurn.a, uint8_t(1 + frames - 1));
  EXPECT_EQ(GetTunnelStore().tunnelTurn.c, uint8_t(1 + 2 * frames));
  TurnRecord last = GetTunnelStore().tunnelTurn;
  last.a -= 1;
  last.b -= 1;
  last.c -= 2;
  EXPECT_EQ(run.last, ExpectedFrame(last, GetTunnelStore().tunnelDepth - 75, true));
}

}  // namespace
