// Kelva2d mouse: the DOS mouse driver's event callback keeps the cursor position and buttons
// current; and the 32 cursor images, loaded as RGB and converted to the display format.
#include "engine2d/mouse.h"

#include <cstdio>
#include <string>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/video.h"
#include "platform/file_read.h"
#include "platform/sys.h"

namespace kelva2d {

constinit MouseState Mouse2d;

namespace {

uint32_t CallbackAddress = 0;

void MouseCall(uint16_t function, uint32_t bx = 0, uint32_t cx = 0, uint32_t dx = 0,
               uint16_t es = 0, RealModeRegs* result = nullptr) {
  RealModeRegs regs{};
  regs.eax = function;
  regs.ebx = bx;
  regs.ecx = cx;
  regs.edx = dx;
  regs.es = es;
  DpmiRealModeInterrupt(0x33, regs);
  if (result != nullptr) *result = regs;
}

}  // namespace

int InitMouse(int width, int height, int /*modeKind*/) {
  if (MouseReady == 1) return -1;
  RealModeRegs reset{};
  MouseCall(0x00, 0, 0, 0, 0, &reset);
  int buttons = static_cast<int>(reset.ebx & 0xFFFF);
  if (buttons == 0xFFFF) buttons = 2;
  MouseReady = 1;

  // The driver may call back at any time: nothing it touches may be paged out.
  DpmiLockRegion(&CursorX, sizeof CursorX);
  DpmiLockRegion(&CursorY, sizeof CursorY);
  DpmiLockRegion(&MouseButtons, sizeof MouseButtons);
  DpmiLockRegion(&CallbackAddress, sizeof CallbackAddress);
  DpmiLockRegion(reinterpret_cast<const void*>(&MouseEvent), 256);

  CallbackAddress = DpmiAllocRealModeCallback(MouseEvent);
  MouseCall(0x0C, 0, 0x7F, CallbackAddress & 0xFFFF, static_cast<uint16_t>(CallbackAddress >> 16));
  // A 32 x 32 cursor stays wholly on the screen.
  MouseCall(0x07, 0, 0, static_cast<uint32_t>(width - 32));
  MouseCall(0x08, 0, 0, static_cast<uint32_t>(height - 32));
  MouseCall(0x0F, 0, 8, 16);
  MouseCall(0x04, 0, static_cast<uint32_t>(width / 2), static_cast<uint32_t>(height / 2));
  CursorX = width / 2;
  CursorY = height / 2;
  return buttons;
}

void CloseMouse() {
  if (MouseReady != 1) return;
  MouseCall(0x0C, 0, 0, 0, 0);
  MouseCall(0x0F, 0, 8, 16);
  CursorX = 0;
  CursorY = 0;
  MouseButtons = 0;
  if (CallbackAddress != 0) DpmiFreeRealModeCallback(CallbackAddress);
  CallbackAddress = 0;
  MouseReady = 0;
}

// Interrupt context. A reader may see a position from one event and buttons from the next, so
// the stores are relaxed.
void MouseEvent(RealModeRegs& regs) {
  MouseButtons.store(static_cast<int32_t>(regs.ebx & 0xFFFF), std::memory_order_relaxed);
  CursorX.store(static_cast<int32_t>(regs.ecx & 0xFFFF), std::memory_order_relaxed);
  CursorY.store(static_cast<int32_t>(regs.edx & 0xFFFF), std::memory_order_relaxed);
}

void SetMouseWindow(int x1, int y1, int x2, int y2) {
  if (MouseReady != 1) return;
  MouseCall(0x07, 0, static_cast<uint32_t>(x1), static_cast<uint32_t>(x2));
  MouseCall(0x08, 0, static_cast<uint32_t>(y1), static_cast<uint32_t>(y2));
}

void SetMousePosition(int x, int y) {
  MouseCall(0x04, 0, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  CursorX = x;
  CursorY = y;
}

void SetMouseRatio(int horizontal, int vertical) {
  if (MouseReady != 1) return;
  MouseCall(0x0F, 0, static_cast<uint32_t>(horizontal), static_cast<uint32_t>(vertical));
}

void SetMouseSpeed(int horizontal, int vertical, int threshold) {
  if (MouseReady != 1) return;
  MouseCall(0x1A, static_cast<uint32_t>(horizontal), static_cast<uint32_t>(vertical),
            static_cast<uint32_t>(threshold));
}

void ReadMouseMotion(int* dx, int* dy) {
  RealModeRegs regs{};
  MouseCall(0x0B, 0, 0, 0, 0, &regs);
  *dx = static_cast<int>(regs.ecx & 0xFFFF);
  *dy = static_cast<int>(regs.edx & 0xFFFF);
}

void LoadCursorImage(const char* path, uint8_t index) {
  RegularFile opened = OpenRegularFile(path, sizeof CursorRgb[0]);
  if (opened.result == FileOpenResult::Missing) {
    CloseVideo();
    std::printf("K2D error 0x%X\n", 16);
    std::fflush(stdout);
    SysExit(1);
  }
  // A directory, a FIFO, an empty file or a longer one is no cursor: said so, rather than an
  // invisible cursor (or a wait for ever).
  std::string problem;
  if (opened.result == FileOpenResult::NotRegular) problem = opened.why + ", not a file";
  if (opened.result == FileOpenResult::TooLarge)
    problem = "is " + std::to_string(opened.size) + " bytes, longer than a cursor image (" +
              std::to_string(sizeof CursorRgb[0]) + ")";
  if (opened.result == FileOpenResult::Opened && opened.size == 0) {
    std::fclose(opened.file);
    problem = "is empty";
  }
  if (!problem.empty()) Fail2d((std::string("K2D error: cursor file ") + path + " " + problem + "\n").c_str());
  FILE* file = opened.file;
  if (index <= 31) {
    // A short file leaves the rest of the slot as it was.
    std::fread(CursorRgb[index], 1, sizeof CursorRgb[index], file);
    ConvertCursorImage(index);
  }
  std::fclose(file);
}

void ConvertCursorImage(uint8_t index) {
  if (index > 31) return;  // there are 32 slots
  const uint8_t* rgb = CursorRgb[index];
  for (int k = 0; k < 1024; ++k) {
    CursorImages[index][k] = LookupPixel(rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]);
  }
}

void SetCursorShape(uint8_t index) {
  if (index <= 31) CursorShape = index;
}

}  // namespace kelva2d
