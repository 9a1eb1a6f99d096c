// The helpers the scenes share: the noise burst, the in-place smoothing and the normalising.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/video.h"
#include "platform/cpu.h"
#include "show/random.h"
#include "show/scene.h"
#include "tests/support/show_format.h"

using namespace kelva2d;
using namespace quillmere;

namespace {

constexpr int W = 320;
constexpr int H = 200;

// The 16-bit colour tables as the show's display set-up builds them, and a back buffer of the
// show's size owned by the fixture.
class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseShowPixelFormat();
    saved_ = BackBuffer;
    BackBuffer = frame_.data();
  }
  void TearDown() override { BackBuffer = saved_; }

  uint16_t& At(int x, int y) { return frame_[y * W + x]; }
  void Fill(uint16_t pixel) { std::fill(frame_.begin(), frame_.end(), pixel); }
  void FillPattern() {
    SeedRandom2(4242);
    for (auto& p : frame_) p = static_cast<uint16_t>(NextRandom2());
  }

  std::vector<uint16_t> frame_ = std::vector<uint16_t>(W * H);
  uint16_t* saved_ = nullptr;
};

TEST_F(HelpersTest, NoiseBurstStaysInsideThePictureBand) {
  Fill(0);
  SeedRandom(1);
  for (int burst = 0; burst < 4; ++burst) NoiseBurst(0);
  const uint16_t grey = LookupPixel(194, 194, 194);
  int lastColumnHits = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const bool painted = At(x, y) != 0;
      if (y < 20 || y > 179 || x == 0) {
        ASSERT_FALSE(painted) << x << "," << y;
        continue;
      }
      if (!painted) continue;
      ASSERT_EQ(At(x, y), grey) << x << "," << y;
      // Every write is a pair (x, y) and (x + 1, y) with x from 1 to 318: no lone pixels, and
      // column 319 only next to column 318.
      const bool leftPainted = At(x - 1, y) != 0;
      const bool rightPainted = x < W - 1 && At(x + 1, y) != 0;
      ASSERT_TRUE(leftPainted || rightPainted) << x << "," << y;
      if (x == W - 1) {
        ASSERT_TRUE(leftPainted) << y;
        ++lastColumnHits;
      }
    }
  }
  // The band is reached in full: its first and last rows, columns 1 and 319.
  int top = 0, bottom = 0, first = 0;
  for (int x = 1; x < W; ++x) top += At(x, 20) != 0, bottom += At(x, 179) != 0;
  for (int y = 20; y < 180; ++y) first += At(1, y) != 0;
  EXPECT_GT(top, 0);
  EXPECT_GT(bottom, 0);
  EXPECT_GT(first, 0);
  EXPECT_GT(lastColumnHits, 0);
}

struct BlendCase {
  int strength;
  int red, green, blue;           // the pixel before, exact in 5-6-5
  int outRed, outGreen, outBlue;  // (c x s + (255 - s) x 195) >> 8, worked by hand
};

class NoiseBlendTest : public HelpersTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(NoiseBlendTest, ChosenPairsBlendTowardLightGrey) {
  const BlendCase& c = GetParam();
  const uint16_t before = LookupPixel(c.red, c.green, c.blue);
  Fill(before);
  SeedRandom(3);
  NoiseBurst(c.strength);
  const uint16_t expected = LookupPixel(c.outRed, c.outGreen, c.outBlue);
  // A pixel drawn more than once is blended again, so count the values: most pixels are hit
  // once and carry the one-step blend.
  std::map<uint16_t, int> counts;
  for (int y = 20; y < 180; ++y) {
    for (int x = 1; x < W; ++x) {
      if (At(x, y) != before) ++counts[At(x, y)];
    }
  }
  if (expected == before) {
    EXPECT_TRUE(counts.empty());
    return;
  }
  int changed = 0;
  for (const auto& [pixel, count] : counts) changed += count;
  EXPECT_GT(changed, 15000);
  EXPECT_GT(counts[expected], changed / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Strengths, NoiseBlendTest,
    ::testing::Values(BlendCase{0, 0, 0, 0, 194, 194, 194},          // grey 194 whatever was there
                      BlendCase{0, 248, 252, 248, 194, 194, 194},
                      BlendCase{128, 200, 100, 0, 196, 146, 96},
                      BlendCase{185, 248, 0, 64, 232, 53, 99},
                      BlendCase{255, 248, 252, 248, 247, 251, 247},  // almost unchanged
                      BlendCase{255, 0, 0, 0, 0, 0, 0}));

TEST_F(HelpersTest, NoiseBurstIsRepeatableForOneSeed) {
  FillPattern();
  const std::vector<uint16_t> start = frame_;
  SeedRandom(11);
  NoiseBurst(90);
  const std::vector<uint16_t> once = frame_;
  EXPECT_NE(once, start);
  frame_ = start;
  BackBuffer = frame_.data();
  SeedRandom(11);
  NoiseBurst(90);
  EXPECT_EQ(frame_, once);
}

TEST_F(HelpersTest, NoiseBurstDrawsTwiceFromTheFirstGeneratorPerPair) {
  Fill(0);
  SeedRandom(5);
  SeedRandom2(5);
  NoiseBurst(0);
  // x first, then y: replaying the draws of the same seed names exactly the painted pixels.
  std::vector<uint8_t> expected(W * H, 0);
  SeedRandom(5);
  for (int i = 0; i < 10500; ++i) {
    const int x = NextRandom() % 318 + 1;
    const int y = NextRandom() % 160 + 20;
    expected[y * W + x] = expected[y * W + x + 1] = 1;
  }
  for (int i = 0; i < W * H; ++i) ASSERT_EQ(frame_[i] != 0, expected[i] == 1) << i;
  // 10,500 pairs take 21,000 draws; the second generator is left where it was.
  SeedRandom(5);
  for (int i = 0; i < 21000; ++i) NextRandom();
  const int32_t afterBurst = NextRandom();
  Fill(0);
  SeedRandom(5);
  NoiseBurst(0);
  EXPECT_EQ(NextRandom(), afterBurst);
  SeedRandom2(5);
  const int32_t fresh = NextRandom2();
  SeedRandom2(5);
  NoiseBurst(0);
  EXPECT_EQ(NextRandom2(), fresh);
}

TEST_F(HelpersTest, NoiseBurstClampsAStrayStrengthToTheColourRange) {
  // Callers keep to 0..255; outside it the components clamp to 0..255 instead of indexing
  // outside the colour cube. On white, -2000 gives (255 x -2000 + 2255 x 195) >> 8 < 0.
  Fill(0xFFFF);
  SeedRandom(1);
  NoiseBurst(-2000);
  int black = 0;
  for (uint16_t p : frame_) {
    ASSERT_TRUE(p == 0xFFFF || p == 0) << p;
    black += p == 0;
  }
  EXPECT_GT(black, 5000);
  // And 4000 on white gives more than 255: white stays white.
  Fill(0xFFFF);
  NoiseBurst(4000);
  for (uint16_t p : frame_) ASSERT_EQ(p, 0xFFFF);
}

TEST_F(HelpersTest, SmoothingLeavesAUniformImageAsItIs) {
  for (uint16_t pixel : {0x0000, 0xFFFF, 0xCE26, 0x7BEF, 0x0841, 0xF800, 0x07E0, 0x001F}) {
    Fill(pixel);
    SmoothBackBuffer();
    for (int i = 0; i < W * H; ++i) ASSERT_EQ(frame_[i], pixel) << std::hex << pixel << " " << i;
  }
}

TEST_F(HelpersTest, SmoothingNeverTouchesTheOuterRowsAndColumns) {
  FillPattern();
  const std::vector<uint16_t> before = frame_;
  SmoothBackBuffer();
  for (int x = 0; x < W; ++x) {
    EXPECT_EQ(At(x, 0), before[x]) << x;
    EXPECT_EQ(At(x, H - 1), before[(H - 1) * W + x]) << x;
  }
  for (int y = 0; y < H; ++y) {
    EXPECT_EQ(At(0, y), before[y * W]) << y;
    EXPECT_EQ(At(W - 1, y), before[y * W + W - 1]) << y;
  }
  EXPECT_NE(frame_, before);
}

TEST_F(HelpersTest, SmoothingABrightPixelSpreadsDownAndRight) {
  Fill(0);
  At(100, 100) = 0xFFFF;
  SmoothBackBuffer();
  // Worked by hand in reading order: each pixel sees its upper and left neighbours already
  // smoothed, the others as they were. Components are exact multiples of 8 (4 for green).
  struct Expect { int x, y, red, green, blue; };
  const Expect cells[] = {
      {100, 99, 48, 48, 48},   // 255 / 5 from below
      {101, 99, 8, 8, 8},      // 48 / 5 from its smoothed left neighbour
      {99, 100, 48, 48, 48},
      {100, 100, 64, 68, 64},  // (255 + 48 + 48) / 5 = 70
      {101, 100, 8, 12, 8},    // (8 + 64) / 5, (8 + 68) / 5
      {99, 101, 8, 8, 8},
      {100, 101, 8, 12, 8},
      {101, 101, 0, 4, 0},     // two steps away: (12 + 12) / 5 in green
      {99, 99, 0, 0, 0},       // up and left stays dark: nothing smoothed reaches it
      {98, 100, 0, 0, 0},
      {100, 98, 0, 0, 0},
      {102, 100, 0, 0, 0},
  };
  for (const Expect& e : cells) {
    EXPECT_EQ(At(e.x, e.y), LookupPixel(e.red, e.green, e.blue)) << e.x << "," << e.y;
  }
  int lit = 0;
  for (uint16_t p : frame_) lit += p != 0;
  EXPECT_EQ(lit, 8);
}

TEST_F(HelpersTest, SmoothingABrightPixelAtTheCornerKeepsTheEdges) {
  Fill(0);
  At(1, 1) = 0xFFFF;
  At(318, 198) = 0xFFFF;
  SmoothBackBuffer();
  for (int x = 0; x < W; ++x) EXPECT_EQ(At(x, 0) | At(x, H - 1), 0) << x;
  for (int y = 0; y < H; ++y) EXPECT_EQ(At(0, y) | At(W - 1, y), 0) << y;
  // The first pixel of the pass sees nothing smoothed yet; the last one sees its upper and left
  // neighbours already lit by it: (255 + 48 + 48) / 5 = 70.
  EXPECT_EQ(At(1, 1), LookupPixel(51, 51, 51));
  EXPECT_EQ(At(318, 198), LookupPixel(70, 70, 70));
}

// The smoothing written the plain way: reading order, one pixel at a time, every neighbour read
// back from the picture and every component through the live tables.
void SmoothByReference(std::vector<uint16_t>& picture, int first, int last) {
  for (int y = first; y <= last; ++y) {
    for (int x = 1; x < W - 1; ++x) {
      const int at = y * W + x;
      const uint16_t five[] = {picture[at], picture[at - W], picture[at + 1], picture[at + W],
                               picture[at - 1]};
      int red = 0, green = 0, blue = 0;
      for (uint16_t p : five) red += PixelRed[p], green += PixelGreen[p], blue += PixelBlue[p];
      picture[at] = LookupPixel(red / 5, green / 5, blue / 5);
    }
  }
}

// The colour tables a smoothing test runs on.
enum class Tables {
  Show565,       // the show's 16-bit mode
  Plain555,      // the 15-bit mode
  Altered565,    // 16-bit with one component entry changed: no longer plain fields
  AlteredCube,   // 16-bit with one reachable cube cell changed
  Palette8,      // an 8-bit mode: a random palette and a random cube of indices
};

struct SmoothCase {
  Tables tables;
  int first, last;
};

// A frame and one of the table sets above; the show's tables and the forced path come back
// afterwards.
class TablesTest : public HelpersTest {
 protected:
  void TearDown() override {
    CpuUseBaseline(savedBaseline_);
    BitsPerPixel = 16;
    BytesPerPixel = 2;
    std::copy(std::begin(savedPalette_), std::end(savedPalette_), Palette);
    SetUpPixelFormat();
    HelpersTest::TearDown();
  }

  // Sets the tables up and fills the frame with pixels those tables know.
  static constexpr uint16_t Strip = 0x1234;

  void Prepare(Tables tables, uint32_t seed) {
    std::copy(std::begin(Palette), std::end(Palette), savedPalette_);
    SeedRandom2(seed);
    BitsPerPixel = tables == Tables::Plain555 ? 15 : tables == Tables::Palette8 ? 8 : 16;
    BytesPerPixel = BitsPerPixel == 8 ? 1 : 2;
    if (tables == Tables::Palette8) {
      for (uint8_t& c : Palette) c = static_cast<uint8_t>(NextRandom2() % 64);
    }
    SetUpPixelFormat();
    // Both alterations touch the one colour of a strip down the whole picture (below), so every
    // row range meets them: the first pixel of every row there averages five of that colour.
    if (tables == Tables::Altered565) PixelGreen[Strip] ^= 4;
    if (tables == Tables::AlteredCube) {
      RgbToPixel[(Strip >> 11) * 4096 + (Strip >> 5 & 63) * 64 + (Strip & 31)] ^= 1;
    }
    if (tables == Tables::Palette8) {
      for (int i = 0; i < 262144; ++i) RgbToPixel[i] = static_cast<uint16_t>(NextRandom2() % 256);
    }
    // Tables written directly are announced, as every writer of them must.
    ColourTablesChanged();
    const uint32_t range = tables == Tables::Palette8 ? 256 : 65536;
    for (auto& p : frame_) p = static_cast<uint16_t>(NextRandom2() % range);
    // Smooth patches too, where neighbours are close and the rounding of the mean decides.
    for (int y = 60; y < 120; ++y) {
      for (int x = 40; x < 200; ++x) At(x, y) = static_cast<uint16_t>((x * 7 + y * 3) % range);
    }
    if (tables != Tables::Palette8) At(100, 100) = At(15, 1) = At(318, 198) = 0xFFFF;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < 10; ++x) At(x, y) = static_cast<uint16_t>(Strip % range);
    }
  }

 private:
  uint8_t savedPalette_[768];
  bool savedBaseline_ = CpuBaselineForced();
};

class SmoothRowsTest : public TablesTest, public ::testing::WithParamInterface<SmoothCase> {};

TEST_P(SmoothRowsTest, MatchesThePlainReadingOrderSmoothing) {
  const SmoothCase& c = GetParam();
  // Both ways: the widest vector path this processor has, and the baseline one.
  for (auto [baseline, seed] : {std::pair{false, 1u}, {false, 99u}, {true, 1u}, {true, 99u}}) {
    CpuUseBaseline(baseline);
    SCOPED_TRACE(baseline ? "baseline" : "fastest");
    Prepare(c.tables, seed);
    std::vector<uint16_t> expected = frame_;
    SmoothByReference(expected, c.first, c.last);
    SmoothBackBufferRows(c.first, c.last);
    for (int i = 0; i < W * H; ++i) {
      ASSERT_EQ(frame_[i], expected[i]) << "x " << i % W << " y " << i / W << " seed " << seed;
    }
    // Smoothing again starts from a picture that is already smooth.
    SmoothByReference(expected, c.first, c.last);
    SmoothBackBufferRows(c.first, c.last);
    ASSERT_EQ(frame_, expected) << "second pass, seed " << seed;
  }
}

std::vector<SmoothCase> SmoothCases() {
  // The whole picture, the water's rows, odd and even counts, one row, the first and last rows,
  // counts on either side of multiples of eight and sixteen, and nothing at all.
  const std::pair<int, int> ranges[] = {{1, 198},   {1, 178}, {1, 1},   {198, 198}, {57, 57},
                                        {1, 8},     {1, 9},   {3, 17},  {2, 15},    {190, 198},
                                        {1, 16},    {1, 17},  {2, 31},  {3, 35},    {183, 198},
                                        {20, 179},  {5, 4}};
  std::vector<SmoothCase> cases;
  for (Tables t : {Tables::Show565, Tables::Plain555, Tables::Altered565, Tables::AlteredCube,
                   Tables::Palette8}) {
    for (const auto& [first, last] : ranges) cases.push_back({t, first, last});
  }
  return cases;
}

std::string SmoothCaseName(const ::testing::TestParamInfo<SmoothCase>& info) {
  static const char* const names[] = {"Show565", "Plain555", "Altered565", "AlteredCube",
                                      "Palette8"};
  return std::string(names[static_cast<int>(info.param.tables)]) + "_rows_" +
         std::to_string(info.param.first) + "_" + std::to_string(info.param.last);
}

INSTANTIATE_TEST_SUITE_P(Formats, SmoothRowsTest, ::testing::ValuesIn(SmoothCases()),
                         SmoothCaseName);

// The noise burst written the plain way, every pixel through the live tables.
void NoiseByReference(std::vector<uint16_t>& picture, int strength) {
  const int k = (255 - strength) * 195;
  for (int i = 0; i < 10500; ++i) {
    const int x = NextRandom() % 318 + 1;
    const int y = NextRandom() % 160 + 20;
    uint16_t* pixel = picture.data() + y * W + x;
    const uint16_t p = *pixel;
    const int red = std::clamp((PixelRed[p] * strength + k) >> 8, 0, 255);
    const int green = std::clamp((PixelGreen[p] * strength + k) >> 8, 0, 255);
    const int blue = std::clamp((PixelBlue[p] * strength + k) >> 8, 0, 255);
    const uint16_t q = LookupPixel(red, green, blue);
    pixel[0] = q;
    pixel[1] = q;
  }
}

struct NoiseCase {
  Tables tables;
  int strength;
};

class NoiseFormatsTest : public TablesTest, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(NoiseFormatsTest, MatchesThePlainNoiseThroughTheTables) {
  const NoiseCase& c = GetParam();
  for (auto [baseline, seed] : {std::pair{false, 1u}, {false, 77u}, {true, 1u}, {true, 77u}}) {
    CpuUseBaseline(baseline);
    SCOPED_TRACE(baseline ? "baseline" : "fastest");
    Prepare(c.tables, seed);
    if (c.tables == Tables::AlteredCube) {
      // The cell the strip's colour blends to at this strength, so that the noise meets it
      // (another bit than the one already changed, in case it is the same cell).
      const int k = (255 - c.strength) * 195;
      const auto blend = [&](int v) { return std::clamp((v * c.strength + k) >> 8, 0, 255); };
      RgbToPixel[(blend(PixelRed[Strip]) >> RedShift) * 4096 +
                 (blend(PixelGreen[Strip]) >> GreenShift) * 64 +
                 (blend(PixelBlue[Strip]) >> BlueShift)] ^= 2;
      ColourTablesChanged();
    }
    std::vector<uint16_t> expected = frame_;
    // Three bursts in a row: later ones draw on, and blend again, what earlier ones lit.
    for (int burst = 0; burst < 3; ++burst) {
      SeedRandom(seed + burst);
      NoiseByReference(expected, c.strength);
      const int32_t next = NextRandom();
      SeedRandom(seed + burst);
      NoiseBurst(c.strength);
      ASSERT_EQ(NextRandom(), next) << "burst " << burst;
      for (int i = 0; i < W * H; ++i) {
        ASSERT_EQ(frame_[i], expected[i])
            << "x " << i % W << " y " << i / W << " seed " << seed << " burst " << burst;
      }
    }
  }
}

std::vector<NoiseCase> NoiseCases() {
  // The show's strengths and the ends of the range, and stray ones that need the clamp.
  std::vector<NoiseCase> cases;
  for (Tables t : {Tables::Show565, Tables::Plain555, Tables::Altered565, Tables::AlteredCube,
                   Tables::Palette8}) {
    for (int strength : {0, 1, 90, 128, 185, 254, 255, 256, 300, -1, -2000, 4000}) {
      cases.push_back({t, strength});
    }
  }
  return cases;
}

std::string NoiseCaseName(const ::testing::TestParamInfo<NoiseCase>& info) {
  static const char* const names[] = {"Show565", "Plain555", "Altered565", "AlteredCube",
                                      "Palette8"};
  const int s = info.param.strength;
  return std::string(names[static_cast<int>(info.param.tables)]) + "_strength_" +
         (s < 0 ? "minus_" : "") + std::to_string(s < 0 ? -s : s);
}

INSTANTIATE_TEST_SUITE_P(Formats, NoiseFormatsTest, ::testing::ValuesIn(NoiseCases()),
                         NoiseCaseName);

struct VectorCase {
  float in[3];
  float out[3];
};

class NormalizeTest : public ::testing::TestWithParam<VectorCase> {};

TEST_P(NormalizeTest, ScalesToUnitLength) {
  const VectorCase& c = GetParam();
  float v[3] = {c.in[0], c.in[1], c.in[2]};
  NormalizeVector(v);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v[i], c.out[i]) << i;
  EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, NormalizeTest,
    ::testing::Values(VectorCase{{3, 0, 4}, {0.6f, 0, 0.8f}},
                      VectorCase{{0, -2, 0}, {0, -1, 0}},
                      VectorCase{{-160, -100, 256}, {-0.5031148f, -0.3144468f, 0.8049837f}},
                      VectorCase{{1e-15f, 0, 0}, {1, 0, 0}}));

TEST(NormalizeVectorTest, ZeroVectorStaysZero) {
  float v[3] = {0, 0, 0};
  NormalizeVector(v);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 0.0f);
}

}  // namespace
