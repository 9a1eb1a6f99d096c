// Ports, the interrupt flag, protected-mode vectors, the keyboard controller and the BIOS
// keyboard handler with its key buffer.
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/console.h"
#include "platform/core/machine_info.h"
#include "platform/core/pc_state.h"
#include "platform/ports.h"

namespace pc {
namespace {

thread_local bool programDisabled = false;  // this thread executed cli
thread_local int interruptDepth = 0;        // this thread runs a handler

constexpr size_t KeyBufferSlots = 15;  // the BIOS ring of 16 words holds 15 keys

// Set-1 scancodes to ASCII, unshifted and shifted (0: no ASCII code).
const char Plain[0x3A] = {
    0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 8,   9,
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 13,  0,   'a', 's',
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,  '\\', 'z', 'x', 'c', 'v',
    'b', 'n', 'm', ',', '.', '/', 0,   '*', 0,   ' '};
const char Shifted[0x3A] = {
    0,   27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8,   0,
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13,  0,   'A', 'S',
    'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z', 'X', 'C', 'V',
    'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '};

void PushKey(uint8_t scancode, uint8_t ascii) {
  std::lock_guard lock(S().keyMutex);
  if (S().keyBuffer.size() < KeyBufferSlots) S().keyBuffer.push_back(uint16_t(scancode << 8 | ascii));
}

struct InterruptScope {
  InterruptScope() : lock(S().irq) { ++interruptDepth; }
  ~InterruptScope() { --interruptDepth; }
  std::lock_guard<std::recursive_mutex> lock;
};

}  // namespace

void BiosKeyboardHandler() {
  uint8_t byte = InPortB(0x60);
  State& s = S();
  if (byte == 0xE0) {
    s.extendedPrefix = true;
    OutPortB(0x20, 0x20);
    return;
  }
  bool extended = s.extendedPrefix;
  s.extendedPrefix = false;
  bool release = byte & 0x80;
  uint8_t code = byte & 0x7F;
  switch (code) {
    case 0x2A: case 0x36: if (!extended) s.shift = !release; break;  // E0 2A is a fake shift
    case 0x1D: s.ctrl = !release; break;
    case 0x38: s.alt = !release; break;
    case 0x3A: if (!release) s.caps = !s.caps; break;
    default:
      if (release) break;
      if (extended) {
        // Grey keys: keypad Enter and / keep their ASCII, the rest are scancode-only.
        if (code == 0x1C) PushKey(0x1C, 13);
        else if (code == 0x35) PushKey(0x35, '/');
        else PushKey(code, 0);
        break;
      }
      uint8_t ascii = 0;
      if (code < sizeof Plain) {
        bool letter = Plain[code] >= 'a' && Plain[code] <= 'z';
        bool upper = s.shift != (letter && s.caps);
        ascii = uint8_t(upper ? Shifted[code] : Plain[code]);
        if (s.ctrl && letter) ascii = uint8_t(Plain[code] - 'a' + 1);
        if (s.alt) ascii = 0;
      } else if (code == 0x4A) {
        ascii = '-';
      } else if (code == 0x4E) {
        ascii = '+';
      }
      PushKey(code, ascii);
  }
  OutPortB(0x20, 0x20);
}

void ResetKeyboard() {
  State& s = S();
  std::lock_guard lock(s.irq);
  for (auto& v : s.vectors) v.store(nullptr);
  s.vectors[9].store(&BiosKeyboardHandler);
  s.port60.store(0);
  std::lock_guard keys(s.keyMutex);
  s.keyBuffer.clear();
  s.shift = s.ctrl = s.alt = s.caps = s.extendedPrefix = false;
  s.pendingScancode = -1;
}

void DeliverKeyByte(uint8_t byte) {
  EnsurePoweredOn();
  InterruptScope scope;
  S().port60.store(byte);
  InterruptHandler handler = S().vectors[9].load();
  if (handler) handler();
}

bool ProgramOwnsKeyboard() {
  EnsurePoweredOn();
  return S().vectors[9].load() != &BiosKeyboardHandler;
}

bool BiosKeyAvailable() {
  EnsurePoweredOn();
  std::lock_guard lock(S().keyMutex);
  return S().pendingScancode >= 0 || !S().keyBuffer.empty();
}

}  // namespace pc

using namespace pc;

void MachineRunInInterrupt(void (*handler)()) {
  EnsurePoweredOn();
  InterruptScope scope;
  handler();
}

uint8_t InPortB(uint16_t port) {
  EnsurePoweredOn();
  State& s = S();
  switch (port) {
    case 0x60: return s.port60.load();
    case 0x61: { std::lock_guard lock(s.hw); return s.port61; }
    case 0x3C7: { std::lock_guard lock(s.hw); return s.dacReadStep ? 0 : 3; }
    case 0x3C8: { std::lock_guard lock(s.hw); return s.dacWriteIndex; }
    case 0x3C9: {
      std::lock_guard lock(s.hw);
      uint8_t v = s.dac[s.dacReadIndex][s.dacReadStep];
      if (++s.dacReadStep == 3) { s.dacReadStep = 0; ++s.dacReadIndex; }
      return v;
    }
    case 0x3DA: {
      // Input status: the retrace bit alternates, so that retrace waits end.
      std::lock_guard lock(s.hw);
      s.retraceToggle = !s.retraceToggle;
      return s.retraceToggle ? 0x09 : 0x00;
    }
    default: return 0xFF;  // nothing answers
  }
}

void OutPortB(uint16_t port, uint8_t value) {
  EnsurePoweredOn();
  State& s = S();
  switch (port) {
    case 0x20: break;  // end of interrupt: the virtual controller needs none
    case 0x61: { std::lock_guard lock(s.hw); s.port61 = value; break; }
    case 0x3C7: { std::lock_guard lock(s.hw); s.dacReadIndex = value; s.dacReadStep = 0; break; }
    case 0x3C8: { std::lock_guard lock(s.hw); s.dacWriteIndex = value; s.dacWriteStep = 0; break; }
    case 0x3C9: {
      std::lock_guard lock(s.hw);
      s.dac[s.dacWriteIndex][s.dacWriteStep] = value & 0x3F;  // the DAC keeps 6 bits
      if (++s.dacWriteStep == 3) { s.dacWriteStep = 0; ++s.dacWriteIndex; }
      break;
    }
    default: break;
  }
}

void DisableInterrupts() {
  EnsurePoweredOn();
  if (interruptDepth > 0 || programDisabled) return;  // inside a handler they are off already
  S().irq.lock();
  programDisabled = true;
}

void EnableInterrupts() {
  if (interruptDepth > 0 || !programDisabled) return;  // a handler's sti takes effect at iret
  programDisabled = false;
  S().irq.unlock();
}

InterruptHandler DpmiGetProtectedVector(uint8_t vector) {
  EnsurePoweredOn();
  return S().vectors[vector].load();
}

void DpmiSetProtectedVector(uint8_t vector, InterruptHandler handler) {
  EnsurePoweredOn();
  // Not while a handler runs: the machine sees either the old or the new one.
  std::lock_guard lock(S().irq);
  S().vectors[vector].store(handler);
}

int ConsoleReadKey() {
  EnsurePoweredOn();
  State& s = S();
  for (;;) {
    {
      std::lock_guard lock(s.keyMutex);
      if (s.pendingScancode >= 0) {
        int code = s.pendingScancode;
        s.pendingScancode = -1;
        return code;
      }
      if (!s.keyBuffer.empty()) {
        uint16_t key = s.keyBuffer.front();
        s.keyBuffer.erase(s.keyBuffer.begin());
        if ((key & 0xFF) == 0) s.pendingScancode = key >> 8;
        return key & 0xFF;
      }
    }
    MachineHooks hooks;
    {
      std::lock_guard lock(s.hw);
      hooks = s.hooks;
    }
    if (hooks.waitForKey) hooks.waitForKey();
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool ConsoleKeyReady() { return BiosKeyAvailable(); }
