// Kelva2d window toolkit.
#include "engine2d/gui/gui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/mouse.h"
#include "engine2d/text.h"
#include "engine2d/video.h"
#include "platform/dir.h"
#include "platform/sys.h"

namespace kelva2d {

// Keeps windows in a linked list, each window holding lists of buttons, inputs, radios, icons and
// file lists, and both paints them and reacts to the mouse. A window has to be added before its
// elements, which find it by title. GuiDraw then paints the whole list into the buffer, and
// repeated calls to GuiPoll test the cursor against the same rectangles, run callbacks and patch
// the picture directly. One hover flag and one rectangle are shared by all elements, so at most
// one outline is lit at a time. Results reach the argument-less callbacks through GuiInputText and
// GuiSelectedFile.
constinit GuiState Gui2d;

namespace {

// Strings are cut to their field: a longer one would write past the record.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  // At most N - 1 characters are taken, so the terminator fits: a field of 4 keeps "abc" of
  // "abcdef". Null text gives an empty field, and memmove allows the source to overlap the field.
  const size_t length = text != nullptr ? strnlen(text, N - 1) : 0;
  if (length > 0) std::memmove(field, text, length);
  field[length] = '\0';
}

// The zeroed record is what the GuiAdd functions rely on: a new window starts with empty lists, an
// input with empty text, and a file list with count, top and selected at 0.
template <typename T>
T* Allocate(const char* kind) {
  T* record = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (record == nullptr) {
    char message[64];
    std::snprintf(message, sizeof message, "GUI error: [%s]Not enough memory!\n", kind);
    Fail2d(message);
  }
  return record;
}

// Records keep the order in which they were added, and both drawing and polling follow that order.
// Emptiness is judged by the tail alone, so head and tail have to be reset together.
template <typename T>
void Append(GuiList<T>& list, T* record) {
  record->next = nullptr;
  if (list.tail == nullptr) list.head = record;
  else list.tail->next = record;
  list.tail = record;
}

// With duplicate titles the first window added wins. The comparison is against the stored title,
// which CopyField may have cut, and the argument must not be null.
Twin* FindWindow(const char* title) {
  for (Twin* w = GuiWindows.head; w != nullptr; w = w->next) {
    if (std::strcmp(w->title, title) == 0) return w;
  }
  return nullptr;
}

// An element for a window that does not exist is not added; its record goes back.
template <typename T>
void AppendTo(const char* title, GuiList<T> Twin::*lists, T* record) {
  Twin* window = FindWindow(title);
  if (window == nullptr) {
    std::free(record);
    return;
  }
  Append(window->*lists, record);
}

// All four edges count as inside. Callers pass x + width as the right edge, so an element of width
// 20 reacts on 21 columns, the last being its frame line.
bool MouseIn(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t x = CursorX;
  const int32_t y = CursorY;
  return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

// Called on every poll while the cursor rests on an element, so the early return also avoids
// redrawing the outline each time. The flag is set before GuiHighlight because the colour is
// chosen from it.
void Enter(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (GuiHoverActive != 0) return;  // one outline at a time
  GuiHoverActive = 1;
  // GuiRect holds both x values first and then both y values, unlike the parameter order here.
  GuiHoverRect = GuiRect{x1, x2, y1, y2};
  GuiHighlight();
}

// Exactly 1 is required, so a state with further button bits set does not count as a click.
bool Clicked() { return MouseButtons == 1; }

// Keeps one press from acting again on the following polls; used where a repeat would be wrong,
// such as selecting a file list entry.
void WaitForRelease() {
  while (MouseButtons != 0) SysIdle();
}

// A frame of horizontal lines on rows y1, y2 from x1 to x2 and vertical ones on columns x1, x2
// from y1 + 1 to y2 - 1, as buttons and icons have it.
void FrameBuffer(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour) {
  DrawTable.HLineBuffer(x1, x2, y1, colour);
  DrawTable.HLineBuffer(x1, x2, y2, colour);
  DrawTable.VLineBuffer(y1 + 1, y2 - 1, x1, colour);
  DrawTable.VLineBuffer(y1 + 1, y2 - 1, x2, colour);
}

// ix and ex are the left and right frame columns and py is the top row; the bottom row is py + 10.
struct InputBox {
  int32_t ix, ex, py;
};
// Drawing and polling both take the box from here, so the visible frame and the clickable area
// agree. The label sets the left edge at 10 pixels a character: with the window at 100, the input
// at 10, label "Name" and maxLength 8, ix is 110 + 40 - 8 = 142 and ex is 222.
InputBox InputBoxOf(const Twin* w, const Tinp* p) {
  const int32_t px = w->x + p->x;
  const int32_t py = w->y + p->y;
  const int32_t ix = px + 10 * static_cast<int32_t>(std::strlen(p->label)) - 8;
  return InputBox{ix, ix + 10 * p->maxLength, py};
}

void FillBoth(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour) {
  DrawTable.FillRectScreen(x1, y1, x2, y2, colour);
  DrawTable.FillRectBuffer(x1, y1, x2, y2, colour);
}

// Clears the caller's state variable and the mark together. The filled area is the inside of the
// frame, so the blue border survives.
void UnsetRadio(const Twin* w, Trad* r) {
  *r->state = 0;
  const int32_t rx = w->x + r->x;
  const int32_t ry = w->y + r->y;
  FillBoth(rx + 1, ry + 2, rx + 6, ry + 6, ColourDarkBlue);
}

// Paints into the buffer only, from back to front: the shaded background has to come first, or it
// would cover the frame and elements.
void DrawWindow(const Twin* w) {
  const int32_t x = w->x;
  const int32_t y = w->y;
  const int32_t r = x + w->width;
  const int32_t b = y + w->height;
  DrawTable.ShadeRectBuffer(x, y, r, b);
  const int32_t titleLength = static_cast<int32_t>(std::strlen(w->title));
  // For width 200 and a title of 4 characters the offset is (200 - 20) / 2 = 90 pixels from the
  // window's left edge.
  DrawTable.TextBuffer(w->title, x + (w->width - (10 * titleLength - 20)) / 2, y + 5, ColourWhite);
  DrawTable.HLineBuffer(x + 2, r - 2, y + 2, ColourBlue);
  DrawTable.HLineBuffer(x + 2, r - 2, b - 2, ColourBlue);
  DrawTable.VLineBuffer(y + 3, b - 3, x + 2, ColourBlue);
  DrawTable.VLineBuffer(y + 3, b - 3, r - 2, ColourBlue);

  for (const Tbut* t = w->buttons.head; t != nullptr; t = t->next) {
    const int32_t bx = x + t->x;
    const int32_t by = y + t->y;
    FrameBuffer(bx, by, bx + t->width, by + t->height, ColourBlue);
    DrawTable.TextBuffer(t->label, bx + 4, by + 4, ColourWhite);
  }

  for (const Tinp* p = w->inputs.head; p != nullptr; p = p->next) {
    const InputBox box = InputBoxOf(w, p);
    const int32_t py = box.py;
    DrawTable.HLineBuffer(box.ix, box.ex, py, ColourBlue);
    DrawTable.HLineBuffer(box.ix, box.ex, py + 10, ColourBlue);
    DrawTable.VLineBuffer(py + 1, py + 9, box.ix, ColourBlue);
    DrawTable.VLineBuffer(py + 1, py + 9, box.ex, ColourBlue);
    DrawTable.TextBuffer(p->label, x + p->x + 4, py + 4, ColourWhite);
    // Filled after the label and before the text, so any part of a label reaching into the box is
    // covered while the typed text stays on top.
    DrawTable.FillRectBuffer(box.ix + 1, py + 1, box.ex - 1, py + 9, ColourDarkBlue);
    DrawTable.TextBuffer(p->text, box.ix + 5, py + 3, ColourWhite);
  }

  for (const Trad* t = w->radios.head; t != nullptr; t = t->next) {
    const int32_t rx = x + t->x;
    const int32_t ry = y + t->y;
    DrawTable.HLineBuffer(rx, rx + 7, ry + 1, ColourBlue);
    DrawTable.HLineBuffer(rx, rx + 7, ry + 7, ColourBlue);
    DrawTable.VLineBuffer(ry + 2, ry + 6, rx, ColourBlue);
    DrawTable.VLineBuffer(ry + 2, ry + 6, rx + 7, ColourBlue);
    DrawTable.FillRectBuffer(rx + 1, ry + 2, rx + 6, ry + 6, ColourDarkBlue);
    if (*t->state == 1) DrawTable.TextBuffer("X", rx + 1, ry + 2, ColourWhite);
    DrawTable.TextBuffer(t->label, rx + 12, ry + 2, ColourWhite);
  }

  for (const Ticon* c = w->icons.head; c != nullptr; c = c->next) {
    const int32_t cx = x + c->x;
    const int32_t cy = y + c->y;
    // The sprite goes first because the frame's top and left lines run over its first row and
    // column.
    DrawTable.BlitBuffer(cx, cy, c->sprite);
    FrameBuffer(cx, cy, cx + c->width, cy + c->height, ColourBlue);
  }

  for (Tfilesys* f = w->fileLists.head; f != nullptr; f = f->next) {
    const int32_t fx = x + f->x;
    const int32_t fy = y + f->y;
    // Entries are 6 pixels high and columns 8 wide; sx is where the 10 pixel scroll column begins.
    // With 20 columns and 10 rows, k6 is 60 and sx is fx + 160, the up button covers fy + 1 to fy
    // + 11 and the down button fy + 60 to fy + 70. GuiPollFileLists repeats this arithmetic, so
    // both have to change together.
    const int32_t k6 = 6 * f->rows;
    const int32_t sx = fx + 8 * f->columns;
    DrawTable.FillRectBuffer(fx + 1, fy + 1, sx + 10, fy + k6 + 10, ColourDarkBlue);
    DrawTable.HLineBuffer(fx, sx + 10, fy + 1, ColourBlue);
    DrawTable.HLineBuffer(fx, sx + 10, fy + k6 + 10, ColourBlue);
    DrawTable.VLineBuffer(fy + 2, fy + k6 + 9, fx, ColourBlue);
    DrawTable.VLineBuffer(fy + 2, fy + k6 + 9, sx + 10, ColourBlue);
    DrawTable.VLineBuffer(fy + 1, fy + k6 + 10, sx, ColourBlue);
    DrawTable.HLineBuffer(sx + 1, sx + 10, fy + 11, ColourBlue);
    DrawTable.HLineBuffer(sx + 1, sx + 10, fy + k6, ColourBlue);
    // The arrows are built from five lines: the upper one widens from 1 to 9 pixels, the lower one
    // narrows from 9 to 1.
    for (int32_t i = 0; i < 5; ++i) {
      DrawTable.HLineBuffer(sx + 5 - i, sx + 5 + i, fy + 3 + i, ColourWhite);       // up
      DrawTable.HLineBuffer(sx + 1 + i, sx + 9 - i, fy + k6 + 3 + i, ColourWhite);  // down
    }
    DrawTable.TextBuffer(f->name, fx, fy - 8, ColourWhite);
    if (f->count > 0) FileListDraw(fx + 3, fy + 4, f, GuiTarget::Buffer);
  }
}

// Searches every window and returns the first match, so file list names need to be unique across
// the whole toolkit and not just within a window.
Tfilesys* FindFileList(const char* name) {
  for (Twin* w = GuiWindows.head; w != nullptr; w = w->next) {
    for (Tfilesys* f = w->fileLists.head; f != nullptr; f = f->next) {
      if (std::strcmp(f->name, name) == 0) return f;
    }
  }
  return nullptr;
}

void AddEntry(Tfilesys* list, const char* name, uint8_t kind) {
  // The last of the 2000 places is never filled.
  if (list->count >= FileListCapacity - 1) return;
  CopyField(list->entries[list->count], name);
  // kinds runs parallel to entries, so the same index has to describe the same name.
  list->kinds[list->count] = kind;
  ++list->count;
}

// How many leading characters of `text` the font draws within `width` pixels of the pen's
// start: the pen moves by each glyph's advance, and a glyph's last column is one short of it.
size_t FittingLength(const char* text, int32_t width) {
  int32_t pen = 0;
  size_t n = 0;
  for (; text[n] != '\0'; ++n) {
    // The cast keeps characters above 127 from becoming negative where char is signed.
    const int32_t advance = GlyphAdvance(GlyphIndex(static_cast<uint8_t>(text[n])));
    // With an advance of 6 for each glyph and a width of 20, three characters fit: the third ends
    // at 12 + 5 = 17, while a fourth would need 18 + 5 = 23.
    if (pen + advance - 1 > width) break;
    pen += advance;
  }
  return n;
}

}  // namespace

void GuiClear() {
  // The records stay allocated: the toolkit never frees them.
  GuiWindows.head = nullptr;
  // Append looks at the tail, so a stale one would link the next window to the old chain and leave
  // the head null.
  GuiWindows.tail = nullptr;
}

void GuiAddWindow(int32_t x, int32_t y, uint16_t width, uint16_t height, const char* title) {
  Twin* w = Allocate<Twin>("Twin");
  CopyField(w->title, title);
  w->x = x;
  w->y = y;
  w->width = width;
  w->height = height;
  Append(GuiWindows, w);
}

// The position is relative to the window's corner, as for all elements. A null callback is
// allowed: the click is still taken, but nothing runs.
void GuiAddButton(int32_t x, int32_t y, uint16_t width, uint16_t height, const char* label,
                  const char* window, GuiCallback callback) {
  Tbut* t = Allocate<Tbut>("Tbut");
  CopyField(t->label, label);
  t->x = x;
  t->y = y;
  t->width = width;
  t->height = height;
  t->callback = callback;
  AppendTo(window, &Twin::buttons, t);
}

// maxLength sets both the width of the drawn box and the limit handed to ReadLine.
void GuiAddInput(int32_t x, int32_t y, uint8_t maxLength, const char* label, const char* window,
                 GuiCallback callback) {
  Tinp* p = Allocate<Tinp>("Tinp");
  CopyField(p->label, label);
  p->x = x;
  p->y = y;
  p->maxLength = maxLength;
  p->callback = callback;
  AppendTo(window, &Twin::inputs, p);
}

// The record keeps the state pointer, so the variable has to outlive the window's use. It is set
// to 0 here even when the named window does not exist.
void GuiAddRadio(int32_t x, int32_t y, const char* label, const char* window, uint8_t* state,
                 int32_t group) {
  Trad* r = Allocate<Trad>("Trad");
  CopyField(r->label, label);
  r->x = x;
  r->y = y;
  r->group = group;
  r->state = state;
  *state = 0;
  AppendTo(window, &Twin::radios, r);
}

void GuiAddIcon(int32_t x, int32_t y, const Sprite* sprite, const char* window,
                GuiCallback callback) {
  Ticon* c = Allocate<Ticon>("Ticon");
  c->x = x;
  c->y = y;
  c->width = sprite->width;
  c->height = sprite->height;
  c->callback = callback;
  c->sprite = *sprite;
  AppendTo(window, &Twin::icons, c);
}

void GuiAddFileList(int32_t x, int32_t y, int32_t columns, int32_t rows, const char* name,
                    const char* window, GuiCallback callback) {
  Tfilesys* f = Allocate<Tfilesys>("Tfilesys");
  f->x = x;
  f->y = y;
  f->columns = columns;
  f->rows = rows;
  f->callback = callback;
  CopyField(f->name, name);
  AppendTo(window, &Twin::fileLists, f);
}

// Entries are appended after those already present, so a reload sets count to 0 first, as
// GuiPollFileLists does. Into an empty list go the eight drives at 0 to 7, then directories, then
// files.
void FileListRead(const char* name, const char* pattern) {
  Tfilesys* list = FindFileList(name);
  if (list == nullptr) return;
  char wanted[sizeof list->pattern];
  CopyField(wanted, pattern);  // the pattern may be the list's own
  CopyField(list->pattern, wanted);

  static const char* const Drives[] = {"A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:"};
  for (const char* drive : Drives) AddEntry(list, drive, EntryDrive);

  constexpr uint8_t Mask = DosReadOnly | DosHidden | DosSystem | DosDirectory | DosArchive;
  DosFindData found;
  // Directories are searched with "*.*" so that they stay reachable whatever the file pattern is.
  // A search with the directory bit in its mask returns ordinary files as well, which is why both
  // loops test the attribute.
  for (bool more = DosFindFirst("*.*", Mask, &found); more; more = DosFindNext(&found)) {
    if (found.attributes & DosDirectory) AddEntry(list, found.name, EntryDirectory);
  }
  for (bool more = DosFindFirst(wanted, Mask, &found); more; more = DosFindNext(&found)) {
    if (!(found.attributes & DosDirectory)) AddEntry(list, found.name, EntryFile);
  }
}

// x and y are the first entry's text position, 3 and 4 pixels inside the list's corner in the
// callers here.
void FileListDraw(int32_t x, int32_t y, Tfilesys* list, GuiTarget target) {
  const bool screen = target == GuiTarget::Screen;
  auto fill = screen ? DrawTable.FillRectScreen : DrawTable.FillRectBuffer;
  auto text = screen ? DrawTable.TextScreen : DrawTable.TextBuffer;
  const int32_t visible = list->rows < list->count ? list->rows : list->count;
  // With top 3, rows 10 and count 20, entries 3 to 12 are drawn, on rows y to y + 54.
  const int32_t end = list->top + visible;
  // From x = fx + 3 this comes to sx - 2, so highlights and clearing stay left of the scroll
  // column.
  const int32_t right = x + 8 * list->columns - 5;
  for (int32_t i = list->top; i < end && i < FileListCapacity; ++i) {
    const int32_t row = y + 6 * (i - list->top);
    // On the screen the other rows are cleared too, since the previous text is still there; in the
    // buffer DrawWindow has already filled the background.
    if (i == list->selected) fill(x, row, right, row + 5, ColourBlue);
    else if (screen) fill(x, row - 1, right, row + 6, ColourDarkBlue);
    // A host name may be longer than the list is wide: it is cut where it is drawn, before
    // the scroll column or the "<DIR>" mark, and stays whole in the entry.
    const bool directory = list->kinds[i] == EntryDirectory;
    const int32_t mark = x + 8 * list->columns - 39;
    char shown[sizeof list->entries[0]];
    // With x = 103 and 20 columns, right is 258 and mark is 224: a file name may take 156 pixels,
    // a directory name only 119, leaving a gap before "<DIR>".
    const size_t length = FittingLength(list->entries[i], (directory ? mark - 3 : right) - x + 1);
    std::memcpy(shown, list->entries[i], length);
    shown[length] = '\0';
    text(shown, x, row, ColourWhite);
    if (directory) text("<DIR>", mark, row, ColourWhite);
  }
}

// Later windows are painted over earlier ones where they overlap, while GuiPoll asks the earlier
// ones first.
void GuiDraw() {
  for (const Twin* w = GuiWindows.head; w != nullptr; w = w->next) DrawWindow(w);
}

// Yellow lights the outline and blue puts the ordinary frame colour back, so leaving an element
// needs no full redraw. Screen and buffer both get the lines to stay in step, and the cursor is
// taken off the screen meanwhile so that they are not drawn across it.
void GuiHighlight() {
  const uint16_t colour = GuiHoverActive == 1 ? ColourYellow : ColourBlue;
  const GuiRect r = GuiHoverRect;
  DrawTable.EraseCursorScreen();
  DrawTable.HLineScreen(r.x1, r.x2, r.y1, colour);
  DrawTable.HLineScreen(r.x1, r.x2, r.y2, colour);
  DrawTable.VLineScreen(r.y1, r.y2, r.x1, colour);
  DrawTable.VLineScreen(r.y1, r.y2, r.x2, colour);
  DrawTable.HLineBuffer(r.x1, r.x2, r.y1, colour);
  DrawTable.HLineBuffer(r.x1, r.x2, r.y2, colour);
  DrawTable.VLineBuffer(r.y1, r.y2, r.x1, colour);
  DrawTable.VLineBuffer(r.y1, r.y2, r.x2, colour);
  DrawTable.DrawCursorScreen();
}

// Returns 1 once a click has been handled, which ends the whole GuiPoll pass; hovering alone gives
// 0. The other poll functions follow the same convention.
int GuiPollButtons(Twin* w) {
  for (Tbut* t = w->buttons.head; t != nullptr; t = t->next) {
    const int32_t bx = w->x + t->x;
    const int32_t by = w->y + t->y;
    if (!MouseIn(bx, by, bx + t->width, by + t->height)) continue;
    Enter(bx, by, bx + t->width, by + t->height);
    if (Clicked()) {
      // Held down, the button runs its callback on every poll.
      if (t->callback != nullptr) t->callback();
      return 1;
    }
  }
  return 0;
}

int GuiPollInputs(Twin* w) {
  for (Tinp* p = w->inputs.head; p != nullptr; p = p->next) {
    const InputBox box = InputBoxOf(w, p);
    if (!MouseIn(box.ix, box.py, box.ex, box.py + 10)) continue;
    Enter(box.ix, box.py, box.ex, box.py + 10);
    if (Clicked()) {
      DrawTable.EraseCursorScreen();
      ReadLine(box.ix + 5, box.py + 3, p->maxLength, p->text, ColourWhite);
      DrawTable.DrawCursorScreen();
      // The copy is made before the callback, which has no arguments and can read the entered text
      // from GuiInputText.
      CopyField(GuiInputText, p->text);
      if (p->callback != nullptr) p->callback();
      return 1;
    }
  }
  return 0;
}

int GuiPollRadios(Twin* w) {
  for (Trad* r = w->radios.head; r != nullptr; r = r->next) {
    const int32_t rx = w->x + r->x;
    const int32_t ry = w->y + r->y;
    if (!MouseIn(rx, ry + 1, rx + 7, ry + 7)) continue;
    Enter(rx, ry + 1, rx + 7, ry + 7);
    if (!Clicked()) continue;
    DrawTable.EraseCursorScreen();
    // A set radio stays set: a click never clears it.
    if (*r->state != 1) {
      // Only radios of the same window and group are cleared. A radio with NoRadioGroup leaves the
      // others alone.
      if (r->group != NoRadioGroup) {
        for (Trad* other = w->radios.head; other != nullptr; other = other->next) {
          if (other->group == r->group && *other->state == 1) UnsetRadio(w, other);
        }
      }
      *r->state = 1;
      DrawTable.TextScreen("X", rx + 1, ry + 2, ColourWhite);
      DrawTable.TextBuffer("X", rx + 1, ry + 2, ColourWhite);
    }
    DrawTable.DrawCursorScreen();
    WaitForRelease();
    return 1;
  }
  return 0;
}

int GuiPollIcons(Twin* w) {
  for (Ticon* c = w->icons.head; c != nullptr; c = c->next) {
    const int32_t cx = w->x + c->x;
    const int32_t cy = w->y + c->y;
    if (!MouseIn(cx, cy, cx + c->width, cy + c->height)) continue;
    Enter(cx, cy, cx + c->width, cy + c->height);
    if (Clicked()) {
      if (c->callback != nullptr) c->callback();
      return 1;
    }
  }
  return 0;
}

int GuiPollFileLists(Twin* w) {
  for (Tfilesys* f = w->fileLists.head; f != nullptr; f = f->next) {
    const int32_t fx = w->x + f->x;
    const int32_t fy = w->y + f->y;
    const int32_t k6 = 6 * f->rows;
    const int32_t sx = fx + 8 * f->columns;

    if (MouseIn(sx, fy + 1, sx + 10, fy + 11)) {
      Enter(sx, fy + 1, sx + 10, fy + 11);
      if (Clicked()) {
        // At the top this gives -1, which is put back to 0 and returned without a redraw.
        f->top = f->top - 1;
        if (f->top < 0) {
          f->top = 0;
          return 1;
        }
        FileListDraw(fx + 3, fy + 4, f, GuiTarget::Screen);
        // Holding the button scrolls on every poll, as there is no wait for release here; the
        // delay sets the pace.
        SysDelay(10);
        return 1;
      }
    }

    if (MouseIn(sx, fy + k6, sx + 10, fy + k6 + 10)) {
      Enter(sx, fy + k6, sx + 10, fy + k6 + 10);
      if (Clicked()) {
        // With 25 entries and 10 rows the last allowed top is 15. A list shorter than its rows
        // makes the right side negative, so it never scrolls.
        if (f->top + 1 > f->count - f->rows) return 1;
        f->top = f->top + 1;
        FileListDraw(fx + 3, fy + 4, f, GuiTarget::Screen);
        SysDelay(10);
        return 1;
      }
    }

    if (MouseIn(fx, fy + 1, sx, fy + k6 + 10)) {
      Enter(fx, fy + 1, sx, fy + k6 + 10);
      if (!Clicked()) continue;
      // With fy = 50, top = 3 and the cursor at 65, this is 13 / 6 = 2, plus 3, giving entry 5. On
      // the first line, fy + 1, -1 / 6 truncates to 0 and still means the top entry.
      const int32_t i = (CursorY - fy - 2) / 6 + f->top;
      if (i > f->count - 1) continue;  // below the last entry: not handled
      // A click on another entry only selects it; a click on the selected one opens it. Since
      // selected starts at 0, the first entry counts as selected from the outset.
      if (i == f->selected && f->kinds[i] == EntryFile) {
        CopyField(GuiSelectedFile, f->entries[i]);
        if (f->callback != nullptr) f->callback();
        return 1;
      }
      if (i == f->selected) {
        // The "." entry leads to the root of the current drive: drive number 2 gives 'A' + 2,
        // hence "C:" and a backslash. Drives, ".." and other directories go by their own name.
        if (std::strcmp(f->entries[i], ".") == 0) {
          const char root[4] = {static_cast<char>('A' + DosCurrentDrive()), ':', '\\', '\0'};
          DosChangeDirectory(root);
        } else {
          DosChangeDirectory(f->entries[i]);  // a failure leaves the directory as it was
        }
        // Reset before reading, because FileListRead appends at count, and the old top and
        // selected could lie beyond the new listing.
        f->count = 0;
        f->top = 0;
        f->selected = 0;
        FileListRead(f->name, f->pattern);
        DrawTable.EraseCursorScreen();
        // FileListDraw clears only the rows it draws, so a shorter listing would leave old names
        // below it.
        DrawTable.FillRectScreen(fx + 3, fy + 6, sx - 2, fy + k6 + 3, ColourDarkBlue);
        FileListDraw(fx + 3, fy + 4, f, GuiTarget::Screen);
        DrawTable.DrawCursorScreen();
        WaitForRelease();
        return 1;
      }
      f->selected = i;
      DrawTable.EraseCursorScreen();
      FileListDraw(fx + 3, fy + 4, f, GuiTarget::Screen);
      DrawTable.DrawCursorScreen();
      WaitForRelease();
      return 1;
    }
  }
  return 0;
}

void GuiPoll() {
  for (Twin* w = GuiWindows.head; w != nullptr; w = w->next) {
    const GuiRect r = GuiHoverRect;
    // Checked before the elements are polled: Enter refuses a new outline while one is active, so
    // the old one has to be released first for the cursor to light a neighbour in the same pass.
    if (GuiHoverActive == 1 && !MouseIn(r.x1, r.y1, r.x2, r.y2)) {
      GuiHoverActive = 0;
      GuiHighlight();
    }
    if (GuiPollButtons(w) == 1) return;
    if (GuiPollInputs(w) == 1) return;
    if (GuiPollRadios(w) == 1) return;
    if (GuiPollIcons(w) == 1) return;
    if (GuiPollFileLists(w) == 1) return;
  }
}

// Leaves the group with no radio set. Passing NoRadioGroup clears all the ungrouped radios of the
// window.
void GuiClearRadioGroup(Twin* w, int32_t group) {
  for (Trad* r = w->radios.head; r != nullptr; r = r->next) {
    if (r->group == group && *r->state == 1) UnsetRadio(w, r);
  }
}

// Prints one line for each window with its buttons and inputs; radios, icons and file lists are
// not included.
void GuiDump() {
  if (GuiWindows.head == nullptr) std::printf("GUI_info: window list empty.\n");
  std::fflush(stdout);
  for (const Twin* w = GuiWindows.head; w != nullptr; w = w->next) {
    std::printf("%s->", w->title);
    for (const Tbut* t = w->buttons.head; t != nullptr; t = t->next) std::printf("[Button] %s ", t->label);
    for (const Tinp* p = w->inputs.head; p != nullptr; p = p->next) std::printf("[input] %s ", p->label);
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace kelva2d
