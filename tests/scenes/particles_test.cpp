// The particles: the polar tables, the glow, the particle list, the bounce and the additive
// glows, the polar texture and side pictures, the reseed, the loader's size checks and runs
// on the headless machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "scenes/particles.h"
#include "scenes/particles_internal.h"
#include "show/music.h"
#include "show/random.h"
#include "tests/support/scene_run.h"
#include "tests/support/show_format.h"
#include "tests/support/sprite_archive.h"

using namespace kelva2d;
using namespace quillmere;

namespace {

using namespace quillmere::particles;

// Checks drawing code by computing the expected pixels independently and comparing them with what
// lands in a 320 x 200 buffer of 16-bit pixels. The drawing tests point the global BackBuffer at
// their own frame, set up the shared particle store or the sprites, call one drawing function and
// read the frame back. The packed glow picture depends on the current pixel format, so the format
// has to be set before the glow is built. The scene runs go through loading, playing and freeing
// instead, and one of them is compared with frames redrawn from the same random seed.
constexpr int W = 320;
constexpr int H = 200;

// Owns the frame the drawing goes to, and lends it to the global BackBuffer for the length of one
// test. The tables in the particle store are built once and shared by the whole suite, so a test
// that changes them must build them again before it ends.
class ParticlesTest : public ::testing::Test {
 protected:
  // The pixel format comes first because the glow is stored as packed pixels of that format.
  static void SetUpTestSuite() {
    UseShowPixelFormat();
    BuildPolarTables();
    BuildPartBlob();
  }
  // The parked particles have zero speed and stand at x 0, y 20, which are still inside the
  // limits, so DrawParticles neither moves nor turns them. Their radius is 1 because the sampling
  // step is divided by twice the radius.
  void SetUp() override {
    saved_ = BackBuffer;
    BackBuffer = frame_.data();
    LastScancode = 0;
    // Every particle parked as a tiny still glow in the top-left corner of the band, out of
    // the way of the one a test looks at.
    for (Particle& p : GetParticlesStore().partList) p = {0, 20, 1, 0, 0};
  }
  void TearDown() override {
    BackBuffer = saved_;
    LastScancode = 0;
    // The sprites may point into vectors local to the test just finished, so they are cleared
    // before another test can draw through them.
    for (Sprite* s : {&PolarTexture(), &LeftPicture(), &RightPicture()}) *s = Sprite{};
  }
  uint16_t At(int x, int y) const { return frame_[y * W + x]; }

  std::vector<uint16_t> frame_ = std::vector<uint16_t>(W * H, 0);
  uint16_t* saved_ = nullptr;
};

// Angles count 256 to a turn and are cut towards zero before being stored as a byte. For (0, 0)
// the offset from the centre (160, 100) is (-160, -100): the distance 188.7 becomes 188, and the
// angle -105 becomes 256 - 105 = 151.
TEST_F(ParticlesTest, PolarTablesGiveDistanceAndAngleInTurns) {
  struct Case {
    int x, y, radius, angle;
  } cases[] = {
      {160, 100, 0, 0},   {0, 100, 160, 128}, {160, 20, 80, 192},  // truncate(-64) wraps to 192
      {319, 100, 159, 0}, {160, 199, 99, 64}, {0, 0, 188, 151},    // trunc(-105.2) = -105
      {161, 101, 1, 32},  {159, 99, 1, 160},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetParticlesStore().partRadius[c.y * W + c.x], c.radius) << c.x << "," << c.y;
    EXPECT_EQ(GetParticlesStore().partAngle[c.y * W + c.x], c.angle) << c.x << "," << c.y;
  }
}

TEST_F(ParticlesTest, GlowIsAWhiteCoreInABlueHalo) {
  // The glow is 200 x 200 with its centre at (100, 100), so an index is row * 200 + column.
  EXPECT_EQ(GetParticlesStore().partBlob[100 * 200 + 100], LookupPixel(255, 255, 213));
  // Red and green are gone at distance 51, blue at 100; beyond 100 nothing.
  const uint16_t at51 = GetParticlesStore().partBlob[100 * 200 + 151];
  EXPECT_EQ(PixelRed[at51], 0);
  EXPECT_EQ(PixelGreen[at51], 0);
  // Blue before packing is (160 * cos(pi * 51 / 100) + 160) / 1.5, about 103; the bound of 90
  // leaves room for the low bits that packing drops.
  EXPECT_GT(PixelBlue[at51], 90);
  EXPECT_EQ(GetParticlesStore().partBlob[100 * 200 + 0], 0);  // distance exactly 100
  EXPECT_EQ(GetParticlesStore().partBlob[0], 0);
  // Ten rows below the centre red and green have lost 5 per unit of distance, 255 - 50 = 205,
  // while blue follows a half cosine and is 208.
  EXPECT_EQ(GetParticlesStore().partBlob[110 * 200 + 100], LookupPixel(205, 205, int(float(160 * std::cos(M_PI * 10 / 100) + 160) / 1.5)));
}

TEST_F(ParticlesTest, ListTakesFourDrawsPerParticleAndNeverStandsStill) {
  SeedRandom(9);
  BuildPartList();
  // The same seed replays the draws BuildPartList made, so the order here matters: x, y, vx, vy
  // for each particle in turn. An extra or missing draw would shift all the later ones.
  SeedRandom(9);
  for (const Particle& p : GetParticlesStore().partList) {
    const int32_t r1 = NextRandom(), r2 = NextRandom(), r3 = NextRandom(), r4 = NextRandom();
    int32_t vx = r3 % 12 - 5;
    const int32_t vy = r4 % 12 - 5;
    // A particle that draws zero for both speeds is pushed to the right by one.
    if (vx == 0 && vy == 0) vx = 1;
    EXPECT_EQ(p.x, r1 % 20 + 150);
    EXPECT_EQ(p.y, r2 % 20 + 90);
    EXPECT_EQ(p.vx, vx);
    EXPECT_EQ(p.vy, vy);
    EXPECT_EQ(p.radius, 21);
  }
}

// A particle moves first and is then set back onto the edge with that speed reversed. From y 24 at
// speed -5 it reaches 19, just outside, and turns at 20; from y 175 at speed 4 it lands on 179,
// still inside, and keeps its speed.
TEST_F(ParticlesTest, ParticlesBounceOffTheBandsEdges) {
  struct Case {
    Particle before;
    int x, y, vx, vy;
  } cases[] = {
      {{317, 100, 21, 5, 0}, 319, 100, -5, 0},  {{2, 100, 21, -5, 0}, 0, 100, 5, 0},
      {{100, 22, 21, 0, -5}, 100, 20, 0, 5},    {{100, 24, 21, 0, -5}, 100, 20, 0, 5},
      {{100, 177, 21, 0, 5}, 100, 179, 0, -5},  {{100, 175, 21, 3, 4}, 103, 179, 3, 4},
      {{319, 179, 21, 6, 6}, 319, 179, -6, -6},
  };
  for (const Case& c : cases) {
    GetParticlesStore().partList[5] = c.before;
    DrawParticles();
    EXPECT_EQ(GetParticlesStore().partList[5].x, c.x);
    EXPECT_EQ(GetParticlesStore().partList[5].y, c.y);
    EXPECT_EQ(GetParticlesStore().partList[5].vx, c.vx);
    EXPECT_EQ(GetParticlesStore().partList[5].vy, c.vy);
  }
}

TEST_F(ParticlesTest, GlowsAddTheScaledBlobInsideTheBandOnly) {
  const uint16_t base = LookupPixel(40, 8, 16);
  // The outer positions put part of the 42 x 42 glow past the left, right, top or bottom edge;
  // (100, 60) leaves it whole.
  for (int x : {0, 100, 310}) {
    for (int y : {20, 60, 179}) {
      std::fill(frame_.begin(), frame_.end(), base);
      for (Particle& p : GetParticlesStore().partList) p = {x, y, 21, 0, 0};
      for (size_t i = 1; i < 40; ++i) GetParticlesStore().partList[i].radius = 1;  // small glows at the same spot
      // Starts one pixel to the left with speed 1, because DrawParticles moves a particle before
      // drawing it; the glow is therefore centred on x.
      GetParticlesStore().partList[0] = {x - 1, y, 21, 1, 0};
      // Only the big glow is checked: the small ones cover 2 x 2 pixels round (x, y).
      std::vector<uint16_t> expected = frame_;
      // This is 199 * 65536 spread over 42 pixels, a 16.16 step of 310515. The last pixel, 41,
      // reads glow row or column 194.
      const int32_t step = 13041664 / 42;
      for (int i = 0; i < 42; ++i)
        for (int j = 0; j < 42; ++j) {
          const int row = y - 21 + i, col = x - 21 + j;
          // Clipped pixels are skipped but still count in i and j, so the visible part of a glow
          // keeps its place in the blob.
          if (row < 20 || row > 179 || col < 0 || col > 319) continue;
          const uint16_t g = GetParticlesStore().partBlob[((i * step) >> 16) * 200 + ((j * step) >> 16)];
          uint16_t& q = expected[row * W + col];
          q = LookupPixel(std::min(255, PixelRed[q] + PixelRed[g]),
                          std::min(255, PixelGreen[q] + PixelGreen[g]),
                          std::min(255, PixelBlue[q] + PixelBlue[g]));
        }
      DrawParticles();
      for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col) {
          if (std::abs(row - y) <= 1 && std::abs(col - x) <= 1) continue;
          ASSERT_EQ(At(col, row), expected[row * W + col]) << col << "," << row << " glow at "
                                                           << x << "," << y;
        }
      // Rows 19 and 180 are the first ones outside the band, where a glow centred on row 20 or 179
      // would spill over.
      for (int col = 0; col < W; ++col) {
        ASSERT_EQ(At(col, 19), base);
        ASSERT_EQ(At(col, 180), base);
      }
    }
  }
}

TEST_F(ParticlesTest, OverlappingGlowsSaturateAtWhite) {
  for (Particle& p : GetParticlesStore().partList) p = {160, 100, 21, 0, 0};
  DrawParticles();
  EXPECT_EQ(At(160, 100), LookupPixel(255, 255, 255));
  // Five right and two down samples the glow at column 123, row 108, about 24 from its centre. Red
  // there is about 133, so forty glows added together saturate it.
  EXPECT_EQ(At(165, 102), LookupPixel(255, 255, 255));
  EXPECT_EQ(At(170, 105), LookupPixel(0, 0, 255));  // past the core only blue is left
}

TEST_F(ParticlesTest, PolarTextureAndSidePicturesFillTheBand) {
  std::vector<uint16_t> texture(65536), left(70 * 160), right(70 * 160);
  // Each texel holds its own index, so a drawn pixel tells its source: the high byte is the
  // texture row, the low byte the column.
  for (int i = 0; i < 65536; ++i) texture[i] = uint16_t(i);
  for (int i = 0; i < 70 * 160; ++i) {
    // Zero is the transparent pixel, through which the polar texture must show.
    left[i] = i % 3 ? 0 : 0xAAAA;  // every third pixel opaque
    right[i] = i % 2 ? 0 : 0x5555;
  }
  PolarTexture() = Sprite{256, 256, texture.data()};
  LeftPicture() = Sprite{70, 160, left.data()};
  RightPicture() = Sprite{70, 160, right.data()};
  std::fill(frame_.begin(), frame_.end(), 0x0001);
  DrawPolarTexture(6);
  // The side pictures go over the texture, so they must be drawn after it.
  DrawSidePictures();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int j = y * W + x;
      uint16_t want = 0x0001;
      if (y >= 20 && y < 180) {
        // The row comes from the distance and the column from the angle, both moved on by the
        // phase and kept to a byte.
        want = uint16_t(uint8_t(6 + GetParticlesStore().partRadius[j]) * 256 + uint8_t(6 + GetParticlesStore().partAngle[j]));
        const int m = (y - 20) * 70;
        if (x < 70 && left[m + x]) want = left[m + x];
        if (x >= 250 && right[m + x - 250]) want = right[m + x - 250];
      }
      ASSERT_EQ(At(x, y), want) << x << "," << y;
    }
}

TEST_F(ParticlesTest, PolarTextureWrapsBothBytesForEveryTurn) {
  std::vector<uint16_t> texture(65536);
  // The factor is odd, so multiplying modulo 65536 gives no two texels the same value, and a wrong
  // row or column cannot pass unnoticed.
  for (int i = 0; i < 65536; ++i) texture[i] = uint16_t(i * 40503u);  // every texel its own
  PolarTexture() = Sprite{256, 256, texture.data()};
  // The high phases make the sums overflow a byte: phase 200 at distance 100 gives 300, which
  // wraps to texture row 44.
  for (const int c : {0, 1, 2, 127, 128, 200, 254, 255}) {
    std::fill(frame_.begin(), frame_.end(), 0x0001);
    DrawPolarTexture(uint8_t(c));
    for (int j = 0; j < W * H; ++j) {
      const uint16_t want = j >= 20 * W && j < 180 * W
                                ? texture[uint8_t(c + GetParticlesStore().partRadius[j]) * 256 + uint8_t(c + GetParticlesStore().partAngle[j])]
                                : 0x0001;
      ASSERT_EQ(frame_[j], want) << c << " " << j;
    }
  }
}

// The glows as first written, pixel by pixel, to hold the shrunk-copy ones to.
void DrawParticlesAsWritten(std::vector<Particle>& list) {
  for (Particle& p : list) {
    p.x += p.vx;
    if (p.x < 0) {
      p.x = 0;
      p.vx = -p.vx;
    } else if (p.x > 319) {
      p.x = 319;
      p.vx = -p.vx;
    }
    p.y += p.vy;
    if (p.y <= 19) {
      p.y = 20;
      p.vy = -p.vy;
    } else if (p.y > 179) {
      p.y = 179;
      p.vy = -p.vy;
    }
    // The move above still counts for a negative radius; only the drawing is skipped. A radius of
    // zero must not get this far, since the next line divides by it.
    if (p.radius < 0) continue;  // the loops below cover nothing
    const int32_t step = 13041664 / (2 * p.radius);
    int32_t rowAcc = 0;
    // The accumulator advances in the loop header, so rows skipped by the clipping still use up
    // their share of the glow.
    for (int32_t row = p.y - p.radius; row < p.y + p.radius; ++row, rowAcc += step) {
      if (row < 20 || row > 179) continue;
      const uint16_t* blob = GetParticlesStore().partBlob + (rowAcc >> 16) * 200;
      int32_t colAcc = 0;
      for (int32_t col = p.x - p.radius; col < p.x + p.radius; ++col, colAcc += step) {
        if (col < 0 || col > 319) continue;
        const uint16_t g = blob[colAcc >> 16];
        // Reads back what earlier particles left, so overlapping glows build up in list order,
        // each sum clamped at 255.
        uint16_t& q = BackBuffer[row * W + col];
        q = LookupPixel(std::min(255, PixelRed[q] + PixelRed[g]),
                        std::min(255, PixelGreen[q] + PixelGreen[g]),
                        std::min(255, PixelBlue[q] + PixelBlue[g]));
      }
    }
  }
}

TEST_F(ParticlesTest, ShrunkGlowsMatchThePixelByPixelOnesInEveryFormat) {
  // Radii of the show, the smallest, the largest shrunk copy and past it, mixed so that runs
  // of equal and changing radii both occur; centres on and past every edge.
  const int32_t radii[] = {21, 21, 1, 2, 21, 64, 65, 100, 7, -3};
  const int32_t xs[] = {-40, 0, 3, 160, 317, 319, 400};
  const int32_t ys[] = {-5, 19, 20, 22, 100, 178, 179, 250};
  for (const int bits : {16, 15}) {
    BitsPerPixel = uint8_t(bits);
    SetUpPixelFormat();
    // The glow holds packed pixels, so it has to be rebuilt after each change of format.
    BuildPartBlob();
    for (int round = 0; round < 6; ++round) {
      for (int i = 0; i < 40; ++i) {
        const int n = i + 40 * round;
        // The lists are stepped through at different rates to vary the combinations. The first
        // particle starts at (-40, -5) with speeds -3 and -4, and must end at (0, 20) with speeds
        // 3 and 4.
        GetParticlesStore().partList[i] = {xs[n % 7], ys[(n / 7) % 8], radii[(n / 3 + round) % 10], n % 7 - 3, n % 9 - 4};
      }
      uint32_t seed = uint32_t(round * 7 + bits);
      for (uint16_t& q : frame_) {
        seed = seed * 1103515245u + 12345u;
        // A noisy background gives the blend varied values to add to, including ones that
        // saturate.
        q = uint16_t(seed >> 12);
      }
      std::vector<uint16_t> start = frame_;
      // The list is copied before DrawParticles moves it, so both versions start from the same
      // positions and speeds.
      std::vector<Particle> expected(GetParticlesStore().partList, GetParticlesStore().partList + 40);
      DrawParticles();
      const std::vector<uint16_t> got = frame_;
      frame_ = start;
      // Assigning to the vector may replace its storage, so the pointer is taken again.
      BackBuffer = frame_.data();
      DrawParticlesAsWritten(expected);
      ASSERT_EQ(got, frame_) << bits << " " << round;
      for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(GetParticlesStore().partList[i].x, expected[i].x) << i;
        EXPECT_EQ(GetParticlesStore().partList[i].y, expected[i].y) << i;
        EXPECT_EQ(GetParticlesStore().partList[i].vx, expected[i].vx) << i;
        EXPECT_EQ(GetParticlesStore().partList[i].vy, expected[i].vy) << i;
      }
    }
  }
  // The other tests of the suite rely on the show's format and a glow packed in it.
  UseShowPixelFormat();
  BuildPartBlob();
}

TEST(ParticlesLoader, RefusesPicturesSmallerThanItReads) {
  UseShowPixelFormat();
  // Builds the three pictures at exactly the required sizes, then resizes the one at index which:
  // 0 is the texture, 1 the right picture, 2 the left.
  auto sprites = [](int which, int width, int height) {
    std::vector<TestSprite> list = {{"particle.rgb", 256, 256}, {"right.rgb", 70, 160},
                                    {"left.rgb", 70, 160}};
    list[which].width = width;
    list[which].height = height;
    return list;
  };
  ExpectLoaderVerdict(LoadParticles, sprites(0, 255, 256),
                      "K2D error: particle.rgb is smaller than 256 x 256 pixels!");
  ExpectLoaderVerdict(LoadParticles, sprites(1, 70, 159),
                      "K2D error: right.rgb is smaller than 70 x 160 pixels!");
  ExpectLoaderVerdict(LoadParticles, sprites(2, 69, 160),
                      "K2D error: left.rgb is smaller than 70 x 160 pixels!");
  ExpectLoaderVerdict(LoadParticles, sprites(2, 70, 160), "");
}

// ---- Runs on the headless machine ----

class ParticlesRunTest : public ::testing::Test {
 protected:
  // The scene runs load their data through the working directory, so it is changed before the
  // first of them.
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
};

bool AllBlack(const std::vector<uint16_t>& frame) {
  return std::all_of(frame.begin(), frame.end(), [](uint16_t p) { return p == 0; });
}

TEST_F(ParticlesRunTest, FirstFrameUsesPhaseTwoAndTheLoadersParticles) {
  SceneRunSteps steps;
  // The loader draws the particle list from the random numbers, so seeding just before it makes
  // the list repeatable.
  steps.beforeLoad = [] { SeedRandom(5); };
  SceneRun run = RunSceneHeadless(LoadParticles, PlayParticles, FreeParticles, 57, 0.2, steps);
  EXPECT_EQ(run.result, 1);
  size_t first = 0;
  while (first < run.frames.size() && AllBlack(run.frames[first])) ++first;
  // Two frames are compared below, so there must be one after the first that is not black.
  ASSERT_LT(first + 1, run.frames.size());

  // Starts black because drawing a frame leaves the bars above and below the band alone.
  std::vector<uint16_t> expected(W * H, 0);
  uint16_t* saved = BackBuffer;
  BackBuffer = expected.data();
  SeedRandom(5);
  LoadParticles();
  DrawParticlesFrame(2);
  EXPECT_EQ(run.frames[first], expected);
  // The phase goes up by two a frame. This call also moves the particles on from where the first
  // one left them, so the two calls must stay in this order.
  DrawParticlesFrame(4);
  EXPECT_EQ(run.frames[first + 1], expected);
  FreeParticles();
  // The expected frame is local to this test, so BackBuffer must not go on pointing at it.
  BackBuffer = saved;
  // The bars stay black.
  for (int x = 0; x < W; ++x)
    for (int y : {0, 19, 180, 199}) ASSERT_EQ(run.frames[first][y * W + x], 0);
}

TEST_F(ParticlesRunTest, SceneEndsWhenTheSongPassesPositionSixty) {
  SceneRun run = RunSceneHeadless(LoadParticles, PlayParticles, FreeParticles, 60, -1);
  EXPECT_EQ(run.result, 0);
  // Position 60 is still played in full; the scene stops once the song reaches 61.
  EXPECT_EQ(MusicPosition.position, 61u);
  for (int x = 0; x < W; ++x)
    for (int y : {0, 19, 180, 199}) ASSERT_EQ(run.last[y * W + x], 0);
}

}  // namespace
