// The water: its angle tables, the warp, the bent title card, the swing, the blur, the Esc
// rule, and whole runs of the player on the headless machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "platform/null/headless.h"
#include "scenes/water_internal.h"
#include "show/music.h"
#include "show/random.h"
#include "tests/scenes/pixel_formats.h"
#include "tests/support/show_format.h"
#include "tests/support/scene_run.h"

using namespace kelva2d;
using namespace quillmere;
using namespace quillmere::water;

namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr uint16_t Marker = 0x1234;

// A 256 x 256 texture whose every texel is a distinct pixel: (row v, column u) is u << 8 | v.
std::vector<uint16_t> IndexTexture() {
  std::vector<uint16_t> texture(65536);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) texture[v * 256 + u] = uint16_t(u << 8 | v);
  return texture;
}
int TexelColumn(uint16_t p) { return p >> 8; }
int TexelRow(uint16_t p) { return p & 255; }

// The show's colour tables over a back buffer owned by the fixture.
class WaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseShowPixelFormat();
    BuildWaterTables();
  }
  void SetUp() override {
    saved_ = BackBuffer;
    BackBuffer = frame_.data();
    LastScancode = 0;
  }
  void TearDown() override {
    BackBuffer = saved_;
    LastScancode = 0;
  }

  uint16_t At(int x, int y) const { return frame_[y * W + x]; }
  void Fill(uint16_t pixel) { std::fill(frame_.begin(), frame_.end(), pixel); }

  std::vector<uint16_t> frame_ = std::vector<uint16_t>(W * H, Marker);
  uint16_t* saved_ = nullptr;
};

TEST_F(WaterTest, TablesTruncateTowardZeroWith31415) {
  struct Case {
    int i, sin, cos;
  } cases[] = {{0, 0, 64}, {64, 63, 0}, {128, 0, -63}, {192, -63, 0}, {32, 45, 45}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetWaterStore().waterSin[c.i], c.sin) << c.i;
    EXPECT_EQ(GetWaterStore().waterCos[c.i], c.cos) << c.i;
  }
  for (int i = 0; i < 256; ++i) {
    const double x = i * 3.1415 * 2 * 0.00390625;
    ASSERT_EQ(GetWaterStore().waterSin[i], int(std::trunc(std::sin(x) * 64))) << i;
    ASSERT_EQ(GetWaterStore().waterCos[i], int(std::trunc(std::cos(x) * 64))) << i;
  }
}

// The warp of frame t at (x, y), written out from the formulas on its own.
uint16_t ExpectedWater(int t, int x, int y, const std::vector<uint16_t>& xmap,
                       const std::vector<uint16_t>& water) {
  const int q = 23 * t / 4;
  const int d = GetWaterStore().waterSin[q & 255] - GetWaterStore().waterCos[t & 255];
  const int r = GetWaterStore().waterSin[(y - q) & 255] / 8;
  const int c = GetWaterStore().waterCos[uint8_t(GetWaterStore().waterCos[(t + x) & 255])];
  const int dx = (c - d) / 8;
  const int u = (x + dx + (xmap[y * 256 + ((t + x) & 255)] >> 10)) & 255;
  const int v = (y + r + (xmap[((y + t) & 255) * 256 + (x & 255)] >> 10)) & 255;
  return water[v * 256 + u];
}

TEST_F(WaterTest, WarpFollowsTheFormulasAndFillsOnlyTheBand) {
  std::vector<uint16_t> water = IndexTexture();
  std::vector<uint16_t> xmap(65536);
  for (int i = 0; i < 65536; ++i) xmap[i] = uint16_t(((i * 7 + (i >> 8) * 13) % 64) << 10 | 0x3FF);
  for (int t : {1, 2, 3, 45, 255, 1000}) {
    Fill(Marker);
    DrawWater(t, xmap.data(), water.data());
    for (int y = 20; y < 180; y += 7)
      for (int x = 0; x < W; x += 3)
        ASSERT_EQ(At(x, y), ExpectedWater(t, x, y, xmap, water)) << t << ": " << x << "," << y;
    for (int x = 0; x < W; ++x) {
      ASSERT_EQ(At(x, 19), Marker);
      ASSERT_EQ(At(x, 180), Marker);
      ASSERT_NE(At(x, 20), Marker);
      ASSERT_NE(At(x, 179), Marker);
    }
  }
}

// The warp as first written, every table lookup made per pixel, kept as the reference the
// faster warp must match.
void DrawWaterReference(int32_t t, const uint16_t* xmap, const uint16_t* water, uint16_t* frame) {
  const int32_t q = 23 * t / 4;
  const int32_t d = GetWaterStore().waterSin[q & 255] - GetWaterStore().waterCos[t & 255];
  for (int32_t y = 20; y < 180; ++y) {
    const int32_t r = GetWaterStore().waterSin[(y - q) & 255] / 8;
    const uint16_t* across = xmap + y * 256;
    const uint16_t* down = xmap + ((y + t) & 255) * 256;
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t w = static_cast<uint8_t>(GetWaterStore().waterCos[(t + x) & 255]);
      const int32_t c = GetWaterStore().waterCos[w];
      const int32_t dx = (c - d) / 8;
      const int32_t u = (x + dx + (across[(t + x) & 255] >> 10)) & 255;
      const int32_t v = (y + r + (down[x & 255] >> 10)) & 255;
      frame[y * W + x] = water[v * 256 + u];
    }
  }
}

// Whole bands against the reference on arbitrary images, at frames where the displacement row
// wraps at every column and the angles take all their values.
TEST_F(WaterTest, WarpMatchesTheReference) {
  std::mt19937 random(3);
  std::vector<uint16_t> water(65536), xmap(65536);
  for (uint16_t& p : water) p = uint16_t(random());
  for (uint16_t& p : xmap) p = uint16_t(random());
  std::vector<int32_t> frames = {0, 1, 2, 63, 64, 65, 191, 192, 193, 255, 256, 1000, 1 << 24};
  for (int i = 0; i < 300; ++i) frames.push_back(int32_t(random() % 5000));
  std::vector<uint16_t> expected(W * H, Marker);
  for (int32_t t : frames) {
    DrawWaterReference(t, xmap.data(), water.data(), expected.data());
    DrawWater(t, xmap.data(), water.data());
    for (int i = 0; i < W * H; ++i)
      ASSERT_EQ(frame_[i], expected[i]) << "t " << t << ", pixel " << i % W << "," << i / W;
  }
}

TEST_F(WaterTest, DisplacementUsesOnlyTheTopSixBits) {
  std::vector<uint16_t> water = IndexTexture();
  std::vector<uint16_t> flat(65536, 0), lowBits(65536, 0x03FF), five(65536, 5 << 10);
  Fill(0);
  DrawWater(7, flat.data(), water.data());
  std::vector<uint16_t> base = frame_;
  DrawWater(7, lowBits.data(), water.data());
  EXPECT_EQ(frame_, base);
  // An offset of 5 moves both texture coordinates by 5.
  DrawWater(7, five.data(), water.data());
  for (int y = 20; y < 180; y += 11)
    for (int x = 0; x < W; x += 13) {
      const uint16_t b = base[y * W + x], p = At(x, y);
      ASSERT_EQ(TexelColumn(p), (TexelColumn(b) + 5) & 255) << x << "," << y;
      ASSERT_EQ(TexelRow(p), (TexelRow(b) + 5) & 255) << x << "," << y;
    }
}

// A title card of w x h whose every pixel is distinct and non-zero but for a transparent
// column; the background is a flat grey.
struct Card {
  Card(int width, int height) : pixels(width * height) {
    for (int i = 0; i < height; ++i)
      for (int j = 0; j < width; ++j)
        pixels[i * width + j] = j == 3 ? 0 : LookupPixel(8 * (j % 32), 4 * (i % 64), 248);
    sprite = {uint16_t(width), uint16_t(height), pixels.data()};
  }
  std::vector<uint16_t> pixels;
  Sprite sprite;
};

uint16_t Blend(uint16_t p, uint16_t q, int a) {
  const int b = 255 - a;
  return LookupPixel((PixelRed[p] * a + PixelRed[q] * b) >> 8,
                     (PixelGreen[p] * a + PixelGreen[q] * b) >> 8,
                     (PixelBlue[p] * a + PixelBlue[q] * b) >> 8);
}

// The title as first written, with the sines taken per pixel, kept as the reference the
// faster title must match.
void DrawWaterTitleReference(const Sprite& card, int32_t x0, int32_t y0, float amplitude,
                             int32_t alpha, uint16_t* frame) {
  const double toRadians = 0.017453277777777776;
  const float e = static_cast<float>(amplitude / 1.2);
  int n = 0, m = 0;
  bool rowFalling = false, columnFalling = false;
  for (int i = 0; i < card.height; ++i) {
    int32_t hx = static_cast<int32_t>(std::sin(n * toRadians) * e + x0);
    n = rowFalling ? n - 2 : n + 2;
    if (n > 35) rowFalling = true;
    if (n < 0) rowFalling = false;
    m = 0;
    for (int j = 0; j < card.width; ++j, ++hx) {
      const int32_t dy = static_cast<int32_t>(std::sin(m * toRadians) * amplitude + y0 + i);
      const uint16_t p = card.pixels[i * card.width + j];
      if (dy >= 0 && dy <= 199 && hx >= 0 && hx < W && p != 0) {
        uint16_t& q = frame[dy * W + hx];
        q = Blend(p, q, alpha);
      }
      m = columnFalling ? m - 2 : m + 2;
      if (m > 30) columnFalling = true;
      if (m < 0) columnFalling = false;
    }
  }
}

// The title against its reference in every pixel format: the swing's own amplitudes and
// arbitrary ones, bent partly off every edge, over an arbitrary background.
TEST_F(WaterTest, TitleMatchesTheReferenceInEveryFormat) {
  std::mt19937 random(4);
  std::vector<uint16_t> pixels(150 * 70);
  for (uint16_t& p : pixels) p = random() % 4 == 0 ? 0 : uint16_t(random());
  const Sprite card{150, 70, pixels.data()};
  std::vector<uint16_t> background(W * H);
  for (uint16_t& p : background) p = uint16_t(random());
  struct Place {
    int32_t x0, y0;
    float amplitude;
  } places[] = {{65, 70, 0.0f},   {65, 70, 1.8f},    {65, 70, -21.6f},   {65, 70, 19.800001f},
                {0, 0, 13.3f},    {200, 150, -9.0f}, {-40, -20, 25.0f},  {10, 60, -250.0f},
                {65, 70, 1.0e9f}};
  std::vector<uint16_t> expected(W * H);
  for (testing_formats::PixelFormat format : testing_formats::AllPixelFormats) {
    testing_formats::ScopedPixelFormat scoped(format);
    for (const Place& place : places)
      for (int32_t alpha : {30, 77, 109}) {
        expected = background;
        frame_ = background;
        DrawWaterTitleReference(card, place.x0, place.y0, place.amplitude, alpha,
                                expected.data());
        DrawWaterTitle(card, place.x0, place.y0, place.amplitude, alpha);
        for (int i = 0; i < W * H; ++i)
          ASSERT_EQ(frame_[i], expected[i])
              << testing_formats::FormatName(format) << ", at " << place.x0 << ","
              << place.y0 << " amplitude " << place.amplitude << " alpha " << alpha
              << ", pixel " << i % W << "," << i / W;
      }
  }
}

TEST_F(WaterTest, UnbentTitleLiesAt65And70) {
  Card card(40, 12);
  const uint16_t grey = LookupPixel(96, 96, 96);
  Fill(grey);
  DrawWaterTitle(card.sprite, 65, 70, 0.0f, 77);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool inside = x >= 65 && x < 65 + 40 && y >= 70 && y < 70 + 12;
      const uint16_t p = inside ? card.pixels[(y - 70) * 40 + (x - 65)] : 0;
      ASSERT_EQ(At(x, y), p ? Blend(p, grey, 77) : grey) << x << "," << y;
    }
}

TEST_F(WaterTest, TitleBendsRowsAndColumnsAlongTriangleWaves) {
  // One row of 70 columns: each column j lands at row trunc(sin(m_j) x A + 70), m running
  // 0, 2, ..., 32, 30, ..., 0, -2, 0, 2, ... (turning above 30 and below 0).
  const float a = 12.0f;
  Card wide(70, 1);
  Fill(0);
  DrawWaterTitle(wide.sprite, 65, 70, a, 255);
  int m = 0;
  bool falling = false;
  const double k = 0.017453277777777776;
  for (int j = 0; j < 70; ++j) {
    const int dy = int(std::sin(m * k) * a + 70);
    for (int y = 0; y < H && j != 3; ++y) ASSERT_EQ(At(65 + j, y) != 0, y == dy) << j << "," << y;
    m = falling ? m - 2 : m + 2;
    if (m > 30) falling = true;
    if (m < 0) falling = false;
  }
  // One column of 80 rows: row i starts at trunc(sin(n_i) x A / 1.2 + 65), n running 0, 2,
  // ..., 36, 34, ..., 0, -2, 0, ... Column 0's row angle m is 0 at every row start unless the
  // previous row left it falling; with one column it never does.
  Card tall(1, 80);
  Fill(0);
  DrawWaterTitle(tall.sprite, 65, 70, a, 255);
  int n = 0;
  falling = false;
  const float e = float(a / 1.2);
  for (int i = 0; i < 80; ++i) {
    const int hx = int(std::sin(n * k) * e + 65);
    for (int x = 0; x < W; ++x) ASSERT_EQ(At(x, 70 + i) != 0, x == hx) << i << "," << x;
    n = falling ? n - 2 : n + 2;
    if (n > 35) falling = true;
    if (n < 0) falling = false;
  }
}

TEST_F(WaterTest, TitlePixelsBentOffTheFrameAreDropped) {
  Card card(60, 60);
  const uint16_t grey = LookupPixel(96, 96, 96);
  std::vector<uint16_t> guarded(W * H + 2 * W, Marker);
  BackBuffer = guarded.data() + W;
  std::fill(BackBuffer, BackBuffer + W * H, grey);
  // Placed across every edge of the frame, with a strong bend.
  for (int corner = 0; corner < 4; ++corner)
    DrawWaterTitle(card.sprite, corner & 1 ? 290 : -30, corner & 2 ? 170 : -30, 24.0f, 100);
  for (int i = 0; i < W; ++i) {
    ASSERT_EQ(guarded[i], Marker);
    ASSERT_EQ(guarded[W + W * H + i], Marker);
  }
  // A card hanging over the right edge leaves the next row's first columns alone.
  std::fill(BackBuffer, BackBuffer + W * H, grey);
  DrawWaterTitle(card.sprite, 290, 70, 0.0f, 100);
  for (int y = 70; y < 131; ++y) ASSERT_EQ(BackBuffer[y * W], grey) << y;
}

TEST_F(WaterTest, SwingTurnsAtRandomBoundsBetween15And22) {
  SeedRandom2(1);
  WaterSwing swing;
  float previous = swing.amplitude;
  int turns = 0;
  bool wasFalling = false;
  for (int frame = 0; frame < 2000; ++frame) {
    StepWaterSwing(swing);
    ASSERT_NEAR(std::fabs(swing.amplitude - previous), 1.8f, 1e-3f) << frame;
    if (frame == 0) {
      EXPECT_NEAR(swing.amplitude, 1.8f, 1e-6f);
    }
    if (swing.falling != wasFalling) {
      ++turns;
      // It turns once past the bound: above 15 on the way up, below -15 on the way down.
      if (swing.falling) {
        EXPECT_GT(swing.amplitude, 15.0f);
      } else {
        EXPECT_LT(swing.amplitude, -15.0f);
      }
    }
    ASSERT_LE(std::fabs(swing.amplitude), 22.0f + 1.8f + 1e-3f);
    wasFalling = swing.falling;
    previous = swing.amplitude;
  }
  EXPECT_GT(turns, 50);
}

TEST_F(WaterTest, SwingDrawsTwoValuesPerFrame) {
  SeedRandom2(5);
  WaterSwing swing;
  StepWaterSwing(swing);
  StepWaterSwing(swing);
  const int32_t next = NextRandom2();
  SeedRandom2(5);
  for (int i = 0; i < 4; ++i) NextRandom2();
  EXPECT_EQ(next, NextRandom2());
}

TEST_F(WaterTest, BlurLeavesFlatImagesAndItsBordersAlone) {
  const uint16_t flat = LookupPixel(120, 64, 200);
  Fill(flat);
  BlurWaterFrame();
  for (uint16_t p : frame_) ASSERT_EQ(p, flat);
}

TEST_F(WaterTest, BlurRunsInPlaceAndStopsAtRow178) {
  Fill(0);
  frame_[100 * W + 100] = 0xFFFF;
  frame_[179 * W + 50] = 0xFFFF;
  frame_[0 * W + 60] = 0xFFFF;
  BlurWaterFrame();
  // In place in reading order: the pixels above and left of the bright one read it before it
  // is blurred, those below and right after, so a symmetric blur would not give these.
  EXPECT_EQ(PixelRed[At(100, 99)], 248 / 5 / 8 * 8);
  EXPECT_EQ(PixelRed[At(99, 100)], 248 / 5 / 8 * 8);
  EXPECT_GT(PixelRed[At(100, 99)], PixelRed[At(100, 101)]);
  EXPECT_GT(PixelRed[At(99, 100)], PixelRed[At(101, 100)]);
  EXPECT_NE(At(100, 101), 0);
  EXPECT_NE(At(101, 100), 0);
  EXPECT_EQ(At(100, 97), 0);
  // Rows 179 and below are not blurred, but row 178 reads row 179.
  EXPECT_EQ(At(50, 179), 0xFFFF);
  EXPECT_NE(At(50, 178), 0);
  EXPECT_EQ(At(51, 179), 0);
  EXPECT_EQ(At(50, 180), 0);
  // Row 0 is read by row 1 but never written.
  EXPECT_EQ(At(60, 0), 0xFFFF);
  EXPECT_EQ(At(61, 0), 0);
  EXPECT_NE(At(60, 1), 0);
}

// An archive of sprite records of the given sizes, every pixel light grey.
std::vector<uint8_t> SpriteArchive(const std::vector<std::pair<std::string, int>>& squares) {
  std::vector<uint8_t> bytes = {uint8_t(squares.size()), 0};
  std::vector<uint8_t> data;
  uint32_t offset = 2 + 33 * uint32_t(squares.size());
  for (const auto& [name, side] : squares) {
    char field[25] = {};
    std::snprintf(field, sizeof field, "%s", name.c_str());
    bytes.insert(bytes.end(), field, field + 25);
    const uint32_t size = 12 + uint32_t(side * side * 3);
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(size >> (8 * i)));
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(offset >> (8 * i)));
    offset += size;
    const char magic[8] = {'S', 'P', 'R', '_', 'R', 'G', 'B', 0};
    data.insert(data.end(), magic, magic + 8);
    data.insert(data.end(), {uint8_t(side), uint8_t(side >> 8), uint8_t(side), uint8_t(side >> 8)});
    data.insert(data.end(), size_t(side * side * 3), 200);
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// The warp reads both images with 8-bit coordinates: another size stops the show in the
// loader with the engine's message naming the picture.
TEST_F(WaterTest, LoaderRefusesTilesThatAreNot256By256) {
  struct Case {
    std::vector<std::pair<std::string, int>> sprites;
    const char* message;
  } cases[] = {
      {{{"xmap2.rgb", 64}, {"water2.rgb", 256}, {"marrowen.rgb", 4}},
       "K2D error: xmap2.rgb must be 256 x 256 pixels!"},
      {{{"xmap2.rgb", 256}, {"water2.rgb", 255}, {"marrowen.rgb", 4}},
       "K2D error: water2.rgb must be 256 x 256 pixels!"},
  };
  for (const Case& c : cases) {
    char directory[] = "/tmp/qm_water_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string archive = std::string(directory) + "/quilmere.dat";
    const std::vector<uint8_t> bytes = SpriteArchive(c.sprites);
    FILE* f = std::fopen(archive.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::fflush(stdout);
    EXPECT_EXIT(
        {
          dup2(2, 1);  // the engine prints on standard output; the death test reads stderr
          if (chdir(directory) != 0) std::exit(2);
          LoadWater();
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), c.message);
    std::remove(archive.c_str());
    rmdir(directory);
  }
}

// ---- Whole runs on the headless machine ----

using WaterRun = SceneRun;

// The show's set-up around the water alone, the music from `position`; Esc is pressed and
// held after `seconds` (never when seconds < 0). The second generator is seeded with `seed`.
WaterRun RunWater(int position, double seconds, uint32_t seed) {
  SceneRunSteps steps;
  steps.beforePlay = [seed] {
    // The scene before it leaves the back buffer black outside the band.
    DrawTable.ClearBuffer(0);
    SeedRandom2(seed);
  };
  return RunSceneHeadless(LoadWater, PlayWater, FreeWater, position, seconds, steps);
}

class WaterRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
};

TEST_F(WaterRunTest, FirstFrameIsTheWaterUnderTheUnbentTitleBlurred) {
  WaterRun run = RunWater(4, 0.3, 7);
  EXPECT_EQ(run.result, 1);
  size_t first = 0;
  while (first < run.frames.size() &&
         std::all_of(run.frames[first].begin(), run.frames[first].end(),
                     [](uint16_t p) { return p == 0; }))
    ++first;
  ASSERT_LT(first, run.frames.size());
  const std::vector<uint16_t>& shown = run.frames[first];

  // The same frame step by step from the pictures in the archive: the water of t = 1, the
  // card at amplitude 0 with the first draw's weight, the blur.
  Sprite xmap{}, water{}, card{};
  LoadSprite("xmap2.rgb", "quilmere.dat", &xmap);
  LoadSprite("water2.rgb", "quilmere.dat", &water);
  LoadSprite("marrowen.rgb", "quilmere.dat", &card);
  std::vector<uint16_t> expected(W * H, 0);
  uint16_t* saved = BackBuffer;
  BackBuffer = expected.data();
  SeedRandom2(7);
  DrawWater(1, xmap.pixels, water.pixels);
  DrawWaterTitle(card, 65, 70, 0.0f, NextRandom2() % 80 + 30);
  BlurWaterFrame();
  BackBuffer = saved;
  FreeSprite(&xmap);
  FreeSprite(&water);
  FreeSprite(&card);
  ASSERT_EQ(shown, expected);

  // What the viewer sees: water in the band, the black the scene before left above and below.
  for (int x = 0; x < W; ++x) {
    ASSERT_EQ(shown[x], 0) << x;
    for (int y = 180; y < H; ++y) ASSERT_EQ(shown[y * W + x], 0) << x << "," << y;
    for (int y = 25; y < 175; y += 30) ASSERT_NE(shown[y * W + x], 0) << x << "," << y;
  }
}

TEST_F(WaterRunTest, SceneEndsWhenTheSongPassesPositionFive) {
  WaterRun run = RunWater(5, -1, 1);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(MusicPosition.position, 6u);
}

}  // namespace
