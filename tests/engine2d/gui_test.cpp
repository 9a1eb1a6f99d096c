// The window toolkit: what GuiDraw draws, the hit rectangles of GuiPoll, the hover outline,
// radio groups, input fields, the file list (scrolling, choosing, changing directory) and the
// fatal messages. The mouse is moved and clicked through the virtual PC's mouse hardware, and
// releases come from the headless clock while the toolkit waits for them.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "engine2d/gui/gui.h"
#include "engine2d_test.h"
#include "platform/core/pc.h"
#include "platform/null/headless_clock.h"
#include "platform/sys.h"
#include "tests/support/memory_limit.h"

using namespace kelva2d;

namespace {

// Events at machine times, run by the headless clock whenever the program waits.
class Script : public HeadlessClockClient {
 public:
  ~Script() override { HeadlessClockDetach(this); }
  void At(double secondsFromNow, std::function<void()> event) {
    HeadlessClockAttach(this);  // again after every reset of the machine, which forgets its clients
    uint64_t t = HeadlessClockNow() + static_cast<uint64_t>(secondsFromNow * HeadlessClockRate());
    events_.emplace(t, std::move(event));
  }
  uint64_t NextEvent() override { return events_.empty() ? UINT64_MAX : events_.begin()->first; }
  void RunUntil(uint64_t now) override {
    while (!events_.empty() && events_.begin()->first <= now) {
      auto event = events_.begin()->second;
      events_.erase(events_.begin());
      event();
    }
  }

 private:
  std::multimap<uint64_t, std::function<void()>> events_;
};

int Calls = 0;
void CountCall() { ++Calls; }

class GuiTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    Calls = 0;
    GuiHoverActive = 0;
    GuiHoverRect = GuiRect{-1, -1, -1, -1};
    GuiSelectedFile[0] = '\0';
    GuiInputText[0] = '\0';
    DrawTable.ClearBuffer(0);
    DrawTable.ClearScreen(0);
    HeadlessAdvance(0.1);  // the release of the Enter that ended the start-up report
  }
  void TearDown() override {
    FreeWindows();
    DisplayTest::TearDown();
  }
  // The toolkit never frees its records; the tests do, so that the sanitizers see no leak.
  static void FreeWindows() {
    for (Twin* w = GuiWindows.head; w != nullptr;) {
      FreeList(w->buttons.head);
      FreeList(w->inputs.head);
      FreeList(w->radios.head);
      FreeList(w->icons.head);
      FreeList(w->fileLists.head);
      Twin* next = w->next;
      std::free(w);
      w = next;
    }
    GuiClear();
  }
  template <typename T>
  static void FreeList(T* record) {
    while (record != nullptr) {
      T* next = record->next;
      std::free(record);
      record = next;
    }
  }
  // The mouse hardware: the driver calls MouseEvent, which sets CursorX, CursorY, MouseButtons.
  static void MoveTo(int x, int y) { pc::MouseHardwareMove(x, y); }
  static void Buttons(int buttons) { pc::MouseHardwareButtons(buttons); }
  // A left click at (x, y) seen by one GuiPoll, released 50 ms later by the hardware.
  void ClickAndPoll(int x, int y) {
    MoveTo(x, y);
    Buttons(1);
    script_.At(0.05, [] { Buttons(0); });
    GuiPoll();
    HeadlessAdvance(0.1);
  }
  Script script_;
};

TEST_F(GuiTest, ElementsForAMissingWindowAreNotAdded) {
  uint8_t state = 7;
  GuiAddWindow(10, 10, 100, 80, "MAIN");
  GuiAddButton(5, 20, 30, 12, "OK", "OTHER", CountCall);
  GuiAddInput(5, 40, 4, "IN", "main", CountCall);  // titles are case-sensitive
  GuiAddRadio(5, 60, "R", "MAIN ", &state, 1);
  GuiAddFileList(5, 60, 10, 4, "FILES", "", CountCall);
  Twin* w = GuiWindows.head;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->buttons.head, nullptr);
  EXPECT_EQ(w->inputs.head, nullptr);
  EXPECT_EQ(w->radios.head, nullptr);
  EXPECT_EQ(w->fileLists.head, nullptr);
  EXPECT_EQ(state, 0);  // the state byte is set whatever becomes of the record

  GuiAddButton(5, 20, 30, 12, "OK", "MAIN", CountCall);
  GuiAddButton(5, 40, 30, 12, "NO", "MAIN", CountCall);
  ASSERT_NE(w->buttons.head, nullptr);
  EXPECT_STREQ(w->buttons.head->label, "OK");
  EXPECT_STREQ(w->buttons.tail->label, "NO");
}

TEST_F(GuiTest, ElementsGoToTheFirstWindowOfTheirTitle) {
  GuiAddWindow(0, 0, 50, 50, "A");
  GuiAddWindow(60, 0, 50, 50, "A");
  GuiAddButton(5, 20, 30, 12, "OK", "A", CountCall);
  EXPECT_NE(GuiWindows.head->buttons.head, nullptr);
  EXPECT_EQ(GuiWindows.tail->buttons.head, nullptr);
}

TEST_F(GuiTest, LongStringsAreCutToTheirFields) {
  const std::string longText(300, 'W');
  GuiAddWindow(0, 0, 50, 50, longText.c_str());
  Twin* w = GuiWindows.head;
  EXPECT_EQ(std::strlen(w->title), sizeof w->title - 1);
  GuiAddButton(0, 0, 5, 5, longText.c_str(), w->title, CountCall);
  ASSERT_NE(w->buttons.head, nullptr);
  EXPECT_EQ(std::strlen(w->buttons.head->label), 19u);
}

TEST_F(GuiTest, TitleIsCentredByTheFontsWidthRule) {
  // 100 wide, 4 characters: x + (100 - (40 - 20)) / 2 = x + 40. "A" lights columns 2 and 3
  // of its first row.
  GuiAddWindow(20, 30, 100, 60, "AAAA");
  GuiDraw();
  EXPECT_EQ(BufferPixel(20 + 40 + 2, 35), ColourWhite);
  EXPECT_EQ(BufferPixel(20 + 40 + 1, 35), 0);
  // Odd difference: (101 - 20) / 2 truncates to 40.
  FreeWindows();
  DrawTable.ClearBuffer(0);
  GuiAddWindow(20, 30, 101, 60, "AAAA");
  GuiDraw();
  EXPECT_EQ(BufferPixel(20 + 40 + 2, 35), ColourWhite);
}

TEST_F(GuiTest, WindowShadesWhatLiesUnderIt) {
  DrawTable.ClearBuffer(0xFFFF);
  GuiAddWindow(20, 30, 100, 60, "");
  GuiDraw();
  EXPECT_EQ(BufferPixel(20, 30), 0x7BEF);    // corner: shaded
  EXPECT_EQ(BufferPixel(120, 90), 0x7BEF);   // right and bottom edges included
  EXPECT_EQ(BufferPixel(121, 90), 0xFFFF);
  EXPECT_EQ(BufferPixel(22, 32), ColourBlue);   // the frame starts 2 pixels in
  EXPECT_EQ(BufferPixel(118, 88), ColourBlue);
  EXPECT_EQ(BufferPixel(22, 60), ColourBlue);
  EXPECT_EQ(BufferPixel(21, 60), 0x7BEF);
}

TEST_F(GuiTest, DrawsEachElementWhereItsRulesPlaceIt) {
  uint8_t on = 0, off = 0;
  GuiAddWindow(10, 10, 300, 180, "W");
  GuiAddButton(10, 20, 40, 14, "B", "W", CountCall);
  GuiAddInput(10, 50, 3, "AB", "W", CountCall);
  GuiAddRadio(10, 80, "R", "W", &on, 1);
  GuiAddRadio(10, 100, "S", "W", &off, 1);
  on = 1;
  GuiAddFileList(100, 30, 10, 5, "L", "W", CountCall);
  GuiDraw();
  struct Point {
    const char* what;
    int x, y;
    uint16_t colour;
  };
  // Corners are window (10, 10) plus the element's own position.
  const Point points[] = {
      {"button top-left", 20, 30, ColourBlue},
      {"button bottom-right", 60, 44, ColourBlue},
      {"button inside", 30, 36, 0},
      // Input: ix = 20 + 10 x 2 - 8 = 32, ex = 32 + 30 = 62, rows 60 and 70.
      {"input box left", 32, 65, ColourBlue},
      {"input box right", 62, 65, ColourBlue},
      {"input box bottom", 50, 70, ColourBlue},
      {"input inside", 60, 68, ColourDarkBlue},
      // Radio at (20, 90): box rows 91..97, columns 20..27.
      {"radio top", 20, 91, ColourBlue},
      {"radio bottom right", 27, 97, ColourBlue},
      {"set radio mark", 21, 92, ColourWhite},  // "X": first row 0x84, columns 0 and 5
      {"unset radio inside", 23, 112, ColourDarkBlue},
      // File list at (110, 40), 10 columns, 5 rows: sx = 190, bottom row 40 + 30 + 10 = 80.
      {"list background", 150, 60, ColourDarkBlue},
      {"list left", 110, 60, ColourBlue},
      {"list scroll column", 190, 60, ColourBlue},
      {"list right", 200, 60, ColourBlue},
      {"up arrow tip", 195, 43, ColourWhite},
      {"up arrow beside tip", 194, 43, ColourDarkBlue},
      {"up arrow base", 191, 47, ColourWhite},
      {"down arrow base", 191, 73, ColourWhite},
      {"down arrow tip", 195, 77, ColourWhite},
      {"up arrow box", 195, 51, ColourBlue},
      {"down arrow box", 195, 70, ColourBlue},
  };
  for (const Point& p : points) EXPECT_EQ(BufferPixel(p.x, p.y), p.colour) << p.what;
}

TEST_F(GuiTest, ButtonHitRectangleIncludesItsEdges) {
  GuiAddWindow(10, 10, 200, 150, "W");
  GuiAddButton(20, 30, 40, 14, "B", "W", CountCall);  // screen rectangle 30..70 x 40..54
  struct Case {
    int x, y;
    bool hit;
  };
  const Case cases[] = {{30, 40, true},  {70, 54, true},  {70, 40, true}, {30, 54, true},
                        {29, 40, false}, {71, 54, false}, {50, 39, false}, {50, 55, false}};
  for (const Case& c : cases) {
    Calls = 0;
    GuiHoverActive = 0;
    ClickAndPoll(c.x, c.y);
    EXPECT_EQ(Calls, c.hit ? 1 : 0) << c.x << "," << c.y;
  }
}

TEST_F(GuiTest, OnlyTheLeftButtonAloneClicks) {
  GuiAddWindow(10, 10, 200, 150, "W");
  GuiAddButton(20, 30, 40, 14, "B", "W", CountCall);
  MoveTo(40, 45);
  for (int buttons : {2, 3, 4, 0}) {
    Buttons(buttons);
    GuiPoll();
  }
  EXPECT_EQ(Calls, 0);
  Buttons(1);
  GuiPoll();
  GuiPoll();  // held down: runs on every poll
  EXPECT_EQ(Calls, 2);
  Buttons(0);
}

TEST_F(GuiTest, HoverOutlineMovesFromElementToElement) {
  GuiAddWindow(10, 10, 200, 150, "W");
  GuiAddButton(20, 30, 40, 14, "A", "W", CountCall);  // 30..70 x 40..54
  GuiAddButton(20, 60, 40, 14, "B", "W", CountCall);  // 30..70 x 70..84
  GuiDraw();
  DrawTable.Present();

  MoveTo(40, 45);
  GuiPoll();
  EXPECT_EQ(GuiHoverActive, 1);
  EXPECT_EQ(GuiHoverRect.x1, 30);
  EXPECT_EQ(GuiHoverRect.y2, 54);
  EXPECT_EQ(ScreenPixel(30, 40), ColourYellow);
  EXPECT_EQ(BufferPixel(70, 54), ColourYellow);

  // Straight onto the other button: one poll paints the first blue again and the second yellow.
  MoveTo(40, 75);
  GuiPoll();
  EXPECT_EQ(GuiHoverRect.y1, 70);
  EXPECT_EQ(ScreenPixel(30, 40), ColourBlue);
  EXPECT_EQ(BufferPixel(30, 40), ColourBlue);
  EXPECT_EQ(ScreenPixel(30, 70), ColourYellow);

  // Off every element: nothing is highlighted.
  MoveTo(150, 120);
  GuiPoll();
  EXPECT_EQ(GuiHoverActive, 0);
  EXPECT_EQ(ScreenPixel(30, 70), ColourBlue);
}

TEST_F(GuiTest, EachElementsHitRectangleIsItsHoverOutline) {
  uint8_t state = 0;
  uint16_t pixels[12 * 8] = {};
  Sprite sprite{12, 8, pixels};
  GuiAddWindow(10, 10, 300, 180, "W");
  GuiAddInput(10, 20, 3, "AB", "W", CountCall);      // ix = 20 + 20 - 8 = 32, ex = 62
  GuiAddRadio(10, 50, "R", "W", &state, 1);          // at (20, 60)
  GuiAddIcon(10, 70, &sprite, "W", CountCall);       // at (20, 80), 12 x 8
  GuiAddFileList(100, 30, 10, 5, "L", "W", CountCall);  // at (110, 40): sx = 190, 6k = 30
  GuiDraw();
  DrawTable.Present();
  struct Case {
    const char* what;
    int x, y;
    GuiRect rect;  // x1, x2, y1, y2
  };
  const Case cases[] = {
      {"input", 40, 35, {32, 62, 30, 40}},
      {"radio", 22, 63, {20, 27, 61, 67}},
      {"icon", 25, 85, {20, 32, 80, 88}},
      {"up arrow", 195, 45, {190, 200, 41, 51}},
      {"down arrow", 195, 75, {190, 200, 70, 80}},
      {"list", 150, 60, {110, 190, 41, 80}},
  };
  for (const Case& c : cases) {
    MoveTo(300, 190);
    GuiPoll();
    ASSERT_EQ(GuiHoverActive, 0) << c.what;
    MoveTo(c.x, c.y);
    GuiPoll();
    ASSERT_EQ(GuiHoverActive, 1) << c.what;
    EXPECT_EQ(GuiHoverRect.x1, c.rect.x1) << c.what;
    EXPECT_EQ(GuiHoverRect.x2, c.rect.x2) << c.what;
    EXPECT_EQ(GuiHoverRect.y1, c.rect.y1) << c.what;
    EXPECT_EQ(GuiHoverRect.y2, c.rect.y2) << c.what;
    // The outline is yellow on the screen and in the back buffer, at all four sides.
    EXPECT_EQ(ScreenPixel(c.rect.x1, c.rect.y2), ColourYellow) << c.what;
    EXPECT_EQ(ScreenPixel(c.rect.x2, c.rect.y1), ColourYellow) << c.what;
    EXPECT_EQ(BufferPixel(c.rect.x1, c.rect.y1), ColourYellow) << c.what;
    EXPECT_EQ(BufferPixel(c.rect.x2, c.rect.y2), ColourYellow) << c.what;
  }
  MoveTo(300, 190);
  GuiPoll();
  EXPECT_EQ(ScreenPixel(110, 80), ColourBlue);  // the list's outline, blue again
}

TEST_F(GuiTest, HoverOutlineLeavesTheCursorDrawnOnTop) {
  for (auto& pixel : CursorImages[0]) pixel = 0xF800;
  GuiAddWindow(10, 10, 200, 150, "W");
  GuiAddButton(20, 30, 40, 14, "A", "W", CountCall);
  MoveTo(40, 45);
  DrawTable.DrawCursorScreen();
  GuiPoll();
  EXPECT_EQ(ScreenPixel(40, 45), 0xF800);  // the cursor, redrawn after the outline
  EXPECT_EQ(ScreenPixel(30, 40), ColourYellow);
  for (auto& pixel : CursorImages[0]) pixel = 0;
}

TEST_F(GuiTest, RadioGroupsKeepOneSet) {
  uint8_t a = 0, b = 0, c = 0, loose = 0;
  GuiAddWindow(10, 10, 200, 150, "W");
  GuiAddRadio(10, 20, "A", "W", &a, 1);   // hit 20..27 x 31..37
  GuiAddRadio(10, 40, "B", "W", &b, 1);   // 20..27 x 51..57
  GuiAddRadio(10, 60, "C", "W", &c, 2);   // another group
  GuiAddRadio(10, 80, "L", "W", &loose, NoRadioGroup);
  GuiDraw();
  c = 1;

  ClickAndPoll(20, 31);  // top-left corner of A's hit rectangle
  EXPECT_EQ(a, 1);
  EXPECT_EQ(ScreenPixel(21, 32), ColourWhite);  // the mark, on the screen
  EXPECT_EQ(BufferPixel(21, 32), ColourWhite);  // and in the back buffer

  ClickAndPoll(27, 57);  // bottom-right corner of B's
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 1);  // another group is left alone
  EXPECT_EQ(ScreenPixel(21, 32), ColourDarkBlue);
  EXPECT_EQ(BufferPixel(21, 32), ColourDarkBlue);

  // A set radio stays set, and nothing else changes.
  ClickAndPoll(22, 53);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(a, 0);

  // Without a group: a check box that clicks set but never clear.
  ClickAndPoll(22, 93);
  EXPECT_EQ(loose, 1);
  ClickAndPoll(22, 93);
  EXPECT_EQ(loose, 1);
  EXPECT_EQ(b, 1);

  // Just outside: row 30 is above the box.
  ClickAndPoll(22, 30);
  EXPECT_EQ(a, 0);
}

TEST_F(GuiTest, RadioClickWaitsForTheButtonsRelease) {
  uint8_t a = 0;
  GuiAddWindow(10, 10, 200, 150, "W");
  GuiAddRadio(10, 20, "A", "W", &a, 1);
  MoveTo(22, 33);
  Buttons(1);
  const uint64_t before = SysMilliseconds();
  script_.At(0.5, [] { Buttons(0); });
  GuiPoll();
  EXPECT_GE(SysMilliseconds() - before, 500u);
  EXPECT_EQ(MouseButtons, 0);
}

TEST_F(GuiTest, ClearRadioGroupUnsetsOnlyThatGroup) {
  uint8_t a = 1, b = 1, c = 1;
  GuiAddWindow(10, 10, 200, 150, "W");
  GuiAddRadio(10, 20, "A", "W", &a, 1);
  GuiAddRadio(10, 40, "B", "W", &b, 1);
  GuiAddRadio(10, 60, "C", "W", &c, 2);
  a = b = c = 1;
  GuiDraw();
  GuiClearRadioGroup(GuiWindows.head, 1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(ScreenPixel(21, 52), ColourDarkBlue);
  EXPECT_EQ(BufferPixel(21, 52), ColourDarkBlue);
  EXPECT_EQ(BufferPixel(21, 72), ColourWhite);  // C's mark stays
}

// Keys typed into ReadLine: a press, released 40 ms later (before the editor's repeat).
void TypeAt(Script& script, double seconds, uint8_t make) {
  script.At(seconds, [make] { HeadlessKeyByte(make); });
  script.At(seconds + 0.04, [make] { HeadlessKeyByte(static_cast<uint8_t>(make | 0x80)); });
}

TEST_F(GuiTest, InputFieldEditsItsTextUpToItsLimit) {
  GuiAddWindow(10, 10, 200, 150, "W");
  GuiAddInput(10, 20, 3, "NAME", "W", CountCall);  // ix = 20 + 40 - 8 = 52, ex = 82, rows 30..40
  GuiDraw();
  DrawTable.Present();
  MoveTo(82, 40);  // the bottom-right corner is inside
  Buttons(1);
  script_.At(0.05, [] { Buttons(0); });
  const uint8_t keys[] = {0x30, 0x1E, 0x2E, 0x20, 0x12};  // b a c d e: only three fit
  for (int i = 0; i < 5; ++i) TypeAt(script_, 0.2 + 0.2 * i, keys[i]);
  TypeAt(script_, 1.4, 0x1C);  // Enter ends the edit
  GuiPoll();
  Tinp* field = GuiWindows.head->inputs.head;
  EXPECT_STREQ(field->text, "bac");
  EXPECT_STREQ(GuiInputText, "bac");
  EXPECT_EQ(Calls, 1);
  // The text stands in the field on the screen and in the back buffer, at (ix + 5, py + 3):
  // "B" lights columns 0..4 of its first row.
  EXPECT_EQ(ScreenPixel(57, 33), ColourWhite);
  EXPECT_EQ(BufferPixel(57, 33), ColourWhite);
}

// "particle" typed into a field as people and tools type: each key down for `hold` seconds,
// the next one pressed `gap` seconds after the last went down (less than `hold`: keys overlap,
// the next press comes before the last release). Every letter arrives once, in order.
TEST_F(GuiTest, InputFieldTakesEveryKeyOnceAtAnySpeed) {
  struct Speed {
    const char* label;
    double gap, hold;
  };
  const Speed speeds[] = {{"burst", 0.010, 0.005},      {"quick", 0.040, 0.020},
                          {"rollover", 0.060, 0.100},   {"held 80 ms", 0.120, 0.080},
                          {"slow", 0.300, 0.150},       {"held 400 ms", 0.450, 0.400}};
  // p a r t i c l e, then Enter.
  const uint8_t keys[] = {0x19, 0x1E, 0x13, 0x14, 0x17, 0x2E, 0x26, 0x12};
  for (const Speed& speed : speeds) {
    SCOPED_TRACE(speed.label);
    FreeWindows();
    Calls = 0;
    GuiAddWindow(10, 10, 250, 150, "W");
    GuiAddInput(10, 20, 12, "NAME", "W", CountCall);
    MoveTo(60, 35);
    Buttons(1);
    script_.At(0.05, [] { Buttons(0); });
    double t = 0.2;
    for (uint8_t make : keys) {
      script_.At(t, [make] { HeadlessKeyByte(make); });
      script_.At(t + speed.hold, [make] { HeadlessKeyByte(static_cast<uint8_t>(make | 0x80)); });
      t += speed.gap;
    }
    TypeAt(script_, t + speed.hold + 0.1, 0x1C);
    GuiPoll();
    EXPECT_STREQ(GuiWindows.head->inputs.head->text, "particle");
    EXPECT_EQ(Calls, 1);
    HeadlessAdvance(0.2);  // Enter goes up again
  }
}

TEST_F(GuiTest, InputFieldOutsideItsBoxDoesNothing) {
  GuiAddWindow(10, 10, 200, 150, "W");
  GuiAddInput(10, 20, 3, "NAME", "W", CountCall);
  ClickAndPoll(51, 35);  // the label, left of the box
  ClickAndPoll(83, 35);
  ClickAndPoll(60, 41);
  EXPECT_EQ(Calls, 0);
}

TEST_F(GuiTest, IconIsAButtonTheSizeOfItsSprite) {
  uint16_t pixels[12 * 8];
  for (auto& p : pixels) p = 0x07E0;
  pixels[0] = 0;  // transparent
  Sprite sprite{12, 8, pixels};
  GuiAddWindow(10, 10, 200, 150, "W");
  GuiAddIcon(30, 40, &sprite, "W", CountCall);  // 40..52 x 50..58
  DrawTable.ClearBuffer(0x001F);
  GuiDraw();
  EXPECT_EQ(BufferPixel(41, 51), 0x07E0);
  EXPECT_EQ(BufferPixel(52, 58), ColourBlue);  // the frame over the sprite's far edges
  EXPECT_EQ(BufferPixel(40, 55), ColourBlue);
  ClickAndPoll(52, 58);
  EXPECT_EQ(Calls, 1);
  ClickAndPoll(53, 58);
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(GuiPollIcons(GuiWindows.head), 0);  // no button down
}

class FileListTest : public GuiTest {
 protected:
  // A list at screen (20, 30) of 10 columns and `rows` rows holding `count` made-up files.
  Tfilesys* MakeList(int rows, int count) {
    GuiAddWindow(10, 10, 250, 170, "W");
    GuiAddFileList(10, 20, 10, rows, "FILES", "W", CountCall);
    Tfilesys* list = GuiWindows.head->fileLists.head;
    for (int i = 0; i < count; ++i) {
      std::snprintf(list->entries[i], sizeof list->entries[i], "F%d", i);
      list->kinds[i] = EntryFile;
    }
    list->count = count;
    return list;
  }
  // Up arrow at (sx, fy + 1)..(sx + 10, fy + 11); down arrow from fy + 6 x rows.
  static constexpr int Fx = 20, Fy = 30, Sx = 20 + 80;
};

TEST_F(FileListTest, DownArrowScrollsNoFurtherThanTheLastPage) {
  struct Case {
    int rows, count, maxTop;
  };
  const Case cases[] = {{10, 5, 0}, {10, 12, 2}, {10, 10, 0}, {4, 5, 1}};
  for (const Case& c : cases) {
    FreeWindows();
    Tfilesys* list = MakeList(c.rows, c.count);
    for (int i = 0; i < 5; ++i) {
      GuiHoverActive = 0;
      ClickAndPoll(Sx + 10, Fy + 6 * c.rows + 10);  // the bottom-right corner of the arrow
    }
    EXPECT_EQ(list->top, c.maxTop) << c.rows << " rows, " << c.count << " entries";
    for (int i = 0; i < 5; ++i) ClickAndPoll(Sx, Fy + 1);  // up, at its top-left corner
    EXPECT_EQ(list->top, 0);
  }
}

TEST_F(FileListTest, ScrollingRedrawsTheEntriesOnTheScreen) {
  Tfilesys* list = MakeList(4, 8);
  list->selected = 7;
  GuiDraw();
  DrawTable.Present();
  // Entry 0 ("F0") is at (23, 34); after one step down entry 1 is there. The second glyph
  // starts 7 pixels on: "0" lights its column 1 in the first row, "1" its column 5.
  EXPECT_EQ(ScreenPixel(23 + 7 + 1, 34), ColourWhite);
  ClickAndPoll(Sx + 5, Fy + 24 + 5);
  ASSERT_EQ(list->top, 1);
  EXPECT_EQ(ScreenPixel(23 + 7 + 1, 34), ColourDarkBlue);
  EXPECT_EQ(ScreenPixel(23 + 7 + 5, 34), ColourWhite);
}

TEST_F(FileListTest, HeldArrowScrollsOneRowPerPoll) {
  Tfilesys* list = MakeList(4, 10);
  MoveTo(Sx + 5, Fy + 24 + 5);
  Buttons(1);
  for (int poll = 1; poll <= 8; ++poll) {
    GuiPoll();
    EXPECT_EQ(list->top, std::min(poll, 6)) << "poll " << poll;  // 10 entries, 4 rows: at most 6
  }
  MoveTo(Sx + 5, Fy + 5);
  for (int poll = 1; poll <= 8; ++poll) {
    GuiPoll();
    EXPECT_EQ(list->top, std::max(6 - poll, 0)) << "poll " << poll;
  }
  Buttons(0);
}

TEST_F(FileListTest, SelectingRedrawsTheEntriesOnTheScreen) {
  Tfilesys* list = MakeList(4, 3);
  GuiDraw();
  DrawTable.Present();
  DrawTable.FillRectScreen(0, 0, 319, 199, 0x0841);  // whatever was on the screen
  ClickAndPoll(Fx + 20, Fy + 2 + 6);
  ASSERT_EQ(list->selected, 1);
  // Entries at x = 23, rows 34, 40, 46; right = 23 + 80 - 5 = 98. The selected one on blue from
  // its row to row + 5, the others on dark blue from row - 1 to row + 6, in order: the next
  // entry's background takes the selected bar's last row.
  struct Point {
    int x, y;
    uint16_t colour;
  };
  const Point points[] = {{23 + 20, 33, ColourDarkBlue}, {98, 39, ColourDarkBlue}, {99, 36, 0x0841},
                          {98, 40, ColourBlue},          {90, 44, ColourBlue},     {90, 45, ColourDarkBlue},
                          {60, 52, ColourDarkBlue},      {60, 53, 0x0841},         {22, 40, 0x0841}};
  for (const Point& p : points) EXPECT_EQ(ScreenPixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(FileListTest, ClickSelectsAndASecondClickChooses) {
  Tfilesys* list = MakeList(10, 3);
  ClickAndPoll(Fx + 20, Fy + 4 + 6);  // (y - fy - 2) / 6 = 1
  EXPECT_EQ(list->selected, 1);
  EXPECT_EQ(Calls, 0);
  ClickAndPoll(Fx + 20, Fy + 4 + 6);
  EXPECT_EQ(Calls, 1);
  EXPECT_STREQ(GuiSelectedFile, "F1");
}

TEST_F(FileListTest, ClickBelowTheLastEntryIsNotHandled) {
  Tfilesys* list = MakeList(10, 3);
  MoveTo(Fx + 20, Fy + 2 + 6 * 3);  // entry 3 of 3
  Buttons(1);
  EXPECT_EQ(GuiPollFileLists(GuiWindows.head), 0);
  Buttons(0);
  EXPECT_EQ(list->selected, 0);
  ClickAndPoll(Fx + 20, Fy + 2 + 6 * 2 + 5);  // the last entry's last row
  EXPECT_EQ(list->selected, 2);
}

TEST_F(FileListTest, ScrolledListPicksByVisibleRow) {
  Tfilesys* list = MakeList(4, 10);
  list->top = 5;
  ClickAndPoll(Fx + 20, Fy + 2);  // the first visible row
  EXPECT_EQ(list->selected, 5);
}

// Names wider than the list: in a 10-column list at x = 23 the entries end at right = 98, and
// a directory's name ends before its "<DIR>" mark at 23 + 80 - 39 = 64. What is drawn is the
// name's start, on both targets; nothing reaches the scroll column at sx = 100.
TEST_F(FileListTest, LongNamesAreCutToTheListsWidthWhereTheyAreDrawn) {
  struct Case {
    const char* name;
    uint8_t kind;
    int lastColumn;  // the rightmost column a name's glyphs may light
  };
  const Case cases[] = {{"WWWWWWWWWWWWWWWWWWWWWWWW", EntryFile, 98},
                        {"abcdefghijklmnopqrstuvwxyz0123456789", EntryFile, 98},
                        {"directory-with-a-long-name", EntryDirectory, 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeWindows();
    Tfilesys* list = MakeList(4, 2);
    std::snprintf(list->entries[1], sizeof list->entries[1], "%s", c.name);
    list->kinds[1] = c.kind;
    for (GuiTarget target : {GuiTarget::Buffer, GuiTarget::Screen}) {
      DrawTable.ClearBuffer(0);
      DrawTable.ClearScreen(0);
      FileListDraw(23, 34, list, target);
      const bool screen = target == GuiTarget::Screen;
      auto pixel = [&](int x, int y) { return screen ? ScreenPixel(x, y) : BufferPixel(x, y); };
      int lastLit = -1;
      for (int y = 40; y < 46; ++y)
        for (int x = 23; x < 320; ++x)
          if (pixel(x, y) == ColourWhite && (c.kind != EntryDirectory || x < 64)) lastLit = std::max(lastLit, x);
      EXPECT_LE(lastLit, c.lastColumn);
      EXPECT_GE(lastLit, c.lastColumn - 8);  // as much of the name as fits
      for (int y = 40; y < 46; ++y)
        for (int x = 99; x < 320; ++x) EXPECT_NE(pixel(x, y), ColourWhite) << x << "," << y;
      EXPECT_STREQ(list->entries[1], c.name);  // the entry keeps its whole name
    }
  }
}

class FileListDiskTest : public FileListTest {
 protected:
  void SetUp() override {
    FileListTest::SetUp();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(Here().c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd_), 0);
    FileListTest::TearDown();
  }
  std::filesystem::path Here() const { return std::filesystem::path(dir_.File("x")).parent_path(); }
  static void Touch(const std::string& name) { std::ofstream(name) << "x"; }
  std::vector<std::string> Entries(const Tfilesys* list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->count; ++i) names.push_back(std::to_string(list->kinds[i]) + list->entries[i]);
    return names;
  }
  ScratchDirectory dir_;
  char cwd_[4096];
};

TEST_F(FileListDiskTest, ReadListsDrivesThenDirectoriesThenMatchingFiles) {
  std::filesystem::create_directory("sub");
  Touch("b.dat");
  Touch("a.DAT");
  Touch("notes.txt");
  GuiAddWindow(10, 10, 250, 170, "W");
  GuiAddFileList(10, 20, 10, 5, "FILES", "W", CountCall);
  FileListRead("FILES", "*.dat");
  Tfilesys* list = GuiWindows.head->fileLists.head;
  const std::vector<std::string> expected = {"2A:", "2B:", "2C:", "2D:", "2E:", "2F:", "2G:", "2H:",
                                             "0.", "0..", "0sub", "1a.DAT", "1b.dat"};
  EXPECT_EQ(Entries(list), expected);
  EXPECT_STREQ(list->pattern, "*.dat");
  // A second read appends: count is not reset.
  FileListRead("FILES", "*.txt");
  EXPECT_EQ(list->count, 13 + 8 + 3 + 1);
  EXPECT_STREQ(list->entries[list->count - 1], "notes.txt");
  // No list of that name: nothing happens.
  FileListRead("NOPE", "*.*");
  EXPECT_EQ(list->count, 25);
}

TEST_F(FileListDiskTest, ReadKeepsTheFirst1999Entries) {
  for (int i = 0; i < 2100; ++i) Touch("f" + std::to_string(10000 + i));
  GuiAddWindow(10, 10, 250, 170, "W");
  GuiAddFileList(10, 20, 10, 5, "FILES", "W", CountCall);
  FileListRead("FILES", "*.*");
  Tfilesys* list = GuiWindows.head->fileLists.head;
  EXPECT_EQ(list->count, 1999);
  // 8 drives, "." and "..", then the files in name order.
  EXPECT_STREQ(list->entries[1998], ("f" + std::to_string(10000 + 1998 - 10)).c_str());
}

// A host name is up to 255 bytes: the list keeps it whole, so that choosing the file gives a
// name that opens, and opening a directory of such a name goes into it.
TEST_F(FileListDiskTest, LongHostNamesAreKeptWholeForOpening) {
  const std::string file = std::string(200, 'f') + ".dat";
  const std::string directory(255, 'd');
  Touch(file);
  std::filesystem::create_directory(directory);
  GuiAddWindow(10, 10, 250, 170, "W");
  GuiAddFileList(10, 20, 10, 20, "FILES", "W", CountCall);
  FileListRead("FILES", "*.dat");
  Tfilesys* list = GuiWindows.head->fileLists.head;
  ASSERT_EQ(list->count, 8 + 2 + 1 + 1);
  EXPECT_EQ(list->entries[10], directory);
  EXPECT_EQ(list->entries[11], file);
  ClickAndPoll(Fx + 20, Fy + 2 + 6 * 11);
  ClickAndPoll(Fx + 20, Fy + 2 + 6 * 11);
  ASSERT_EQ(Calls, 1);
  EXPECT_EQ(GuiSelectedFile, file);
  EXPECT_TRUE(std::ifstream(GuiSelectedFile).good());
  ClickAndPoll(Fx + 20, Fy + 2 + 6 * 10);
  ClickAndPoll(Fx + 20, Fy + 2 + 6 * 10);
  EXPECT_EQ(std::filesystem::current_path(), Here() / directory);
}

TEST_F(FileListDiskTest, OpeningADirectoryChangesToItAndRereads) {
  std::filesystem::create_directory("sub");
  Touch("sub/inner.dat");
  Touch("outer.dat");
  GuiAddWindow(10, 10, 250, 170, "W");
  GuiAddFileList(10, 20, 10, 20, "FILES", "W", CountCall);
  FileListRead("FILES", "*.dat");
  Tfilesys* list = GuiWindows.head->fileLists.head;
  ASSERT_STREQ(list->entries[10], "sub");
  const int row = Fy + 2 + 6 * 10;
  ClickAndPoll(Fx + 20, row);
  EXPECT_EQ(list->selected, 10);
  ClickAndPoll(Fx + 20, row);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir_.File("sub")));
  EXPECT_EQ(list->selected, 0);
  EXPECT_EQ(list->top, 0);
  const std::vector<std::string> expected = {"2A:", "2B:", "2C:", "2D:", "2E:", "2F:",
                                             "2G:", "2H:", "0.",  "0..", "1inner.dat"};
  EXPECT_EQ(Entries(list), expected);
  EXPECT_EQ(Calls, 0);

  // ".." goes back up; "." goes to the root of the drive.
  ClickAndPoll(Fx + 20, Fy + 2 + 6 * 9);
  ClickAndPoll(Fx + 20, Fy + 2 + 6 * 9);
  EXPECT_EQ(std::filesystem::current_path(), Here());
  ASSERT_STREQ(list->entries[8], ".");
  ClickAndPoll(Fx + 20, Fy + 2 + 6 * 8);
  ClickAndPoll(Fx + 20, Fy + 2 + 6 * 8);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path("/"));
}

TEST_F(FileListDiskTest, OpeningADirectoryClearsTheListOnTheScreen) {
  std::filesystem::create_directory("sub");
  GuiAddWindow(10, 10, 250, 170, "W");
  GuiAddFileList(10, 20, 10, 20, "FILES", "W", CountCall);  // at (20, 30): sx = 100, 6k = 120
  FileListRead("FILES", "*.dat");
  GuiDraw();
  DrawTable.Present();
  DrawTable.FillRectScreen(0, 0, 319, 199, 0x0841);
  ClickAndPoll(Fx + 20, Fy + 2 + 6 * 10);
  ClickAndPoll(Fx + 20, Fy + 2 + 6 * 10);  // "sub": 8 drives, "." and ".." in it
  ASSERT_EQ(GuiWindows.head->fileLists.head->count, 10);
  // Cleared from (fx + 3, fy + 6) to (sx - 2, fy + 6k + 3), below the entries drawn again.
  struct Point {
    int x, y;
    uint16_t colour;
  };
  const Point points[] = {{60, 100, ColourDarkBlue}, {98, 100, ColourDarkBlue}, {99, 100, 0x0841},
                          {22, 100, 0x0841},         {60, 153, ColourDarkBlue}, {60, 154, 0x0841}};
  for (const Point& p : points) EXPECT_EQ(ScreenPixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(FileListDiskTest, AMissingDriveLeavesTheDirectoryAndRereadsIt) {
  Touch("one.dat");
  GuiAddWindow(10, 10, 250, 170, "W");
  GuiAddFileList(10, 20, 10, 20, "FILES", "W", CountCall);
  FileListRead("FILES", "*.dat");
  Tfilesys* list = GuiWindows.head->fileLists.head;
  ClickAndPoll(Fx + 20, Fy + 2);  // "A:" is entry 0, already selected: opens it
  EXPECT_EQ(std::filesystem::current_path(), Here());
  EXPECT_EQ(list->count, 8 + 2 + 1);
}

TEST_F(GuiTest, DumpPrintsWindowsButtonsAndInputs) {
  ::testing::internal::CaptureStdout();
  GuiDump();
  GuiAddWindow(0, 0, 50, 50, "MAIN");
  GuiAddButton(0, 0, 5, 5, "OK", "MAIN", CountCall);
  GuiAddButton(0, 0, 5, 5, "QUIT", "MAIN", CountCall);
  GuiAddInput(0, 0, 5, "NAME", "MAIN", CountCall);
  GuiAddWindow(0, 0, 50, 50, "EMPTY");
  GuiDump();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "GUI_info: window list empty.\n"
            "MAIN->[Button] OK [Button] QUIT [input] NAME \n"
            "EMPTY->\n");
}

TEST(GuiClearTest, EmptiesTheListWithoutFreeing) {
  GuiWindows.head = reinterpret_cast<Twin*>(&GuiWindows);
  GuiWindows.tail = reinterpret_cast<Twin*>(&GuiWindows);
  GuiClear();
  EXPECT_EQ(GuiWindows.head, nullptr);
  EXPECT_EQ(GuiWindows.tail, nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
#define QM_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_UNDER_ASAN 1
#endif
#endif

// In a child process: memory capped at what it uses and every free block of the heap taken, so
// the next allocation fails.
void ExhaustMemory() {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  long pages = 0;
  {
    std::ifstream status("/proc/self/statm");
    status >> pages;
  }  // its buffer goes back to the heap before the heap is used up
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
  setrlimit(RLIMIT_AS, &limit);
  static void* volatile last;
  do {
    last = std::malloc(16);
  } while (last != nullptr);
}

TEST_F(GuiTest, AllocationFailureEndsWithTheRecordsMessage) {
#ifdef QM_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator does not fail under a memory limit";
#else
  QM_SKIP_UNLESS_ADDRESS_SPACE_LIMIT_HOLDS();
  uint8_t state = 0;
  uint16_t pixel = 1;
  Sprite sprite{1, 1, &pixel};
  GuiAddWindow(0, 0, 50, 50, "W");
  struct Case {
    const char* kind;
    std::function<void()> add;
  };
  const Case cases[] = {
      {"Twin", [] { GuiAddWindow(0, 0, 5, 5, "X"); }},
      {"Tbut", [] { GuiAddButton(0, 0, 5, 5, "B", "W", CountCall); }},
      {"Tinp", [] { GuiAddInput(0, 0, 5, "I", "W", CountCall); }},
      {"Trad", [&state] { GuiAddRadio(0, 0, "R", "W", &state, 1); }},
      {"Ticon", [&sprite] { GuiAddIcon(0, 0, &sprite, "W", CountCall); }},
      {"Tfilesys", [] { GuiAddFileList(0, 0, 5, 5, "F", "W", CountCall); }},
  };
  for (const Case& c : cases) {
    EXPECT_FATAL(
        {
          WATCH_TEXT_SCREEN("Not enough memory");
          ExhaustMemory();
          c.add();
        },
        std::string("^GUI error: \\[") + c.kind + "\\]Not enough memory!\n" + BackInTextMode);
  }
#endif
}

}  // namespace
