// The state of the virtual PC's core, shared by its source files. Internal to platform/core.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/core/pc.h"
#include "platform/dpmi.h"
#include "platform/vcard.h"

namespace pc {

constexpr uint32_t TextMemory = 0xB8000;
constexpr uint32_t VgaMemory = 0xA0000;
constexpr int TextColumns = 80, TextRows = 25;

struct Descriptor {
  bool used = false;
  uint32_t base = 0, limit = 0;
};

struct Region {       // a piece of the linear address space backed by host memory
  uint64_t linear, size;
  uint8_t* host;
};

struct State {
  // Guards the display state, the DAC, video memory writes through selectors, the text
  // cursor and the descriptor and mapping tables. Never held while calling out.
  std::mutex hw;
  VirtualCardConfig card;
  std::vector<uint8_t> vram;
  DisplayState display{DisplayKind::Text, 80, 25, 4, 0};
  uint16_t vbeMode = 3;
  uint32_t bytesPerLine = 160;
  uint8_t dac[256][3] = {};
  uint8_t dacWriteIndex = 0, dacReadIndex = 0, dacWriteStep = 0, dacReadStep = 0;
  uint8_t port61 = 0;
  bool retraceToggle = false;
  int cursorColumn = 0, cursorRow = 0;
  bool cursorVisible = true;
  uint16_t cursorShape = 0x0E0F;  // start and end line as INT 10h reports them; CH bit 5 hides
  uint8_t attribute = 0x07;
  std::vector<Descriptor> descriptors;
  std::vector<Region> regions;
  MachineHooks hooks;

  // Interrupt context: held while a handler runs and while the program has interrupts off.
  std::recursive_mutex irq;
  std::atomic<uint8_t> port60{0};
  std::atomic<InterruptHandler> vectors[256] = {};

  // BIOS keyboard: shift state and the 16-slot key buffer (scancode << 8 | ASCII).
  std::mutex keyMutex;
  std::vector<uint16_t> keyBuffer;
  bool shift = false, ctrl = false, alt = false, caps = false, extendedPrefix = false;
  int pendingScancode = -1;  // the second half of an extended key for ConsoleReadKey

  // Real-mode callbacks, by slot.
  RealModeCallback callbacks[16] = {};
};

State& S();
// Conventional memory without the power-on check (for the core's own use).
uint8_t* Memory();

// Resolves `bytes` at linear address `linear`; null when any byte is unmapped.
uint8_t* ResolveLinear(uint64_t linear, uint64_t bytes);
// Parts of Reset, one per source file, called with no lock held.
void ResetMemory();
void ResetVideo();
void ResetKeyboard();
void ResetMouse();
void ResetConsole();
// INT 10h and INT 33h.
void VideoInterrupt(RealModeRegs& regs);
void MouseInterrupt(RealModeRegs& regs);
// Runs real-mode callback `address` with `regs`; false when none is allocated there.
bool CallRealModeCallback(uint32_t address, RealModeRegs& regs);
// The BIOS handler of vector 9.
void BiosKeyboardHandler();
// Text-screen output for stdout (teletype: CR, LF, BS, TAB, wrap and scroll); hw held.
void TeletypeLocked(const char* bytes, size_t count);
// Writes the default DAC palette of a text mode or a 256-colour mode; hw held.
void LoadDefaultDacLocked(bool textMode);
// The 16 text colours as attribute-controller palette entries (DAC indices).
extern const uint8_t TextPaletteRegisters[16];
// Writes program output to the real standard output, code page 437 turned into UTF-8.
void WriteLog(const char* bytes, size_t count);
// The text screen gives way to graphics: the log ends its line there, so that what is printed
// after the show does not run on from a prompt.
void BreakLogLine();
// Replaces stdout by the mirrored stream (once).
void InstallMirroredStdout();
// Low 16 bits of a register.
inline uint16_t Lo16(uint32_t r) { return uint16_t(r & 0xFFFF); }
inline void SetLo16(uint32_t& r, uint16_t v) { r = (r & 0xFFFF0000u) | v; }

}  // namespace pc
