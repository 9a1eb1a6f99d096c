#include "platform/core/window_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/cpu.h"

void TripleRowPlain(const uint32_t* source, int width, uint32_t* out) {
  for (int x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = source[x];
}

WindowScaleKernelTable WindowScaleKernels;

namespace {

void FillWindowScaleKernels() {
  WindowScaleKernelTable k;
#if defined(QM_X86_KERNELS)
  if (CpuHasSse2()) k.tripleRow = TripleRowSse2;
#endif
  WindowScaleKernels = k;
}

[[maybe_unused]] const bool Filled = (CpuFillWhenChosen(FillWindowScaleKernels), true);

// The source position of each of `out` positions scaled from `in`.
std::vector<int> SourceOf(int in, int out, bool centred) {
  std::vector<int> source(size_t(std::max(out, 0)));
  // Centred: SDL's nearest stretch, which steps a 16.16 position from half a step.
  uint32_t step = out > 0 ? (uint32_t(in) << 16) / uint32_t(out) : 0, at = step / 2;
  for (int i = 0; i < out; ++i, at += step) source[i] = centred ? int(at >> 16) : i * in / out;
  return source;
}

// begin[s] = the first position (offset by `at`) whose source is s or more; begin[in] is one
// past the last.
void MapBegins(std::vector<int>& begin, const std::vector<int>& sourceOf, int in, int at) {
  begin.resize(size_t(in) + 1);
  int source = 0;
  for (size_t i = 0; i < sourceOf.size(); ++i)
    for (; source <= sourceOf[i]; ++source) begin[source] = at + int(i);
  for (; source <= in; ++source) begin[source] = at + int(sourceOf.size());
}

}  // namespace

ScaleBox IntegerBox(int modeWidth, int modeHeight, int outputWidth, int outputHeight) {
  if (modeWidth <= 0 || modeHeight <= 0 || outputWidth < modeWidth || outputHeight < modeHeight)
    return ScaleBox{0, 0, 0, 0};
  // The width of a pixel shown at 4:3, in its heights.
  const double pixelAspect = 4.0 * modeHeight / (3.0 * modeWidth);
  auto box = [&](int u, int v) {
    int w = modeWidth * u, h = modeHeight * v;
    return ScaleBox{(outputWidth - w) / 2, (outputHeight - h) / 2, w, h};
  };
  const int tallest = outputHeight / modeHeight, widest = outputWidth / modeWidth;
  for (int v = tallest; v >= 1; --v) {
    double ideal = v * pixelAspect;
    int below = std::max(1, int(std::floor(ideal))), above = std::max(1, int(std::ceil(ideal)));
    // Nearest as a ratio: 3 for 2.5 (1.2 times) rather than 2 (0.8 times).
    int u = std::abs(std::log(above / ideal)) <= std::abs(std::log(below / ideal)) ? above : below;
    if (u <= widest) return box(u, v);
  }
  // Even one row per pixel leaves the pixels too wide for the window: as wide as it allows.
  return box(widest, tallest);
}

void SurfaceScaler::Prepare(int width, int height, int surfaceWidth, int surfaceHeight, ScaleBox box,
                            bool centred) {
  width_ = width;
  height_ = height;
  surfaceWidth_ = surfaceWidth;
  surfaceHeight_ = surfaceHeight;
  box_ = box;
  if (box_.w <= 0 || box_.h <= 0) box_ = ScaleBox{0, 0, 0, 0};
  columnOf_ = SourceOf(width, box_.w, centred);
  repeat_ = box_.w > 0 && box_.w % width == 0 ? box_.w / width : 0;
  for (int x = 0; x < box_.w && repeat_; ++x)
    if (columnOf_[x] != x / repeat_) repeat_ = 0;
  MapBegins(columnBegin_, columnOf_, width, box_.x);
  MapBegins(rowBegin_, SourceOf(height, box_.h, centred), height, box_.y);
  row_.assign(size_t(surfaceWidth), 0);  // the bars beside the box stay black
}

void SurfaceScaler::BuildRow(const uint32_t* source) {
  uint32_t* out = row_.data() + box_.x;
  if (repeat_ == 1) {
    std::memcpy(out, source, size_t(width_) * 4);
  } else if (repeat_ == 3) {
    // The show's 320 columns in the 960 x 720 window it opens with.
    WindowScaleKernels.tripleRow(source, width_, out);
  } else if (repeat_ == 2) {
    for (int x = 0; x < width_; ++x, out += 2) out[0] = out[1] = source[x];
  } else if (repeat_ > 0) {
    // Other whole multiples: each pixel k times, no column table.
    for (int x = 0; x < width_; ++x, out += repeat_) std::fill(out, out + repeat_, source[x]);
  } else {
    for (int x = 0; x < box_.w; ++x) out[x] = source[columnOf_[x]];
  }
}

void SurfaceScaler::DrawBand(const uint32_t* picture, int first, int end, int left, int right,
                             uint8_t* surface, int pitch) {
  const size_t bytes = size_t(right - left) * 4;
  if (!bytes) return;
  for (int s = first; s < end; ++s) {
    if (rowBegin_[s] == rowBegin_[s + 1]) continue;
    // Built once in a small buffer and copied to each surface row that shows it.
    BuildRow(picture + size_t(s) * width_);
    for (int y = rowBegin_[s]; y < rowBegin_[s + 1]; ++y)
      std::memcpy(surface + size_t(y) * pitch + size_t(left) * 4, row_.data() + left, bytes);
  }
}

void SurfaceScaler::DrawAll(const uint32_t* picture, uint8_t* surface, int pitch) {
  const size_t bytes = size_t(surfaceWidth_) * 4;
  for (int y = 0; y < box_.y; ++y) std::memset(surface + size_t(y) * pitch, 0, bytes);
  for (int y = box_.y + box_.h; y < surfaceHeight_; ++y) std::memset(surface + size_t(y) * pitch, 0, bytes);
  DrawBand(picture, 0, height_, 0, surfaceWidth_, surface, pitch);
}

void SurfaceScaler::DrawChanges(const uint32_t* picture, const uint32_t* previous, uint8_t* surface,
                                int pitch, std::vector<ScaleBox>& drawn) {
  const size_t rowBytes = size_t(width_) * 4;
  // Bands of consecutive changed rows, each drawn across the columns where any of them changed.
  int first = -1, left = width_, right = 0;
  for (int s = 0; s <= height_; ++s) {
    const uint32_t* now = picture + size_t(s) * width_;
    const uint32_t* before = previous + size_t(s) * width_;
    if (s < height_ && std::memcmp(now, before, rowBytes)) {
      int l = 0, r = width_;
      while (now[l] == before[l]) ++l;
      while (now[r - 1] == before[r - 1]) --r;
      if (first < 0) first = s;
      left = std::min(left, l);
      right = std::max(right, r);
      continue;
    }
    if (first < 0) continue;
    int x0 = columnBegin_[left], x1 = columnBegin_[right];
    int y0 = rowBegin_[first], y1 = rowBegin_[s];
    if (x1 > x0 && y1 > y0) {
      DrawBand(picture, first, s, x0, x1, surface, pitch);
      drawn.push_back(ScaleBox{x0, y0, x1 - x0, y1 - y0});
    }
    first = -1;
    left = width_;
    right = 0;
  }
}
