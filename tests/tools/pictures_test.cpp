// The pictures drawn for how they are seen: the rotozoom's tile at the first half's strong
// magnification, and the corridor's floor at a slant through the fog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tools/assets/registry.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<float> luma;  // per pixel, 0..255
  float At(int x, int y) const {
    return luma[size_t((y % height + height) % height) * width + (x % width + width) % width];
  }
};

Bytes Make(const char* name) {
  for (const RegisteredAsset& asset : ArchiveEntries())
    if (asset.name == name) return asset.make(AssetContext{QM_SOURCE_DIR "/assets"});
  ADD_FAILURE() << name << " is not registered";
  return {};
}

Picture Luma(const uint8_t* rgb, int width, int height) {
  Picture p{width, height, std::vector<float>(size_t(width) * height)};
  for (size_t i = 0; i < p.luma.size(); ++i)
    p.luma[i] = 0.299f * rgb[3 * i] + 0.587f * rgb[3 * i + 1] + 0.114f * rgb[3 * i + 2];
  return p;
}

// A sprite entry: "SPR_RGB\0", width, height (little-endian 16-bit), then the pixels.
Picture SpriteLuma(const char* name) {
  const Bytes bytes = Make(name);
  if (bytes.size() < 12) return {};
  const int width = bytes[8] | bytes[9] << 8, height = bytes[10] | bytes[11] << 8;
  EXPECT_EQ(bytes.size(), 12 + size_t(width) * height * 3) << name;
  return Luma(bytes.data() + 12, width, height);
}

// How many texels within `radius` of (cx, cy) differ from their right or lower neighbour by
// more than `jump`, the tile read as repeating; and how many texels were looked at.
std::pair<int, int> HardSteps(const Picture& p, float cx, float cy, float radius, float jump) {
  int hard = 0, texels = 0;
  for (int y = int(cy - radius); y <= int(cy + radius); ++y)
    for (int x = int(cx - radius); x <= int(cx + radius); ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
      ++texels;
      if (std::fabs(p.At(x + 1, y) - p.At(x, y)) > jump ||
          std::fabs(p.At(x, y + 1) - p.At(x, y)) > jump)
        ++hard;
    }
  return {hard, texels};
}

// The first half samples texel (160, 100) at screen point (128, 128), each texel about 3.4
// pixels across: the screen's farthest corner is some 68 texels from it. Enlarged that much,
// a jump of half the range between two texels shows as a staircase; a handful may meet
// where two soft shapes touch, but no outline may be drawn with them.
TEST(RotozoomTile, ShowsNoHardEdgeWhereTheFirstHalfLooks) {
  const Picture tile = SpriteLuma("rotozoom.rgb");
  ASSERT_EQ(tile.width, 256);
  ASSERT_EQ(tile.height, 256);
  const auto [hard, texels] = HardSteps(tile, 160, 100, 70, 128);
  EXPECT_LE(hard, texels / 400) << hard << " hard steps in " << texels << " texels";
}

// Across the tile's own edges (column 255 to 0, row 255 to 0) it steps no more than inside.
TEST(RotozoomTile, RepeatsWithoutASeam) {
  const Picture tile = SpriteLuma("rotozoom.rgb");
  ASSERT_EQ(tile.width, 256);
  float inside = 0, seam = 0;
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 255; ++j) {
      inside = std::max({inside, std::fabs(tile.At(j + 1, i) - tile.At(j, i)),
                         std::fabs(tile.At(i, j + 1) - tile.At(i, j))});
    }
  for (int i = 0; i < 256; ++i)
    seam = std::max({seam, std::fabs(tile.At(0, i) - tile.At(255, i)),
                     std::fabs(tile.At(i, 0) - tile.At(i, 255))});
  EXPECT_LE(seam, inside * 0.75f);
}

// There is something to look at in the first half: over the disc it shows, the tile holds
// both dark grout and bright gold, and detail in a good part of it (texels that differ
// clearly from a neighbour), not a plain plate with one motif.
TEST(RotozoomTile, HoldsDetailAcrossTheFirstHalfsView) {
  const Picture tile = SpriteLuma("rotozoom.rgb");
  ASSERT_EQ(tile.width, 256);
  int detailed = 0, darkest = 255, brightest = 0, texels = 0;
  for (int y = 100 - 68; y <= 100 + 68; ++y)
    for (int x = 160 - 68; x <= 160 + 68; ++x) {
      if ((x - 160) * (x - 160) + (y - 100) * (y - 100) > 68 * 68) continue;
      ++texels;
      const float l = tile.At(x, y);
      darkest = std::min(darkest, int(l));
      brightest = std::max(brightest, int(l));
      if (std::fabs(tile.At(x + 1, y) - l) > 12 || std::fabs(tile.At(x, y + 1) - l) > 12)
        ++detailed;
    }
  EXPECT_LT(darkest, 30);
  EXPECT_GT(brightest, 170);
  EXPECT_GT(detailed, texels / 3) << detailed << " of " << texels;
}

// The floor (128 x 128 raw texels): the tread's lit crests stand well above the plate between
// the bars, so that fog and the colour bias leave it visible.
TEST(CorridorFloor, TreadStandsOutOfThePlate) {
  const Bytes bytes = Make("qfloor3.rgb");
  ASSERT_EQ(bytes.size(), size_t(128 * 128 * 3));
  const Picture floor = Luma(bytes.data(), 128, 128);
  std::vector<float> inner;
  for (int y = 12; y < 116; ++y)
    for (int x = 12; x < 116; ++x) inner.push_back(floor.At(x, y));
  std::sort(inner.begin(), inner.end());
  const float low = inner[inner.size() / 10], high = inner[inner.size() * 19 / 20];
  EXPECT_GE(high - low, 70.0f) << "10th percentile " << low << ", 95th " << high;
}

}  // namespace
