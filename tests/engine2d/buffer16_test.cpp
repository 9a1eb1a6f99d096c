// The 16-bit back buffer's keyed blit and clear against the pixel-at-a-time loops they
// replaced: whole back buffers compared bit for bit over sprite sizes, places, clip windows
// and screen sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"

using namespace kelva2d;

namespace {

// The old keyed blit into `buffer` (ScreenWidth pixels a row), kept as written.
void ReferenceBlit(uint16_t* buffer, int32_t x, int32_t y, const Sprite& sprite) {
  const int32_t w = sprite.width;
  const int32_t h = sprite.height;
  const int32_t left = ClipWindow.left;
  const int32_t top = ClipWindow.top;
  const int32_t right = std::min<int32_t>(ClipWindow.right, ScreenWidth);
  const int32_t bottom = std::min<int32_t>(ClipWindow.bottom, ScreenHeight);
  const int32_t columnStart = x < left ? left - x : 0;
  const int32_t columnEnd = x > right - w ? right - x : w;
  const int32_t rowStart = y < top ? top - y : 0;
  const int32_t rowEnd = y > bottom - h ? bottom - y : h;
  if (rowStart >= rowEnd) return;
  for (int32_t r = rowStart; r < rowEnd; ++r) {
    const uint16_t* row = sprite.pixels + r * w;
    for (int32_t c = columnStart; c < columnEnd; ++c) {
      if (row[c] != 0) buffer[(y + r) * ScreenWidth + x + c] = row[c];
    }
  }
}

uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

std::vector<uint16_t> RandomPixels(size_t count, uint32_t seed, int zeroEvery) {
  std::vector<uint16_t> pixels(count);
  uint32_t state = seed;
  for (uint16_t& p : pixels) {
    const uint32_t r = Next(state);
    p = zeroEvery > 0 && r % zeroEvery == 0 ? 0 : static_cast<uint16_t>(r);
  }
  return pixels;
}

struct ScreenSize {
  uint16_t width, height;
};

void PrintTo(const ScreenSize& size, std::ostream* out) { *out << size.width << " x " << size.height; }

class Buffer16Test : public ::testing::TestWithParam<ScreenSize> {
 protected:
  void SetUp() override {
    savedBuffer_ = BackBuffer;
    savedWidth_ = ScreenWidth;
    savedHeight_ = ScreenHeight;
    savedFrameBytes_ = FrameBytes;
    savedClip_ = ClipWindow;
    savedTable_ = DrawTable;
    ScreenWidth = GetParam().width;
    ScreenHeight = GetParam().height;
    FrameBytes = uint32_t{ScreenWidth} * ScreenHeight * 2;
    InstallLinear16Set();
    background_ = RandomPixels(size_t{ScreenWidth} * ScreenHeight, 4321, 0);
  }
  void TearDown() override {
    BackBuffer = savedBuffer_;
    ScreenWidth = savedWidth_;
    ScreenHeight = savedHeight_;
    FrameBytes = savedFrameBytes_;
    ClipWindow = savedClip_;
    DrawTable = savedTable_;
  }

  std::vector<uint16_t> background_;
  uint16_t* savedBuffer_ = nullptr;
  uint16_t savedWidth_ = 0, savedHeight_ = 0;
  uint32_t savedFrameBytes_ = 0;
  ClipRect savedClip_{};
  DrawSlots savedTable_{};
};

std::string Where(const std::vector<uint16_t>& expected, const std::vector<uint16_t>& actual) {
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != actual[i]) {
      return "first difference at (" + std::to_string(i % ScreenWidth) + ", " +
             std::to_string(i / ScreenWidth) + "): " + std::to_string(actual[i]) + " instead of " +
             std::to_string(expected[i]);
    }
  }
  return "";
}

TEST_P(Buffer16Test, BlitIsTheSameAsTheOldLoop) {
  const int sizes[][2] = {{1, 1}, {7, 3}, {8, 8}, {17, 9}, {24, 24}, {320, 200}, {400, 10}, {0, 5}};
  const int32_t places[][2] = {{0, 0},     {-10, 5},    {315, 1},          {313, 195},
                               {40, 30},   {-500, -500}, {1000, 1000},     {-3, -2},
                               {90, 55},   {INT32_MAX - 10, 4}, {5, INT32_MIN + 1000}};
  const ClipRect windows[] = {{0, 0, ScreenWidth, ScreenHeight},
                              {10, 20, 100, 150},
                              {0, 0, 1000, 1000},
                              {50, 50, 40, 40},
                              {3, 0, 4, 200}};
  uint32_t seed = 1;
  for (const auto& size : sizes) {
    std::vector<uint16_t> pixels = RandomPixels(size_t(size[0]) * size[1], seed++, 4);
    const Sprite sprite{uint16_t(size[0]), uint16_t(size[1]), pixels.data()};
    for (const ClipRect& window : windows) {
      ClipWindow = window;
      for (const auto& place : places) {
        std::vector<uint16_t> expected = background_, actual = background_;
        ReferenceBlit(expected.data(), place[0], place[1], sprite);
        BackBuffer = actual.data();
        DrawTable.BlitBuffer(place[0], place[1], sprite);
        ASSERT_TRUE(expected == actual)
            << "sprite " << size[0] << " x " << size[1] << " at (" << place[0] << ", " << place[1]
            << "), window " << window.left << ", " << window.top << ", " << window.right << ", "
            << window.bottom << ": " << Where(expected, actual);
      }
    }
  }
}

// A sprite whose pixels are part of the back buffer, overlapping where it is drawn: each
// pixel is read after the ones before it have been written, as before.
TEST_P(Buffer16Test, BlitOfASpriteInsideTheBackBufferReadsWhatWasJustWritten) {
  ClipWindow = ClipRect{0, 0, ScreenWidth, ScreenHeight};
  const int32_t inside = 2 * ScreenWidth + 3;
  if (inside + 30 * 9 > ScreenWidth * ScreenHeight) GTEST_SKIP() << "no room for the sprite";
  for (const auto& place : {std::pair{3, 2}, std::pair{4, 2}, std::pair{12, 2}, std::pair{3, 3},
                            std::pair{1, 1}}) {
    std::vector<uint16_t> expected = background_, actual = background_;
    for (size_t i = 0; i < expected.size(); i += 5) expected[i] = actual[i] = 0;
    ReferenceBlit(expected.data(), place.first, place.second, Sprite{30, 9, expected.data() + inside});
    BackBuffer = actual.data();
    DrawTable.BlitBuffer(place.first, place.second, Sprite{30, 9, actual.data() + inside});
    ASSERT_TRUE(expected == actual) << "at (" << place.first << ", " << place.second
                                    << "): " << Where(expected, actual);
  }
}

// Every pixel of the frame takes the colour's low 16 bits, and nothing past the frame changes.
TEST_P(Buffer16Test, ClearFillsTheWholeFrameAndNothingMore) {
  for (uint32_t colour : {0u, 0x1234u, 0xFFFFu, 0x12345u, 0x8001u}) {
    std::vector<uint16_t> frame = background_;
    frame.push_back(0xABCD);  // one pixel past the frame
    BackBuffer = frame.data();
    DrawTable.ClearBuffer(colour);
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
      ASSERT_EQ(frame[i], uint16_t(colour)) << "pixel " << i << ", colour " << colour;
    }
    EXPECT_EQ(frame.back(), 0xABCD) << colour;
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, Buffer16Test,
                         ::testing::Values(ScreenSize{320, 200}, ScreenSize{97, 61}, ScreenSize{5, 3}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
