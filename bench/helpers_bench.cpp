// The shared scene helpers on one 320 x 200 frame with the 16-bit colour tables.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine2d/colour.h"
#include "engine2d/video.h"
#include "show/random.h"
#include "show/scene.h"
#include "tests/support/show_format.h"

using namespace kelva2d;
using namespace quillmere;

namespace {

// The 16-bit tables as the display set-up builds them, and a frame of noise to work on.
std::vector<uint16_t>& HelperFrame() {
  static std::vector<uint16_t> frame = [] {
    UseShowPixelFormat();
    std::vector<uint16_t> pixels(320 * 200);
    SeedRandom2(7);
    for (auto& p : pixels) p = static_cast<uint16_t>(NextRandom2());
    return pixels;
  }();
  return frame;
}

void BM_NoiseBurst(benchmark::State& state) {
  ScratchBackBuffer frame(HelperFrame());
  SeedRandom(1);
  for (auto _ : state) {
    NoiseBurst(185);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_NoiseBurst);

void BM_SmoothBackBuffer(benchmark::State& state) {
  ScratchBackBuffer frame(HelperFrame());
  for (auto _ : state) {
    SmoothBackBuffer();
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_SmoothBackBuffer);

// The water's rows.
void BM_SmoothBackBufferRowsWater(benchmark::State& state) {
  ScratchBackBuffer frame(HelperFrame());
  for (auto _ : state) {
    SmoothBackBufferRows(1, 178);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_SmoothBackBufferRowsWater);

// Through the colour tables, as in any format that is not plain 5-6-5 or 5-5-5: one component
// entry changed is enough to leave the fields.
void BM_SmoothBackBufferThroughTables(benchmark::State& state) {
  ScratchBackBuffer frame(HelperFrame());
  PixelGreen[0x1234] ^= 4;
  for (auto _ : state) {
    SmoothBackBuffer();
    benchmark::DoNotOptimize(frame.data());
  }
  PixelGreen[0x1234] ^= 4;
}
BENCHMARK(BM_SmoothBackBufferThroughTables);

}  // namespace
