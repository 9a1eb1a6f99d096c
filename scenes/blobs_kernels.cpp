// The blobs' splat and bump rows in SSE2: the twins of AddHeldAt255Plain and
// RenderBumpRowPlain in blobs.cpp.
#include <emmintrin.h>

#include <cstdint>

#include "scenes/blobs_internal.h"
#include "show/kernels.h"

namespace quillmere::blobs {

// field[k] = min(field[k] + kernel[k], 255), eight entries a step; must equal
// AddHeldAt255Plain.
void AddHeldAt255Sse2(uint16_t* field, const uint16_t* kernel, int32_t n) {
  int32_t k = 0;
  const __m128i high = _mm_set1_epi16(255);
  for (; k + 8 <= n; k += 8) {
    // A sum past 65535 saturates, which is still past 255; s - (s -sat 255) is min(s, 255).
    const __m128i s = _mm_adds_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(field + k)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(kernel + k)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(field + k), _mm_sub_epi16(s, _mm_subs_epu16(s, high)));
  }
  AddHeldAt255Plain(field + k, kernel + k, n - k);
}

// One row of the bump-mapped picture, four pixels a step; must equal RenderBumpRowPlain.
void RenderBumpRowSse2(uint16_t* out, const uint16_t* above, const uint16_t* row,
                       const uint16_t* below, const uint16_t* spot, int32_t lx, int32_t dy) {
  int32_t x = 1;
  // Four pixels at a time in 32-bit lanes, as the scalar sums; the spot is read one by one.
  const __m128i zero = _mm_setzero_si128(), high = _mm_set1_epi32(255);
  const __m128i rise = _mm_set1_epi32(dy);
  __m128i dx = _mm_setr_epi32(1 - lx, 2 - lx, 3 - lx, 4 - lx);
  const __m128i four = _mm_set1_epi32(4);
  auto widen = [&](const uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  };
  auto hold = [&](__m128i v) {
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(v, zero), _mm_cmpgt_epi32(v, high));
    return _mm_or_si128(_mm_andnot_si128(outside, v), _mm_and_si128(outside, high));
  };
  alignas(16) int32_t index[4];
  for (; x + 4 <= 319; x += 4, dx = _mm_add_epi32(dx, four)) {
    const __m128i sx = hold(_mm_sub_epi32(_mm_sub_epi32(widen(row + x + 1), widen(row + x - 1)), dx));
    const __m128i sy = hold(_mm_sub_epi32(_mm_sub_epi32(widen(below + x), widen(above + x)), rise));
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_add_epi32(_mm_slli_epi32(sy, 8), sx));
    out[x] = spot[index[0]];
    out[x + 1] = spot[index[1]];
    out[x + 2] = spot[index[2]];
    out[x + 3] = spot[index[3]];
  }
  RenderBumpColumns(out, above, row, below, spot, lx, dy, x);
}

}  // namespace quillmere::blobs
