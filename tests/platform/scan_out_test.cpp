#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/core/pc.h"

namespace {

// Each field's top bits repeated below it, written out field by field.
uint32_t Widened(uint32_t p, int bits) {
  auto widen = [](uint32_t v, int from) { return from == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4); };
  if (bits == 15) return widen(p >> 10 & 31, 5) << 16 | widen(p >> 5 & 31, 5) << 8 | widen(p & 31, 5);
  return widen(p >> 11, 5) << 16 | widen(p >> 5 & 63, 6) << 8 | widen(p & 31, 5);
}

// Every pixel value (the 15-bit modes' unused top bit set too), in lines of every length from
// 1 to 19, so that both the eight-at-a-time part and the rest of each line are crossed.
TEST(ScanOut, WidenDirectRowWidensEveryValueInLinesOfAnyLength) {
  std::vector<uint8_t> memory(2 * 65536);
  for (uint32_t p = 0; p < 65536; ++p) {
    memory[2 * p] = uint8_t(p);
    memory[2 * p + 1] = uint8_t(p >> 8);
  }
  for (int bits : {15, 16}) {
    std::vector<uint32_t> out(65536 + 1, 0xDEADBEEF);
    for (int x = 0, length = 1; x < 65536; x += length, length = length % 19 + 1) {
      int n = std::min(length, 65536 - x);
      pc::WidenDirectRow(out.data() + x, memory.data() + 2 * x, n, bits);
    }
    for (uint32_t p = 0; p < 65536; ++p) ASSERT_EQ(out[p], Widened(p, bits)) << bits << " bits, value " << p;
    EXPECT_EQ(out[65536], 0xDEADBEEFu);  // nothing written past the last line
  }
}

}  // namespace
