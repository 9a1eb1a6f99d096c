#include <gtest/gtest.h>

#include <vector>

#include "platform/dpmi.h"
#include "platform/null/headless.h"
#include "platform/ports.h"
#include "platform/sys.h"
#include "pc_helpers.h"

namespace {

std::vector<uint8_t> received;
void RecordingHandler() { received.push_back(InPortB(0x60)); }

constexpr uint8_t Space = 0x39, P = 0x19, Esc = 0x01;
const HeadlessKey PauseKey{0, HeadlessPauseScancode, true};

HeadlessKey At(double seconds, HeadlessKey key) {
  key.seconds = seconds;
  return key;
}

struct Case {
  const char* name;
  std::vector<HeadlessKey> keys;
  bool pauseKeys;
  std::vector<uint8_t> program;  // the bytes the program's handler receives
  uint64_t pausedRefreshes;      // refreshes the two seconds of the program's time take beyond 140
};

TEST(HeadlessPause, PauseKeysStopTheProgramsClockAndReachNothing) {
  const Case cases[] = {
      {"Pause, then P: a pause of 0.7 s lasts 49 refreshes",
       {At(0.5, PauseKey), At(0.8, HeadlessKey{0, Space}), At(1.2, HeadlessKey{0, P})},
       true,
       {Space, Space | 0x80},
       49},
      {"P, then Pause, between two refreshes: whole refreshes",
       {At(0.25, HeadlessKey{0, P}), At(0.51, PauseKey)},
       true,
       {},
       19},
      {"a held P pauses once: its repeats reach nothing", {At(0.5, HeadlessKey{0, P, false, true}), At(1.0, PauseKey)}, true, {}, 35},
      {"Esc resumes, and the program sees it", {At(0.5, PauseKey), At(1.0, HeadlessKey{0, Esc})}, true, {Esc, Esc | 0x80}, 35},
      {"without the pause keys, P is a key as any other", {At(0.5, HeadlessKey{0, P})}, false, {P, P | 0x80}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    HeadlessOptions options;
    options.keys = c.keys;
    options.pauseKeys = c.pauseKeys;
    HeadlessConfigure(options);
    DpmiSetProtectedVector(9, &RecordingHandler);
    Int10(0x4F02, 0x4000 | 0x10E);
    uint64_t start = SysMilliseconds();
    // Two seconds of the program's own time, in small waits as a frame loop makes them.
    for (int i = 0; i < 200; ++i) SysDelay(10);
    EXPECT_EQ(SysMilliseconds() - start, 2000u);
    EXPECT_EQ(received, c.program);
    EXPECT_EQ(HeadlessRefreshes(), 140 + c.pausedRefreshes);
  }
}

TEST(HeadlessPause, APauseThatNothingResumesEndsTheRun) {
  HeadlessOptions options;
  options.keys = {At(0.5, PauseKey)};
  EXPECT_EXIT(
      {
        HeadlessConfigure(options);
        Int10(0x4F02, 0x4000 | 0x10E);
        SysDelay(2000);
      },
      testing::ExitedWithCode(1), "paused, and no key is scripted to resume");
}

}  // namespace
