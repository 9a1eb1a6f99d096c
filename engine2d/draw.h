// Kelva2d drawing table: the 30 operations of the current mode, in their fixed slot order.
#pragma once
#include <atomic>
#include <cstdint>
#include "engine2d/sprite.h"

namespace kelva2d {

// The slots in their fixed order. Screen operations draw in the video memory the display shows
// (reached through LfbSelector, whose limit is their only fence), Buffer operations in the back
// buffer (positions outside it are not written). Colours are pixel values in the low 16 bits
// (8 in the 8-bit sets); sprite pixel 0 is transparent.
struct DrawSlots {
  void (*Flip)();               // shows page FlipPage (VGA: fatal message, then returns)
  void (*MoveCursorScreen)();   // erase and redraw at (CursorX, CursorY); nothing if unmoved
  void (*EraseCursorScreen)();  // puts CursorSave back where it was taken
  void (*DrawCursorScreen)();   // saves under (CursorX, CursorY), draws CursorShape there
  void (*MoveCursorBuffer)();   // as the screen slots, in the back buffer; always redraws
  void (*EraseCursorBuffer)();
  void (*DrawCursorBuffer)();
  void (*PutPixelScreen)(int32_t x, int32_t y, uint32_t pixel);
  void (*PutPixelBuffer)(int32_t x, int32_t y, uint32_t pixel);
  void (*PutPixelBufferAt)(int32_t index, uint32_t pixel);   // pixel y x width + x
  void (*PutPixelScreenAt)(int32_t offset, uint32_t pixel);  // byte offset in screen memory
  uint32_t (*GetPixelScreen)(int32_t x, int32_t y);
  // Rectangles, corners inclusive and each clamped to the screen, never swapped.
  void (*FillRectScreen)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel);
  void (*FillRectBuffer)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel);
  void (*ShadeRectBuffer)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);  // half brightness
  // Lines: nothing when off the screen across, ends clamped along.
  void (*HLineBuffer)(int32_t x1, int32_t x2, int32_t y, uint32_t pixel);
  void (*VLineBuffer)(int32_t y1, int32_t y2, int32_t x, uint32_t pixel);
  void (*HLineScreen)(int32_t x1, int32_t x2, int32_t y, uint32_t pixel);
  void (*VLineScreen)(int32_t y1, int32_t y2, int32_t x, uint32_t pixel);
  // The built-in font, each pixel clipped to the screen, no background.
  void (*TextBuffer)(const char* text, int32_t x, int32_t y, uint32_t pixel);
  void (*TextScreen)(const char* text, int32_t x, int32_t y, uint32_t pixel);
  // Keyed blits with the top-left corner at (x, y), clipped to ClipWindow.
  void (*BlitScreen)(int32_t x, int32_t y, Sprite sprite);
  void (*BlitBuffer)(int32_t x, int32_t y, Sprite sprite);
  void (*ShadeBlitBuffer)(int32_t x, int32_t y, Sprite sprite);  // halves what is under it
  // The sprite scaled and centred on (cx, cy), blended with weight alpha (low 8 bits).
  void (*ZoomBlendBuffer)(int32_t cx, int32_t cy, float scale, uint32_t alpha, Sprite sprite);
  // Copies the block of the sprite's size at (x, y) into the sprite's pixels.
  void (*GrabScreen)(int32_t x, int32_t y, Sprite sprite);
  void (*GrabBuffer)(int32_t x, int32_t y, Sprite sprite);
  void (*ClearScreen)(uint32_t pixel);  // every pixel of the frame
  void (*ClearBuffer)(uint32_t pixel);
  void (*Present)();  // the whole back buffer to the screen in one copy; no retrace wait
};
static_assert(sizeof(DrawSlots) == 30 * sizeof(void (*)()), "DrawTable has 30 slots");

struct ClipRect {
  uint16_t left, top, right, bottom;  // left, top inclusive; right, bottom exclusive
};

// The drawing state, set by the display set-up. One record; the engine and its callers reach
// each field by its own name, below.
struct DrawState {
  DrawSlots drawTable;  // the current mode's operations; all null before InitVideo
  ClipRect clipWindow;  // the blits' clip rectangle: the whole screen
  uint8_t flipPage;     // the page Flip shows: 1
};
extern DrawState Draw2d;

inline DrawSlots& DrawTable = Draw2d.drawTable;
inline ClipRect& ClipWindow = Draw2d.clipWindow;
inline uint8_t& FlipPage = Draw2d.flipPage;

// The cursor, shared with the mouse module. The position is written by the mouse driver's
// callback in interrupt context: atomic (see platform/machine.h).
struct CursorState {
  std::atomic<int32_t> x{0}, y{0};  // the mouse position, the cursor's top left
  uint8_t shape = 0;                // the image in use, 0..31
  uint16_t images[32][1024] = {};   // 32 x 32 display pixels each, 0 transparent
  uint16_t save[1024] = {};         // what the cursor was last drawn over
  int32_t saveX = -1, saveY = -1;   // where; -1 until a background is saved
};
extern CursorState Cursor2d;

inline std::atomic<int32_t>& CursorX = Cursor2d.x;
inline std::atomic<int32_t>& CursorY = Cursor2d.y;
inline uint8_t& CursorShape = Cursor2d.shape;
inline auto& CursorImages = Cursor2d.images;
inline auto& CursorSave = Cursor2d.save;
inline int32_t& CursorSaveX = Cursor2d.saveX;
inline int32_t& CursorSaveY = Cursor2d.saveY;

// Fill DrawTable with one of the three sets: VGA mode 13h, linear 8-bit, linear 15/16-bit.
void InstallVgaSet();
void InstallLinear8Set();
void InstallLinear16Set();

}  // namespace kelva2d
