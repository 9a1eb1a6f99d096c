// The icon: every size drawn whole on its tile, transparent round it, in the show's palette,
// and written as an RGBA PNG that reads back as drawn.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/assets/icon.h"

namespace {

float AlphaAt(const Canvas& c, int x, int y) { return c.alpha[size_t(y) * c.width + x]; }

TEST(Icon, EverySizeIsATileWithClearCorners) {
  for (int size : IconSizes) {
    const Canvas icon = DrawIcon(size);
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    // The rounded corners are clear, the tile's middle and the edges' middles are opaque.
    for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
      EXPECT_EQ(AlphaAt(icon, x, y), 0.0f) << size << " at " << x << "," << y;
    const int in = size / 32 + 2;  // past the margin and the tile's soft edge
    for (auto [x, y] : {std::pair{size / 2, size / 2}, {size / 2, in}, {in, size / 2}})
      EXPECT_GT(AlphaAt(icon, x, y), 0.99f) << size << " at " << x << "," << y;
    // Opaque pixels are never pure black or white (the show's night and off-white), and the
    // gold Q shows: some pixels are clearly warm.
    int warm = 0;
    for (size_t i = 0; i < icon.colour.size(); ++i) {
      if (icon.alpha[i] < 0.99f) continue;
      const Colour& c = icon.colour[i];
      EXPECT_GT(c.r + c.g + c.b, 10.0f) << size;
      EXPECT_LT(std::fmin(c.r, std::fmin(c.g, c.b)), 250.0f) << size;
      warm += c.r > 180 && c.g > 100 && c.b < 120;
    }
    EXPECT_GT(warm, size * size / 40) << size;
  }
}

TEST(Icon, PngReadsBackAsDrawn) {
  const std::string path = std::filesystem::temp_directory_path() / ("icon-test-" + std::to_string(getpid()) + ".png");
  const Canvas icon = DrawIcon(32);
  ASSERT_TRUE(WriteIconPng(path, icon));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr), 0);
  std::filesystem::remove(path);
  ASSERT_EQ(image.width, 32u);
  ASSERT_EQ(image.height, 32u);
  for (size_t i = 0; i < icon.colour.size(); ++i) {
    EXPECT_NEAR(rgba[4 * i + 3], icon.alpha[i] * 255, 0.51) << i;
    if (icon.alpha[i] > 0) {
      EXPECT_NEAR(rgba[4 * i], icon.colour[i].r, 0.51) << i;
      EXPECT_NEAR(rgba[4 * i + 2], icon.colour[i].b, 0.51) << i;
    }
  }
  // A file that cannot be written is a failure and leaves nothing.
  EXPECT_FALSE(WriteIconPng("/nonexistent-folder/icon.png", icon));
}

}  // namespace
