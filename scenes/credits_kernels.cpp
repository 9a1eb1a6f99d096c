// The credits' mirrored plane in SSE2: the twin of DrawMirroredPlanePlain in credits.cpp.
#include <emmintrin.h>

#include <cstdint>

#include "engine2d/video.h"
#include "scenes/credits_internal.h"
#include "show/kernels.h"

using namespace kelva2d;

namespace quillmere::credits {

// The scene's state, by the names its code uses.
auto& PlaneGrid = GetCreditsStore().planeGrid;

namespace {

constexpr int Width = 320;

}  // namespace

// The plane row by row; must equal DrawMirroredPlanePlain, which goes block by block.
void DrawMirroredPlaneSse2(const uint16_t* texture) {
  // Row by row instead of block by block: the left edge of a block is the right edge of the one
  // before, stepped down the rows by the same additions, so each grid column's u and v (and
  // their steps down) are kept once. Four blocks at a time, one a lane; the texels are fetched
  // one by one into the eight pixels of two blocks, then written to both rows.
  int32_t u[81], v[81], du[81], dv[81];
  for (int j = 0; j < 21; ++j) {
    for (int c = 0; c < 81; ++c) {
      u[c] = PlaneGrid[j][c].u;
      v[c] = PlaneGrid[j][c].v;
      // Arithmetic shifts: the steps round toward minus infinity.
      du[c] = (PlaneGrid[j + 1][c].u - u[c]) >> 2;
      dv[c] = (PlaneGrid[j + 1][c].v - v[c]) >> 2;
    }
    for (int y = 4 * j; y < 4 * j + 4; ++y) {
      __m128i* top = reinterpret_cast<__m128i*>(BackBuffer + y * Width);
      __m128i* bottom = reinterpret_cast<__m128i*>(BackBuffer + (199 - y) * Width);
      const __m128i byte = _mm_set1_epi32(255);
      for (int i = 0; i < 80; i += 4) {
        const auto load = [](const int32_t* at) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        };
        __m128i bu = load(u + i), bv = load(v + i);
        const __m128i su = _mm_srai_epi32(_mm_sub_epi32(load(u + i + 1), bu), 2);
        const __m128i sv = _mm_srai_epi32(_mm_sub_epi32(load(v + i + 1), bv), 2);
        // at[x][k]: the texel index of pixel x of block i + k.
        alignas(16) int32_t at[4][4];
        for (int x = 0; x < 4; ++x) {
          const __m128i index = _mm_or_si128(_mm_and_si128(bu, byte),
                                             _mm_slli_epi32(_mm_and_si128(bv, byte), 8));
          _mm_store_si128(reinterpret_cast<__m128i*>(at[x]), index);
          bu = _mm_add_epi32(bu, su);
          bv = _mm_add_epi32(bv, sv);
        }
        for (int half = 0; half < 2; ++half) {
          const int k = 2 * half;
          const __m128i pixels = _mm_setr_epi16(
              static_cast<short>(texture[at[0][k]]), static_cast<short>(texture[at[1][k]]),
              static_cast<short>(texture[at[2][k]]), static_cast<short>(texture[at[3][k]]),
              static_cast<short>(texture[at[0][k + 1]]), static_cast<short>(texture[at[1][k + 1]]),
              static_cast<short>(texture[at[2][k + 1]]), static_cast<short>(texture[at[3][k + 1]]));
          _mm_storeu_si128(top + i / 2 + half, pixels);
          _mm_storeu_si128(bottom + i / 2 + half, pixels);
        }
      }
      for (int c = 0; c < 81; ++c) {
        u[c] += du[c];
        v[c] += dv[c];
      }
    }
  }
}

}  // namespace quillmere::credits
