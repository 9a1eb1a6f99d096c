// The corridor flight: the pulse, the flash frames, the camera path reader and its refusals,
// the corridor data, and the scene played on the headless machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/video.h"
#include "engine3d/render3d.h"
#include "engine3d/transform3d.h"
#include "scenes/corridor.h"
#include "scenes/corridor_internal.h"
#include "tests/engine2d/engine2d_test.h"
#include "tests/support/archive_refusal.h"
#include "tests/support/scene_run.h"
#include "tests/support/show_format.h"

using namespace kelva2d;
using namespace zenthar3d;
using namespace quillmere;
using namespace quillmere::corridor;

namespace {

constexpr int W = 320;

struct FlashCase {
  uint32_t i, n;
  int count;
};
class FlashTest : public ::testing::TestWithParam<FlashCase> {};

TEST_P(FlashTest, FixedFramesAndTheLastSeventyAreInverted) {
  EXPECT_EQ(FlashCount(GetParam().i, GetParam().n), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FlashTest,
    ::testing::Values(FlashCase{309, 2000, 0}, FlashCase{310, 2000, 1}, FlashCase{325, 2000, 1},
                      FlashCase{326, 2000, 0}, FlashCase{505, 2000, 1}, FlashCase{903, 2000, 1},
                      FlashCase{914, 2000, 0}, FlashCase{918, 2000, 1}, FlashCase{940, 2000, 1},
                      // A path of 1000: from 930 on the last condition holds too, so 935..940
                      // are inverted twice and look normal.
                      FlashCase{929, 1000, 0}, FlashCase{930, 1000, 1}, FlashCase{935, 1000, 2},
                      FlashCase{998, 1000, 1},
                      // Fewer than 70 records: never the last condition.
                      FlashCase{5, 69, 0}, FlashCase{0, 70, 1}));

TEST(CorridorPulseTest, BiasRisesThenSwingsEveryTwentyEightFrames) {
  ColourBias[0] = 20;
  ColourBias[1] = 20;
  ColourBias[2] = 30;
  CorridorPulse pulse;
  std::vector<int32_t> red, blue;
  for (int frame = 0; frame < 400; ++frame) {
    StepPulse(pulse);
    red.push_back(ColourBias[0]);
    blue.push_back(ColourBias[2]);
  }
  EXPECT_EQ(red[0], 21);
  EXPECT_EQ(blue[0], 31);
  EXPECT_EQ(red[29], 50);  // a = 30
  EXPECT_EQ(*std::min_element(red.begin(), red.end()), -6);
  EXPECT_EQ(*std::max_element(red.begin(), red.end()), 50);
  EXPECT_EQ(*std::min_element(blue.begin(), blue.end()), 4);
  EXPECT_EQ(*std::max_element(blue.begin(), blue.end()), 60);
  for (int frame = 100; frame < 372; ++frame) EXPECT_EQ(red[frame], red[frame + 28]) << frame;
  EXPECT_EQ(ColourBias[1], ColourBias[0]);
}

class CorridorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
  void TearDown() override { FreeCorridor(); }
};

TEST_F(CorridorTest, ShowDataLoadsIntoTheFiveSlotsAndAPathOfTheMusicsLength) {
  HeadlessConfigure(HeadlessOptions{});
  LoadCorridor();
  EXPECT_GT(GetCorridorStore().corridorLevel.faceCount, 100u);
  EXPECT_LE(GetCorridorStore().corridorLevel.faceCount, 9000u);
  for (uint16_t slot = 0; slot < 5; ++slot) ASSERT_NE(TextureTable[slot].blue, nullptr) << slot;
  for (uint32_t f = 0; f < GetCorridorStore().corridorLevel.faceCount; ++f) ASSERT_LT(GetCorridorStore().corridorLevel.faceTexture[f], 5);
  // The song's corridor section: 8 patterns of 16 rows at speed 6, 105 beats a minute, is
  // 18.29 s: 1280 refreshes at 70 Hz, shown from records 0 to n - 2.
  EXPECT_EQ(GetCorridorStore().motionPath.count, 1281u);
  // The camera never leaves the corridor's height, nor steps further than a few units a frame.
  for (uint32_t i = 1; i < GetCorridorStore().motionPath.count; ++i) {
    ASSERT_GT(GetCorridorStore().motionPath.positionY[i], -40.0f);
    ASSERT_LT(GetCorridorStore().motionPath.positionY[i], 40.0f);
    const float dx = GetCorridorStore().motionPath.positionX[i] - GetCorridorStore().motionPath.positionX[i - 1];
    const float dz = GetCorridorStore().motionPath.positionZ[i] - GetCorridorStore().motionPath.positionZ[i - 1];
    ASSERT_LT(dx * dx + dz * dz, 36.0f) << i;
  }
}

struct PathFailureCase {
  const char* label;
  std::vector<ArchiveEntry> entries;  // empty: no archive
  const char* message;
};
class MotionPathFailureTest : public ::testing::TestWithParam<PathFailureCase> {};

TEST_P(MotionPathFailureTest, EndsWithItsMessage) {
  const PathFailureCase& c = GetParam();
  ScratchDirectory dir;
  if (!c.entries.empty())
    WriteBytes(dir.File("quilmere.dat"), Archive(c.entries, uint16_t(c.entries.size())));
  const std::string path = dir.File("");
  EXPECT_FATAL(
      {
        ASSERT_EQ(chdir(path.c_str()), 0);
        LoadMotionPath();
      },
      c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MotionPathFailureTest,
    ::testing::Values(
        PathFailureCase{"NoArchive", {}, "Resource file not found\\.\n$"},
        PathFailureCase{"NoEntry", {{"blob.dat", std::vector<uint8_t>(904, 0)}},
                        "motion\\.pat file not found in resource - Resource file may be broken\\.\n$"},
        PathFailureCase{"Empty", {{"motion.pat", std::vector<uint8_t>(23, 0)}},
                        "motion\\.pat file is empty - Resource file may be broken\\.\n$"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MotionPathTest, ASizePastTheArchivesEndIsRefused) {
  // The entry says 48 bytes but the archive ends after 30 of them.
  ScratchDirectory dir;
  std::vector<uint8_t> bytes = Archive({{"motion.pat", std::vector<uint8_t>(48, 0)}}, 1);
  bytes.resize(bytes.size() - 18);
  WriteBytes(dir.File("quilmere.dat"), bytes);
  const std::string path = dir.File("");
  EXPECT_FATAL(
      {
        ASSERT_EQ(chdir(path.c_str()), 0);
        LoadMotionPath();
      },
      "motion\\.pat file is cut short - Resource file may be broken\\.\n$");
}

TEST(MotionPathTest, RecordsAreSixFloatsAndARemainderIsIgnored) {
  ScratchDirectory dir;
  std::vector<uint8_t> data;
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 6; ++k) {
      const float v = float(10 * r + k) + 0.5f;
      uint8_t b[4];
      std::memcpy(b, &v, 4);
      data.insert(data.end(), b, b + 4);
    }
  data.insert(data.end(), {1, 2, 3, 4, 5});  // 5 bytes that make no record
  WriteBytes(dir.File("quilmere.dat"), Archive({{"motion.pat", data}}, 1));
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.File("").c_str()), 0);
  LoadMotionPath();
  ASSERT_EQ(chdir(saved), 0);
  ASSERT_EQ(GetCorridorStore().motionPath.count, 2u);
  EXPECT_EQ(GetCorridorStore().motionPath.angleX[0], 0.5f);
  EXPECT_EQ(GetCorridorStore().motionPath.angleZ[0], 2.5f);
  EXPECT_EQ(GetCorridorStore().motionPath.positionX[1], 13.5f);
  EXPECT_EQ(GetCorridorStore().motionPath.positionZ[1], 15.5f);
  FreeCorridor();
}

TEST(MotionPathTest, ReadsFromAByteBuffer) {
  std::vector<uint8_t> data(3 * 24, 0);
  const float y = -7.25f;
  std::memcpy(&data[2 * 24 + 16], &y, 4);  // record 2, position y
  FILE* stream = fmemopen(data.data(), data.size(), "rb");
  ASSERT_NE(stream, nullptr);
  ReadMotionPath(stream, 3 * 24);
  std::fclose(stream);
  ASSERT_EQ(GetCorridorStore().motionPath.count, 3u);
  EXPECT_EQ(GetCorridorStore().motionPath.positionY[2], -7.25f);
  FreeCorridor();
}

// The scene on the headless machine with the renderer set up as the shell sets it up.
SceneRun RunCorridor(double seconds, uint32_t records) {
  SceneRunSteps steps;
  steps.beforeLoad = [] {
    Close3d();
    ::testing::internal::CaptureStdout();
    Init3d(320, 200, 16, 4, 1);
    ::testing::internal::GetCapturedStdout();
    std::fill(BackBuffer, BackBuffer + W * 200, 0x1234);
  };
  steps.beforePlay = [records] {
    if (records > 0) GetCorridorStore().motionPath.count = records;  // a shorter path than the show's
  };
  steps.settleRefreshes = 3;
  return RunSceneHeadless(LoadCorridor, PlayCorridor, nullptr, 23, seconds, steps);
}

TEST_F(CorridorTest, FirstFrameIsTheCorridorFromRecordZeroUnderTheFirstBias) {
  SceneRun run = RunCorridor(0.25, 0);
  EXPECT_EQ(run.result, 1);
  size_t first = 0;
  while (first < run.frames.size() && run.frames[first][100 * W + 160] == 0x0000 &&
         run.frames[first][50 * W + 10] == 0x0000)
    ++first;
  ASSERT_LT(first, run.frames.size());
  // The same frame from the engine directly: a fresh depth buffer, the bias before its first
  // pulse, parity 0, the camera at record 0.
  Close3d();
  ::testing::internal::CaptureStdout();
  Init3d(320, 200, 16, 4, 1);
  ::testing::internal::GetCapturedStdout();
  ScratchBackBuffer expected;
  ColourBias[0] = 20;
  ColourBias[1] = 20;
  ColourBias[2] = 30;
  SetCameraFromPath(0);
  zenthar3d::RenderLevel3d(&GetCorridorStore().corridorLevel);
  ASSERT_EQ(run.frames[first], std::vector<uint16_t>(expected.data(), expected.data() + W * 200));
  // Most of the picture is corridor, not the black of the far end.
  int lit = 0;
  for (uint16_t p : run.frames[first]) lit += p != 0;
  EXPECT_GT(lit, W * 200 * 3 / 4);
  Close3d();
}

TEST_F(CorridorTest, AShortPathShowsAllButItsLastRecordThenEnds) {
  SceneRun run = RunCorridor(-1, 4);
  EXPECT_EQ(run.result, 0);
  // Records 0, 1 and 2 shown; the camera stays at record 2; the parity advanced three times.
  EXPECT_EQ(CameraPosition[0], GetCorridorStore().motionPath.positionX[2]);
  EXPECT_EQ(CameraPosition[2], GetCorridorStore().motionPath.positionZ[2]);
  EXPECT_EQ(ZSignParity, 3);
  // The pulse rose three times; fewer than 70 records flash nothing.
  EXPECT_EQ(ColourBias[0], 23);
  EXPECT_EQ(ColourBias[2], 33);
  Close3d();
}

// An archive that is a FIFO or a directory is said to be one; a FIFO used to block the load.
TEST(MotionPathTest, ArchiveThatIsNotAFileIsRefusedAtOnce) {
  ExpectArchiveThatIsNotAFileRefused([] { LoadMotionPath(); });
}

}  // namespace
