// The helpers several scenes share: the noise burst, the one-sided smoothing and normalising.
#include <algorithm>
#include <cmath>
#include <cstdio>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine2d/colour.h"
#include "engine2d/video.h"
#include "platform/cpu.h"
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

}  // namespace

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

// The smoothing through the colour tables, for any pixel format.
void SmoothRowsByTables(int first, int last) {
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

#if defined(__SSE2__)

// When the tables are plain bit fields (5-6-5 or 5-5-5, components = field << shift, the cube
// packing the indices back as fields) the mean can be taken on the fields themselves:
// ((s << shift) / 5) >> shift = s / 5 for the sum s of five fields, so the look-ups drop out.
// Eight rows go at once, one a lane, each a column behind the one above (a wavefront): lane k
// still sees its upper neighbour smoothed (lane k - 1 one step earlier), its left one smoothed
// and its right and lower ones not, exactly as in reading order. With AVX2 the same runs
// sixteen rows at once.

// Whether the live tables are exactly this format's fields: every pixel's components, the
// shifts LookupPixel drops, and every cube cell a mean of five fields can reach. Read from the
// tables on every pass, since a mode set-up or a palette load may change them at any time.
// 5-6-5 is <11, 63> (red at bit 11, six green bits), 5-5-5 <10, 31>.
template <int RedPosition, int GreenMask>
bool TablesAreFields128() {
  constexpr int greenShift = GreenMask == 63 ? 2 : 3;
  if (RedShift != 3 || GreenShift != greenShift || BlueShift != 3) return false;
  __m128i differ = _mm_setzero_si128();
  // Components of 32 pixels at a time: red and green are the same for all 32 and step up (in
  // 8 bits, wrapping where the field does) from block to block; blue runs 0, 8, ..., 248.
  const __m128i blueLow =
      _mm_setr_epi8(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120);
  const __m128i blueHigh = _mm_add_epi8(blueLow, _mm_set1_epi8(static_cast<char>(128)));
  const __m128i greenStep = _mm_set1_epi8(static_cast<char>(1 << greenShift));
  const __m128i redStep = _mm_set1_epi8(8);
  constexpr int blocksPerRed = (1 << RedPosition) / 32;
  __m128i red = _mm_setzero_si128();
  __m128i green = _mm_setzero_si128();
  for (int p = 0; p < 65536; p += 32 * blocksPerRed) {
    for (int q = p; q < p + 32 * blocksPerRed; q += 32) {
      const auto load = [](const uint8_t* table) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
      };
      const __m128i r = _mm_or_si128(_mm_xor_si128(load(PixelRed + q), red),
                                     _mm_xor_si128(load(PixelRed + q + 16), red));
      const __m128i g = _mm_or_si128(_mm_xor_si128(load(PixelGreen + q), green),
                                     _mm_xor_si128(load(PixelGreen + q + 16), green));
      const __m128i b = _mm_or_si128(_mm_xor_si128(load(PixelBlue + q), blueLow),
                                     _mm_xor_si128(load(PixelBlue + q + 16), blueHigh));
      differ = _mm_or_si128(differ, _mm_or_si128(r, _mm_or_si128(g, b)));
      green = _mm_add_epi8(green, greenStep);
    }
    red = _mm_add_epi8(red, redStep);
    // A palette or odd table fails early, without reading the rest.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF) return false;
  }
  // The cube: cell (r, g, b) for r, b < 32 and g <= GreenMask holds the fields packed.
  const __m128i blueIndex = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i eight = _mm_set1_epi16(8);
  for (int r = 0; r < 32; ++r) {
    for (int g = 0; g <= GreenMask; ++g) {
      const uint16_t* cells = RgbToPixel + r * 4096 + g * 64;
      __m128i want = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(r << RedPosition | g << 5)),
                                   blueIndex);
      for (int b = 0; b < 32; b += 8) {
        const __m128i have = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + b));
        differ = _mm_or_si128(differ, _mm_xor_si128(have, want));
        want = _mm_add_epi16(want, eight);
      }
    }
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
}

// The same check 32 bytes at a time, for processors with AVX2.
template <int RedPosition, int GreenMask>
__attribute__((target("avx2"))) bool TablesAreFields256() {
  constexpr int greenShift = GreenMask == 63 ? 2 : 3;
  if (RedShift != 3 || GreenShift != greenShift || BlueShift != 3) return false;
  __m256i differ = _mm256_setzero_si256();
  const __m256i blue = _mm256_setr_epi8(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104,
                                        112, 120, -128, -120, -112, -104, -96, -88, -80, -72,
                                        -64, -56, -48, -40, -32, -24, -16, -8);
  const __m256i greenStep = _mm256_set1_epi8(static_cast<char>(1 << greenShift));
  const __m256i redStep = _mm256_set1_epi8(8);
  constexpr int blocksPerRed = (1 << RedPosition) / 32;
  __m256i red = _mm256_setzero_si256();
  __m256i green = _mm256_setzero_si256();
  for (int p = 0; p < 65536; p += 32 * blocksPerRed) {
    for (int q = p; q < p + 32 * blocksPerRed; q += 32) {
      const __m256i r =
          _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(PixelRed + q)), red);
      const __m256i g = _mm256_xor_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(PixelGreen + q)), green);
      const __m256i b = _mm256_xor_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(PixelBlue + q)), blue);
      differ = _mm256_or_si256(differ, _mm256_or_si256(r, _mm256_or_si256(g, b)));
      green = _mm256_add_epi8(green, greenStep);
    }
    red = _mm256_add_epi8(red, redStep);
    if (!_mm256_testz_si256(differ, differ)) return false;
  }
  const __m256i blueIndex =
      _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i sixteen = _mm256_set1_epi16(16);
  for (int r = 0; r < 32; ++r) {
    for (int g = 0; g <= GreenMask; ++g) {
      const uint16_t* cells = RgbToPixel + r * 4096 + g * 64;
      const __m256i want = _mm256_add_epi16(
          _mm256_set1_epi16(static_cast<short>(r << RedPosition | g << 5)), blueIndex);
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 16));
      differ = _mm256_or_si256(differ, _mm256_or_si256(_mm256_xor_si256(low, want),
          _mm256_xor_si256(high, _mm256_add_epi16(want, sixteen))));
    }
  }
  return _mm256_testz_si256(differ, differ);
}

template <int RedPosition, int GreenMask>
bool TablesAreFields() {
  return CpuHasAvx2() ? TablesAreFields256<RedPosition, GreenMask>()
                      : TablesAreFields128<RedPosition, GreenMask>();
}

// Turns eight rows of eight 16-bit values into eight columns, in place.
__attribute__((always_inline)) inline void Transpose8x8(__m128i v[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}

// The fields of eight pixels, one pixel a lane.
struct Fields {
  __m128i red, green, blue;
};

template <int RedPosition, int GreenMask>
inline Fields SplitFields(__m128i pixels) {
  const __m128i mask5 = _mm_set1_epi16(31);
  // 5-6-5 red fills the top bits; 5-5-5 has a spare top bit the tables ignore.
  __m128i red = _mm_srli_epi16(pixels, RedPosition);
  if (RedPosition + 5 < 16) red = _mm_and_si128(red, mask5);
  return {red, _mm_and_si128(_mm_srli_epi16(pixels, 5), _mm_set1_epi16(GreenMask)),
          _mm_and_si128(pixels, mask5)};
}

// s / 5 for every lane as (s x 13108) >> 16; five fields sum to 5 x 63 = 315 at most, and every
// sum up to there is checked below, at compile time.
inline __m128i DivideBy5(__m128i sum) { return _mm_mulhi_epu16(sum, _mm_set1_epi16(13108)); }
constexpr bool DivisionBy5IsExact() {
  for (uint32_t s = 0; s <= 5 * 63; ++s) {
    if ((s * 13108) >> 16 != s / 5) return false;
  }
  return true;
}
static_assert(DivisionBy5IsExact());

// Writes back the part of a block of results (Lanes x Lanes, from step j) that lies within
// columns 1..318 of its rows: lane k's pixel i is column j + i - k of row k.
template <int Lanes>
void KeepInnerColumns(const uint16_t* block, uint16_t* top, int j) {
  for (int k = 0; k < Lanes; ++k) {
    const int from = std::max(0, 1 - j + k);
    const int to = std::min(Lanes, Width - 1 - j + k);
    if (from < to) {
      std::copy(block + k * Lanes + from, block + k * Lanes + to, top + k * Width + j - k + from);
    }
  }
}

// The eight rows at `top` smoothed in place; rows -1 to 8 around them are read (row -1 already
// smoothed, row 8 as it is), nothing else.
template <int RedPosition, int GreenMask>
void SmoothBand(uint16_t* top) {
  // Lane k works on column x - k at step x. steps[j] holds the eight pixels of step j: lane k
  // is pixel j - k of row k, read with a transpose of the rows each shifted by its lane. Lanes
  // whose column lies outside the row hold pixels of the neighbouring rows; they are never
  // kept, and only the right and lower neighbours of columns 318 and below are ever read.
  constexpr int Span = Width + 8;
  alignas(16) __m128i steps[Span];
  alignas(16) uint16_t above[3][Span];  // the fields of row -1, for lane 0
  for (int j = 0; j < Span; j += 8) {
    __m128i* block = steps + j;
    for (int k = 0; k < 8; ++k) {
      block[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k * (Width - 1) + j));
    }
    Transpose8x8(block);
  }
  for (int x = 0; x < Width; x += 8) {
    const Fields f = SplitFields<RedPosition, GreenMask>(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(top - Width + x)));
    _mm_store_si128(reinterpret_cast<__m128i*>(above[0] + x), f.red);
    _mm_store_si128(reinterpret_cast<__m128i*>(above[1] + x), f.green);
    _mm_store_si128(reinterpret_cast<__m128i*>(above[2] + x), f.blue);
  }
  for (auto& fields : above) {
    _mm_store_si128(reinterpret_cast<__m128i*>(fields + Width), _mm_setzero_si128());
  }
  // The lower neighbour of the last lane at step x: pixel x - 7 of row 8.
  const uint16_t* lowest = top + 8 * Width - 7;

  // Step x: centre = steps[x], right = steps[x + 1], lower = the next lane's right. Before
  // step 1 the left of lane 0 is pixel 0 of its row; a lane whose column is still 0 or less
  // keeps its pixel as it is, so that it is the true left neighbour when its column 1 comes.
  Fields centre = SplitFields<RedPosition, GreenMask>(steps[1]);
  Fields left = SplitFields<RedPosition, GreenMask>(steps[0]);
  const __m128i laneIndex = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const auto step = [&](int x, bool starting) __attribute__((always_inline)) {
    const __m128i rightPixels = steps[x + 1];
    const __m128i lowerPixels = _mm_insert_epi16(_mm_srli_si128(rightPixels, 2), lowest[x], 7);
    const Fields right = SplitFields<RedPosition, GreenMask>(rightPixels);
    const Fields lower = SplitFields<RedPosition, GreenMask>(lowerPixels);
    // The upper neighbour is the lane above one step back, lane 0's the row above: the left
    // fields shifted up a lane plus row -1 in lane 0, kept apart so the chain from one step to
    // the next is a shift, two adds and the multiply.
    const auto mean = [&](__m128i c, __m128i r, __m128i b, __m128i l,
                          const uint16_t* up) __attribute__((always_inline)) {
      const __m128i known =
          _mm_add_epi16(_mm_add_epi16(c, r), _mm_add_epi16(b, _mm_cvtsi32_si128(up[x])));
      return DivideBy5(_mm_add_epi16(_mm_add_epi16(known, l), _mm_slli_si128(l, 2)));
    };
    Fields out{mean(centre.red, right.red, lower.red, left.red, above[0]),
               mean(centre.green, right.green, lower.green, left.green, above[1]),
               mean(centre.blue, right.blue, lower.blue, left.blue, above[2])};
    if (starting) {
      const __m128i live = _mm_cmplt_epi16(laneIndex, _mm_set1_epi16(static_cast<short>(x)));
      const auto pick = [&](__m128i computed, __m128i kept) {
        return _mm_or_si128(_mm_and_si128(live, computed), _mm_andnot_si128(live, kept));
      };
      out = {pick(out.red, centre.red), pick(out.green, centre.green),
             pick(out.blue, centre.blue)};
    }
    steps[x] = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(out.red, RedPosition), _mm_slli_epi16(out.green, 5)),
        out.blue);
    left = out;
    centre = right;
  };
  int x = 1;
  for (; x < 8; ++x) step(x, true);
  for (; x < Width - 2 + 8; ++x) step(x, false);

  // Back to rows. Blocks wholly within columns 1..318 are stored as they are; the three that
  // reach past the row's ends keep only those columns.
  for (int j = 0; j < Span; j += 8) {
    __m128i* block = steps + j;
    Transpose8x8(block);
    if (j >= 8 && j + 7 <= Width - 2) {
      for (int k = 0; k < 8; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(top + k * (Width - 1) + j), block[k]);
      }
      continue;
    }
    alignas(16) uint16_t edge[8][8];
    for (int k = 0; k < 8; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(edge[k]), block[k]);
    KeepInnerColumns<8>(edge[0], top, j);
  }
}

// The same band sixteen rows high in the 256-bit registers of AVX2, for processors that have it;
// SmoothBand above is its baseline twin and gives the same pixels.
#define QM_AVX2 __attribute__((target("avx2")))

struct Fields16 {
  __m256i red, green, blue;
};

template <int RedPosition, int GreenMask>
QM_AVX2 inline Fields16 SplitFields16(__m256i pixels) {
  const __m256i mask5 = _mm256_set1_epi16(31);
  __m256i red = _mm256_srli_epi16(pixels, RedPosition);
  if (RedPosition + 5 < 16) red = _mm256_and_si256(red, mask5);
  return {red, _mm256_and_si256(_mm256_srli_epi16(pixels, 5), _mm256_set1_epi16(GreenMask)),
          _mm256_and_si256(pixels, mask5)};
}

// Every lane moved up one (lane k to lane k + 1), lane 0 cleared; and down one, lane 15 cleared.
QM_AVX2 inline __m256i LanesUp(__m256i v) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14);
}
QM_AVX2 inline __m256i LanesDown(__m256i v) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 2);
}

// Eight rows transposed within each 128-bit half: two 8 x 8 blocks side by side.
QM_AVX2 __attribute__((always_inline)) inline void TransposeHalves8x8(__m256i v[8]) {
  const __m256i a0 = _mm256_unpacklo_epi16(v[0], v[1]), a1 = _mm256_unpackhi_epi16(v[0], v[1]);
  const __m256i a2 = _mm256_unpacklo_epi16(v[2], v[3]), a3 = _mm256_unpackhi_epi16(v[2], v[3]);
  const __m256i a4 = _mm256_unpacklo_epi16(v[4], v[5]), a5 = _mm256_unpackhi_epi16(v[4], v[5]);
  const __m256i a6 = _mm256_unpacklo_epi16(v[6], v[7]), a7 = _mm256_unpackhi_epi16(v[6], v[7]);
  const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
  v[0] = _mm256_unpacklo_epi64(b0, b4);
  v[1] = _mm256_unpackhi_epi64(b0, b4);
  v[2] = _mm256_unpacklo_epi64(b1, b5);
  v[3] = _mm256_unpackhi_epi64(b1, b5);
  v[4] = _mm256_unpacklo_epi64(b2, b6);
  v[5] = _mm256_unpackhi_epi64(b2, b6);
  v[6] = _mm256_unpacklo_epi64(b3, b7);
  v[7] = _mm256_unpackhi_epi64(b3, b7);
}

// Sixteen rows of sixteen 16-bit values into sixteen columns, in place.
QM_AVX2 __attribute__((always_inline)) inline void Transpose16x16(__m256i v[16]) {
  TransposeHalves8x8(v);
  TransposeHalves8x8(v + 8);
  // Now v[i] holds columns i and 8 + i of rows 0..7, v[8 + i] the same of rows 8..15.
  for (int i = 0; i < 8; ++i) {
    const __m256i upper = v[i], lower = v[8 + i];
    v[i] = _mm256_permute2x128_si256(upper, lower, 0x20);
    v[8 + i] = _mm256_permute2x128_si256(upper, lower, 0x31);
  }
}

// Lane by lane, `computed` where `live` is set and `kept` elsewhere.
QM_AVX2 inline __m256i Pick16(__m256i live, __m256i computed, __m256i kept) {
  return _mm256_or_si256(_mm256_and_si256(live, computed), _mm256_andnot_si256(live, kept));
}

QM_AVX2 inline __m256i Mean16(__m256i c, __m256i r, __m256i b, __m256i l, uint16_t up) {
  const __m256i known = _mm256_add_epi16(
      _mm256_add_epi16(c, r), _mm256_add_epi16(b, _mm256_zextsi128_si256(_mm_cvtsi32_si128(up))));
  return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(known, l), LanesUp(l)),
                            _mm256_set1_epi16(13108));
}

// The sixteen rows at `top` smoothed in place; rows -1 to 16 around them are read, nothing else.
// Laid out and stepped exactly as SmoothBand, with sixteen lanes.
template <int RedPosition, int GreenMask>
QM_AVX2 void SmoothBand16(uint16_t* top) {
  constexpr int Span = Width + 16;
  alignas(32) __m256i steps[Span];
  alignas(32) uint16_t above[3][Span];
  for (int j = 0; j < Span; j += 16) {
    __m256i* block = steps + j;
    for (int k = 0; k < 16; ++k) {
      block[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + k * (Width - 1) + j));
    }
    Transpose16x16(block);
  }
  for (int x = 0; x < Width; x += 16) {
    const Fields16 f = SplitFields16<RedPosition, GreenMask>(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top - Width + x)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(above[0] + x), f.red);
    _mm256_store_si256(reinterpret_cast<__m256i*>(above[1] + x), f.green);
    _mm256_store_si256(reinterpret_cast<__m256i*>(above[2] + x), f.blue);
  }
  for (auto& fields : above) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(fields + Width), _mm256_setzero_si256());
  }
  const uint16_t* lowest = top + 16 * Width - 15;  // pixel x - 15 of row 16 at step x

  Fields16 centre = SplitFields16<RedPosition, GreenMask>(steps[1]);
  Fields16 left = SplitFields16<RedPosition, GreenMask>(steps[0]);
  const __m256i laneIndex =
      _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int x = 1; x < Width - 2 + 16; ++x) {
    const __m256i rightPixels = steps[x + 1];
    const __m256i lowerPixels = _mm256_insert_epi16(LanesDown(rightPixels), lowest[x], 15);
    const Fields16 right = SplitFields16<RedPosition, GreenMask>(rightPixels);
    const Fields16 lower = SplitFields16<RedPosition, GreenMask>(lowerPixels);
    Fields16 out{Mean16(centre.red, right.red, lower.red, left.red, above[0][x]),
                 Mean16(centre.green, right.green, lower.green, left.green, above[1][x]),
                 Mean16(centre.blue, right.blue, lower.blue, left.blue, above[2][x])};
    if (x < 16) {
      const __m256i live = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(x)), laneIndex);
      // And, and-not and or rather than a byte blend: GCC 12 folds _mm256_blendv_epi8 into a
      // test of plain chars for a sign, which -funsigned-char turns into never.
      out = {Pick16(live, out.red, centre.red), Pick16(live, out.green, centre.green),
             Pick16(live, out.blue, centre.blue)};
    }
    steps[x] = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(out.red, RedPosition),
                                               _mm256_slli_epi16(out.green, 5)),
                               out.blue);
    left = out;
    centre = right;
  }

  for (int j = 0; j < Span; j += 16) {
    __m256i* block = steps + j;
    Transpose16x16(block);
    if (j >= 16 && j + 15 <= Width - 2) {
      for (int k = 0; k < 16; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(top + k * (Width - 1) + j), block[k]);
      }
      continue;
    }
    alignas(32) uint16_t edge[16][16];
    for (int k = 0; k < 16; ++k) _mm256_store_si256(reinterpret_cast<__m256i*>(edge[k]), block[k]);
    KeepInnerColumns<16>(edge[0], top, j);
  }
}

// A band with fewer rows than the lanes: smoothed on a copy with rows of zeros past the row
// below, so that the unused lanes read nothing outside the picture, and written back row by row.
template <int Lanes, void (*Band)(uint16_t*)>
void SmoothShortBand(uint16_t* top, int rows) {
  alignas(32) uint16_t copy[(Lanes + 2) * Width] = {};
  std::copy(top - Width, top + (rows + 1) * Width, copy);
  Band(copy + Width);
  for (int k = 0; k < rows; ++k) {
    const uint16_t* row = copy + (k + 1) * Width;
    std::copy(row + 1, row + Width - 1, top + k * Width + 1);
  }
}

template <int Lanes, void (*Band)(uint16_t*)>
void SmoothRowsInBands(int first, int last) {
  int y = first;
  for (; y + Lanes - 1 <= last; y += Lanes) Band(BackBuffer + y * Width);
  if (y <= last) SmoothShortBand<Lanes, Band>(BackBuffer + y * Width, last - y + 1);
}

template <int RedPosition, int GreenMask>
void SmoothRowsByFields(int first, int last) {
  if (CpuHasAvx2()) {
    SmoothRowsInBands<16, SmoothBand16<RedPosition, GreenMask>>(first, last);
  } else {
    SmoothRowsInBands<8, SmoothBand<RedPosition, GreenMask>>(first, last);
  }
}

// The noise when the tables are plain fields (checked as for the smoothing): a field's blended
// component, looked up and packed back, is a field again, so one small table a field does the
// whole blend and every pixel's result is the three fields or'ed together. The clamp keeps each
// component within 0..255, so each index stays inside the cells the check covers.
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

#undef QM_AVX2

#endif  // __SSE2__

}  // namespace

void NoiseBurst(int strength) {
#if defined(__SSE2__)
  if (TablesAreFields<11, 63>()) return NoiseOnFields<11, 63>(strength);
  if (TablesAreFields<10, 31>()) return NoiseOnFields<10, 31>(strength);
#endif
  NoiseThroughTables(strength);
}

void SmoothBackBuffer() { SmoothBackBufferRows(1, Height - 2); }

void SmoothBackBufferRows(int first, int last) {
  // In place and in reading order: the pixels above and to the left are already smoothed when
  // a pixel is computed, so light runs down and to the right. The trails depend on it.
#if defined(__SSE2__)
  if (TablesAreFields<11, 63>()) return SmoothRowsByFields<11, 63>(first, last);
  if (TablesAreFields<10, 31>()) return SmoothRowsByFields<10, 31>(first, last);
#endif
  SmoothRowsByTables(first, last);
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
