// The virtual VBE 2.0 card behind INT 10h, and how tests swap in cards that differ.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VirtualMode {
  uint16_t number;
  uint16_t width, height;
  uint8_t bits;                  // 8, 15 or 16
  uint16_t attributes = 0x009B;  // supported, colour, graphics, linear frame buffer available
  uint8_t planes = 1;
  bool infoFails = false;        // 4F01h for this mode answers AH = 1
};

struct VirtualCardConfig {
  std::string signature = "VESA";
  uint16_t version = 0x0200;                     // major in the high byte
  std::string oem = "Quillmere Virtual VBE 2.0 Adapter";
  uint16_t memory64k = 64;                       // 4 MiB
  uint32_t lfbPhysical = 0xE0000000;
  std::vector<VirtualMode> modes;                // in the order of the mode list
  bool controllerFails = false;                  // 4F00h answers AH = 1
  bool setModeFails = false;                     // 4F02h answers AH = 1
  bool mapFails = false;                         // DPMI 0800h refuses the frame buffer
};

// The card the machine starts with: 8-, 15- and 16-bit linear modes at 320x200, 320x240,
// 320x400, 512x384, 640x400, 640x480, 800x600 and 1024x768.
VirtualCardConfig DefaultVirtualCard();
// Replaces the card (tests). The display returns to text mode.
void InstallVirtualCard(const VirtualCardConfig& card);

// What the display shows now, for the machines' scan-out: a text mode, VGA mode 13h or a
// linear mode (the pixels at the displayed start of video memory).
enum class DisplayKind { Text, Vga13, Linear };
struct DisplayState {
  DisplayKind kind;
  uint16_t width, height;  // pixels of the graphics modes; 80 x 25 cells in text mode
  uint8_t bits;
  uint32_t startOffset;    // bytes into video memory (4F07h)
};
DisplayState CurrentDisplay();
// The card's 4 MiB of video memory.
uint8_t* VideoMemory();
