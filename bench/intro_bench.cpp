// One frame of the intro: the 350 stars, the title picture standing after its collapse, the
// black border and the smoothing of the whole frame (everything but the copy to the screen);
// the stars and the picture on their own.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/video.h"
#include "scenes/intro_internal.h"
#include "show/random.h"
#include "tests/support/show_format.h"

using namespace kelva2d;
using namespace quillmere;
using namespace quillmere::intro;

namespace {

// The 16-bit tables and drawing set as the display set-up builds them, and the scene's
// pictures from the archive.
void LoadIntroOnce() {
  static bool loaded = [] {
    UseShowDrawingSet();
    if (chdir(QM_DATA_DIR) != 0) return false;
    LoadIntro();
    return true;
  }();
  (void)loaded;
}

void BM_IntroFrame(benchmark::State& state) {
  LoadIntroOnce();
  ScratchBackBuffer frame;
  SeedRandom2(1);
  BuildIntroTables();
  InitStars();
  IntroState picture;
  picture.phase = 5;
  picture.zoom = 1.19f;
  picture.opacity = 80;
  for (auto _ : state) {
    // Row 0 of position 0 moves no phase on: the title stays standing.
    DrawIntroFrame(picture, 0, 0);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_IntroFrame)->Unit(benchmark::kMicrosecond);

void BM_IntroStars(benchmark::State& state) {
  LoadIntroOnce();
  ScratchBackBuffer frame;
  SeedRandom2(1);
  BuildIntroTables();
  InitStars();
  uint16_t spin = 0;
  for (auto _ : state) {
    DrawStars(0, 140, spin);
    spin = static_cast<uint16_t>((spin + 2) % 360);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_IntroStars)->Unit(benchmark::kMicrosecond);

// The picture alone: the title standing (a vertical stretch at zoom 1.19) and widening (a
// horizontal stretch at zoom 2), each frame from the same state.
void BM_IntroPicture(benchmark::State& state) {
  LoadIntroOnce();
  ScratchBackBuffer frame;
  const bool widening = state.range(0) == 1;
  for (auto _ : state) {
    IntroState picture;
    picture.phase = widening ? 6 : 5;
    picture.zoom = widening ? 2.0f : 1.19f;
    picture.opacity = widening ? 60 : 80;
    DrawIntroPicture(picture);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_IntroPicture)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
