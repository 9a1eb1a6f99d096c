// Kelva2d display: the start-up report, the VESA 2.0 linear-frame-buffer set-up, the back
// buffer and the return to text mode.
#include "engine2d/video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine2d/bytes.h"
#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/gui/gui.h"
#include "engine2d/keyboard.h"
#include "engine2d/mouse.h"
#include "platform/dpmi.h"
#include "platform/sys.h"

namespace kelva2d {

constinit VideoState Video2d{};

namespace {

constexpr const char* EngineVersion = "0.13";
constexpr const char* EngineBuild = "019";

// A real-mode far pointer (offset word, then segment word) as a linear address.
uint32_t FarPointerLinear(const uint8_t* bytes) {
  return static_cast<uint32_t>(ReadLe16(bytes + 2)) * 16 + ReadLe16(bytes);
}

// A VBE call succeeded when the host ran it and AH came back 0.
bool VbeCall(RealModeRegs& regs) {
  return DpmiRealModeInterrupt(0x10, regs) && ((regs.eax >> 8) & 0xFF) == 0;
}

uint16_t ReadConventionalWord(uint32_t linear) {
  // The list pointer comes from the card; never read outside conventional memory.
  if (linear + 2 > ConventionalSize) return 0xFFFF;
  return ReadLe16(ConventionalMemory() + linear);
}

// Cleared, so that a scene reading rows it has not drawn yet sees black whatever the allocator
// held before; DOS gave whatever was in memory.
bool AllocateBackBuffer() {
  if (BitsPerPixel == 8) {
    BackBuffer8 = static_cast<uint8_t*>(std::calloc(FrameBytes, 1));
    return BackBuffer8 != nullptr;
  }
  BackBuffer = static_cast<uint16_t*>(std::calloc(FrameBytes, 1));
  return BackBuffer != nullptr;
}

void FreeBackBuffer() {
  std::free(BackBuffer);
  BackBuffer = nullptr;
  std::free(BackBuffer8);
  BackBuffer8 = nullptr;
}

// The display set-up could not give the mode asked for: the report stays on the text screen.
[[noreturn]] void FailVesa() {
  SetTextMode();
  RemoveKeyboard();
  std::printf("VBE 2.0 init failed!\n");
  std::fflush(stdout);
  SysExit(1);
}

}  // namespace

void Fail2d(const char* message) {
  CloseVideo();
  std::printf("%s", message);
  std::fflush(stdout);
  SysExit(1);
}

void SetTextMode() {
  RealModeRegs regs{};
  regs.eax = 0x0003;
  DpmiRealModeInterrupt(0x10, regs);
}

void SetVgaMode() {
  RealModeRegs regs{};
  regs.eax = 0x0013;
  DpmiRealModeInterrupt(0x10, regs);
  std::memset(ConventionalMemory() + 0xA0000, 0, 64000);
}

int ReadVbeInfo() {
  TransferBuffer transfer = DpmiTransferBuffer();
  uint8_t* block = ConventionalMemory() + transfer.linear;
  std::memset(block, 0, 512);
  std::memcpy(block, "VBE2", 4);
  RealModeRegs regs{};
  regs.eax = 0x4F00;
  regs.es = transfer.segment;
  regs.edi = 0;
  if (!VbeCall(regs)) return -1;
  std::memcpy(VbeInfo, block, 512);
  return std::memcmp(VbeInfo, "VESA", 4) == 0 ? 0 : -1;
}

int ReadModeInfo(uint16_t mode) {
  TransferBuffer transfer = DpmiTransferBuffer();
  uint8_t* block = ConventionalMemory() + transfer.linear;
  std::memset(block, 0, 256);
  RealModeRegs regs{};
  regs.eax = 0x4F01;
  regs.ecx = mode;
  regs.es = transfer.segment;
  regs.edi = 0;
  if (!VbeCall(regs)) return -1;
  std::memcpy(ModeInfo, block, 256);
  return 0;
}

void SetDisplayStart(uint16_t x, uint16_t y) {
  RealModeRegs regs{};
  regs.eax = 0x4F07;
  regs.ebx = 0;
  regs.ecx = x;
  regs.edx = y;
  DpmiRealModeInterrupt(0x10, regs);
}

void CopyRealString(uint32_t linear, char* destination) {
  const uint8_t* memory = ConventionalMemory();
  int n = 0;
  while (n < 79 && linear + n < ConventionalSize && memory[linear + n] != 0) {
    destination[n] = static_cast<char>(memory[linear + n]);
    ++n;
  }
  destination[n] = '\0';
}

void PrintVideoInfo() {
  ReadVbeInfo();  // on failure the fields print as they stand
  char oem[80];
  CopyRealString(FarPointerLinear(VbeInfo + 6), oem);
  std::printf("\n\xC4Video\n");
  std::printf(" \xC3\xC4VBE Version.......... %i.%i\n", VbeInfo[5], VbeInfo[4]);
  std::printf(" \xC3\xC4" "2D Chip/VBE Driver... %s\n", oem);
  std::printf(" \xC0\xC4Video Memory......... %lu KB\n",
              static_cast<unsigned long>(ReadLe16(VbeInfo + 18)) * 64);
  std::printf("\n");
}

int SetLfbMode(uint16_t width, uint16_t height, uint8_t bits) {
  if (ReadVbeInfo() != 0) return -1;
  if (VbeInfo[5] <= 1) return -1;

  // The list lives in the card's memory, which the mode information calls may overwrite: take
  // a copy first.
  static uint16_t modes[1024];
  int count = 0;
  uint32_t listAddress = FarPointerLinear(VbeInfo + 14);
  while (count < 1024) {
    uint16_t mode = ReadConventionalWord(listAddress + 2 * count);
    modes[count++] = mode;
    if (mode == 0xFFFF) break;
  }

  const uint32_t videoBytes = static_cast<uint32_t>(ReadLe16(VbeInfo + 18)) * 65536;
  for (int i = 0; i < count && modes[i] != 0xFFFF; ++i) {
    if (ReadModeInfo(modes[i]) != 0) continue;
    const uint16_t attributes = ReadLe16(ModeInfo + 0);
    const bool qualifies = (attributes & 0x19) == 0x19 && ReadLe16(ModeInfo + 18) == width &&
                           ReadLe16(ModeInfo + 20) == height && ModeInfo[24] == 1 &&
                           ModeInfo[25] == bits;
    if (!qualifies) continue;

    RealModeRegs regs{};
    regs.eax = 0x4F02;
    regs.ebx = static_cast<uint32_t>(modes[i]) | 0x4000;
    if (!VbeCall(regs)) return -1;

    uint32_t linear = 0;
    if (!DpmiMapPhysical(ReadLe32(ModeInfo + 40), videoBytes, &linear)) return -1;
    uint16_t selector = DpmiAllocDescriptor();
    if (selector == 0) return -1;
    DpmiSetSegmentBase(selector, linear);
    DpmiSetSegmentLimit(selector, videoBytes | 0xFFF);
    LfbSelector = selector;
    if (bits == 8 && BackBuffer8 != nullptr) std::memset(BackBuffer8, 0, FrameBytes);
    return 0;
  }
  return -1;
}

void InstallDrawingSet() {
  if (ModeKind == ModeKindVga) {
    // The tables come from the palette files once the mode is set.
    RedShift = GreenShift = BlueShift = 2;
    ColourTablesChanged();
    InstallVgaSet();
    SetVgaMode();
    return;
  }
  // The banked kind has no drawing set: it is turned away like a card that cannot give the
  // mode, rather than leaving DrawTable empty.
  if (ModeKind != ModeKindLinear) FailVesa();

  if (BitsPerPixel == 8)
    InstallLinear8Set();
  else
    InstallLinear16Set();
  SetUpPixelFormat();
  if (SetLfbMode(ScreenWidth, ScreenHeight, BitsPerPixel) != 0) FailVesa();
}

void OutOfMemory2d() {
  // Leaving text mode or printing could ask for memory again: the second time, only the words.
  static bool failing = false;
  if (failing) {
    std::fputs("K2D error: Not enough memory!\n", stdout);
    std::_Exit(1);
  }
  failing = true;
  Fail2d("K2D error: Not enough memory!\n");
}

void InitVideo(uint16_t width, uint16_t height, uint8_t bits, uint16_t minMemoryMB,
               uint8_t modeKind) {
  // From here on an allocation that fails anywhere in the program ends it the engine's way,
  // not with an uncaught exception.
  std::set_new_handler(OutOfMemory2d);
  if (bits != 8 && bits != 15 && bits != 16) bits = 8;
  if (modeKind == ModeKindVga) {
    width = 320;
    height = 200;
    bits = 8;
  }

  BytesPerPixel = bits == 8 ? 1 : 2;
  FlipPage = 1;
  ClipWindow = ClipRect{0, 0, width, height};
  CursorShape = 0;
  ScreenWidth = width;
  ScreenHeight = height;
  BitsPerPixel = bits;
  RowBytes = 2u * width;
  ModeKind = modeKind;
  FrameBytes = static_cast<uint32_t>(width) * height * BytesPerPixel;

  uint32_t physicalBytes = 0;
  uint32_t virtualBytes = 0;
  DpmiFreeMemory(&physicalBytes, &virtualBytes);
  std::printf("\xC4Memory\n");
  std::printf(" \xC3\xC4Physical memory...... %lu MB\n",
              static_cast<unsigned long>(physicalBytes >> 20));
  std::printf(" \xC0\xC4Virtual memory....... %lu MB\n",
              static_cast<unsigned long>(virtualBytes >> 20));
  if ((physicalBytes >> 20) < minMemoryMB) {
    std::printf(" \xC0\xC4Kelva2d Error: Not enough memory!\n");
    std::fflush(stdout);
    SysExit(1);
  }

  std::fflush(stdout);
  if (!AllocateBackBuffer()) {
    std::printf(" \xC0\xC4");
    std::printf("Error %X", 5);
    std::printf("\n");
    std::fflush(stdout);
    SysExit(1);
  }

  std::printf("\n\xC4Kelva2d Engine v%s.%s", EngineVersion, EngineBuild);
  std::printf(" - the Tessaron 2D engine\n");  // the whole line stays within 80 columns

  std::printf(" \xC0\xC4Trying for...........");
  switch (modeKind) {
    case ModeKindVga:
      std::printf(" Standard VGA 320x200x8bit\n");
      break;
    case ModeKindBanked:
      std::printf(" VESA 1.2 Banked %ix%ix%ibit\n", width, height, bits);
      std::printf("   Warning: banked output through a 64 KB window is slow.\n");
      std::printf("   A VESA 2.0 driver with a linear frame buffer is much faster;\n");
      std::printf("   load one (for example UniVBE) before starting.\n");
      break;
    case ModeKindLinear:
      std::printf(" VESA 2.0 LFB %ix%ix%ibit\n", width, height, bits);
      break;
    default:
      break;
  }

  InstallKeyboard();
  PrintVideoInfo();

  std::fflush(stdout);
  std::printf("Press enter to continue");
  std::fflush(stdout);
  // The keyboard handler writes LastScancode behind our back; it is read afresh every pass.
  while (LastScancode != 28) SysIdle();

  kelva2d::GuiClear();
  InstallDrawingSet();
  InitMouse(width, height, modeKind);

  if (bits == 8) {
    if (LoadGlobalPalette() != 0) {
      SetTextMode();
      CloseMouse();
      RemoveKeyboard();
      std::printf("\nK2D error: Global palette file not found!\n");
      std::fflush(stdout);
      SysExit(1);
    }
    BuildPixelComponents();
  }

  ColourWhite = LookupPixel(255, 255, 255);
  ColourBlue = LookupPixel(20, 20, 255);
  ColourDarkBlue = LookupPixel(20, 20, 90);
  ColourYellow = LookupPixel(205, 198, 50);
  VideoReady = 1;
}

void CloseVideo() {
  SetTextMode();
  if (VideoReady == 1) {
    VideoReady = 0;
    FreeBackBuffer();
    kelva2d::GuiClear();
    CloseMouse();
    RemoveKeyboard();
  }
}

}  // namespace kelva2d
