// One frame of the water: the warp of the band, the bent title card, the swing and the blur
// (everything but the copy to the screen).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <vector>

#include "engine2d/colour.h"
#include "engine2d/video.h"
#include "scenes/water_internal.h"
#include "show/random.h"
#include "tests/support/show_format.h"

using namespace kelva2d;
using namespace quillmere;
using namespace quillmere::water;

namespace {

// The 16-bit tables as the display set-up builds them, and the scene loaded from the archive.
bool LoadWaterOnce() {
  static bool loaded = [] {
    UseShowPixelFormat();
    if (chdir(QM_DATA_DIR) != 0) return false;
    LoadWater();
    return true;
  }();
  return loaded;
}

void BM_WaterFrame(benchmark::State& state) {
  if (!LoadWaterOnce()) {
    state.SkipWithError("no data directory");
    return;
  }
  ScratchBackBuffer frame;
  SeedRandom2(1);
  WaterState water;
  for (auto _ : state) {
    DrawWaterFrame(water);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_WaterFrame)->Unit(benchmark::kMicrosecond);

void BM_WaterWarp(benchmark::State& state) {
  if (!LoadWaterOnce()) {
    state.SkipWithError("no data directory");
    return;
  }
  ScratchBackBuffer frame;
  int32_t t = 0;
  for (auto _ : state) {
    DrawWater(++t, WaterDisplacement(), WaterTexturePixels());
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_WaterWarp)->Unit(benchmark::kMicrosecond);

// The title card over the water, bent by an amplitude of the swing.
void BM_WaterTitle(benchmark::State& state) {
  if (!LoadWaterOnce()) {
    state.SkipWithError("no data directory");
    return;
  }
  ScratchBackBuffer frame;
  DrawWater(100, WaterDisplacement(), WaterTexturePixels());
  for (auto _ : state) {
    DrawWaterTitle(WaterTitleCard(), 65, 70, 12.6f, 77);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_WaterTitle)->Unit(benchmark::kMicrosecond);

}  // namespace
