// The instruction-set check: forcing the baseline turns every fast path off, and lifting it
// gives back exactly what the processor reports.
#include <gtest/gtest.h>

#include "platform/cpu.h"

namespace {

struct Answers {
  bool sse2, sse3, sse41, avx2;
};

Answers Ask() { return {CpuHasSse2(), CpuHasSse3(), CpuHasSse41(), CpuHasAvx2()}; }

TEST(Cpu, ForcingTheBaselineTurnsEveryFastPathOffAndLiftingItGivesThemBack) {
  const bool wasForced = CpuBaselineForced();
  CpuUseBaseline(true);
  const Answers forced = Ask();
  EXPECT_FALSE(forced.sse2);
  EXPECT_FALSE(forced.sse3);
  EXPECT_FALSE(forced.sse41);
  EXPECT_FALSE(forced.avx2);
  CpuUseBaseline(false);
  const Answers free = Ask();
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ(free.sse2, bool(__builtin_cpu_supports("sse2")));
  EXPECT_EQ(free.sse3, bool(__builtin_cpu_supports("sse3")));
  EXPECT_EQ(free.sse41, bool(__builtin_cpu_supports("sse4.1")));
  EXPECT_EQ(free.avx2, bool(__builtin_cpu_supports("avx2")));
#endif
  // A processor with AVX2 has the older sets too.
  if (free.avx2) {
    EXPECT_TRUE(free.sse41 && free.sse3);
  }
  CpuUseBaseline(wasForced);
}

int FillCalls = 0;
bool FilledBaseline = false;
void CountFill() {
  ++FillCalls;
  FilledBaseline = CpuBaselineForced();
}

TEST(Cpu, AHandedOverTableIsFilledAtOnceAndAgainAtEveryChoice) {
  const bool wasForced = CpuBaselineForced();
  CpuFillWhenChosen(CountFill);
  EXPECT_EQ(FillCalls, 1);
  EXPECT_EQ(FilledBaseline, wasForced);
  CpuUseBaseline(!wasForced);
  EXPECT_EQ(FillCalls, 2);
  EXPECT_EQ(FilledBaseline, !wasForced);
  CpuUseBaseline(wasForced);
  EXPECT_EQ(FillCalls, 3);
  EXPECT_EQ(FilledBaseline, wasForced);
}

}  // namespace
