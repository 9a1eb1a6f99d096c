// The text console (conio): direct, coloured output on the virtual text screen and key reads.
// Standard output is mirrored to the text screen by the machine while in text mode; these
// calls add what stdio cannot do.
#pragma once
#include <cstdint>

// Text attribute for later direct output and for clearing: foreground 0..15, background 0..7.
void ConsoleSetColours(uint8_t foreground, uint8_t background);
// cputs: writes the string at the cursor in the current attribute (also echoed on the real
// standard output, so that logs keep it).
void ConsoleWriteDirect(const char* text);
// clrscr: fills the screen with blanks in the current attribute, cursor to the top left.
void ConsoleClear();
// gotoxy: 1-based column and row.
void ConsoleGotoXY(int column, int row);
// getch: waits for one key from the BIOS keyboard buffer, no echo. ASCII code, or 0 followed
// by the scancode on the next call for keys without one. Needs the BIOS keyboard handler
// (no handler of the program installed on vector 9).
int ConsoleReadKey();
// kbhit: true when ConsoleReadKey would return at once.
bool ConsoleKeyReady();
