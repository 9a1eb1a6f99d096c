// Kelva2d's three drawing sets: VESA 2.0 linear frame buffer with 15/16-bit pixels (the show's),
// the same with 8-bit palette pixels, and VGA mode 13h.
//
// Every operation is written once, as a template over the surface it draws on; a surface names
// its pixel type (16-bit values or 8-bit palette indices), how a pixel is reached, and how a
// span of pixels within one row is filled, written or read (Fill, Write, Read). The linear
// screens are reached only through LfbSelector, where each call takes the machine's video lock:
// rows and text go to them as spans, one call per row. The back buffers are plain memory.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "engine2d/blend.h"
#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/text.h"
#include "engine2d/video.h"
#include "platform/dpmi.h"
#include "platform/extended.h"
#include "platform/video.h"

namespace kelva2d {

namespace {

constexpr uint32_t VgaMemory = 0xA0000;
constexpr uint32_t VgaFrameBytes = 64000;

// Byte offsets into screen memory, computed wide so that no coordinate wraps into the picture.
uint32_t Offset(int32_t x, int32_t y, int64_t stride, int64_t bytes) {
  return static_cast<uint32_t>(static_cast<int64_t>(y) * stride + static_cast<int64_t>(x) * bytes);
}

// Spans of a surface in plain memory, through its Row.
template <typename Surface, typename Pixel>
struct MemorySpans {
  static void Fill(int32_t x, int32_t y, int32_t count, Pixel pixel) {
    std::fill_n(Surface::Row(y) + x, count, pixel);
  }
  static void Write(int32_t x, int32_t y, const Pixel* pixels, int32_t count) {
    std::copy_n(pixels, count, Surface::Row(y) + x);
  }
  static void Read(int32_t x, int32_t y, Pixel* pixels, int32_t count) {
    std::copy_n(Surface::Row(y) + x, count, pixels);
  }
};

// Spans of a linear screen: one far access each, checked pixel by pixel against the selector's
// limit as single pixels are.
template <typename Pixel>
struct FarSpans {
  static uint32_t At(int32_t x, int32_t y) {
    return sizeof(Pixel) == 2 ? Offset(x, y, RowBytes, 2) : Offset(x, y, ScreenWidth, 1);
  }
  static void Fill(int32_t x, int32_t y, int32_t count, Pixel pixel) {
    FarFillSpan(LfbSelector, At(x, y), pixel, sizeof(Pixel), static_cast<size_t>(count));
  }
  static void Write(int32_t x, int32_t y, const Pixel* pixels, int32_t count) {
    FarWriteSpan(LfbSelector, At(x, y), pixels, sizeof(Pixel), static_cast<size_t>(count));
  }
  static void Read(int32_t x, int32_t y, Pixel* pixels, int32_t count) {
    FarReadSpan(LfbSelector, At(x, y), pixels, sizeof(Pixel), static_cast<size_t>(count));
  }
};

// The back buffers. Their pixel, grab and cursor accesses are guarded: a position outside the
// buffer would write memory the engine does not own.
struct Buffer16 : MemorySpans<Buffer16, uint16_t> {
  using Pixel = uint16_t;
  static constexpr bool Guarded = true;
  static Pixel Get(int32_t x, int32_t y) { return BackBuffer[y * ScreenWidth + x]; }
  static void Put(int32_t x, int32_t y, Pixel pixel) { BackBuffer[y * ScreenWidth + x] = pixel; }
  static Pixel* Row(int32_t y) { return BackBuffer + y * ScreenWidth; }
};

struct Buffer8 : MemorySpans<Buffer8, uint8_t> {
  using Pixel = uint8_t;
  static constexpr bool Guarded = true;
  static Pixel Get(int32_t x, int32_t y) { return BackBuffer8[y * ScreenWidth + x]; }
  static void Put(int32_t x, int32_t y, Pixel pixel) { BackBuffer8[y * ScreenWidth + x] = pixel; }
  static Pixel* Row(int32_t y) { return BackBuffer8 + y * ScreenWidth; }
};

// The linear screens. Unguarded, as on the card: the selector's limit is the only fence, and
// video memory past the visible page (the page Flip shows) is addressable on purpose.
struct Screen16 : FarSpans<uint16_t> {
  using Pixel = uint16_t;
  static constexpr bool Guarded = false;
  static Pixel Get(int32_t x, int32_t y) { return FarPeekW(LfbSelector, Offset(x, y, RowBytes, 2)); }
  static void Put(int32_t x, int32_t y, Pixel pixel) {
    FarPokeW(LfbSelector, Offset(x, y, RowBytes, 2), pixel);
  }
};

struct Screen8 : FarSpans<uint8_t> {
  using Pixel = uint8_t;
  static constexpr bool Guarded = false;
  static Pixel Get(int32_t x, int32_t y) {
    Pixel pixel = 0;
    FarCopyFrom(LfbSelector, Offset(x, y, ScreenWidth, 1), &pixel, 1);
    return pixel;
  }
  static void Put(int32_t x, int32_t y, Pixel pixel) {
    FarPokeB(LfbSelector, Offset(x, y, ScreenWidth, 1), pixel);
  }
};

// VGA memory is a plain pointer into conventional memory: guarded, so that no position reaches
// past the 320 x 200 page into the rest of the machine.
struct ScreenVga : MemorySpans<ScreenVga, uint8_t> {
  using Pixel = uint8_t;
  static constexpr bool Guarded = true;
  static uint8_t* Memory() { return ConventionalMemory() + VgaMemory; }
  static Pixel* Row(int32_t y) { return Memory() + y * 320; }
  static Pixel Get(int32_t x, int32_t y) { return Memory()[y * 320 + x]; }
  static void Put(int32_t x, int32_t y, Pixel pixel) { Memory()[y * 320 + x] = pixel; }
};

// A guarded surface is reached at pixel y x width + x, as an unguarded one is, but only where
// that pixel lies in it: (330, 0) is pixel (10, 1), (0, -1) lies outside. The position is
// worked out wide, so no coordinate wraps into the picture.
int64_t PixelPosition(int32_t x, int32_t y) { return int64_t{y} * ScreenWidth + x; }

bool InsideFrame(int64_t position) {
  return position >= 0 && position < int64_t{ScreenWidth} * ScreenHeight;
}

// Reads and writes a surface pixel by (x, y): a guarded surface at its position in the frame
// when that lies inside it (reads outside give 0, writes outside are dropped).
template <typename Surface>
typename Surface::Pixel ReadPixel(int32_t x, int32_t y) {
  if constexpr (Surface::Guarded) {
    const int64_t at = PixelPosition(x, y);
    if (!InsideFrame(at)) return 0;
    return Surface::Get(static_cast<int32_t>(at % ScreenWidth), static_cast<int32_t>(at / ScreenWidth));
  } else {
    return Surface::Get(x, y);
  }
}

template <typename Surface>
bool WritePixel(int32_t x, int32_t y, typename Surface::Pixel pixel) {
  if constexpr (Surface::Guarded) {
    const int64_t at = PixelPosition(x, y);
    if (!InsideFrame(at)) return false;
    Surface::Put(static_cast<int32_t>(at % ScreenWidth), static_cast<int32_t>(at / ScreenWidth), pixel);
  } else {
    Surface::Put(x, y, pixel);
  }
  return true;
}

// Colour arguments count with their low 16 (or 8) bits; so do sprite pixels in the 8-bit sets.
template <typename Surface>
typename Surface::Pixel Narrow(uint32_t value) {
  return static_cast<typename Surface::Pixel>(value);
}

// Half the brightness: per field with ShadeMask in direct colour, through the component
// tables and the nearest-colour cube for palette indices.
template <typename Surface>
typename Surface::Pixel Halve(typename Surface::Pixel p) {
  if constexpr (sizeof(typename Surface::Pixel) == 2) {
    return static_cast<uint16_t>((p >> 1) & ShadeMask);
  } else {
    return static_cast<uint8_t>(LookupPixel(PixelRed[p] / 2, PixelGreen[p] / 2, PixelBlue[p] / 2));
  }
}

int32_t ClampTo(int32_t value, int32_t last) { return std::clamp(value, 0, last); }

// Rectangles: each corner clamped on its own, never swapped; `row(x, y, count)` for each row
// from the top, nothing when a corner lies left of or above the other.
template <typename Row>
void ForRectRows(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Row row) {
  const int32_t lastX = ScreenWidth - 1;
  const int32_t lastY = ScreenHeight - 1;
  x1 = ClampTo(x1, lastX);
  x2 = ClampTo(x2, lastX);
  y1 = ClampTo(y1, lastY);
  y2 = ClampTo(y2, lastY);
  if (y2 < y1 || x2 < x1) return;
  for (int32_t y = y1; y <= y2; ++y) row(x1, y, x2 - x1 + 1);
}

template <typename Change>
void ForRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Change change) {
  ForRectRows(x1, y1, x2, y2, [&change](int32_t x, int32_t y, int32_t count) {
    for (int32_t k = 0; k < count; ++k) change(x + k, y);
  });
}

template <typename Surface>
void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel) {
  const auto colour = Narrow<Surface>(pixel);
  ForRectRows(x1, y1, x2, y2, [colour](int32_t x, int32_t y, int32_t count) {
    Surface::Fill(x, y, count, colour);
  });
}

template <typename Surface>
void ShadeRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ForRect(x1, y1, x2, y2, [](int32_t x, int32_t y) {
    Surface::Put(x, y, Halve<Surface>(Surface::Get(x, y)));
  });
}

template <typename Surface>
void HLine(int32_t x1, int32_t x2, int32_t y, uint32_t pixel) {
  if (y < 0 || y > ScreenHeight - 1) return;
  x1 = ClampTo(x1, ScreenWidth - 1);
  x2 = ClampTo(x2, ScreenWidth - 1);
  if (x2 >= x1) Surface::Fill(x1, y, x2 - x1 + 1, Narrow<Surface>(pixel));
}

template <typename Surface>
void VLine(int32_t y1, int32_t y2, int32_t x, uint32_t pixel) {
  if (x < 0 || x > ScreenWidth - 1) return;
  y1 = ClampTo(y1, ScreenHeight - 1);
  y2 = ClampTo(y2, ScreenHeight - 1);
  for (int32_t y = y1; y <= y2; ++y) Surface::Put(x, y, Narrow<Surface>(pixel));
}

// Text: every pixel clipped on its own against the whole surface; no background. Each of the
// six rows reaches the surface as one span, from its first set pixel to its last; the pixels
// between that no glyph sets are written back as they were read.
template <typename Surface>
void Text(const char* text, int32_t x, int32_t y, uint32_t pixel) {
  using Pixel = typename Surface::Pixel;
  struct Placed {
    const uint8_t* rows;  // bit 7 is the leftmost column
    int32_t pen;
    uint8_t inside;       // the columns within the surface, as the same bits
  };
  // Scratch reused from call to call: the glyphs with their pens, and one row of pixels.
  static std::vector<Placed> glyphs;
  static std::vector<Pixel> span;
  const auto colour = Narrow<Surface>(pixel);
  const int32_t width = ScreenWidth;
  glyphs.clear();
  int32_t pen = x;
  for (const char* c = text; *c != '\0'; ++c) {
    const int index = GlyphIndex(static_cast<uint8_t>(*c));
    if (index >= 0) {
      uint8_t inside = 0;
      for (int32_t k = 0; k < 8; ++k) {
        if (pen + k >= 0 && pen + k < width) inside |= static_cast<uint8_t>(0x80 >> k);
      }
      if (inside != 0) glyphs.push_back(Placed{FontGlyphs + index * 6, pen, inside});
    }
    pen += GlyphAdvance(index);
  }
  for (int32_t r = 0; r < 6; ++r) {
    const int32_t row = y + r;
    if (row < 0 || row >= ScreenHeight) continue;
    int32_t first = width, last = -1;
    for (const Placed& g : glyphs) {
      const uint8_t bits = g.rows[r] & g.inside;
      if (bits == 0) continue;
      first = std::min(first, g.pen + std::countl_zero(bits));
      last = std::max(last, g.pen + 7 - std::countr_zero(bits));
    }
    if (last < first) continue;
    const int32_t count = last - first + 1;
    span.resize(static_cast<size_t>(count));
    Surface::Read(first, row, span.data(), count);
    for (const Placed& g : glyphs) {
      for (uint8_t bits = g.rows[r] & g.inside; bits != 0; bits &= static_cast<uint8_t>(bits - 1)) {
        span[g.pen + 7 - std::countr_zero(bits) - first] = colour;
      }
    }
    Surface::Write(first, row, span.data(), count);
  }
}

// The keyed blits: the part of the sprite inside ClipWindow, pixels whose 16-bit value is 0
// skipped. The window is also held inside the surface, so a window set past its edges cannot
// write outside.
struct SpriteClip {
  int32_t columnStart, columnEnd, rowStart, rowEnd;
};

SpriteClip ClipSprite(int32_t x, int32_t y, const Sprite& sprite) {
  const int32_t w = sprite.width;
  const int32_t h = sprite.height;
  const int32_t left = ClipWindow.left;
  const int32_t top = ClipWindow.top;
  const int32_t right = std::min<int32_t>(ClipWindow.right, ScreenWidth);
  const int32_t bottom = std::min<int32_t>(ClipWindow.bottom, ScreenHeight);
  return SpriteClip{x < left ? left - x : 0, x > right - w ? right - x : w, y < top ? top - y : 0,
                    y > bottom - h ? bottom - y : h};
}

template <typename Change>
void ForClippedSprite(int32_t x, int32_t y, const Sprite& sprite, Change change) {
  const SpriteClip clip = ClipSprite(x, y, sprite);
  if (clip.rowStart >= clip.rowEnd) return;
  for (int32_t r = clip.rowStart; r < clip.rowEnd; ++r) {
    const uint16_t* row = sprite.pixels + r * sprite.width;
    for (int32_t c = clip.columnStart; c < clip.columnEnd; ++c) {
      if (row[c] != 0) change(x + c, y + r, row[c]);
    }
  }
}

// Writes the non-zero pixels of from[0 .. count) over to[0 .. count).
void BlitKeyedRow(uint16_t* to, const uint16_t* from, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    if (from[k] != 0) to[k] = from[k];
  }
}

// The keyed blit into the 16-bit back buffer a row at a time. A sprite whose pixels lie in the
// back buffer goes one pixel at a time: a pixel it writes may be one it reads later.
void BlitBuffer16(int32_t x, int32_t y, const Sprite& sprite) {
  const SpriteClip clip = ClipSprite(x, y, sprite);
  const int32_t count = clip.columnEnd - clip.columnStart;
  if (clip.rowStart >= clip.rowEnd || count <= 0) return;
  const auto spriteAt = reinterpret_cast<uintptr_t>(sprite.pixels);
  const auto bufferAt = reinterpret_cast<uintptr_t>(BackBuffer);
  const size_t spriteBytes = size_t{sprite.width} * sprite.height * 2;
  const size_t bufferBytes = size_t{ScreenWidth} * ScreenHeight * 2;
  if (spriteAt < bufferAt + bufferBytes && bufferAt < spriteAt + spriteBytes) {
    ForClippedSprite(x, y, sprite, [](int32_t dx, int32_t dy, uint16_t s) { Buffer16::Put(dx, dy, s); });
    return;
  }
  for (int32_t r = clip.rowStart; r < clip.rowEnd; ++r) {
    BlitKeyedRow(Buffer16::Row(y + r) + (x + clip.columnStart),
                 sprite.pixels + r * sprite.width + clip.columnStart, count);
  }
}

template <typename Surface>
void Blit(int32_t x, int32_t y, Sprite sprite) {
  if constexpr (std::is_same_v<Surface, Buffer16>) {
    BlitBuffer16(x, y, sprite);
  } else {
    ForClippedSprite(x, y, sprite, [](int32_t dx, int32_t dy, uint16_t s) {
      Surface::Put(dx, dy, Narrow<Surface>(s));
    });
  }
}

template <typename Surface>
void ShadeBlit(int32_t x, int32_t y, Sprite sprite) {
  ForClippedSprite(x, y, sprite, [](int32_t dx, int32_t dy, uint16_t) {
    Surface::Put(dx, dy, Halve<Surface>(Surface::Get(dx, dy)));
  });
}

// Grabbed pixels are stored zero-extended into the sprite's 16-bit elements.
template <typename Surface>
void Grab(int32_t x, int32_t y, Sprite sprite) {
  for (int32_t r = 0; r < sprite.height; ++r) {
    for (int32_t c = 0; c < sprite.width; ++c) {
      uint16_t& out = sprite.pixels[r * sprite.width + c];
      if constexpr (Surface::Guarded) {
        const int64_t at = (int64_t{y} + r) * ScreenWidth + (int64_t{x} + c);
        if (InsideFrame(at)) {
          out = Surface::Get(static_cast<int32_t>(at % ScreenWidth),
                             static_cast<int32_t>(at / ScreenWidth));
        }
      } else {
        out = Surface::Get(x + c, y + r);
      }
    }
  }
}

// The sampled blend, one row: count pixels of `target` blended with the pixels of `row` at
// `columns`, pixel 0 (in the 8-bit sets its low byte 0) skipped. BlendPixel with the weights and
// the shifts taken once: (x >> 8) >> shift is x >> (8 + shift) for the non-negative sums, and
// from 31 on both are 0 since the sums stay below 2^16. Drops of 0 in the template stand for
// the run-time ones; the layouts' own are constants.
struct Drops {
  int32_t red, green, blue;
};

template <typename Pixel, int32_t Red, int32_t Green, int32_t Blue>
void BlendRow(Pixel* target, const uint16_t* row, const uint16_t* columns, int32_t count,
              int32_t a, Drops drops) {
  if constexpr (Red != 0) drops = Drops{Red, Green, Blue};
  const int32_t b = 255 - a;
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t p = static_cast<Pixel>(row[columns[k]]);
    if (p == 0) continue;
    const uint32_t q = target[k];
    const int32_t red = (PixelRed[p] * a + PixelRed[q] * b) >> drops.red;
    const int32_t green = (PixelGreen[p] * a + PixelGreen[q] * b) >> drops.green;
    const int32_t blue = (PixelBlue[p] * a + PixelBlue[q] * b) >> drops.blue;
    target[k] = static_cast<Pixel>(RgbToPixel[red * 4096 + green * 64 + blue]);
  }
}

template <typename Pixel, int32_t Red, int32_t Green, int32_t Blue>
void BlendRows(Pixel* buffer, int32_t stride, int32_t left, int32_t top, const uint16_t* columns,
               int32_t count, const uint16_t* rows, int32_t rowCount, int32_t a, Drops drops,
               const Sprite& sprite) {
  for (int32_t i = 0; i < rowCount; ++i) {
    Pixel* target = buffer + int64_t{top + i} * stride + left;
    BlendRow<Pixel, Red, Green, Blue>(target, sprite.pixels + rows[i] * sprite.width, columns,
                                      count, a, drops);
  }
}

// The sampled blend into a back buffer of the screen's width, with the drops of the colour
// layout chosen once.
template <typename Pixel>
void BlendSampledInto(Pixel* buffer, int32_t left, int32_t top, const uint16_t* columns,
                      int32_t count, const uint16_t* rows, int32_t rowCount, uint32_t alpha,
                      const Sprite& sprite) {
  if (count <= 0 || rowCount <= 0) return;
  const int32_t a = static_cast<int32_t>(alpha & 0xFF);
  const int32_t stride = ScreenWidth;
  const Drops drops{std::min(8 + RedShift, 31), std::min(8 + GreenShift, 31),
                    std::min(8 + BlueShift, 31)};
  const auto is = [&drops](int32_t red, int32_t green, int32_t blue) {
    return drops.red == red && drops.green == green && drops.blue == blue;
  };
  if (is(11, 10, 11)) {
    BlendRows<Pixel, 11, 10, 11>(buffer, stride, left, top, columns, count, rows, rowCount, a, drops, sprite);
  } else if (is(11, 11, 11)) {
    BlendRows<Pixel, 11, 11, 11>(buffer, stride, left, top, columns, count, rows, rowCount, a, drops, sprite);
  } else if (is(10, 10, 10)) {
    BlendRows<Pixel, 10, 10, 10>(buffer, stride, left, top, columns, count, rows, rowCount, a, drops, sprite);
  } else {
    BlendRows<Pixel, 0, 0, 0>(buffer, stride, left, top, columns, count, rows, rowCount, a, drops, sprite);
  }
}

// The zoomed blend's samples along one axis: sample n is the running sum of n steps of `step`
// (n + 1 for the columns, whose sum grows before each sample) truncated, and held to `last`.
// The truncation is found by counting the whole numbers the sum passes: exact comparisons,
// where converting the sum would switch the x87's rounding mode at each step. The sum only
// grows, by less than the sprite's size a step once there is anything to draw.
struct RunningSum {
  Extended step = 0.0;
  bool stepFirst = false;
  int32_t last = 0;
  Extended sum = 0.0;
  int32_t whole = 0;
  int64_t next = 0;  // the sample the sum has reached

  // Runs the sum on to sample `end`; samples from `keep` on go to out[n - keep].
  void Run(int64_t end, int64_t keep, uint16_t* out) {
    for (; next < end; ++next) {
      if (stepFirst) sum += step;
      while (sum >= Extended(whole + 1)) ++whole;
      if (next >= keep) out[next - keep] = static_cast<uint16_t>(std::min(whole, last));
      if (!stepFirst) sum += step;
    }
  }
};

// The samples of the last scale and size asked for, as far as they were needed: the intro draws
// hundreds of balls a frame at one scale. Past MaxCached samples they are worked out for the
// call alone, only those on the screen kept. Both tables are sized when a drawing set is
// installed (Reserve), so that no drawing call allocates once the show plays.
struct SampleCache {
  static constexpr int64_t MaxCached = 4096;
  bool used = false;
  uint32_t scale = 0;  // the bits of the scale
  uint16_t size = 0;
  RunningSum sum;
  std::vector<uint16_t> samples;
  std::vector<uint16_t> uncached;

  // Room for every cached sample, and for the on-screen samples of one call along an axis of
  // `screen` pixels: a call keeps at most that many.
  void Reserve(int32_t screen) {
    samples.reserve(static_cast<size_t>(MaxCached));
    uncached.reserve(static_cast<size_t>(std::max(screen, 1)));
  }

  // The samples first .. end - 1 (first < end).
  const uint16_t* Samples(float scaleValue, uint16_t sizeValue, Extended step, bool stepFirst,
                          int64_t first, int64_t end) {
    const RunningSum start{step, stepFirst, sizeValue - 1};
    if (end > MaxCached) {
      RunningSum alone = start;
      uncached.resize(static_cast<size_t>(end - first));
      alone.Run(end, first, uncached.data());
      return uncached.data();
    }
    const uint32_t bits = std::bit_cast<uint32_t>(scaleValue);
    if (!used || scale != bits || size != sizeValue) {
      used = true;
      scale = bits;
      size = sizeValue;
      sum = start;
      samples.clear();
    }
    if (static_cast<int64_t>(samples.size()) < end) {
      samples.resize(static_cast<size_t>(end));
      sum.Run(end, sum.next, samples.data() + sum.next);
    }
    return samples.data() + first;
  }
};

// The zoomed blend's samples across and down, shared by the drawing sets.
SampleCache ZoomColumns, ZoomRows;

void ReserveZoomSamples() {
  ZoomColumns.Reserve(ScreenWidth);
  ZoomRows.Reserve(ScreenHeight);
}

// How many of 0, 1, 2, ... lie below `size`, a float scale times a 16-bit count less 1 that is
// positive and at most 2^31 - 1: its bits span at most 41 places, so it is exact as a double,
// and the count comes without switching the x87's rounding mode.
int64_t WholeNumbersBelow(Extended size) {
  const double exact = static_cast<double>(size);
  const auto whole = static_cast<int64_t>(exact);
  return whole < exact ? whole + 1 : whole;
}

template <typename Buffer>
void ZoomBlend(int32_t cx, int32_t cy, float scale, uint32_t alpha, Sprite sprite) {
  if (!(scale > 0.0f)) scale = 0.01f;
  // Extended precision with running sums, so the sampled columns and rows are those of the
  // original's x87 accumulators.
  const Extended inv = Extended(1) / Extended(scale);
  const Extended w = Extended(scale) * Extended(sprite.width) - Extended(1);
  const Extended h = Extended(scale) * Extended(sprite.height) - Extended(1);
  const int32_t x0 = TruncToInt32(static_cast<float>(Extended(cx) - w / Extended(2)));
  const int32_t y0 = TruncToInt32(static_cast<float>(Extended(cy) - h / Extended(2)));
  const int32_t a = static_cast<int32_t>(alpha & 0xFF);
  if (!(h > Extended(0))) return;
  // A sprite scaled past 2^31 - 1 pixels across or down is not drawn: 32-bit counters cannot
  // walk it, and a loop that tried would wrap its counter and never end.
  const Extended Reach = INT32_MAX;
  if (!(w <= Reach && h <= Reach)) return;
  if (!(w > Extended(0))) return;
  // Destination column j (j < w) at x0 + j, row i (i < h) at y0 + i; only those on the screen
  // are drawn. Positions wide, so that no coordinate wraps into the picture.
  const int64_t firstColumn = std::max<int64_t>(0, -int64_t{x0});
  const int64_t endColumn = std::min(WholeNumbersBelow(w), int64_t{ScreenWidth} - x0);
  const int64_t firstRow = std::max<int64_t>(0, -int64_t{y0});
  const int64_t endRow = std::min(WholeNumbersBelow(h), int64_t{ScreenHeight} - y0);
  if (firstColumn >= endColumn || firstRow >= endRow) return;
  // srcX restarts at 0 for every row, so every row samples the same columns. srcY grows by inv
  // after each row, whether or not it is drawn. Never past the sprite's last column or row,
  // whatever the rounding of the sums.
  SampleCache& columns = ZoomColumns;
  SampleCache& rows = ZoomRows;
  const uint16_t* sampledColumns =
      columns.Samples(scale, sprite.width, inv, true, firstColumn, endColumn);
  const uint16_t* sampledRows = rows.Samples(scale, sprite.height, inv, false, firstRow, endRow);
  BlendSampledInto(Buffer::Row(0), static_cast<int32_t>(x0 + firstColumn),
                   static_cast<int32_t>(y0 + firstRow), sampledColumns,
                   static_cast<int32_t>(endColumn - firstColumn), sampledRows,
                   static_cast<int32_t>(endRow - firstRow), a, sprite);
}

// Cursor: a 32 x 32 block whose hot spot is its top-left pixel. The position is read once by
// the caller, since the mouse callback may move it at any time.
bool CursorSaved() { return CursorSaveX >= 0 && CursorSaveY >= 0; }

// The columns [first, end) of row r of the block at (x, y) that may be touched: all 32 on an
// unguarded surface, those inside it on a guarded one. False when there are none.
template <typename Surface>
bool CursorColumns(int32_t x, int32_t y, int32_t r, int32_t& first, int32_t& end) {
  first = 0;
  end = 32;
  if (!Surface::Guarded) return true;
  const int64_t row = int64_t{y} + r;
  if (row < 0 || row >= ScreenHeight) return false;
  first = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{x}, 0, 32));
  end = static_cast<int32_t>(std::clamp<int64_t>(int64_t{ScreenWidth} - x, 0, 32));
  return first < end;
}

// Each row of the block goes to the surface as one span; the pixels the image leaves
// transparent are written back as they were read.
template <typename Surface>
void DrawCursorAt(int32_t x, int32_t y) {
  CursorSaveX = x;
  CursorSaveY = y;
  // CursorShape is kept within 0..31 by SetCursorShape; anything else draws no image.
  const uint16_t* image = CursorShape < 32 ? CursorImages[CursorShape] : nullptr;
  typename Surface::Pixel row[32];
  for (int32_t r = 0; r < 32; ++r) {
    int32_t first, end;
    if (!CursorColumns<Surface>(x, y, r, first, end)) continue;
    Surface::Read(x + first, y + r, row, end - first);
    for (int32_t c = first; c < end; ++c) {
      const int32_t k = r * 32 + c;
      CursorSave[k] = row[c - first];
      if (image != nullptr && image[k] != 0) row[c - first] = Narrow<Surface>(image[k]);
    }
    Surface::Write(x + first, y + r, row, end - first);
  }
}

template <typename Surface>
void EraseCursor() {
  if (!CursorSaved()) return;
  const int32_t x = CursorSaveX;
  const int32_t y = CursorSaveY;
  typename Surface::Pixel row[32];
  for (int32_t r = 0; r < 32; ++r) {
    int32_t first, end;
    if (!CursorColumns<Surface>(x, y, r, first, end)) continue;
    for (int32_t c = first; c < end; ++c) row[c - first] = Narrow<Surface>(CursorSave[r * 32 + c]);
    Surface::Write(x + first, y + r, row, end - first);
  }
}

template <typename Surface>
void DrawCursor() {
  DrawCursorAt<Surface>(CursorX, CursorY);
}

template <typename Surface>
void MoveCursorScreen() {
  const int32_t x = CursorX;
  const int32_t y = CursorY;
  if (CursorSaved() && CursorSaveX == x && CursorSaveY == y) return;
  EraseCursor<Surface>();
  DrawCursorAt<Surface>(x, y);
}

template <typename Buffer>
void MoveCursorBuffer() {
  const int32_t x = CursorX;
  const int32_t y = CursorY;
  EraseCursor<Buffer>();
  DrawCursorAt<Buffer>(x, y);
}

template <typename Surface>
void PutPixel(int32_t x, int32_t y, uint32_t pixel) {
  WritePixel<Surface>(x, y, Narrow<Surface>(pixel));
}

template <typename Surface>
uint32_t GetPixel(int32_t x, int32_t y) {
  return ReadPixel<Surface>(x, y);
}

// Pixel number `index` of a back buffer.
template <typename Buffer>
void PutPixelAt(int32_t index, uint32_t pixel) {
  if (index >= 0 && index < ScreenWidth * ScreenHeight) {
    Buffer::Put(index % ScreenWidth, index / ScreenWidth, Narrow<Buffer>(pixel));
  }
}

void PutPixelScreenAt16(int32_t offset, uint32_t pixel) {
  FarPokeW(LfbSelector, static_cast<uint32_t>(offset), static_cast<uint16_t>(pixel));
}

void PutPixelScreenAt8(int32_t offset, uint32_t pixel) {
  FarPokeB(LfbSelector, static_cast<uint32_t>(offset), static_cast<uint8_t>(pixel));
}

void PutPixelScreenAtVga(int32_t offset, uint32_t pixel) {
  if (offset >= 0 && static_cast<uint32_t>(offset) < VgaFrameBytes) {
    ScreenVga::Memory()[offset] = static_cast<uint8_t>(pixel);
  }
}

void FlipLinear() {
  DisplayPace();
  RealModeRegs regs{};
  regs.eax = 0x4F07;
  regs.ebx = 0;
  regs.ecx = 0;
  regs.edx = static_cast<uint32_t>(FlipPage) * ScreenHeight;
  DpmiRealModeInterrupt(0x10, regs);
}

void FlipVga() {
  // Mode 13h has one page only. Not fatal: the caller goes on, on the text screen.
  CloseVideo();
  std::printf("K2D error: VGA no hardware flipping!\n");
  std::fflush(stdout);
}

// The whole frame as one span.
template <typename Pixel>
void ClearLinearScreen(uint32_t pixel) {
  FarFillSpan(LfbSelector, 0, static_cast<Pixel>(pixel), sizeof(Pixel), FrameBytes / sizeof(Pixel));
}

void ClearBuffer16(uint32_t pixel) { std::fill_n(BackBuffer, FrameBytes / 2, static_cast<uint16_t>(pixel)); }

void ClearBuffer8(uint32_t pixel) { std::memset(BackBuffer8, static_cast<uint8_t>(pixel), FrameBytes); }

void ClearScreenVga(uint32_t pixel) {
  std::memset(ScreenVga::Memory(), static_cast<uint8_t>(pixel), VgaFrameBytes);
}

void ClearBufferVga(uint32_t pixel) { std::memset(BackBuffer8, static_cast<uint8_t>(pixel), VgaFrameBytes); }

void Present16() {
  DisplayPace();
  FarCopyTo(LfbSelector, 0, BackBuffer, FrameBytes);
}

void Present8() {
  DisplayPace();
  FarCopyTo(LfbSelector, 0, BackBuffer8, FrameBytes);
}

void PresentVga() {
  DisplayPace();
  std::memcpy(ScreenVga::Memory(), BackBuffer8, VgaFrameBytes);
}

// One set: the 29 slots after Flip from a screen and a buffer surface, plus the set's own
// whole-frame operations.
template <typename Screen, typename Buffer>
DrawSlots MakeSet(void (*flip)(), void (*putPixelScreenAt)(int32_t, uint32_t),
                  void (*clearScreen)(uint32_t), void (*clearBuffer)(uint32_t), void (*present)()) {
  return DrawSlots{
      flip,
      MoveCursorScreen<Screen>,
      EraseCursor<Screen>,
      DrawCursor<Screen>,
      MoveCursorBuffer<Buffer>,
      EraseCursor<Buffer>,
      DrawCursor<Buffer>,
      PutPixel<Screen>,
      PutPixel<Buffer>,
      PutPixelAt<Buffer>,
      putPixelScreenAt,
      GetPixel<Screen>,
      FillRect<Screen>,
      FillRect<Buffer>,
      ShadeRect<Buffer>,
      HLine<Buffer>,
      VLine<Buffer>,
      HLine<Screen>,
      VLine<Screen>,
      Text<Buffer>,
      Text<Screen>,
      Blit<Screen>,
      Blit<Buffer>,
      ShadeBlit<Buffer>,
      ZoomBlend<Buffer>,
      Grab<Screen>,
      Grab<Buffer>,
      clearScreen,
      clearBuffer,
      present,
  };
}

}  // namespace

void BlendSampled(int32_t left, int32_t top, const uint16_t* columns, int32_t count,
                  const uint16_t* rows, int32_t rowCount, uint32_t alpha, Sprite sprite) {
  BlendSampledInto(BackBuffer, left, top, columns, count, rows, rowCount, alpha, sprite);
}

void InstallLinear16Set() {
  ReserveZoomSamples();
  DrawTable = MakeSet<Screen16, Buffer16>(FlipLinear, PutPixelScreenAt16, ClearLinearScreen<uint16_t>,
                                          ClearBuffer16, Present16);
}

void InstallLinear8Set() {
  ReserveZoomSamples();
  DrawTable = MakeSet<Screen8, Buffer8>(FlipLinear, PutPixelScreenAt8, ClearLinearScreen<uint8_t>,
                                        ClearBuffer8, Present8);
}

void InstallVgaSet() {
  ReserveZoomSamples();
  DrawTable = MakeSet<ScreenVga, Buffer8>(FlipVga, PutPixelScreenAtVga, ClearScreenVga, ClearBufferVga,
                                          PresentVga);
}

}  // namespace kelva2d
