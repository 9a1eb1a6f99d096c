// One frame of the clouds: the 81 x 51 ray grid and the 4 x 4 block fill of the whole screen.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <vector>

#include "engine2d/colour.h"
#include "engine2d/video.h"
#include "scenes/clouds_internal.h"
#include "tests/support/show_format.h"

using namespace kelva2d;
using namespace quillmere;
using namespace quillmere::clouds;

namespace {

// The 16-bit tables as the display set-up builds them, and the scene loaded from the archive.
void LoadCloudsOnce() {
  static bool loaded = [] {
    UseShowPixelFormat();
    if (chdir(QM_DATA_DIR) != 0) return false;
    LoadClouds();
    return true;
  }();
  (void)loaded;
}

void BM_CloudsFrame(benchmark::State& state) {
  LoadCloudsOnce();
  ScratchBackBuffer frame;
  GetCloudsStore().cloudAngle = 245;
  GetCloudsStore().cloudCamX = 0;
  GetCloudsStore().cloudCamZ = 0;
  CloudsState clouds{CloudPhase::Cruise, 122};
  for (auto _ : state) {
    DrawCloudsFrame(clouds);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_CloudsFrame)->Unit(benchmark::kMicrosecond);

void BM_CloudRayGrid(benchmark::State& state) {
  LoadCloudsOnce();
  GetCloudsStore().cloudAngle = 245;
  for (auto _ : state) {
    CastCloudGrid();
    benchmark::DoNotOptimize(GetCloudsStore().cloudGrid);
  }
}
BENCHMARK(BM_CloudRayGrid)->Unit(benchmark::kMicrosecond);

// The block fill alone, on the grid of a frame of the cruise.
void BM_CloudFill(benchmark::State& state) {
  LoadCloudsOnce();
  ScratchBackBuffer frame;
  GetCloudsStore().cloudAngle = 20;
  GetCloudsStore().cloudCamX = -60.0f * 100;
  GetCloudsStore().cloudCamZ = 135.0f * 170;
  CastCloudGrid();
  for (auto _ : state) {
    FillClouds(122, CloudTexture());
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_CloudFill)->Unit(benchmark::kMicrosecond);

}  // namespace
