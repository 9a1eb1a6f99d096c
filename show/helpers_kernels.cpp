// The one-sided smoothing in SSE2, where the colour tables are plain 5-6-5 or 5-5-5 fields:
// the twin of SmoothRowsThroughTables in helpers.cpp.
//
// With plain fields (components = field << shift, the cube packing the indices back as fields)
// the mean can be taken on the fields themselves: ((s << shift) / 5) >> shift = s / 5 for the
// sum s of five fields, so the look-ups drop out. Eight rows go at once, one a lane, each a
// column behind the one above (a wavefront): lane k still sees its upper neighbour smoothed
// (lane k - 1 one step earlier), its left one smoothed and its right and lower ones not,
// exactly as in reading order.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine2d/video.h"
#include "show/kernels.h"

using namespace kelva2d;

namespace quillmere {

namespace {

constexpr int Width = 320;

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


}  // namespace

// Rows first .. last smoothed on the 5-6-5 fields; must equal SmoothRowsThroughTables.
void SmoothRowsOnFields565Sse2(int first, int last) {
  SmoothRowsInBands<8, SmoothBand<11, 63>>(first, last);
}

// Rows first .. last smoothed on the 5-5-5 fields; must equal SmoothRowsThroughTables.
void SmoothRowsOnFields555Sse2(int first, int last) {
  SmoothRowsInBands<8, SmoothBand<10, 31>>(first, last);
}

}  // namespace quillmere
