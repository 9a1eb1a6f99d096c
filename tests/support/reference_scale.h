// The window's surface drawn the plain way, pixel by pixel with a column table, every row and
// every bar each time: what SurfaceScaler must reproduce exactly, and what its benchmark is
// measured against.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/core/window_scale.h"

inline void ReferenceScale(const uint32_t* picture, int width, int height, ScaleBox box, uint8_t* surface,
                           int surfaceWidth, int surfaceHeight, int pitch) {
  std::vector<int> columnOf(size_t(std::max(box.w, 0)));
  for (int x = 0; x < box.w; ++x) columnOf[x] = x * width / box.w;
  int previousSource = -1;
  for (int y = 0; y < surfaceHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(surface + size_t(y) * pitch);
    if (y < box.y || y >= box.y + box.h) {
      std::fill(row, row + surfaceWidth, 0);
      continue;
    }
    int source = (y - box.y) * height / box.h;
    if (source == previousSource) {
      std::memcpy(row, surface + size_t(y - 1) * pitch, size_t(surfaceWidth) * 4);
      continue;
    }
    previousSource = source;
    std::fill(row, row + box.x, 0);
    std::fill(row + box.x + box.w, row + surfaceWidth, 0);
    const uint32_t* in = picture + size_t(source) * width;
    for (int x = 0; x < box.w; ++x) row[box.x + x] = in[columnOf[x]];
  }
}
