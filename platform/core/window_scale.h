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

// out[3x], out[3x + 1], out[3x + 2] = source[x] for x in [0, width): the show's 320 columns in
// the 960 x 720 window it opens with. The plain routine of WindowScaleKernels.tripleRow.
void TripleRowPlain(const uint32_t* source, int width, uint32_t* out);

// The window scaling's table of fast routines, filled from the processor's features
// (platform/cpu.h) at start-up and at every CpuUseBaseline; each slot the plain routine its
// comment names or a twin that gives the same pixels.
struct WindowScaleKernelTable {
  void (*tripleRow)(const uint32_t* source, int width, uint32_t* out) = TripleRowPlain;
};
extern WindowScaleKernelTable WindowScaleKernels;

#if defined(QM_X86_KERNELS)
// The twin in window_scale_kernels.cpp, built for x86-64 only.
void TripleRowSse2(const uint32_t* source, int width, uint32_t* out);
#endif

struct ScaleBox {
  int x, y, w, h;
};

// The integer scaling's box in an outputWidth x outputHeight window: each pixel of the mode
// shown as u x v screen pixels, both whole, centred. v is the largest whole factor that fits;
// u is the whole number nearest to v times the pixel's width at 4:3 (5 x 6 for 320 x 200, so
// exactly 4:3 in 1600 x 1200; square for 640 x 480) that fits beside it. All zero when the
// window is smaller than the mode.
ScaleBox IntegerBox(int modeWidth, int modeHeight, int outputWidth, int outputHeight);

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
  int repeat_ = 0;             // k when column x of the box shows source column x / k, else 0
  std::vector<int> columnOf_;  // source column of each column of the box
  // First surface column (row) of each source column (row), and one past the last: empty
  // where the box is smaller than the picture and leaves that one out.
  std::vector<int> columnBegin_, rowBegin_;
  std::vector<uint32_t> row_;  // one surface row: black, the scaled picture row in the box
};
