// The colour tables of the 15- and 16-bit formats, ShadeMask, RgbPixel and NegativeImage.
#include "engine2d_test.h"

namespace {

class ColourTest : public MachineTest {};

TEST_F(ColourTest, SixteenBitTablesGiveTheFormatsValues) {
  InitVideo(320, 200, 16, 0, 3);
  struct Case {
    int red, green, blue;
    uint16_t pixel;
  };
  const Case cases[] = {
      {255, 255, 255, 0xFFFF}, {0, 0, 0, 0x0000},    {205, 198, 50, 0xCE26},
      {127, 127, 127, 0x7BEF}, {20, 20, 255, 0x10BF}, {20, 20, 90, 0x10AB},
      {7, 3, 7, 0x0000},       {8, 0, 0, 0x0800},     {0, 4, 0, 0x0020},
      {0, 0, 8, 0x0001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookupPixel(c.red, c.green, c.blue), c.pixel) << c.red << "," << c.green << "," << c.blue;
  }
  EXPECT_EQ(ShadeMask, 0x7BEF);
  EXPECT_EQ(ColourWhite, 0xFFFF);
  EXPECT_EQ(ColourBlue, 0x10BF);
  EXPECT_EQ(ColourDarkBlue, 0x10AB);
  EXPECT_EQ(ColourYellow, 0xCE26);
  EXPECT_EQ(PixelRed[0xF800], 248);
  EXPECT_EQ(PixelGreen[0x07E0], 252);
  EXPECT_EQ(PixelBlue[0x001F], 248);
  EXPECT_EQ(PixelRed[0x07FF], 0);
  EXPECT_EQ(PixelGreen[0xF81F], 0);
  EXPECT_EQ(PixelBlue[0xFFE0], 0);
}

// Which plain fields the tables hold follows every change: the modes' own tables, one component
// entry or one reachable cube cell changed (and announced), a cube cell no mean of fields
// reaches, and the tables built again.
TEST_F(ColourTest, TableFieldsFollowEveryAnnouncedChange) {
  struct Case {
    const char* name;
    int bits;
    void (*change)();
    int fields;
  };
  const Case cases[] = {
      {"5-6-5", 16, [] {}, 16},
      {"5-5-5", 15, [] {}, 15},
      {"5-6-5, a green entry changed", 16, [] { PixelGreen[0x1234] ^= 4; }, 0},
      {"5-5-5, a red entry changed", 15, [] { PixelRed[0x7C00] ^= 8; }, 0},
      {"5-6-5, a blue entry's low bit set", 16, [] { PixelBlue[1] |= 1; }, 0},
      {"5-6-5, a reachable cube cell changed", 16, [] { RgbToPixel[31 * 4096 + 63 * 64 + 31] ^= 1; }, 0},
      {"5-5-5, a reachable cube cell changed", 15, [] { RgbToPixel[3 * 4096 + 31 * 64 + 0] ^= 2; }, 0},
      // Green index 40 lies past the five bits of 5-5-5: no field of it reaches there.
      {"5-5-5, an unreachable cube cell changed", 15, [] { RgbToPixel[40 * 64] ^= 1; }, 15},
      {"5-6-5, changed and built again", 16, [] { PixelGreen[7] = 0; BuildPixelComponents(); }, 16},
  };
  for (const Case& c : cases) {
    InitVideo(320, 200, c.bits, 0, 3);
    c.change();
    ColourTablesChanged();
    EXPECT_EQ(TableFields, c.fields) << c.name;
    CloseVideo();
  }
}

TEST_F(ColourTest, FifteenBitTablesIgnoreTheTopBit) {
  InitVideo(320, 200, 15, 0, 3);
  EXPECT_EQ(RedShift, 3);
  EXPECT_EQ(GreenShift, 3);
  EXPECT_EQ(BlueShift, 3);
  EXPECT_EQ(PixelRed[0x7C00], 248);
  EXPECT_EQ(PixelGreen[0x03E0], 248);
  EXPECT_EQ(PixelBlue[0x001F], 248);
  EXPECT_EQ(ShadeMask, 0x3DEF);
  EXPECT_EQ(LookupPixel(255, 255, 255), 0x7FFF);
  EXPECT_EQ(ColourYellow, (205 >> 3) << 10 | (198 >> 3) << 5 | (50 >> 3));
  for (uint32_t p = 0; p < 0x8000; ++p) {
    ASSERT_EQ(PixelRed[p | 0x8000], PixelRed[p]) << p;
    ASSERT_EQ(PixelGreen[p | 0x8000], PixelGreen[p]) << p;
    ASSERT_EQ(PixelBlue[p | 0x8000], PixelBlue[p]) << p;
  }
}

class FormatTest : public MachineTest, public ::testing::WithParamInterface<int> {};

TEST_P(FormatTest, TablesRoundTripEveryPixel) {
  InitVideo(320, 200, static_cast<uint8_t>(GetParam()), 0, 3);
  const uint32_t top = GetParam() == 15 ? 0x8000 : 0x10000;
  for (uint32_t p = 0; p < top; ++p) {
    ASSERT_EQ(LookupPixel(PixelRed[p], PixelGreen[p], PixelBlue[p]), p) << p;
  }
}

TEST_P(FormatTest, RgbPixelAgreesWithTheTable) {
  InitVideo(320, 200, static_cast<uint8_t>(GetParam()), 0, 3);
  for (int red = 0; red < 256; red += 5) {
    for (int green = 0; green < 256; green += 3) {
      for (int blue = 0; blue < 256; blue += 7) {
        ASSERT_EQ(RgbPixel(static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                           static_cast<uint8_t>(blue)),
                  LookupPixel(red, green, blue))
            << red << "," << green << "," << blue;
      }
    }
  }
}

TEST_P(FormatTest, NegativeImageTwiceGivesTheFrameBack) {
  InitVideo(320, 200, static_cast<uint8_t>(GetParam()), 0, 3);
  const uint16_t mask = GetParam() == 15 ? 0x7FFF : 0xFFFF;
  for (uint32_t i = 0; i < 64000; ++i) BackBuffer[i] = static_cast<uint16_t>((i * 40503u) & mask);
  std::vector<uint16_t> before(BackBuffer, BackBuffer + 64000);
  NegativeImage();
  EXPECT_EQ(BackBuffer[0], LookupPixel(255, 255, 255));  // pixel 0 was black
  size_t unchanged = 0;
  for (uint32_t i = 0; i < 64000; ++i) unchanged += BackBuffer[i] == before[i];
  EXPECT_EQ(unchanged, 0u);
  NegativeImage();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), BackBuffer));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::Values(15, 16));

}  // namespace
