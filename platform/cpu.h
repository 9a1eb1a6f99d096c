// The processor's instruction sets beyond the x86-64 baseline, for the fast paths of the drawing
// code. Every fast path keeps a baseline twin that gives the same pixels, chosen where these
// answer false.
#pragma once

// What the processor has, asked once. All false away from x86, and all false while the
// baseline is forced.
bool CpuHasSse3();
bool CpuHasSse41();
bool CpuHasAvx2();

// Forces every fast path onto its baseline twin (true) or gives them back what the processor
// has (false). QM_CPU=baseline in the environment forces it from the start, so that a whole
// run on the baseline paths can be compared with the normal one.
void CpuUseBaseline(bool on);
bool CpuBaselineForced();
