// Kelva2d's table of fast routines. Each slot holds the plain routine its comment names (always
// compiled, the reference the tests hold its twins to) or a twin in vector instructions that
// gives the same pixels; the table is filled once at start-up from the processor's features
// (platform/cpu.h) and again whenever CpuUseBaseline changes the choice. Drawing code calls
// through the slot and never asks the processor itself.
#pragma once
#include <cstdint>

namespace kelva2d {

// Writes the non-zero pixels of from[0 .. count) over to[0 .. count), in order; the two rows do
// not overlap. The plain routine of Kernels2d.blitKeyedRow.
void BlitKeyedRow(uint16_t* to, const uint16_t* from, int32_t count);

struct Kelva2dKernels {
  void (*blitKeyedRow)(uint16_t* to, const uint16_t* from, int32_t count) = BlitKeyedRow;
};
extern Kelva2dKernels Kernels2d;

#if defined(QM_X86_KERNELS)
// The twins in engine2d/*_kernels.cpp, built for x86-64 only.
void BlitKeyedRowSse2(uint16_t* to, const uint16_t* from, int32_t count);
#endif

}  // namespace kelva2d
