// The show's table of fast routines: forcing the baseline puts the plain routines in every slot,
// and the chosen row routines give what the plain ones give.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
