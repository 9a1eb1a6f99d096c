// The text console: direct coloured output, clearing and the cursor, and standard output
// mirrored onto the text screen as DOS shows it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/core/pc_state.h"

namespace pc {
namespace {

uint8_t* Cell(int column, int row) {
  return Memory() + TextMemory + (row * TextColumns + column) * 2;
}

void ScrollLocked() {
  uint8_t* top = Cell(0, 0);
  std::memmove(top, Cell(0, 1), (TextRows - 1) * TextColumns * 2);
  uint8_t* last = Cell(0, TextRows - 1);
  for (int c = 0; c < TextColumns; ++c) { last[2 * c] = ' '; last[2 * c + 1] = 0x07; }
}

void LineFeedLocked() {
  if (++S().cursorRow >= TextRows) {
    S().cursorRow = TextRows - 1;
    ScrollLocked();
  }
}

// One character at the cursor; the attribute is written only when `attribute` >= 0.
void PutLocked(uint8_t ch, int attribute) {
  State& s = S();
  uint8_t* cell = Cell(s.cursorColumn, s.cursorRow);
  cell[0] = ch;
  if (attribute >= 0) cell[1] = uint8_t(attribute);
  if (++s.cursorColumn >= TextColumns) {
    s.cursorColumn = 0;
    LineFeedLocked();
  }
}

// Code page 437 above 0x7F, as Unicode: the terminal and the logs read UTF-8, the text screen
// keeps the DOS bytes.
constexpr uint16_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Whether the last byte that went to the real standard output ended a line.
std::atomic<bool> LogAtLineStart{true};

void WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += n;
    count -= size_t(n);
  }
}

ssize_t MirroredWrite(void*, const char* bytes, size_t count) {
  WriteLog(bytes, count);
  std::lock_guard lock(S().hw);
  if (S().display.kind == DisplayKind::Text) TeletypeLocked(bytes, count);
  return ssize_t(count);
}

}  // namespace

void WriteLog(const char* bytes, size_t count) {
  std::string utf8;
  utf8.reserve(count + count / 4);
  for (size_t i = 0; i < count; ++i) {
    uint8_t ch = uint8_t(bytes[i]);
    if (ch < 0x80) {
      utf8 += char(ch);
      continue;
    }
    uint16_t cp = Cp437High[ch - 0x80];
    if (cp < 0x800) {
      utf8 += char(0xC0 | cp >> 6);
    } else {
      utf8 += char(0xE0 | cp >> 12);
      utf8 += char(0x80 | ((cp >> 6) & 0x3F));
    }
    utf8 += char(0x80 | (cp & 0x3F));
  }
  if (count) LogAtLineStart = bytes[count - 1] == '\n';
  WriteAll(STDOUT_FILENO, utf8.data(), utf8.size());
}

void BreakLogLine() {
  if (!LogAtLineStart.exchange(true)) WriteAll(STDOUT_FILENO, "\n", 1);
}

// As DOS writes to the console: the characters keep the cells' attributes; a new line at the
// bottom scrolls the screen up, with a blank grey-on-black line.
void TeletypeLocked(const char* bytes, size_t count) {
  State& s = S();
  for (size_t i = 0; i < count; ++i) {
    uint8_t ch = uint8_t(bytes[i]);
    switch (ch) {
      case '\n': s.cursorColumn = 0; LineFeedLocked(); break;  // text-mode stdout writes CR LF
      case '\r': s.cursorColumn = 0; break;
      case '\b': if (s.cursorColumn > 0) --s.cursorColumn; break;
      case '\a': break;
      case '\t':
        do PutLocked(' ', -1); while (s.cursorColumn % 8 != 0);
        break;
      default: PutLocked(ch, -1); break;
    }
  }
}

void ResetConsole() {
  std::lock_guard lock(S().hw);
  S().attribute = 0x07;
  S().cursorVisible = true;
}

void InstallMirroredStdout() {
  std::fflush(stdout);
  cookie_io_functions_t io{};
  io.write = &MirroredWrite;
  FILE* mirrored = fopencookie(nullptr, "w", io);
  if (!mirrored) return;  // keep the plain stdout rather than lose output
  std::setvbuf(mirrored, nullptr, _IONBF, 0);
  stdout = mirrored;
}

TextCursor Cursor() {
  EnsurePoweredOn();
  std::lock_guard lock(S().hw);
  return TextCursor{S().cursorColumn, S().cursorRow, S().cursorVisible};
}

}  // namespace pc

using namespace pc;

void ConsoleSetColours(uint8_t foreground, uint8_t background) {
  EnsurePoweredOn();
  std::lock_guard lock(S().hw);
  S().attribute = uint8_t((background & 7) << 4 | (foreground & 15));
}

void ConsoleWriteDirect(const char* text) {
  EnsurePoweredOn();
  std::fflush(stdout);
  size_t length = std::strlen(text);
  WriteLog(text, length);  // the log keeps it; the mirror must not print it twice
  std::lock_guard lock(S().hw);
  State& s = S();
  for (size_t i = 0; i < length; ++i) {
    uint8_t ch = uint8_t(text[i]);
    if (ch == '\n') { s.cursorColumn = 0; LineFeedLocked(); }
    else if (ch == '\r') s.cursorColumn = 0;
    else PutLocked(ch, s.attribute);
  }
}

void ConsoleClear() {
  EnsurePoweredOn();
  std::lock_guard lock(S().hw);
  for (int row = 0; row < TextRows; ++row)
    for (int column = 0; column < TextColumns; ++column) {
      uint8_t* cell = Cell(column, row);
      cell[0] = ' ';
      cell[1] = S().attribute;
    }
  S().cursorColumn = S().cursorRow = 0;
}

void ConsoleGotoXY(int column, int row) {
  EnsurePoweredOn();
  std::lock_guard lock(S().hw);
  S().cursorColumn = std::clamp(column - 1, 0, TextColumns - 1);
  S().cursorRow = std::clamp(row - 1, 0, TextRows - 1);
}
