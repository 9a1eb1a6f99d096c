// The music system: the sound kit the show calls to configure sound, measure the display
// refresh, load and play an XM module and call back once per refresh period. Built on libxmp
// for the module and SDL audio (window machine) or an offline mix (headless machine).
// Every call returning bool or a handle reports failure with false or 0; SoundLastError and
// SoundErrorMessage then say why.
#pragma once
#include <cstdint>

#include "platform/song_walk.h"

using SoundModule = void*;
using SoundPlayHandle = uint32_t;

struct SoundModuleInfo {
  uint32_t songLength;  // positions in the song order
  SongWalk walk;        // how far the song plays before it loops or stops
};

struct SoundPlayStatus {
  uint32_t position;  // index in the song order being heard
  uint32_t pattern;   // pattern number at that position
  uint32_t row;       // row being heard
};

// Resets the configuration to its defaults; must come first.
void SoundStartup();
// The configuration screen on the virtual text screen (output device, mixing rate, mono or
// stereo, Accept). True when the viewer accepted; false when the viewer quit (last error 0)
// or on error (last error not 0).
bool SoundConfig();
// The display's refresh rate in milli-hertz, or 0 when it cannot be measured.
uint32_t SoundMeasureRefreshRate();
// Starts sound output with the chosen configuration.
bool SoundInit();
// The largest module file the music system loads (it reads the whole file at once): far beyond
// any XM the trackers of the time could hold in a PC's memory (a few MiB), and small enough
// that the whole-file read never strains a machine.
constexpr uint64_t MaxModuleBytes = 64ull << 20;
// Loads an XM module from a regular file of at most MaxModuleBytes; 0 on failure.
SoundModule SoundLoadModule(const char* fileName);
// Calls `preVR` rate / 1000 times per second from the timer (interrupt context, see
// platform/machine.h) until removed.
// The display-sync flag must be false; the other two callbacks must be null.
bool SoundSetTimerCallbacks(uint32_t rateMilliHz, bool displaySync, void (*preVR)(),
                            void (*immediate)(), void (*inVR)());
// What the loaded module holds.
bool SoundGetModuleInfo(SoundModule module, SoundModuleInfo* info);
// Starts playing; with `loop` the song repeats when it ends. 0 on failure.
SoundPlayHandle SoundPlayModule(SoundModule module, bool loop);
// The position, pattern and row being heard now (not merely mixed).
bool SoundGetPlayStatus(SoundPlayHandle handle, SoundPlayStatus* status);
bool SoundStopModule(SoundPlayHandle handle);
bool SoundFreeModule(SoundModule module);
bool SoundRemoveTimerCallbacks();
bool SoundClose();
int SoundLastError();
const char* SoundErrorMessage(int code);
// The music system's own video routine: 80 x 25 colour text mode.
void SoundSetTextMode();
