// Kelva2d keyboard: the interrupt-9 handler, its state and the line editor.
#pragma once
#include <atomic>
#include <cstdint>

namespace kelva2d {

// The keyboard's state, written by KeyboardHandler in interrupt context and read by the program
// at every test: atomics, so that every read sees the handler's last store (see
// platform/machine.h). One record; the engine and its callers reach each field by its own
// name, below.
struct KeyboardState {
  std::atomic<uint8_t> lastScancode{0};  // the last byte from the keyboard (1 Esc, 28 Enter)
  std::atomic<uint8_t> keyDown[128] = {};  // 1 while the key of that press code is held
  std::atomic<int32_t> keyCount{0};      // how many keys are held
};
extern KeyboardState Keyboard2d;

inline std::atomic<uint8_t>& LastScancode = Keyboard2d.lastScancode;
inline auto& KeyDown = Keyboard2d.keyDown;
inline std::atomic<int32_t>& KeyCount = Keyboard2d.keyCount;

// True while the last key event is Esc going down (scancode 1): the test every scene player
// makes once per frame.
inline bool EscPressed() { return LastScancode == 1; }

// Puts KeyboardHandler on interrupt 9 (once; a second call does nothing) and clears KeyDown.
void InstallKeyboard();
// Gives interrupt 9 back to the handler that was there before; nothing if not installed.
void RemoveKeyboard();
// The interrupt-9 handler: reads the byte, acknowledges the controller, updates the state.
void KeyboardHandler();
// A line editor on the screen at (x, y): types lower-case letters, digits and '.' into text
// (at most maxLength, up to 254), Backspace rubs out; returns on Enter or Esc with the line
// drawn on the screen and in the back buffer. Every key pressed while it runs counts once, in
// order, however fast they come; a held key repeats with the keyboard's typematic repeats.
void ReadLine(int x, int y, uint8_t maxLength, char* text, uint16_t colour);

}  // namespace kelva2d
