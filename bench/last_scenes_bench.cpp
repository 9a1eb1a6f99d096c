// One frame of each of the last five scenes, drawn through the scenes' own frame calls with
// their pictures from the archive (everything but the copy to the screen): the rotozoom's two
// halves, the tunnel's roll and tumble, the particles, the credits and the finale.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "engine2d/draw.h"
#include "scenes/credits.h"
#include "scenes/credits_internal.h"
#include "scenes/finale.h"
#include "scenes/particles.h"
#include "scenes/rotozoom.h"
#include "scenes/tunnel.h"
#include "scenes/tunnel_internal.h"
#include "show/random.h"
#include "tests/support/show_format.h"

using namespace kelva2d;
using namespace quillmere;

namespace {

// The 16-bit tables and drawing set of the show's display, and the five scenes loaded.
bool LoadScenesOnce() {
  static bool loaded = [] {
    UseShowDrawingSet();
    ClipWindow = ClipRect{0, 0, 320, 200};
    if (chdir(QM_DATA_DIR) != 0) return false;
    rotozoom::LoadRotozoom();
    tunnel::LoadTunnel();
    particles::LoadParticles();
    credits::LoadCredits();
    finale::LoadFinale();
    return true;
  }();
  return loaded;
}

#define REQUIRE_SCENES(state)                      \
  if (!LoadScenesOnce()) {                         \
    (state).SkipWithError("no data directory");    \
    return;                                        \
  }

void BM_RotozoomTurnFrame(benchmark::State& state) {
  REQUIRE_SCENES(state);
  ScratchBackBuffer frame;
  rotozoom::RotozoomState roto;
  for (auto _ : state) {
    rotozoom::DrawRotozoomFrame(roto, false);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_RotozoomTurnFrame)->Unit(benchmark::kMicrosecond);

// The second half while the greetings change: the overlay is rebuilt every frame.
void BM_RotozoomGreetingsFrame(benchmark::State& state) {
  REQUIRE_SCENES(state);
  ScratchBackBuffer frame;
  rotozoom::RotozoomState roto;
  for (auto _ : state) {
    if (roto.greeting > 6) roto = rotozoom::RotozoomState{};
    rotozoom::DrawRotozoomFrame(roto, true);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_RotozoomGreetingsFrame)->Unit(benchmark::kMicrosecond);

void BM_TunnelRollFrame(benchmark::State& state) {
  REQUIRE_SCENES(state);
  ScratchBackBuffer frame;
  for (auto _ : state) {
    tunnel::DrawTunnelFrame(false);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_TunnelRollFrame)->Unit(benchmark::kMicrosecond);

void BM_TunnelTumbleFrame(benchmark::State& state) {
  REQUIRE_SCENES(state);
  ScratchBackBuffer frame;
  for (auto _ : state) {
    tunnel::DrawTunnelFrame(true);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_TunnelTumbleFrame)->Unit(benchmark::kMicrosecond);

// The two halves of a tunnel frame: the grid's rays, and the block fill from the grid.
void BM_TunnelGrid(benchmark::State& state) {
  REQUIRE_SCENES(state);
  tunnel::GetTunnelStore().tunnelTurn = {40, 90, 7};
  for (auto _ : state) {
    tunnel::CastTunnelGrid();
    benchmark::DoNotOptimize(tunnel::GetTunnelStore().tunnelGrid);
  }
}
BENCHMARK(BM_TunnelGrid)->Unit(benchmark::kMicrosecond);

void BM_TunnelFill(benchmark::State& state) {
  REQUIRE_SCENES(state);
  ScratchBackBuffer frame;
  tunnel::GetTunnelStore().tunnelTurn = {40, 90, 7};
  tunnel::GetTunnelStore().tunnelDepth = 75.0f * 1000;
  tunnel::CastTunnelGrid();
  for (auto _ : state) {
    tunnel::DrawTunnel();
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_TunnelFill)->Unit(benchmark::kMicrosecond);

void BM_ParticlesFrame(benchmark::State& state) {
  REQUIRE_SCENES(state);
  ScratchBackBuffer frame;
  uint8_t c = 0;
  for (auto _ : state) {
    c += 2;
    particles::DrawParticlesFrame(c);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_ParticlesFrame)->Unit(benchmark::kMicrosecond);

// Position 61: the plane, the title and the first name, and the smoothing.
void BM_CreditsFrame(benchmark::State& state) {
  REQUIRE_SCENES(state);
  ScratchBackBuffer frame;
  for (auto _ : state) {
    credits::DrawCreditsFrame(61);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_CreditsFrame)->Unit(benchmark::kMicrosecond);

// The credits' plane alone: the grid of a frame well into the scene, drawn and mirrored.
void BM_CreditsMirroredPlane(benchmark::State& state) {
  REQUIRE_SCENES(state);
  ScratchBackBuffer frame;
  credits::GetCreditsStore().planeScroll = 5000;
  credits::FillPlaneGrid();
  for (auto _ : state) {
    credits::DrawMirroredPlane();
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_CreditsMirroredPlane)->Unit(benchmark::kMicrosecond);

// The finale while dimming: the clear, the blend, the shift, and the noise bursts as they come.
void BM_FinaleFrame(benchmark::State& state) {
  REQUIRE_SCENES(state);
  ScratchBackBuffer frame;
  SeedRandom(1);
  finale::FinaleState fin;
  for (auto _ : state) {
    finale::DrawFinaleFrame(fin, 68);
    if (fin.dimming < -255) fin.dimming = 0;
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_FinaleFrame)->Unit(benchmark::kMicrosecond);

// A frame with a full noise burst: the finale's heaviest.
void BM_FinaleBurstFrame(benchmark::State& state) {
  REQUIRE_SCENES(state);
  ScratchBackBuffer frame;
  SeedRandom(1);
  finale::FinaleState fin;
  for (auto _ : state) {
    fin.noise = 150;
    finale::DrawFinaleFrame(fin, 68);
    fin.dimming = 0;
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_FinaleBurstFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
