#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/capture/capture_options.h"

namespace {

bool Parse(std::vector<std::string> args, CaptureOptions* options, std::string* error) {
  args.insert(args.begin(), "quillmere-capture");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return ParseCaptureOptions(int(argv.size()), argv.data(), options, error);
}

TEST(CaptureOptions, FramesBecomeAnEscHeldAtThatRefresh) {
  CaptureOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--frames", "140", "--fps", "70"}, &options, &error)) << error;
  ASSERT_EQ(options.headless.keys.size(), 1u);
  EXPECT_DOUBLE_EQ(options.headless.keys[0].seconds, 2.0);
  EXPECT_EQ(options.headless.keys[0].scancode, 0x01);
  EXPECT_TRUE(options.headless.keys[0].hold);
}

TEST(CaptureOptions, EveryKeepsOneRefreshInN) {
  CaptureOptions options;
  std::string error;
  EXPECT_EQ(options.every, 1u);
  ASSERT_TRUE(Parse({"--every", "350", "--png", "frames"}, &options, &error)) << error;
  EXPECT_EQ(options.every, 350u);
  for (const char* bad : {"0", "-1", "1.5", "x"}) {
    CaptureOptions rejected;
    EXPECT_FALSE(Parse({"--every", bad}, &rejected, &error)) << bad;
    EXPECT_NE(error.find("bad picture interval"), std::string::npos) << error;
  }
}

TEST(CaptureOptions, PngLevelIsFastUnlessChosen) {
  CaptureOptions options;
  std::string error;
  EXPECT_EQ(options.pngLevel, 1);
  ASSERT_TRUE(Parse({"--png-level", "9", "--png", "frames"}, &options, &error)) << error;
  EXPECT_EQ(options.pngLevel, 9);
  ASSERT_TRUE(Parse({"--png-level", "0"}, &options, &error)) << error;
  EXPECT_EQ(options.pngLevel, 0);
  for (const char* bad : {"10", "-1", "1.5", "x"}) {
    CaptureOptions rejected;
    EXPECT_FALSE(Parse({"--png-level", bad}, &rejected, &error)) << bad;
    EXPECT_NE(error.find("bad PNG compression level"), std::string::npos) << error;
  }
}

TEST(CaptureOptions, KeyAndHoldTakeTimeAndName) {
  CaptureOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--key", "1.5:space", "--hold", "0:esc", "--key", "3:up"}, &options, &error))
      << error;
  ASSERT_EQ(options.headless.keys.size(), 3u);
  EXPECT_EQ(options.headless.keys[0].scancode, 0x39);
  EXPECT_FALSE(options.headless.keys[0].hold);
  EXPECT_DOUBLE_EQ(options.headless.keys[0].seconds, 1.5);
  EXPECT_TRUE(options.headless.keys[1].hold);
  EXPECT_EQ(options.headless.keys[2].scancode, 0x48);
  EXPECT_TRUE(options.headless.keys[2].extended);
}

TEST(CaptureOptions, OutputPathsBecomeAbsolute) {
  CaptureOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--png", "frames", "--wav", "/tmp/a.wav"}, &options, &error)) << error;
  EXPECT_EQ(options.pngDir.front(), '/');
  EXPECT_NE(options.pngDir.find("/frames"), std::string::npos);
  EXPECT_EQ(options.wavPath, "/tmp/a.wav");
}

TEST(CaptureOptions, BadCommandLinesAreRejectedWithAReason) {
  const std::vector<std::vector<std::string>> bad = {
      {"--fps", "0"},        {"--fps", "x"},       {"--seconds", "-1"}, {"--key", "2"},
      {"--key", "2:nokey"},  {"--frames", "1.5"},  {"--position", "-3"}, {"--bogus", "1"},
      {"--png"},
      // Empty values, and numbers that are not plain decimal.
      {"--png", ""},         {"--wav", ""},        {"--scene", ""},     {"--raw", ""},
      {"--video", ""},       {"--data", ""},       {"--seconds", "0x10"}, {"--seconds", "1e3"},
      {"--seconds", "inf"},  {"--seconds", "1.2.3"}, {"--seconds", "."}, {"--key", "0x1:esc"},
      {"--fps", "0x10"},     {"--frames", "0x10"}, {"--position", "0x1"}, {"--seconds", " 2"},
  };
  for (const auto& args : bad) {
    CaptureOptions options;
    std::string error;
    EXPECT_FALSE(Parse(args, &options, &error)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_FALSE(error.empty());
  }
}

TEST(CaptureOptions, KeyNamesMapToSetOneCodes) {
  struct Case {
    const char* name;
    uint8_t code;
    bool extended;
  };
  const Case cases[] = {{"esc", 1, false}, {"enter", 28, false}, {"a", 0x1E, false},
                        {"Z", 0x2C, false}, {"1", 2, false},     {"0", 11, false},
                        {"down", 0x50, true}, {"kpenter", 28, true}};
  for (const Case& c : cases) {
    uint8_t code = 0;
    bool extended = true;
    ASSERT_TRUE(KeyScancode(c.name, &code, &extended)) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(extended, c.extended) << c.name;
  }
}

TEST(CaptureOptions, DecimalTimesAreRead) {
  const std::pair<const char*, double> cases[] = {{"16", 16.0}, {"0.25", 0.25}, {"2.", 2.0},
                                                   {".5", 0.5}, {"010", 10.0}};
  for (const auto& [text, seconds] : cases) {
    CaptureOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--seconds", text}, &options, &error)) << text << ": " << error;
    ASSERT_EQ(options.headless.keys.size(), 1u);
    EXPECT_DOUBLE_EQ(options.headless.keys[0].seconds, seconds) << text;
  }
}

TEST(CaptureOptions, FramesAreOneOrMore) {
  CaptureOptions options;
  std::string error;
  EXPECT_FALSE(Parse({"--frames", "0"}, &options, &error));
  EXPECT_NE(error.find("bad frame count \"0\""), std::string::npos) << error;
  CaptureOptions one;
  ASSERT_TRUE(Parse({"--frames", "1"}, &one, &error)) << error;
  ASSERT_EQ(one.headless.keys.size(), 1u);
  EXPECT_DOUBLE_EQ(one.headless.keys[0].seconds, 1.0 / 70);
}

TEST(CaptureOptions, FlagsTakeNoValueAndUnknownOptionsAreNamed) {
  CaptureOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--progress", "--help", "--version", "--frames", "5"}, &options, &error))
      << error;
  EXPECT_TRUE(options.progress);
  EXPECT_TRUE(options.help);
  EXPECT_TRUE(options.version);
  EXPECT_EQ(options.headless.keys.size(), 1u);
  // An unknown option is named as such, with or without something after it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--foo"}, {"--foo", "1"}, {"--frames", "3", "-x"}}) {
    CaptureOptions rejected;
    EXPECT_FALSE(Parse(args, &rejected, &error));
    EXPECT_EQ(error.rfind("unknown option ", 0), 0u) << error;
  }
}

TEST(CaptureOptions, ClipTimesAreSecondsOrMinutesAndSeconds) {
  const std::pair<const char*, double> good[] = {
      {"20", 20}, {"0:20", 20}, {"1:05.5", 65.5}, {"2:00", 120}, {"12.25", 12.25}, {"10:0", 600}};
  for (const auto& [text, seconds] : good) {
    CaptureOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--from", text}, &options, &error)) << text << ": " << error;
    EXPECT_DOUBLE_EQ(options.from, seconds) << text;
  }
  for (const char* bad : {"1:60", "1:", ":5", "-1", "1:2:3", "x", "1:-5", "0x1:00", "1e1"}) {
    CaptureOptions options;
    std::string error;
    EXPECT_FALSE(Parse({"--to", bad}, &options, &error)) << bad;
    EXPECT_NE(error.find("bad time"), std::string::npos) << error;
  }
}

TEST(CaptureOptions, ClipIsTheRefreshesShownBetweenFromAndTo) {
  struct Case {
    const char* from;
    const char* to;
    const char* fps;
    uint64_t first, last;
  };
  const Case cases[] = {{"20", "21.5", "70", 1401, 1505},
                        {"0", "1", "70", 1, 70},
                        {"1:00", "1:00.5", "60", 3601, 3630},
                        {"0.01", "0.03", "70", 2, 2}};
  for (const Case& c : cases) {
    CaptureOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--fps", c.fps, "--from", c.from, "--to", c.to}, &options, &error))
        << c.from << " " << c.to << ": " << error;
    EXPECT_EQ(FirstClipRefresh(options), c.first) << c.from;
    EXPECT_EQ(LastClipRefresh(options), c.last) << c.to;
    // The run ends with the clip: Esc held from its last refresh on, as --frames would.
    ASSERT_EQ(options.headless.keys.size(), 1u);
    EXPECT_TRUE(options.headless.keys[0].hold);
    EXPECT_EQ(options.headless.keys[0].scancode, 0x01);
    EXPECT_DOUBLE_EQ(options.headless.keys[0].seconds, double(c.last) / std::stoi(c.fps));
  }
  CaptureOptions open;
  std::string error;
  ASSERT_TRUE(Parse({"--from", "5"}, &open, &error)) << error;
  EXPECT_EQ(LastClipRefresh(open), 0u);
  EXPECT_TRUE(open.headless.keys.empty());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--from", "10", "--to", "9"}, {"--from", "10", "--to", "10"},
        {"--from", "1", "--to", "1.001"}}) {
    CaptureOptions rejected;
    EXPECT_FALSE(Parse(args, &rejected, &error)) << args[1] << " " << args[3];
    EXPECT_NE(error.find("--to must come after --from"), std::string::npos) << error;
  }
}

TEST(CaptureOptions, VideoPresetsAndSizes) {
  CaptureOptions defaults;
  EXPECT_EQ(defaults.videoPreset, VideoPreset::Fast);
  EXPECT_EQ(defaults.videoWidth, 0);
  const std::pair<const char*, VideoPreset> presets[] = {
      {"web", VideoPreset::Web}, {"archive", VideoPreset::Archive}, {"fast", VideoPreset::Fast}};
  std::string error;
  for (const auto& [name, preset] : presets) {
    CaptureOptions options;
    ASSERT_TRUE(Parse({"--video-preset", name}, &options, &error)) << error;
    EXPECT_EQ(options.videoPreset, preset);
    EXPECT_STREQ(VideoPresetName(preset), name);
  }
  const struct {
    const char* text;
    int width, height;
  } sizes[] = {{"1600x1200", 1600, 1200}, {"320x200", 320, 200}, {"native", 320, 200},
               {"640x480", 640, 480}};
  for (const auto& size : sizes) {
    CaptureOptions options;
    ASSERT_TRUE(Parse({"--video-size", size.text}, &options, &error)) << error;
    EXPECT_EQ(options.videoWidth, size.width) << size.text;
    EXPECT_EQ(options.videoHeight, size.height) << size.text;
  }
  for (const char* bad : {"1601x1200", "1600x1201", "1600", "x1200", "0x0", "99999x2", "1600X1200",
                          "-2x2", "16e2x1200"}) {
    CaptureOptions options;
    EXPECT_FALSE(Parse({"--video-size", bad}, &options, &error)) << bad;
    EXPECT_NE(error.find("bad video size"), std::string::npos) << error;
  }
  CaptureOptions slow;
  EXPECT_FALSE(Parse({"--video-preset", "slow"}, &slow, &error));
  EXPECT_NE(error.find("web, archive or fast"), std::string::npos) << error;
  // The presets' own sizes: the exact sharp 5 x 6 scale for the web, the show's pixels to keep.
  int width = 0, height = 0;
  PresetSize(VideoPreset::Web, &width, &height);
  EXPECT_EQ(width, 1600);
  EXPECT_EQ(height, 1200);
  PresetSize(VideoPreset::Archive, &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
}

TEST(CaptureOptions, SoundToStandardOutputStaysADash) {
  CaptureOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--wav", "-"}, &options, &error)) << error;
  EXPECT_EQ(options.wavPath, "-");
}

}  // namespace
