// Zenthar 3d's table of fast routines. Each slot holds the plain routine its comment names
// (always compiled, the reference the tests hold its twins to) or a twin that gives the same
// values; the table is filled once at start-up from the processor's features (platform/cpu.h)
// and again whenever CpuUseBaseline changes the choice.
#pragma once
#include "engine3d/transform3d.h"

namespace zenthar3d {

// ProjectPolygon's plain form: the x87 conversion, which truncates by switching the rounding
// mode around every store.
void ProjectPolygonPlain(ClipPolygon3d* poly, ScreenPolygon* screen);

struct Zenthar3dKernels {
  void (*projectPolygon)(ClipPolygon3d* poly, ScreenPolygon* screen) = ProjectPolygonPlain;
};
extern Zenthar3dKernels Kernels3d;

#if defined(QM_X86_KERNELS)
// The twin for processors with SSE3, built for x86-64 only.
void ProjectPolygonSse3(ClipPolygon3d* poly, ScreenPolygon* screen);
#endif

}  // namespace zenthar3d
