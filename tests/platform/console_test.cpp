#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/core/pc.h"
#include "platform/core/png_file.h"
#include "platform/null/headless.h"
#include "platform/ports.h"
#include "pc_helpers.h"

namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override { HeadlessConfigure(HeadlessOptions{}); }
  const uint8_t* Cell(int column, int row) { return ConventionalMemory() + 0xB8000 + (row * 80 + column) * 2; }
  // The RGB of pixel (x, y) of the rendered screen.
  std::array<uint8_t, 3> Pixel(const ScreenImage& image, int x, int y) {
    const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

TEST_F(Console, StdoutAppearsOnTheTextScreen) {
  std::printf("Hello\n\tTab\n");
  EXPECT_EQ(TextRow(0), "Hello");
  EXPECT_EQ(TextRow(1), "        Tab");
  EXPECT_EQ(Cell(0, 0)[1], 0x07);
}

TEST_F(Console, TheLogReadsUtf8WhileTheScreenKeepsCodePage437) {
  testing::internal::CaptureStdout();
  std::printf(" \xC3\xC4Memory \xE1\n");
  ConsoleWriteDirect("\xC0");
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, " \u251C\u2500Memory \u00DF\n\u2514");
  EXPECT_EQ(Cell(1, 0)[0], 0xC3);
  EXPECT_EQ(Cell(2, 0)[0], 0xC4);
  EXPECT_EQ(Cell(10, 0)[0], 0xE1);
}

TEST_F(Console, GraphicsModesEndThePromptsLineInTheLog) {
  testing::internal::CaptureStdout();
  std::printf("Press enter to continue");
  Int10(0x0013);
  Int10(0x0003);
  std::printf("bye\n");
  Int10(0x0013);  // at the start of a line already: nothing added
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Press enter to continue\nbye\n");
}

TEST_F(Console, StdoutScrollsTheScreenAtTheBottom) {
  for (int i = 0; i < 30; ++i) std::printf("line %d\n", i);
  EXPECT_EQ(TextRow(0), "line 6");
  EXPECT_EQ(TextRow(23), "line 29");
  EXPECT_EQ(TextRow(24), "");
}

TEST_F(Console, LongLinesWrapAtEightyColumns) {
  std::printf("%s", std::string(85, 'x').c_str());
  EXPECT_EQ(TextRow(0), std::string(80, 'x'));
  EXPECT_EQ(TextRow(1), "xxxxx");
}

TEST_F(Console, StdoutIsNotMirroredInGraphicsModes) {
  Int10(0x0013);
  std::printf("hidden\n");
  Int10(0x0003);
  EXPECT_EQ(TextRow(0), "");
}

TEST_F(Console, DirectOutputUsesTheColoursAndTheCursor) {
  ConsoleSetColours(15, 1);
  ConsoleGotoXY(10, 3);
  ConsoleWriteDirect("Zen\xE1");
  EXPECT_EQ(Cell(9, 2)[0], 'Z');
  EXPECT_EQ(Cell(9, 2)[1], 0x1F);
  EXPECT_EQ(Cell(12, 2)[0], 0xE1);
  std::printf("!");  // stdout continues at the cursor, keeping the cell's attribute
  EXPECT_EQ(Cell(13, 2)[0], '!');
  EXPECT_EQ(Cell(13, 2)[1], 0x07);
}

TEST_F(Console, ClearFillsWithTheAttributeAndHomesTheCursor) {
  std::printf("junk");
  ConsoleSetColours(14, 4);
  ConsoleClear();
  EXPECT_EQ(TextRow(0), "");
  EXPECT_EQ(Cell(79, 24)[1], 0x4E);
  ConsoleWriteDirect("A");
  EXPECT_EQ(Cell(0, 0)[0], 'A');
}

TEST_F(Console, DacWritesAreReadBackAsSixBitValues) {
  OutPortB(0x3C8, 10);
  for (uint8_t v : {0x3F, 0x41, 0xFF, 1, 2, 3}) OutPortB(0x3C9, v);
  OutPortB(0x3C7, 10);
  std::vector<uint8_t> back;
  for (int i = 0; i < 6; ++i) back.push_back(InPortB(0x3C9));
  EXPECT_EQ(back, (std::vector<uint8_t>{0x3F, 0x01, 0x3F, 1, 2, 3}));
}

TEST_F(Console, TextColoursGoThroughTheDac) {
  ConsoleSetColours(15, 1);
  ConsoleWriteDirect("\xDB ");  // a full block and a blank in white on blue
  ScreenImage before = CaptureDisplayRgb();
  ASSERT_EQ(before.width, 640);
  ASSERT_EQ(before.height, 400);
  EXPECT_EQ(Pixel(before, 3, 8), (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(Pixel(before, 12, 8), (std::array<uint8_t, 3>{0, 0, 170}));  // a blank: background
  // Colour 15 shows DAC entry 63; turning it red recolours the text.
  OutPortB(0x3C8, 63);
  OutPortB(0x3C9, 63);
  OutPortB(0x3C9, 0);
  OutPortB(0x3C9, 0);
  EXPECT_EQ(Pixel(CaptureDisplayRgb(), 3, 8), (std::array<uint8_t, 3>{255, 0, 0}));
  Int10(0x0003);  // a mode set loads the default palette again
  ConsoleWriteDirect("\xDB");
  EXPECT_EQ(Pixel(CaptureDisplayRgb(), 3, 8), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST_F(Console, BiosCursorShapeHidesTheCursorUntilTheNextModeSet) {
  // The cursor sits on the bottom rows of the top left cell (a blank, grey on black).
  auto cursorLit = [] {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    pc::ScanOut(pixels, width, height, true, true);
    return pixels[size_t(15) * width] != 0;
  };
  EXPECT_TRUE(cursorLit());
  Int10(0x0100, 0, 0x2000);  // CH bit 5: no cursor
  EXPECT_FALSE(cursorLit());
  EXPECT_EQ(Int10(0x0300).ecx & 0xFFFF, 0x2000u);
  Int10(0x0100, 0, 0x0E0F);
  EXPECT_TRUE(cursorLit());
  Int10(0x0100, 0, 0x2000);
  Int10(0x0003);
  EXPECT_TRUE(cursorLit());
}

TEST_F(Console, FontHasTheBoxDrawingAndBetaGlyphs) {
  // 0xC4 (a horizontal line) lights a whole pixel row across the cell; 0xC0 and 0xC3 also a
  // column; 0xE1 (beta) is not blank.
  ConsoleWriteDirect("\xC4\xC0\xC3\xE1");
  ScreenImage image = CaptureDisplayRgb();
  auto lit = [&](int x, int y) { return Pixel(image, x, y)[0] > 0; };
  auto rowFull = [&](int cell) {
    for (int y = 0; y < 16; ++y) {
      bool all = true;
      for (int x = 0; x < 8; ++x) all = all && lit(cell * 8 + x, y);
      if (all) return true;
    }
    return false;
  };
  auto columnLitAbove = [&](int cell) {
    for (int x = 0; x < 8; ++x) if (lit(cell * 8 + x, 0) && lit(cell * 8 + x, 3)) return true;
    return false;
  };
  EXPECT_TRUE(rowFull(0));
  EXPECT_FALSE(columnLitAbove(0));
  EXPECT_TRUE(columnLitAbove(1));
  EXPECT_TRUE(columnLitAbove(2));
  int betaPixels = 0;
  for (int y = 0; y < 16; ++y) for (int x = 0; x < 8; ++x) betaPixels += lit(24 + x, y);
  EXPECT_GT(betaPixels, 10);
}

// The Unicode tables of console fonts let one glyph stand in for its look-alikes (the single
// line for the double, the arrow for the triangle); code page 437 has both, and each must show
// its own glyph.
TEST_F(Console, FontKeepsDoubleLinesAndTrianglesApartFromTheirLookAlikes) {
  const uint8_t* font = pc::Font8x16();
  auto glyph = [&](uint8_t c) { return std::string(reinterpret_cast<const char*>(font + c * 16), 16); };
  auto fullRows = [&](uint8_t c) {
    int n = 0;
    for (int y = 0; y < 16; ++y) n += font[c * 16 + y] == 0xFF;
    return n;
  };
  EXPECT_EQ(fullRows(0xC4), 1);  // single horizontal line
  EXPECT_EQ(fullRows(0xCD), 2);  // double horizontal line
  struct Pair { uint8_t own, lookAlike; };
  for (Pair p : {Pair{0xBA, 0xB3}, Pair{0xC9, 0xDA}, Pair{0xBC, 0xD9}, Pair{0xCE, 0xC5},
                 Pair{0x1E, 0x18}, Pair{0x1F, 0x19}, Pair{0x10, 0x1A}, Pair{0x11, 0x1B}})
    EXPECT_NE(glyph(p.own), glyph(p.lookAlike)) << "code " << int(p.own);
}

}  // namespace
