// The show's table of fast routines: forcing the baseline puts the plain routines in every slot,
// and the chosen row routines give what the plain ones give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/video.h"
#include "platform/cpu.h"
#include "show/kernels.h"
#include "show/random.h"

using namespace quillmere;

namespace {

TEST(QuillmereKernels, ForcingTheBaselineFillsThePlainRoutines) {
  const bool saved = CpuBaselineForced();
  CpuUseBaseline(true);
  EXPECT_EQ(Kernels.noiseOnFields565, &NoiseThroughTables);
  EXPECT_EQ(Kernels.noiseOnFields555, &NoiseThroughTables);
  EXPECT_EQ(Kernels.smoothOnFields565, &SmoothRowsThroughTables);
  EXPECT_EQ(Kernels.smoothOnFields555, &SmoothRowsThroughTables);
  EXPECT_EQ(Kernels.castCloudRay, &clouds::CastCloudRayBaseline);
  EXPECT_EQ(Kernels.castCloudGrid, &clouds::CastCloudGridBaseline);
  EXPECT_EQ(Kernels.castTunnelGrid, &tunnel::CastTunnelGridPlain);
  EXPECT_EQ(Kernels.addHeldAt255, &blobs::AddHeldAt255Plain);
  EXPECT_EQ(Kernels.renderBumpRow, &blobs::RenderBumpRowPlain);
  EXPECT_EQ(Kernels.traceLine, &mirrorball::TraceLinePlain);
  EXPECT_EQ(Kernels.drawMirroredPlane, &credits::DrawMirroredPlanePlain);
  EXPECT_EQ(Kernels.prepareCloudLine, &clouds::PrepareCloudLinePlain);
  EXPECT_EQ(Kernels.prepareTunnelLine, &tunnel::PrepareTunnelLinePlain);
  EXPECT_EQ(Kernels.rowTexelIndices, &rotozoom::RowTexelIndicesPlain);
  EXPECT_EQ(Kernels.waterRowTexels, &water::WaterRowTexelsPlain);
  CpuUseBaseline(saved);
}

// The splat row at every length around the eight-entry steps: entries and kernels from 0 to
// 65535, so that sums pass 255 and 65535.
TEST(QuillmereKernels, ChosenSplatRowAddsAsThePlainOne) {
  std::mt19937 random(5);
  for (int n = 0; n <= 40; ++n) {
    std::vector<uint16_t> field(n), kernel(n);
    for (int k = 0; k < n; ++k) {
      field[k] = uint16_t(random() % 4 == 0 ? random() : random() % 300);
      kernel[k] = uint16_t(random() % 4 == 0 ? random() : random() % 300);
    }
    std::vector<uint16_t> want = field;
    blobs::AddHeldAt255Plain(want.data(), kernel.data(), n);
    Kernels.addHeldAt255(field.data(), kernel.data(), n);
    ASSERT_EQ(field, want) << "length " << n;
  }
}

// The bump row with slopes inside and outside 0..255, the light left of, on and right of the
// row and above and below it.
TEST(QuillmereKernels, ChosenBumpRowDrawsAsThePlainOne) {
  std::mt19937 random(6);
  std::vector<uint16_t> spot(256 * 256);
  for (uint16_t& s : spot) s = uint16_t(random());
  for (int32_t lx : {-400, 0, 3, 160, 318, 700})
    for (int32_t dy : {-300, -20, 0, 1, 100, 400}) {
      std::vector<uint16_t> above(320), row(320), below(320);
      for (int x = 0; x < 320; ++x) {
        above[x] = uint16_t(random() % 256);
        row[x] = uint16_t(random() % 256);
        below[x] = uint16_t(random() % 256);
      }
      std::vector<uint16_t> want(320, 7), have(320, 7);
      blobs::RenderBumpRowPlain(want.data(), above.data(), row.data(), below.data(), spot.data(),
                                lx, dy);
      Kernels.renderBumpRow(have.data(), above.data(), row.data(), below.data(), spot.data(), lx,
                            dy);
      ASSERT_EQ(have, want) << "light column " << lx << " height " << dy;
    }
}

// The smoothing and the noise on the fields, for both layouts, against the plain routines
// through the tables themselves: random pictures, smooth patches where the rounding of the
// mean decides, and row ranges on either side of the eight-row bands.
TEST(QuillmereKernels, ChosenFieldRoutinesGiveThePlainRoutinesPixels) {
  using namespace kelva2d;
  std::vector<uint16_t> frame(320 * 200), start;
  uint16_t* const saved = BackBuffer;
  BackBuffer = frame.data();
  for (int bits : {16, 15}) {
    BitsPerPixel = uint8_t(bits);
    BytesPerPixel = 2;
    SetUpPixelFormat();
    ASSERT_EQ(TableFields, bits);
    const auto smooth = bits == 16 ? Kernels.smoothOnFields565 : Kernels.smoothOnFields555;
    const auto noise = bits == 16 ? Kernels.noiseOnFields565 : Kernels.noiseOnFields555;
    std::mt19937 random{uint32_t(bits)};
    for (auto [first, last] : {std::pair{1, 198}, {1, 178}, {3, 17}, {190, 198}, {57, 57}, {5, 4}}) {
      for (uint16_t& p : frame) p = uint16_t(random());
      for (int y = 60; y < 120; ++y)
        for (int x = 40; x < 200; ++x) frame[y * 320 + x] = uint16_t((x * 7 + y * 3) * 37);
      start = frame;
      SmoothRowsThroughTables(first, last);
      const std::vector<uint16_t> want = frame;
      frame = start;
      smooth(first, last);
      ASSERT_EQ(frame, want) << bits << "-bit rows " << first << " to " << last;
    }
    for (int strength : {0, 1, 100, 200, 255}) {
      for (uint16_t& p : frame) p = uint16_t(random());
      start = frame;
      SeedRandom(uint32_t(strength + 3));
      NoiseThroughTables(strength);
      const std::vector<uint16_t> want = frame;
      frame = start;
      SeedRandom(uint32_t(strength + 3));
      noise(strength);
      ASSERT_EQ(frame, want) << bits << "-bit strength " << strength;
    }
  }
  BackBuffer = saved;
  BitsPerPixel = 16;
  SetUpPixelFormat();
}

// A 32-bit value that is often near the wrap (either sign's limit) or tiny, else anything.
int32_t Wild32(std::mt19937& random) {
  switch (random() % 4) {
    case 0: return int32_t(0x7FFFFF00u + random() % 512);
    case 1: return int32_t(random() % 2001) - 1000;
    default: return int32_t(random());
  }
}

// The clouds' block line: edges anywhere in the 32-bit range, so that the differences wrap and
// the shifts meet negative steps, and lifts on both sides of the held range and inside it.
TEST(QuillmereKernels, ChosenCloudLineGivesThePlainEntries) {
  std::mt19937 random(7);
  for (int n : {-200, -131, 0, 122, 255}) {
    for (int round = 0; round < 20; ++round) {
      int32_t u[81], v[81], s[81];
      for (int c = 0; c < 81; ++c) {
        u[c] = Wild32(random);
        v[c] = Wild32(random);
        s[c] = round % 2 ? n + int32_t(random() % 1200) - 600 : Wild32(random);
      }
      std::vector<uint32_t> want(320, 1), have(320, 2);
      clouds::PrepareCloudLinePlain(u, v, s, n, want.data());
      Kernels.prepareCloudLine(u, v, s, n, have.data());
      ASSERT_EQ(have, want) << "lift " << n << " round " << round;
    }
  }
}

// The tunnel's block line: coordinates of both signs with fractions, steps that cross whole
// texels, and values no 32-bit integer holds (huge, infinite, NaN), which both give texel 0.
TEST(QuillmereKernels, ChosenTunnelLineGivesThePlainTexels) {
  std::mt19937 random(8);
  std::uniform_real_distribution<float> spread(-3000.0f, 3000.0f);
  const float wild[] = {3e9f, -3e9f, 2147483520.0f, -2147483648.0f,
                        std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()};
  for (int round = 0; round < 40; ++round) {
    float u[81], v[81];
    for (int c = 0; c < 81; ++c) {
      u[c] = spread(random);
      v[c] = spread(random) / 10;
      if (round % 4 == 3 && random() % 8 == 0) (random() % 2 ? u : v)[c] = wild[random() % 6];
    }
    std::vector<uint32_t> want(320, 1), have(320, 2);
    tunnel::PrepareTunnelLinePlain(u, v, want.data());
    Kernels.prepareTunnelLine(u, v, have.data());
    ASSERT_EQ(have, want) << "round " << round;
  }
}

// The rotozoom's row: starts and steps anywhere in 32 bits, so that both coordinates wrap along
// the row, and the steps of no turn at all.
TEST(QuillmereKernels, ChosenRotozoomRowGivesThePlainIndices) {
  std::mt19937 random(9);
  for (int round = 0; round < 40; ++round) {
    const uint32_t u = uint32_t(Wild32(random)), v = uint32_t(Wild32(random));
    const uint32_t p = round == 0 ? 0 : uint32_t(Wild32(random));
    const uint32_t q = round == 0 ? 0 : uint32_t(Wild32(random));
    std::vector<uint32_t> want(320, 1), have(320, 2);
    rotozoom::RowTexelIndicesPlain(u, v, p, q, want.data());
    Kernels.rowTexelIndices(u, v, p, q, have.data());
    ASSERT_EQ(have, want) << "round " << round;
  }
}

// The water's row: any 16-bit swings, displacements and row offsets, so that both sums pass
// 255 and 65535.
TEST(QuillmereKernels, ChosenWaterRowGivesThePlainIndices) {
  std::mt19937 random(10);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint16_t> column(320), across(320), down(256);
    for (uint16_t& c : column) c = uint16_t(round % 2 ? random() : random() % 400);
    for (uint16_t& a : across) a = uint16_t(random());
    for (uint16_t& d : down) d = uint16_t(random());
    const uint16_t rowOffset = uint16_t(round % 2 ? random() : random() % 200);
    std::vector<uint16_t> want(320, 1), have(320, 2);
    water::WaterRowTexelsPlain(column.data(), across.data(), down.data(), rowOffset, want.data());
    Kernels.waterRowTexels(column.data(), across.data(), down.data(), rowOffset, have.data());
    ASSERT_EQ(have, want) << "round " << round;
  }
}

}  // namespace
