// The show's one choice of fast routines, made from the processor's features.
#include "show/kernels.h"

#include "platform/cpu.h"

namespace quillmere {

QuillmereKernels Kernels;

namespace {

void FillQuillmereKernels() {
  QuillmereKernels k;
  if (!CpuBaselineForced()) {
    k.noiseOnFields565 = NoiseOnFields565;
    k.noiseOnFields555 = NoiseOnFields555;
  }
#if defined(QM_X86_KERNELS)
  if (CpuHasSse2()) {
    k.addHeldAt255 = blobs::AddHeldAt255Sse2;
    k.renderBumpRow = blobs::RenderBumpRowSse2;
    k.castTunnelGrid = tunnel::CastTunnelGridSse2;
    k.drawMirroredPlane = credits::DrawMirroredPlaneSse2;
    k.traceLine = mirrorball::TraceLineSse2;
    k.forgetTunnelAngles = tunnel::ForgetTunnelAnglesSse2;
    k.smoothOnFields565 = SmoothRowsOnFields565Sse2;
    k.smoothOnFields555 = SmoothRowsOnFields555Sse2;
    // GCC's vector extension, which is SSE2 on x86-64.
    k.prepareCloudLine = clouds::PrepareCloudLineVector;
    k.prepareTunnelLine = tunnel::PrepareTunnelLineVector;
    k.rowTexelIndices = rotozoom::RowTexelIndicesVector;
    k.waterRowTexels = water::WaterRowTexelsVector;
  }
  if (CpuHasSse3()) {
    k.castCloudRay = clouds::CastCloudRaySse3;
    k.castCloudGrid = clouds::CastCloudGridSse3;
  }
#endif
  Kernels = k;
}

[[maybe_unused]] const bool Filled = (CpuFillWhenChosen(FillQuillmereKernels), true);

}  // namespace

}  // namespace quillmere
