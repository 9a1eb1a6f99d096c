#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Settled {
  bool fullscreen;
  int width, height;
  WindowScaling scaling;
  bool vsync, quickStart;
  std::string screenshots, data;
};

Settled Of(const ShowSettings& s) {
  return {s.fullscreen, s.width, s.height, s.scaling, s.vsync, s.quickStart, s.screenshots, s.data};
}

void ExpectSame(const Settled& got, const Settled& want) {
  EXPECT_EQ(got.fullscreen, want.fullscreen);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(int(got.scaling), int(want.scaling));
  EXPECT_EQ(got.vsync, want.vsync);
  EXPECT_EQ(got.quickStart, want.quickStart);
  EXPECT_EQ(got.screenshots, want.screenshots);
  EXPECT_EQ(got.data, want.data);
}

OptionsResult Parse(std::vector<std::string> args, ShowSettings& settings, std::string& error) {
  args.insert(args.begin(), "quillmere");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseShowOptions(int(args.size()), argv.data(), settings, error);
}

const Settled Defaults = Of(ShowSettings{});

Settled With(void (*change)(Settled&)) {
  Settled s = Defaults;
  change(s);
  return s;
}

struct OptionCase {
  std::vector<std::string> args;
  Settled want;
};

TEST(ShowOptions, EachOptionSetsItsSetting) {
  const OptionCase cases[] = {
      {{}, Defaults},
      {{"--fullscreen"}, With([](Settled& s) { s.fullscreen = true; })},
      {{"--fullscreen", "--window"}, Defaults},
      {{"--size", "1600x1200"}, With([](Settled& s) { s.width = 1600, s.height = 1200; })},
      {{"--size=320x240"}, With([](Settled& s) { s.width = 320, s.height = 240; })},
      {{"--scaling", "integer"}, With([](Settled& s) { s.scaling = WindowScaling::Integer; })},
      {{"--scaling", "smooth"}, With([](Settled& s) { s.scaling = WindowScaling::Smooth; })},
      {{"--scaling=integer", "--scaling", "sharp"}, Defaults},
      {{"--vsync", "on"}, With([](Settled& s) { s.vsync = true; })},
      {{"--vsync", "on", "--vsync", "off"}, Defaults},
      {{"--quick-start"}, With([](Settled& s) { s.quickStart = true; })},
      {{"--quick-start", "--no-quick-start"}, Defaults},
      {{"--screenshots", "/tmp/shots"}, With([](Settled& s) { s.screenshots = "/tmp/shots"; })},
      {{"--data", "some dir"}, With([](Settled& s) { s.data = "some dir"; })},
  };
  for (const OptionCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ShowSettings settings;
    std::string error;
    ASSERT_EQ(Parse(c.args, settings, error), OptionsResult::Run) << error;
    ExpectSame(Of(settings), c.want);
  }
}

TEST(ShowOptions, HelpAndVersionEndTheParse) {
  const std::pair<std::vector<std::string>, OptionsResult> cases[] = {
      {{"--help"}, OptionsResult::Help},
      {{"-h"}, OptionsResult::Help},
      {{"--fullscreen", "--help", "--foo"}, OptionsResult::Help},
      {{"--version"}, OptionsResult::Version},
  };
  for (const auto& [args, want] : cases) {
    ShowSettings settings;
    std::string error;
    EXPECT_EQ(Parse(args, settings, error), want) << args.back();
  }
}

struct RefusedCase {
  std::vector<std::string> args;
  const char* says;  // part of the message
};

TEST(ShowOptions, RefusesWhatItDoesNotKnowAndSaysWhy) {
  const RefusedCase cases[] = {
      {{"--foo"}, "unknown option --foo"},
      {{"-f"}, "unknown option -f"},
      {{"show"}, "unknown option show"},
      {{"--size"}, "missing value after --size"},
      {{"--size", "800"}, "WIDTHxHEIGHT"},
      {{"--size", "200x100"}, "at least 320x240"},
      {{"--size", "x600"}, "bad value"},
      {{"--size", "800x600x2"}, "bad value"},
      {{"--size", "-800x600"}, "bad value"},
      {{"--size", "99999999999x600"}, "bad value"},
      {{"--scaling", "blurry"}, "sharp, integer or smooth"},
      {{"--vsync", "maybe"}, "on or off"},
      {{"--vsync"}, "missing value"},
      {{"--fullscreen=yes"}, "takes no value"},
      {{"--screenshots", ""}, "bad value"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ShowSettings settings;
    std::string error;
    EXPECT_EQ(Parse(c.args, settings, error), OptionsResult::Refused);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

struct ConfigCase {
  const char* text;
  Settled want;
  std::vector<std::string> problems;  // each a part of one message, in order
};

TEST(ShowConfig, ReadsKeysCommentsAndBadLines) {
  const ConfigCase cases[] = {
      {"", Defaults, {}},
      {"# only a comment\n\n   \n", Defaults, {}},
      {"fullscreen = yes\nsize=1280x960\n  scaling\t=  integer  # exact pixels\nvsync = on\n"
       "quick-start = true\nscreenshots = /tmp/s\ndata = /opt/q\n",
       {true, 1280, 960, WindowScaling::Integer, true, true, "/tmp/s", "/opt/q"},
       {}},
      {"scaling = smooth\r\nfullscreen = no\r\n", With([](Settled& s) { s.scaling = WindowScaling::Smooth; }), {}},
      // A later line wins; a bad one puts its key back to the default and reading goes on.
      {"size = 800x600\nsize = 1024x768\n", With([](Settled& s) { s.width = 1024, s.height = 768; }), {}},
      {"size = 800x600\nsize = huge\nvsync = on\n", With([](Settled& s) { s.vsync = true; }),
       {"test.conf:2: bad value \"huge\" for size (WIDTHxHEIGHT"}},
      {"scaling = fuzzy\n", Defaults, {"test.conf:1: bad value \"fuzzy\" for scaling (sharp, integer or smooth)"}},
      {"\n\ncolour = red\nvsync = on\n", With([](Settled& s) { s.vsync = true; }),
       {"test.conf:3: unknown key \"colour\"; the keys are fullscreen, size, scaling, vsync, quick-start"}},
      {"fullscreen\nvsync = sometimes\n", Defaults,
       {"test.conf:1: expected key = value", "test.conf:2: bad value \"sometimes\" for vsync (on or off)"}},
      {"screenshots =\n", Defaults, {"test.conf:1: bad value \"\" for screenshots"}},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.text);
    ShowSettings settings;
    std::vector<std::string> problems;
    ReadShowConfig(c.text, "test.conf", settings, problems);
    ExpectSame(Of(settings), c.want);
    ASSERT_EQ(problems.size(), c.problems.size());
    for (size_t i = 0; i < problems.size(); ++i)
      EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << problems[i];
  }
}

TEST(ShowConfig, TheCommandLineWinsOverTheFile) {
  ShowSettings settings;
  std::vector<std::string> problems;
  ReadShowConfig("fullscreen = yes\nscaling = smooth\nvsync = on\nsize = 800x600\n", "test.conf", settings, problems);
  std::string error;
  ASSERT_EQ(Parse({"--window", "--scaling", "integer"}, settings, error), OptionsResult::Run);
  // What the command line names is its; what it leaves out stays the file's.
  ExpectSame(Of(settings), {false, 800, 600, WindowScaling::Integer, true, false, "", ""});
  EXPECT_TRUE(problems.empty());
}

TEST(ShowConfig, PathFollowsXdgConfigHomeThenHome) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";
  struct Case {
    const char* xdg;  // null: unset
    const char* home;
    const char* want;
  } cases[] = {
      {"/cfg", "/home/v", "/cfg/quillmere/quillmere.conf"},
      {nullptr, "/home/v", "/home/v/.config/quillmere/quillmere.conf"},
      {"", "/home/v", "/home/v/.config/quillmere/quillmere.conf"},
      {"relative", "/home/v", "/home/v/.config/quillmere/quillmere.conf"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else unsetenv("XDG_CONFIG_HOME");
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    EXPECT_EQ(ShowConfigPath(), c.want);
  }
  if (savedXdg) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  if (savedHome) setenv("HOME", home.c_str(), 1);
  else unsetenv("HOME");
}

TEST(ShowConfig, LoadsAFileAndIgnoresAMissingOne) {
  std::string path = testing::TempDir() + "/quillmere-settings-test.conf";
  {
    std::ofstream(path) << "scaling = integer\nbogus\n";
  }
  ShowSettings settings;
  std::vector<std::string> problems;
  LoadShowConfig(path, settings, problems);
  EXPECT_EQ(settings.scaling, WindowScaling::Integer);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind(path + ":2: ", 0), 0u) << problems[0];
  std::remove(path.c_str());
  problems.clear();
  ShowSettings fresh;
  LoadShowConfig(path, fresh, problems);
  EXPECT_TRUE(problems.empty());
  ExpectSame(Of(fresh), Defaults);
}

}  // namespace
