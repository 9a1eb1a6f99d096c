// The window scaling's row widening in SSE2, the twin of TripleRowPlain in window_scale.cpp.
#include <emmintrin.h>

#include "platform/core/window_scale.h"

// Each pixel of a row written three times, four pixels in three 16-byte stores and the last
// width % 4 the plain way; must equal TripleRowPlain.
void TripleRowSse2(const uint32_t* source, int width, uint32_t* out) {
  int x = 0;
  for (; x + 4 <= width; x += 4, out += 12) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(p, _MM_SHUFFLE(1, 0, 0, 0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_shuffle_epi32(p, _MM_SHUFFLE(2, 2, 1, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_shuffle_epi32(p, _MM_SHUFFLE(3, 3, 3, 2)));
  }
  TripleRowPlain(source + x, width - x, out);
}
