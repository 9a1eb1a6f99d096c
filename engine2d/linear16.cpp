// Kelva2d drawing set for VESA 2.0 linear-frame-buffer modes with 15- or 16-bit pixels.
//
// The screen is reached only through LfbSelector (16-bit stores, block copies); the back buffer
// is plain memory. Both forms of an operation share one template over the surface.
#include <algorithm>
#include <iterator>
#include <cstdint>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/text.h"
#include "engine2d/video.h"
#include "platform/dpmi.h"
#include "platform/video.h"

namespace {

bool InsideSurface(int32_t x, int32_t y) {
  return x >= 0 && x < ScreenWidth && y >= 0 && y < ScreenHeight;
}

uint32_t ScreenOffset(int32_t x, int32_t y) {
  return static_cast<uint32_t>(static_cast<int64_t>(y) * RowBytes + static_cast<int64_t>(x) * 2);
}

// The back buffer. Its pixel, grab and cursor accesses are guarded: a position outside the
// buffer would write memory the engine does not own.
struct BufferSurface {
  static constexpr bool Guarded = true;
  static uint16_t Get(int32_t x, int32_t y) { return BackBuffer[y * ScreenWidth + x]; }
  static void Put(int32_t x, int32_t y, uint16_t pixel) { BackBuffer[y * ScreenWidth + x] = pixel; }
};

// The visible screen. Unguarded, as on the card: the selector's limit is the only fence, and
// video memory past the visible page (the page Flip shows) is addressable on purpose.
struct ScreenSurface {
  static constexpr bool Guarded = false;
  static uint16_t Get(int32_t x, int32_t y) { return FarPeekW(LfbSelector, ScreenOffset(x, y)); }
  static void Put(int32_t x, int32_t y, uint16_t pixel) {
    FarPokeW(LfbSelector, ScreenOffset(x, y), pixel);
  }
};

template <typename Surface>
bool MayAccess(int32_t x, int32_t y) {
  return !Surface::Guarded || InsideSurface(x, y);
}

uint16_t Halve(uint16_t pixel) { return static_cast<uint16_t>((pixel >> 1) & ShadeMask); }

int32_t ClampTo(int32_t value, int32_t last) { return std::clamp(value, 0, last); }

// Rectangles: each corner clamped on its own, never swapped.
template <typename Surface, typename Change>
void ForRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Change change) {
  const int32_t lastX = ScreenWidth - 1;
  const int32_t lastY = ScreenHeight - 1;
  x1 = ClampTo(x1, lastX);
  x2 = ClampTo(x2, lastX);
  y1 = ClampTo(y1, lastY);
  y2 = ClampTo(y2, lastY);
  if (y2 < y1) return;
  for (int32_t y = y1; y <= y2; ++y) {
    for (int32_t x = x1; x <= x2; ++x) change(x, y);
  }
}

template <typename Surface>
void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel) {
  const uint16_t colour = static_cast<uint16_t>(pixel);
  ForRect<Surface>(x1, y1, x2, y2, [colour](int32_t x, int32_t y) { Surface::Put(x, y, colour); });
}

template <typename Surface>
void HLine(int32_t x1, int32_t x2, int32_t y, uint32_t pixel) {
  if (y < 0 || y > ScreenHeight - 1) return;
  x1 = ClampTo(x1, ScreenWidth - 1);
  x2 = ClampTo(x2, ScreenWidth - 1);
  for (int32_t x = x1; x <= x2; ++x) Surface::Put(x, y, static_cast<uint16_t>(pixel));
}

template <typename Surface>
void VLine(int32_t y1, int32_t y2, int32_t x, uint32_t pixel) {
  if (x < 0 || x > ScreenWidth - 1) return;
  y1 = ClampTo(y1, ScreenHeight - 1);
  y2 = ClampTo(y2, ScreenHeight - 1);
  for (int32_t y = y1; y <= y2; ++y) Surface::Put(x, y, static_cast<uint16_t>(pixel));
}

// Text: every pixel clipped on its own against the whole surface; no background.
template <typename Surface>
void Text(const char* text, int32_t x, int32_t y, uint32_t pixel) {
  const uint16_t colour = static_cast<uint16_t>(pixel);
  int32_t pen = x;
  for (const char* c = text; *c != '\0'; ++c) {
    const int index = GlyphIndex(static_cast<uint8_t>(*c));
    if (index >= 0) {
      const uint8_t* rows = FontGlyphs + index * 6;
      for (int32_t r = 0; r < 6; ++r) {
        for (int32_t k = 0; k < 8; ++k) {
          if ((rows[r] >> (7 - k) & 1) && InsideSurface(pen + k, y + r)) {
            Surface::Put(pen + k, y + r, colour);
          }
        }
      }
    }
    pen += GlyphAdvance(index);
  }
}

// The keyed blits: the part of the sprite inside ClipWindow, pixels equal to 0 skipped. The
// window is also held inside the surface, so a window set past its edges cannot write outside.
template <typename Change>
void ForClippedSprite(int32_t x, int32_t y, const Sprite& sprite, Change change) {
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
      if (row[c] != 0) change(x + c, y + r, row[c]);
    }
  }
}

template <typename Surface>
void Blit(int32_t x, int32_t y, Sprite sprite) {
  ForClippedSprite(x, y, sprite,
                   [](int32_t dx, int32_t dy, uint16_t s) { Surface::Put(dx, dy, s); });
}

template <typename Surface>
void Grab(int32_t x, int32_t y, Sprite sprite) {
  for (int32_t r = 0; r < sprite.height; ++r) {
    for (int32_t c = 0; c < sprite.width; ++c) {
      if (MayAccess<Surface>(x + c, y + r)) {
        sprite.pixels[r * sprite.width + c] = Surface::Get(x + c, y + r);
      }
    }
  }
}

// Cursor: a 32 x 32 block whose hot spot is its top-left pixel. The position is read once by
// the caller, since the mouse callback may move it at any time.
bool CursorSaved() { return CursorSaveX >= 0 && CursorSaveY >= 0; }

template <typename Surface>
void DrawCursorAt(int32_t x, int32_t y) {
  CursorSaveX = x;
  CursorSaveY = y;
  // CursorShape is kept within 0..31 by SetCursorShape; anything else draws no image.
  const uint16_t* image = CursorShape < 32 ? CursorImages[CursorShape] : nullptr;
  for (int32_t r = 0; r < 32; ++r) {
    for (int32_t c = 0; c < 32; ++c) {
      if (!MayAccess<Surface>(x + c, y + r)) continue;
      const int32_t k = r * 32 + c;
      CursorSave[k] = Surface::Get(x + c, y + r);
      if (image != nullptr && image[k] != 0) Surface::Put(x + c, y + r, image[k]);
    }
  }
}

template <typename Surface>
void EraseCursor() {
  if (!CursorSaved()) return;
  const int32_t x = CursorSaveX;
  const int32_t y = CursorSaveY;
  for (int32_t r = 0; r < 32; ++r) {
    for (int32_t c = 0; c < 32; ++c) {
      if (MayAccess<Surface>(x + c, y + r)) Surface::Put(x + c, y + r, CursorSave[r * 32 + c]);
    }
  }
}

template <typename Surface>
void DrawCursor() {
  DrawCursorAt<Surface>(CursorX, CursorY);
}

void Flip16() {
  DisplayPace();
  RealModeRegs regs{};
  regs.eax = 0x4F07;
  regs.ebx = 0;
  regs.ecx = 0;
  regs.edx = static_cast<uint32_t>(FlipPage) * ScreenHeight;
  DpmiRealModeInterrupt(0x10, regs);
}

void MoveCursorScreen16() {
  const int32_t x = CursorX;
  const int32_t y = CursorY;
  if (CursorSaved() && CursorSaveX == x && CursorSaveY == y) return;
  EraseCursor<ScreenSurface>();
  DrawCursorAt<ScreenSurface>(x, y);
}

void MoveCursorBuffer16() {
  const int32_t x = CursorX;
  const int32_t y = CursorY;
  EraseCursor<BufferSurface>();
  DrawCursorAt<BufferSurface>(x, y);
}

void PutPixelScreen16(int32_t x, int32_t y, uint32_t pixel) {
  ScreenSurface::Put(x, y, static_cast<uint16_t>(pixel));
}

void PutPixelBuffer16(int32_t x, int32_t y, uint32_t pixel) {
  if (InsideSurface(x, y)) BufferSurface::Put(x, y, static_cast<uint16_t>(pixel));
}

void PutPixelBufferAt16(int32_t index, uint32_t pixel) {
  if (index >= 0 && static_cast<uint32_t>(index) < FrameBytes / 2) {
    BackBuffer[index] = static_cast<uint16_t>(pixel);
  }
}

void PutPixelScreenAt16(int32_t offset, uint32_t pixel) {
  FarPokeW(LfbSelector, static_cast<uint32_t>(offset), static_cast<uint16_t>(pixel));
}

uint32_t GetPixelScreen16(int32_t x, int32_t y) { return ScreenSurface::Get(x, y); }

void ShadeRectBuffer16(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ForRect<BufferSurface>(x1, y1, x2, y2, [](int32_t x, int32_t y) {
    BufferSurface::Put(x, y, Halve(BufferSurface::Get(x, y)));
  });
}

void ShadeBlitBuffer16(int32_t x, int32_t y, Sprite sprite) {
  ForClippedSprite(x, y, sprite, [](int32_t dx, int32_t dy, uint16_t) {
    BufferSurface::Put(dx, dy, Halve(BufferSurface::Get(dx, dy)));
  });
}

void ZoomBlendBuffer16(int32_t cx, int32_t cy, float scale, uint32_t alpha, Sprite sprite) {
  if (!(scale > 0.0f)) scale = 0.01f;
  // Extended precision with running sums, so the sampled columns and rows are those of the
  // original's x87 accumulators.
  const long double inv = 1.0L / scale;
  const long double w = static_cast<long double>(scale) * sprite.width - 1;
  const long double h = static_cast<long double>(scale) * sprite.height - 1;
  const int32_t x0 = static_cast<int32_t>(static_cast<float>(cx - w / 2));
  const int32_t y0 = static_cast<int32_t>(static_cast<float>(cy - h / 2));
  const int32_t a = static_cast<int32_t>(alpha & 0xFF);
  const int32_t b = 255 - a;
  if (!(h > 0)) return;
  const int32_t lastColumn = sprite.width - 1;
  const int32_t lastRow = sprite.height - 1;
  long double srcY = 0;
  for (int32_t i = 0; i < h; ++i) {
    const int32_t dy = y0 + i;
    // Never sample past the sprite's last row or column, whatever the rounding of the sums.
    const int32_t sourceRow = std::min(static_cast<int32_t>(srcY), lastRow);
    if (dy >= 0 && dy < ScreenHeight && w > 0) {
      const uint16_t* row = sprite.pixels + sourceRow * sprite.width;
      uint16_t* target = BackBuffer + dy * ScreenWidth;
      long double srcX = 0;
      for (int32_t j = 0; j < w; ++j) {
        srcX += inv;
        const int32_t dx = x0 + j;
        if (dx < 0 || dx >= ScreenWidth) continue;
        const uint16_t p = row[std::min(static_cast<int32_t>(srcX), lastColumn)];
        if (p == 0) continue;
        const uint16_t q = target[dx];
        target[dx] = LookupPixel((PixelRed[p] * a + PixelRed[q] * b) >> 8,
                                 (PixelGreen[p] * a + PixelGreen[q] * b) >> 8,
                                 (PixelBlue[p] * a + PixelBlue[q] * b) >> 8);
      }
    }
    srcY += inv;
  }
}

void ClearScreen16(uint32_t pixel) {
  // In chunks through a row of the colour: one block copy each, not one store per pixel.
  static uint16_t chunk[4096];
  std::fill(std::begin(chunk), std::end(chunk), static_cast<uint16_t>(pixel));
  const uint32_t total = FrameBytes;
  for (uint32_t done = 0; done < total; done += sizeof chunk) {
    FarCopyTo(LfbSelector, done, chunk, std::min<uint32_t>(sizeof chunk, total - done));
  }
}

void ClearBuffer16(uint32_t pixel) {
  std::fill_n(BackBuffer, FrameBytes / 2, static_cast<uint16_t>(pixel));
}

void Present16() {
  DisplayPace();
  FarCopyTo(LfbSelector, 0, BackBuffer, FrameBytes);
}

}  // namespace

void InstallLinear16Set() {
  DrawTable = DrawSlots{
      Flip16,
      MoveCursorScreen16,
      EraseCursor<ScreenSurface>,
      DrawCursor<ScreenSurface>,
      MoveCursorBuffer16,
      EraseCursor<BufferSurface>,
      DrawCursor<BufferSurface>,
      PutPixelScreen16,
      PutPixelBuffer16,
      PutPixelBufferAt16,
      PutPixelScreenAt16,
      GetPixelScreen16,
      FillRect<ScreenSurface>,
      FillRect<BufferSurface>,
      ShadeRectBuffer16,
      HLine<BufferSurface>,
      VLine<BufferSurface>,
      HLine<ScreenSurface>,
      VLine<ScreenSurface>,
      Text<BufferSurface>,
      Text<ScreenSurface>,
      Blit<ScreenSurface>,
      Blit<BufferSurface>,
      ShadeBlitBuffer16,
      ZoomBlendBuffer16,
      Grab<ScreenSurface>,
      Grab<BufferSurface>,
      ClearScreen16,
      ClearBuffer16,
      Present16,
  };
}
