// The show's song: its sections end on the scenes' marks, the built module plays them when the
// song text says, a second reader agrees on it, and the mix stays clean and never falls silent.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "tools/assets/registry.h"
#include "tools/assets/song.h"
#include "tools/assets/song_compile.h"
#include "tools/songcheck/songcheck.h"

namespace {

const std::string kSongPath = std::string(QM_SOURCE_DIR) + "/assets/song/floating.song";
const std::string kModulePath = std::string(QM_DATA_DIR) + "/floating.xm";

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Where each scene ends: the last song position of the section that goes with it. The finale
// dims after 67 and ends after 68; the corridor does not follow the music.
const std::pair<const char*, int> kMarks[] = {
    {"intro", 3},       {"water", 5},      {"clouds", 8},     {"mirrorball", 14},
    {"blobs", 21},      {"blobsfade", 22}, {"rotozoom", 43},  {"greetings", 47},
    {"tunnel", 51},     {"tunnelturn", 56}, {"particles", 60}, {"credits", 66},
    {"finale", 67},     {"dimming", 68},
};

TEST(FloatingSong, SectionsEndOnTheScenesMarks) {
  Song song = LoadSong(kSongPath);
  for (const auto& [name, last] : kMarks) {
    const SongSection* section = song.FindSection(name);
    ASSERT_NE(section, nullptr) << name;
    EXPECT_EQ(section->LastPosition(), last) << name;
    // Each scene change is a change in the music: the next position starts a new section.
    const SongSection* next = song.SectionAt(last + 1);
    ASSERT_NE(next, nullptr) << "nothing after " << name;
    EXPECT_EQ(next->firstPosition, last + 1);
  }
  EXPECT_GE(song.Positions(), 70);
  // The intro's pictures change at rows 10, 50 and 60 of its patterns.
  for (int position = 0; position <= 3; ++position)
    EXPECT_EQ(song.patterns[song.sections[0].patterns[position]].rows, 64) << position;
  const SongSection* corridor = song.FindSection("corridor");
  ASSERT_NE(corridor, nullptr);
  EXPECT_EQ(corridor->firstPosition, 23);
  // The flight takes about fifteen seconds from the blobs' end, whatever the music does;
  // the corridor's own section carries it.
  double flight = song.SecondsBefore(corridor->LastPosition() + 1) - song.SecondsBefore(23);
  EXPECT_GE(flight, 14.0);
  EXPECT_LE(flight, 20.0);
}

TEST(FloatingSong, RunsFourToSixMinutesToTheFinalesEnd) {
  Song song = LoadSong(kSongPath);
  double seconds = song.SecondsBefore(69);
  EXPECT_GE(seconds, 240.0);
  EXPECT_LE(seconds, 360.0);
}

// Pads cross-fade only when each chord takes the bank its predecessor is not holding, across
// pattern boundaries too; a chord on the same bank would cut the last one off.
TEST(FloatingSong, ChordsNeverStrikeTheBankStillSounding) {
  Song song = LoadSong(kSongPath);
  for (size_t t = 0; t < song.tracks.size(); ++t) {
    if (song.tracks[t].banks < 2) continue;
    int holding = -1;
    for (int position = 0; position < song.Positions(); ++position) {
      const SongSection* section = song.SectionAt(position);
      const SongPattern& pattern = song.patterns[section->patterns[position - section->firstPosition]];
      const std::vector<SongStep>& steps = pattern.tracks[t];
      for (size_t row = 0; row < steps.size(); ++row) {
        if (steps[row].kind == SongStep::kOff) holding = -1;
        if (!steps[row].chord) continue;
        EXPECT_NE(steps[row].bank, holding) << song.tracks[t].name << " at position " << position
                                            << " row " << row << " (" << pattern.name << ")";
        holding = steps[row].bank;
      }
    }
  }
}

// The module as the show's music system plays it: libxmp at 44100 Hz stereo with spline
// interpolation, from position 0 until position 69 begins.
struct Playback {
  std::map<int, double> positionStart;  // seconds at which each position was first heard
  std::vector<int16_t> pcm;             // interleaved stereo
  double seconds = 0;
  bool reached69 = false;
  int patterns = 0, orders = 0;
  double libxmpDuration = 0;            // libxmp's own estimate of the song's length
};

const Playback& PlayFloating() {
  static Playback playback = [] {
    Playback p;
    Bytes bytes = ReadFile(kModulePath);
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, bytes.data(), long(bytes.size())) != 0) {
      xmp_free_context(context);
      return p;
    }
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    p.patterns = info.mod->pat;
    p.orders = info.mod->len;
    p.libxmpDuration = info.seq_data[0].duration / 1000.0;
    xmp_start_player(context, 44100, 0);
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    xmp_frame_info frame;
    while (xmp_play_frame(context) == 0) {
      xmp_get_frame_info(context, &frame);
      if (frame.loop_count > 0) break;
      if (!p.positionStart.count(frame.pos)) p.positionStart[frame.pos] = p.seconds;
      if (frame.pos == 69) {
        p.reached69 = true;
        break;
      }
      const int16_t* samples = static_cast<const int16_t*>(frame.buffer);
      p.pcm.insert(p.pcm.end(), samples, samples + frame.buffer_size / 2);
      p.seconds += frame.buffer_size / 4 / 44100.0;
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return p;
  }();
  return playback;
}

TEST(FloatingSong, ModulePlaysEveryPositionWhenTheSongTextSays) {
  Song song = LoadSong(kSongPath);
  const Playback& playback = PlayFloating();
  ASSERT_EQ(playback.orders, song.Positions());
  EXPECT_TRUE(playback.reached69);
  // Within a tick; libxmp mixes whole samples per tick, which drifts by up to 0.05 % at
  // tempos whose tick is not a whole number of samples (105 BPM gives exactly 1050).
  const double tick = 2.5 / song.tempo;
  for (int position = 0; position <= 69; ++position) {
    ASSERT_TRUE(playback.positionStart.count(position)) << "position " << position << " never heard";
    double expected = song.SecondsBefore(position);
    EXPECT_NEAR(playback.positionStart.at(position), expected, tick + 0.0005 * expected)
        << "position " << position;
  }
}

// The figures a listener hears: loudness, peak, brightness, width, an arc with peaks, risers
// that land; and in the score, harmony that moves, a dominant with its C#, a melody with
// phrases of its own, more than one arpeggio.
const songcheck::Render& RenderFloating() {
  static songcheck::Render render = songcheck::RenderModule(ReadFile(kModulePath), 69);
  return render;
}

// The aims the song does not meet yet, by their names in the report; every other aim it must
// meet. The list only shrinks: an aim met is taken off it in the same change, so that it cannot
// be lost again unnoticed.
const std::set<std::string> kAimsNotYetMet = {};

TEST(FloatingSong, MeetsItsFiguresOfMixAndScore) {
  Song song = LoadSong(kSongPath);
  const songcheck::Render& render = RenderFloating();
  ASSERT_TRUE(render.complete);
  songcheck::Report report = songcheck::CheckSong(song, render, 69, ReadFile(kModulePath));
  std::printf("%s", report.text.c_str());
  for (const std::string& failure : report.failures) ADD_FAILURE() << failure;
  std::set<std::string> judged;
  for (const songcheck::Report::Verdict& verdict : report.verdicts) {
    if (!verdict.aim) continue;
    judged.insert(verdict.name);
    const bool excused = kAimsNotYetMet.count(verdict.name) > 0;
    if (!verdict.ok && !excused) ADD_FAILURE() << "the song no longer meets the aim \"" << verdict.name << "\"";
    if (verdict.ok && excused)
      ADD_FAILURE() << "the song meets the aim \"" << verdict.name << "\" now: take it off kAimsNotYetMet";
  }
  for (const std::string& name : kAimsNotYetMet)
    EXPECT_TRUE(judged.count(name)) << "kAimsNotYetMet names \"" << name << "\", which the report does not judge";
}

// ffmpeg's ebur128 filter, another reader of BS.1770, reads the same loudness and peak.
TEST(FloatingSong, FfmpegAgreesOnLoudnessAndTruePeak) {
  if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const songcheck::Render& render = RenderFloating();
  ASSERT_TRUE(render.complete);
  const std::string wav = std::string(QM_BINARY_DIR) + "/floating-loudness.wav";
  ASSERT_TRUE(songcheck::WriteWav(wav, render));
  std::string command = "ffmpeg -hide_banner -nostats -i '" + wav + "' -af ebur128=peak=true -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  std::remove(wav.c_str());
  // The summary comes last: "I: -15.6 LUFS" and "Peak: -1.5 dBFS".
  auto last = [&](const std::string& label) {
    size_t at = output.rfind(label);
    return at == std::string::npos ? 1000.0 : std::atof(output.c_str() + at + label.size());
  };
  EXPECT_NEAR(songcheck::IntegratedLoudness(render.left, render.right, 0, render.left.size()), last("I:"), 0.1) << output;
  EXPECT_NEAR(songcheck::TruePeakDb(render.left, render.right), last("Peak:"), 0.3) << output;
  EXPECT_NEAR(songcheck::LoudnessRange(render.left, render.right, 0, render.left.size()), last("LRA:"), 0.3) << output;
}

// A second, independent reader of the file: openmpt123 --info.
TEST(FloatingSong, OpenMptAgreesOnOrdersPatternsAndDuration) {
  if (std::system("command -v openmpt123 > /dev/null 2>&1") != 0) GTEST_SKIP() << "openmpt123 is not installed";
  std::string command = "openmpt123 --info '" + kModulePath + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  ASSERT_EQ(pclose(pipe), 0) << output;
  auto field = [&](const std::string& name) {
    size_t at = output.find("\n" + name + ".");
    if (at == std::string::npos) return std::string();
    at = output.find(": ", at);
    return output.substr(at + 2, output.find('\n', at) - at - 2);
  };
  Song song = LoadSong(kSongPath);
  EXPECT_EQ(field("Orders"), std::to_string(song.Positions())) << output;
  EXPECT_EQ(field("Patterns"), std::to_string(song.patterns.size())) << output;
  std::string duration = field("Duration");  // mm:ss.fff
  ASSERT_EQ(duration.size(), 9u) << output;
  double seconds = std::stoi(duration.substr(0, 2)) * 60 + std::stod(duration.substr(3));
  // OpenMPT counts whole samples per tick at its own rate (1142 for 1142.86 at 48 kHz), so
  // its estimate runs up to a tenth of a percent short.
  const double tolerance = 0.001 * seconds + 0.05;
  EXPECT_NEAR(seconds, song.SecondsBefore(song.Positions()), tolerance);
  EXPECT_NEAR(seconds, PlayFloating().libxmpDuration, tolerance);
  EXPECT_NEAR(PlayFloating().libxmpDuration, song.SecondsBefore(song.Positions()), 0.01);
}

TEST(FloatingSong, PeaksStayBelowMinusOneDecibelAndNoSceneIsSilent) {
  Song song = LoadSong(kSongPath);
  const Playback& playback = PlayFloating();
  ASSERT_FALSE(playback.pcm.empty());
  int peak = 0;
  for (int16_t s : playback.pcm) peak = std::max(peak, std::abs(int(s)));
  double peakDb = 20 * std::log10(peak / 32768.0);
  EXPECT_LE(peakDb, -1.0);
  // Every second of the show carries sound; each section's level is reported for the mix.
  const size_t second = 44100 * 2;
  for (size_t start = 0; start + second <= playback.pcm.size(); start += second) {
    double sum = 0;
    for (size_t i = start; i < start + second; ++i) sum += double(playback.pcm[i]) * playback.pcm[i];
    double rmsDb = 10 * std::log10(sum / second / (32768.0 * 32768.0) + 1e-20);
    EXPECT_GT(rmsDb, -45.0) << "near silence at " << start / second << " s";
  }
  for (const SongSection& section : song.sections) {
    if (section.firstPosition >= 69) continue;
    size_t from = size_t(playback.positionStart.at(section.firstPosition) * 44100) * 2;
    size_t to = size_t(playback.positionStart.at(section.LastPosition() + 1) * 44100) * 2;
    double sum = 0;
    for (size_t i = from; i < to && i < playback.pcm.size(); ++i) sum += double(playback.pcm[i]) * playback.pcm[i];
    double rmsDb = 10 * std::log10(sum / double(to - from) / (32768.0 * 32768.0) + 1e-20);
    EXPECT_GT(rmsDb, -30.0) << section.name;
    std::printf("%-11s positions %2d..%2d  %6.1f s  RMS %6.1f dBFS\n", section.name.c_str(),
                section.firstPosition, section.LastPosition(), double(to - from) / 88200.0, rmsDb);
  }
  std::printf("peak %.2f dBFS over %.1f s\n", peakDb, playback.seconds);
}

TEST(FloatingSong, EveryBuildGivesTheSameBytes) {
  const RegisteredAsset* floating = nullptr;
  for (const RegisteredAsset& asset : DataFiles())
    if (asset.name == "floating.xm") floating = &asset;
  ASSERT_NE(floating, nullptr);
  AssetContext context{std::string(QM_SOURCE_DIR) + "/assets"};
  Bytes first = floating->make(context);
  EXPECT_EQ(first, floating->make(context));
  // And the same as the build's own run of the asset builder, another process.
  EXPECT_EQ(first, ReadFile(kModulePath));
}

// Looped samples join without a step (no click once a note is held), and one-shots start and
// end near silence.
TEST(FloatingSong, SamplesLoopAndEndWithoutClicks) {
  XmModule module = CompileSong(LoadSong(kSongPath), "floating.song");
  for (const XmInstrument& instrument : module.instruments) {
    for (const XmSample& sample : instrument.samples) {
      const std::vector<int16_t>& d = sample.data;
      ASSERT_GT(d.size(), 2u) << sample.name;
      if (sample.loop == XmLoop::kNone) {
        EXPECT_LT(std::abs(int(d.front())), 400) << sample.name << " starts with a click";
        EXPECT_LT(std::abs(int(d.back())), 100) << sample.name << " ends with a click";
        continue;
      }
      size_t start = sample.loopStart, end = sample.loopStart + sample.loopLength;
      int largestStep = 0;
      for (size_t i = start + 1; i < end; ++i) largestStep = std::max(largestStep, std::abs(d[i] - d[i - 1]));
      EXPECT_LE(std::abs(d[start] - d[end - 1]), largestStep + 2) << sample.name << " loop joins with a step";
    }
  }
}

}  // namespace
