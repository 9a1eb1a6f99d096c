// The particles' polar texture in SSE2: the twin of DrawPolarTexturePlain in particles.cpp.
#include <emmintrin.h>

#include <cstdint>

#include "engine2d/video.h"
#include "scenes/particles_internal.h"
#include "show/kernels.h"

using namespace kelva2d;

namespace quillmere::particles {

// The band's 51200 pixels sixteen at a time; must equal DrawPolarTexturePlain.
void DrawPolarTextureSse2(const uint16_t* texture, uint8_t c) {
  int j = 6400;
  // Sixteen texel numbers at a time: the byte sums wrap as uint8_t does, and the radius byte
  // above the angle byte is radius x 256 + angle.
  const __m128i turn = _mm_set1_epi8(char(c));
  alignas(16) uint16_t index[16];
  for (; j + 16 <= 57600; j += 16) {
    const __m128i radius =
        _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(PartRadius + j)), turn);
    const __m128i angle =
        _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(PartAngle + j)), turn);
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_unpacklo_epi8(angle, radius));
    _mm_store_si128(reinterpret_cast<__m128i*>(index + 8), _mm_unpackhi_epi8(angle, radius));
    for (int k = 0; k < 16; ++k) BackBuffer[j + k] = texture[index[k]];
  }
}

}  // namespace quillmere::particles
