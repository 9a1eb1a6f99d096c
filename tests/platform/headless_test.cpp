#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/core/machine_info.h"
#include "platform/dpmi.h"
#include "platform/machine.h"
#include "platform/null/headless.h"
#include "platform/null/headless_clock.h"
#include "platform/ports.h"
#include "platform/sys.h"
#include "platform/vcard.h"
#include "platform/video.h"
#include "pc_helpers.h"
#include "tests/support/self_exec.h"

namespace {

struct Frame {
  uint64_t refresh;
  int width, height;
  uint16_t first;
};

class Headless : public ::testing::Test {
 protected:
  std::vector<Frame> frames;
  std::vector<uint16_t> left;
  int leftCount = 0;

  void Configure(HeadlessOptions options = {}) {
    options.onFrame = [this](const uint16_t* p, int w, int h, uint64_t n) { frames.push_back({n, w, h, p[0]}); };
    options.onLeaveGraphics = [this](const uint16_t* p, int w, int h) {
      left.assign(p, p + w * h);
      ++leftCount;
    };
    HeadlessConfigure(options);
  }
  void SetUp() override { Configure(); }
  void Enter16BitMode() { ASSERT_EQ(Ah(Int10(0x4F02, 0x4000 | 0x10E)), 0); }
};

TEST_F(Headless, LonePresentDoesNotWaitAndASecondInTheSameRefreshWaitsForTheNext) {
  uint64_t rate = HeadlessClockRate();
  EXPECT_EQ(rate, 44100u * 70);
  DisplayPace();
  EXPECT_EQ(HeadlessClockNow(), 0u);
  DisplayPace();
  EXPECT_EQ(HeadlessClockNow(), 44100u);
  DisplayPace();
  EXPECT_EQ(HeadlessClockNow(), 2 * 44100u);
  // A frame that took a refresh and a half to draw: its refresh has had no present yet.
  HeadlessAdvance(1.5 / 70);
  uint64_t t = HeadlessClockNow();
  EXPECT_EQ(t, 3 * 44100u + 22050u);
  DisplayPace();
  EXPECT_EQ(HeadlessClockNow(), t);
  DisplayPace();
  EXPECT_EQ(HeadlessClockNow(), 4 * 44100u);
}

TEST_F(Headless, PresentsFasterThanTheRefreshAreHeldToOnePerRefresh) {
  for (int i = 0; i < 140; ++i) DisplayPace();
  EXPECT_EQ(SysMilliseconds(), 139u * 1000 / 70);
}

TEST_F(Headless, EveryRefreshOfGraphicsModeIsAFrameNumberedFromOne) {
  HeadlessAdvance(0.3);  // text mode: no frames
  EXPECT_TRUE(frames.empty());
  Enter16BitMode();
  EXPECT_EQ(HeadlessRefreshes(), 0u);
  VideoMemory()[0] = 0x34;
  VideoMemory()[1] = 0x12;
  HeadlessAdvance(1.0);
  ASSERT_EQ(frames.size(), 70u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].refresh, i + 1);
  EXPECT_EQ(frames[0].width, 320);
  EXPECT_EQ(frames[0].height, 200);
  EXPECT_EQ(frames[0].first, 0x1234);
  EXPECT_EQ(HeadlessRefreshes(), 70u);
}

TEST_F(Headless, FrameRateFollowsTheConfiguredRefresh) {
  HeadlessOptions options;
  options.fps = 50;
  Configure(options);
  EXPECT_EQ(MachineRefreshMilliHz(), 50000u);
  Enter16BitMode();
  HeadlessAdvance(2.0);
  EXPECT_EQ(frames.size(), 100u);
  options.refreshUnknown = true;
  Configure(options);
  EXPECT_EQ(MachineRefreshMilliHz(), 0u);
}

TEST_F(Headless, EightBitModesAreDeliveredAsFiveSixFivePixelsThroughTheDac) {
  ASSERT_EQ(Ah(Int10(0x4F02, 0x4000 | 0x130)), 0);
  OutPortB(0x3C8, 7);
  OutPortB(0x3C9, 63);
  OutPortB(0x3C9, 32);
  OutPortB(0x3C9, 2);
  VideoMemory()[0] = 7;
  HeadlessAdvance(1.0 / 70);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].first, (31 << 11) | (32 << 5) | 1);
}

TEST_F(Headless, DisplayStartChoosesTheFramesFirstLine) {
  Enter16BitMode();
  VideoMemory()[640 * 200] = 0x99;
  Int10(0x4F07, 0, 0, 200);
  HeadlessAdvance(1.0 / 70);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].first, 0x99);
}

TEST_F(Headless, LeavingGraphicsHandsOverTheLastScreen) {
  Enter16BitMode();
  VideoMemory()[2] = 0xAB;
  Int10(0x0003);
  EXPECT_EQ(leftCount, 1);
  ASSERT_EQ(left.size(), 64000u);
  EXPECT_EQ(left[1], 0xAB);
  size_t before = frames.size();
  HeadlessAdvance(1.0);
  EXPECT_EQ(frames.size(), before);  // text mode again: no frames
}

TEST_F(Headless, DelaysAndIdleAdvanceTheVirtualClock) {
  SysDelay(1000);
  EXPECT_EQ(SysMilliseconds(), 1000u);
  SysIdle();
  EXPECT_EQ(HeadlessClockNow(), HeadlessClockRate() + 44100u);  // to the next refresh
}

struct Ticker : HeadlessClockClient {
  uint64_t next, period;
  std::vector<uint64_t> seen;
  Ticker(uint64_t first, uint64_t p) : next(first), period(p) {}
  uint64_t NextEvent() override { return next; }
  void RunUntil(uint64_t now) override {
    while (next <= now) { seen.push_back(next); next += period; }
  }
};

TEST_F(Headless, ClockClientsRunAtTheirOwnEventTimes) {
  Ticker ticker(1000, 30000);
  HeadlessClockAttach(&ticker);
  SysIdle();  // the client's event comes first
  EXPECT_EQ(HeadlessClockNow(), 1000u);
  HeadlessAdvance(1.0 / 70);
  HeadlessClockDetach(&ticker);
  EXPECT_EQ(ticker.seen, (std::vector<uint64_t>{1000, 31000}));
}

int ProgramThatExitsInGraphics() {
  Int10(0x4F02, 0x4000 | 0x10E);
  std::printf("bye\n");
  SysExit(3);
}

TEST_F(Headless, SysExitEndsTheProcessWithItsStatus) {
  EXPECT_EXIT(MachineRun(&ProgramThatExitsInGraphics), ::testing::ExitedWithCode(3), "");
}

TEST_F(Headless, MachineRunReturnsTheProgramsStatusAndLeavesGraphics) {
  static int left;
  left = 0;
  HeadlessOptions options;
  options.onLeaveGraphics = [](const uint16_t*, int, int) { ++left; };
  HeadlessConfigure(options);
  EXPECT_EQ(MachineRun(+[] { Int10(0x4F02, 0x4000 | 0x10E); return 4; }), 4);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(CurrentDisplay().kind, DisplayKind::Text);
}

TEST_F(Headless, ConfigureReturnsToPowerOn) {
  Enter16BitMode();
  SysDelay(500);
  DpmiSetProtectedVector(9, nullptr);
  Configure();
  EXPECT_EQ(CurrentDisplay().kind, DisplayKind::Text);
  EXPECT_EQ(HeadlessClockNow(), 0u);
  EXPECT_NE(DpmiGetProtectedVector(9), nullptr);
  EXPECT_EQ(HeadlessRefreshes(), 0u);
}

}  // namespace

namespace {

std::atomic<int> lazyLast{0};
void LazyHandler() { lazyLast = InPortB(0x60); }

// Engine code called straight from a test, with no HeadlessConfigure and no MachineRun: the
// machine starts on first use with the default options (Enter is pressed for the program).
[[noreturn]] void WaitForEnterInAFreshMachine() {
  DpmiSetProtectedVector(9, &LazyHandler);
  std::printf("Press enter to continue");
  bool mirrored = TextRow(0) == "Press enter to continue";
  while (lazyLast != 0x1C) SysIdle();
  Int10(0x4F02, 0x4000 | 0x10E);
  DisplayPace();
  DisplayPace();
  std::exit(mirrored && HeadlessRefreshes() == 1 ? 0 : 2);
}

TEST(HeadlessDeathTest, StartsOnFirstUseWithoutConfiguration) {
  QM_SKIP_UNLESS_SELF_EXEC();
  std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, never configured
  EXPECT_EXIT(WaitForEnterInAFreshMachine(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
