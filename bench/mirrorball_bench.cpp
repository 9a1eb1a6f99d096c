// One frame of the mirror ball: the edge samples, the block classes, the filled floor blocks,
// the blocks traced per pixel and the overlay. The cost follows the light (shadowed lines are
// tested pixel by pixel), so the frame is measured at several points of the orbit.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <vector>

#include "engine2d/colour.h"
#include "engine2d/video.h"
#include "scenes/mirrorball_internal.h"
#include "show/random.h"
#include "tests/support/show_format.h"

using namespace kelva2d;
using namespace quillmere;
using namespace quillmere::mirrorball;

namespace {

// The 16-bit tables and drawing set, and the scene loaded from the archive.
void InitOnce() {
  static bool ready = [] {
    UseShowDrawingSet();
    if (chdir(QM_DATA_DIR) != 0) return false;
    LoadMirrorBall();
    return true;
  }();
  (void)ready;
}

// Argument: frames into the orbit (0 is where the approach ends).
void BM_MirrorBallFrame(benchmark::State& state) {
  InitOnce();
  ScratchBackBuffer frame;
  const uint8_t k = uint8_t(state.range(0));
  GetMirrorBallStore().lightPos = {0.0f, -30.0f, 0.0f};
  for (auto _ : state) {
    MirrorBallState orbit{MirrorBallPhase::Orbit, 185, uint8_t(0 - k), uint8_t(209 + k)};
    DrawMirrorBallFrame(orbit);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_MirrorBallFrame)->Arg(0)->Arg(32)->Arg(64)->Arg(96)->Unit(benchmark::kMicrosecond);

// The approach: the light far behind the ball, the overlay and the noise.
void BM_MirrorBallApproachFrame(benchmark::State& state) {
  InitOnce();
  ScratchBackBuffer frame;
  SeedRandom(1);
  for (auto _ : state) {
    // Each frame brings the light 8 units nearer: the first approach frame, every time.
    GetMirrorBallStore().lightPos = {GetMirrorBallStore().lightPathX[209], -30.0f, -520.0f};
    MirrorBallState approach;
    DrawMirrorBallFrame(approach);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_MirrorBallApproachFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
