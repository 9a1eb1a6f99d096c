// The show's table of fast routines, for the shared helpers and the scenes. Each slot holds the
// plain routine its comment names (always compiled, the reference the tests hold its twins to)
// or a twin that gives the same values; the table is filled once at start-up from the
// processor's features (platform/cpu.h) and again whenever CpuUseBaseline changes the choice.
// Scene code calls through the slot and never asks the processor itself.
#pragma once
#include <cstdint>

#include "scenes/clouds_internal.h"

namespace quillmere {

struct QuillmereKernels {
  // The ray of one point and of the whole grid: clouds::CastCloudRayBaseline and
  // clouds::CastCloudGridBaseline.
  clouds::CloudGridPoint (*castCloudRay)(int x, int y) = clouds::CastCloudRayBaseline;
  void (*castCloudGrid)() = clouds::CastCloudGridBaseline;
};
extern QuillmereKernels Kernels;

}  // namespace quillmere

#if defined(QM_X86_KERNELS)
// The twins, built for x86-64 only.
namespace quillmere::clouds {
CloudGridPoint CastCloudRaySse3(int x, int y);
void CastCloudGridSse3();
}  // namespace quillmere::clouds
#endif
