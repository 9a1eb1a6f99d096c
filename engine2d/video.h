// Kelva2d display: the start-up report, the video mode, the back buffer and the return to text.
// One display per process; InitVideo sets it up once, CloseVideo takes it down.
#pragma once
#include <cstdint>

namespace kelva2d {

// Mode kinds: InitVideo's last argument, kept in ModeKind.
constexpr uint8_t ModeKindVga = 0;     // VGA mode 13h, always 320 x 200 with 8-bit pixels
constexpr uint8_t ModeKindBanked = 2;  // VESA 1.2 banked: reported, then refused as unusable
constexpr uint8_t ModeKindLinear = 3;  // VESA 2.0 linear frame buffer: the show's

// The display's state, zero at program start and set by InitVideo. One record; the engine
// and its callers reach each field by its own name, below.
struct VideoState {
  uint16_t screenWidth;        // pixels per row of the mode and the back buffer
  uint16_t screenHeight;       // rows of the mode and the back buffer
  uint8_t bitsPerPixel;        // 8, 15 or 16
  uint8_t bytesPerPixel;       // 1 for 8 bits, else 2
  uint32_t rowBytes;           // 2 x ScreenWidth in every mode
  uint32_t frameBytes;         // ScreenWidth x ScreenHeight x BytesPerPixel
  uint8_t modeKind;            // one of the mode kinds above
  uint16_t* backBuffer;        // the frame every scene draws, 15/16-bit modes; null otherwise
  uint8_t* backBuffer8;        // the same for 8-bit modes
  uint16_t lfbSelector;        // the linear frame buffer, where screen operations draw
  uint8_t vbeInfo[512];        // the last VBE controller information block (4F00h)
  uint8_t modeInfo[256];       // the last VBE mode information block (4F01h)
  volatile uint8_t videoReady; // 1 from the end of InitVideo until CloseVideo
};
extern VideoState Video2d;

inline uint16_t& ScreenWidth = Video2d.screenWidth;
inline uint16_t& ScreenHeight = Video2d.screenHeight;
inline uint8_t& BitsPerPixel = Video2d.bitsPerPixel;
inline uint8_t& BytesPerPixel = Video2d.bytesPerPixel;
inline uint32_t& RowBytes = Video2d.rowBytes;
inline uint32_t& FrameBytes = Video2d.frameBytes;
inline uint8_t& ModeKind = Video2d.modeKind;
inline uint16_t*& BackBuffer = Video2d.backBuffer;
inline uint8_t*& BackBuffer8 = Video2d.backBuffer8;
inline uint16_t& LfbSelector = Video2d.lfbSelector;
inline auto& VbeInfo = Video2d.vbeInfo;
inline auto& ModeInfo = Video2d.modeInfo;
inline volatile uint8_t& VideoReady = Video2d.videoReady;

// Prints the memory and video report, installs the keyboard handler, waits for Enter, sets the
// mode (bits other than 8, 15, 16 count as 8), fills DrawTable, builds the colour tables and
// sets up the mouse. Every failure ends the program with its message on the text screen.
void InitVideo(uint16_t width, uint16_t height, uint8_t bits, uint16_t minMemoryMB,
               uint8_t modeKind);
// Back to 80 x 25 text mode, always; once the display is set up, also frees the back buffer,
// empties the window list and removes the mouse and keyboard handlers. Safe at any time.
void CloseVideo();
// InitVideo's choice of drawing set and colour layout for ModeKind and BitsPerPixel, and the
// mode set; a card that cannot give the mode ends the program ("VBE 2.0 init failed!").
void InstallDrawingSet();
// Finds the first mode of the card's list with this size, depth and a linear frame buffer, sets
// it and maps its memory behind LfbSelector. 0 on success, -1 on failure.
int SetLfbMode(uint16_t width, uint16_t height, uint8_t bits);
// Reads the controller information into VbeInfo. 0 when the card answers "VESA", else -1.
int ReadVbeInfo();
// Prints the Video section of the report: VBE version, OEM string, video memory.
void PrintVideoInfo();
// Copies the NUL-terminated string at a conventional-memory address, at most 79 characters,
// into the 80-byte destination; stops at the end of conventional memory.
void CopyRealString(uint32_t linear, char* destination);
// Reads the information of one mode into ModeInfo. 0 on success, -1 when the card refuses.
int ReadModeInfo(uint16_t mode);
// Shows the frame buffer from pixel (x, y) on (VBE 4F07h).
void SetDisplayStart(uint16_t x, uint16_t y);
// VGA mode 13h with its 64000 bytes of video memory cleared.
void SetVgaMode();
// Video mode 03h, 80 x 25 colour text.
void SetTextMode();

// The engine's one fatal path: back to text mode (CloseVideo), `message` on standard output,
// exit status 1.
[[noreturn]] void Fail2d(const char* message);
// The new-handler InitVideo installs: Fail2d with "K2D error: Not enough memory!".
[[noreturn]] void OutOfMemory2d();

}  // namespace kelva2d
