// The show's options and config file: one table of settings, read from either.
#include "platform/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr int MinWidth = 320, MinHeight = 240, MaxSide = 16384;

bool ParseSize(const std::string& text, int* width, int* height) {
  size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  long w = 0, h = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == x) continue;
    if (text[i] < '0' || text[i] > '9') return false;
    long& side = i < x ? w : h;
    side = side * 10 + (text[i] - '0');
    if (side > MaxSide) return false;
  }
  if (w < MinWidth || h < MinHeight) return false;
  *width = int(w);
  *height = int(h);
  return true;
}

bool ParseSwitch(const std::string& text, bool* on) {
  for (const char* yes : {"on", "yes", "true", "1"})
    if (text == yes) return *on = true;
  for (const char* no : {"off", "no", "false", "0"})
    if (text == no) return !(*on = false);
  return false;
}

bool ParseScaling(const std::string& text, WindowScaling* scaling) {
  if (text == "sharp") *scaling = WindowScaling::Sharp;
  else if (text == "integer") *scaling = WindowScaling::Integer;
  else if (text == "smooth") *scaling = WindowScaling::Smooth;
  else return false;
  return true;
}

// One setting, as the config file and the command line's valued options name it.
struct Key {
  const char* name;
  const char* allowed;
  // Sets the value (true) or leaves `settings` untouched (false).
  bool (*set)(const std::string& value, ShowSettings& settings);
  // Back to the default.
  void (*reset)(ShowSettings& settings);
};

const Key Keys[] = {
    {"fullscreen", "yes or no",
     [](const std::string& v, ShowSettings& s) { return ParseSwitch(v, &s.fullscreen); },
     [](ShowSettings& s) { s.fullscreen = ShowSettings{}.fullscreen; }},
    {"size", "WIDTHxHEIGHT, at least 320x240 and at most 16384 a side",
     [](const std::string& v, ShowSettings& s) { return ParseSize(v, &s.width, &s.height); },
     [](ShowSettings& s) {
       s.width = ShowSettings{}.width;
       s.height = ShowSettings{}.height;
     }},
    {"scaling", "sharp, integer or smooth",
     [](const std::string& v, ShowSettings& s) { return ParseScaling(v, &s.scaling); },
     [](ShowSettings& s) { s.scaling = ShowSettings{}.scaling; }},
    {"vsync", "on or off", [](const std::string& v, ShowSettings& s) { return ParseSwitch(v, &s.vsync); },
     [](ShowSettings& s) { s.vsync = ShowSettings{}.vsync; }},
    {"quick-start", "yes or no",
     [](const std::string& v, ShowSettings& s) { return ParseSwitch(v, &s.quickStart); },
     [](ShowSettings& s) { s.quickStart = ShowSettings{}.quickStart; }},
    {"screenshots", "a folder",
     [](const std::string& v, ShowSettings& s) { return !v.empty() && (s.screenshots = v, true); },
     [](ShowSettings& s) { s.screenshots.clear(); }},
    {"data", "a folder", [](const std::string& v, ShowSettings& s) { return !v.empty() && (s.data = v, true); },
     [](ShowSettings& s) { s.data.clear(); }},
};

const Key* FindKey(const std::string& name) {
  for (const Key& key : Keys)
    if (name == key.name) return &key;
  return nullptr;
}

std::string KeyNames() {
  std::string names;
  for (const Key& key : Keys) names += std::string(names.empty() ? "" : ", ") + key.name;
  return names;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

const char* ShowUsage() {
  return "usage: quillmere [options]\n"
         "Plays the show in a window. Keys: Esc ends it, Pause or P pauses and resumes,\n"
         "F12 saves a screenshot, Alt+Enter switches fullscreen.\n"
         "\n"
         "  --help              this text, then exit\n"
         "  --version           the version, then exit\n"
         "  --data DIR          where quilmere.dat and floating.xm lie\n"
         "  --fullscreen        start fullscreen, on the whole desktop\n"
         "  --window            start in a window (the default)\n"
         "  --size WxH          the window's size (default 960x720)\n"
         "  --scaling MODE      sharp: the largest 4:3 picture with sharp pixels (default);\n"
         "                      integer: every pixel the same whole size, 5 x 6 screen pixels\n"
         "                      for 320 x 200 (1600 x 1200), or the largest that fits, with bars;\n"
         "                      smooth: the largest 4:3 picture, filtered\n"
         "  --vsync on|off      wait for the display's vertical sync (default off)\n"
         "  --quick-start       accept the sound set-up and the start-up report by themselves\n"
         "  --no-quick-start    show them and wait for Enter (the default)\n"
         "  --screenshots DIR   where F12 writes (default: the folder the show started in);\n"
         "                      quillmere-NNNN.png is the 320 x 200 picture as the program\n"
         "                      drew it, quillmere-NNNN-1600x1200.png the same at 4:3, each\n"
         "                      pixel 5 x 6\n"
         "\n"
         "The same settings, as key = value lines (fullscreen, size, scaling, vsync,\n"
         "quick-start, screenshots, data), are read from\n"
         "$XDG_CONFIG_HOME/quillmere/quillmere.conf (~/.config/quillmere/quillmere.conf);\n"
         "the command line wins over the file. See quillmere(6).\n";
}

OptionsResult ParseShowOptions(int argc, char** argv, ShowSettings& settings, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i], value;
    bool inlineValue = false;
    if (option.rfind("--", 0) == 0 && option.find('=') != std::string::npos) {
      value = option.substr(option.find('=') + 1);
      option = option.substr(0, option.find('='));
      inlineValue = true;
    }
    if (option == "--help" || option == "-h") return OptionsResult::Help;
    if (option == "--version") return OptionsResult::Version;
    bool* flag = nullptr;
    bool flagValue = true;
    if (option == "--fullscreen") flag = &settings.fullscreen;
    else if (option == "--window") flag = &settings.fullscreen, flagValue = false;
    else if (option == "--quick-start") flag = &settings.quickStart;
    else if (option == "--no-quick-start") flag = &settings.quickStart, flagValue = false;
    if (flag) {
      if (inlineValue) {
        error = option + " takes no value";
        return OptionsResult::Refused;
      }
      *flag = flagValue;
      continue;
    }
    const Key* key = option.rfind("--", 0) == 0 ? FindKey(option.substr(2)) : nullptr;
    if (!key) {
      error = "unknown option " + option;
      return OptionsResult::Refused;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        error = "missing value after " + option + " (" + key->allowed + ")";
        return OptionsResult::Refused;
      }
      value = argv[++i];
    }
    if (!key->set(value, settings)) {
      error = "bad value \"" + value + "\" for " + option + " (" + key->allowed + ")";
      return OptionsResult::Refused;
    }
  }
  return OptionsResult::Run;
}

void ReadShowConfig(const std::string& text, const std::string& fileName, ShowSettings& settings,
                    std::vector<std::string>& problems) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    std::string where = fileName + ":" + std::to_string(number) + ": ";
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
      problems.push_back(where + "expected key = value, got \"" + line + "\"");
      continue;
    }
    std::string name = Trim(line.substr(0, equals)), value = Trim(line.substr(equals + 1));
    const Key* key = FindKey(name);
    if (!key) {
      problems.push_back(where + "unknown key \"" + name + "\"; the keys are " + KeyNames());
      continue;
    }
    // Folders may start from the home folder, as in a shell.
    const char* home = std::getenv("HOME");
    if ((name == "screenshots" || name == "data") && value.rfind("~/", 0) == 0 && home && *home)
      value = home + value.substr(1);
    if (!key->set(value, settings)) {
      key->reset(settings);
      problems.push_back(where + "bad value \"" + value + "\" for " + name + " (" + key->allowed +
                         "); using the default");
    }
  }
}

std::string ShowConfigPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored, as the XDG base directory rules have it.
  if (config && config[0] == '/') return std::string(config) + "/quillmere/quillmere.conf";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/quillmere/quillmere.conf";
  return "";
}

void LoadShowConfig(const std::string& path, ShowSettings& settings, std::vector<std::string>& problems) {
  if (path.empty()) return;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (errno != ENOENT) problems.push_back(path + ": cannot read it: " + std::strerror(errno));
    return;
  }
  std::ostringstream text;
  text << file.rdbuf();
  ReadShowConfig(text.str(), path, settings, problems);
}
