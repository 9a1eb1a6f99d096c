// Shared fixtures of the Kelva2d tests: a fresh headless machine, the display set up, and
// death tests that read what the engine prints on standard output.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/mouse.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "platform/dpmi.h"
#include "platform/null/headless.h"
#include "platform/vcard.h"

using namespace kelva2d;

// Runs `statement` in a child process whose standard output goes to its standard error, where
// the death test matches `pattern`; the child must end with exit status 1.
#define EXPECT_FATAL(statement, pattern)                 \
  do {                                                   \
    std::fflush(stdout);                                 \
    EXPECT_EXIT(                                         \
        {                                                \
          dup2(STDERR_FILENO, STDOUT_FILENO);            \
          statement;                                     \
        },                                               \
        ::testing::ExitedWithCode(1), pattern);          \
  } while (0)

// For death tests: at the child's exit, says on standard error whether the virtual text screen
// shows `text` (it does only if the display was in text mode when the text was printed) and
// whether the keyboard handler is still on vector 9.
inline std::string& TextScreenNeedle() {
  static std::string needle;
  return needle;
}
inline void ReportTextScreen() {
  const uint8_t* cells = ConventionalMemory() + 0xB8000;
  std::string screen;
  for (int i = 0; i < 80 * 25; ++i) screen += static_cast<char>(cells[2 * i]);
  std::fprintf(stderr, "%s\n%s\n",
               screen.find(TextScreenNeedle()) != std::string::npos ? "[shown on the text screen]"
                                                                    : "[not on the text screen]",
               DpmiGetProtectedVector(9) == &KeyboardHandler ? "[keyboard handler installed]"
                                                             : "[keyboard handler removed]");
}
#define WATCH_TEXT_SCREEN(text)    \
  do {                             \
    TextScreenNeedle() = (text);   \
    std::atexit(ReportTextScreen); \
  } while (0)
// The end of a fatal path's output under WATCH_TEXT_SCREEN, as it must be.
inline const std::string BackInTextMode =
    "\\[shown on the text screen\\]\n\\[keyboard handler removed\\]\n$";

// A machine at power-on; the display is left to the test.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessConfigure(HeadlessOptions{});
    ResetKeyboardState();
  }
  // The keyboard state as a fresh process has it (an earlier test may have left Enter in it).
  static void ResetKeyboardState() {
    LastScancode = 0;
    KeyCount = 0;
    for (auto& flag : KeyDown) flag = 0;
  }
  void TearDown() override { CloseVideo(); }
};

// The show's display: 320 x 200, 16 bits, linear frame buffer.
class DisplayTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The start-up report is the video tests' business; keep it out of the log here.
    ::testing::internal::CaptureStdout();
    InitVideo(320, 200, 16, 0, 3);
    ::testing::internal::GetCapturedStdout();
  }
};

// The pixel the display shows at (x, y) (page 0).
inline uint16_t ScreenPixel(int x, int y) {
  const uint8_t* memory = VideoMemory() + y * RowBytes + x * 2;
  return static_cast<uint16_t>(memory[0] | memory[1] << 8);
}

inline uint16_t BufferPixel(int x, int y) { return BackBuffer[y * ScreenWidth + x]; }

// A scratch directory of the test's own, removed with it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("k2d-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);  // data() may be null
  std::fclose(file);
}

inline void PutLe16(std::vector<uint8_t>& bytes, uint32_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutLe32(std::vector<uint8_t>& bytes, uint32_t value) {
  PutLe16(bytes, value & 0xFFFF);
  PutLe16(bytes, value >> 16);
}

struct RgbTriplet {
  uint8_t red, green, blue;
};

// A sprite record: "SPR_RGB\0", width, height, the triplets (which may be fewer than the
// size says, to make a short record).
inline std::vector<uint8_t> SpriteRecord(uint16_t width, uint16_t height,
                                         const std::vector<RgbTriplet>& pixels) {
  std::vector<uint8_t> bytes = {'S', 'P', 'R', '_', 'R', 'G', 'B', 0};
  PutLe16(bytes, width);
  PutLe16(bytes, height);
  for (const RgbTriplet& p : pixels) {
    bytes.push_back(p.red);
    bytes.push_back(p.green);
    bytes.push_back(p.blue);
  }
  return bytes;
}

struct ArchiveEntry {
  std::string name;              // written into the 25-byte field; 25 characters: no NUL
  std::vector<uint8_t> data;
};

// An archive with the directory count `count` (entries or entries - 1, as writers choose).
inline std::vector<uint8_t> Archive(const std::vector<ArchiveEntry>& entries, uint16_t count) {
  std::vector<uint8_t> bytes;
  PutLe16(bytes, count);
  uint32_t offset = static_cast<uint32_t>(2 + 33 * entries.size());
  for (const ArchiveEntry& entry : entries) {
    uint8_t field[25] = {};
    for (size_t i = 0; i < entry.name.size() && i < 25; ++i) field[i] = entry.name[i];
    bytes.insert(bytes.end(), field, field + 25);
    PutLe32(bytes, static_cast<uint32_t>(entry.data.size()));
    PutLe32(bytes, offset);
    offset += static_cast<uint32_t>(entry.data.size());
  }
  for (const ArchiveEntry& entry : entries) bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
  return bytes;
}
