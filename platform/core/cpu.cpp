// Run-time check of the instruction sets, asked once, and the tables of fast routines that
// follow it.
#include "platform/cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

struct Features {
  bool sse2 = false;
  bool sse3 = false;
  bool sse41 = false;
  bool avx2 = false;
};

const Features& Detected() {
  static const Features features = [] {
    Features f;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    f.sse2 = __builtin_cpu_supports("sse2");
    f.sse3 = __builtin_cpu_supports("sse3");
    f.sse41 = __builtin_cpu_supports("sse4.1");
    f.avx2 = __builtin_cpu_supports("avx2");
#endif
    return f;
  }();
  return features;
}

bool BaselineFromEnvironment() {
  const char* value = std::getenv("QM_CPU");
  return value != nullptr && std::strcmp(value, "baseline") == 0;
}

std::atomic<bool>& Forced() {
  static std::atomic<bool> forced{BaselineFromEnvironment()};
  return forced;
}

// The modules' table fillers, in the order they were handed over. Static initialisers hand
// them over before main, on one thread; CpuUseBaseline runs them again while nothing draws.
struct Fillers {
  void (*fill[16])() = {};
  int count = 0;
};

Fillers& TableFillers() {
  static Fillers fillers;
  return fillers;
}

}  // namespace

bool CpuHasSse2() { return !Forced().load(std::memory_order_relaxed) && Detected().sse2; }
bool CpuHasSse3() { return !Forced().load(std::memory_order_relaxed) && Detected().sse3; }
bool CpuHasSse41() { return !Forced().load(std::memory_order_relaxed) && Detected().sse41; }
bool CpuHasAvx2() { return !Forced().load(std::memory_order_relaxed) && Detected().avx2; }

void CpuUseBaseline(bool on) {
  Forced().store(on, std::memory_order_relaxed);
  const Fillers& fillers = TableFillers();
  for (int i = 0; i < fillers.count; ++i) fillers.fill[i]();
}
bool CpuBaselineForced() { return Forced().load(std::memory_order_relaxed); }

void CpuFillWhenChosen(void (*fill)()) {
  Fillers& fillers = TableFillers();
  if (fillers.count == static_cast<int>(std::size(fillers.fill))) std::abort();
  fillers.fill[fillers.count++] = fill;
  fill();
}
