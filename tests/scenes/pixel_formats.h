// The pixel formats a scene's drawing must give the same pixels in, for tests that compare a
// drawing with its reference: the show's 5-6-5, the 5-5-5 one, and tables of arbitrary content
// with a different shift per component (what an 8-bit palette's tables may hold), which also
// catch code that assumes one layout or mixes the components up.
#pragma once
#include <cstdint>
#include <random>

#include "engine2d/colour.h"
#include "engine2d/video.h"
#include "tests/support/show_format.h"

namespace quillmere::testing_formats {

enum class PixelFormat { Rgb565, Rgb555, Scrambled };
constexpr PixelFormat AllPixelFormats[] = {PixelFormat::Rgb565, PixelFormat::Rgb555,
                                           PixelFormat::Scrambled};

inline const char* FormatName(PixelFormat format) {
  return format == PixelFormat::Rgb565 ? "5-6-5" : format == PixelFormat::Rgb555 ? "5-5-5"
                                                                                 : "scrambled";
}

// Sets the colour tables to one format for as long as it lives, then the show's again.
class ScopedPixelFormat {
 public:
  explicit ScopedPixelFormat(PixelFormat format) {
    using namespace kelva2d;
    if (format == PixelFormat::Scrambled) {
      // Shifts kept small enough that every index stays inside the cube.
      RedShift = 2;
      GreenShift = 3;
      BlueShift = 4;
      std::mt19937 random(1234);
      for (uint16_t& p : RgbToPixel) p = uint16_t(random());
      for (uint32_t p = 0; p < 65536; ++p) {
        PixelRed[p] = uint8_t(random());
        PixelGreen[p] = uint8_t(random());
        PixelBlue[p] = uint8_t(random());
      }
      ColourTablesChanged();
      return;
    }
    BitsPerPixel = format == PixelFormat::Rgb555 ? 15 : 16;
    BytesPerPixel = 2;
    SetUpPixelFormat();
  }
  ~ScopedPixelFormat() { UseShowPixelFormat(); }
  ScopedPixelFormat(const ScopedPixelFormat&) = delete;
  ScopedPixelFormat& operator=(const ScopedPixelFormat&) = delete;
};

}  // namespace quillmere::testing_formats
