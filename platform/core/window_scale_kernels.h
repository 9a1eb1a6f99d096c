// The window scaling's row widening, in a plain form and, where the processor has it, a vector
// form that must give the same pixels. The scaler takes whichever PickTripleRow chose.
#pragma once
#include <cstdint>

// out[3x], out[3x + 1], out[3x + 2] = source[x] for x in [0, width).
using TripleRowFn = void (*)(const uint32_t* source, int width, uint32_t* out);

void TripleRowPlain(const uint32_t* source, int width, uint32_t* out);
// The SSE2 form, or null where the build has no SSE2.
TripleRowFn TripleRowSse2();

// Chosen once, at the first call: the SSE2 form where there is one and QM_CPU=baseline does not
// force the plain paths, else the plain one.
TripleRowFn PickTripleRow();
