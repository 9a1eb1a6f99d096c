// The rotozoom's row of texel indices four pixels at a time, in GCC's vector extension (SSE2 on
// x86-64), built for x86-64 only.
#include <cstdint>
#include <cstring>

#include "scenes/rotozoom_internal.h"
#include "show/kernels.h"

namespace quillmere::rotozoom {

namespace {

// Four 32-bit lanes, unsigned so that they wrap as the plain steps do.
using Lanes = uint32_t __attribute__((vector_size(16)));

}  // namespace

// The texel indices of a row of 320 pixels, pixel x at u + x p and v - x q modulo 2^32, just
// where x single steps bring it; must equal RowTexelIndicesPlain.
void RowTexelIndicesVector(uint32_t u, uint32_t v, uint32_t p, uint32_t q, uint32_t* index) {
  Lanes lanesU = Lanes{u, u + p, u + 2 * p, u + 3 * p};
  Lanes lanesV = Lanes{v, v - q, v - 2 * q, v - 3 * q};
  const uint32_t stepU = 4 * p, stepV = 4 * q;
  for (int x = 0; x < 320; x += 4) {
    const Lanes texel = ((lanesV >> 8) & 0xFF00) | ((lanesU >> 16) & 0xFF);
    std::memcpy(index + x, &texel, sizeof texel);
    lanesU += stepU;
    lanesV -= stepV;
  }
}

}  // namespace quillmere::rotozoom
