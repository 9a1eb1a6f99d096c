#include "tools/capture/capture_options.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct NamedKey {
  const char* name;
  uint8_t scancode;
  bool extended;
};

constexpr NamedKey NamedKeys[] = {
    {"esc", 0x01, false},       {"enter", 0x1C, false},  {"space", 0x39, false},
    {"backspace", 0x0E, false}, {"tab", 0x0F, false},    {"up", 0x48, true},
    {"down", 0x50, true},       {"left", 0x4B, true},    {"right", 0x4D, true},
    {"f1", 0x3B, false},        {"f2", 0x3C, false},     {"f3", 0x3D, false},
    {"f4", 0x3E, false},        {"f5", 0x3F, false},     {"f6", 0x40, false},
    {"f7", 0x41, false},        {"f8", 0x42, false},     {"f9", 0x43, false},
    {"f10", 0x44, false},       {"f11", 0x57, false},    {"f12", 0x58, false},
    {"lshift", 0x2A, false},    {"rshift", 0x36, false}, {"ctrl", 0x1D, false},
    {"alt", 0x38, false},       {"kpenter", 0x1C, true}, {"minus", 0x0C, false},
    {"equals", 0x0D, false},    {"period", 0x34, false}, {"comma", 0x33, false},
    // Pauses the show and resumes it (the headless machine takes it, as the window does).
    {"pause", HeadlessPauseScancode, true},
};

// Set-1 make codes of the letter keys, a to z.
constexpr uint8_t LetterCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Decimal only: digits with at most one decimal point, so that "0x10" or "1e3" is refused
// instead of being read as strtod would.
bool ParseNumber(const char* text, double* value) {
  int digits = 0, points = 0;
  for (const char* c = text; *c; ++c) {
    if (std::isdigit(static_cast<unsigned char>(*c))) ++digits;
    else if (*c == '.') ++points;
    else return false;
  }
  if (digits == 0 || points > 1) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == 0 && std::isfinite(*value) && *value >= 0;
}

bool ParseCount(const char* text, unsigned long* value) {
  if (!*text || !std::isdigit(static_cast<unsigned char>(*text))) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoul(text, &end, 10);
  return errno == 0 && *end == 0;
}

std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  std::string result = std::string(cwd ? cwd : ".") + "/" + path;
  std::free(cwd);
  return result;
}

bool ParseKey(const char* text, bool hold, HeadlessOptions* headless, std::string* error) {
  const char* colon = std::strchr(text, ':');
  double seconds = 0;
  if (!colon || !ParseNumber(std::string(text, colon).c_str(), &seconds)) {
    *error = std::string("expected TIME:KEY, got \"") + text + "\"";
    return false;
  }
  HeadlessKey key{seconds, 0, false, hold};
  if (!KeyScancode(colon + 1, &key.scancode, &key.extended)) {
    *error = std::string("unknown key \"") + (colon + 1) + "\"";
    return false;
  }
  headless->keys.push_back(key);
  return true;
}

}  // namespace

bool KeyScancode(const std::string& name, uint8_t* scancode, bool* extended) {
  std::string lower;
  for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
  *extended = false;
  if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z') {
    *scancode = LetterCodes[lower[0] - 'a'];
    return true;
  }
  if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '9') {
    // 1..9 are codes 2..10 and 0 is 11, along the top row.
    *scancode = lower[0] == '0' ? 0x0B : uint8_t(lower[0] - '1' + 2);
    return true;
  }
  for (const NamedKey& key : NamedKeys)
    if (lower == key.name) {
      *scancode = key.scancode;
      *extended = key.extended;
      return true;
    }
  return false;
}

const char* CaptureUsage() {
  return "usage: quillmere-capture [options]\n"
         "Runs the show, or one scene, on a headless machine and writes what a viewer would\n"
         "have seen and heard.\n"
         "  --data DIR        where quilmere.dat and floating.xm lie (default: $QUILLMERE_DATA,\n"
         "                    the current directory, the build's or installation's data)\n"
         "  --fps N           display refresh in Hz (default 70)\n"
         "  --seconds S       press and hold Esc S seconds after graphics mode began\n"
         "  --frames N        press and hold Esc after N refreshes of graphics mode (N >= 1)\n"
         "  --key T:NAME      press key NAME T seconds after graphics mode began\n"
         "                    (esc, enter, space, up, down, left, right, a to z, 0 to 9, f1 to\n"
         "                    f12, ...)\n"
         "  --hold T:NAME     the same, and keep it down\n"
         "  --scene NAME      only this scene: intro, water, clouds, mirrorball, blobs,\n"
         "                    corridor, rotozoom, tunnel, particles, credits or finale\n"
         "  --position P      song position the scene's music starts at\n"
         "  --from TIME       write from TIME on (seconds or m:ss of the whole show; the show\n"
         "                    still runs from its start, so the clip is exactly as it plays)\n"
         "  --to TIME         write up to TIME and end the capture there\n"
         "  --png DIR         one PNG per refresh, DIR/frame-000001.png onwards, and\n"
         "                    DIR/frame-last.png: the screen as the show left graphics mode\n"
         "  --png-level N     PNG compression, 0 (none) to 9 (smallest files; default 1, fast)\n"
         "  --raw DIR         the same as raw little-endian 16-bit pixels (frame-last.raw too)\n"
         "  --every N         PNG and raw pictures of every Nth refresh only (1, N + 1, ...)\n"
         "  --wav FILE        the sound, 44100 Hz 16-bit stereo (- for standard output)\n"
         "  --hashes FILE     one line per refresh: its number and a hash of its pixels\n"
         "  --video FILE      the capture encoded with ffmpeg, pictures and sound\n"
         "  --video-preset P  how the video is encoded:\n"
         "                      fast     H.264 and AAC in MP4, 1440x1080, quick to make, large\n"
         "                               (the default: a quick look at a capture)\n"
         "                      web      H.264 High and AAC in MP4, 1600x1200, at most 8 Mbit/s,\n"
         "                               ready to stream: pick it to share or upload\n"
         "                      archive  lossless FFV1 and FLAC in Matroska at 320x200: every\n"
         "                               pixel and sample as the show made it (name it .mkv)\n"
         "  --video-size WxH  the video's picture size (1600x1200 is the exact sharp 4:3 scale;\n"
         "                    320x200 or native: the show's own pixels)\n"
         "  --progress        a progress line even when standard error is not a terminal\n"
         "  --help            this text\n"
         "  --version         the tool's version\n";
}

const char* VideoPresetName(VideoPreset preset) {
  switch (preset) {
    case VideoPreset::Web: return "web";
    case VideoPreset::Archive: return "archive";
    case VideoPreset::Fast: break;
  }
  return "fast";
}

uint64_t FirstClipRefresh(const CaptureOptions& options) {
  return uint64_t(std::llround(options.from * options.headless.fps)) + 1;
}

uint64_t LastClipRefresh(const CaptureOptions& options) {
  return options.to < 0 ? 0 : uint64_t(std::llround(options.to * options.headless.fps));
}

namespace {

// Seconds, or minutes and seconds as m:ss (the seconds below 60).
bool ParseTime(const char* text, double* seconds) {
  const char* colon = std::strchr(text, ':');
  if (!colon) return ParseNumber(text, seconds);
  unsigned long minutes = 0;
  double rest = 0;
  const std::string head(text, colon);
  if (head.empty() || !ParseCount(head.c_str(), &minutes) || minutes > 100000 ||
      colon[1] == 0 || !ParseNumber(colon + 1, &rest) || rest >= 60)
    return false;
  *seconds = double(minutes) * 60 + rest;
  return true;
}

// WxH, both even (the encoders' 4:2:0 pictures need it), or "native" for the show's 320x200.
bool ParseSize(const char* text, int* width, int* height) {
  if (!std::strcmp(text, "native")) {
    *width = 320;
    *height = 200;
    return true;
  }
  const char* x = std::strchr(text, 'x');
  unsigned long w = 0, h = 0;
  if (!x || !ParseCount(std::string(text, x).c_str(), &w) || !ParseCount(x + 1, &h)) return false;
  if (w < 2 || h < 2 || w > 7680 || h > 4320 || w % 2 || h % 2) return false;
  *width = int(w);
  *height = int(h);
  return true;
}

bool IsFlag(const std::string& option) {
  return option == "--help" || option == "-h" || option == "--version" || option == "--progress";
}

bool TakesValue(const std::string& option) {
  static const char* const names[] = {
      "--data",  "--fps",       "--seconds", "--frames",       "--key",         "--hold",
      "--scene", "--position",  "--from",    "--to",           "--png",         "--png-level",
      "--raw",   "--every",     "--wav",     "--hashes",       "--video",       "--video-preset",
      "--video-size"};
  for (const char* name : names)
    if (option == name) return true;
  return false;
}

}  // namespace

bool ParseCaptureOptions(int argc, char** argv, CaptureOptions* options, std::string* error) {
  HeadlessOptions& headless = options->headless;
  bool toGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (IsFlag(option)) {
      if (option == "--progress") options->progress = true;
      else if (option == "--version") options->version = true;
      else options->help = true;
      continue;
    }
    if (!TakesValue(option)) {
      *error = "unknown option " + option;
      return false;
    }
    if (i + 1 >= argc) {
      *error = "missing value after " + option;
      return false;
    }
    const char* value = argv[++i];
    if (!*value) {
      *error = "empty value after " + option;
      return false;
    }
    double number = 0;
    unsigned long count = 0;
    if (option == "--data") {
      options->dataDir = value;
    } else if (option == "--fps") {
      if (!ParseCount(value, &count) || count < 1 || count > 1000) {
        *error = std::string("bad refresh rate \"") + value + "\"";
        return false;
      }
      headless.fps = uint32_t(count);
    } else if (option == "--seconds") {
      if (!ParseNumber(value, &number)) {
        *error = std::string("bad time \"") + value + "\"";
        return false;
      }
      headless.keys.push_back({number, 0x01, false, true});
    } else if (option == "--frames") {
      // Esc held from graphics mode's start is --hold 0:esc (the loading screen's refreshes
      // still show); 0 here would promise a capture of no refresh.
      if (!ParseCount(value, &count) || count < 1) {
        *error = std::string("bad frame count \"") + value + "\" (give 1 or more; --hold 0:esc "
                 "stops the show as it begins)";
        return false;
      }
      // Converted to seconds once the refresh rate is known (below).
      headless.keys.push_back({-double(count), 0x01, false, true});
    } else if (option == "--key" || option == "--hold") {
      if (!ParseKey(value, option == "--hold", &headless, error)) return false;
    } else if (option == "--scene") {
      options->scene = value;
    } else if (option == "--position") {
      if (!ParseCount(value, &count) || count > 255) {
        *error = std::string("bad song position \"") + value + "\"";
        return false;
      }
      headless.startPosition = int(count);
      options->positionGiven = true;
    } else if (option == "--from" || option == "--to") {
      if (!ParseTime(value, &number)) {
        *error = std::string("bad time \"") + value + "\" after " + option +
                 " (seconds, or minutes and seconds as m:ss)";
        return false;
      }
      if (option == "--from") {
        options->from = number;
      } else {
        options->to = number;
        toGiven = true;
      }
    } else if (option == "--png") {
      options->pngDir = Absolute(value);
    } else if (option == "--png-level") {
      if (!ParseCount(value, &count) || count > 9) {
        *error = std::string("bad PNG compression level \"") + value + "\"";
        return false;
      }
      options->pngLevel = int(count);
    } else if (option == "--raw") {
      options->rawDir = Absolute(value);
    } else if (option == "--every") {
      if (!ParseCount(value, &count) || count < 1) {
        *error = std::string("bad picture interval \"") + value + "\"";
        return false;
      }
      options->every = count;
    } else if (option == "--wav") {
      options->wavPath = std::strcmp(value, "-") ? Absolute(value) : "-";
    } else if (option == "--video") {
      options->videoPath = Absolute(value);
    } else if (option == "--video-preset") {
      const std::string name = value;
      if (name == "fast") options->videoPreset = VideoPreset::Fast;
      else if (name == "web") options->videoPreset = VideoPreset::Web;
      else if (name == "archive") options->videoPreset = VideoPreset::Archive;
      else {
        *error = "unknown video preset \"" + name + "\" (web, archive or fast)";
        return false;
      }
    } else if (option == "--video-size") {
      if (!ParseSize(value, &options->videoWidth, &options->videoHeight)) {
        *error = std::string("bad video size \"") + value +
                 "\" (WxH, both even, such as 1600x1200, or native)";
        return false;
      }
    } else if (option == "--hashes") {
      options->hashesPath = Absolute(value);
    }
  }
  if (toGiven && LastClipRefresh(*options) < FirstClipRefresh(*options)) {
    *error = "--to must come after --from (by a refresh at least)";
    return false;
  }
  // --frames N was stored as -N: N refreshes at the final rate.
  for (HeadlessKey& key : headless.keys)
    if (key.seconds < 0) key.seconds = -key.seconds / headless.fps;
  // The capture ends where the clip does: Esc held from then on, as --seconds would.
  if (toGiven)
    headless.keys.push_back({double(LastClipRefresh(*options)) / headless.fps, 0x01, false, true});
  if (!options->dataDir.empty()) options->dataDir = Absolute(options->dataDir);
  return true;
}
