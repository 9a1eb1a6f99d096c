// The show's settings: how its window looks and starts, from the command line and from the
// config file ($XDG_CONFIG_HOME/quillmere/quillmere.conf). The command line wins over the file.
#pragma once
#include <string>
#include <vector>

enum class WindowScaling {
  Sharp,    // the largest 4:3 picture, pixels repeated (rows of 3 or 4 in a 960 x 720 window)
  Integer,  // every pixel the same whole size: 5 x 6 for 320 x 200, else the largest fit
  Smooth,   // the largest 4:3 picture, filtered
};

struct ShowSettings {
  bool fullscreen = false;
  int width = 960, height = 720;  // the window's size (fullscreen takes the desktop's)
  WindowScaling scaling = WindowScaling::Sharp;
  bool vsync = false;
  bool quickStart = false;        // accept the sound set-up and the report's Enter by itself
  std::string screenshots;        // folder for F12's pictures; empty: the start folder
  std::string data;               // where the show's data lie; empty: looked for
};

enum class OptionsResult { Run, Help, Version, Refused };

// Reads the command line over `settings`. Refused: `error` says why (an unknown option, a
// missing or bad value), and the program should end with status 2.
OptionsResult ParseShowOptions(int argc, char** argv, ShowSettings& settings, std::string& error);
// Reads config-file text over `settings`: `key = value` lines, # comments, blank lines. A bad
// line leaves its key at the default and adds "FILE:LINE: what is wrong; what is allowed" to
// `problems`; the lines after it are still read.
void ReadShowConfig(const std::string& text, const std::string& fileName, ShowSettings& settings,
                    std::vector<std::string>& problems);
// The config file's path from the environment: $XDG_CONFIG_HOME/quillmere/quillmere.conf, or
// $HOME/.config/quillmere/quillmere.conf; empty when neither is set.
std::string ShowConfigPath();
// Reads the config file at `path` when there is one (a missing file is no problem).
void LoadShowConfig(const std::string& path, ShowSettings& settings, std::vector<std::string>& problems);
// The --help text.
const char* ShowUsage();
