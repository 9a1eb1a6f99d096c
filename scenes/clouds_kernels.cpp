// The clouds' fast routines, built for x86-64 only: the ray cast compiled for SSE3, and one line
// of the block fill four blocks at a time in GCC's vector extension (SSE2 on x86-64).
#include <cstdint>
#include <cstring>

#include "scenes/clouds_internal.h"
#include "scenes/clouds_rays.h"
#include "show/kernels.h"

namespace quillmere::clouds {

// The ray of one point and of the grid, for the SSE3 fisttp: the x87 converts to an integer
// by truncation without switching its rounding mode twice per conversion, which is most of a
// ray's time on the baseline. Must equal CastCloudRayBaseline and CastCloudGridBaseline: the
// same body (clouds_rays.h), the x87's arithmetic and precision in both.
__attribute__((target("sse3"))) CloudGridPoint CastCloudRaySse3(int x, int y) {
  return rays::CastCloudRayBody(GetCloudsStore(), x, y);
}

__attribute__((target("sse3"))) void CastCloudGridSse3() {
  rays::CastCloudGridBody(GetCloudsStore());
}

namespace {

// Four 32-bit lanes. Sums and differences are taken unsigned, so they wrap as the plain
// routine's do; shifts and comparisons signed.
using Lanes = int32_t __attribute__((vector_size(16)));
using UnsignedLanes = uint32_t __attribute__((vector_size(16)));

inline UnsignedLanes LoadLanes(const int32_t* p) {
  UnsignedLanes lanes;
  std::memcpy(&lanes, p, sizeof lanes);
  return lanes;
}

}  // namespace

// One line of a block row before the lookups, four blocks at a time, one a lane; must equal
// PrepareCloudLinePlain.
void PrepareCloudLineVector(const int32_t* edgeU, const int32_t* edgeV, const int32_t* edgeS,
                            int n, uint32_t* work) {
  const Lanes lowest = Lanes{} + (n - 255), highest = Lanes{} + (n + 255);
  for (int gx = 0; gx < CloudGridColumns - 1; gx += 4, work += 16) {
    UnsignedLanes u = LoadLanes(edgeU + gx), v = LoadLanes(edgeV + gx), s = LoadLanes(edgeS + gx);
    const UnsignedLanes du = UnsignedLanes(Lanes(LoadLanes(edgeU + gx + 1) - u) >> 2);
    const UnsignedLanes dv = UnsignedLanes(Lanes(LoadLanes(edgeV + gx + 1) - v) >> 2);
    const UnsignedLanes ds = UnsignedLanes(Lanes(LoadLanes(edgeS + gx + 1) - s) >> 2);
    for (int k = 0; k < 4; ++k) {
      Lanes held = Lanes(s) > highest ? highest : Lanes(s);
      held = held < lowest ? lowest : held;
      const UnsignedLanes entry =
          (u & 255) | (v & 255) << 8 | UnsignedLanes(highest - held) << 16;
      std::memcpy(work + 4 * k, &entry, sizeof entry);
      u += du;
      v += dv;
      s += ds;
    }
  }
}

}  // namespace quillmere::clouds
