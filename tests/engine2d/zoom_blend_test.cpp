// The zoomed blend against the straightforward loop it replaced: every row running its own
// extended-precision sum over all W columns, every pixel converted and blended on its own.
// Whole back buffers compared bit for bit, over scales, weights, centres, sprite sizes and the
// drawing sets with their colour layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <type_traits>
#include <vector>

#include "platform/extended.h"
#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"

using namespace kelva2d;

namespace {

// The old zoomed blend, kept as written, into `buffer` (ScreenWidth pixels a row), in the show's
// extended reals (the x87's own where there is one, the same arithmetic in integers elsewhere).
template <typename Pixel>
void ReferenceZoomBlend(Pixel* buffer, int32_t cx, int32_t cy, float scale, uint32_t alpha,
                        Sprite sprite) {
  if (!(scale > 0.0f)) scale = 0.01f;
  const Extended inv = Extended(1) / Extended(scale);
  const Extended w = Extended(scale) * Extended(sprite.width) - Extended(1);
  const Extended h = Extended(scale) * Extended(sprite.height) - Extended(1);
  const int32_t x0 = TruncToInt32(static_cast<float>(Extended(cx) - w / Extended(2)));
  const int32_t y0 = TruncToInt32(static_cast<float>(Extended(cy) - h / Extended(2)));
  const int32_t a = static_cast<int32_t>(alpha & 0xFF);
  if (!(h > Extended(0))) return;
  const int32_t lastColumn = sprite.width - 1;
  const int32_t lastRow = sprite.height - 1;
  const int32_t width = ScreenWidth;
  const int32_t height = ScreenHeight;
  Extended srcY = 0;
  for (int32_t i = 0; Extended(i) < h; ++i) {
    const int64_t dy = int64_t{y0} + i;  // wide: a position past the 32-bit range is off the screen
    const int32_t sourceRow = std::min(static_cast<int32_t>(srcY), lastRow);
    if (dy >= 0 && dy < height && w > Extended(0)) {
      const uint16_t* row = sprite.pixels + sourceRow * sprite.width;
      Pixel* target = buffer + dy * width;
      Extended srcX = 0;
      for (int32_t j = 0; Extended(j) < w; ++j) {
        srcX += inv;
        const int64_t dx = int64_t{x0} + j;
        if (dx < 0 || dx >= width) continue;
        const auto p = static_cast<Pixel>(row[std::min(static_cast<int32_t>(srcX), lastColumn)]);
        if (p == 0) continue;
        target[dx] = static_cast<Pixel>(BlendPixel(p, target[dx], a));
      }
    }
    srcY += inv;
  }
}

uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// A drawing set with its colour layout, over a back buffer of the given size.
struct Format {
  const char* name;
  uint8_t bits;  // 8: palette indices from random tables
  uint16_t width, height;
  void (*install)();
  int shifts;    // 0: the layout's own; else every component drops this many bits
};

void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

const Format Formats[] = {
    {"5-6-5", 16, 320, 200, InstallLinear16Set, 0},
    {"5-5-5", 15, 320, 200, InstallLinear16Set, 0},
    {"5-6-5 on a 97 x 61 screen, components dropping 4 bits", 16, 97, 61, InstallLinear16Set, 4},
    {"linear 8-bit", 8, 320, 200, InstallLinear8Set, 0},
    {"VGA", 8, 320, 200, InstallVgaSet, 0},
};

class ZoomBlendTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    const Format& f = GetParam();
    saved16_ = BackBuffer;
    saved8_ = BackBuffer8;
    savedWidth_ = ScreenWidth;
    savedHeight_ = ScreenHeight;
    savedBits_ = BitsPerPixel;
    savedBytes_ = BytesPerPixel;
    savedFrameBytes_ = FrameBytes;
    savedTable_ = DrawTable;
    BitsPerPixel = f.bits;
    BytesPerPixel = f.bits == 8 ? 1 : 2;
    ScreenWidth = f.width;
    ScreenHeight = f.height;
    FrameBytes = uint32_t{f.width} * f.height * BytesPerPixel;
    uint32_t state = 12345;
    if (f.bits == 8) {
      for (uint8_t& c : Palette) c = static_cast<uint8_t>(Next(state) % 64);
      SetUpPixelFormat();
      BuildPixelComponents();
      // Any table of indices: the blend must follow it, whatever it holds.
      for (uint16_t& entry : RgbToPixel) entry = static_cast<uint16_t>(Next(state) % 256);
    } else {
      SetUpPixelFormat();
      if (f.shifts != 0) RedShift = GreenShift = BlueShift = static_cast<uint8_t>(f.shifts);
    }
    f.install();
    const size_t pixels = size_t{f.width} * f.height;
    background_.resize(pixels);
    for (uint16_t& p : background_) {
      p = static_cast<uint16_t>(Next(state));
      if (f.bits == 8) p &= 0xFF;
    }
  }
  void TearDown() override {
    BackBuffer = saved16_;
    BackBuffer8 = saved8_;
    ScreenWidth = savedWidth_;
    ScreenHeight = savedHeight_;
    BitsPerPixel = savedBits_;
    BytesPerPixel = savedBytes_;
    FrameBytes = savedFrameBytes_;
    DrawTable = savedTable_;
  }

  bool Eight() const { return GetParam().bits == 8; }

  // Draws with the reference into one copy of the background and with the drawing table into
  // another; true when the two are the same to the bit. With `inside` at 0 or more, the
  // sprite's pixels are taken from that many 16-bit elements into each back buffer.
  template <typename Pixel>
  bool SameAsReference(int32_t cx, int32_t cy, float scale, uint32_t alpha, Sprite sprite,
                       std::string& difference, int32_t inside = -1) {
    std::vector<Pixel> expected(background_.begin(), background_.end());
    std::vector<Pixel> actual(background_.begin(), background_.end());
    Sprite forReference = sprite, forTable = sprite;
    if (inside >= 0) {
      // The sprite's pixels lie in the back buffer itself.
      forReference.pixels = reinterpret_cast<uint16_t*>(expected.data()) + inside;
      forTable.pixels = reinterpret_cast<uint16_t*>(actual.data()) + inside;
    }
    ReferenceZoomBlend(expected.data(), cx, cy, scale, alpha, forReference);
    if constexpr (sizeof(Pixel) == 2) {
      BackBuffer = actual.data();
    } else {
      BackBuffer8 = actual.data();
    }
    DrawTable.ZoomBlendBuffer(cx, cy, scale, alpha, forTable);
    for (size_t i = 0; i < expected.size(); ++i) {
      if (expected[i] != actual[i]) {
        difference = "first difference at (" + std::to_string(i % ScreenWidth) + ", " +
                     std::to_string(i / ScreenWidth) + "): " + std::to_string(actual[i]) +
                     " instead of " + std::to_string(expected[i]);
        return false;
      }
    }
    return true;
  }

  bool Same(int32_t cx, int32_t cy, float scale, uint32_t alpha, Sprite sprite,
            std::string& difference) {
    return Eight() ? SameAsReference<uint8_t>(cx, cy, scale, alpha, sprite, difference)
                   : SameAsReference<uint16_t>(cx, cy, scale, alpha, sprite, difference);
  }

  std::vector<uint16_t> background_;
  uint16_t* saved16_ = nullptr;
  uint8_t* saved8_ = nullptr;
  uint16_t savedWidth_ = 0, savedHeight_ = 0;
  uint8_t savedBits_ = 0, savedBytes_ = 0;
  uint32_t savedFrameBytes_ = 0;
  DrawSlots savedTable_{};
};

// Sprite pixels from a generator, one in five 0; in the 8-bit sets also some whose low byte
// alone is 0 (transparent there, not in the keyed blits).
struct RandomSprite {
  RandomSprite(int width, int height, uint32_t seed) : pixels(size_t(width) * height) {
    uint32_t state = seed;
    for (uint16_t& p : pixels) {
      const uint32_t r = Next(state);
      p = r % 5 == 0 ? 0 : r % 7 == 0 ? static_cast<uint16_t>(r & 0xFF00) : static_cast<uint16_t>(r);
    }
    sprite = {uint16_t(width), uint16_t(height), pixels.data()};
  }
  std::vector<uint16_t> pixels;
  Sprite sprite;
};

TEST_P(ZoomBlendTest, SameAsTheOldLoopForEveryScaleWeightAndPlace) {
  const float scales[] = {0.0f, -1.0f, -INFINITY, NAN, 1e-40f, 1e-3f, 0.01f, 0.3f, 0.5f, 0.7f,
                          1.0f, 1.37f, 2.0f, 3.6f, 7.25f, 40.0f};
  const uint32_t alphas[] = {0, 1, 128, 255, 82, 0x1FF};
  const int32_t centres[][2] = {{160, 100}, {0, 0},      {-5, 3},     {318, 197},
                                {45, 30},   {-500, 50},  {160, 1000}, {40, -30},
                                {INT32_MIN + 5, INT32_MAX - 5},      {-2000000000, 100}};
  const int sizes[][2] = {{1, 1}, {3, 2}, {24, 24}, {17, 5}, {1, 40}, {40, 30}, {250, 210}};
  std::vector<RandomSprite> sprites;
  for (const auto& s : sizes) sprites.emplace_back(s[0], s[1], 7u + s[0] * 31u + s[1]);
  int index = 0;
  for (float scale : scales) {
    for (const auto& c : centres) {
      for (const RandomSprite& s : sprites) {
        const uint32_t alpha = alphas[index++ % std::size(alphas)];
        std::string difference;
        ASSERT_TRUE(Same(c[0], c[1], scale, alpha, s.sprite, difference))
            << "scale " << scale << ", alpha " << alpha << ", centre (" << c[0] << ", " << c[1]
            << "), sprite " << s.sprite.width << " x " << s.sprite.height << ": " << difference;
      }
    }
  }
}

// A sprite scaled past 2^31 - 1 pixels across or down is left undrawn, and the call returns:
// counting its columns in 32 bits would wrap and never end.
TEST_P(ZoomBlendTest, ScalesPastTheThirtyTwoBitRangeReturnWithoutDrawing) {
  const RandomSprite sprite(24, 24, 99u);
  for (float scale : {1e9f, 1e12f, 3.4e38f, INFINITY}) {
    for (const auto& c : {std::pair{160, 100}, std::pair{0, 0}, std::pair{-7, 250}}) {
      auto untouched = [&](auto* buffer, size_t count) {
        for (size_t i = 0; i < count; ++i) {
          if (buffer[i] != static_cast<std::remove_pointer_t<decltype(buffer)>>(background_[i]))
            return false;
        }
        return true;
      };
      if (Eight()) {
        std::vector<uint8_t> frame(background_.begin(), background_.end());
        BackBuffer8 = frame.data();
        DrawTable.ZoomBlendBuffer(c.first, c.second, scale, 255, sprite.sprite);
        EXPECT_TRUE(untouched(frame.data(), frame.size())) << scale;
      } else {
        std::vector<uint16_t> frame(background_);
        BackBuffer = frame.data();
        DrawTable.ZoomBlendBuffer(c.first, c.second, scale, 255, sprite.sprite);
        EXPECT_TRUE(untouched(frame.data(), frame.size())) << scale;
      }
    }
  }
  // Just inside the range the sprite still covers the screen.
  std::vector<uint16_t> frame(background_);
  std::vector<uint8_t> frame8(background_.begin(), background_.end());
  BackBuffer = frame.data();
  BackBuffer8 = frame8.data();
  uint16_t pixel = 0x5A37;  // not transparent in any set
  DrawTable.ZoomBlendBuffer(160, 100, 1000.0f, 255, Sprite{1, 1, &pixel});
  EXPECT_TRUE(Eight() ? frame8 != std::vector<uint8_t>(background_.begin(), background_.end())
                      : frame != background_);
}

// Many draws at one scale and size, as the star field makes them: each new centre may show
// columns and rows that no earlier draw needed, and the frame builds up draw after draw.
TEST_P(ZoomBlendTest, SameAsTheOldLoopDrawAfterDraw) {
  RandomSprite ball(24, 24, 11), wide(300, 7, 13);
  const int32_t width = ScreenWidth, height = ScreenHeight;
  for (float scale : {0.5f, 1.0f, 1.75f}) {
    for (const RandomSprite* s : {&ball, &wide}) {
      std::vector<uint16_t> expected16(background_), actual16(background_);
      std::vector<uint8_t> expected8(background_.begin(), background_.end()), actual8 = expected8;
      uint32_t state = 5;
      for (int n = 0; n < 60; ++n) {
        // Centres from far left or above, where only the last samples show, to far right or
        // below, where only the first do.
        const int32_t cx = int32_t(Next(state) % uint32_t(width + 600)) - 300;
        const int32_t cy = int32_t(Next(state) % uint32_t(height + 80)) - 40;
        const uint32_t alpha = Next(state) % 256;
        if (Eight()) {
          ReferenceZoomBlend(expected8.data(), cx, cy, scale, alpha, s->sprite);
          BackBuffer8 = actual8.data();
        } else {
          ReferenceZoomBlend(expected16.data(), cx, cy, scale, alpha, s->sprite);
          BackBuffer = actual16.data();
        }
        DrawTable.ZoomBlendBuffer(cx, cy, scale, alpha, s->sprite);
        ASSERT_TRUE(Eight() ? expected8 == actual8 : expected16 == actual16)
            << "scale " << scale << ", sprite " << s->sprite.width << " x " << s->sprite.height
            << ", draw " << n << " at (" << cx << ", " << cy << ")";
      }
    }
  }
}

// Scales far past the screen: W and H in the thousands to millions, the visible part taken
// from the middle or an edge of the sums.
TEST_P(ZoomBlendTest, SameAsTheOldLoopForHugeScales) {
  RandomSprite small(3, 2, 99), thin(3, 1, 17), ball(24, 24, 5);
  struct Case {
    float scale;
    int32_t cx, cy;
    const Sprite* sprite;
  } cases[] = {
      {2500.0f, 160, 100, &small.sprite},   {2500.0f, -3000, 2400, &small.sprite},
      {2500.0f, 3900, -1000, &small.sprite}, {333.3f, 160, 100, &ball.sprite},
      {333.3f, -3900, 3900, &ball.sprite},
      // W = 299999: the last hundred or so columns of the sums, on three rows.
      {1.0e5f, -149900, -49997, &thin.sprite},
  };
  for (const Case& c : cases) {
    for (uint32_t alpha : {255u, 82u}) {
      std::string difference;
      ASSERT_TRUE(Same(c.cx, c.cy, c.scale, alpha, *c.sprite, difference))
          << "scale " << c.scale << ", centre (" << c.cx << ", " << c.cy << "): " << difference;
    }
  }
}

// W past 2^31 - 1 with every row off the screen: the row loop ends and nothing is drawn.
TEST_P(ZoomBlendTest, WiderThanTheCountersReachWithNoRowOnTheScreenDrawsNothing) {
  RandomSprite wide(65535, 1, 3);
  std::string difference;
  EXPECT_TRUE(Same(160, -30000, 40000.0f, 255, wide.sprite, difference)) << difference;
  EXPECT_TRUE(Same(160, 30000 + ScreenHeight, 40000.0f, 255, wide.sprite, difference)) << difference;
}

// A sprite whose pixels are part of the back buffer: every pixel is read after the ones
// before it in the row have been written, as before.
TEST_P(ZoomBlendTest, SpriteInsideTheBackBufferReadsWhatWasJustWritten) {
  const int32_t inside = 3 * ScreenWidth + 2;
  for (float scale : {0.5f, 1.0f, 1.5f, 2.0f}) {
    for (const auto& c : {std::pair{12, 8}, std::pair{20, 10}, std::pair{30, 25}}) {
      std::string difference;
      const bool same =
          Eight() ? SameAsReference<uint8_t>(c.first, c.second, scale, 200, Sprite{20, 16, nullptr},
                                             difference, inside / 2)
                  : SameAsReference<uint16_t>(c.first, c.second, scale, 200,
                                              Sprite{20, 16, nullptr}, difference, inside);
      ASSERT_TRUE(same) << "scale " << scale << ", centre (" << c.first << ", " << c.second
                        << "): " << difference;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, ZoomBlendTest, ::testing::ValuesIn(Formats),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
