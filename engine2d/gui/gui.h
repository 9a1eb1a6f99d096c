// Kelva2d window toolkit: a list of windows holding buttons, one-line input fields, radio
// buttons, icons and file lists. The application adds them by window title, draws them all
// into the back buffer with GuiDraw and calls GuiPoll once per pass of its own loop: the element
// under the mouse gets a yellow outline, a left click runs its callback or changes its state.
//
// Element positions are relative to their window's corner; windows are placed on the screen.
// Strings longer than their fields are cut to fit. Records are never freed by the toolkit.
#pragma once
#include <cstdint>

#include "engine2d/sprite.h"

namespace kelva2d {

using GuiCallback = void (*)();

template <typename T>
struct GuiList {
  T* head;
  T* tail;
};

struct Tbut {
  char label[20];
  int32_t x, y;
  uint16_t width, height;
  GuiCallback callback;
  Tbut* next;
};

struct Tinp {
  char label[20];
  int32_t x, y;
  uint8_t maxLength;
  char text[255];  // empty at creation
  GuiCallback callback;
  Tinp* next;
};

constexpr int32_t NoRadioGroup = 9999;

struct Trad {
  char label[20];
  int32_t x, y;
  int32_t group;   // NoRadioGroup: a check box that a click sets and never clears
  uint8_t* state;  // the application's byte: 1 set, 0 not set
  Trad* next;
};

struct Ticon {
  int32_t x, y;
  uint16_t width, height;  // the sprite's
  GuiCallback callback;
  Sprite sprite;           // the pixels stay the application's
  Ticon* next;
};

// Kinds of file list entries.
constexpr uint8_t EntryDirectory = 0, EntryFile = 1, EntryDrive = 2;
constexpr int32_t FileListCapacity = 2000;

struct Tfilesys {
  int32_t x, y;
  int32_t columns;   // width in 8-pixel columns
  int32_t rows;      // visible rows, 6 pixels each
  int32_t selected;
  int32_t count;
  int32_t top;       // first visible entry
  char pattern[8];   // of the last FileListRead
  GuiCallback callback;  // a file was chosen (its name is in GuiSelectedFile)
  char name[25];     // also the caption
  char entries[FileListCapacity][256];  // a host name whole: up to 255 bytes
  uint8_t kinds[FileListCapacity];
  Tfilesys* next;
};

struct Twin {
  char title[52];
  int32_t x, y;
  uint16_t width, height;
  GuiList<Tbut> buttons;
  GuiList<Tinp> inputs;
  GuiList<Trad> radios;
  GuiList<Ticon> icons;
  GuiList<Tfilesys> fileLists;
  Twin* next;
};

struct GuiRect {
  int32_t x1, x2, y1, y2;  // inclusive
};

// The toolkit's state. One record; the toolkit and its callers reach each field by its own
// name, below.
struct GuiState {
  GuiList<Twin> windows = {nullptr, nullptr};  // in order of creation
  uint8_t hoverActive = 0;                     // hoverRect is drawn highlighted
  GuiRect hoverRect = {-1, -1, -1, -1};
  char inputText[256] = {};     // the text of the input field edited last
  char selectedFile[256] = {};  // the file chosen last in a file list (a host name, whole)
};
extern GuiState Gui2d;

inline GuiList<Twin>& GuiWindows = Gui2d.windows;
inline uint8_t& GuiHoverActive = Gui2d.hoverActive;
inline GuiRect& GuiHoverRect = Gui2d.hoverRect;
inline auto& GuiInputText = Gui2d.inputText;
inline auto& GuiSelectedFile = Gui2d.selectedFile;

enum class GuiTarget { Screen, Buffer };

// Empties the window list (the records are not freed). InitVideo and CloseVideo call it.
void GuiClear();
// Appends a window; the adders below append to the first window with the given title and add
// nothing when there is none. Allocation failure ends the program ("GUI error: ...").
void GuiAddWindow(int32_t x, int32_t y, uint16_t width, uint16_t height, const char* title);
void GuiAddButton(int32_t x, int32_t y, uint16_t width, uint16_t height, const char* label,
                  const char* window, GuiCallback callback);
void GuiAddInput(int32_t x, int32_t y, uint8_t maxLength, const char* label, const char* window,
                 GuiCallback callback);
// Sets *state to 0.
void GuiAddRadio(int32_t x, int32_t y, const char* label, const char* window, uint8_t* state,
                 int32_t group);
void GuiAddIcon(int32_t x, int32_t y, const Sprite* sprite, const char* window,
                GuiCallback callback);
void GuiAddFileList(int32_t x, int32_t y, int32_t columns, int32_t rows, const char* name,
                    const char* window, GuiCallback callback);
// Appends the drives A: to H:, the current directory's directories and its files matching
// `pattern` to the first file list called `name` (count is not reset; at most 1999 entries).
void FileListRead(const char* name, const char* pattern);
// The visible entries of `list` with their top-left at (x, y).
void FileListDraw(int32_t x, int32_t y, Tfilesys* list, GuiTarget target);
// Every window into the back buffer.
void GuiDraw();
// One pass of hover highlighting and click handling over all windows.
void GuiPoll();
// The parts of GuiPoll for one window: 1 when a click was handled (a callback ran), else 0.
int GuiPollButtons(Twin* window);
int GuiPollInputs(Twin* window);
int GuiPollRadios(Twin* window);
int GuiPollIcons(Twin* window);
int GuiPollFileLists(Twin* window);
// Draws GuiHoverRect in yellow (GuiHoverActive) or blue, on the screen and in the back buffer.
void GuiHighlight();
// Unsets every radio of `group` in `window` and clears its mark on the screen and in the buffer.
void GuiClearRadioGroup(Twin* window, int32_t group);
// The window list on standard output.
void GuiDump();

}  // namespace kelva2d
