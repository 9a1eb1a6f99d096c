// Small helpers for driving the virtual PC the way the engines do.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dpmi.h"

inline RealModeRegs Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  RealModeRegs r{};
  r.eax = ax;
  r.ebx = bx;
  r.ecx = cx;
  r.edx = dx;
  TransferBuffer tb = DpmiTransferBuffer();
  r.es = tb.segment;
  r.edi = 0;
  DpmiRealModeInterrupt(0x10, r);
  return r;
}

inline RealModeRegs Int33(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                          uint16_t es = 0) {
  RealModeRegs r{};
  r.eax = ax;
  r.ebx = bx;
  r.ecx = cx;
  r.edx = dx;
  r.es = es;
  DpmiRealModeInterrupt(0x33, r);
  return r;
}

inline uint8_t Ah(const RealModeRegs& r) { return uint8_t(r.eax >> 8); }

inline const uint8_t* Transfer() { return ConventionalMemory() + DpmiTransferBuffer().linear; }

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) { return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16; }
inline uint32_t Linear(uint32_t farPointer) { return (farPointer >> 16) * 16 + (farPointer & 0xFFFF); }

// The text screen's row as a string of characters.
inline std::string TextRow(int row) {
  std::string s;
  const uint8_t* cell = ConventionalMemory() + 0xB8000 + row * 160;
  for (int c = 0; c < 80; ++c) s += char(cell[2 * c]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
