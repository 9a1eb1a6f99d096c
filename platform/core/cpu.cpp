// Run-time check of the instruction sets, cached: the drawing code asks at every frame.
#include "platform/cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

struct Features {
  bool sse3 = false;
  bool sse41 = false;
  bool avx2 = false;
};

const Features& Detected() {
  static const Features features = [] {
    Features f;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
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

}  // namespace

bool CpuHasSse3() { return !Forced().load(std::memory_order_relaxed) && Detected().sse3; }
bool CpuHasSse41() { return !Forced().load(std::memory_order_relaxed) && Detected().sse41; }
bool CpuHasAvx2() { return !Forced().load(std::memory_order_relaxed) && Detected().avx2; }

void CpuUseBaseline(bool on) { Forced().store(on, std::memory_order_relaxed); }
bool CpuBaselineForced() { return Forced().load(std::memory_order_relaxed); }
