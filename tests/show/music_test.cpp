// The music shell on the headless machine: set-up and its exits, the refresh warning, the frame
// clock, the position record and the fatal path.
#include "show/music.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dpmi.h"
#include "platform/null/headless.h"
#include "platform/null/headless_clock.h"
#include "tests/platform/sound_xm_fixture.h"
#include "tests/support/self_exec.h"

using namespace quillmere;

namespace {

const char* const WarningText =
    "Warning! Unable to synchronize to display refresh!\n"
    "This can lead to problems in music output and flickering.\n"
    "This usually happens only when running under Windows 95 - please consider\n"
    "running DOS programs in DOS instead.\n\n"
    "Press Esc to quit or any other key to continue\n";

std::string ScreenRow(int row) {
  const uint8_t* cells = ConventionalMemory() + 0xB8000;
  std::string text;
  for (int column = 0; column < 80; ++column) text += char(cells[(row * 80 + column) * 2]);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MusicShell : public ::testing::Test {
 protected:
  void SetUp() override {
    spec_.orders = {0, 1, 0};
    path_ = WriteTempFile("music.xm", BuildTestXm(spec_));
  }
  void TearDown() override {
    // Leave the music system closed for the next test, whatever state this one left.
    SoundClose();
    std::remove(path_.c_str());
  }
  // Everything up to a running show: set-up, module, timer and playback.
  void StartShow(HeadlessOptions options = {}) {
    HeadlessConfigure(options);
    ASSERT_EQ(InitMusic(path_.c_str()), 0);
    StartMusic();
  }
  // The virtual clock moved to `frames` sample frames after now.
  void AdvanceFrames(uint64_t frames) {
    HeadlessAdvance(double(frames * (HeadlessClockRate() / 44100)) / double(HeadlessClockRate()));
  }
  TestXm spec_;
  std::string path_;
};

TEST_F(MusicShell, InitMusicReportsAndLoads) {
  HeadlessConfigure(HeadlessOptions{});
  ASSERT_EQ(InitMusic(path_.c_str()), 0);
  EXPECT_EQ(RefreshRate, 70000u);
  EXPECT_NE(MusicModule, nullptr);
  // The set-up screen was cleared away; the two messages stand at the top.
  EXPECT_EQ(ScreenRow(0), "Initializing MIDAS Digital Audio System");
  EXPECT_EQ(ScreenRow(1), "Loading music");
  EXPECT_EQ(ScreenRow(2), "");
  EXPECT_TRUE(SoundFreeModule(MusicModule));
}

TEST_F(MusicShell, QuitAtTheConfigScreenIsAUserExit) {
  HeadlessOptions options;
  options.autoAccept = false;
  HeadlessConfigure(options);
  testing::internal::CaptureStdout();
  int result = InitMusic(path_.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(out, "User exit!\n");
  EXPECT_EQ(SoundLastError(), 0);
}

TEST_F(MusicShell, RefreshWarningWaitsForOneKey) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // set-1 bytes typed before the warning appears
    int result;
  };
  const Case cases[] = {
      {"Esc quits", {0x01, 0x81}, -1},
      {"a letter continues", {0x1E, 0x9E}, 0},
      {"Enter continues", {0x1C, 0x9C}, 0},
      {"a cursor key continues", {0xE0, 0x48, 0xE0, 0xC8}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundClose();
    HeadlessOptions options;
    options.refreshUnknown = true;
    options.autoEnter = false;
    HeadlessConfigure(options);
    for (uint8_t byte : c.bytes) HeadlessKeyByte(byte);
    RefreshRate = 12345;
    testing::internal::CaptureStdout();
    int result = InitMusic(path_.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out.substr(0, std::string(WarningText).size()), WarningText);
    EXPECT_FALSE(ConsoleKeyReady()) << "the whole key was taken";
    if (result == -1) {
      EXPECT_EQ(out, WarningText);
      EXPECT_EQ(ScreenRow(0), "Warning! Unable to synchronize to display refresh!");
      EXPECT_EQ(ScreenRow(3), "running DOS programs in DOS instead.");
      EXPECT_EQ(ScreenRow(5), "Press Esc to quit or any other key to continue");
    } else {
      EXPECT_EQ(RefreshRate, 70000u);
      EXPECT_EQ(out, std::string(WarningText) + "Initializing MIDAS Digital Audio System\n" +
                         "Loading music\n\n");
      EXPECT_TRUE(SoundFreeModule(MusicModule));
    }
  }
}

TEST_F(MusicShell, FrameCounterAdvancesOncePerRefreshPeriod) {
  StartShow();
  uint32_t start = FrameCounter;
  HeadlessAdvance(10.0);
  EXPECT_EQ(FrameCounter - start, 700u);
  StopMusic();
}

TEST_F(MusicShell, WaitFrameReturnsAtTheNextTick) {
  StartShow();
  const uint64_t period = HeadlessClockRate() * 1000 / RefreshRate;
  HeadlessAdvance(0.5 / 70);  // half-way between two ticks
  uint32_t before = FrameCounter;
  WaitFrame();
  EXPECT_EQ(FrameCounter, before + 1);
  // Called just after a tick, it waits for the next one: a whole period, one increment.
  uint64_t tickTime = HeadlessClockNow();
  WaitFrame();
  EXPECT_EQ(FrameCounter, before + 2);
  EXPECT_EQ(HeadlessClockNow() - tickTime, period);
  StopMusic();
}

TEST_F(MusicShell, MusicPositionIsZeroBeforeTheFirstRead) {
  QM_SKIP_UNLESS_SELF_EXEC();
  // A fresh process, so that no earlier test has read a position.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool zero = MusicPosition.position == 0 && MusicPosition.row == 0;
        std::_Exit(zero ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(MusicShell, MusicPositionKeepsItsValuesUntilTheNextRead) {
  StartShow();
  const uint64_t row = TestXmRowFrames(spec_);
  AdvanceFrames(row * 5 + 10);
  ReadMusicPosition();
  EXPECT_EQ(MusicPosition.position, 0u);
  EXPECT_EQ(MusicPosition.row, 5u);
  AdvanceFrames(row * 62);  // into the second song position
  EXPECT_EQ(MusicPosition.position, 0u);
  EXPECT_EQ(MusicPosition.row, 5u);
  ReadMusicPosition();
  EXPECT_EQ(MusicPosition.position, 1u);
  EXPECT_EQ(MusicPosition.row, 3u);
  StopMusic();
}

TEST_F(MusicShell, StopMusicEndsTimerAndSound) {
  StartShow();
  HeadlessAdvance(1.0);
  StopMusic();  // stop, free, remove the timer, close: a wrong order would end in MusicFatal
  EXPECT_EQ(MusicModule, nullptr);
  uint32_t stopped = FrameCounter;
  HeadlessAdvance(1.0);
  EXPECT_EQ(FrameCounter, stopped);
  SoundPlayStatus status;
  EXPECT_FALSE(SoundGetPlayStatus(MusicPlayHandle, &status));
  EXPECT_FALSE(SoundClose());  // already closed
}

TEST_F(MusicShell, ShowsModuleLoads) {
  const std::string path = std::string(QM_DATA_DIR) + "/floating.xm";
  HeadlessConfigure(HeadlessOptions{});
  ASSERT_EQ(InitMusic(path.c_str()), 0);
  StartMusic();
  HeadlessAdvance(2.0);
  ReadMusicPosition();
  EXPECT_EQ(MusicPosition.position, 0u);
  StopMusic();
}

// MusicFatal ends the process: each case runs in a child whose standard output goes to a file.
TEST_F(MusicShell, BadModuleEndsThroughMusicFatal) {
  std::vector<uint8_t> xm = BuildTestXm(spec_);
  xm.resize(xm.size() - 7);
  const std::string cut = WriteTempFile("cut.xm", xm);
  const std::string missing = std::string(P_tmpdir) + "/qm-no-such-dir/floating.xm";
  const std::string directory = std::string(P_tmpdir) + "/qm-" + std::to_string(getpid()) + "-dir.xm";
  mkdir(directory.c_str(), 0700);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {missing, "MIDAS error: Unable to open file " + missing + ": No such file or directory\n"},
      {directory, "MIDAS error: Unable to read file " + directory + ": Is a directory\n"},
      {cut, "MIDAS error: Invalid module file\n"},
  };
  const std::string outPath = std::string(P_tmpdir) + "/qm-" + std::to_string(getpid()) + "-fatal.out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EXIT(
        {
          int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          dup2(fd, STDOUT_FILENO);
          HeadlessConfigure(HeadlessOptions{});
          InitMusic(c.path.c_str());
          std::_Exit(7);  // not reached
        },
        testing::ExitedWithCode(1), "");
    const std::string out = ReadAll(outPath);
    EXPECT_EQ(out, std::string("Initializing MIDAS Digital Audio System\nLoading music\n\n") +
                       c.message);
  }
  std::remove(outPath.c_str());
  std::remove(cut.c_str());
  rmdir(directory.c_str());
}

// A song that loops before the position a scene waits for would play for ever: refused at load,
// through the fatal path, saying why. A song that reaches the position is accepted.
TEST_F(MusicShell, SongThatNeverReachesTheLastCueIsRefused) {
  struct Case {
    size_t songLength;
    uint32_t waitedFor;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {1, 15, "the song of %s ends at position 0, but the show waits for position 15"},
      {15, 15, "the song of %s ends at position 14, but the show waits for position 15"},
      {16, 15, nullptr},
      {3, 2, nullptr},
      {3, 3, "the song of %s ends at position 2, but the show waits for position 3"},
  };
  const std::string outPath = std::string(P_tmpdir) + "/qm-" + std::to_string(getpid()) + "-short.out";
  for (const Case& c : cases) {
    TestXm spec;
    spec.orders.assign(c.songLength, 0);
    spec.patternRows = {64};
    const std::string path = WriteTempFile("short.xm", BuildTestXm(spec));
    SCOPED_TRACE(std::to_string(c.songLength) + " positions, waits for " + std::to_string(c.waitedFor));
    EXPECT_EXIT(
        {
          int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          dup2(fd, STDOUT_FILENO);
          HeadlessConfigure(HeadlessOptions{});
          if (InitMusic(path.c_str()) != 0) std::_Exit(8);
          RequireSongPosition(c.waitedFor);
          std::_Exit(0);
        },
        testing::ExitedWithCode(c.message ? 1 : 0), "");
    std::string expected = "Initializing MIDAS Digital Audio System\nLoading music\n\n";
    if (c.message) {
      char text[512];
      std::snprintf(text, sizeof text, c.message, path.c_str());
      expected += std::string("MIDAS error: ") + text + "\n";
    }
    EXPECT_EQ(ReadAll(outPath), expected);
    std::remove(path.c_str());
  }
  std::remove(outPath.c_str());
}

// A song whose order is long enough but that jumps back, or breaks off its order, before the
// waited-for position loops for ever: refused at load, naming where it loops or ends.
TEST_F(MusicShell, SongThatLoopsBeforeTheLastCueIsRefused) {
  struct Case {
    const char* label;
    std::vector<TestXmEffect> effects;  // on patterns 0..3 of a 20-position song
    const char* message;                // null: accepted
  };
  const Case cases[] = {
      {"jump to 0 on the first row", {{0, 0, 0x0B, 0}}, "the song of %s loops at position 0, but the show waits for position 15"},
      {"jump back from position 3", {{3, 63, 0x0B, 1}}, "the song of %s loops at position 3, but the show waits for position 15"},
      {"jump past the order", {{2, 10, 0x0B, 200}}, "the song of %s ends at position 2, but the show waits for position 15"},
      {"jump forward over the cue", {{1, 0, 0x0B, 17}}, nullptr},
      {"pattern loop", {{1, 0, 0x0E, 0x60}, {1, 5, 0x0E, 0x63}}, nullptr},
  };
  const std::string outPath = std::string(P_tmpdir) + "/qm-" + std::to_string(getpid()) + "-loop.out";
  for (const Case& c : cases) {
    TestXm spec;
    spec.orders = {0, 1, 2, 3};
    spec.orders.resize(20, 0);
    spec.patternRows = {64, 64, 64, 64};
    spec.effects = c.effects;
    const std::string path = WriteTempFile("loop.xm", BuildTestXm(spec));
    SCOPED_TRACE(c.label);
    EXPECT_EXIT(
        {
          int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          dup2(fd, STDOUT_FILENO);
          HeadlessConfigure(HeadlessOptions{});
          if (InitMusic(path.c_str()) != 0) std::_Exit(8);
          RequireSongPosition(15);
          std::_Exit(0);
        },
        testing::ExitedWithCode(c.message ? 1 : 0), "");
    std::string expected = "Initializing MIDAS Digital Audio System\nLoading music\n\n";
    if (c.message) {
      char text[512];
      std::snprintf(text, sizeof text, c.message, path.c_str());
      expected += std::string("MIDAS error: ") + text + "\n";
    }
    EXPECT_EQ(ReadAll(outPath), expected);
    std::remove(path.c_str());
  }
  std::remove(outPath.c_str());
}

}  // namespace
