// The blobs: the kernel, the light spot, the splats and bounces, the shading, the fades, and
// the scene played on the headless machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/video.h"
#include "scenes/blobs.h"
#include "scenes/blobs_internal.h"
#include "show/random.h"
#include "tests/engine2d/engine2d_test.h"
#include "tests/support/archive_refusal.h"
#include "tests/support/scene_run.h"
#include "tests/support/show_format.h"

using namespace quillmere;
using namespace quillmere::blobs;

namespace {

constexpr int W = 320;

class BlobsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
  void SetUp() override {
    UseShowPixelFormat();
    std::memset(GetBlobsStore().blobField, 0, sizeof GetBlobsStore().blobField);
  }
  ScratchBackBuffer frame;
};

TEST_F(BlobsTest, KernelIsFlatInTheMiddleAndFallsToZeroAtItsRim) {
  ReadBlobData();
  EXPECT_EQ(GetBlobsStore().blobKernel[100][100], 255);
  EXPECT_EQ(GetBlobsStore().blobKernel[100][71], 255);  // d = 29: still above 255 before the clamp
  EXPECT_EQ(GetBlobsStore().blobKernel[100][30], 65);   // d = 70: 160 cos(0.7 pi) + 160 = 65.95
  EXPECT_EQ(GetBlobsStore().blobKernel[100][0], 0);     // d = 100
  EXPECT_EQ(GetBlobsStore().blobKernel[0][0], 0);       // outside the circle
  EXPECT_EQ(GetBlobsStore().blobKernel[30][100], GetBlobsStore().blobKernel[100][30]);
}

TEST_F(BlobsTest, TheArchivesStartPositionsRestAtRadiusFourteen) {
  ReadBlobData();
  int inBand = 0;
  for (const Blob& blob : GetBlobsStore().blobs) {
    EXPECT_EQ(blob.radius, 14);
    EXPECT_EQ(blob.xSpeed, 0);
    EXPECT_EQ(blob.ySpeed, 0);
    inBand += blob.x >= 0 && blob.x <= 319 && blob.y >= 20 && blob.y <= 179;
  }
  EXPECT_EQ(inBand, BlobCount);
}

TEST_F(BlobsTest, TableReadsFromAByteBuffer) {
  std::vector<uint8_t> data(904, 0);
  data[8 * 112] = 0xFE;  // blob 112: x = -2 (little-endian), y = 0x00010000
  data[8 * 112 + 1] = 0xFF;
  data[8 * 112 + 2] = 0xFF;
  data[8 * 112 + 3] = 0xFF;
  data[8 * 112 + 6] = 0x01;
  FILE* stream = fmemopen(data.data(), data.size(), "rb");
  ASSERT_NE(stream, nullptr);
  ReadBlobTable(stream);
  std::fclose(stream);
  EXPECT_EQ(GetBlobsStore().blobs[112].x, -2);
  EXPECT_EQ(GetBlobsStore().blobs[112].y, 65536);
  EXPECT_EQ(GetBlobsStore().blobs[0].x, 0);
  EXPECT_EQ(GetBlobsStore().blobs[112].radius, 14);
}

TEST_F(BlobsTest, LightSpotIsAConeThroughTheRamp) {
  BuildLightSpot();
  EXPECT_EQ(GetBlobsStore().lightSpot[128][128], LookupPixel(254, 255, 255));  // v = 1: C[255]
  EXPECT_EQ(GetBlobsStore().lightSpot[128][192], LookupPixel(0, 127, 254));    // v = 0.5: C[127]
  EXPECT_EQ(GetBlobsStore().lightSpot[128][224], LookupPixel(0, 63, 126));     // v = 0.25: C[63]
  EXPECT_EQ(GetBlobsStore().lightSpot[0][0], 0);                                // outside: black
  EXPECT_EQ(GetBlobsStore().lightSpot[255][128], GetBlobsStore().lightSpot[128][255]);
}

struct BounceCase {
  Blob before;
  Blob after;
};
class BounceTest : public BlobsTest, public ::testing::WithParamInterface<BounceCase> {};

TEST_P(BounceTest, BlobsStopAtTheBandsEdgesWithTheirSpeedReversed) {
  for (Blob& blob : GetBlobsStore().blobs) blob = {160, 100, 10, 0, 0};
  GetBlobsStore().blobs[7] = GetParam().before;
  MoveAndSplatBlobs();
  const Blob& b = GetBlobsStore().blobs[7];
  const Blob& e = GetParam().after;
  EXPECT_EQ(b.x, e.x);
  EXPECT_EQ(b.y, e.y);
  EXPECT_EQ(b.xSpeed, e.xSpeed);
  EXPECT_EQ(b.ySpeed, e.ySpeed);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, BounceTest,
    ::testing::Values(BounceCase{{-3, 100, 14, -2, 0}, {0, 100, 14, 2, 0}},
                      BounceCase{{318, 100, 14, 5, 0}, {319, 100, 14, -5, 0}},
                      BounceCase{{100, 22, 14, 0, -3}, {100, 20, 14, 0, 3}},
                      BounceCase{{100, 178, 14, 0, 4}, {100, 179, 14, 0, -4}},
                      BounceCase{{0, 20, 14, 0, 0}, {0, 20, 14, 0, 0}},
                      BounceCase{{319, 179, 14, 0, 0}, {319, 179, 14, 0, 0}},
                      // y = 19 is pulled onto row 20 even at rest; 500 onto 319.
                      BounceCase{{500, 19, 14, 0, 0}, {319, 20, 14, 0, 0}}));

TEST_F(BlobsTest, SplatsShrinkTheKernelAndKeepTheirShapeAtTheBorder) {
  ReadBlobData();
  GetBlobsStore().blobs[0] = {200, 100, 14, 0, 0};
  for (int i = 1; i < BlobCount; ++i) GetBlobsStore().blobs[i] = {0, 100, 14, 0, 0};
  MoveAndSplatBlobs();
  const int32_t step = (199 * 65536) / 28;
  // The lone blob: column xx = 200 - 14 + c samples kernel column (c step) >> 16.
  for (int r : {0, 5, 14, 27})
    for (int c : {0, 9, 14, 27})
      EXPECT_EQ(GetBlobsStore().blobField[86 + r][186 + c], GetBlobsStore().blobKernel[(r * step) >> 16][(c * step) >> 16]);
  EXPECT_EQ(GetBlobsStore().blobField[100][214], 0);  // 2r wide: the column x + r is not covered
  EXPECT_EQ(GetBlobsStore().blobField[85][200], 0);
  // 112 blobs at x = 0: the visible half keeps the kernel's right half, summed and held at 255.
  for (int c = 0; c < 14; ++c) {
    const uint32_t one = GetBlobsStore().blobKernel[(14 * step) >> 16][((14 + c) * step) >> 16];
    EXPECT_EQ(GetBlobsStore().blobField[100][c], std::min<uint32_t>(255, one * 112)) << c;
  }
  EXPECT_EQ(GetBlobsStore().blobField[100][50], 0);
}

TEST_F(BlobsTest, FlatFieldShowsTheSpotOffsetByTheLight) {
  BuildLightSpot();
  std::fill(frame.data(), frame.data() + W * 200, 0x5555);
  GetBlobsStore().blobField[9][5] = 77;    // not read, not cleared
  GetBlobsStore().blobField[50][40] = 60;  // read this frame, cleared for the next
  RenderBumpField(200.7f, 150.2f);
  // sx = -(x - 200), sy = -(y - 150); negative slopes select the rim, index 255.
  EXPECT_EQ(BackBuffer[100 * W + 100], GetBlobsStore().lightSpot[50][100]);
  EXPECT_EQ(BackBuffer[150 * W + 200], GetBlobsStore().lightSpot[0][0]);
  EXPECT_EQ(BackBuffer[100 * W + 250], GetBlobsStore().lightSpot[50][255]);
  EXPECT_EQ(BackBuffer[170 * W + 100], GetBlobsStore().lightSpot[255][100]);
  // The field's slope at (39, 50): sx = 60 - 0 - (39 - 200) = 221; at (41, 50) it is 99.
  EXPECT_EQ(BackBuffer[50 * W + 39], GetBlobsStore().lightSpot[100][221]);
  EXPECT_EQ(BackBuffer[50 * W + 41], GetBlobsStore().lightSpot[100][99]);
  EXPECT_EQ(BackBuffer[49 * W + 40], GetBlobsStore().lightSpot[60 + 101][160]);  // sy = 60 - 0 - (49 - 150)
  // Columns 0 and 319 and the bars are not written.
  EXPECT_EQ(BackBuffer[100 * W + 0], 0x5555);
  EXPECT_EQ(BackBuffer[100 * W + 319], 0x5555);
  EXPECT_EQ(BackBuffer[19 * W + 100], 0x5555);
  EXPECT_EQ(BackBuffer[180 * W + 100], 0x5555);
  EXPECT_EQ(GetBlobsStore().blobField[50][40], 0);
  EXPECT_EQ(GetBlobsStore().blobField[9][5], 77);
}

TEST_F(BlobsTest, ShiftBandClampsEachComponentInTheBandOnly) {
  std::fill(frame.data(), frame.data() + W * 200, LookupPixel(200, 100, 40));
  ShiftBand(80);
  EXPECT_EQ(BackBuffer[20 * W], LookupPixel(255, 180, 120));
  EXPECT_EQ(BackBuffer[179 * W + 319], LookupPixel(255, 180, 120));
  EXPECT_EQ(BackBuffer[19 * W], LookupPixel(200, 100, 40));
  ShiftBand(-240);  // red 248 as the 16-bit pixel holds it
  EXPECT_EQ(BackBuffer[100 * W], LookupPixel(8, 0, 0));
}

TEST_F(BlobsTest, ShiftBandMatchesTheLookupOfEveryPixelValueInBothFormats) {
  for (const int bits : {16, 15}) {
    BitsPerPixel = uint8_t(bits);
    SetUpPixelFormat();
    for (const int32_t level : {0, 1, -1, 5, -5, 80, -240, 255, 260, -300})
      for (const int fill : {0, 1}) {
        for (int i = 0; i < W * 200; ++i) frame.data()[i] = uint16_t(i + fill * 51200);
        const std::vector<uint16_t> start(frame.data(), frame.data() + W * 200);
        ShiftBand(level);
        auto clamp = [](int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
        for (int i = 0; i < W * 200; ++i) {
          const uint16_t p = start[i];
          const uint16_t want = i >= 20 * W && i < 180 * W
                                    ? LookupPixel(clamp(PixelRed[p] + level), clamp(PixelGreen[p] + level),
                                                  clamp(PixelBlue[p] + level))
                                    : p;
          ASSERT_EQ(frame.data()[i], want) << bits << " " << level << " " << p;
        }
      }
  }
  UseShowPixelFormat();
}

// The splat and the shading as first written, pixel by pixel, to hold the row-wise ones to.
void SplatAsWritten(const Blob& blob) {
  const int32_t r = blob.radius;
  const int32_t step = (199 * 65536) / (2 * r);
  int32_t rowAcc = 0;
  for (int32_t yy = blob.y - r; yy < blob.y + r; ++yy, rowAcc += step) {
    if (yy < 0 || yy > 199) continue;
    int32_t colAcc = 0;
    for (int32_t xx = blob.x - r; xx < blob.x + r; ++xx, colAcc += step) {
      if (xx < 0 || xx > 319) continue;
      const uint32_t sum = GetBlobsStore().blobField[yy][xx] + GetBlobsStore().blobKernel[rowAcc >> 16][colAcc >> 16];
      GetBlobsStore().blobField[yy][xx] = uint16_t(sum > 255 ? 255 : sum);
    }
  }
}

void RenderAsWritten(float lx, float ly) {
  const int32_t LX = int32_t(lx), LY = int32_t(ly);
  for (int32_t y = 20; y <= 179; ++y)
    for (int32_t x = 1; x <= 318; ++x) {
      int32_t sx = int32_t(GetBlobsStore().blobField[y][x + 1]) - GetBlobsStore().blobField[y][x - 1] - (x - LX);
      if (sx < 0 || sx > 255) sx = 255;
      int32_t sy = int32_t(GetBlobsStore().blobField[y + 1][x]) - GetBlobsStore().blobField[y - 1][x] - (y - LY);
      if (sy < 0 || sy > 255) sy = 255;
      BackBuffer[y * 320 + x] = GetBlobsStore().lightSpot[sy][sx];
    }
  for (int i = 10 * 320; i < 10 * 320 + 55000; ++i) (&GetBlobsStore().blobField[0][0])[i] = 0;
}

// A field of heights up to `top`, some past 255, as a test's own generator draws them.
void FillField(uint32_t seed, uint32_t top) {
  for (int i = 0; i < 200 * 320; ++i) {
    seed = seed * 1103515245u + 12345u;
    (&GetBlobsStore().blobField[0][0])[i] = uint16_t((seed >> 8) % (top + 1));
  }
}

void MoveAsWritten(Blob& blob) {
  blob.x += blob.xSpeed;
  if (blob.x < 0) {
    blob.x = 0;
    blob.xSpeed = -blob.xSpeed;
  } else if (blob.x > 319) {
    blob.x = 319;
    blob.xSpeed = -blob.xSpeed;
  }
  blob.y += blob.ySpeed;
  if (blob.y <= 19) {
    blob.y = 20;
    blob.ySpeed = -blob.ySpeed;
  } else if (blob.y > 179) {
    blob.y = 179;
    blob.ySpeed = -blob.ySpeed;
  }
}

std::vector<uint16_t> FieldCopy() { return {&GetBlobsStore().blobField[0][0], &GetBlobsStore().blobField[0][0] + 200 * 320}; }

TEST_F(BlobsTest, RowWiseSplatsMatchThePixelByPixelOnes) {
  ReadBlobData();
  // Radii the show uses, the smallest, and ones past the scaled copies (a negative one covers
  // nothing); centres inside, on and past every edge, with speeds that carry them across.
  const int32_t radii[] = {1, 2, 10, 14, 21, 27, 32, 33, 60, 120, -4};
  const int32_t xs[] = {-50, -3, 0, 1, 9, 160, 310, 319, 340};
  const int32_t ys[] = {-9, 0, 19, 20, 25, 100, 175, 179, 199, 260};
  // Fields of zeros, of heights the show makes, and of heights past 255 that a sum must hold.
  for (const uint32_t top : {0u, 255u, 65535u})
    for (int round = 0; round < 8; ++round) {
      for (int i = 0; i < BlobCount; ++i) {
        const int n = i + round * BlobCount;
        GetBlobsStore().blobs[i] = {xs[n % 9], ys[(n / 9) % 10], radii[(n * 7 + round) % 11], n % 9 - 4, n % 11 - 5};
      }
      FillField(top + uint32_t(round), top);
      std::vector<Blob> expected(GetBlobsStore().blobs, GetBlobsStore().blobs + BlobCount);
      const std::vector<uint16_t> start = FieldCopy();
      MoveAndSplatBlobs();
      const std::vector<uint16_t> got = FieldCopy();
      std::copy(start.begin(), start.end(), &GetBlobsStore().blobField[0][0]);
      for (Blob& blob : expected) {
        MoveAsWritten(blob);
        SplatAsWritten(blob);
      }
      ASSERT_EQ(got, FieldCopy()) << top << " " << round;
      for (int i = 0; i < BlobCount; ++i) {
        EXPECT_EQ(GetBlobsStore().blobs[i].x, expected[i].x) << i;
        EXPECT_EQ(GetBlobsStore().blobs[i].y, expected[i].y) << i;
        EXPECT_EQ(GetBlobsStore().blobs[i].xSpeed, expected[i].xSpeed) << i;
        EXPECT_EQ(GetBlobsStore().blobs[i].ySpeed, expected[i].ySpeed) << i;
      }
    }
}

TEST_F(BlobsTest, VectorShadingMatchesThePixelByPixelOne) {
  // Every spot entry its own value, so a slope read one off shows (the real spot's rim is black).
  for (int j = 0; j < 256; ++j)
    for (int k = 0; k < 256; ++k) GetBlobsStore().lightSpot[j][k] = uint16_t(j * 256 + k);
  // Light centres from far left to far right of the band, the field flat, of show heights, and
  // of heights whose slopes overflow 16 bits.
  const float lights[][2] = {{0.5f, 0.5f}, {188.0f, 188.0f}, {200.7f, 150.2f}, {388.9f, 268.0f},
                             {600.0f, 40.0f}, {-30.0f, 300.0f}};
  for (const uint32_t top : {0u, 255u, 65535u})
    for (const auto& light : lights) {
      FillField(top ^ 99u, top);
      const std::vector<uint16_t> start = FieldCopy();
      std::fill(frame.data(), frame.data() + W * 200, 0x5555);
      RenderBumpField(light[0], light[1]);
      const std::vector<uint16_t> picture(frame.data(), frame.data() + W * 200);
      const std::vector<uint16_t> field = FieldCopy();
      std::copy(start.begin(), start.end(), &GetBlobsStore().blobField[0][0]);
      std::fill(frame.data(), frame.data() + W * 200, 0x5555);
      RenderAsWritten(light[0], light[1]);
      ASSERT_EQ(picture, std::vector<uint16_t>(frame.data(), frame.data() + W * 200))
          << top << " " << light[0];
      ASSERT_EQ(field, FieldCopy());
    }
}

// The scene on the headless machine from a fresh load, with the first generator seeded.
SceneRun RunBlobs(int position, double seconds) {
  SceneRunSteps steps;
  steps.beforeLoad = [] {
    GetBlobsStore().blobTime = 0;
    GetBlobsStore().blobsReleased = 0;
    std::fill(BackBuffer, BackBuffer + W * 200, 0x1234);
  };
  steps.beforePlay = [] { SeedRandom(1); };
  steps.settleRefreshes = 3;
  return RunSceneHeadless(LoadBlobs, PlayBlobs, nullptr, position, seconds, steps);
}

std::vector<std::vector<uint16_t>> Distinct(const std::vector<std::vector<uint16_t>>& frames) {
  std::vector<std::vector<uint16_t>> out;
  for (const auto& f : frames)
    if (out.empty() || out.back() != f) out.push_back(f);
  return out;
}

TEST_F(BlobsTest, StillPictureFadesInFromWhite) {
  SceneRun run = RunBlobs(15, 1.2);
  EXPECT_EQ(run.result, 1);
  std::vector<std::vector<uint16_t>> frames = Distinct(run.frames);
  size_t first = 0;
  while (first < frames.size() && frames[first][100 * W + 100] == 0) ++first;
  ASSERT_LT(first + 52, frames.size());
  // Frame 1: the band lifted by 255 is white edge to edge; the bars are black.
  const std::vector<uint16_t>& white = frames[first];
  for (int i = 0; i < W * 200; ++i) {
    const bool band = i >= 20 * W && i < 180 * W;
    ASSERT_EQ(white[i], band ? 0xFFFF : 0) << i;
  }
  // Frame 52 has no lift left: the resting blobs as the field shows them under the light of
  // t = 52, black in the first and last columns.
  ScratchBackBuffer expected;
  ReadBlobData();
  MoveAndSplatBlobs();
  RenderBumpField(float(100 * std::cos(double(52.0f / 10)) + 128 + 160),
                  float(40 * std::sin(double(52.0f / 13)) + 128 + 100));
  for (int y = 20; y < 180; ++y) expected.data()[y * W] = expected.data()[y * W + 319] = 0;
  EXPECT_EQ(frames[first + 51], std::vector<uint16_t>(expected.data(), expected.data() + W * 200));
}

TEST_F(BlobsTest, ReleasesEveryBlobThenEndsAfterTheMark) {
  // Started at the fade's own position, the still and release phases run in full, then one
  // frame each of moving and fading.
  SceneRun run = RunBlobs(22, -1);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(GetBlobsStore().blobsReleased, BlobCount);
  // The same draws in the same order give the same speeds and radii.
  SeedRandom(1);
  for (int i = 0; i < BlobCount; ++i) {
    const int32_t xs = NextRandom() % 14 - 7, ys = NextRandom() % 14 - 7;
    const int32_t r = NextRandom() % 18 + 10;
    EXPECT_EQ(GetBlobsStore().blobs[i].radius, r) << i;
    EXPECT_EQ(std::abs(GetBlobsStore().blobs[i].xSpeed), std::abs(xs)) << i;
    EXPECT_EQ(std::abs(GetBlobsStore().blobs[i].ySpeed), std::abs(ys)) << i;
  }
  float t = 162;
  for (int i = 0; i < BlobCount; ++i) t += 0.21f;
  EXPECT_GE(GetBlobsStore().blobTime, t + 2);
}

struct LoadFailureCase {
  const char* label;
  std::vector<ArchiveEntry> entries;  // empty: no archive
  const char* message;
};
class BlobsLoadFailureTest : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(BlobsLoadFailureTest, EndsInTextModeWithItsMessage) {
  const LoadFailureCase& c = GetParam();
  ScratchDirectory dir;
  if (!c.entries.empty()) WriteBytes(dir.File("quilmere.dat"), Archive(c.entries, uint16_t(c.entries.size())));
  const std::string path = dir.File("");
  EXPECT_FATAL(
      {
        ASSERT_EQ(chdir(path.c_str()), 0);
        ReadBlobData();
      },
      c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlobsLoadFailureTest,
    ::testing::Values(
        LoadFailureCase{"NoArchive", {}, "Resource file not found\\.\n$"},
        LoadFailureCase{"NoEntry", {{"motion.pat", std::vector<uint8_t>(904, 0)}},
                        "Blob.dat file not found in resource - Resource file may be broken\\.\n$"},
        // 112 records and a half: the last read runs past the end of the archive.
        LoadFailureCase{"CutShort", {{"blob.dat", std::vector<uint8_t>(900, 0)}},
                        "Blob.dat file is cut short - Resource file may be broken\\.\n$"}),
    [](const auto& info) { return std::string(info.param.label); });

// An archive that is a FIFO or a directory is said to be one; a FIFO used to block the load.
TEST(BlobsLoadTest, ArchiveThatIsNotAFileIsRefusedAtOnce) {
  ExpectArchiveThatIsNotAFileRefused([] { ReadBlobData(); });
}

}  // namespace
