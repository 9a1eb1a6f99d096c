// Zenthar 3d's one choice of fast routines, made from the processor's features.
#include "engine3d/kernels.h"

#include "platform/cpu.h"

namespace zenthar3d {

Zenthar3dKernels Kernels3d;

namespace {

void FillZenthar3dKernels() {
  Zenthar3dKernels k;
#if defined(QM_X86_KERNELS)
  if (CpuHasSse3()) k.projectPolygon = ProjectPolygonSse3;
#endif
  Kernels3d = k;
}

[[maybe_unused]] const bool Filled = (CpuFillWhenChosen(FillZenthar3dKernels), true);

}  // namespace

}  // namespace zenthar3d
