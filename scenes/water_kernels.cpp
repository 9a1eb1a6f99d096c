// The water's row of texel indices eight pixels at a time, in GCC's vector extension (SSE2 on
// x86-64), built for x86-64 only.
#include <cstdint>
#include <cstring>

#include "scenes/water_internal.h"
#include "show/kernels.h"

namespace quillmere::water {

namespace {

// Eight 16-bit lanes. The coordinates are taken modulo 256, so their low 16 bits are all that
// count.
using Lanes16 = uint16_t __attribute__((vector_size(16)));

inline Lanes16 LoadLanes16(const uint16_t* p) {
  Lanes16 lanes;
  std::memcpy(&lanes, p, sizeof lanes);
  return lanes;
}

}  // namespace

// The texel index of each of a row's 320 pixels; must equal WaterRowTexelsPlain.
void WaterRowTexelsVector(const uint16_t* column, const uint16_t* across, const uint16_t* down,
                          uint16_t rowOffset, uint16_t* texel) {
  for (int32_t x = 0; x < 320; x += 8) {
    const Lanes16 u = (LoadLanes16(column + x) + (LoadLanes16(across + x) >> 10)) & 255;
    // x is a multiple of 8: the eight columns x AND 255 onwards lie in one row.
    const Lanes16 v = (rowOffset + (LoadLanes16(down + (x & 255)) >> 10)) & 255;
    const Lanes16 index = v << 8 | u;
    std::memcpy(texel + x, &index, sizeof index);
  }
}

}  // namespace quillmere::water
