// Each pixel of a row written three times with SSE2 shuffles; must equal TripleRowPlain.
#include "platform/core/window_scale_kernels.h"

#include "platform/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void TripleRowPlain(const uint32_t* source, int width, uint32_t* out) {
  for (int x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = source[x];
}

#if defined(__SSE2__)
namespace {

// Four pixels make three 16-byte stores; the last width % 4 go the plain way.
void TripleRowSse2Body(const uint32_t* source, int width, uint32_t* out) {
  int x = 0;
  for (; x + 4 <= width; x += 4, out += 12) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(p, _MM_SHUFFLE(1, 0, 0, 0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_shuffle_epi32(p, _MM_SHUFFLE(2, 2, 1, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_shuffle_epi32(p, _MM_SHUFFLE(3, 3, 3, 2)));
  }
  TripleRowPlain(source + x, width - x, out);
}

}  // namespace

TripleRowFn TripleRowSse2() { return &TripleRowSse2Body; }
#else
TripleRowFn TripleRowSse2() { return nullptr; }
#endif

TripleRowFn PickTripleRow() {
  static const TripleRowFn chosen = [] {
    TripleRowFn sse2 = TripleRowSse2();
    return sse2 && !CpuBaselineForced() ? sse2 : &TripleRowPlain;
  }();
  return chosen;
}
