// One frame of the corridor flight (clear, transform, sort, cull, clip, spans, pulse, flashes)
// and the renderer's DrawLevel3d alone, at several records of the show's camera path. The
// depth-buffer parity advances after each frame as in the player.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "engine3d/render3d.h"
#include "engine3d/transform3d.h"
#include "scenes/corridor.h"
#include "scenes/corridor_internal.h"
#include "tests/support/show_format.h"

using namespace zenthar3d;
using namespace quillmere;
using namespace quillmere::corridor;

namespace {

void InitOnce() {
  static bool ready = [] {
    UseShowDrawingSet();
    // The renderer's start-up report goes to /dev/null, not among the results.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    Init3d(320, 200, 16, 4, 1);
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, 1);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
    if (chdir(QM_DATA_DIR) != 0) return false;
    LoadCorridor();
    return true;
  }();
  (void)ready;
}

// Argument: the path record (the flashes fall on 310..325 and the last 70 records).
void BM_CorridorFrame(benchmark::State& state) {
  InitOnce();
  ScratchBackBuffer frame;
  const uint32_t record = uint32_t(state.range(0));
  CorridorPulse pulse;
  ColourBias[0] = 20;
  ColourBias[1] = 20;
  ColourBias[2] = 30;
  for (auto _ : state) {
    DrawCorridorFrame(record, pulse);
    ++ZSignParity;
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_CorridorFrame)->Arg(0)->Arg(300)->Arg(318)->Arg(640)->Arg(910)->Arg(1250)
    ->Unit(benchmark::kMicrosecond);

// The whole flight, every record the player shows; the time per frame is the mean.
void BM_CorridorWholeFlight(benchmark::State& state) {
  InitOnce();
  ScratchBackBuffer frame;
  for (auto _ : state) {
    CorridorPulse pulse;
    ColourBias[0] = 20;
    ColourBias[1] = 20;
    ColourBias[2] = 30;
    for (uint32_t i = 0; i + 1 < GetCorridorStore().motionPath.count; ++i) {
      DrawCorridorFrame(i, pulse);
      ++ZSignParity;
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["frames"] = double(GetCorridorStore().motionPath.count - 1);
  state.counters["per_frame"] = benchmark::Counter(
      double(GetCorridorStore().motionPath.count - 1) * double(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CorridorWholeFlight)->Unit(benchmark::kMillisecond);

// DrawLevel3d alone, the vertices transformed once for the record.
void BM_CorridorDrawLevel3d(benchmark::State& state) {
  InitOnce();
  ScratchBackBuffer frame;
  SetCameraFromPath(uint32_t(state.range(0)));
  ColourBias[0] = 20;
  ColourBias[1] = 20;
  ColourBias[2] = 30;
  TransformLevel3d(&GetCorridorStore().corridorLevel);
  for (auto _ : state) {
    DrawLevel3d(&GetCorridorStore().corridorLevel);
    ++ZSignParity;
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_CorridorDrawLevel3d)->Arg(0)->Arg(300)->Arg(640)->Arg(910)
    ->Unit(benchmark::kMicrosecond);

// The projection alone: a clipped face's five vertices, on and off the screen.
void BM_ProjectPolygon(benchmark::State& state) {
  InitOnce();
  ClipPolygon3d poly{};
  poly.count = 5;
  const Point3d points[] = {{-120.5f, 40.25f, 300.0f}, {80.0f, -60.75f, 150.5f},
                            {10.125f, 5.5f, 12.0f},    {-2000.0f, 900.0f, 40.0f},
                            {33.0f, -77.0f, 1000.0f}};
  for (int i = 0; i < 5; ++i) poly.points[i] = points[i];
  ScreenPolygon screen{};
  for (auto _ : state) {
    ProjectPolygon(&poly, &screen);
    benchmark::DoNotOptimize(screen);
  }
}
BENCHMARK(BM_ProjectPolygon);

}  // namespace
