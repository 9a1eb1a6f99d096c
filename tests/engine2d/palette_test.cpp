// The 8-bit palette files: the nearest-colour cube, its tie rule, and loading both files.
#include <unistd.h>

#include <cstring>

#include "engine2d_test.h"
#include "platform/ports.h"

namespace {

class PaletteTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(dir_.File("").c_str()), 0);
    BitsPerPixel = 8;
    RedShift = GreenShift = BlueShift = 2;
  }
  void TearDown() override {
    ASSERT_EQ(chdir(previous_), 0);
    MachineTest::TearDown();
  }
  static void SetEntry(int i, uint8_t red, uint8_t green, uint8_t blue) {
    Palette[3 * i] = red;
    Palette[3 * i + 1] = green;
    Palette[3 * i + 2] = blue;
  }
  ScratchDirectory dir_;
  char previous_[4096];
};

TEST_F(PaletteTest, NearestColourCubeKeepsTheLowerOfTwoEqualEntries) {
  std::memset(Palette, 0, sizeof Palette);
  for (int i = 0; i < 256; ++i) SetEntry(i, 10, 10, 10);  // a dull grey everywhere
  SetEntry(9, 63, 0, 0);
  SetEntry(40, 63, 0, 0);  // the same red again, higher index
  SetEntry(3, 0, 0, 63);
  SetEntry(200, 0, 0, 0);
  MakeGlobalRgb();
  EXPECT_EQ(RgbToPixel[63 * 4096], 9);           // pure red: the lower of 9 and 40
  EXPECT_EQ(RgbToPixel[50 * 4096 + 2 * 64], 9);  // near red
  EXPECT_EQ(RgbToPixel[63], 3);                  // pure blue
  EXPECT_EQ(RgbToPixel[0], 200);                 // black
  EXPECT_EQ(RgbToPixel[10 * 4096 + 10 * 64 + 10], 0);  // grey: entry 0 comes first
  EXPECT_EQ(LookupPixel(255, 0, 0), 9);

  FILE* file = std::fopen("global.rgb", "rb");
  ASSERT_NE(file, nullptr);
  std::fseek(file, 0, SEEK_END);
  EXPECT_EQ(std::ftell(file), 524288);
  std::fclose(file);
}

TEST_F(PaletteTest, LoadGlobalPaletteReadsBothFilesAndSetsTheDac) {
  std::vector<uint8_t> pal(768);
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>((i * 7) % 64);
  WriteBytes("global.pal", pal);
  std::vector<uint8_t> rgb(524288);
  for (size_t i = 0; i < rgb.size(); i += 2) rgb[i] = static_cast<uint8_t>(i / 2 % 251);
  WriteBytes("global.rgb", rgb);
  ASSERT_EQ(LoadGlobalPalette(), 0);
  EXPECT_EQ(0, std::memcmp(Palette, pal.data(), 768));
  EXPECT_EQ(RgbToPixel[1000], 1000 % 251);
  OutPortB(0x3C7, 17);
  EXPECT_EQ(InPortB(0x3C9), pal[51]);
  EXPECT_EQ(InPortB(0x3C9), pal[52]);
  EXPECT_EQ(InPortB(0x3C9), pal[53]);
  BuildPixelComponents();
  EXPECT_EQ(PixelRed[17], pal[51] << 2);
  EXPECT_EQ(PixelBlue[255], pal[767] << 2);
}

TEST_F(PaletteTest, MissingFilesReturnOne) {
  EXPECT_EQ(LoadGlobalPalette(), 1);
  std::vector<uint8_t> pal(768, 5);
  WriteBytes("global.pal", pal);
  EXPECT_EQ(LoadGlobalPalette(), 1);  // no global.rgb: the palette stays loaded
  EXPECT_EQ(Palette[767], 5);
}

TEST_F(PaletteTest, ShortFilesReplaceOnlyTheBytesTheyHold) {
  std::memset(Palette, 9, sizeof Palette);
  WriteBytes("global.pal", std::vector<uint8_t>(300, 33));
  for (auto& entry : RgbToPixel) entry = 0xAB11;
  // 500 whole entries and the low byte of one more.
  std::vector<uint8_t> rgb(1001, 0x22);
  rgb[1000] = 0x77;
  WriteBytes("global.rgb", rgb);
  ASSERT_EQ(LoadGlobalPalette(), 0);
  EXPECT_EQ(Palette[299], 33);
  EXPECT_EQ(Palette[300], 9);
  EXPECT_EQ(RgbToPixel[499], 0x2222);
  EXPECT_EQ(RgbToPixel[500], 0xAB77);  // the byte read lands in the low half of the entry
  EXPECT_EQ(RgbToPixel[501], 0xAB11);
}

}  // namespace
