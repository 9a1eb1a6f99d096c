// The rotozoom: the wave table, the fixed-point sampling with its wrap and turn, the additive
// blend, the greetings' schedule, the loader's size checks, and runs on the headless machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "scenes/rotozoom.h"
#include "scenes/rotozoom_internal.h"
#include "show/music.h"
#include "tests/scenes/pixel_formats.h"
#include "tests/support/scene_run.h"
#include "tests/support/show_format.h"
#include "tests/support/sprite_archive.h"

using namespace kelva2d;
using namespace quillmere;

namespace {

using namespace quillmere::rotozoom;

constexpr int W = 320;
constexpr int H = 200;

// The expected pixel at (x, y), computed directly from the pixel's position on the turned
// grid rather than by stepping along it.
uint16_t ExpectedPixel(const uint16_t* texture, const uint16_t* overlay, float angle, float zoom,
                       int x, int y) {
  const int64_t p = int32_t(65536.0 * zoom * std::cos(-double(angle)));
  const int64_t q = int32_t(65536.0 * zoom * std::sin(-double(angle)));
  const int64_t u = 160 * 65536 - 128 * (p + q) + int64_t(x) * p + int64_t(y) * q;
  const int64_t v = 100 * 65536 - 128 * (p - q) - int64_t(x) * q + int64_t(y) * p;
  const uint16_t t = texture[((v >> 16) & 255) * 256 + ((u >> 16) & 255)];
  const uint16_t o = overlay[y * W + x];
  return LookupPixel(std::min(255, PixelRed[t] + PixelRed[o] + 10),
                     std::min(255, PixelGreen[t] + PixelGreen[o] + 10),
                     std::min(255, PixelBlue[t] + PixelBlue[o] + 10));
}

class RotozoomTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseShowPixelFormat();
    BuildWaveTable();
  }
  void SetUp() override {
    saved_ = BackBuffer;
    BackBuffer = frame_.data();
    LastScancode = 0;
    // A texture whose texels are all different and no component saturates: red carries the
    // column's top five bits, green the row's top six, blue the column's low bits.
    for (int v = 0; v < 256; ++v)
      for (int u = 0; u < 256; ++u)
        texture_[v * 256 + u] = LookupPixel((u >> 3) << 3, (v >> 2) << 2, (u & 7) << 5);
    Use(RotozoomTexture(), texture_.data(), 256, 256);
    std::fill(overlay_.begin(), overlay_.end(), 0);
    Use(OverlayPicture(), overlay_.data(), W, H);
    for (int g = 1; g <= 6; ++g) {
      // Greeting g: a filled bar whose colour names it, with a transparent hole at (0, 0).
      std::vector<uint16_t>& pixels = greets_[g - 1];
      pixels.assign(290 * 45, LookupPixel(g * 40, 0, 0));
      pixels[0] = 0;
      Use(Greeting(g), pixels.data(), 290, 45);
    }
    std::fill(std::begin(GetRotozoomStore().greetOverlay), std::end(GetRotozoomStore().greetOverlay), 0);
  }
  void TearDown() override {
    BackBuffer = saved_;
    LastScancode = 0;
    for (Sprite* s : {&RotozoomTexture(), &OverlayPicture()}) *s = Sprite{};
    for (int g = 1; g <= 6; ++g) Greeting(g) = Sprite{};
  }
  static void Use(Sprite& sprite, uint16_t* pixels, int width, int height) {
    sprite = Sprite{uint16_t(width), uint16_t(height), pixels};
  }

  std::vector<uint16_t> frame_ = std::vector<uint16_t>(W * H);
  std::vector<uint16_t> texture_ = std::vector<uint16_t>(65536);
  std::vector<uint16_t> overlay_ = std::vector<uint16_t>(W * H);
  std::vector<uint16_t> greets_[6];
  uint16_t* saved_ = nullptr;
};

TEST_F(RotozoomTest, WaveTableIsFourCosinesOfAHalfTurnPer128) {
  EXPECT_EQ(GetRotozoomStore().waveTable[0], 4.0f);
  EXPECT_EQ(GetRotozoomStore().waveTable[128], -4.0f);
  EXPECT_EQ(GetRotozoomStore().waveTable[61], float(4 * std::cos(61 * M_PI / 128)));
  EXPECT_NEAR(GetRotozoomStore().waveTable[61], 0.294, 0.001);
  EXPECT_NEAR(GetRotozoomStore().waveTable[64], 0.0, 1e-15);
  EXPECT_NEAR(GetRotozoomStore().waveTable[192], 0.0, 1e-15);
}

TEST_F(RotozoomTest, EveryPixelSamplesTheTurnedScaledGrid) {
  // Slow first-half turns, the wave's swings of both signs (a negative zoom is a half turn)
  // and zooms above 1 that sample coordinates far below zero and wrap them.
  for (float angle : {0.0f, 0.02f, 1.3f, -2.7f}) {
    for (float zoom : {GetRotozoomStore().waveTable[61], GetRotozoomStore().waveTable[0], GetRotozoomStore().waveTable[100], -1.5f}) {
      for (int i = 0; i < W * H; ++i) overlay_[i] = LookupPixel(i % 7 * 8, 0, i % 5 * 8);
      std::copy(overlay_.begin(), overlay_.end(), GetRotozoomStore().greetOverlay);
      DrawRotozoom(angle, zoom);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          ASSERT_EQ(frame_[y * W + x],
                    ExpectedPixel(texture_.data(), GetRotozoomStore().greetOverlay, angle, zoom, x, y))
              << "angle " << angle << " zoom " << zoom << " at " << x << "," << y;
    }
  }
}

// The frame as first written, stepping pixel by pixel with the blend in full, kept as the
// reference the faster frame must match.
void DrawRotozoomReference(const uint16_t* texture, const uint16_t* overlay, float angle,
                           float zoom, uint16_t* frame) {
  const int32_t p = static_cast<int32_t>(65536.0 * zoom * std::cos(-double(angle)));
  const int32_t q = static_cast<int32_t>(65536.0 * zoom * std::sin(-double(angle)));
  int32_t rowU = 160 * 65536 - 128 * (p + q);
  int32_t rowV = 100 * 65536 - 128 * (p - q);
  for (int y = 0; y < H; ++y) {
    uint32_t u = uint32_t(rowU), v = uint32_t(rowV);
    for (int x = 0; x < W; ++x) {
      const uint16_t t = texture[((v >> 16) & 255) * 256 + ((u >> 16) & 255)];
      const uint16_t o = *overlay++;
      *frame++ = LookupPixel(std::min(255, PixelRed[t] + PixelRed[o] + 10),
                             std::min(255, PixelGreen[t] + PixelGreen[o] + 10),
                             std::min(255, PixelBlue[t] + PixelBlue[o] + 10));
      u += uint32_t(p);
      v -= uint32_t(q);
    }
    rowU = int32_t(uint32_t(rowU) + uint32_t(q));
    rowV = int32_t(uint32_t(rowV) + uint32_t(p));
  }
}

// Whole frames against the reference in every pixel format, on arbitrary textures and
// overlays, at the turns and zooms of both halves of the scene and at zooms whose steps wrap.
TEST_F(RotozoomTest, FramesMatchTheReferenceInEveryFormat) {
  std::mt19937 random(5);
  for (uint16_t& p : texture_) p = uint16_t(random());
  for (uint16_t& p : GetRotozoomStore().greetOverlay) p = uint16_t(random());
  struct Turn {
    float angle, zoom;
  } turns[] = {{0.02f, GetRotozoomStore().waveTable[61]}, {3.7f, GetRotozoomStore().waveTable[61]}, {GetRotozoomStore().waveTable[0], GetRotozoomStore().waveTable[0]},
               {GetRotozoomStore().waveTable[64], GetRotozoomStore().waveTable[64]}, {GetRotozoomStore().waveTable[100], GetRotozoomStore().waveTable[100]},
               {GetRotozoomStore().waveTable[200], GetRotozoomStore().waveTable[200]}, {-1.3f, 150.0f}, {0.9f, -120.0f}};
  for (testing_formats::PixelFormat format : testing_formats::AllPixelFormats) {
    testing_formats::ScopedPixelFormat scoped(format);
    for (const Turn& turn : turns) {
      std::vector<uint16_t> expected(W * H);
      DrawRotozoomReference(texture_.data(), GetRotozoomStore().greetOverlay, turn.angle, turn.zoom,
                            expected.data());
      DrawRotozoom(turn.angle, turn.zoom);
      for (int i = 0; i < W * H; ++i)
        ASSERT_EQ(frame_[i], expected[i])
            << testing_formats::FormatName(format) << ", angle " << turn.angle << ", zoom "
            << turn.zoom << ", pixel " << i % W << "," << i / W;
    }
  }
}

TEST_F(RotozoomTest, ZeroZoomShowsOneTexelPlusTheOverlay) {
  GetRotozoomStore().greetOverlay[5] = LookupPixel(64, 0, 0);
  DrawRotozoom(GetRotozoomStore().waveTable[64], GetRotozoomStore().waveTable[64]);
  const uint16_t t = texture_[100 * 256 + 160];
  const uint16_t plain = LookupPixel(PixelRed[t] + 10, PixelGreen[t] + 10, PixelBlue[t] + 10);
  for (int i = 0; i < W * H; ++i)
    if (i != 5) {
      ASSERT_EQ(frame_[i], plain) << i;
    }
  EXPECT_EQ(frame_[5], LookupPixel(PixelRed[t] + 74, PixelGreen[t] + 10, PixelBlue[t] + 10));
}

TEST_F(RotozoomTest, BlendSaturatesAndBlackStillAddsTen) {
  std::fill(texture_.begin(), texture_.end(), LookupPixel(200, 100, 0));
  GetRotozoomStore().greetOverlay[0] = LookupPixel(200, 200, 248);
  DrawRotozoom(0.5f, 1.0f);
  EXPECT_EQ(frame_[0], LookupPixel(255, 255, 255));
  EXPECT_EQ(frame_[1], LookupPixel(210, 110, 10));
}

TEST_F(RotozoomTest, GreetingsLastTheirFrameCountsThenTheLastStays) {
  RotozoomState state;
  std::vector<int> shown;  // the greeting on the overlay of each frame
  for (int frame = 0; frame < 600; ++frame) {
    std::fill(std::begin(GetRotozoomStore().greetOverlay), std::end(GetRotozoomStore().greetOverlay), 0x0001);
    DrawRotozoomFrame(state, true);
    const uint16_t p = GetRotozoomStore().greetOverlay[80 * W + 16];
    shown.push_back(p == 0x0001 ? -1 : PixelRed[p] / 40);
    // The greeting replaces the overlay picture except where it is transparent.
    if (frame < 478) {
      ASSERT_EQ(GetRotozoomStore().greetOverlay[80 * W + 15], 0) << frame;
      ASSERT_EQ(GetRotozoomStore().greetOverlay[79 * W + 16], 0) << frame;
    }
  }
  std::vector<std::pair<int, int>> runs;
  for (int g : shown)
    if (runs.empty() || runs.back().first != g) runs.push_back({g, 1});
    else ++runs.back().second;
  const std::vector<std::pair<int, int>> expected = {{1, 62}, {2, 64}, {3, 96},  {4, 96},
                                                     {5, 64}, {6, 96}, {-1, 122}};
  EXPECT_EQ(runs, expected) << "after greeting 6 the overlay is no longer rebuilt";
  // The count goes on past 7 (at frame 574 once more); only the rebuilding stops.
  EXPECT_EQ(state.greeting, 8);
  EXPECT_EQ(state.wave, uint8_t(61 - 600));
}

TEST_F(RotozoomTest, SecondHalfFramesFollowTheWaveDownward) {
  RotozoomState state;
  state.wave = 1;
  DrawRotozoomFrame(state, true);
  std::vector<uint16_t> first = frame_;
  DrawRotozoom(GetRotozoomStore().waveTable[1], GetRotozoomStore().waveTable[1]);
  EXPECT_EQ(first, frame_);
  DrawRotozoomFrame(state, true);
  DrawRotozoomFrame(state, true);
  EXPECT_EQ(state.wave, 254);
  std::vector<uint16_t> third = frame_;
  DrawRotozoom(GetRotozoomStore().waveTable[255], GetRotozoomStore().waveTable[255]);
  EXPECT_EQ(third, frame_);
}

TEST(RotozoomLoader, RefusesPicturesSmallerThanItReads) {
  UseShowPixelFormat();
  auto sprites = [](int which, int width, int height) {
    std::vector<TestSprite> list = {{"rotozoom.rgb", 256, 256}, {"greets.rgb", 320, 200}};
    for (int g = 1; g <= 6; ++g) list.push_back({"g" + std::to_string(g) + ".rgb", 290, 45});
    list[which].width = width;
    list[which].height = height;
    return list;
  };
  ExpectLoaderVerdict(LoadRotozoom, sprites(0, 256, 255),
                      "K2D error: rotozoom.rgb is smaller than 256 x 256 pixels!");
  ExpectLoaderVerdict(LoadRotozoom, sprites(1, 319, 200),
                      "K2D error: greets.rgb is smaller than 320 x 200 pixels!");
  ExpectLoaderVerdict(LoadRotozoom, sprites(7, 290, 44),
                      "K2D error: g6.rgb is smaller than 290 x 45 pixels!");
  ExpectLoaderVerdict(LoadRotozoom, sprites(2, 300, 50), "");  // larger is fine
}

// ---- Runs on the headless machine ----

class RotozoomRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
};

bool AllBlack(const std::vector<uint16_t>& frame) {
  return std::all_of(frame.begin(), frame.end(), [](uint16_t p) { return p == 0; });
}

TEST_F(RotozoomRunTest, FirstFrameTurnsByOneStepAtTheFixedZoom) {
  SceneRun run = RunSceneHeadless(LoadRotozoom, PlayRotozoom, FreeRotozoom, 31, 0.2);
  EXPECT_EQ(run.result, 1);
  size_t first = 0;
  while (first < run.frames.size() && AllBlack(run.frames[first])) ++first;
  ASSERT_LT(first + 1, run.frames.size());

  std::vector<uint16_t> expected(W * H);
  uint16_t* saved = BackBuffer;
  BackBuffer = expected.data();
  LoadRotozoom();
  DrawRotozoom(0.02f, GetRotozoomStore().waveTable[61]);
  EXPECT_EQ(run.frames[first], expected);
  RotozoomState state;
  DrawRotozoomFrame(state, false);
  DrawRotozoomFrame(state, false);
  EXPECT_EQ(run.frames[first + 1], expected);
  FreeRotozoom();
  BackBuffer = saved;
}

TEST_F(RotozoomRunTest, HalvesEndAfterPositionsFortyThreeAndFortySeven) {
  // From 43 the first half runs until the song reaches 44, the wave then until it reaches 48.
  SceneRun run = RunSceneHeadless(LoadRotozoom, PlayRotozoom, FreeRotozoom, 43, -1);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(MusicPosition.position, 48u);

  // The last frame is the wave's: angle and zoom equal, over the overlay with a greeting on it.
  std::vector<uint16_t> plain(GetRotozoomStore().greetOverlay, GetRotozoomStore().greetOverlay + W * H);
  std::vector<uint16_t> frame(W * H);
  uint16_t* saved = BackBuffer;
  BackBuffer = frame.data();
  LoadRotozoom();
  std::vector<uint16_t> picture(OverlayPicture().pixels, OverlayPicture().pixels + W * H);
  std::copy(plain.begin(), plain.end(), GetRotozoomStore().greetOverlay);
  int matches = 0;
  for (int w = 0; w < 256; ++w) {
    DrawRotozoom(GetRotozoomStore().waveTable[w], GetRotozoomStore().waveTable[w]);
    matches += frame == run.last;
  }
  FreeRotozoom();
  BackBuffer = saved;
  EXPECT_GE(matches, 1);
  int greeted = 0;
  for (int y = 80; y < 125; ++y)
    for (int x = 15; x < 305; ++x) greeted += plain[y * W + x] != picture[y * W + x];
  EXPECT_GT(greeted, 1000);
  for (int x = 0; x < W; ++x) EXPECT_EQ(plain[10 * W + x], picture[10 * W + x]);
}

}  // namespace
