// The show's table of fast routines, for the shared helpers and the scenes. Each slot holds the
// plain routine its comment names (always compiled, the reference the tests hold its twins to)
// or a twin that gives the same values; the table is filled once at start-up from the
// processor's features (platform/cpu.h) and again whenever CpuUseBaseline changes the choice.
// Scene code calls through the slot and never asks the processor itself.
#pragma once
#include <cstdint>

#include "scenes/blobs_internal.h"
#include "scenes/clouds_internal.h"
#include "scenes/credits_internal.h"
#include "scenes/mirrorball_internal.h"
#include "scenes/rotozoom_internal.h"
#include "scenes/tunnel_internal.h"
#include "scenes/water_internal.h"

namespace quillmere {

// The shared helpers' plain routines, through the colour tables for any pixel format: the
// noise burst and the smoothing of rows first .. last.
void NoiseThroughTables(int strength);
void SmoothRowsThroughTables(int first, int last);
// The noise taken on the fields where the tables are plain 5-6-5 or 5-5-5 fields (TableFields
// 16 or 15): plain code, only chosen away from the forced baseline.
void NoiseOnFields565(int strength);
void NoiseOnFields555(int strength);

// Keeps nothing, so forgets nothing: the plain routine of forgetTunnelAngles.
inline void ForgetNoTunnelAngles() {}

struct QuillmereKernels {
  // The helpers where the tables are plain 5-6-5 and 5-5-5 fields; their plain routines are
  // NoiseThroughTables and SmoothRowsThroughTables.
  void (*noiseOnFields565)(int strength) = NoiseThroughTables;
  void (*noiseOnFields555)(int strength) = NoiseThroughTables;
  void (*smoothOnFields565)(int first, int last) = SmoothRowsThroughTables;
  void (*smoothOnFields555)(int first, int last) = SmoothRowsThroughTables;
  // The ray of one point and of the whole grid: clouds::CastCloudRayBaseline and
  // clouds::CastCloudGridBaseline.
  clouds::CloudGridPoint (*castCloudRay)(int x, int y) = clouds::CastCloudRayBaseline;
  void (*castCloudGrid)() = clouds::CastCloudGridBaseline;
  // One line of the clouds' block fill (clouds::PrepareCloudLinePlain).
  void (*prepareCloudLine)(const int32_t* edgeU, const int32_t* edgeV, const int32_t* edgeS,
                           int n, uint32_t* work) = clouds::PrepareCloudLinePlain;
  // The tunnel's grid (tunnel::CastTunnelGridPlain), and the forgetting of the angles its
  // faster twin keeps.
  void (*castTunnelGrid)() = tunnel::CastTunnelGridPlain;
  void (*forgetTunnelAngles)() = ForgetNoTunnelAngles;
  // One line of the tunnel's block fill (tunnel::PrepareTunnelLinePlain).
  void (*prepareTunnelLine)(const float* edgeU, const float* edgeV, uint32_t* work) =
      tunnel::PrepareTunnelLinePlain;
  // The rotozoom's row of texel indices (rotozoom::RowTexelIndicesPlain).
  void (*rowTexelIndices)(uint32_t u, uint32_t v, uint32_t p, uint32_t q, uint32_t* index) =
      rotozoom::RowTexelIndicesPlain;
  // The water's row of texel indices (water::WaterRowTexelsPlain).
  void (*waterRowTexels)(const uint16_t* column, const uint16_t* across, const uint16_t* down,
                         uint16_t rowOffset, uint16_t* texel) = water::WaterRowTexelsPlain;
  // The blobs' splat row (blobs::AddHeldAt255Plain) and bump row (blobs::RenderBumpRowPlain).
  void (*addHeldAt255)(uint16_t* field, const uint16_t* kernel, int32_t n) =
      blobs::AddHeldAt255Plain;
  void (*renderBumpRow)(uint16_t* out, const uint16_t* above, const uint16_t* row,
                        const uint16_t* below, const uint16_t* spot, int32_t lx, int32_t dy) =
      blobs::RenderBumpRowPlain;
  // The mirror ball's line of rays (mirrorball::TraceLinePlain).
  void (*traceLine)(const mirrorball::Vec3& o, const mirrorball::Vec3& dL,
                    const mirrorball::Vec3& delta, float parts, int count, uint8_t mode,
                    mirrorball::RaySink sink, void* context) = mirrorball::TraceLinePlain;
  // The credits' plane (credits::DrawMirroredPlanePlain).
  void (*drawMirroredPlane)(const uint16_t* texture) = credits::DrawMirroredPlanePlain;
};
extern QuillmereKernels Kernels;

}  // namespace quillmere

#if defined(QM_X86_KERNELS)
// The twins, built for x86-64 only.
namespace quillmere {
void SmoothRowsOnFields565Sse2(int first, int last);
void SmoothRowsOnFields555Sse2(int first, int last);
}  // namespace quillmere

namespace quillmere::blobs {
void AddHeldAt255Sse2(uint16_t* field, const uint16_t* kernel, int32_t n);
void RenderBumpRowSse2(uint16_t* out, const uint16_t* above, const uint16_t* row,
                       const uint16_t* below, const uint16_t* spot, int32_t lx, int32_t dy);
}  // namespace quillmere::blobs

namespace quillmere::credits {
void DrawMirroredPlaneSse2(const uint16_t* texture);
}  // namespace quillmere::credits

namespace quillmere::mirrorball {
void TraceLineSse2(const Vec3& o, const Vec3& dL, const Vec3& delta, float parts, int count,
                   uint8_t mode, RaySink sink, void* context);
}  // namespace quillmere::mirrorball

namespace quillmere::tunnel {
void CastTunnelGridSse2();
void ForgetTunnelAnglesSse2();
void PrepareTunnelLineVector(const float* edgeU, const float* edgeV, uint32_t* work);
}  // namespace quillmere::tunnel

namespace quillmere::clouds {
CloudGridPoint CastCloudRaySse3(int x, int y);
void CastCloudGridSse3();
void PrepareCloudLineVector(const int32_t* edgeU, const int32_t* edgeV, const int32_t* edgeS,
                            int n, uint32_t* work);
}  // namespace quillmere::clouds

namespace quillmere::rotozoom {
void RowTexelIndicesVector(uint32_t u, uint32_t v, uint32_t p, uint32_t q, uint32_t* index);
}  // namespace quillmere::rotozoom

namespace quillmere::water {
void WaterRowTexelsVector(const uint16_t* column, const uint16_t* across, const uint16_t* down,
                          uint16_t rowOffset, uint16_t* texel);
}  // namespace quillmere::water
#endif
