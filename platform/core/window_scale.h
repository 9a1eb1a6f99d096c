// Sharp (nearest-neighbour) scaling of the scanned-out picture into a window's 32-bit surface,
// as the window machine draws without a graphics processor: the picture in its letterbox
// rectangle, black around it. Column x of the rectangle shows source column x * width / box.w,
// row y source row y * height / box.h; or, with `centred` sampling, the source pixel under the
// centre of the window's pixel as SDL's software renderer finds it in 16.16 fixed point (the
// picture of a window that SDL_RENDER_DRIVER=software chose).
//
// The surface keeps what was drawn, so a refresh need only redraw the part of the picture that
// changed: DrawChanges leaves the surface exactly as DrawAll of the new picture would.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/window_scale_kernels.h"

struct ScaleBox {
  int x, y, w, h;
};

class SurfaceScaler {
 public:
  // For a width x height picture in `box` of a surfaceWidth x surfaceHeight surface; the box
  // lies within the surface.
  void Prepare(int width, int height, int surfaceWidth, int surfaceHeight, ScaleBox box,
               bool centred = false);
  // The whole surface: the bars and the picture. `pitch` is in bytes.
  void DrawAll(const uint32_t* picture, uint8_t* surface, int pitch);
  // Redraws what differs between `picture` and `previous` (the picture the surface shows, of
  // the same size) and appends the surface rectangles it drew, top to bottom, to `drawn`.
  void DrawChanges(const uint32_t* picture, const uint32_t* previous, uint8_t* surface, int pitch,
                   std::vector<ScaleBox>& drawn);

 private:
  void BuildRow(const uint32_t* source);
  // Source rows [first, end) into surface columns [left, right).
  void DrawBand(const uint32_t* picture, int first, int end, int left, int right, uint8_t* surface,
                int pitch);

  int width_ = 0, height_ = 0, surfaceWidth_ = 0, surfaceHeight_ = 0;
  ScaleBox box_{};
  TripleRowFn tripleRow_ = PickTripleRow();
  int repeat_ = 0;             // k when column x of the box shows source column x / k, else 0
  std::vector<int> columnOf_;  // source column of each column of the box
  // First surface column (row) of each source column (row), and one past the last: empty
  // where the box is smaller than the picture and leaves that one out.
  std::vector<int> columnBegin_, rowBegin_;
  std::vector<uint32_t> row_;  // one surface row: black, the scaled picture row in the box
};
