// Kelva2d's table of fast routines: forcing the baseline puts the plain routines in every slot,
// and whatever the table holds gives what the plain routine gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine2d/kernels.h"
#include "platform/cpu.h"

using namespace kelva2d;

namespace {

TEST(Kelva2dKernels, ForcingTheBaselineFillsThePlainRoutines) {
  const bool saved = CpuBaselineForced();
  CpuUseBaseline(true);
  EXPECT_EQ(Kernels2d.blitKeyedRow, &BlitKeyedRow);
  CpuUseBaseline(saved);
}

// Rows of every length around the eight-pixel stores, at every alignment, a third of the source
// pixels zero (kept away) and the rest any value, 0xFFFF and 0x8000 among them.
TEST(Kelva2dKernels, ChosenKeyedRowWritesWhatThePlainOneWrites) {
  std::mt19937 random(19);
  for (bool baseline : {false, true}) {
    const bool saved = CpuBaselineForced();
    CpuUseBaseline(baseline);
    for (int count = 0; count <= 40; ++count)
      for (int offset = 0; offset < 8; ++offset) {
        std::vector<uint16_t> from(48), to(48);
        for (uint16_t& p : from) {
          const uint32_t r = random();
          p = r % 3 == 0 ? 0 : r % 7 == 0 ? 0xFFFF : r % 11 == 0 ? 0x8000 : uint16_t(r >> 8);
        }
        for (uint16_t& p : to) p = uint16_t(random());
        std::vector<uint16_t> want = to;
        BlitKeyedRow(want.data() + offset, from.data() + 1, count);
        Kernels2d.blitKeyedRow(to.data() + offset, from.data() + 1, count);
        ASSERT_EQ(to, want) << "count " << count << " offset " << offset;
      }
    CpuUseBaseline(saved);
  }
}

// The plain routine itself: zeros keep what lies under them, everything else is written.
TEST(Kelva2dKernels, PlainKeyedRowSkipsOnlyZeros) {
  const uint16_t from[] = {0, 1, 0xFFFF, 0, 0x8000};
  uint16_t to[] = {7, 7, 7, 7, 7, 7};
  BlitKeyedRow(to, from, 5);
  const uint16_t want[] = {7, 1, 0xFFFF, 7, 0x8000, 7};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(to[k], want[k]) << k;
}

}  // namespace
