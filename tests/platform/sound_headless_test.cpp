// The music system on the headless machine: its timer on the virtual clock, the position heard
// to the sample, and the sound handed to the capture in step with the pictures.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/sound_core.h"
#include "platform/dpmi.h"
#include "platform/null/headless.h"
#include "platform/null/headless_clock.h"
#include "platform/null/sound_headless.h"
#include "platform/sound.h"
#include "tests/platform/sound_xm_fixture.h"

namespace {

// A global because the timer callback takes no argument; Start sets it back to zero.
uint32_t Ticks = 0;
void CountTick() { ++Ticks; }

// Moves the virtual clock to exactly `units` since power-on.
void AdvanceToUnit(uint64_t units) {
  // The clock only moves forward, so callers must ask for ascending moments. The distance passes
  // through a double count of seconds, and the last check proves that rounding still landed on the
  // exact unit.
  uint64_t now = HeadlessClockNow();
  ASSERT_GE(units, now);
  HeadlessAdvance(double(units - now) / double(HeadlessClockRate()));
  ASSERT_EQ(HeadlessClockNow(), units);
}

// Interrupt 0x10 with AH zero sets the video mode in AL. Modes here fit in one byte, so AH stays
// zero: 0x13 is 320x200 graphics, 0x03 is text.
void SetBiosMode(uint16_t mode) {
  RealModeRegs regs{};
  regs.eax = mode;
  DpmiRealModeInterrupt(0x10, regs);
}

class HeadlessSound : public ::testing::Test {
 protected:
  // The machine is configured before the sound system starts, so the options are in place when
  // SoundInit runs.
  void Start(HeadlessOptions options = {}) {
    HeadlessConfigure(options);
    SoundStartup();
    ASSERT_TRUE(SoundInit());
    Ticks = 0;
  }
  // The file is deleted as soon as it is loaded, so the tests play the module without it. Callers
  // check for null.
  SoundModule Load(const TestXm& spec) {
    std::string path = WriteTempFile("headless.xm", BuildTestXm(spec));
    SoundModule module = SoundLoadModule(path.c_str());
    std::remove(path.c_str());
    return module;
  }
  // Some tests have closed the system already; SoundClose then just returns false, which is
  // ignored here.
  void TearDown() override { SoundClose(); }
};

TEST_F(HeadlessSound, TimerTicksAtItsRateOnTheVirtualClock) {
  struct Case {
    uint32_t fps;
    uint32_t rateMilliHz;
    double seconds;
    uint32_t ticks;
  };
  // The count follows the timer's own rate, not the refresh: 72.5 Hz for 2 s gives 145 ticks at 70
  // fps. Only whole ticks count: 70.086 Hz for 300 s is 21025.8, so 21025.
  const Case cases[] = {
      {70, 70000, 10.0, 700},   {60, 70000, 10.0, 700},    {70, 60000, 5.0, 300},
      {70, 72500, 2.0, 145},    {70, 70000, 300.0, 21000}, {75, 70086, 300.0, 21025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.rateMilliHz << " mHz");
    // SoundInit fails on a system that is already open, so each pass closes the one before. On the
    // first pass there is nothing to close.
    SoundClose();
    HeadlessOptions options;
    options.fps = c.fps;
    Start(options);
    HeadlessAdvance(0.3);  // installed at an arbitrary moment, not on a refresh
    ASSERT_TRUE(SoundSetTimerCallbacks(c.rateMilliHz, false, CountTick, nullptr, nullptr));
    HeadlessAdvance(c.seconds);
    EXPECT_EQ(Ticks, c.ticks);
    ASSERT_TRUE(SoundRemoveTimerCallbacks());
    HeadlessAdvance(1.0);
    EXPECT_EQ(Ticks, c.ticks) << "ticks after removal";
  }
}

TEST_F(HeadlessSound, TimerRefusesWhatItCannotDo) {
  Start();
  EXPECT_FALSE(SoundSetTimerCallbacks(0, false, CountTick, nullptr, nullptr));
  EXPECT_FALSE(SoundSetTimerCallbacks(70000, true, CountTick, nullptr, nullptr));
  EXPECT_FALSE(SoundSetTimerCallbacks(70000, false, nullptr, nullptr, nullptr));
  // Still "not installed", which shows that the three refused calls above left no timer behind.
  EXPECT_FALSE(SoundRemoveTimerCallbacks());
  EXPECT_STREQ(SoundErrorMessage(SoundLastError()), "Timer not installed");
  ASSERT_TRUE(SoundSetTimerCallbacks(70000, false, CountTick, nullptr, nullptr));
  EXPECT_FALSE(SoundSetTimerCallbacks(70000, false, CountTick, nullptr, nullptr));
  EXPECT_STREQ(SoundErrorMessage(SoundLastError()), "Timer already installed");
}

TEST_F(HeadlessSound, StatusIsTheRowOfTheSampleBeingHeard) {
  Start();
  TestXm spec;
  SoundModule module = Load(spec);
  ASSERT_NE(module, nullptr);
  // Clock units in one sample at 44100 Hz.
  const uint64_t fps = HeadlessClockRate() / 44100;
  // Playback starts at a moment that is not on a sample: its first sample is the next one.
  AdvanceToUnit(1000 * fps + 3);
  SoundPlayHandle handle = SoundPlayModule(module, true);
  ASSERT_NE(handle, 0u);
  // Sample 1000 had already begun 3 units before playback was started, so the module's first
  // sample is number 1001.
  const uint64_t first = 1001;
  const uint64_t row = TestXmRowFrames(spec);
  struct Case {
    uint64_t sample;   // since playback began
    uint64_t offset;   // clock units into that sample
    uint32_t position, row;
  };
  // Rows of 5292 samples: sample 5291 is still row 0 in its last clock unit, and one unit later
  // row 1 begins. After 128 rows, two positions of 64, the song is back at position 0. The cases
  // ascend because the clock cannot go back.
  const Case cases[] = {
      {0, 0, 0, 0},           {row - 1, fps - 1, 0, 0}, {row, 0, 0, 1},
      {row * 50 - 1, 0, 0, 49}, {row * 50, 0, 0, 50},    {row * 64 - 1, fps - 1, 0, 63},
      {row * 64, 0, 1, 0},    {row * 128 + 5, 0, 0, 0},  // looped back to the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    AdvanceToUnit((first + c.sample) * fps + c.offset);
    // Filled with values no case expects, so a call that succeeds without writing a field is
    // caught.
    SoundPlayStatus status{99, 99, 99};
    ASSERT_TRUE(SoundGetPlayStatus(handle, &status));
    EXPECT_EQ(status.position, c.position);
    EXPECT_EQ(status.row, c.row);
  }
  // Stopped before it is freed, because SoundFreeModule refuses a module that is playing. The
  // handle is dead from here on.
  ASSERT_TRUE(SoundStopModule(handle));
  SoundPlayStatus status;
  EXPECT_FALSE(SoundGetPlayStatus(handle, &status));
  EXPECT_STREQ(SoundErrorMessage(SoundLastError()), "Invalid handle");
  EXPECT_TRUE(SoundFreeModule(module));
}

TEST_F(HeadlessSound, PlaybackBeginsAtTheMachinesStartPosition) {
  HeadlessOptions options;
  options.startPosition = 2;
  Start(options);
  TestXm spec;
  // Position 2 holds pattern 1, so a start position mistaken for a pattern number would not pass
  // as position 2.
  spec.orders = {0, 1, 1, 0};
  SoundModule module = Load(spec);
  ASSERT_NE(module, nullptr);
  SoundPlayHandle handle = SoundPlayModule(module, true);
  ASSERT_NE(handle, 0u);
  SoundPlayStatus status;
  ASSERT_TRUE(SoundGetPlayStatus(handle, &status));
  EXPECT_EQ(status.position, 2u);
  EXPECT_EQ(status.row, 0u);
  // The time of one whole pattern: 64 rows of 5292 samples are 338688 samples, or 7.68 s, which
  // leads to the first row of position 3.
  HeadlessAdvance(double(TestXmRowFrames(spec) * 64) / 44100.0);
  ASSERT_TRUE(SoundGetPlayStatus(handle, &status));
  EXPECT_EQ(status.position, 3u);
  ASSERT_TRUE(SoundStopModule(handle));
  EXPECT_TRUE(SoundFreeModule(module));
}

TEST_F(HeadlessSound, StartPositionPastTheSongFails) {
  HeadlessOptions options;
  options.startPosition = 7;
  Start(options);
  SoundModule module = Load(TestXm{});
  ASSERT_NE(module, nullptr);
  // Loading succeeds and only playing fails, with 0 standing for no handle. The default song has
  // positions 0 and 1.
  EXPECT_EQ(SoundPlayModule(module, true), 0u);
  EXPECT_NE(SoundLastError(), 0);
  EXPECT_STREQ(SoundErrorMessage(SoundLastError()),
               "Start position past the end of the song: the song ends at position 1, the music "
               "was to start at position 7");
  EXPECT_TRUE(SoundFreeModule(module));
}

TEST_F(HeadlessSound, ModuleInfoGivesTheSongLength) {
  Start(HeadlessOptions{});
  TestXm spec;
  // Five positions made of two patterns: the length counts each position, repeats included.
  spec.orders = {0, 1, 1, 0, 1};
  SoundModule module = Load(spec);
  ASSERT_NE(module, nullptr);
  SoundModuleInfo info{};
  ASSERT_TRUE(SoundGetModuleInfo(module, &info));
  EXPECT_EQ(info.songLength, 5u);
  EXPECT_FALSE(SoundGetModuleInfo(module, nullptr));
  EXPECT_FALSE(SoundGetModuleInfo(nullptr, &info));
  EXPECT_STREQ(SoundErrorMessage(SoundLastError()), "Invalid handle");
  EXPECT_TRUE(SoundFreeModule(module));
}

// The show's module, checked against a second render made with libxmp directly: at both sides
// of every row change of the first minute, the status names the row that sample belongs to.
TEST_F(HeadlessSound, ShowsModuleRowsChangeOnTheirFirstSample) {
  const std::string path = std::string(QM_DATA_DIR) + "/floating.xm";
  struct RowStart {
    uint64_t sample;
    int position, row;
  };
  std::vector<RowStart> starts;
  {
    xmp_context context = xmp_create_context();
    ASSERT_EQ(xmp_load_module(context, path.c_str()), 0);
    ASSERT_EQ(xmp_start_player(context, 44100, 0), 0);
    uint64_t sample = 0;
    xmp_frame_info info;
    while (sample < 60 * 44100 && xmp_play_frame(context) == 0) {
      xmp_get_frame_info(context, &info);
      // A frame is one tick and a row lasts several, so an entry is added only when the row or
      // position changes.
      if (starts.empty() || starts.back().row != info.row || starts.back().position != info.pos)
        starts.push_back({sample, info.pos, info.row});
      // buffer_size is in bytes, and a 16-bit stereo sample takes 4. Added after the entry is
      // stored, so that each entry holds the first sample of its row.
      sample += uint64_t(info.buffer_size) / 4;
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
  }
  // Keeps the comparison below from passing on an almost empty list.
  ASSERT_GT(starts.size(), 100u);

  Start();
  SoundModule module = SoundLoadModule(path.c_str());
  ASSERT_NE(module, nullptr);
  SoundPlayHandle handle = SoundPlayModule(module, true);  // at clock 0: sample 0
  ASSERT_NE(handle, 0u);
  const uint64_t fps = HeadlessClockRate() / 44100;
  // Starts at 1 because each check needs the row before. If entry 1 begins at sample 5292, sample
  // 5291 must give entry 0 and sample 5292 entry 1.
  for (size_t i = 1; i < starts.size(); ++i) {
    for (uint64_t sample : {starts[i].sample - 1, starts[i].sample}) {
      const RowStart& expected = sample < starts[i].sample ? starts[i - 1] : starts[i];
      AdvanceToUnit(sample * fps);
      SoundPlayStatus status;
      ASSERT_TRUE(SoundGetPlayStatus(handle, &status));
      ASSERT_EQ(int(status.position), expected.position) << "sample " << sample;
      ASSERT_EQ(int(status.row), expected.row) << "sample " << sample;
    }
  }
  ASSERT_TRUE(SoundStopModule(handle));
  EXPECT_TRUE(SoundFreeModule(module));
}

// Samples are interleaved left and right, so the number of sample frames is half the vector's
// size.
struct Recording {
  std::vector<int16_t> samples;
  uint64_t pictures = 0;
};
// The capture callbacks capture nothing and write here, so a test has to empty it before its
// machine starts.
Recording Recorded;

TEST_F(HeadlessSound, SoundIsExactlyAsLongAsThePictures) {
  // Graphics mode begins and ends in the middle of refreshes, playback and close too.
  for (uint32_t fps : {70u, 60u}) {
    SCOPED_TRACE(fps);
    SoundClose();
    Recorded = Recording{};
    HeadlessOptions options;
    options.fps = fps;
    options.onAudio = [](const int16_t* s, size_t frames) {
      Recorded.samples.insert(Recorded.samples.end(), s, s + frames * 2);
    };
    options.onFrame = [](const uint16_t*, int, int, uint64_t) { ++Recorded.pictures; };
    Start(options);
    SoundModule module = Load(TestXm{});
    ASSERT_NE(module, nullptr);
    HeadlessAdvance(0.2571);
    SetBiosMode(0x13);
    HeadlessAdvance(0.5123);
    ASSERT_TRUE(SoundSetTimerCallbacks(fps * 1000, false, CountTick, nullptr, nullptr));
    SoundPlayHandle handle = SoundPlayModule(module, true);
    ASSERT_NE(handle, 0u);
    // Read before the clock moves again, so all that was delivered up to here comes from before
    // playback.
    const uint64_t silentFrames = Recorded.samples.size() / 2;
    HeadlessAdvance(2.3417);
    SoundPlayStatus status;
    // Asking for the status mixes slightly ahead of the clock; the total length checked below must
    // not change for it.
    ASSERT_TRUE(SoundGetPlayStatus(handle, &status));
    HeadlessAdvance(0.0011);
    ASSERT_TRUE(SoundStopModule(handle));
    ASSERT_TRUE(SoundFreeModule(module));
    ASSERT_TRUE(SoundRemoveTimerCallbacks());
    ASSERT_TRUE(SoundClose());
    SetBiosMode(0x03);
    ASSERT_GT(Recorded.pictures, 0u);
    // One picture is 630 samples at 70 fps and 735 at 60. Both divide evenly, so the lengths must
    // match exactly, with no rounding allowed.
    EXPECT_EQ(Recorded.samples.size() / 2, Recorded.pictures * 44100 / fps);
    EXPECT_EQ(HeadlessSoundSamplesDelivered(), Recorded.samples.size() / 2);
    // Silence before playback, the module's sound after.
    ASSERT_GT(silentFrames, 0u);
    EXPECT_TRUE(std::all_of(Recorded.samples.begin(), Recorded.samples.begin() + ptrdiff_t(silentFrames * 2),
                            [](int16_t v) { return v == 0; }));
    int peak = 0;
    for (size_t i = silentFrames * 2; i < Recorded.samples.size(); ++i)
      peak = std::max(peak, std::abs(int(Recorded.samples[i])));
    // Without a real signal the length checks would also pass on pure silence.
    EXPECT_GT(peak, 1000);
  }
}

TEST_F(HeadlessSound, ModuleFallsSilentWhenStopped) {
  Recorded = Recording{};
  HeadlessOptions options;
  options.onAudio = [](const int16_t* s, size_t frames) {
    Recorded.samples.insert(Recorded.samples.end(), s, s + frames * 2);
  };
  Start(options);
  SetBiosMode(0x13);
  HeadlessAdvance(0.1);
  SoundModule module = Load(TestXm{});
  ASSERT_NE(module, nullptr);
  SoundPlayHandle handle = SoundPlayModule(module, true);
  HeadlessAdvance(0.5);
  SoundPlayStatus status;
  ASSERT_TRUE(SoundGetPlayStatus(handle, &status));  // mixes one sample ahead of now
  // The number of the sample being heard now, counted from clock 0: about 26460 after 0.6 s.
  const size_t playedUntil = size_t(HeadlessClockNow() / (HeadlessClockRate() / 44100));
  ASSERT_TRUE(SoundStopModule(handle));
  HeadlessAdvance(0.5);
  ASSERT_TRUE(SoundClose());
  ASSERT_TRUE(SoundFreeModule(module));
  // The stream starts with the refresh in which graphics mode began (refresh 0 here).
  ASSERT_GT(Recorded.samples.size(), playedUntil * 2 + 100);
  int before = 0, after = 0;
  // The last 2000 samples before the stop, well inside the half second of playing; doubled to
  // cover both channels.
  for (size_t i = (playedUntil - 2000) * 2; i < playedUntil * 2; ++i)
    before = std::max(before, std::abs(int(Recorded.samples[i])));
  for (size_t i = playedUntil * 2; i < Recorded.samples.size(); ++i)
    after = std::max(after, std::abs(int(Recorded.samples[i])));
  EXPECT_GT(before, 1000);
  // Exactly zero from the very sample of the stop, so nothing mixed ahead by the status query may
  // reach the capture.
  EXPECT_EQ(after, 0);
}

TEST_F(HeadlessSound, CallsInTheWrongStateFail) {
  HeadlessConfigure(HeadlessOptions{});
  // SoundStartup alone does not open the system: until SoundInit, the calls below must fail.
  SoundStartup();
  SoundPlayStatus status;
  EXPECT_FALSE(SoundClose());
  EXPECT_STREQ(SoundErrorMessage(SoundLastError()), "Sound system not initialized");
  EXPECT_FALSE(SoundSetTimerCallbacks(70000, false, CountTick, nullptr, nullptr));
  EXPECT_FALSE(SoundGetPlayStatus(1, &status));
  EXPECT_FALSE(SoundStopModule(1));
  ASSERT_TRUE(SoundInit());
  EXPECT_FALSE(SoundInit());
  EXPECT_STREQ(SoundErrorMessage(SoundLastError()), "Sound system already initialized");
  EXPECT_EQ(SoundPlayModule(nullptr, true), 0u);
}

TEST_F(HeadlessSound, RefreshMeasurementFollowsTheMachine) {
  struct Case {
    uint32_t fps;
    bool unknown;
    uint32_t expected;
  };
  // The result is in thousandths of a hertz, so 70 fps gives 70000. An unknown refresh gives 0
  // whatever the fps. No SoundInit is needed for the measurement.
  for (const Case& c : {Case{70, false, 70000}, Case{60, false, 60000}, Case{70, true, 0}}) {
    HeadlessOptions options;
    options.fps = c.fps;
    options.refreshUnknown = c.unknown;
    HeadlessConfigure(options);
    EXPECT_EQ(SoundMeasureRefreshRate(), c.expected);
  }
}

TEST_F(HeadlessSound, ConfigAcceptsOrQuitsAsTheMachineSays) {
  for (bool accept : {true, false}) {
    HeadlessOptions options;
    options.autoAccept = accept;
    HeadlessConfigure(options);
    SoundStartup();
    // An old error is planted so that the last check shows SoundConfig clearing it. Quitting
    // returns false but is not an error.
    SoundSetError(SoundErrUndefined);
    EXPECT_EQ(SoundConfig(), accept);
    EXPECT_EQ(SoundLastError(), 0);
  }
}

}  // namespace
