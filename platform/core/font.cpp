// The text modes' 8 x 16 code page 437 font, taken at run time from a Debian console font
// (console-setup-linux) through its Unicode table.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/pc_state.h"

namespace pc {
namespace {

// Code page 437 in Unicode, the graphic forms of 0x00 to 0x1F and 0x7F included.
const char16_t Cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0};

// Uni2-VGA16 has the VGA look; FullGreek-VGA16, of the same family, adds the control-code
// pictures and block elements that Uni2 lacks.
const char* const FontFiles[] = {
    "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
    "/usr/share/consolefonts/FullGreek-VGA16.psf.gz",
    "/usr/share/consolefonts/Uni1-VGA16.psf.gz",
    "/usr/share/consolefonts/Lat15-VGA16.psf.gz",
};

// Second choices where the fonts draw a character under a neighbouring code point.
char16_t Alternative(char16_t u) {
  switch (u) {
    case 0x25BA: return 0x25B6;  // black right-pointing pointer / triangle
    case 0x25C4: return 0x25C0;
    default: return 0;
  }
}

uint8_t font[256 * 16];

bool ReadGzip(const char* path, std::vector<uint8_t>& data) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  uint8_t chunk[16384];
  int n;
  while ((n = gzread(f, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + n);
  gzclose(f);
  return n == 0;
}

bool have[256];

// Fills the cells of `font` not yet filled from a PSF (version 1 or 2) 8 x 16 font with a
// Unicode table. A glyph's first code point is its own character; the ones after it are
// look-alikes it stands in for (the single line for the double one, the arrow for the
// triangle), taken only when `ownOnly` is false.
bool LoadPsf(const std::vector<uint8_t>& d, bool ownOnly) {
  size_t glyphs = 0, glyphBytes = 0, headerBytes = 0, width = 8, height = 0;
  bool psf2 = false, hasTable = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    glyphs = (d[2] & 1) ? 512 : 256;
    hasTable = d[2] & 2;
    height = glyphBytes = d[3];
    headerBytes = 4;
  } else if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) {
    auto le32 = [&](size_t at) { return uint32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24); };
    psf2 = true;
    headerBytes = le32(8);
    hasTable = le32(12) & 1;
    glyphs = le32(16);
    glyphBytes = le32(20);
    height = le32(24);
    width = le32(28);
  } else {
    return false;
  }
  if (width != 8 || height != 16 || glyphBytes != 16 || !hasTable) return false;
  size_t table = headerBytes + glyphs * glyphBytes;
  if (table > d.size()) return false;
  // Unicode code point (BMP) -> glyph, from the table's single code points.
  std::vector<int> glyphOf(0x10000, -1);
  size_t at = table;
  for (size_t g = 0; g < glyphs && at < d.size(); ++g) {
    bool inSequence = false, first = true;
    auto add = [&](uint32_t u) {
      if (!inSequence && u < 0x10000 && glyphOf[u] < 0 && (first || !ownOnly)) glyphOf[u] = int(g);
      if (!inSequence) first = false;
    };
    if (!psf2) {
      while (at + 1 < d.size()) {
        uint16_t u = uint16_t(d[at] | d[at + 1] << 8);
        at += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) inSequence = true;
        else add(u);
      }
    } else {
      while (at < d.size()) {
        uint8_t b = d[at];
        if (b == 0xFF) { ++at; break; }
        if (b == 0xFE) { ++at; inSequence = true; continue; }
        uint32_t u;
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        u = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        ++at;
        for (int i = 0; i < extra && at < d.size(); ++i) u = u << 6 | (d[at++] & 0x3F);
        add(u);
      }
    }
  }
  for (int c = 0; c < 256; ++c) {
    if (have[c]) continue;
    char16_t u = c == 0 ? char16_t(0x20) : Cp437[c];
    int g = glyphOf[u];
    if (g < 0 && Alternative(u)) g = glyphOf[Alternative(u)];
    if (g < 0) continue;
    std::memcpy(font + c * 16, d.data() + headerBytes + size_t(g) * 16, 16);
    have[c] = true;
  }
  return true;
}

// Characters no console font has show as a hollow box, so that text is seen to be there and
// the missing font is obvious.
void FillMissing() {
  for (int c = 0; c < 256; ++c) {
    if (have[c]) continue;
    uint8_t* g = font + c * 16;
    std::memset(g, 0, 16);
    if (c == 0 || c == ' ' || c == 255) continue;
    g[2] = g[12] = 0x7E;
    for (int y = 3; y < 12; ++y) g[y] = 0x42;
  }
}

}  // namespace

const uint8_t* Font8x16() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Every character's own glyph from any of the fonts first, look-alikes only after that.
    std::vector<std::vector<uint8_t>> files;
    for (const char* path : FontFiles) {
      std::vector<uint8_t> data;
      if (ReadGzip(path, data)) files.push_back(std::move(data));
    }
    bool any = false;
    for (bool ownOnly : {true, false})
      for (const auto& data : files) any = LoadPsf(data, ownOnly) || any;
    if (!any)
      std::fprintf(stderr, "Quillmere: no 8x16 console font found (install console-setup-linux); "
                           "the text screen shows boxes\n");
    FillMissing();
  });
  return font;
}

}  // namespace pc
