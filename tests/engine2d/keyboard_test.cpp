// The keyboard handler's state machine, its installation and removal, and the line editor.
#include <cstring>

#include "engine2d_test.h"
#include "platform/ports.h"
#include "platform/sys.h"

namespace {

class KeyboardTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    InstallKeyboard();
  }
  void TearDown() override {
    RemoveKeyboard();
    MachineTest::TearDown();
  }
  static void Bytes(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) HeadlessKeyByte(b);
  }
};

struct KeyCase {
  const char* label;
  std::vector<uint8_t> bytes;
  uint8_t lastScancode;
  int32_t keyCount;
  std::vector<uint8_t> held;
};

class KeyStateTest : public KeyboardTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyStateTest, HandlerKeepsLastScancodeKeyDownAndKeyCount) {
  const KeyCase& c = GetParam();
  for (uint8_t b : c.bytes) HeadlessKeyByte(b);
  EXPECT_EQ(LastScancode, c.lastScancode);
  EXPECT_EQ(KeyCount, c.keyCount);
  for (int code = 0; code < 128; ++code) {
    const bool held = std::find(c.held.begin(), c.held.end(), code) != c.held.end();
    EXPECT_EQ(KeyDown[code], held ? 1 : 0) << "code " << code;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyStateTest,
    ::testing::Values(
        KeyCase{"TwoKeysHeld", {0x1E, 0x1F}, 0x1F, 2, {0x1E, 0x1F}},
        KeyCase{"AutoRepeatDoesNotCount", {0x1E, 0x1F, 0x1E, 0x1E, 0x1F}, 0x1F, 2, {0x1E, 0x1F}},
        KeyCase{"BothReleased", {0x1E, 0x1F, 0x1E, 0x9F, 0x9E}, 0x9E, 0, {}},
        KeyCase{"ReleaseWithoutPress", {0x9E, 0x81}, 0x81, 0, {}},
        KeyCase{"EscPressedAndReleasedIsMissed", {0x01, 0x81}, 129, 0, {}},
        KeyCase{"EscHeld", {0x01}, 1, 1, {0x01}},
        KeyCase{"KeypadEnter", {0xE0, 0x1C}, 28, 1, {0x1C}},
        KeyCase{"PrefixClearsKeyDown96", {0x60, 0x1E, 0xE0}, 0xE0, 1, {0x1E}},
        KeyCase{"PrefixAloneChangesOnlyLastScancode", {0x1E, 0xE0}, 0xE0, 1, {0x1E}},
        KeyCase{"CursorUpRelease", {0xE0, 0x48, 0xE0, 0xC8}, 0xC8, 0, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(KeyboardTest, HandlerAcknowledgesTheKeyOnPort61) {
  OutPortB(0x61, 0x30);
  HeadlessKeyByte(0x1E);
  // v OR 0x82 then that AND 0x7F: the last write leaves 0x32.
  EXPECT_EQ(InPortB(0x61), 0x32);
}

TEST_F(KeyboardTest, InstallClearsTheFlagsButKeepsLastScancodeAndKeyCount) {
  Bytes({0x1E, 0x1F});
  RemoveKeyboard();
  InstallKeyboard();
  EXPECT_EQ(LastScancode, 0x1F);
  EXPECT_EQ(KeyCount, 2);
  EXPECT_EQ(KeyDown[0x1E], 0);
  EXPECT_EQ(KeyDown[0x1F], 0);
}

TEST_F(KeyboardTest, SecondInstallDoesNothingAndRemovePutsThePreviousHandlerBack) {
  RemoveKeyboard();
  InterruptHandler bios = DpmiGetProtectedVector(9);
  InstallKeyboard();
  HeadlessKeyByte(0x1E);
  InstallKeyboard();  // must not clear the flags or save our own handler as the previous one
  EXPECT_EQ(KeyDown[0x1E], 1);
  EXPECT_EQ(DpmiGetProtectedVector(9), &KeyboardHandler);
  RemoveKeyboard();
  EXPECT_EQ(DpmiGetProtectedVector(9), bios);
  HeadlessKeyByte(0x1F);  // the BIOS has the keyboard again
  EXPECT_EQ(LastScancode, 0x1E);
  RemoveKeyboard();  // nothing installed: no effect
  EXPECT_EQ(DpmiGetProtectedVector(9), bios);
  InstallKeyboard();  // installs again after a removal
  EXPECT_EQ(DpmiGetProtectedVector(9), &KeyboardHandler);
}

// ReadLine on the display, with keys the machine presses at times after graphics mode began.
class ReadLineTest : public MachineTest {
 protected:
  // `before`: bytes the keyboard sends just before the editor starts.
  void Run(std::vector<HeadlessKey> keys, uint8_t maxLength, const char* start,
           std::initializer_list<uint8_t> before = {}) {
    CloseVideo();  // a run before this one in the same test
    HeadlessOptions options;
    options.keys = std::move(keys);
    HeadlessConfigure(options);
    ResetKeyboardState();
    ::testing::internal::CaptureStdout();
    InitVideo(320, 200, 16, 0, 3);
    ::testing::internal::GetCapturedStdout();
    HeadlessAdvance(0.05);  // the Enter of the start-up report goes up again
    std::memset(text_, 0, sizeof text_);
    std::strcpy(text_, start);
    DrawTable.ClearBuffer(0);
    DrawTable.ClearScreen(0);
    for (uint8_t b : before) HeadlessKeyByte(b);
    ReadLine(20, 30, maxLength, text_, 0xFFFF);
  }
  char text_[256];
};

HeadlessKey Key(double seconds, uint8_t code) { return HeadlessKey{seconds, code}; }

constexpr uint8_t Esc = 1, Enter = 28, Backspace = 14, KeyC = 46, KeyD = 32, KeyX = 45, Key1 = 2, Dot = 52;

TEST_F(ReadLineTest, FullFieldIgnoresLettersUntilBackspace) {
  Run({Key(0.2, KeyC), Key(0.4, KeyD), Key(0.6, Backspace), Key(0.8, KeyX), Key(1.0, Enter)}, 3, "ab");
  EXPECT_STREQ(text_, "abx");
}

TEST_F(ReadLineTest, EscEndsTheInputLikeEnter) {
  Run({Key(0.2, Key1), Key(0.4, Dot), Key(0.6, Esc), Key(0.8, KeyX)}, 10, "");
  EXPECT_STREQ(text_, "1.");
}

TEST_F(ReadLineTest, BackspaceLeavesASpaceThatTheNextCharacterOverwrites) {
  Run({Key(0.2, Backspace), Key(0.4, Backspace), Key(0.6, Enter)}, 10, "abc");
  EXPECT_STREQ(text_, "a  ");
  Run({Key(0.2, Backspace), Key(0.4, KeyD), Key(0.6, Enter)}, 10, "abc");
  EXPECT_STREQ(text_, "abd");
  Run({Key(0.2, Backspace), Key(0.4, KeyC), Key(0.6, Enter)}, 10, "");
  EXPECT_STREQ(text_, "c");
}

// The machine's keyboard repeats a held key's make code after 500 ms, then every 100 ms: the
// editor types each of them, and nothing in between, however long it takes to draw.
TEST_F(ReadLineTest, HeldKeyRepeatsWithTheKeyboardsTypematicRepeats) {
  HeadlessKey held = Key(0.2, KeyX);
  held.hold = true;
  Run({held, Key(0.2 + 0.44, Enter)}, 20, "");
  EXPECT_STREQ(text_, "x");  // no repeat yet: a press shorter than the typematic delay is one key
  held.seconds = 0.2;
  Run({held, Key(0.2 + 0.85, Enter)}, 20, "");
  // Typed at 0.2, then repeated at 0.7, 0.8, 0.9 and 1.0: five before Enter came.
  EXPECT_STREQ(text_, "xxxxx");
}

TEST_F(ReadLineTest, PressesBeforeTheEditorStartedAreNotTyped) {
  // A letter and an Enter typed before: neither is typed nor ends the edit.
  Run({Key(0.3, KeyD), Key(0.5, Enter)}, 10, "ab", {KeyC, KeyC | 0x80, Enter, Enter | 0x80});
  EXPECT_STREQ(text_, "abd");
}

TEST_F(ReadLineTest, FinalTextIsDrawnOnTheScreenAndInTheBuffer) {
  Run({Key(0.2, KeyC), Key(0.4, Enter)}, 5, "");
  // The box is cleared in ColourDarkBlue on both surfaces and the text drawn without cursor.
  EXPECT_EQ(BufferPixel(20 + 5 * 10 - 8, 35), ColourDarkBlue);
  EXPECT_EQ(ScreenPixel(20 + 5 * 10 - 8, 35), ColourDarkBlue);
  EXPECT_EQ(BufferPixel(20 + 5 * 10 - 7, 35), 0);
  int lit = 0;
  for (int y = 30; y < 36; ++y)
    for (int x = 20; x < 27; ++x) {
      lit += BufferPixel(x, y) == 0xFFFF;
      EXPECT_EQ(BufferPixel(x, y), ScreenPixel(x, y));
    }
  EXPECT_GT(lit, 0);
  EXPECT_EQ(ScreenPixel(27 + 2, 32), ColourDarkBlue);  // no cursor after the text
}

}  // namespace
