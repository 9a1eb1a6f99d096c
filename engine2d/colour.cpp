// Kelva2d colour model: the lookup tables between 8-bit components and pixel values, the two
// palette files of the 8-bit modes and the negative-image pass.
#include "engine2d/colour.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine2d/bytes.h"
#include "engine2d/video.h"
#include "platform/file_read.h"
#include "platform/ports.h"

namespace kelva2d {

constinit ColourState Colour2d{};

namespace {

// Whether the tables are exactly the fields of one layout: red at bit redPosition, green
// greenMask wide at bit 5, blue at bit 0, each component its field shifted up to 8 bits (the
// byte store dropping what falls off the top, as the builders do).
bool TablesAreFields(int redPosition, int greenMask) {
  const int greenShift = greenMask == 63 ? 2 : 3;
  if (RedShift != 3 || GreenShift != greenShift || BlueShift != 3) return false;
  for (uint32_t p = 0; p < 65536; ++p) {
    if (PixelRed[p] != static_cast<uint8_t>(((p >> redPosition) & 31) << 3) ||
        PixelGreen[p] != static_cast<uint8_t>(((p >> 5) & greenMask) << greenShift) ||
        PixelBlue[p] != static_cast<uint8_t>((p & 31) << 3)) {
      return false;
    }
  }
  for (int r = 0; r < 32; ++r)
    for (int g = 0; g <= greenMask; ++g)
      for (int b = 0; b < 32; ++b) {
        if (RgbToPixel[r * 4096 + g * 64 + b] != (r << redPosition | g << 5 | b)) return false;
      }
  return true;
}

}  // namespace

void ColourTablesChanged() {
  TableFields = TablesAreFields(11, 63) ? 16 : TablesAreFields(10, 31) ? 15 : 0;
}

void SetUpPixelFormat() {
  if (BitsPerPixel == 8) {
    RedShift = GreenShift = BlueShift = 2;
  } else if (BitsPerPixel == 15) {
    RedShift = GreenShift = BlueShift = 3;
    GreenMask = 31;
    RedPosition = 10;
  } else {
    RedShift = 3;
    GreenShift = 2;
    BlueShift = 3;
    GreenMask = 63;
    RedPosition = 11;
  }
  BuildRgbToPixel();
  BuildPixelComponents();
  ShadeMask = LookupPixel(127, 127, 127);
}

void BuildRgbToPixel() {
  const bool fifteen = BitsPerPixel == 15;
  for (int r = 0; r <= (255 >> RedShift); ++r) {
    for (int g = 0; g <= (255 >> GreenShift); ++g) {
      for (int b = 0; b <= (255 >> BlueShift); ++b) {
        uint16_t pixel;
        if (fifteen) {
          pixel = static_cast<uint16_t>((r & 31) << 10 | (g & 31) << 5 | (b & 31));
        } else {
          pixel = static_cast<uint16_t>((r & 31) << 11 | (g & 63) << 5 | (b & 31));
        }
        RgbToPixel[r * 4096 + g * 64 + b] = pixel;
      }
    }
  }
  ColourTablesChanged();
}

void BuildPixelComponents() {
  if (BitsPerPixel <= 8) {
    for (int i = 0; i < 256; ++i) {
      PixelRed[i] = static_cast<uint8_t>(Palette[3 * i] << RedShift);
      PixelGreen[i] = static_cast<uint8_t>(Palette[3 * i + 1] << GreenShift);
      PixelBlue[i] = static_cast<uint8_t>(Palette[3 * i + 2] << BlueShift);
    }
    ColourTablesChanged();
    return;
  }
  // Stores are to bytes: the top bits of a shifted field are dropped on purpose.
  for (uint32_t p = 0; p < 65536; ++p) {
    if (BitsPerPixel == 15) {
      PixelRed[p] = static_cast<uint8_t>(((p >> 10) & 31) << RedShift);
      PixelGreen[p] = static_cast<uint8_t>(((p >> 5) & 31) << GreenShift);
    } else {
      PixelRed[p] = static_cast<uint8_t>((p >> 11) << RedShift);
      PixelGreen[p] = static_cast<uint8_t>(((p >> 5) & 63) << GreenShift);
    }
    PixelBlue[p] = static_cast<uint8_t>((p & 31) << BlueShift);
  }
  ColourTablesChanged();
}

namespace {

// Opens one of the palette files, which are exactly `bytes` long. Null when it cannot be
// opened (the caller's "not found"); a directory, a FIFO or a device, an empty file and a
// longer one are fatal, since the 8-bit view would come out black or wrong without a word. A
// shorter one is read for what it holds.
FILE* OpenPaletteFile(const char* name, uint64_t bytes) {
  RegularFile opened = OpenRegularFile(name, bytes);
  std::string problem;
  if (opened.result == FileOpenResult::NotRegular) problem = opened.why + ", not a file";
  if (opened.result == FileOpenResult::TooLarge)
    problem = "is " + std::to_string(opened.size) + " bytes, longer than its " + std::to_string(bytes);
  if (opened.result == FileOpenResult::Opened && opened.size == 0) {
    std::fclose(opened.file);
    problem = "is empty";
  }
  if (!problem.empty())
    Fail2d((std::string("K2D error: Global palette file ") + name + " " + problem + "!\n").c_str());
  return opened.file;
}

}  // namespace

int LoadGlobalPalette() {
  FILE* file = OpenPaletteFile("global.pal", sizeof Palette);
  if (file == nullptr) return 1;
  // A short file leaves the rest of the palette as it was.
  std::fread(Palette, 1, sizeof Palette, file);
  for (int i = 0; i < 256; ++i) {
    OutPortB(0x3C8, static_cast<uint8_t>(i));
    OutPortB(0x3C9, Palette[3 * i]);
    OutPortB(0x3C9, Palette[3 * i + 1]);
    OutPortB(0x3C9, Palette[3 * i + 2]);
  }
  std::fclose(file);

  file = OpenPaletteFile("global.rgb", sizeof RgbToPixel);
  if (file == nullptr) return 1;
  // The file holds little-endian entries; a short file replaces only the bytes it holds, so a
  // last odd byte lands in the low half of its entry.
  static uint8_t bytes[sizeof RgbToPixel];
  size_t got = std::fread(bytes, 1, sizeof bytes, file);
  for (size_t i = 0; i + 1 < got; i += 2) {
    RgbToPixel[i / 2] = ReadLe16(bytes + i);
  }
  if (got % 2 == 1) {
    RgbToPixel[got / 2] = static_cast<uint16_t>((RgbToPixel[got / 2] & 0xFF00) | bytes[got - 1]);
  }
  std::fclose(file);
  ColourTablesChanged();
  return 0;
}

void MakeGlobalRgb() {
  FILE* file = std::fopen("global.rgb", "wb");
  for (int r = 0; r < 64; ++r) {
    for (int g = 0; g < 64; ++g) {
      for (int b = 0; b < 64; ++b) {
        int best = 99999;
        int bestIndex = 0;
        for (int i = 0; i < 256; ++i) {
          int dr = 4 * r - 4 * Palette[3 * i];
          int dg = 4 * g - 4 * Palette[3 * i + 1];
          int db = 4 * b - 4 * Palette[3 * i + 2];
          int distance = static_cast<int>(std::sqrt(299.0 * dr * dr + 587.0 * dg * dg +
                                                    114.0 * db * db));
          // Strictly smaller: on equal distances the lowest index stays.
          if (distance < best) {
            best = distance;
            bestIndex = i;
          }
        }
        RgbToPixel[r * 4096 + g * 64 + b] = static_cast<uint16_t>(bestIndex);
      }
    }
  }
  ColourTablesChanged();
  // Without a file the table is still computed; there is just nothing to write it to.
  if (file == nullptr) return;
  static uint8_t bytes[sizeof RgbToPixel];
  for (size_t i = 0; i < 262144; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(RgbToPixel[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(RgbToPixel[i] >> 8);
  }
  std::fwrite(bytes, 1, sizeof bytes, file);
  std::fclose(file);
}

uint16_t RgbPixel(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>(((green >> GreenShift) & GreenMask) << 5 |
                               ((blue >> BlueShift) & 31) |
                               ((red >> RedShift) & 31) << RedPosition);
}

void NegativeImage() {
  const uint32_t count = static_cast<uint32_t>(ScreenWidth) * ScreenHeight;
  if (BitsPerPixel <= 8) {
    if (BackBuffer8 == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t c = BackBuffer8[i];
      BackBuffer8[i] = static_cast<uint8_t>(
          LookupPixel(255 - PixelRed[c], 255 - PixelGreen[c], 255 - PixelBlue[c]));
    }
    return;
  }
  if (BackBuffer == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t c = BackBuffer[i];
    BackBuffer[i] = LookupPixel(255 - PixelRed[c], 255 - PixelGreen[c], 255 - PixelBlue[c]);
  }
}

}  // namespace kelva2d
