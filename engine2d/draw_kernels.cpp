// Kelva2d's drawing routines in SSE2, each the twin of a plain routine in draw_sets.cpp.
#include <emmintrin.h>

#include "engine2d/kernels.h"

namespace kelva2d {

// The keyed row eight pixels a store, the pixels under the source's zeros written back as they
// were; must equal BlitKeyedRow.
void BlitKeyedRowSse2(uint16_t* to, const uint16_t* from, int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + k));
    const __m128i keep = _mm_cmpeq_epi16(s, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                     _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, s)));
  }
  BlitKeyedRow(to + k, from + k, count - k);
}

}  // namespace kelva2d
