// The headless machine: the virtual PC without a window, on a virtual clock that advances only
// while the program waits. Tests and the capture tool configure it before MachineRun (or before
// calling engine code directly).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The Pause key as a scripted key: its set-1 code after the E1 1D prefix, marked extended
// (no key of the keyboard sends E0 45).
constexpr uint8_t HeadlessPauseScancode = 0x45;

struct HeadlessKey {
  double seconds;        // after graphics mode began
  uint8_t scancode;      // set-1 make code
  bool extended = false; // sent with the 0xE0 prefix
  bool hold = false;     // keep it down instead of releasing it one refresh later
};

struct HeadlessOptions {
  uint32_t fps = 70;                 // display refresh; the refresh measurement reports fps * 1000
  std::vector<HeadlessKey> keys;     // scripted presses, in any order
  bool autoEnter = true;             // press Enter at "Press enter to continue"
  bool autoAccept = true;            // accept the sound configuration screen
  bool refreshUnknown = false;       // the refresh measurement reports 0
  int startPosition = 0;             // song position the module starts playing at
  // The Pause key (HeadlessPauseScancode, extended) and P pause the virtual PC and resume it,
  // as on the window machine, and never reach the program. While paused, the refreshes go on
  // showing the picture as it stands, the program's clock, the music's timer and the music
  // stand still and the sound is silence; the pause lasts whole refreshes.
  bool pauseKeys = true;
  // Each refresh while a graphics mode is shown: the displayed pixels (16-bit modes) and the
  // refresh's number from 1.
  std::function<void(const uint16_t* pixels, int width, int height, uint64_t refresh)> onFrame;
  // The screen as it was when the program left graphics mode.
  std::function<void(const uint16_t* pixels, int width, int height)> onLeaveGraphics;
  // The sound, 44100 Hz, interleaved 16-bit stereo, in step with the refreshes.
  std::function<void(const int16_t* samples, size_t frames)> onAudio;
};

// Sets the options and returns the machine to its power-on state: text mode, the default card,
// clock at 0, BIOS handlers on the vectors, nothing queued.
void HeadlessConfigure(const HeadlessOptions& options);
// Machine time in refreshes since graphics mode began (0 before).
uint64_t HeadlessRefreshes();
// Delivers one keyboard byte now, through whatever handler vector 9 holds (tests).
void HeadlessKeyByte(uint8_t byte);
// Runs the machine's side until the clock reaches `seconds` of machine time from now.
void HeadlessAdvance(double seconds);
// For fuzz targets: SysExit, once it has returned to text mode and flushed standard output,
// calls `hook` with the status instead of ending the process. The hook must not return (it
// throws back to the target's caller); if it does, the process ends as usual. Null: no hook.
void HeadlessSetExitHook(void (*hook)(int status));
