#include <gtest/gtest.h>

#include <vector>

#include "platform/console.h"
#include "platform/dpmi.h"
#include "platform/null/headless.h"
#include "platform/ports.h"
#include "platform/sys.h"
#include "pc_helpers.h"

namespace {

std::vector<uint8_t> received;
void RecordingHandler() { received.push_back(InPortB(0x60)); }

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override { received.clear(); }
  void Configure(HeadlessOptions options = {}) { HeadlessConfigure(options); }
  void EnterGraphics() { Int10(0x4F02, 0x4000 | 0x10E); }
  std::vector<int> ReadAllKeys() {
    std::vector<int> keys;
    while (ConsoleKeyReady()) keys.push_back(ConsoleReadKey());
    return keys;
  }
};

TEST_F(Keyboard, OwnHandlerOnVectorNineReceivesEveryByteAndTheBiosNone) {
  Configure();
  InterruptHandler bios = DpmiGetProtectedVector(9);
  ASSERT_NE(bios, nullptr);
  DpmiSetProtectedVector(9, &RecordingHandler);
  for (uint8_t b : {0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8}) HeadlessKeyByte(b);
  EXPECT_EQ(received, (std::vector<uint8_t>{0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8}));
  EXPECT_FALSE(ConsoleKeyReady());
  DpmiSetProtectedVector(9, bios);
  HeadlessKeyByte(0x1E);
  EXPECT_EQ(ReadAllKeys(), (std::vector<int>{'a'}));
}

TEST_F(Keyboard, BiosBufferGivesAsciiOrZeroThenScancode) {
  Configure();
  struct Case { std::vector<uint8_t> bytes; std::vector<int> keys; };
  const Case cases[] = {
      {{0x1E, 0x9E}, {'a'}},
      {{0x2A, 0x1E, 0x9E, 0xAA}, {'A'}},                 // with Shift
      {{0x1C, 0x9C}, {13}},                              // Enter
      {{0xE0, 0x1C, 0xE0, 0x9C}, {13}},                  // keypad Enter
      {{0x01, 0x81}, {27}},                              // Esc
      {{0xE0, 0x48, 0xE0, 0xC8}, {0, 0x48}},             // cursor up: extended
      {{0x3B, 0xBB}, {0, 0x3B}},                         // F1
      {{0x02, 0x82, 0x39, 0xB9}, {'1', ' '}},
  };
  for (const Case& c : cases) {
    for (uint8_t b : c.bytes) HeadlessKeyByte(b);
    EXPECT_EQ(ReadAllKeys(), c.keys);
  }
}

TEST_F(Keyboard, ScriptedKeysCountFromTheGraphicsModeAndReleaseOneRefreshLater) {
  HeadlessOptions options;
  options.fps = 70;
  options.keys = {HeadlessKey{0.5, 0x39}, HeadlessKey{1.0, 0x48, true}};
  Configure(options);
  DpmiSetProtectedVector(9, &RecordingHandler);
  HeadlessAdvance(2.0);  // text mode: the script has not started
  EXPECT_TRUE(received.empty());
  EnterGraphics();
  HeadlessAdvance(0.5 - 0.5 / 70);
  EXPECT_TRUE(received.empty());
  HeadlessAdvance(0.5 / 70);
  EXPECT_EQ(received, (std::vector<uint8_t>{0x39}));
  HeadlessAdvance(1.0 / 70);
  EXPECT_EQ(received, (std::vector<uint8_t>{0x39, 0xB9}));
  HeadlessAdvance(0.5);
  EXPECT_EQ(received, (std::vector<uint8_t>{0x39, 0xB9, 0xE0, 0x48, 0xE0, 0xC8}));
}

TEST_F(Keyboard, HeldScriptedKeyRepeatsItsMakeCodeAfterHalfASecondTenTimesASecond) {
  HeadlessOptions options;
  options.keys = {HeadlessKey{0.0, 0x01, false, true}};
  Configure(options);
  DpmiSetProtectedVector(9, &RecordingHandler);
  EnterGraphics();
  HeadlessAdvance(0.0);
  EXPECT_EQ(received, (std::vector<uint8_t>{0x01}));
  HeadlessAdvance(0.499);
  EXPECT_EQ(received.size(), 1u);
  HeadlessAdvance(0.001 + 0.3);  // 0.5, 0.6, 0.7, 0.8
  EXPECT_EQ(received, (std::vector<uint8_t>{0x01, 0x01, 0x01, 0x01, 0x01}));
}

TEST_F(Keyboard, AutoEnterPressesEnterForAProgramWaitingWithItsOwnHandler) {
  Configure();
  DpmiSetProtectedVector(9, &RecordingHandler);
  uint64_t start = SysMilliseconds();
  while (received.empty()) SysIdle();
  EXPECT_EQ(received, (std::vector<uint8_t>{0x1C}));
  EXPECT_LE(SysMilliseconds() - start, 15u);  // within a refresh
  HeadlessAdvance(1.0 / 70);
  EXPECT_EQ(received, (std::vector<uint8_t>{0x1C, 0x9C}));
}

TEST_F(Keyboard, AutoEnterAnswersAConsoleKeyRead) {
  Configure();
  EXPECT_EQ(ConsoleReadKey(), 13);
}

TEST_F(Keyboard, WithoutAutoEnterSysIdleDeliversNothing) {
  HeadlessOptions options;
  options.autoEnter = false;
  Configure(options);
  DpmiSetProtectedVector(9, &RecordingHandler);
  for (int i = 0; i < 200; ++i) SysIdle();
  EXPECT_TRUE(received.empty());
}

using KeyboardDeathTest = Keyboard;
TEST_F(KeyboardDeathTest, KeyReadThatNoScriptAnswersEndsTheRun) {
  HeadlessOptions options;
  options.autoEnter = false;
  Configure(options);
  EXPECT_EXIT(ConsoleReadKey(), ::testing::ExitedWithCode(1), "waits for a key");
}

TEST_F(KeyboardDeathTest, EndlessTextModeWaitWithoutScriptEndsTheRun) {
  HeadlessOptions options;
  options.autoEnter = false;
  Configure(options);
  DpmiSetProtectedVector(9, &RecordingHandler);
  EXPECT_EXIT(for (;;) SysIdle(), ::testing::ExitedWithCode(1), "no key is scripted");
}

TEST_F(Keyboard, BiosBufferHoldsFifteenKeys) {
  Configure();
  for (int i = 0; i < 20; ++i) {
    HeadlessKeyByte(0x1E);
    HeadlessKeyByte(0x9E);
  }
  EXPECT_EQ(ReadAllKeys().size(), 15u);
}

}  // namespace
