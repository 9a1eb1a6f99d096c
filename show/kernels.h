// The show's table of fast routines, for the shared helpers and the scenes. Each slot holds the
// plain routine its comment names (always compiled, the reference the tests hold its twins to)
// or a twin that gives the same values; the table is filled once at start-up from the
// processor's features (platform/cpu.h) and again whenever CpuUseBaseline changes the choice.
// Scene code calls through the slot and never asks the processor itself.
#pragma once
#include <cstdint>

#include "scenes/clouds_internal.h"

namespace quillmere {

// The shared helpers' plain routines, through the colour tables for any pixel format: the
// noise burst and the smoothing of rows first .. last.
void NoiseThroughTables(int strength);
void SmoothRowsThroughTables(int first, int last);
// The noise taken on the fields where the tables are plain 5-6-5 or 5-5-5 fields (TableFields
// 16 or 15): plain code, only chosen away from the forced baseline.
void NoiseOnFields565(int strength);
void NoiseOnFields555(int strength);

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
};
extern QuillmereKernels Kernels;

}  // namespace quillmere

#if defined(QM_X86_KERNELS)
// The twins, built for x86-64 only.
namespace quillmere {
void SmoothRowsOnFields565Sse2(int first, int last);
void SmoothRowsOnFields555Sse2(int first, int last);
}  // namespace quillmere

namespace quillmere::clouds {
CloudGridPoint CastCloudRaySse3(int x, int y);
void CastCloudGridSse3();
}  // namespace quillmere::clouds
#endif
