// The capture tool's command line.
#pragma once
#include <cstdint>
#include <string>

#include "platform/null/headless.h"
#include "tools/capture/video.h"


struct CaptureOptions {
  std::string dataDir;   // empty: the current directory
  std::string scene;     // empty: the whole show
  bool positionGiven = false;
  std::string pngDir, rawDir, wavPath, videoPath, hashesPath;  // absolute, or empty
  // zlib's level for the PNGs: 1 writes a frame in a fraction of the time the default takes, for
  // files about a fifth larger; the pixels are the same at every level.
  int pngLevel = 1;
  unsigned long every = 1;  // PNG and raw pictures of every Nth refresh only (1, N + 1, ...)
  // The stretch written, in seconds after graphics mode began: from `from` up to `to` (negative:
  // to the end). The show runs from its start either way.
  double from = 0, to = -1;
  VideoPreset videoPreset = VideoPreset::Fast;
  int videoWidth = 0, videoHeight = 0;  // 0: the preset's size
  bool progress = false;                // a progress line even when stderr is not a terminal
  bool help = false, version = false;   // print that and do nothing else
  HeadlessOptions headless;
};

// Parses argv into `options`; on a bad command line returns false with the reason in `error`.
// Output paths are made absolute, so that they keep meaning the folder the tool was started
// from.
bool ParseCaptureOptions(int argc, char** argv, CaptureOptions* options, std::string* error);
const char* CaptureUsage();
// "web", "archive" or "fast".
const char* VideoPresetName(VideoPreset preset);
// The refreshes --from and --to keep: refresh n (from 1) is shown from (n - 1) / fps seconds
// on, so the clip holds first..last (last 0: no end).
uint64_t FirstClipRefresh(const CaptureOptions& options);
uint64_t LastClipRefresh(const CaptureOptions& options);
// The set-1 make code of a key name (esc, enter, space, up, a, 7, f1, ...); `extended` tells
// whether the key is sent with the 0xE0 prefix. False for an unknown name.
bool KeyScancode(const std::string& name, uint8_t* scancode, bool* extended);
