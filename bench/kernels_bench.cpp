// Each fast routine of the show's table in the frame of the scene that uses it, against the
// same frame with that one slot set back to its plain routine: argument 0 draws with the routine
// the table chose, 1 with the plain one, so that a routine's gain is read off its own scene's
// frame (the gain a routine must show to stay). Where the table holds the plain routine anyway
// (QM_CPU=baseline, another processor) both rows draw the same and the label says so.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>

#include "engine2d/draw.h"
#include "scenes/blobs.h"
#include "scenes/blobs_internal.h"
#include "scenes/clouds.h"
#include "scenes/clouds_internal.h"
#include "scenes/credits.h"
#include "scenes/credits_internal.h"
#include "scenes/mirrorball_internal.h"
#include "scenes/rotozoom.h"
#include "scenes/rotozoom_internal.h"
#include "scenes/tunnel.h"
#include "scenes/tunnel_internal.h"
#include "scenes/water.h"
#include "scenes/water_internal.h"
#include "show/kernels.h"
#include "show/random.h"
#include "tests/support/show_format.h"

using namespace kelva2d;
using namespace quillmere;

namespace {

// The show's display tables and drawing set, and the scenes with fast routines loaded.
bool LoadScenesOnce() {
  static bool loaded = [] {
    UseShowDrawingSet();
    ClipWindow = ClipRect{0, 0, 320, 200};
    if (chdir(QM_DATA_DIR) != 0) return false;
    clouds::LoadClouds();
    mirrorball::LoadMirrorBall();
    blobs::LoadBlobs();
    rotozoom::LoadRotozoom();
    tunnel::LoadTunnel();
    water::LoadWater();
    credits::LoadCredits();
    return true;
  }();
  return loaded;
}

// Runs `frame` with the table as chosen (argument 0) or with the slots `plain` sets back to
// their plain routines (argument 1); the table is restored afterwards.
template <typename Set, typename Frame>
void WithSlot(benchmark::State& state, Set plain, Frame frame) {
  if (!LoadScenesOnce()) {
    state.SkipWithError("no data directory");
    return;
  }
  const QuillmereKernels chosen = Kernels;
  QuillmereKernels reverted = Kernels;
  plain(reverted);
  const bool same = std::memcmp(&chosen, &reverted, sizeof chosen) == 0;
  if (state.range(0) == 1) Kernels = reverted;
  state.SetLabel(state.range(0) == 1 ? "plain" : same ? "chosen: the plain one here" : "chosen");
  ScratchBackBuffer buffer;
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(buffer.data());
  }
  Kernels = chosen;
}

void CloudsCruise() {
  static clouds::CloudsState cruise{clouds::CloudPhase::Cruise, 122};
  clouds::DrawCloudsFrame(cruise);
}

void BM_CloudRaySlots(benchmark::State& state) {
  WithSlot(state, [](QuillmereKernels& k) {
    k.castCloudRay = clouds::CastCloudRayBaseline;
    k.castCloudGrid = clouds::CastCloudGridBaseline;
  }, CloudsCruise);
}
BENCHMARK(BM_CloudRaySlots)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CloudLineSlot(benchmark::State& state) {
  WithSlot(state, [](QuillmereKernels& k) { k.prepareCloudLine = clouds::PrepareCloudLinePlain; },
           CloudsCruise);
}
BENCHMARK(BM_CloudLineSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The tumble: both the grid's turn and the roll change, as in the scene's second half.
void BM_TunnelGridSlots(benchmark::State& state) {
  WithSlot(state, [](QuillmereKernels& k) {
    k.castTunnelGrid = tunnel::CastTunnelGridPlain;
    k.forgetTunnelAngles = ForgetNoTunnelAngles;
  }, [] { tunnel::DrawTunnelFrame(true); });
}
BENCHMARK(BM_TunnelGridSlots)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TunnelLineSlot(benchmark::State& state) {
  WithSlot(state, [](QuillmereKernels& k) { k.prepareTunnelLine = tunnel::PrepareTunnelLinePlain; },
           [] { tunnel::DrawTunnelFrame(true); });
}
BENCHMARK(BM_TunnelLineSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RotozoomRowSlot(benchmark::State& state) {
  rotozoom::RotozoomState turn;
  WithSlot(state, [](QuillmereKernels& k) { k.rowTexelIndices = rotozoom::RowTexelIndicesPlain; },
           [&turn] { rotozoom::DrawRotozoomFrame(turn, false); });
}
BENCHMARK(BM_RotozoomRowSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WaterRowSlot(benchmark::State& state) {
  SeedRandom2(1);
  water::WaterState frames;
  WithSlot(state, [](QuillmereKernels& k) { k.waterRowTexels = water::WaterRowTexelsPlain; },
           [&frames] { water::DrawWaterFrame(frames); });
}
BENCHMARK(BM_WaterRowSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The water's blur is the smoothing of the 5-6-5 fields.
void BM_WaterSmoothingSlot(benchmark::State& state) {
  SeedRandom2(1);
  water::WaterState frames;
  WithSlot(state, [](QuillmereKernels& k) { k.smoothOnFields565 = SmoothRowsThroughTables; },
           [&frames] { water::DrawWaterFrame(frames); });
}
BENCHMARK(BM_WaterSmoothingSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The blobs moving: every blob released, splats and the bump rows every frame.
void BM_BlobsSlots(benchmark::State& state) {
  int32_t fade = 0;
  WithSlot(state, [](QuillmereKernels& k) {
    k.addHeldAt255 = blobs::AddHeldAt255Plain;
    k.renderBumpRow = blobs::RenderBumpRowPlain;
  }, [&fade] {
    if (blobs::GetBlobsStore().blobsReleased < blobs::BlobCount) {
      // Once per run: every blob let go before the frames are timed from there on.
      blobs::ReadBlobData();
      SeedRandom(1);
      blobs::GetBlobsStore().blobTime = 162;
      blobs::GetBlobsStore().blobsReleased = 0;
      while (blobs::GetBlobsStore().blobsReleased < blobs::BlobCount)
        blobs::DrawBlobsFrame(2, &fade);
    }
    blobs::DrawBlobsFrame(3, &fade);
  });
}
BENCHMARK(BM_BlobsSlots)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MirrorBallSlot(benchmark::State& state) {
  if (LoadScenesOnce()) mirrorball::GetMirrorBallStore().lightPos = {0.0f, -30.0f, 0.0f};
  WithSlot(state, [](QuillmereKernels& k) { k.traceLine = mirrorball::TraceLinePlain; }, [] {
    mirrorball::MirrorBallState orbit{mirrorball::MirrorBallPhase::Orbit, 185, 0, 209};
    mirrorball::DrawMirrorBallFrame(orbit);
  });
}
BENCHMARK(BM_MirrorBallSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CreditsPlaneSlot(benchmark::State& state) {
  WithSlot(
      state, [](QuillmereKernels& k) { k.drawMirroredPlane = credits::DrawMirroredPlanePlain; },
      [] { credits::DrawCreditsFrame(61); });
}
BENCHMARK(BM_CreditsPlaneSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
