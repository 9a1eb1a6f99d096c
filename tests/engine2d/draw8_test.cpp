// The two 8-bit drawing sets (VESA linear frame buffer and VGA mode 13h) over the palette files.
#include <unistd.h>

#include <cstring>

#include "engine2d_test.h"
#include "platform/ports.h"

namespace {

// A 3-3-2 palette and its nearest-colour cube, written once into a directory of their own.
class PaletteFiles {
 public:
  PaletteFiles() {
    path_ = std::filesystem::temp_directory_path() / ("k2d-palette-" + std::to_string(getpid()));
    std::filesystem::create_directories(path_);
    char previous[4096];
    if (getcwd(previous, sizeof previous) == nullptr || chdir(path_.c_str()) != 0) return;
    for (int i = 0; i < 256; ++i) {
      Palette[3 * i] = static_cast<uint8_t>((i >> 5) * 9);
      Palette[3 * i + 1] = static_cast<uint8_t>(((i >> 2) & 7) * 9);
      Palette[3 * i + 2] = static_cast<uint8_t>((i & 3) * 21);
    }
    RedShift = GreenShift = BlueShift = 2;
    MakeGlobalRgb();
    FILE* file = std::fopen("global.pal", "wb");
    std::fwrite(Palette, 1, sizeof Palette, file);
    std::fclose(file);
    if (chdir(previous) != 0) return;
  }
  ~PaletteFiles() { std::filesystem::remove_all(path_); }
  const char* Path() const { return path_.c_str(); }

 private:
  std::filesystem::path path_;
};

const PaletteFiles& Files() {
  static PaletteFiles files;
  return files;
}

class EightBitTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(Files().Path()), 0);
  }
  void TearDown() override {
    MachineTest::TearDown();
    ASSERT_EQ(chdir(previous_), 0);
  }
  void Init(uint8_t kind, uint16_t width = 320, uint16_t height = 200) {
    ::testing::internal::CaptureStdout();
    InitVideo(width, height, 8, 0, kind);
    ::testing::internal::GetCapturedStdout();
  }
  static uint8_t Buffer(int x, int y) { return BackBuffer8[y * ScreenWidth + x]; }
  static uint8_t LinearScreen(int x, int y) { return VideoMemory()[y * ScreenWidth + x]; }
  static uint8_t VgaScreen(int x, int y) { return ConventionalMemory()[0xA0000 + y * 320 + x]; }
  char previous_[4096];
};

TEST_F(EightBitTest, LinearModeLoadsThePaletteIntoTheDacAndTheTables) {
  Init(3, 640, 480);
  const DisplayState display = CurrentDisplay();
  EXPECT_EQ(display.kind, DisplayKind::Linear);
  EXPECT_EQ(display.bits, 8);
  EXPECT_EQ(display.width, 640);
  EXPECT_NE(BackBuffer8, nullptr);
  EXPECT_EQ(FrameBytes, 640u * 480);
  EXPECT_EQ(RowBytes, 1280u);  // the 15/16-bit stride, whatever the depth
  for (int i : {0, 37, 255}) {
    OutPortB(0x3C7, static_cast<uint8_t>(i));
    EXPECT_EQ(InPortB(0x3C9), Palette[3 * i]);
    EXPECT_EQ(PixelRed[i], Palette[3 * i] << 2);
    EXPECT_EQ(PixelGreen[i], Palette[3 * i + 1] << 2);
    EXPECT_EQ(PixelBlue[i], Palette[3 * i + 2] << 2);
  }
  EXPECT_EQ(LookupPixel(255, 255, 255), 255);  // the palette's white
  EXPECT_EQ(ColourWhite, 255);
}

TEST_F(EightBitTest, LinearSetWritesLowBytesWithTheModesOwnStride) {
  Init(3);
  DrawTable.ClearBuffer(0x1234);
  EXPECT_EQ(Buffer(0, 0), 0x34);
  EXPECT_EQ(Buffer(319, 199), 0x34);
  DrawTable.Present();
  EXPECT_EQ(LinearScreen(319, 199), 0x34);
  DrawTable.FillRectScreen(10, 20, 12, 20, 0x0155);
  EXPECT_EQ(LinearScreen(10, 20), 0x55);
  EXPECT_EQ(LinearScreen(12, 20), 0x55);
  EXPECT_EQ(LinearScreen(13, 20), 0x34);
  EXPECT_EQ(DrawTable.GetPixelScreen(11, 20), 0x55u);
  DrawTable.PutPixelScreenAt(6, 0x77);
  EXPECT_EQ(LinearScreen(6, 0), 0x77);
  DrawTable.TextScreen("I", 100, 100, 0xFF09);
  EXPECT_EQ(LinearScreen(103, 100), 0x09);
  DrawTable.Flip();
  EXPECT_EQ(CurrentDisplay().startOffset, 200u * 320);
}

TEST_F(EightBitTest, KeyedBlitSkipsOnlyAWholeZeroAndZoomSkipsALowByteZero) {
  Init(3);
  DrawTable.ClearBuffer(0x11);
  uint16_t pixels[3] = {0x0100, 0x0000, 0x0042};
  Sprite s{3, 1, pixels};
  DrawTable.BlitBuffer(0, 0, s);
  EXPECT_EQ(Buffer(0, 0), 0x00);  // 0x0100 is not transparent here; its low byte is written
  EXPECT_EQ(Buffer(1, 0), 0x11);
  EXPECT_EQ(Buffer(2, 0), 0x42);

  uint16_t block[16];
  std::fill(std::begin(block), std::end(block), 0x0100);
  Sprite zero{4, 4, block};
  DrawTable.ZoomBlendBuffer(50, 50, 1.0f, 255, zero);
  for (int y = 40; y < 60; ++y)
    for (int x = 40; x < 60; ++x) ASSERT_EQ(Buffer(x, y), 0x11) << x << "," << y;
  std::fill(std::begin(block), std::end(block), 0x00E0);
  DrawTable.ZoomBlendBuffer(50, 50, 1.0f, 255, zero);
  EXPECT_EQ(Buffer(49, 49), LookupPixel((PixelRed[0xE0] * 255) >> 8, (PixelGreen[0xE0] * 255) >> 8,
                                        (PixelBlue[0xE0] * 255) >> 8));
}

TEST_F(EightBitTest, HalvingGoesThroughTheTables) {
  Init(3);
  for (int p : {0xFF, 0x93, 0x01}) {
    DrawTable.ClearBuffer(static_cast<uint32_t>(p));
    DrawTable.ShadeRectBuffer(0, 0, 5, 5);
    const uint8_t half = static_cast<uint8_t>(LookupPixel(PixelRed[p] / 2, PixelGreen[p] / 2, PixelBlue[p] / 2));
    EXPECT_EQ(Buffer(5, 5), half) << p;
    EXPECT_EQ(Buffer(6, 5), p);
    uint16_t one = 1;
    DrawTable.ShadeBlitBuffer(10, 10, Sprite{1, 1, &one});
    EXPECT_EQ(Buffer(10, 10), half);
  }
}

TEST_F(EightBitTest, GrabsAndCursorStoreZeroExtendedPixels) {
  Init(3);
  DrawTable.ClearBuffer(0xC8);
  uint16_t grabbed[4] = {};
  DrawTable.GrabBuffer(5, 5, Sprite{2, 2, grabbed});
  EXPECT_EQ(grabbed[3], 0x00C8);
  CursorSaveX = CursorSaveY = -1;
  std::fill(std::begin(CursorImages[0]), std::end(CursorImages[0]), 0);
  CursorImages[0][0] = 0x0107;
  CursorShape = 0;
  CursorX = 20;
  CursorY = 20;
  DrawTable.DrawCursorBuffer();
  EXPECT_EQ(Buffer(20, 20), 0x07);
  EXPECT_EQ(CursorSave[0], 0x00C8);
  DrawTable.EraseCursorBuffer();
  EXPECT_EQ(Buffer(20, 20), 0xC8);
}

TEST_F(EightBitTest, NegativeImageNegatesPaletteColours) {
  Init(3);
  DrawTable.ClearBuffer(0);  // black
  NegativeImage();
  EXPECT_EQ(Buffer(0, 0), LookupPixel(255, 255, 255));
}

TEST_F(EightBitTest, VgaModeIs320x200WithItsMemoryAt0xA0000) {
  Init(0, 800, 600);
  EXPECT_EQ(CurrentDisplay().kind, DisplayKind::Vga13);
  EXPECT_EQ(ScreenWidth, 320);
  EXPECT_EQ(ScreenHeight, 200);
  EXPECT_EQ(BitsPerPixel, 8);
  EXPECT_EQ(FrameBytes, 64000u);
  for (int i = 0; i < 64000; ++i) BackBuffer8[i] = static_cast<uint8_t>(i * 13);
  DrawTable.Present();
  EXPECT_EQ(0, std::memcmp(ConventionalMemory() + 0xA0000, BackBuffer8, 64000));
  DrawTable.ClearScreen(0x2A);
  EXPECT_EQ(VgaScreen(319, 199), 0x2A);
  DrawTable.FillRectScreen(300, 190, 1000, 1000, 0x05);
  EXPECT_EQ(VgaScreen(319, 199), 0x05);
  EXPECT_EQ(VgaScreen(299, 199), 0x2A);
  DrawTable.PutPixelScreenAt(6, 0x66);
  EXPECT_EQ(VgaScreen(6, 0), 0x66);
  const uint8_t past = ConventionalMemory()[0xA0000 + 64000];
  DrawTable.PutPixelScreenAt(64000, 0x66);  // past the page: not written
  DrawTable.PutPixelScreen(0, 200, 0x66);
  EXPECT_EQ(ConventionalMemory()[0xA0000 + 64000], past);
  DrawTable.TextScreen("I", 0, 0, 0x0F);
  EXPECT_EQ(VgaScreen(3, 0), 0x0F);
}

TEST_F(EightBitTest, VgaFlipReturnsToTextWithItsMessageAndReturns) {
  Init(0);
  ::testing::internal::CaptureStdout();
  DrawTable.Flip();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "K2D error: VGA no hardware flipping!\n");
  EXPECT_EQ(CurrentDisplay().kind, DisplayKind::Text);
  EXPECT_EQ(VideoReady, 0);
  EXPECT_EQ(BackBuffer8, nullptr);
}

}  // namespace
