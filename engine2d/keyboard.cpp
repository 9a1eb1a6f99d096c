// Kelva2d keyboard: its own interrupt-9 handler on the keyboard controller, and the line editor.
#include "engine2d/keyboard.h"

#include <cstring>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "platform/dpmi.h"
#include "platform/ports.h"
#include "platform/sys.h"

namespace kelva2d {

constinit KeyboardState Keyboard2d;
// A handler cannot wait for a lock the program might hold.
static_assert(std::atomic<uint8_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);

namespace {

bool KeyboardInstalled = false;
InterruptHandler PreviousHandler = nullptr;

// Every press code the handler saw (the keyboard's typematic repeats included), in order, for
// ReadLine: LastScancode alone shows only the latest byte, so a key that went down while the
// editor was drawing was lost once a later release or press replaced it. One writer (the
// handler) and one reader (ReadLine); a press that finds the ring full is dropped, as the
// BIOS drops keys when its buffer is full.
constexpr uint32_t PressSlots = 64;
std::atomic<uint8_t> Presses[PressSlots];
std::atomic<uint32_t> PressesIn{0}, PressesOut{0};

void QueuePress(uint8_t code) {
  const uint32_t in = PressesIn.load(std::memory_order_relaxed);
  if (in - PressesOut.load(std::memory_order_acquire) >= PressSlots) return;
  Presses[in % PressSlots].store(code, std::memory_order_relaxed);
  PressesIn.store(in + 1, std::memory_order_release);
}

// The oldest press not yet taken; false when there is none.
bool TakePress(uint8_t* code) {
  const uint32_t out = PressesOut.load(std::memory_order_relaxed);
  if (out == PressesIn.load(std::memory_order_acquire)) return false;
  *code = Presses[out % PressSlots].load(std::memory_order_relaxed);
  PressesOut.store(out + 1, std::memory_order_release);
  return true;
}

// Forgets the presses made before the editor started: they were meant for someone else.
void DropPresses() { PressesOut.store(PressesIn.load(std::memory_order_acquire), std::memory_order_release); }

// The characters ReadLine types, by press code; no Shift, so letters stay lower case.
char ScancodeCharacter(uint8_t code) {
  static const char Digits[] = "1234567890";   // 2..11
  static const char TopRow[] = "qwertyuiop";   // 16..25
  static const char HomeRow[] = "asdfghjkl";   // 30..38
  static const char BottomRow[] = "zxcvbnm";   // 44..50
  if (code >= 2 && code <= 11) return Digits[code - 2];
  if (code >= 16 && code <= 25) return TopRow[code - 16];
  if (code >= 30 && code <= 38) return HomeRow[code - 30];
  if (code >= 44 && code <= 50) return BottomRow[code - 44];
  if (code == 52) return '.';
  return 0;
}

}  // namespace

// Runs on the machine's side whenever a byte arrives, with interrupts off for the whole run.
// Nothing orders the three words among themselves, so the stores are relaxed.
void KeyboardHandler() {
  constexpr auto Relaxed = std::memory_order_relaxed;
  DisableInterrupts();
  const uint8_t code = InPortB(0x60);
  LastScancode.store(code, Relaxed);
  const uint8_t control = InPortB(0x61);
  OutPortB(0x61, control | 0x82);
  OutPortB(0x61, (control | 0x82) & 0x7F);
  if ((code & 0x80) == 0) {
    QueuePress(code);
    // The keyboard's own repeats of a held key change nothing but LastScancode.
    if (KeyDown[code].load(Relaxed) == 0) {
      KeyDown[code].store(1, Relaxed);
      KeyCount.fetch_add(1, Relaxed);
    }
  } else {
    // A release, or a prefix byte (0xE0 clears KeyDown[96]).
    const uint8_t released = code - 128;
    if (KeyDown[released].load(Relaxed) == 1) {
      KeyDown[released].store(0, Relaxed);
      KeyCount.fetch_sub(1, Relaxed);
    }
  }
  OutPortB(0x20, 0x20);
  EnableInterrupts();  // takes effect at the interrupt return
}

void InstallKeyboard() {
  if (KeyboardInstalled) return;
  KeyboardInstalled = true;
  // The handler and what it writes must never be paged out.
  DpmiLockRegion(&LastScancode, sizeof LastScancode);
  DpmiLockRegion(KeyDown, sizeof KeyDown);
  DpmiLockRegion(&KeyCount, sizeof KeyCount);
  PreviousHandler = DpmiGetProtectedVector(9);
  DpmiSetProtectedVector(9, KeyboardHandler);
  for (auto& flag : KeyDown) flag = 0;
}

void RemoveKeyboard() {
  if (!KeyboardInstalled) return;
  DpmiSetProtectedVector(9, PreviousHandler);
  // Installed no more: a later InstallKeyboard puts the handler back instead of finding it
  // marked installed with the previous handler on the vector.
  KeyboardInstalled = false;
}

// The editor types one character per press the handler saw, in order, so that keys typed
// faster than it draws are neither lost nor doubled; a held key types again with the
// keyboard's own typematic repeats.
void ReadLine(int x, int y, uint8_t maxLength, char* text, uint16_t colour) {
  if (maxLength > 254) maxLength = 254;
  const int right = x + maxLength * 10 - 8;
  const int bottom = y + 5;
  int length = static_cast<int>(std::strlen(text));
  DrawTable.TextScreen("_", x + 7 * length, y, colour);

  DropPresses();
  for (;;) {
    uint8_t code;
    if (!TakePress(&code)) {
      SysIdle();
      continue;
    }
    if (code == 1 || code == 28) break;  // Esc or Enter (also the keypad's, after 0xE0)
    if (code == 14) {
      // The string keeps its length; the next character overwrites the space.
      if (length > 0) {
        --length;
        text[length] = ' ';
      }
      DrawTable.FillRectScreen(x, y, right, bottom, ColourDarkBlue);
      DrawTable.TextScreen(text, x, y, colour);
      DrawTable.TextScreen("_", x + 7 * length, y, colour);
      continue;
    }
    const char character = length < maxLength ? ScancodeCharacter(code) : 0;
    if (character == 0) continue;
    text[length] = character;
    text[length + 1] = '\0';
    ++length;
    DrawTable.FillRectScreen(x, y, right, bottom, ColourDarkBlue);
    DrawTable.TextScreen(text, x, y, colour);
    DrawTable.TextScreen("_", x + 7 * length, y, colour);
  }

  DrawTable.FillRectScreen(x, y, right, bottom, ColourDarkBlue);
  DrawTable.FillRectBuffer(x, y, right, bottom, ColourDarkBlue);
  DrawTable.TextScreen(text, x, y, colour);
  DrawTable.TextBuffer(text, x, y, colour);
}

}  // namespace kelva2d
