// The 15/16-bit drawing set: clamping and clipping, the keyed blits, shading, the zoomed blend,
// grabs, pixels, clears, presentation, the page flip and the cursor.
#include <cmath>

#include "engine2d_test.h"

namespace {

// Both bytes differ and each 5-6-5 field is even and non-zero, so halving gives the distinct
// 0x0841. It also matches no NumberedSprite value used here, which run from 0x0101 to 0x0200.
constexpr uint16_t Background = 0x1082;
constexpr uint16_t Ink = 0xF00F;

struct Rect {
  int x1, y1, x2, y2;  // inclusive; x2 < x1 means empty
  bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};
// With x2 and y2 below zero, Contains is false for every surface pixel, so ExpectOnly then demands
// an untouched background.
constexpr Rect Nothing{0, 0, -1, -1};

// Every pixel of a 320 x 200 surface must be Ink inside `rect` and Background elsewhere.
template <typename Read>
void ExpectOnly(const Rect& rect, Read read) {
  int wrong = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint16_t expected = rect.Contains(x, y) ? Ink : Background;
      // Each mismatch is counted, but only the first five are printed. The check after the loops
      // still gives the full total.
      if (read(x, y) != expected && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << read(x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Starts each test with both surfaces filled with Background, so a stray write anywhere shows up
// in a whole-surface comparison.
class DrawTest : public DisplayTest {
 protected:
  void SetUp() override {
    // Must come first: the base class calls InitVideo, which sets up the 320 x 200 display that
    // the two clears draw on.
    DisplayTest::SetUp();
    DrawTable.ClearBuffer(Background);
    DrawTable.ClearScreen(Background);
  }
  // A w x h sprite whose pixel (c, r) is 0x0100 + 16 r + c + 1, except `holes` set to 0.
  Sprite NumberedSprite(int w, int h, std::vector<std::pair<int, int>> holes = {}) {
    // The returned Sprite points into this vector, so a second call in the same test overwrites or
    // frees the pixels of the first sprite. Values are unique only up to a width of 16: at width
    // 17, pixel (16, 0) would equal pixel (0, 1).
    pixels_.assign(static_cast<size_t>(w * h), 0);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) pixels_[r * w + c] = static_cast<uint16_t>(0x0100 + 16 * r + c + 1);
    // Holes are (column, row) pairs, the reverse of the index order. Zero is the transparent key
    // of the blits.
    for (auto [c, r] : holes) pixels_[r * w + c] = 0;
    return Sprite{static_cast<uint16_t>(w), static_cast<uint16_t>(h), pixels_.data()};
  }
  std::vector<uint16_t> pixels_;
};

struct RectCase {
  int x1, y1, x2, y2;
  Rect filled;
};

class RectClampTest : public DrawTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(RectClampTest, FillRectBufferClampsEachCorner) {
  const RectCase& c = GetParam();
  DrawTable.FillRectBuffer(c.x1, c.y1, c.x2, c.y2, Ink);
  ExpectOnly(c.filled, BufferPixel);
}

TEST_P(RectClampTest, FillRectScreenClampsEachCorner) {
  const RectCase& c = GetParam();
  DrawTable.FillRectScreen(c.x1, c.y1, c.x2, c.y2, Ink);
  ExpectOnly(c.filled, ScreenPixel);
}

// Corners are clamped one by one, so a rectangle wholly off one side is not dropped: x 400 to 500
// becomes 319 to 319 and leaves one column. Reversed corners, by contrast, draw nothing.
INSTANTIATE_TEST_SUITE_P(
    Corners, RectClampTest,
    ::testing::Values(RectCase{400, 10, 500, 20, {319, 10, 319, 20}},
                      RectCase{20, 10, 10, 20, Nothing},      // x2 < x1: not swapped
                      RectCase{10, 20, 30, 10, Nothing},      // y2 < y1
                      RectCase{-5, -7, 3, 2, {0, 0, 3, 2}},
                      RectCase{-100, 150, 1000, 900, {0, 150, 319, 199}},
                      RectCase{5, 5, 5, 5, {5, 5, 5, 5}},
                      RectCase{10, -30, 20, -10, {10, 0, 20, 0}}));  // both clamp onto row 0

// For a horizontal line a and b are x ends and at is the row; for a vertical one they are y ends
// and at is the column.
struct LineCase {
  bool horizontal;
  int a, b, at;
  Rect drawn;
};

class LineTest : public DrawTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineTest, BufferLinesClampTheirEndsAndSkipOffSurfaceRowsAndColumns) {
  const LineCase& c = GetParam();
  if (c.horizontal) DrawTable.HLineBuffer(c.a, c.b, c.at, Ink);
  else DrawTable.VLineBuffer(c.a, c.b, c.at, Ink);
  ExpectOnly(c.drawn, BufferPixel);
}

TEST_P(LineTest, ScreenLinesClampTheirEndsAndSkipOffSurfaceRowsAndColumns) {
  const LineCase& c = GetParam();
  if (c.horizontal) DrawTable.HLineScreen(c.a, c.b, c.at, Ink);
  else DrawTable.VLineScreen(c.a, c.b, c.at, Ink);
  ExpectOnly(c.drawn, ScreenPixel);
}

// The ends are clamped but the fixed coordinate is not. Ends 400 and 500 on row 5 leave the single
// pixel (319, 5), while row 200 or column -1 draws nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Ends, LineTest,
    ::testing::Values(LineCase{true, -50, 500, 199, {0, 199, 319, 199}},
                      LineCase{true, -50, 500, 200, Nothing},
                      LineCase{true, 10, 20, -1, Nothing},
                      LineCase{true, 30, 10, 5, Nothing},
                      LineCase{true, 400, 500, 5, {319, 5, 319, 5}},
                      LineCase{false, 5, 2, 10, Nothing},
                      LineCase{false, -10, 300, 319, {319, 0, 319, 199}},
                      LineCase{false, 0, 10, 320, Nothing},
                      LineCase{false, 0, 10, -1, Nothing},
                      LineCase{false, 190, 250, 0, {0, 190, 0, 199}}));

// Halving in one word needs a shift and a mask, because each field's low bit slides into the top
// of the field below. 0x0821 has 1 in all three fields; shifted it is 0x0410, and the mask must
// clear both strays to give 0.
TEST_F(DrawTest, ShadeRectHalvesEveryField) {
  struct Case {
    uint16_t before, after;
  };
  const Case cases[] = {{0xFFFF, 0x7BEF}, {0x0001, 0x0000}, {0xF800, 0x7800},
                        {0x07E0, 0x03E0}, {0x0821, 0x0000}, {0x1082, 0x0841}};
  for (const Case& c : cases) {
    // Refilled for each case, since shading reads what is already there and a second pass would
    // halve it again.
    DrawTable.ClearBuffer(c.before);
    // Clamped, this covers x 0 to 5 and y 3 to 199, so the checks below sit on two of its corners
    // and just outside two of its edges.
    DrawTable.ShadeRectBuffer(-10, 3, 5, 400);
    EXPECT_EQ(BufferPixel(0, 3), c.after);
    EXPECT_EQ(BufferPixel(5, 199), c.after);
    EXPECT_EQ(BufferPixel(6, 3), c.before);  // outside the rectangle
    EXPECT_EQ(BufferPixel(0, 2), c.before);
  }
}

struct BlitCase {
  int x, y;
  ClipRect clip;
};

class BlitTest : public DrawTest, public ::testing::WithParamInterface<BlitCase> {
 protected:
  void TearDown() override {
    // ClipWindow is a global that outlives the test, so the full surface is put back for whatever
    // runs next.
    ClipWindow = ClipRect{0, 0, 320, 200};
    DrawTest::TearDown();
  }
  // The keyed, clipped result: sprite pixel where it is non-zero and inside ClipWindow.
  template <typename Read>
  void ExpectBlit(const Sprite& s, int x, int y, Read read, bool shaded) {
    int wrong = 0;
    for (int dy = 0; dy < 200; ++dy) {
      for (int dx = 0; dx < 320; ++dx) {
        // Works backwards from each surface pixel to the sprite column and row that would land on
        // it, so pixels drawn in the wrong place are caught as well as missing ones.
        const int c = dx - x;
        const int r = dy - y;
        uint16_t expected = Background;
        // The right and bottom of a ClipRect are exclusive, unlike the inclusive Rect above: a
        // window from 50 to 58 admits x 50 to 57.
        const bool inClip = dx >= ClipWindow.left && dx < ClipWindow.right &&
                            dy >= ClipWindow.top && dy < ClipWindow.bottom;
        if (inClip && c >= 0 && c < s.width && r >= 0 && r < s.height && s.pixels[r * s.width + c] != 0) {
          // When shading, the sprite is only a mask: its colours are ignored and the background
          // beneath is halved, here from 0x1082 to 0x0841.
          expected = shaded ? static_cast<uint16_t>((Background >> 1) & ShadeMask) : s.pixels[r * s.width + c];
        }
        if (read(dx, dy) != expected && ++wrong <= 5) {
          ADD_FAILURE() << "(" << dx << ", " << dy << ") is " << read(dx, dy) << ", not " << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
};

TEST_P(BlitTest, BlitBufferWritesTheNonZeroPixelsInsideClipWindow) {
  ClipWindow = GetParam().clip;
  // The holes are spread so that clipped placements still show one. At (-10, 20) columns 10 to 15
  // remain, and hole (11, 3) must leave (1, 23) as background.
  Sprite s = NumberedSprite(16, 12, {{0, 0}, {11, 3}, {15, 11}});
  DrawTable.BlitBuffer(GetParam().x, GetParam().y, s);
  ExpectBlit(s, GetParam().x, GetParam().y, BufferPixel, false);
}

TEST_P(BlitTest, BlitScreenWritesTheNonZeroPixelsInsideClipWindow) {
  ClipWindow = GetParam().clip;
  Sprite s = NumberedSprite(16, 12, {{0, 0}, {11, 3}, {15, 11}});
  DrawTable.BlitScreen(GetParam().x, GetParam().y, s);
  ExpectBlit(s, GetParam().x, GetParam().y, ScreenPixel, false);
}

TEST_P(BlitTest, ShadeBlitHalvesUnderTheNonZeroPixelsInsideClipWindow) {
  ClipWindow = GetParam().clip;
  Sprite s = NumberedSprite(16, 12, {{0, 0}, {11, 3}, {15, 11}});
  DrawTable.ShadeBlitBuffer(GetParam().x, GetParam().y, s);
  ExpectBlit(s, GetParam().x, GetParam().y, BufferPixel, true);
}

// -16 and 320 are the first x positions where a 16-wide sprite is wholly off the left and right.
// At (45, 95) the small window lets through sprite columns 5 to 12 and rows 5 to 9.
INSTANTIATE_TEST_SUITE_P(
    Placements, BlitTest,
    ::testing::Values(BlitCase{100, 50, {0, 0, 320, 200}}, BlitCase{-10, 20, {0, 0, 320, 200}},
                      BlitCase{315, 20, {0, 0, 320, 200}}, BlitCase{20, -5, {0, 0, 320, 200}},
                      BlitCase{20, 195, {0, 0, 320, 200}}, BlitCase{-16, 20, {0, 0, 320, 200}},
                      BlitCase{320, 20, {0, 0, 320, 200}}, BlitCase{-40, -40, {0, 0, 320, 200}},
                      BlitCase{45, 95, {50, 100, 58, 105}},  // clipped on all four sides
                      BlitCase{58, 100, {50, 100, 58, 105}},  // wholly right of the window
                      BlitCase{30, 30, {50, 100, 58, 105}}));

TEST_F(DrawTest, BlitClipsAtTheColumnsTheEdgeCasesName) {
  Sprite s = NumberedSprite(16, 1);
  DrawTable.BlitBuffer(-10, 0, s);
  EXPECT_EQ(BufferPixel(0, 0), s.pixels[10]);  // starts at its column 10
  DrawTable.BlitBuffer(315, 1, s);
  EXPECT_EQ(BufferPixel(315, 1), s.pixels[0]);
  EXPECT_EQ(BufferPixel(319, 1), s.pixels[4]);  // columns 0 .. 4
  // Pixel (0, 2) directly follows (319, 1) in the buffer, so it is where an unclipped column 5
  // would land.
  EXPECT_EQ(BufferPixel(0, 2), Background);     // nothing spills into the next row
}

TEST_F(DrawTest, BlitStaysInsideTheBufferWhenClipWindowReachesPastIt) {
  ClipWindow = ClipRect{0, 0, 1000, 1000};
  Sprite s = NumberedSprite(16, 16);
  // Only columns 0 and 1 and rows 0 to 9 fit. Without the clamp to the buffer, the other 14
  // columns of the first row would land on x 0 to 13 of row 191, which the loop checks.
  DrawTable.BlitBuffer(318, 190, s);
  EXPECT_EQ(BufferPixel(319, 199), s.pixels[9 * 16 + 1]);
  for (int x = 0; x < 14; ++x) EXPECT_EQ(BufferPixel(x, 191), Background) << x;
  // Put back by hand, because the TearDown that restores the window belongs to BlitTest and this
  // test runs on DrawTest.
  ClipWindow = ClipRect{0, 0, 320, 200};
}

// The reference of ZoomBlendBuffer for one sampled pixel over the old pixel q.
uint16_t Blend(uint16_t p, uint16_t q, int a) {
  // The weights add up to 255 but the shift divides by 256, so even alpha 255 darkens slightly: a
  // component of 248 becomes 248 x 255 >> 8 = 247.
  const int b = 255 - a;
  return LookupPixel((PixelRed[p] * a + PixelRed[q] * b) >> 8, (PixelGreen[p] * a + PixelGreen[q] * b) >> 8,
                     (PixelBlue[p] * a + PixelBlue[q] * b) >> 8);
}

class ZoomTest : public DrawTest {
 protected:
  // Expects the blended sprite exactly in [x0, x0 + n) x [y0, y0 + n) (clipped to the buffer),
  // with source column `columnOf(j)` and row `rowOf(i)`, and the background elsewhere.
  template <typename Column, typename Row>
  void ExpectZoom(const Sprite& s, int x0, int y0, int n, int alpha, Column columnOf, Row rowOf) {
    int wrong = 0;
    for (int dy = 0; dy < 200; ++dy) {
      for (int dx = 0; dx < 320; ++dx) {
        // Counted from the unclipped corner, so i and j keep their source positions when the
        // corner is off the surface.
        const int i = dy - y0;
        const int j = dx - x0;
        uint16_t expected = Background;
        if (i >= 0 && i < n && j >= 0 && j < n) {
          const uint16_t p = s.pixels[rowOf(i) * s.width + columnOf(j)];
          if (p != 0) expected = Blend(p, Background, alpha);
        }
        if (BufferPixel(dx, dy) != expected && ++wrong <= 5) {
          ADD_FAILURE() << "(" << dx << ", " << dy << ") is " << BufferPixel(dx, dy) << ", not " << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
};

TEST_F(ZoomTest, ScaleOneDrawsOneLessThanTheSizeFromColumnOneAndRowZero) {
  Sprite s = NumberedSprite(16, 16, {{5, 5}});
  // The side is 16 x 1.0 less one, and half of it is taken from the centre: 100 - 7.5 = 92.5, cut
  // to 92. The hole at (5, 5) falls on j = 4, i = 5, so (96, 47) must stay background.
  DrawTable.ZoomBlendBuffer(100, 50, 1.0f, 255, s);
  // 15 x 15 from (truncate(92.5), truncate(42.5)); columns 1 .. 15, rows 0 .. 14.
  ExpectZoom(s, 92, 42, 15, 255, [](int j) { return j + 1; }, [](int i) { return i; });
}

TEST_F(ZoomTest, CornersTruncateTowardZeroAndOffScreenRowsStillAdvanceTheSource) {
  Sprite s = NumberedSprite(16, 16);
  // Negative corners tell truncation from rounding down, which would give -11 and -6 and shift the
  // whole picture by one pixel.
  DrawTable.ZoomBlendBuffer(-3, 2, 1.0f, 200, s);
  // truncate(-10.5) = -10 and truncate(-5.5) = -5: screen row 0 shows source row 5.
  ExpectZoom(s, -10, -5, 15, 200, [](int j) { return j + 1; }, [](int i) { return i; });
  // Here j is 10 and i is 5, hence source column 11 of row 5.
  EXPECT_EQ(BufferPixel(0, 0), Blend(s.pixels[5 * 16 + 11], Background, 200));
}

TEST_F(ZoomTest, HalfScaleSamplesEverySecondColumnFromColumnTwo) {
  Sprite s = NumberedSprite(16, 16);
  // The seven samples take source columns 2, 4, up to 14 and rows 0, 2, up to 12.
  DrawTable.ZoomBlendBuffer(160, 100, 0.5f, 82, s);
  // W = H = 7; X0 = truncate(156.5), Y0 = truncate(96.5); inv = 2.
  ExpectZoom(s, 156, 96, 7, 82, [](int j) { return 2 * (j + 1); }, [](int i) { return 2 * i; });
}

TEST_F(ZoomTest, ScaleZeroOrNegativeDrawsAtOneHundredthAndSoNothing) {
  Sprite s = NumberedSprite(16, 16);
  // NAN compares false with every number, so a plain test for scale <= 0 would let it through; it
  // must draw nothing too.
  for (float scale : {0.0f, -1.0f, -0.5f, NAN}) {
    DrawTable.ZoomBlendBuffer(160, 100, scale, 255, s);
    // A size of 0 makes the expected area empty, so the whole buffer must be background and the
    // two lambdas are never called.
    ExpectZoom(s, 0, 0, 0, 255, [](int) { return 0; }, [](int) { return 0; });
  }
}

TEST_F(ZoomTest, AlphaZeroKeepsTheOldComponentsScaledBy255Over256) {
  Sprite s = NumberedSprite(4, 4);
  DrawTable.ClearBuffer(0xFFFF);
  // The side is 3 and 10 - 1.5 = 8.5 is cut to 8, so pixels 8 to 10 are drawn both ways. (9, 9) is
  // inside and (12, 12) is not.
  DrawTable.ZoomBlendBuffer(10, 10, 1.0f, 0x100, s);  // only the low 8 bits count: alpha 0
  EXPECT_EQ(BufferPixel(9, 9), LookupPixel(247, 251, 247));
  EXPECT_EQ(BufferPixel(12, 12), 0xFFFF);  // 3 x 3 pixels only
}

TEST_F(DrawTest, GrabCopiesTheBlockAndStaysInsideTheBuffer) {
  // Every pixel holds its own index, which fits in 16 bits, so a grabbed value tells where it was
  // read.
  for (int i = 0; i < 64000; ++i) BackBuffer[i] = static_cast<uint16_t>(i);
  std::vector<uint16_t> pixels(12, 0xAAAA);
  Sprite s{4, 3, pixels.data()};
  DrawTable.GrabBuffer(10, 20, s);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(pixels[r * 4 + c], BufferPixel(10 + c, 20 + r));
  // Each pixel (x + c, y + r) is pixel (y + r) x 320 + x + c of the buffer, as the frame is
  // laid out: past the right edge a row goes on into the next; the parts past the frame's ends
  // are left alone.
  struct Case {
    int32_t x, y;
  };
  // At (318, 198) the second row starts at position 63998: two pixels are copied and two, at 64000
  // and 64001, keep their fill. At (-2, 0) the first two lie before the frame, but the next row
  // starts at 318 and is copied whole.
  for (const Case& at : {Case{318, 198}, Case{-2, 0}, Case{-3, 5}, Case{330, 10}, Case{0, -1},
                         Case{INT32_MAX, INT32_MAX}, Case{INT32_MIN, 3}}) {
    // Refilled each time, so pixels the grab leaves alone cannot be mistaken for values from the
    // case before.
    std::fill(pixels.begin(), pixels.end(), 0xAAAA);
    DrawTable.GrabBuffer(at.x, at.y, s);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        // Widened to 64 bits before adding, since INT32_MAX + r would overflow an int.
        const int64_t position = (int64_t{at.y} + r) * 320 + (int64_t{at.x} + c);
        const uint16_t want = position >= 0 && position < 64000 ? uint16_t(position) : 0xAAAA;
        EXPECT_EQ(pixels[r * 4 + c], want) << at.x << "," << at.y << " pixel " << c << "," << r;
      }
  }
  // Makes the screen equal to the buffer, so the screen grab can be checked against BufferPixel.
  DrawTable.Present();
  std::fill(pixels.begin(), pixels.end(), 0);
  DrawTable.GrabScreen(10, 20, s);
  EXPECT_EQ(pixels[2 * 4 + 3], BufferPixel(13, 22));
}

TEST_F(DrawTest, PixelsAtOffsetsAndIndices) {
  // The screen takes a byte offset and the buffer a pixel index: with two bytes per pixel, 6 means
  // x = 3 here but x = 6 in the buffer call below.
  DrawTable.PutPixelScreenAt(6, Ink);
  EXPECT_EQ(ScreenPixel(3, 0), Ink);
  DrawTable.PutPixelBufferAt(6, Ink);
  EXPECT_EQ(BufferPixel(6, 0), Ink);
  DrawTable.PutPixelScreen(7, 9, 0x12345);  // only the low 16 bits count
  EXPECT_EQ(ScreenPixel(7, 9), 0x2345);
  EXPECT_EQ(DrawTable.GetPixelScreen(7, 9), 0x2345u);
  DrawTable.PutPixelBuffer(319, 199, Ink);
  EXPECT_EQ(BufferPixel(319, 199), Ink);
}

TEST_F(DrawTest, BufferPixelsOutsideTheBufferAreNotWritten) {
  std::vector<uint16_t> before(BackBuffer, BackBuffer + 64000);
  DrawTable.PutPixelBuffer(-1, 0, Ink);
  DrawTable.PutPixelBuffer(0, 200, Ink);
  // Position 199 x 320 + 320 is 64000, one past the last pixel. An x of 320 on an earlier row is
  // still inside the buffer, as the next test shows.
  DrawTable.PutPixelBuffer(320, 199, Ink);
  DrawTable.PutPixelBuffer(INT32_MAX, INT32_MAX, Ink);
  DrawTable.PutPixelBuffer(INT32_MIN, 0, Ink);
  DrawTable.PutPixelBufferAt(-1, Ink);
  DrawTable.PutPixelBufferAt(64000, Ink);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), BackBuffer));
}

// PutPixelBuffer writes pixel y x 320 + x, as PutPixelBufferAt does with that index, wherever
// that lies inside the buffer, and nothing where it does not.
TEST_F(DrawTest, BufferPixelsAreGuardedByTheirPositionInTheBuffer) {
  struct Case {
    int32_t x, y;
    int32_t position;  // -1: outside the buffer
  };
  // The last case guards the arithmetic: INT32_MIN x 320 wraps to 0 in 32 bits, which would pass
  // as the first pixel.
  const Case cases[] = {
      {0, 0, 0},         {319, 199, 63999},  {330, 0, 330},        {320, 5, 1920},
      {-1, 1, 319},      {-320, 200, 63680}, {640, 198, -1},
      {0, 200, -1},      {-1, 0, -1},        {INT32_MAX, 0, -1},   {INT32_MIN, 199, -1},
      {0, INT32_MIN, -1},
  };
  for (const Case& c : cases) {
    // Zeroed for each case so that only the expected position may hold Ink. A position of -1
    // matches no index, so then the whole buffer must stay 0.
    std::fill(BackBuffer, BackBuffer + 64000, uint16_t{0});
    DrawTable.PutPixelBuffer(c.x, c.y, Ink);
    for (int i = 0; i < 64000; ++i)
      ASSERT_EQ(BackBuffer[i], i == c.position ? Ink : 0) << c.x << "," << c.y << " pixel " << i;
  }
}

TEST_F(DrawTest, PresentCopiesTheWholeFrameAndClearsFillIt) {
  // As 7 is odd, the 64000 products stay distinct when cut to 16 bits, so a row or pixel copied to
  // the wrong place shows.
  for (int i = 0; i < 64000; ++i) BackBuffer[i] = static_cast<uint16_t>(i * 7);
  DrawTable.Present();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(ScreenPixel(x, y), BufferPixel(x, y)) << x << "," << y;
  // Row 200 of video memory is the first row after the visible frame; a clear that ran too far
  // would change it.
  const uint16_t pageOne = ScreenPixel(0, 200);
  DrawTable.ClearScreen(0xBEEF);
  EXPECT_EQ(ScreenPixel(0, 0), 0xBEEF);
  EXPECT_EQ(ScreenPixel(319, 199), 0xBEEF);
  EXPECT_EQ(ScreenPixel(0, 200), pageOne);  // page 1 is not part of the frame
  DrawTable.ClearBuffer(0x1BEEF);
  EXPECT_EQ(BufferPixel(0, 0), 0xBEEF);
  EXPECT_EQ(BufferPixel(319, 199), 0xBEEF);
}

TEST_F(DrawTest, FlipShowsPageOne) {
  EXPECT_EQ(CurrentDisplay().startOffset, 0u);
  DrawTable.Flip();
  // The start offset is in bytes, so one page is 200 rows of RowBytes each.
  EXPECT_EQ(CurrentDisplay().startOffset, 200u * RowBytes);
}

// The cursor's image, position and saved background are globals, so they are set afresh for every
// test.
class CursorTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // -1 marks that nothing has been saved yet; an erase in this state must do nothing.
    CursorSaveX = CursorSaveY = -1;
    for (auto& image : CursorImages) std::fill(std::begin(image), std::end(image), 0);
    CursorImages[0][0] = Ink;        // the hot spot
    // The far corner of the 32 x 32 image, which lands at (71, 61) when the cursor is at (40, 30).
    CursorImages[0][31 * 32 + 31] = Ink;
    CursorShape = 0;
    CursorX = 40;
    CursorY = 30;
  }
};

TEST_F(CursorTest, DrawSavesTheBackgroundAndEraseRestoresIt) {
  // Lies under column 1 of the cursor's first row, which is transparent. The draw must leave it
  // visible yet still store it in CursorSave[1].
  DrawTable.PutPixelBuffer(41, 30, 0x0777);
  DrawTable.DrawCursorBuffer();
  EXPECT_EQ(CursorSaveX, 40);
  EXPECT_EQ(CursorSaveY, 30);
  EXPECT_EQ(BufferPixel(40, 30), Ink);
  EXPECT_EQ(BufferPixel(71, 61), Ink);
  EXPECT_EQ(BufferPixel(41, 30), 0x0777);  // transparent cursor pixel
  EXPECT_EQ(CursorSave[1], 0x0777);
  DrawTable.EraseCursorBuffer();
  EXPECT_EQ(BufferPixel(40, 30), Background);
  EXPECT_EQ(BufferPixel(71, 61), Background);
  EXPECT_EQ(CursorSaveX, 40);  // an erase keeps the saved position
}

TEST_F(CursorTest, EraseBeforeAnyDrawDoesNothing) {
  DrawTable.PutPixelScreen(0, 0, Ink);
  // Gives an erase that ran despite the -1 position something other than background to write.
  CursorSave[0] = 0x5555;
  DrawTable.EraseCursorScreen();
  DrawTable.EraseCursorBuffer();
  EXPECT_EQ(ScreenPixel(0, 0), Ink);
  EXPECT_EQ(BufferPixel(0, 0), Background);
}

TEST_F(CursorTest, MoveCursorScreenRedrawsNothingWhenTheMouseStayed) {
  DrawTable.MoveCursorScreen();
  EXPECT_EQ(ScreenPixel(40, 30), Ink);
  // A redraw would put Ink back here, so the mark survives only if the second move does nothing.
  DrawTable.PutPixelScreen(40, 30, 0x0333);  // marks the drawn cursor
  DrawTable.MoveCursorScreen();
  EXPECT_EQ(ScreenPixel(40, 30), 0x0333);
  CursorX = 50;
  DrawTable.MoveCursorScreen();
  // The mark is gone too: the erase writes back what was saved before the first draw, not what the
  // screen held just before the move.
  EXPECT_EQ(ScreenPixel(40, 30), Background);  // old background back
  EXPECT_EQ(ScreenPixel(50, 30), Ink);
}

TEST_F(CursorTest, MoveCursorBufferRestoresAndRedrawsEveryTime) {
  DrawTable.MoveCursorBuffer();
  // Unlike the screen version, the buffer version takes no short cut for an unmoved mouse, so this
  // mark must be replaced by Ink.
  DrawTable.PutPixelBuffer(40, 30, 0x0333);
  DrawTable.MoveCursorBuffer();
  EXPECT_EQ(BufferPixel(40, 30), Ink);
}

TEST_F(CursorTest, CursorNearTheEdgeStaysInsideTheBuffer) {
  CursorX = 300;
  CursorY = 190;
  std::vector<uint16_t> before(BackBuffer, BackBuffer + 64000);
  // At (300, 190) only columns 0 to 19 and rows 0 to 9 of the image fit. The save, the draw and
  // the erase must all keep to that part.
  DrawTable.DrawCursorBuffer();
  EXPECT_EQ(BufferPixel(300, 190), Ink);
  EXPECT_EQ(BufferPixel(0, 191), Background);  // no wrap into the next row
  DrawTable.EraseCursorBuffer();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), BackBuffer));
}

}  // namespace
