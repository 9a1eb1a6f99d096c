// The text console: direct coloured output, clearing and the cursor, and standard output
// mirrored onto the text screen as DOS shows it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
  WriteAll(STDOUT_FILENO, bytes, count);
  std::lock_guard lock(S().hw);
  if (S().display.kind == DisplayKind::Text) TeletypeLocked(bytes, count);
  return ssize_t(count);
}

}  // namespace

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
  WriteAll(STDOUT_FILENO, text, length);  // the log keeps it; the mirror must not print it twice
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
