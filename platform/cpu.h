// The processor's instruction sets beyond the baseline of its architecture, for the fast paths
// of the drawing code. Every fast path has a plain twin that gives the same pixels; which of the
// two runs is chosen once, in the module's table of fast routines, never at the call.
#pragma once

// What the processor has, asked once. All false away from x86, and all false while the
// baseline is forced.
bool CpuHasSse2();
bool CpuHasSse3();
bool CpuHasSse41();
bool CpuHasAvx2();

// Forces every fast path onto its plain twin (true) or gives them back what the processor has
// (false), and fills every table of fast routines again. QM_CPU=baseline in the environment
// forces it from the start, so that a whole run on the plain paths can be compared with the
// normal one. Call it only while nothing draws.
void CpuUseBaseline(bool on);
bool CpuBaselineForced();

// Hands a module's table-filling function to the processor check: it runs at once, and again at
// every CpuUseBaseline, so the table always answers for the current choice. Each module with
// fast routines calls it once, from the static initialiser of its table; at most 16 modules.
void CpuFillWhenChosen(void (*fill)());
