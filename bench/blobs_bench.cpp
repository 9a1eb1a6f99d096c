// One frame of the blobs: the moves and splats of 113 blobs into the height field, the shading
// of the picture band from its slopes, and (still and fade-out phases) the band's brightness
// shift. Measured still (radius 14, at rest, lifted) and moving (released sizes and speeds).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "scenes/blobs.h"
#include "scenes/blobs_internal.h"
#include "show/random.h"
#include "tests/support/show_format.h"

using namespace quillmere;
using namespace quillmere::blobs;

namespace {

void InitOnce() {
  static bool ready = [] {
    UseShowDrawingSet();
    if (chdir(QM_DATA_DIR) != 0) return false;
    LoadBlobs();
    return true;
  }();
  (void)ready;
}

void BM_BlobsStillFrame(benchmark::State& state) {
  InitOnce();
  ScratchBackBuffer frame;
  ReadBlobData();
  GetBlobsStore().blobTime = 0;
  for (auto _ : state) {
    int32_t fade = 200;  // a lifted frame: the shift runs too
    DrawBlobsFrame(1, &fade);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_BlobsStillFrame)->Unit(benchmark::kMicrosecond);

void BM_BlobsMovingFrame(benchmark::State& state) {
  InitOnce();
  ScratchBackBuffer frame;
  ReadBlobData();
  SeedRandom(1);
  GetBlobsStore().blobTime = 162;
  GetBlobsStore().blobsReleased = 0;
  int32_t fade = 0;
  while (GetBlobsStore().blobsReleased < BlobCount) DrawBlobsFrame(2, &fade);
  for (auto _ : state) {
    DrawBlobsFrame(3, &fade);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_BlobsMovingFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
