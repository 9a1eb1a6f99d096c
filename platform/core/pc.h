// The virtual PC's core, as the two machines (window and headless) drive it: power-on, the
// hooks through which the core asks its machine to wait, the hardware inputs (keyboard bytes,
// mouse) and the scan-out of the display. Internal to platform/.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/vcard.h"

namespace pc {

// What the core needs from the machine it runs on. Installed by the machine before it runs the
// program (and by its lazy start-up); every hook may be null.
struct MachineHooks {
  // The program waits in ConsoleReadKey with the BIOS key buffer empty: let time pass.
  void (*waitForKey)() = nullptr;
  // The display is about to change from `before` to `after` (a BIOS or VBE mode set, or a new
  // card); video memory still holds the old picture.
  void (*modeChanging)(const DisplayState& before, const DisplayState& after) = nullptr;
};
void InstallMachineHooks(const MachineHooks& hooks);

// Powers the PC on once per process (memory, default card, text mode, BIOS vectors) and
// replaces stdout by the stream mirrored to the text screen. Every core entry calls it.
void EnsurePoweredOn();
// Back to the power-on state: memory cleared, default card, text mode, default DAC, BIOS
// handlers on the vectors, key buffer and mouse reset, descriptors and mappings dropped.
void Reset();

// Keyboard controller: delivers one set-1 byte through whatever handler vector 9 holds, in
// interrupt context (InPortB(0x60) returns it meanwhile). From the machine's side only.
void DeliverKeyByte(uint8_t byte);
// True while the program has its own handler on vector 9 (not the BIOS one).
bool ProgramOwnsKeyboard();
// True when ConsoleReadKey would return at once.
bool BiosKeyAvailable();

// Mouse hardware: the pointer is at (x, y) in pixels of the current mode (clamped to the
// driver's limits); buttons bit 0 left, 1 right, 2 middle. Calls the event handler.
void MouseHardwareMove(int x, int y);
void MouseHardwareButtons(int buttons);

// The display and the cursor for the scan-out.
DisplayState Display();
struct TextCursor {
  int column, row;
  bool visible;
};
TextCursor Cursor();

// Scan-out: the current display as 32-bit 0x00RRGGBB pixels. Text is 640 x 400 (8 x 16
// cells); `blinkOn` chooses the phase of blinking characters and the cursor (drawn only when
// `drawCursor`). Consistent with whole block copies into video memory (taken under the video
// lock). Returns false when the mode has nothing to show.
bool ScanOut(std::vector<uint32_t>& pixels, int& width, int& height, bool drawCursor,
             bool blinkOn);
// One line of 15-bit (5-5-5) or 16-bit (5-6-5) little-endian pixels as 0x00RRGGBB, each field
// widened to 8 bits by repeating its top bits: the scan-out of the direct-colour modes.
void WidenDirectRow(uint32_t* out, const uint8_t* in, int width, int bits);
// Graphics modes as 16-bit 5-6-5 pixels (8-bit modes through the DAC, 15-bit widened).
// False in text mode.
bool ScanOut16(std::vector<uint16_t>& pixels, int& width, int& height);

// What the text screen is drawn from, taken together under the video lock: the 80 x 25 cells,
// the DAC, the cursor's column, row and visibility. Equal states draw equal pictures.
void TextScreenState(std::vector<uint8_t>& state);

// The DAC as 8-bit RGB (6-bit values widened), 256 entries.
void DacRgb(uint8_t rgb[256][3]);

// The 8 x 16 CP437 font: 256 glyphs of 16 row bytes, bit 7 leftmost. Loaded on first use.
const uint8_t* Font8x16();

}  // namespace pc
