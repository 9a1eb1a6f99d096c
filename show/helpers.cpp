// The helpers several scenes share: the noise burst, the one-sided smoothing and normalising.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine2d/colour.h"
#include "engine2d/video.h"
#include "show/kernels.h"
#include "show/random.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere {

namespace {

// The smoothing and the noise work on the show's own 320 x 200 frame, whatever the mode says.
constexpr int Width = 320;
constexpr int Height = 200;

// The noise's blend of one component toward light grey. Callers keep the strength within
// 0..255, where nothing leaves 0..255; the clamp only keeps a stray strength from indexing
// outside the colour cube.
inline int NoiseComponent(int c, int strength, int k) {
  return std::clamp((c * strength + k) >> 8, 0, 255);
}

}  // namespace

// The noise through the colour tables, for any format. The draws come as non-negative values,
// so the unsigned remainders are the same.
void NoiseThroughTables(int strength) {
  const int k = (255 - strength) * 195;
  for (int i = 0; i < 10500; ++i) {
    // x first, then y: the order fixes which pixels a given seed lights.
    const int x = static_cast<int>(static_cast<uint32_t>(NextRandom()) % 318) + 1;
    const int y = static_cast<int>(static_cast<uint32_t>(NextRandom()) % 160) + 20;
    uint16_t* pixel = BackBuffer + y * Width + x;
    const uint16_t p = *pixel;
    const uint16_t q = LookupPixel(NoiseComponent(PixelRed[p], strength, k),
                                   NoiseComponent(PixelGreen[p], strength, k),
                                   NoiseComponent(PixelBlue[p], strength, k));
    pixel[0] = q;
    pixel[1] = q;
  }
}

namespace {

// One pixel of the smoothing: the mean of it and its four neighbours as they stand now, the
// left one (just smoothed) passed in rather than read back from memory. Returns the new pixel.
inline uint16_t SmoothPixel(uint16_t* row, int x, uint16_t left) {
  const uint16_t centre = row[x];
  const uint16_t above = row[x - Width];
  const uint16_t right = row[x + 1];
  const uint16_t below = row[x + Width];
  const int red = (PixelRed[centre] + PixelRed[above] + PixelRed[right] + PixelRed[below] +
                   PixelRed[left]) / 5;
  const int green = (PixelGreen[centre] + PixelGreen[above] + PixelGreen[right] +
                     PixelGreen[below] + PixelGreen[left]) / 5;
  const int blue = (PixelBlue[centre] + PixelBlue[above] + PixelBlue[right] +
                    PixelBlue[below] + PixelBlue[left]) / 5;
  row[x] = LookupPixel(red, green, blue);
  return row[x];
}

}  // namespace

// The smoothing through the colour tables, for any pixel format.
void SmoothRowsThroughTables(int first, int last) {
  // Each pixel waits for the one to its left, so one row is a single chain of table look-ups.
  // Two rows are walked together, the lower one a column behind: every pixel still sees its
  // upper and left neighbours smoothed and its right and lower ones not, exactly as in reading
  // order, and the processor works on two chains at once.
  int y = first;
  for (; y + 1 <= last; y += 2) {
    uint16_t* upper = BackBuffer + y * Width;
    uint16_t* lower = upper + Width;
    uint16_t upperLeft = SmoothPixel(upper, 1, upper[0]);
    uint16_t lowerLeft = lower[0];
    for (int x = 2; x < Width - 1; ++x) {
      upperLeft = SmoothPixel(upper, x, upperLeft);
      lowerLeft = SmoothPixel(lower, x - 1, lowerLeft);
    }
    SmoothPixel(lower, Width - 2, lowerLeft);
  }
  if (y == last) {
    uint16_t* row = BackBuffer + y * Width;
    uint16_t left = row[0];
    for (int x = 1; x < Width - 1; ++x) left = SmoothPixel(row, x, left);
  }
}

namespace {

// The noise when the tables are plain fields (TableFields): a field's blended component, looked
// up and packed back, is a field again, so one small table a field does the whole blend and
// every pixel's result is the three fields or'ed together. The clamp keeps each component
// within 0..255, so each index stays inside the cells the check covers.
template <int RedPosition, int GreenMask>
void NoiseOnFields(int strength) {
  constexpr int greenShift = GreenMask == 63 ? 2 : 3;
  const int k = (255 - strength) * 195;
  uint16_t red[32], green[GreenMask + 1], blue[32];
  for (int f = 0; f < 32; ++f) {
    red[f] = static_cast<uint16_t>((NoiseComponent(f << 3, strength, k) >> 3) << RedPosition);
    blue[f] = static_cast<uint16_t>(NoiseComponent(f << 3, strength, k) >> 3);
  }
  for (int f = 0; f <= GreenMask; ++f) {
    green[f] = static_cast<uint16_t>(
        (NoiseComponent(f << greenShift, strength, k) >> greenShift) << 5);
  }
  uint16_t* const buffer = BackBuffer;
  for (int i = 0; i < 10500; ++i) {
    const uint32_t x = static_cast<uint32_t>(NextRandom()) % 318 + 1;
    const uint32_t y = static_cast<uint32_t>(NextRandom()) % 160 + 20;
    uint16_t* pixel = buffer + y * Width + x;
    const uint32_t p = *pixel;
    const uint16_t q = red[p >> RedPosition & 31] | green[p >> 5 & GreenMask] | blue[p & 31];
    pixel[0] = q;
    pixel[1] = q;
  }
}

}  // namespace

// The same pixels as NoiseThroughTables, on the 5-6-5 and the 5-5-5 fields.
void NoiseOnFields565(int strength) { NoiseOnFields<11, 63>(strength); }
void NoiseOnFields555(int strength) { NoiseOnFields<10, 31>(strength); }

void NoiseBurst(int strength) {
  if (TableFields == 16) return Kernels.noiseOnFields565(strength);
  if (TableFields == 15) return Kernels.noiseOnFields555(strength);
  NoiseThroughTables(strength);
}

void SmoothBackBuffer() { SmoothBackBufferRows(1, Height - 2); }

void SmoothBackBufferRows(int first, int last) {
  // In place and in reading order: the pixels above and to the left are already smoothed when
  // a pixel is computed, so light runs down and to the right. The trails depend on it.
  if (TableFields == 16) return Kernels.smoothOnFields565(first, last);
  if (TableFields == 15) return Kernels.smoothOnFields555(first, last);
  SmoothRowsThroughTables(first, last);
}

void NormalizeVector(float* v) {
  const float n = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // A zero vector has no direction; it is left as it is rather than turned into NaNs.
  if (n == 0.0f) return;
  const float r = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
  v[0] *= r;
  v[1] *= r;
  v[2] *= r;
}

void RequireSpriteSize(const Sprite& sprite, const char* name, int width, int height) {
  if (sprite.width >= width && sprite.height >= height) return;
  char message[120];
  std::snprintf(message, sizeof message, "K2D error: %s is smaller than %d x %d pixels!\n", name,
                width, height);
  Fail2d(message);
}

}  // namespace quillmere
