// The video BIOS and the virtual VBE 2.0 card behind INT 10h, the VGA DAC's palettes and the
// scan-out of whatever mode is displayed.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>  // part of the x86-64 baseline
#endif

#include "platform/core/pc_state.h"
#include "platform/vcard.h"

namespace pc {
namespace {

// Where the card's ROM keeps what the controller information points to.
constexpr uint32_t OemStringAddress = 0xC0040;   // C000:0040
constexpr uint32_t VendorAddress = 0xC00C0;      // C000:00C0
constexpr uint32_t ModeListAddress = 0xC0100;    // C000:0100
constexpr uint32_t ModeListEnd = 0xC8000;

inline uint16_t Seg(uint32_t linear) { return uint16_t(linear >> 4); }
inline uint16_t Off(uint32_t linear) { return uint16_t(linear & 0xF); }
inline uint32_t FarPointer(uint32_t linear) { return uint32_t(Seg(linear)) << 16 | Off(linear); }

void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, uint16_t(v)); Put16(p + 2, uint16_t(v >> 16)); }

// The register block's ES:DI as a host pointer to `bytes` bytes of conventional memory.
uint8_t* EsDi(const RealModeRegs& regs, uint32_t bytes) {
  uint32_t linear = uint32_t(regs.es) * 16 + Lo16(regs.edi);
  return linear + bytes <= ConventionalSize ? Memory() + linear : nullptr;
}

void Answer(RealModeRegs& regs, bool ok) { SetLo16(regs.eax, ok ? 0x004F : 0x014F); }

const VirtualMode* FindMode(uint16_t number) {
  for (const VirtualMode& m : S().card.modes)
    if (m.number == number) return &m;
  return nullptr;
}

// Writes the ROM strings and the mode list the controller information points to; hw held.
void WriteCardRomLocked() {
  uint8_t* mem = Memory();
  std::memset(mem + 0xC0000, 0, ModeListEnd - 0xC0000);
  std::string oem = S().card.oem.substr(0, VendorAddress - OemStringAddress - 1);
  std::memcpy(mem + OemStringAddress, oem.c_str(), oem.size() + 1);
  std::memcpy(mem + VendorAddress, "Quillmere", 10);
  uint32_t at = ModeListAddress;
  for (const VirtualMode& m : S().card.modes) {
    if (at + 4 > ModeListEnd) break;
    Put16(mem + at, m.number);
    at += 2;
  }
  Put16(mem + at, 0xFFFF);
}

void ControllerInfo(RealModeRegs& regs) {
  const VirtualCardConfig& card = S().card;
  uint8_t* block = EsDi(regs, 512);
  if (card.controllerFails || !block) return Answer(regs, false);
  // A VBE 2.0 card asked with "VBE2" fills all 512 bytes; older cards know only 256.
  bool vbe2 = std::memcmp(block, "VBE2", 4) == 0 && card.version >= 0x0200;
  std::memset(block, 0, vbe2 ? 512 : 256);
  for (size_t i = 0; i < 4; ++i) block[i] = i < card.signature.size() ? uint8_t(card.signature[i]) : 0;
  Put16(block + 4, card.version);
  Put32(block + 6, FarPointer(OemStringAddress));
  Put32(block + 10, 0x00000001);  // capabilities: the DAC can switch to 8 bits (unused)
  Put32(block + 14, FarPointer(ModeListAddress));
  Put16(block + 18, card.memory64k);
  if (card.version >= 0x0200) {
    Put16(block + 20, 0x0100);  // OEM software revision
    Put32(block + 22, FarPointer(VendorAddress));
    Put32(block + 26, FarPointer(OemStringAddress));
    Put32(block + 30, FarPointer(VendorAddress));
  }
  Answer(regs, true);
}

void ModeInfo(RealModeRegs& regs) {
  const VirtualMode* m = FindMode(Lo16(regs.ecx) & 0x3FFF);
  uint8_t* block = EsDi(regs, 256);
  if (!m || m->infoFails || !block) return Answer(regs, false);
  std::memset(block, 0, 256);
  uint16_t bytesPerPixel = m->bits == 8 ? 1 : 2;
  Put16(block + 0, m->attributes);
  block[2] = 0x07;                 // window A: exists, readable, writable
  Put16(block + 4, 64);            // granularity KiB
  Put16(block + 6, 64);            // window size KiB
  Put16(block + 8, 0xA000);        // window A segment
  Put16(block + 16, uint16_t(m->width * bytesPerPixel));
  Put16(block + 18, m->width);
  Put16(block + 20, m->height);
  block[22] = 8;
  block[23] = 16;
  block[24] = m->planes;
  block[25] = m->bits;
  block[26] = 1;                   // banks
  block[27] = m->bits == 8 ? 4 : 6;  // packed pixel or direct colour
  uint32_t frame = uint32_t(m->width) * m->height * bytesPerPixel;
  uint32_t memory = uint32_t(S().card.memory64k) * 65536;
  uint32_t pages = frame ? memory / frame : 0;  // whole frames in video memory
  block[29] = uint8_t(pages ? std::min<uint32_t>(pages - 1, 255) : 0);
  block[30] = 1;
  if (m->bits == 15) {
    block[31] = 5; block[32] = 10; block[33] = 5; block[34] = 5; block[35] = 5; block[36] = 0;
    block[37] = 1; block[38] = 15;
  } else if (m->bits == 16) {
    block[31] = 5; block[32] = 11; block[33] = 6; block[34] = 5; block[35] = 5; block[36] = 0;
  }
  Put32(block + 40, S().card.lfbPhysical);
  Answer(regs, true);
}

DisplayState TextState() { return DisplayState{DisplayKind::Text, 80, 25, 4, 0}; }

// Sets a display state and clears its memory; hw held.
void ApplyModeLocked(const DisplayState& next, uint16_t number, bool clear) {
  State& s = S();
  if (next.kind != DisplayKind::Text) BreakLogLine();
  uint8_t* mem = Memory();
  s.display = next;
  s.vbeMode = number;
  switch (next.kind) {
    case DisplayKind::Text:
      s.bytesPerLine = 160;
      if (clear)
        for (uint32_t i = 0; i < 0x8000; i += 2) { mem[TextMemory + i] = ' '; mem[TextMemory + i + 1] = 0x07; }
      s.cursorColumn = s.cursorRow = 0;
      s.cursorShape = 0x0E0F;
      s.cursorVisible = true;
      LoadDefaultDacLocked(true);
      break;
    case DisplayKind::Vga13:
      s.bytesPerLine = 320;
      if (clear) std::memset(mem + VgaMemory, 0, 0x10000);
      LoadDefaultDacLocked(false);
      break;
    case DisplayKind::Linear:
      s.bytesPerLine = uint32_t(next.width) * (next.bits == 8 ? 1 : 2);
      if (clear) std::fill(s.vram.begin(), s.vram.end(), 0);
      LoadDefaultDacLocked(false);
      break;
  }
}

// A mode change as the program asks for it: the machine hears of it first, with the old
// picture still in memory.
void ChangeMode(const DisplayState& next, uint16_t number, bool clear) {
  DisplayState before;
  MachineHooks hooks;
  {
    std::lock_guard lock(S().hw);
    before = S().display;
    hooks = S().hooks;
  }
  if (hooks.modeChanging) hooks.modeChanging(before, next);
  std::lock_guard lock(S().hw);
  ApplyModeLocked(next, number, clear);
}

bool SetBiosMode(uint8_t al) {
  bool clear = !(al & 0x80);
  switch (al & 0x7F) {
    case 0x02: case 0x03: ChangeMode(TextState(), 3, clear); return true;
    case 0x13: ChangeMode(DisplayState{DisplayKind::Vga13, 320, 200, 8, 0}, 0x13, clear); return true;
    default: return false;  // modes the virtual card does not have are ignored, as by the BIOS
  }
}

void SetVbeMode(RealModeRegs& regs) {
  uint16_t bx = Lo16(regs.ebx);
  uint16_t number = bx & 0x3FFF;  // without the LFB and keep-memory bits
  bool clear = !(bx & 0x8000);
  if (S().card.setModeFails) return Answer(regs, false);
  if (number < 0x100) return Answer(regs, SetBiosMode(uint8_t(number) | (clear ? 0 : 0x80)));
  const VirtualMode* m = FindMode(number);
  if (!m || !(m->attributes & 0x01)) return Answer(regs, false);
  if ((bx & 0x4000) && !(m->attributes & 0x80)) return Answer(regs, false);
  uint32_t frame = uint32_t(m->width) * m->height * (m->bits == 8 ? 1 : 2);
  if (frame > S().vram.size()) return Answer(regs, false);
  // Without bit 14 the mode is set all the same; the bank window at 0xA0000 is not emulated,
  // so only the linear frame buffer shows.
  ChangeMode(DisplayState{DisplayKind::Linear, m->width, m->height, m->bits, 0}, number, clear);
  Answer(regs, true);
}

void DisplayStart(RealModeRegs& regs) {
  std::lock_guard lock(S().hw);
  State& s = S();
  uint8_t bl = uint8_t(regs.ebx);
  if (s.display.kind != DisplayKind::Linear) return Answer(regs, false);
  uint32_t bytesPerPixel = s.display.bits == 8 ? 1 : 2;
  if (bl == 0x00 || bl == 0x80) {
    uint32_t offset = uint32_t(Lo16(regs.edx)) * s.bytesPerLine + uint32_t(Lo16(regs.ecx)) * bytesPerPixel;
    if (offset + uint64_t(s.bytesPerLine) * s.display.height > s.vram.size()) return Answer(regs, false);
    s.display.startOffset = offset;
    return Answer(regs, true);
  }
  if (bl == 0x01) {
    SetLo16(regs.ebx, 0);
    SetLo16(regs.ecx, uint16_t((s.display.startOffset % s.bytesPerLine) / bytesPerPixel));
    SetLo16(regs.edx, uint16_t(s.display.startOffset / s.bytesPerLine));
    return Answer(regs, true);
  }
  Answer(regs, false);
}

// The VGA's power-on 256-colour palette: 16 CGA colours, 16 greys, then 9 rings of 24 hues
// (three intensities by three saturations), then black.
void Default256(uint8_t dac[256][3]) {
  static const uint8_t cga[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  std::memcpy(dac, cga, sizeof cga);
  for (int i = 0; i < 16; ++i) dac[16 + i][0] = dac[16 + i][1] = dac[16 + i][2] = greys[i];
  static const uint8_t rings[9][2] = {{63, 0}, {63, 31}, {63, 45}, {28, 0}, {28, 14},
                                      {28, 20}, {16, 0}, {16, 8}, {16, 11}};
  int index = 32;
  for (const auto& ring : rings) {
    int hi = ring[0], lo = ring[1];
    auto level = [&](int k) { return uint8_t(lo + (hi - lo) * k / 4); };
    for (int step = 0; step < 24; ++step) {
      int segment = step / 4, k = step % 4;
      uint8_t r = 0, g = 0, b = 0;
      switch (segment) {
        case 0: r = level(k); g = uint8_t(lo); b = uint8_t(hi); break;      // blue to magenta
        case 1: r = uint8_t(hi); g = uint8_t(lo); b = level(4 - k); break;  // magenta to red
        case 2: r = uint8_t(hi); g = level(k); b = uint8_t(lo); break;      // red to yellow
        case 3: r = level(4 - k); g = uint8_t(hi); b = uint8_t(lo); break;  // yellow to green
        case 4: r = uint8_t(lo); g = uint8_t(hi); b = level(k); break;      // green to cyan
        case 5: r = uint8_t(lo); g = level(4 - k); b = uint8_t(hi); break;  // cyan to blue
      }
      dac[index][0] = r; dac[index][1] = g; dac[index][2] = b;
      ++index;
    }
  }
  for (; index < 256; ++index) dac[index][0] = dac[index][1] = dac[index][2] = 0;
}

inline uint32_t Widen6(uint8_t v) { return uint32_t(v << 2 | v >> 4); }

}  // namespace

// Text colour c shows DAC entry TextPaletteRegisters[c], as the VGA's attribute controller
// maps it in the colour text modes.
const uint8_t TextPaletteRegisters[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

void LoadDefaultDacLocked(bool textMode) {
  State& s = S();
  Default256(s.dac);
  if (!textMode) return;
  // The EGA's 64 colours (bits: 0 b, 1 g, 2 r at 2/3 intensity; 3 B, 4 G, 5 R at 1/3).
  for (int i = 0; i < 64; ++i) {
    s.dac[i][0] = uint8_t((i & 4 ? 42 : 0) + (i & 32 ? 21 : 0));
    s.dac[i][1] = uint8_t((i & 2 ? 42 : 0) + (i & 16 ? 21 : 0));
    s.dac[i][2] = uint8_t((i & 1 ? 42 : 0) + (i & 8 ? 21 : 0));
  }
}

void ResetVideo() {
  VirtualCardConfig card = DefaultVirtualCard();
  std::lock_guard lock(S().hw);
  S().card = card;
  S().vram.assign(std::max<size_t>(4u << 20, size_t(card.memory64k) << 16), 0);
  S().dacWriteIndex = S().dacReadIndex = S().dacWriteStep = S().dacReadStep = 0;
  S().port61 = 0;
  WriteCardRomLocked();
  ApplyModeLocked(TextState(), 3, true);
}

void VideoInterrupt(RealModeRegs& regs) {
  uint8_t ah = uint8_t(regs.eax >> 8), al = uint8_t(regs.eax);
  switch (ah) {
    case 0x00:
      SetBiosMode(al);
      return;
    case 0x01: {  // cursor shape: CH start line (bit 5 hides the cursor), CL end line
      std::lock_guard lock(S().hw);
      S().cursorShape = Lo16(regs.ecx);
      S().cursorVisible = !(S().cursorShape & 0x2000);
      return;
    }
    case 0x02: {  // cursor position: DH row, DL column
      std::lock_guard lock(S().hw);
      S().cursorRow = std::min<int>(uint8_t(regs.edx >> 8), TextRows - 1);
      S().cursorColumn = std::min<int>(uint8_t(regs.edx), TextColumns - 1);
      return;
    }
    case 0x03: {
      std::lock_guard lock(S().hw);
      SetLo16(regs.edx, uint16_t(S().cursorRow << 8 | S().cursorColumn));
      SetLo16(regs.ecx, S().cursorShape);
      return;
    }
    case 0x0F: {
      std::lock_guard lock(S().hw);
      SetLo16(regs.eax, uint16_t(80 << 8 | (S().vbeMode < 0x100 ? S().vbeMode : 0x62)));
      regs.ebx &= 0xFFFF00FFu;
      return;
    }
    case 0x4F:
      break;
    default:
      return;
  }
  switch (al) {
    case 0x00: { std::lock_guard lock(S().hw); ControllerInfo(regs); return; }
    case 0x01: { std::lock_guard lock(S().hw); ModeInfo(regs); return; }
    case 0x02: SetVbeMode(regs); return;
    case 0x03: {
      std::lock_guard lock(S().hw);
      SetLo16(regs.ebx, S().vbeMode);
      return Answer(regs, true);
    }
    case 0x07: DisplayStart(regs); return;
    default: SetLo16(regs.eax, 0x0100); return;  // AL != 4Fh: function not supported
  }
}

DisplayState Display() {
  EnsurePoweredOn();
  std::lock_guard lock(S().hw);
  return S().display;
}

void TextScreenState(std::vector<uint8_t>& state) {
  EnsurePoweredOn();
  std::lock_guard lock(S().hw);
  const uint8_t* cells = Memory() + TextMemory;
  state.assign(cells, cells + TextColumns * TextRows * 2);
  state.insert(state.end(), &S().dac[0][0], &S().dac[0][0] + sizeof S().dac);
  state.push_back(uint8_t(S().cursorColumn));
  state.push_back(uint8_t(S().cursorRow));
  state.push_back(uint8_t(S().cursorVisible));
}

void DacRgb(uint8_t rgb[256][3]) {
  EnsurePoweredOn();
  std::lock_guard lock(S().hw);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) rgb[i][c] = uint8_t(Widen6(S().dac[i][c]));
}

namespace {

// A 15-bit (5-5-5) or 16-bit (5-6-5) pixel as 8-bit-a-component 0xRRGGBB.
uint32_t WidenDirect(uint16_t p, int bits) {
  uint32_t r, g, b;
  if (bits == 15) {
    r = (p >> 10) & 31; g = (p >> 5) & 31; b = p & 31;
    r = r << 3 | r >> 2; g = g << 3 | g >> 2; b = b << 3 | b >> 2;
  } else {
    r = p >> 11; g = (p >> 5) & 63; b = p & 31;
    r = r << 3 | r >> 2; g = g << 2 | g >> 4; b = b << 3 | b >> 2;
  }
  return r << 16 | g << 8 | b;
}

#if defined(__SSE2__)
// Each 5- or 6-bit field of eight pixels at once: its top bits repeated below it, as WidenDirect.
template <int Bits>
inline void WidenEight(uint32_t* out, const uint8_t* in) {
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i five = _mm_set1_epi16(31);
  __m128i r, g, b;
  if constexpr (Bits == 15) {
    r = _mm_and_si128(_mm_srli_epi16(p, 10), five);
    g = _mm_and_si128(_mm_srli_epi16(p, 5), five);
    g = _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
  } else {
    r = _mm_srli_epi16(p, 11);
    g = _mm_and_si128(_mm_srli_epi16(p, 5), _mm_set1_epi16(63));
    g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
  }
  b = _mm_and_si128(p, five);
  r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
  b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
  const __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(gb, r));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(gb, r));
}
#endif

}  // namespace

void WidenDirectRow(uint32_t* out, const uint8_t* in, int width, int bits) {
  int x = 0;
#if defined(__SSE2__)
  // Video memory holds little-endian pixels, as the processor's lanes do.
  if (bits == 15)
    for (; x + 8 <= width; x += 8) WidenEight<15>(out + x, in + 2 * x);
  else
    for (; x + 8 <= width; x += 8) WidenEight<16>(out + x, in + 2 * x);
#endif
  for (; x < width; ++x) out[x] = WidenDirect(uint16_t(in[2 * x] | in[2 * x + 1] << 8), bits);
}

bool ScanOut(std::vector<uint32_t>& pixels, int& width, int& height, bool drawCursor,
             bool blinkOn) {
  EnsurePoweredOn();
  const uint8_t* font = Font8x16();
  std::lock_guard lock(S().hw);
  State& s = S();
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = Widen6(s.dac[i][0]) << 16 | Widen6(s.dac[i][1]) << 8 | Widen6(s.dac[i][2]);
  const uint8_t* mem = Memory();
  const DisplayState& d = s.display;
  if (d.kind == DisplayKind::Text) {
    width = TextColumns * 8;
    height = TextRows * 16;
    pixels.resize(size_t(width) * height);
    for (int row = 0; row < TextRows; ++row)
      for (int column = 0; column < TextColumns; ++column) {
        const uint8_t* cell = mem + TextMemory + (row * TextColumns + column) * 2;
        uint8_t ch = cell[0], attr = cell[1];
        uint32_t fg = palette[TextPaletteRegisters[attr & 15]];
        uint32_t bg = palette[TextPaletteRegisters[(attr >> 4) & 7]];
        bool hidden = (attr & 0x80) && !blinkOn;  // bit 7 blinks the character
        bool cursorHere = drawCursor && blinkOn && s.cursorVisible && row == s.cursorRow &&
                          column == s.cursorColumn;
        for (int y = 0; y < 16; ++y) {
          uint8_t bits = hidden ? 0 : font[ch * 16 + y];
          if (cursorHere && y >= 14) bits = 0xFF;
          uint32_t* out = &pixels[size_t(row * 16 + y) * width + column * 8];
          for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
        }
      }
    return true;
  }
  width = d.width;
  height = d.height;
  pixels.resize(size_t(width) * height);
  if (d.kind == DisplayKind::Vga13) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = palette[mem[VgaMemory + i]];
    return true;
  }
  // The size is copied: through the reference every store of a pixel might have changed it.
  const int w = width;
  for (int y = 0; y < height; ++y) {
    size_t line = size_t(d.startOffset) + size_t(y) * s.bytesPerLine;
    uint32_t* out = &pixels[size_t(y) * w];
    if (line + s.bytesPerLine > s.vram.size()) {
      std::fill(out, out + w, 0);
      continue;
    }
    const uint8_t* in = s.vram.data() + line;
    if (d.bits == 8) {
      for (int x = 0; x < w; ++x) out[x] = palette[in[x]];
    } else {
      WidenDirectRow(out, in, w, d.bits);
    }
  }
  return true;
}

bool ScanOut16(std::vector<uint16_t>& pixels, int& width, int& height) {
  EnsurePoweredOn();
  std::lock_guard lock(S().hw);
  State& s = S();
  const DisplayState& d = s.display;
  if (d.kind == DisplayKind::Text) return false;
  uint16_t palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = uint16_t((s.dac[i][0] >> 1) << 11 | s.dac[i][1] << 5 | s.dac[i][2] >> 1);
  width = d.width;
  height = d.height;
  pixels.resize(size_t(width) * height);
  const uint8_t* mem = Memory();
  if (d.kind == DisplayKind::Vga13) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = palette[mem[VgaMemory + i]];
    return true;
  }
  for (int y = 0; y < height; ++y) {
    size_t line = size_t(d.startOffset) + size_t(y) * s.bytesPerLine;
    uint16_t* out = &pixels[size_t(y) * width];
    if (line + s.bytesPerLine > s.vram.size()) {
      std::fill(out, out + width, uint16_t(0));
      continue;
    }
    const uint8_t* in = s.vram.data() + line;
    if (d.bits == 8) {
      for (int x = 0; x < width; ++x) out[x] = palette[in[x]];
    } else if (d.bits == 15) {
      for (int x = 0; x < width; ++x) {
        uint16_t p = uint16_t(in[2 * x] | in[2 * x + 1] << 8);
        uint16_t g5 = (p >> 5) & 31;
        out[x] = uint16_t(((p >> 10) & 31) << 11 | (g5 << 1 | g5 >> 4) << 5 | (p & 31));
      }
    } else if constexpr (std::endian::native == std::endian::little) {
      // Video memory holds little-endian 5-6-5 pixels already: the line is the picture.
      std::memcpy(out, in, size_t(width) * 2);
    } else {
      for (int x = 0; x < width; ++x) out[x] = uint16_t(in[2 * x] | in[2 * x + 1] << 8);
    }
  }
  return true;
}

}  // namespace pc

using namespace pc;

VirtualCardConfig DefaultVirtualCard() {
  VirtualCardConfig card;
  // VESA's numbers where it defines one, numbers of the card's own (0x130 on) elsewhere.
  struct Size { uint16_t w, h, m8, m15, m16; };
  static const Size sizes[] = {
      {320, 200, 0x130, 0x10D, 0x10E}, {320, 240, 0x131, 0x132, 0x133},
      {320, 400, 0x134, 0x135, 0x136}, {512, 384, 0x137, 0x138, 0x139},
      {640, 400, 0x100, 0x13A, 0x13B}, {640, 480, 0x101, 0x110, 0x111},
      {800, 600, 0x103, 0x113, 0x114}, {1024, 768, 0x105, 0x116, 0x117}};
  for (const Size& s : sizes) {
    card.modes.push_back(VirtualMode{s.m8, s.w, s.h, 8});
    card.modes.push_back(VirtualMode{s.m15, s.w, s.h, 15});
    card.modes.push_back(VirtualMode{s.m16, s.w, s.h, 16});
  }
  return card;
}

void InstallVirtualCard(const VirtualCardConfig& card) {
  EnsurePoweredOn();
  ChangeMode(TextState(), 3, true);
  std::lock_guard lock(S().hw);
  S().card = card;
  size_t bytes = std::max<size_t>(4u << 20, size_t(card.memory64k) << 16);
  if (bytes > S().vram.size()) S().vram.resize(bytes, 0);  // grows only: mappings keep pointing in
  // Old mappings belong to the old card.
  S().regions.clear();
  WriteCardRomLocked();
}

DisplayState CurrentDisplay() { return Display(); }

uint8_t* VideoMemory() {
  EnsurePoweredOn();
  return S().vram.data();
}
