// The INT 33h mouse driver: position in pixels of the current mode within the program's
// limits, motion counters in mickeys, and the event handler called through a real-mode
// callback on every movement and button change.
#include <algorithm>

#include "platform/core/pc_state.h"

namespace pc {
namespace {

struct Mouse {
  int x = 0, y = 0;
  int minX = 0, maxX = 639, minY = 0, maxY = 199;
  int buttons = 0;
  int mickeysX = 0, mickeysY = 0;  // counters read (and cleared) by function 0Bh
  double fractionX = 0, fractionY = 0;
  int ratioX = 8, ratioY = 16;     // mickeys per 8 pixels
  int speedX = 50, speedY = 50, doubleSpeed = 64;
  uint16_t eventMask = 0;
  uint32_t handler = 0;            // segment << 16 | offset
};

std::mutex mouseMutex;
Mouse mouse;

// The current mode's size in pixels (text mode: 8 x 8 cells of 80 x 25, as the driver has it).
void ModeSize(int& width, int& height) {
  DisplayState d;
  {
    std::lock_guard lock(S().hw);
    d = S().display;
  }
  if (d.kind == DisplayKind::Text) { width = 640; height = 200; }
  else { width = d.width; height = d.height; }
}

void ClampLocked() {
  mouse.x = std::clamp(mouse.x, mouse.minX, mouse.maxX);
  mouse.y = std::clamp(mouse.y, mouse.minY, mouse.maxY);
}

void ResetLocked() {
  int width, height;
  ModeSize(width, height);
  mouse = Mouse{};
  mouse.maxX = width - 1;
  mouse.maxY = height - 1;
  mouse.x = width / 2;
  mouse.y = height / 2;
}

// Calls the program's handler for `events` (bit 0 movement, 1/2 left down/up, 3/4 right,
// 5/6 middle) when its mask asks for them. In interrupt context.
void Notify(uint16_t events) {
  RealModeRegs regs{};
  uint32_t handler;
  {
    std::lock_guard lock(mouseMutex);
    if (!(events & mouse.eventMask) || !mouse.handler) return;
    handler = mouse.handler;
    regs.eax = events & mouse.eventMask;
    regs.ebx = uint32_t(mouse.buttons);
    regs.ecx = uint32_t(mouse.x);
    regs.edx = uint32_t(mouse.y);
    regs.esi = uint16_t(int16_t(mouse.mickeysX));
    regs.edi = uint16_t(int16_t(mouse.mickeysY));
  }
  CallRealModeCallback(handler, regs);
}

}  // namespace

void ResetMouse() {
  std::lock_guard lock(mouseMutex);
  ResetLocked();
}

void MouseHardwareMove(int x, int y) {
  EnsurePoweredOn();
  std::lock_guard irq(S().irq);
  bool moved;
  {
    std::lock_guard lock(mouseMutex);
    int oldX = mouse.x, oldY = mouse.y;
    int dx = x - oldX, dy = y - oldY;
    mouse.x = x;
    mouse.y = y;
    ClampLocked();
    // The hardware counts mickeys; the ratio says how many make 8 pixels.
    mouse.fractionX += dx * mouse.ratioX / 8.0;
    mouse.fractionY += dy * mouse.ratioY / 8.0;
    int wholeX = int(mouse.fractionX), wholeY = int(mouse.fractionY);
    mouse.fractionX -= wholeX;
    mouse.fractionY -= wholeY;
    mouse.mickeysX += wholeX;
    mouse.mickeysY += wholeY;
    moved = mouse.x != oldX || mouse.y != oldY;
  }
  if (moved) Notify(0x01);
}

void MouseHardwareButtons(int buttons) {
  EnsurePoweredOn();
  std::lock_guard irq(S().irq);
  uint16_t events = 0;
  {
    std::lock_guard lock(mouseMutex);
    int changed = (buttons ^ mouse.buttons) & 7;
    for (int b = 0; b < 3; ++b)
      if (changed & (1 << b)) events |= uint16_t((buttons & (1 << b)) ? 2 << (2 * b) : 4 << (2 * b));
    mouse.buttons = buttons & 7;
  }
  if (events) Notify(events);
}

void MouseInterrupt(RealModeRegs& regs) {
  std::lock_guard lock(mouseMutex);
  auto cx = [&] { return int(int16_t(Lo16(regs.ecx))); };
  auto dx = [&] { return int(int16_t(Lo16(regs.edx))); };
  switch (Lo16(regs.eax)) {
    case 0x00:  // reset: installed, two buttons
      ResetLocked();
      SetLo16(regs.eax, 0xFFFF);
      SetLo16(regs.ebx, 2);
      break;
    case 0x01: case 0x02: break;  // show / hide: the program draws its own cursor
    case 0x03:
      SetLo16(regs.ebx, uint16_t(mouse.buttons));
      SetLo16(regs.ecx, uint16_t(mouse.x));
      SetLo16(regs.edx, uint16_t(mouse.y));
      break;
    case 0x04:
      mouse.x = cx();
      mouse.y = dx();
      ClampLocked();
      break;
    case 0x07:
      mouse.minX = std::min(cx(), dx());
      mouse.maxX = std::max(cx(), dx());
      ClampLocked();
      break;
    case 0x08:
      mouse.minY = std::min(cx(), dx());
      mouse.maxY = std::max(cx(), dx());
      ClampLocked();
      break;
    case 0x0B:
      SetLo16(regs.ecx, uint16_t(int16_t(mouse.mickeysX)));
      SetLo16(regs.edx, uint16_t(int16_t(mouse.mickeysY)));
      mouse.mickeysX = mouse.mickeysY = 0;
      break;
    case 0x0C:
      mouse.eventMask = Lo16(regs.ecx);
      mouse.handler = uint32_t(regs.es) << 16 | Lo16(regs.edx);
      break;
    case 0x0F:
      if (cx() > 0) mouse.ratioX = cx();
      if (dx() > 0) mouse.ratioY = dx();
      break;
    case 0x1A:
      mouse.speedX = int(Lo16(regs.ebx));
      mouse.speedY = cx();
      mouse.doubleSpeed = dx();
      break;
    default: break;
  }
}

}  // namespace pc
