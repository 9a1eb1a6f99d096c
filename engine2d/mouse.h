// Kelva2d mouse and cursor images.
#pragma once
#include <atomic>
#include <cstdint>
#include "platform/dpmi.h"

namespace kelva2d {

// The mouse's state. One record; the engine and its callers reach each field by its own name,
// below. The buttons are written by MouseEvent in interrupt context, like CursorX and CursorY.
struct MouseState {
  std::atomic<int32_t> buttons{0};  // bit 0 left, bit 1 right, bit 2 middle
  uint8_t ready = 0;                // 1 between InitMouse and CloseMouse
  uint8_t cursorRgb[32][3072] = {}; // the cursor images as loaded, 32 x 32 RGB triplets
};
extern MouseState Mouse2d;

inline std::atomic<int32_t>& MouseButtons = Mouse2d.buttons;
inline uint8_t& MouseReady = Mouse2d.ready;
inline auto& CursorRgb = Mouse2d.cursorRgb;

// Resets the driver, installs MouseEvent as its callback, keeps a 32 x 32 cursor on a screen
// of this size and centres it. The number of buttons, or -1 when already set up. The mode
// kind is not used.
int InitMouse(int width, int height, int modeKind);
// Removes the callback and clears the position and buttons; nothing when not set up.
void CloseMouse();
void MouseEvent(RealModeRegs& regs);  // the driver's event callback: buttons and position
// The rectangle the cursor is kept in (when set up).
void SetMouseWindow(int x1, int y1, int x2, int y2);
// Moves the cursor to (x, y).
void SetMousePosition(int x, int y);
// Mickeys per 8 pixels, across and down (when set up).
void SetMouseRatio(int horizontal, int vertical);
// The driver's sensitivity and double-speed threshold (when set up).
void SetMouseSpeed(int horizontal, int vertical, int threshold);
// The motion counted since the last call, in mickeys.
void ReadMouseMotion(int* dx, int* dy);
// Reads a raw 32 x 32 RGB file into cursor slot `index` (0..31) and converts it; a missing
// file is fatal ("K2D error 0x10").
void LoadCursorImage(const char* path, uint8_t index);
// Converts CursorRgb[index] to display pixels in CursorImages[index].
void ConvertCursorImage(uint8_t index);
// Chooses the cursor image the cursor slots draw (indices above 31 are ignored).
void SetCursorShape(uint8_t index);

}  // namespace kelva2d
