// The music system's set-up screen: a framed dialog on the text screen, drawn straight into
// the 80 x 25 cells the way DOS setup programs drew theirs.
#include <cstdio>
#include <cstring>

#include "platform/core/sound_core.h"
#include "platform/dpmi.h"

namespace {

constexpr int Columns = 80;
constexpr int Rows = 25;

// Attributes: background in the high nibble, foreground in the low one.
constexpr uint8_t AttrDesk = 0x17;       // grey on blue
constexpr uint8_t AttrFrame = 0x1F;      // white on blue
constexpr uint8_t AttrTitle = 0x1E;      // yellow on blue
constexpr uint8_t AttrValue = 0x1E;      // yellow on blue
constexpr uint8_t AttrDisabled = 0x18;   // dark grey on blue
constexpr uint8_t AttrBar = 0x70;        // black on grey: top and bottom bars
constexpr uint8_t AttrSelected = 0x71;   // blue on grey: the highlighted line

constexpr int BoxLeft = 14, BoxTop = 7, BoxWidth = 52, BoxHeight = 11;

enum Line { LineDevice, LineRate, LineMode, LineAccept, LineCount };

// Scancodes that getch hands out after a 0 (or 0xE0) for the cursor keys.
constexpr int KeyUp = 0x48, KeyDown = 0x50, KeyLeft = 0x4B, KeyRight = 0x4D;
constexpr int KeyEnter = 13, KeyEsc = 27;

struct Screen {
  uint8_t* cells;
  void Put(int column, int row, char c, uint8_t attr) {
    if (column < 0 || column >= Columns || row < 0 || row >= Rows) return;
    cells[(row * Columns + column) * 2] = uint8_t(c);
    cells[(row * Columns + column) * 2 + 1] = attr;
  }
  void Text(int column, int row, const char* text, uint8_t attr) {
    for (; *text; ++text) Put(column++, row, *text, attr);
  }
  void Fill(int column, int row, int width, char c, uint8_t attr) {
    for (int i = 0; i < width; ++i) Put(column + i, row, c, attr);
  }
  void Centre(int row, const char* text, uint8_t attr) {
    Text((Columns - int(std::strlen(text))) / 2, row, text, attr);
  }
};

void DrawFrame(Screen& s) {
  const int right = BoxLeft + BoxWidth - 1, bottom = BoxTop + BoxHeight - 1;
  for (int row = BoxTop; row <= bottom; ++row) s.Fill(BoxLeft, row, BoxWidth, ' ', AttrFrame);
  s.Fill(BoxLeft + 1, BoxTop, BoxWidth - 2, char(0xCD), AttrFrame);
  s.Fill(BoxLeft + 1, bottom, BoxWidth - 2, char(0xCD), AttrFrame);
  for (int row = BoxTop + 1; row < bottom; ++row) {
    s.Put(BoxLeft, row, char(0xBA), AttrFrame);
    s.Put(right, row, char(0xBA), AttrFrame);
  }
  s.Put(BoxLeft, BoxTop, char(0xC9), AttrFrame);
  s.Put(right, BoxTop, char(0xBB), AttrFrame);
  s.Put(BoxLeft, bottom, char(0xC8), AttrFrame);
  s.Put(right, bottom, char(0xBC), AttrFrame);
  // A shadow to the right and below, as the setup programs of the time had.
  for (int row = BoxTop + 1; row <= bottom + 1; ++row) {
    s.Put(right + 1, row, char(0xB1), 0x08);
    s.Put(right + 2, row, char(0xB1), 0x08);
  }
  s.Fill(BoxLeft + 2, bottom + 1, BoxWidth, char(0xB1), 0x08);
  const char* title = " Sound configuration ";
  s.Text(BoxLeft + (BoxWidth - int(std::strlen(title))) / 2, BoxTop, title, AttrTitle);
}

void Draw(Screen& s, const SoundConfiguration& config, bool outputAvailable, int selected) {
  for (int row = 0; row < Rows; ++row) s.Fill(0, row, Columns, ' ', AttrDesk);
  s.Fill(0, 0, Columns, ' ', AttrBar);
  s.Centre(0, "MIDAS Digital Audio System - Sound Setup", AttrBar);
  s.Fill(0, Rows - 1, Columns, ' ', AttrBar);
  s.Text(2, Rows - 1, "\x18\x19 Select    \x1B\x1A Change    Enter Accept    Esc Quit", AttrBar);
  DrawFrame(s);

  char rate[16];
  std::snprintf(rate, sizeof rate, "%d Hz", config.mixingRate);
  const char* device = config.soundOutput ? "System audio output" : "No sound";
  const char* labels[LineCount] = {"Output device", "Mixing rate", "Output mode", nullptr};
  const char* values[LineCount] = {device, rate, config.stereo ? "Stereo" : "Mono", nullptr};
  for (int line = 0; line < LineCount; ++line) {
    int row = BoxTop + 2 + line * 2;
    bool isSelected = line == selected;
    if (isSelected) s.Fill(BoxLeft + 2, row, BoxWidth - 4, ' ', AttrSelected);
    if (line == LineAccept) {
      const char* accept = "Accept";
      s.Text(BoxLeft + (BoxWidth - 6) / 2, row, accept, isSelected ? AttrSelected : AttrFrame);
      continue;
    }
    s.Text(BoxLeft + 4, row, labels[line], isSelected ? AttrSelected : AttrDesk);
    uint8_t valueAttr = isSelected ? AttrSelected : AttrValue;
    s.Text(BoxLeft + 22, row, values[line], valueAttr);
    if (line == LineDevice && !outputAvailable)
      s.Text(BoxLeft + 22 + int(std::strlen(device)) + 1, row, "(no output found)",
             isSelected ? AttrSelected : AttrDisabled);
  }
}

void Change(SoundConfiguration& config, bool outputAvailable, int line, int step) {
  switch (line) {
    case LineDevice:
      config.soundOutput = outputAvailable && !config.soundOutput;
      break;
    case LineRate: {
      constexpr int count = int(sizeof SoundMixingRates / sizeof SoundMixingRates[0]);
      int index = 0;
      while (index < count && SoundMixingRates[index] != config.mixingRate) ++index;
      if (index == count) index = 0;
      config.mixingRate = SoundMixingRates[(index + step + count) % count];
      break;
    }
    case LineMode:
      config.stereo = !config.stereo;
      break;
    default:
      break;
  }
}

}  // namespace

bool SoundRunConfigDialog(SoundConfiguration& config, bool outputAvailable, uint8_t* textScreen,
                          int (*readKey)()) {
  SoundConfiguration choice = config;
  if (!outputAvailable) choice.soundOutput = false;
  Screen screen{textScreen};
  int selected = LineAccept;
  for (;;) {
    Draw(screen, choice, outputAvailable, selected);
    int key = readKey();
    if (key < 0 || key == KeyEsc) return false;
    if (key == KeyEnter) {
      if (selected == LineAccept) {
        config = choice;
        return true;
      }
      Change(choice, outputAvailable, selected, 1);
      continue;
    }
    if (key != 0 && key != 0xE0) continue;
    switch (readKey()) {
      case KeyUp:
        selected = (selected + LineCount - 1) % LineCount;
        break;
      case KeyDown:
        selected = (selected + 1) % LineCount;
        break;
      case KeyLeft:
        Change(choice, outputAvailable, selected, -1);
        break;
      case KeyRight:
        Change(choice, outputAvailable, selected, 1);
        break;
      default:
        break;
    }
  }
}

bool SoundShowConfigScreen(bool outputAvailable, int (*readKey)()) {
  // A setup screen shows no text cursor (INT 10h function 01h, CH bit 5); the next text mode
  // set brings it back.
  RealModeRegs regs{};
  regs.eax = 0x0100;
  regs.ecx = 0x2000;
  DpmiRealModeInterrupt(0x10, regs);
  bool accepted = SoundRunConfigDialog(SoundCurrentConfiguration(), outputAvailable,
                                       ConventionalMemory() + 0xB8000, readKey);
  SoundSetError(SoundOk);
  return accepted;
}
