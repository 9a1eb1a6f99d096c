// One frame of the water: the warp of the band, the bent title card, the swing and the blur
// (everything but the copy to the screen).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <vector>

#include "engine2d/colour.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "scenes/water.h"
#include "show/random.h"
#include "tests/support/show_format.h"

namespace {

Sprite Displacement, Water, Card;

// The 16-bit tables as the display set-up builds them, the scene's tables and its pictures.
bool LoadWaterOnce() {
  static bool loaded = [] {
    UseShowPixelFormat();
    BuildWaterTables();
    if (chdir(QM_DATA_DIR) != 0) return false;
    LoadSprite("xmap2.rgb", "quilmere.dat", &Displacement);
    LoadSprite("water2.rgb", "quilmere.dat", &Water);
    LoadSprite("marrowen.rgb", "quilmere.dat", &Card);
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
  WaterSwing swing;
  int32_t t = 0;
  for (auto _ : state) {
    ++t;
    DrawWater(t, Displacement.pixels, Water.pixels);
    DrawWaterTitle(Card, 65, 70, swing.amplitude, NextRandom2() % 80 + 30);
    StepWaterSwing(swing);
    BlurWaterFrame();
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
    DrawWater(++t, Displacement.pixels, Water.pixels);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_WaterWarp)->Unit(benchmark::kMicrosecond);

}  // namespace
