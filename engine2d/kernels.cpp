// Kelva2d's one choice of fast routines, made from the processor's features.
#include "engine2d/kernels.h"

#include "platform/cpu.h"

namespace kelva2d {

Kelva2dKernels Kernels2d;

namespace {

void FillKelva2dKernels() {
  Kelva2dKernels k;
#if defined(QM_X86_KERNELS)
  if (CpuHasSse2()) k.blitKeyedRow = BlitKeyedRowSse2;
#endif
  Kernels2d = k;
}

[[maybe_unused]] const bool Filled = (CpuFillWhenChosen(FillKelva2dKernels), true);

}  // namespace

}  // namespace kelva2d
