// One traced frame of the mirror ball: the edge samples, the block classes, the filled floor
// blocks and the blocks traced per pixel. The cost follows the light (shadowed lines are
// tested pixel by pixel), so the frame is measured at several points of the orbit.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine2d/colour.h"
#include "engine2d/video.h"
#include "scenes/mirrorball.h"
#include "tests/support/show_format.h"

namespace {

void InitOnce() {
  static bool ready = [] {
    UseShowPixelFormat();
    InitMirrorBall();
    return true;
  }();
  (void)ready;
}

// Argument: frames into the orbit (0 is where the approach ends).
void BM_MirrorBallFrame(benchmark::State& state) {
  InitOnce();
  ScratchBackBuffer frame;
  uint8_t k = uint8_t(state.range(0));
  LightPos = {LightPathX[uint8_t(209 + k)], -30.0f, LightPathZ[uint8_t(0 - k)]};
  const Vec3 origin = {0, 0, 0};
  for (auto _ : state) {
    RenderTracedFrame(-160, -80, 160, 80, origin);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_MirrorBallFrame)->Arg(0)->Arg(32)->Arg(64)->Arg(96)->Unit(benchmark::kMicrosecond);

// The approach: the light far behind the ball.
void BM_MirrorBallApproachFrame(benchmark::State& state) {
  InitOnce();
  ScratchBackBuffer frame;
  LightPos = {LightPathX[209], -30.0f, -512.0f};
  const Vec3 origin = {0, 0, 0};
  for (auto _ : state) {
    RenderTracedFrame(-160, -80, 160, 80, origin);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_MirrorBallApproachFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
