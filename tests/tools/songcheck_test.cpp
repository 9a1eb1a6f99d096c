// The song's measuring tool: its loudness, peak, band and width figures on signals whose
// figures are known, and its counts of the score on small songs written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "tools/assets/song.h"
#include "tools/assets/song_compile.h"
#include "tools/assets/xm_writer.h"
#include "tools/songcheck/songcheck.h"

namespace {

using songcheck::kRate;
constexpr double kPi = std::numbers::pi;

std::vector<float> Sine(double hz, double amplitude, double seconds, double phase = 0) {
  std::vector<float> s(size_t(seconds * kRate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = float(amplitude * std::sin(2 * kPi * hz * double(i) / kRate + phase));
  return s;
}

// BS.1770's own calibration: a 997 Hz sine at full scale in one channel reads -3.01 LUFS, so
// one at -20 dBFS in both reads -20.
TEST(SongCheck, LoudnessOfACalibrationTone) {
  std::vector<float> tone = Sine(997, 1.0, 5), silence(tone.size(), 0.0f);
  EXPECT_NEAR(songcheck::IntegratedLoudness(tone, silence, 0, tone.size()), -3.01, 0.05);
  std::vector<float> quiet = Sine(997, 0.1, 5);
  EXPECT_NEAR(songcheck::IntegratedLoudness(quiet, quiet, 0, quiet.size()), -20.0, 0.05);
  // The K weighting lifts the highs (ffmpeg's ebur128 reads this tone at -16.6) and cuts the
  // lows.
  std::vector<float> high = Sine(8000, 0.1, 5), low = Sine(30, 0.1, 5);
  EXPECT_NEAR(songcheck::IntegratedLoudness(high, high, 0, high.size()), -16.65, 0.05);
  EXPECT_LT(songcheck::IntegratedLoudness(low, low, 0, low.size()), -21.5);
}

// Silence is gated out absolutely, a part far quieter than the rest relatively; the blocks that
// straddle the edge still count, so both read -20.1, as ffmpeg's ebur128 reads them.
TEST(SongCheck, LoudnessGatesSilenceAndQuietParts) {
  std::vector<float> signal = Sine(997, 0.1, 6);
  std::vector<float> withSilence = signal;
  withSilence.resize(signal.size() * 3, 0.0f);
  EXPECT_NEAR(songcheck::IntegratedLoudness(withSilence, withSilence, 0, withSilence.size()), -20.1, 0.05);
  std::vector<float> withQuiet = signal, quiet = Sine(997, 0.005, 12);  // 26 dB under
  withQuiet.insert(withQuiet.end(), quiet.begin(), quiet.end());
  EXPECT_NEAR(songcheck::IntegratedLoudness(withQuiet, withQuiet, 0, withQuiet.size()), -20.1, 0.05);
  // A part only 6 dB under passes both gates and lowers the figure.
  std::vector<float> withNear = signal, near = Sine(997, 0.05, 6);
  withNear.insert(withNear.end(), near.begin(), near.end());
  EXPECT_NEAR(songcheck::IntegratedLoudness(withNear, withNear, 0, withNear.size()), -22.04, 0.1);
}

// The relative gate lies 10 LU under the mean of the blocks: a part 15 dB under the rest falls
// below it and is left out, one 8 dB under stays in and lowers the figure. A gate moved to
// 20 LU under would count the first; one moved to 5 LU under would drop the second.
TEST(SongCheck, LoudnessRelativeGateLiesTenLuUnder) {
  struct Case {
    double underDb;
    double expected;
  };
  for (Case c : {Case{15, -20.1}, Case{8, -22.37}}) {
    std::vector<float> signal = Sine(997, 0.1, 6), quiet = Sine(997, 0.1 * std::pow(10, -c.underDb / 20), 6);
    signal.insert(signal.end(), quiet.begin(), quiet.end());
    EXPECT_NEAR(songcheck::IntegratedLoudness(signal, signal, 0, signal.size()), c.expected, 0.15) << c.underDb;
  }
}

// The loudness range spans the short-term levels from the 10th to the 95th percentile: two
// halves 10 dB apart read 10 LU, 15 dB apart 15 LU; a part 30 dB under falls under the
// relative gate (20 LU under the mean) and leaves a steady level's range near 0. A gate at
// 10 LU under would drop the part 15 dB under, one at 30 LU would keep the part 30 dB under.
TEST(SongCheck, LoudnessRangeOfTwoLevels) {
  struct Case {
    double underDb;
    double low, high;
  };
  for (Case c : {Case{10, 9.5, 10.5}, Case{15, 14.5, 15.5}, Case{30, 0, 0.5}, Case{0, 0, 0.1}}) {
    std::vector<float> signal = Sine(997, 0.1, 30), quiet = Sine(997, 0.1 * std::pow(10, -c.underDb / 20), 30);
    signal.insert(signal.end(), quiet.begin(), quiet.end());
    double range = songcheck::LoudnessRange(signal, signal, 0, signal.size());
    EXPECT_GE(range, c.low) << c.underDb;
    EXPECT_LE(range, c.high) << c.underDb;
  }
}

// The octaves are the mid signal's: a tone in antiphase has none; in phase, each octave holds
// its own tone, 63 Hz among them.
TEST(SongCheck, MidOctavesHearTheMidSignal) {
  std::vector<float> low = Sine(63, 0.1, 4), high = Sine(500, 0.05, 4), mix(low.size()), inverted(low.size());
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = low[i] + high[i], inverted[i] = -mix[i];
  std::vector<double> bands = songcheck::MidOctavesDb(mix, mix, 0, mix.size(), {63, 125, 500});
  EXPECT_NEAR(bands[0] - bands[2], 6.02, 0.3);
  EXPECT_LT(bands[1] - bands[2], -40);
  std::vector<double> none = songcheck::MidOctavesDb(mix, inverted, 0, mix.size(), {63, 500});
  EXPECT_LT(none[1] - bands[2], -100);
}

// The strongest partial and the flatness: noise is flat, a cymbal of separate inharmonic
// partials is not; a band limited at 16 kHz has nothing from 16 to 20 kHz.
TEST(SongCheck, SpectrumFiguresTellPartialsFromNoise) {
  std::vector<float> tone = Sine(73, 0.2, 2), overtone = Sine(220, 0.1, 2);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] += overtone[i];
  EXPECT_NEAR(songcheck::StrongestPartialHz(songcheck::MidSpectrum(tone, tone, 0, tone.size()), 20, 1000), 73, 3);

  std::vector<float> noise(size_t(2 * kRate)), metal(noise.size(), 0.0f);
  uint32_t seed = 1;
  for (float& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = float(int32_t(seed) / 2147483648.0 * 0.1);
  }
  for (double hz = 5300; hz < 20000; hz *= 1.137) {
    std::vector<float> partial = Sine(hz, 0.01, 2);
    for (size_t i = 0; i < metal.size(); ++i) metal[i] += partial[i];
  }
  std::vector<double> noiseSpectrum = songcheck::MidSpectrum(noise, noise, 0, noise.size());
  std::vector<double> metalSpectrum = songcheck::MidSpectrum(metal, metal, 0, metal.size());
  EXPECT_GT(songcheck::FlatnessDb(noiseSpectrum, 5000, 20000), -3);
  EXPECT_LT(songcheck::FlatnessDb(metalSpectrum, 5000, 20000), -10);
  EXPECT_GT(songcheck::BandDb(metalSpectrum, 16000, 20000) - songcheck::BandDb(metalSpectrum, 5000, 10000), -10);
  std::vector<double> cut = metalSpectrum;
  for (size_t k = size_t(16000.0 * songcheck::kSpectrumSize / kRate); k < cut.size(); ++k) cut[k] = 0;
  EXPECT_LT(songcheck::BandDb(cut, 16000, 20000) - songcheck::BandDb(cut, 5000, 10000), -100);
}

// A hit's spectrum covers its first 50 ms only: a click in them shows in 1-4 kHz, one 60 ms
// after the hit does not, and a low tone before the hit does not count.
TEST(SongCheck, HitSpectrumHearsTheAttack) {
  const size_t hit = kRate / 2, length = kRate / 20;
  std::vector<float> thump = Sine(50, 0.5, 1.5), late = thump, before = Sine(50, 0.5, 1.5);
  for (size_t i = 0; i < hit; ++i) thump[i] = late[i] = 0;
  for (size_t i = hit; i < before.size(); ++i) before[i] = 0;
  std::vector<float> click = Sine(2000, 0.3, 0.005);
  for (size_t i = 0; i < click.size(); ++i) {
    thump[hit + kRate / 1000 + i] += click[i];
    late[hit + kRate * 6 / 100 + i] += click[i];
  }
  auto clickDb = [&](const std::vector<float>& s) {
    std::vector<double> spectrum = songcheck::HitSpectrum(s, s, {hit}, length);
    return songcheck::BandDb(spectrum, 1000, 4000) - songcheck::BandDb(spectrum, 0, kRate);
  };
  EXPECT_GT(clickDb(thump), -20);
  EXPECT_LT(clickDb(late), -30);
  std::vector<double> quiet = songcheck::HitSpectrum(before, before, {hit}, length);
  EXPECT_LT(songcheck::BandDb(quiet, 40, 100), -60);
}

TEST(SongCheck, LongestQuietRunCountsBarsUnderTheMedian) {
  struct Case {
    std::vector<double> levels, bars;
    double expected;
  };
  const std::vector<Case> cases = {
      {{-20, -20, -27, -27, -20, -20, -20}, {4, 4, 4, 4, 4, 4, 4}, 8},
      {{-20, -20, -27, -25, -27, -20, -20}, {4, 4, 4, 4, 4, 4, 4}, 4},  // 5 dB under breaks the run
      {{-20, -27, -20, -27, -20, -20, -20}, {4, 2, 4, 2, 4, 4, 4}, 2},
      {{-20, -20, -20}, {4, 4, 4}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(songcheck::LongestQuietRun(c.levels, c.bars, 6), c.expected);
}

// A sine at a quarter of the rate sampled 45 degrees off its crests shows samples 3 dB under
// its true peak.
TEST(SongCheck, TruePeakFindsThePeakBetweenSamples) {
  std::vector<float> s = Sine(kRate / 4.0, 0.5, 1, kPi / 4), silence(s.size(), 0.0f);
  float samplePeak = 0;
  for (float v : s) samplePeak = std::max(samplePeak, std::fabs(v));
  EXPECT_NEAR(20 * std::log10(samplePeak), -9.03, 0.05);
  EXPECT_NEAR(songcheck::TruePeakDb(s, silence), -6.02, 0.2);
}

TEST(SongCheck, OctaveBandsHoldTheirOwnOctaveOnly) {
  std::vector<float> a = Sine(500, 0.1, 4), b = Sine(2000, 0.1, 4), mix(a.size());
  for (size_t i = 0; i < a.size(); ++i) mix[i] = a[i] + b[i];
  std::vector<double> bands = songcheck::OctaveBandsDb(mix, mix, 0, mix.size(), {500, 1000, 2000, 4000});
  EXPECT_NEAR(bands[2] - bands[0], 0.0, 0.3);
  EXPECT_LT(bands[1] - bands[0], -40);
  EXPECT_LT(bands[3] - bands[0], -40);
}

TEST(SongCheck, SideAgainstMid) {
  std::vector<float> left = Sine(440, 0.2, 1), right = Sine(440, 0.1, 1);
  // mid 0.15, side 0.05 of the amplitude: -9.54 dB.
  EXPECT_NEAR(songcheck::SideToMidDb(left, right, 0, left.size()), -9.54, 0.01);
  EXPECT_LT(songcheck::SideToMidDb(left, left, 0, left.size()), -100);
}

// The median centroid follows where the mix's weight lies window by window: two seconds at
// 500 Hz and three at 2 kHz read 2 kHz, and the near silence after them (a 100 Hz hum 100 dB
// down) counts for nothing.
TEST(SongCheck, MedianCentroidLeavesSilenceOut) {
  std::vector<float> signal = Sine(500, 0.1, 2), high = Sine(2000, 0.1, 3), hum = Sine(100, 1e-5, 6);
  signal.insert(signal.end(), high.begin(), high.end());
  signal.insert(signal.end(), hum.begin(), hum.end());
  EXPECT_NEAR(songcheck::MedianCentroidHz(signal, signal, 0, signal.size()), 2000, 30);
  EXPECT_NEAR(songcheck::MedianCentroidHz(signal, signal, 0, size_t(1.5 * kRate)), 500, 30);
  EXPECT_EQ(songcheck::MedianCentroidHz(signal, signal, size_t(6 * kRate), signal.size()), 0);
}

// A mix made to measure: tones in the mid signal at levels against the 500 Hz one, the side a
// copy of the mid at `sideDb`, positions of their own length, rows and level, the whole scaled
// to `lufs`, and a lone sample at `spikeDb` for the peak. Steady, it is two seconds at one
// level; with an arc, twenty with a first peak, a breakdown of eight bars 8 dB under the median
// and a last peak 2 dB over the first.
struct Position {
  double seconds, levelDb;
  int rows = 32;
};
struct Mix {
  std::vector<std::pair<double, double>> tones = {{63, 1}, {500, 0}, {1000, -2}, {2000, -5}, {4000, -8}};
  double sideDb = -9, lufs = -15, spikeDb = -60;
  std::vector<Position> positions = {{1, 0}, {1, 0}};
  void Arc() {
    positions = {{1, 0}, {1, 0}, {1, 0},  {1, 0},  {1, 4},  {1, 4},  {1, 0}, {1, 0}, {1, 0}, {1, -8},
                 {1, -8}, {1, -8}, {1, -8}, {1, 0}, {1, 0}, {1, 6}, {1, 6}, {1, 0}, {1, 0}, {1, 0}};
  }
};

songcheck::Render MakeMix(const Mix& mix) {
  songcheck::Render render;
  std::vector<double> gain;
  for (const Position& p : mix.positions) {
    render.positionStart.push_back(gain.size());
    render.positionPattern.push_back(int(render.positionPattern.size()));
    render.positionRows.push_back(p.rows);
    const double to = std::pow(10, p.levelDb / 20), from = gain.empty() ? to : gain.back();
    const size_t frames = size_t(p.seconds * kRate), ramp = kRate / 100;  // 10 ms, no click
    for (size_t i = 0; i < frames; ++i) gain.push_back(i < ramp ? from + (to - from) * double(i) / ramp : to);
  }
  // Each tone by a rotation, a sine a sample without calling sin.
  std::vector<double> mid(gain.size(), 0.0);
  for (auto [hz, db] : mix.tones) {
    const double amplitude = 0.05 * std::pow(10, db / 20), step = 2 * kPi * hz / kRate;
    const double c = std::cos(step), sn = std::sin(step);
    double x = 0, y = amplitude;
    for (double& m : mid) {
      m += x;
      const double next = x * c + y * sn;
      y = y * c - x * sn, x = next;
    }
  }
  const double side = std::pow(10, mix.sideDb / 20);
  render.left.resize(mid.size());
  render.right.resize(mid.size());
  for (size_t i = 0; i < mid.size(); ++i) {
    render.left[i] = float(mid[i] * gain[i] * (1 + side));
    render.right[i] = float(mid[i] * gain[i] * (1 - side));
  }
  const double scale = std::pow(10, (mix.lufs - songcheck::IntegratedLoudness(render.left, render.right, 0, mid.size())) / 20);
  for (size_t i = 0; i < mid.size(); ++i) render.left[i] *= float(scale), render.right[i] *= float(scale);
  render.left[mid.size() / 2 + 7] = float(std::pow(10, mix.spikeDb / 20));
  render.complete = true;
  return render;
}

// The names of the checks and aims that fail.
std::set<std::string> Failing(const songcheck::Report& report) {
  std::set<std::string> names;
  for (const songcheck::Report::Verdict& verdict : report.verdicts)
    if (!verdict.ok) names.insert(verdict.name);
  return names;
}

// Each figure of the mix fails on a mix that lacks what it names, just past its limit, and
// holds just inside it, the others holding meanwhile. A steady mix has no arc: it misses the
// arc's three aims and nothing else.
TEST(SongCheck, MixChecksAndAimsFailOnAMixThatLacksThem) {
  struct Case {
    const char* what;
    std::function<void(Mix&)> change;
    std::set<std::string> failing;
  };
  auto tone = [](Mix& m, double hz, double db) {
    for (auto& [h, d] : m.tones)
      if (h == hz) d = db;
  };
  const std::set<std::string> noArc = {"loudness range", "breakdown", "last peak"};
  const std::vector<Case> steady = {
      {"as made", [](Mix&) {}, {}},
      {"quiet", [](Mix& m) { m.lufs = -16.2; }, {"loudness"}},
      {"just quiet enough", [](Mix& m) { m.lufs = -15.8; }, {}},
      {"loud", [](Mix& m) { m.lufs = -13.8; }, {"loudness"}},
      {"just loud enough", [](Mix& m) { m.lufs = -14.2; }, {}},
      {"a peak over -1 dBTP", [](Mix& m) { m.spikeDb = -0.7; }, {"true peak"}},
      {"a peak under it", [](Mix& m) { m.spikeDb = -1.3; }, {}},
      {"wide", [](Mix& m) { m.sideDb = -5.5; }, {"side"}},
      {"narrow", [](Mix& m) { m.sideDb = -12; }, {"side"}},
      {"a thin bottom", [&](Mix& m) { tone(m, 63, -0.5); }, {"63 Hz octave"}},
      {"a bottom just full", [&](Mix& m) { tone(m, 63, 0.3); }, {}},
      {"a forward middle", [&](Mix& m) { tone(m, 1000, 0), tone(m, 2000, -2.7); }, {"2 kHz octave"}},
      {"a middle just back enough", [&](Mix& m) { tone(m, 1000, 0), tone(m, 2000, -3.3); }, {}},
      {"a hollow middle", [&](Mix& m) { tone(m, 2000, -7.3), tone(m, 4000, -10); }, {"2 kHz octave"}},
      {"a middle just full enough", [&](Mix& m) { tone(m, 2000, -6.7), tone(m, 4000, -10); }, {}},
      {"1 kHz too near 2 kHz", [&](Mix& m) { tone(m, 1000, -3.8); }, {"octave falls"}},
      {"4 kHz too near 2 kHz", [&](Mix& m) { tone(m, 4000, -6.2); }, {"octave falls"}},
      {"octaves just falling enough", [&](Mix& m) { tone(m, 1000, -3.3), tone(m, 4000, -6.7); }, {}},
  };
  for (const Case& c : steady) {
    Mix mix;
    c.change(mix);
    songcheck::Report report = songcheck::CheckModule(MakeMix(mix));
    std::set<std::string> expected = c.failing;
    expected.insert(noArc.begin(), noArc.end());
    EXPECT_EQ(Failing(report), expected) << c.what << "\n" << report.text;
  }
  auto shorten = [](Mix& m, double seconds) {
    for (Position& p : m.positions)
      if (p.levelDb != 0) p.seconds = seconds;
  };
  const std::vector<Case> arcs = {
      {"as made", [](Mix&) {}, {}},
      {"a shallow breakdown",
       [](Mix& m) {
         for (Position& p : m.positions)
           if (p.levelDb < 0) p.levelDb = -5.5;
       },
       {"breakdown"}},
      {"a short breakdown", [](Mix& m) { m.positions[12].levelDb = 0; }, {"breakdown"}},
      {"a last peak as loud as the first", [](Mix& m) { m.positions[15].levelDb = m.positions[16].levelDb = 5; },
       {"last peak"}},
      {"one peak only", [](Mix& m) { m.positions[4].levelDb = m.positions[5].levelDb = 0; }, {"last peak"}},
      // The same arc with the dips and peaks shortened: eight bars and two peaks still, but
      // short-term levels that move less (6.1 LU at half a second a position, 7.7 at 0.7).
      {"a range just too narrow", [&](Mix& m) { shorten(m, 0.5); }, {"loudness range"}},
      {"a range just wide enough", [&](Mix& m) { shorten(m, 0.7); }, {}},
  };
  for (const Case& c : arcs) {
    Mix mix;
    mix.Arc();
    c.change(mix);
    songcheck::Report report = songcheck::CheckModule(MakeMix(mix));
    EXPECT_EQ(Failing(report), c.failing) << c.what << "\n" << report.text;
  }
}

// A small song: a pad with chords, a bass, a lead and a pluck, in one-bar patterns.
std::string SmallSong(const std::string& patterns, const std::string& order) {
  return "tempo 105\nchord Dm A-3 D-4 F-4\nchord Bb Bb3 D-4 F-4\nchord F A-3 C-4 F-4\nchord C G-3 C-4 E-4\n"
         "chord A A-3 C#4 E-4\nchord Gm Bb3 D-4 G-4\nchord Dm9 A-3 E-4 F-4 C-5\nchord Bbdom Bb3 D-4 F-4 Ab4\n"
         "instrument s\n  recipe pad\nend\ninstrument b\n  recipe fm\nend\n"
         "track pad 4 s\ntrack bass 1 b\ntrack lead 1 b\ntrack pluck 1 b\ntrack bell 1 b\n" +
         patterns + "order all : " + order + "\n";
}
std::string Bar(const std::string& name, const std::string& chord, const std::string& root,
                const std::string& lead = "", const std::string& pluck = "", const std::string& bell = "") {
  std::string text = "pattern " + name + " 16\n  pad step 16 : " + chord + "\n  bass step 16 : " + root + "\n";
  if (!lead.empty()) text += "  lead step 2 : " + lead + "\n";
  if (!pluck.empty()) text += "  pluck : " + pluck + "\n";
  if (!bell.empty()) text += "  bell step 4 : " + bell + "\n";
  return text;
}

TEST(SongCheck, CountsLoopsAndProgressions) {
  std::string bars = Bar("dm", "Dm", "D-2") + Bar("bb", "Bb", "Bb1") + Bar("f", "F", "F-2") + Bar("c", "C", "C-2") +
                     Bar("gm", "Gm", "G-1") + Bar("a", "A", "A-1");
  // Sixteen bars of one loop, then eight of a progression that never repeats itself.
  Song song = ParseSong(SmallSong(bars, "dm bb f c dm bb f c dm bb f c dm bb f c gm a dm c gm bb a a"), "s.song");
  songcheck::ScoreFigures figures = songcheck::CountScore(song, song.Positions());
  EXPECT_EQ(figures.bars, 24);
  // The loop's windows cover its sixteen bars and, rotated, none of the rest.
  EXPECT_NEAR(figures.loopShare, 16.0 / 24, 1e-9);
  EXPECT_EQ(figures.progressions, 1);
  EXPECT_TRUE(figures.hasCSharp);
  Song noDominant = ParseSong(SmallSong(bars, "dm bb f c"), "s.song");
  EXPECT_FALSE(songcheck::CountScore(noDominant, noDominant.Positions()).hasCSharp);
}

// A loop is its roots: revoiced, with a seventh added, it is the same loop.
TEST(SongCheck, LoopsAreHeardByTheirRoots) {
  std::string bars = Bar("dm", "Dm", "D-2") + Bar("dm9", "Dm9", "D-2") + Bar("bb", "Bb", "Bb1") +
                     Bar("bb7", "Bbdom", "Bb1") + Bar("f", "F", "F-2") + Bar("c", "C", "C-2") +
                     Bar("gm", "Gm", "G-1") + Bar("a", "A", "A-1");
  Song song = ParseSong(SmallSong(bars, "dm bb f c dm9 bb7 f c gm bb dm a gm bb dm9 a dm a dm a"), "s.song");
  songcheck::ScoreFigures figures = songcheck::CountScore(song, song.Positions());
  EXPECT_EQ(figures.bars, 20);
  EXPECT_NEAR(figures.loopShare, 8.0 / 20, 1e-9);
  // The second loop adds its own eight bars; the window across the seam (C G Bb Dm) is no loop
  // heard again, and D-A-D-A adds four.
  EXPECT_NEAR(figures.twoLoopsShare, 16.0 / 20, 1e-9);
  // Revoiced, a loop played again is still no progression of eight bars.
  EXPECT_EQ(figures.progressions, 0);
}

TEST(SongCheck, MelodyIsTheLeadsLine) {
  const std::string theme = "A-4 . D-5 . . F-5 E-5 .", answer = "D-5 . . . . . A-5 .";
  std::string bars = Bar("lead", "Dm", "D-2", theme) + Bar("both", "Bb", "Bb1", answer, "", "D-6 . A-5 .") +
                     Bar("bell", "Dm", "D-2", "", "", "A-5 F-5 D-5 A-4") + Bar("quiet", "Dm", "D-2");
  Song song = ParseSong(SmallSong(bars, "lead both bell quiet"), "s.song");
  songcheck::ScoreFigures figures = songcheck::CountScore(song, song.Positions());
  EXPECT_EQ(figures.melodyBars, 2);
  EXPECT_EQ(figures.leadOrBellBars, 3);
}

// A phrase played again, moved a fourth or a third up the key, or with a note changed, is the
// same phrase; another rhythm and contour is a new one; two notes are no phrase.
TEST(SongCheck, CountsDistinctTwoBarPhrases) {
  std::string bars =
      Bar("a1", "Dm", "D-2", "A-4 . D-5 . . F-5 E-5 .") + Bar("a2", "Bb", "Bb1", "D-5 . . . . . A-5 .") +
      // A fourth up, exactly.
      Bar("b1", "Gm", "G-1", "D-5 . G-5 . . Bb5 A-5 .") + Bar("b2", "Dm", "D-2", "G-5 . . . . . D-6 .") +
      // A third up in D minor: C F A G / F C, intervals changed by semitones.
      Bar("c1", "F", "F-2", "C-5 . F-5 . . A-5 G-5 .") + Bar("c2", "C", "C-2", "F-5 . . . . . C-6 .") +
      // The theme with its last note changed.
      Bar("d1", "Dm", "D-2", "A-4 . D-5 . . F-5 E-5 .") + Bar("d2", "Bb", "Bb1", "D-5 . . . . . G-5 .") +
      // A new phrase: a falling run on the beats, then a long note.
      Bar("e1", "Gm", "G-1", "D-6 . C-6 . Bb5 . A-5 .") + Bar("e2", "A", "A-1", "E-5 . . . . . . .") +
      // Two notes only.
      Bar("f1", "Dm", "D-2", "D-5 . . . . . . .") + Bar("f2", "Dm", "D-2", "A-4 . . . . . . .");
  Song song = ParseSong(SmallSong(bars, "a1 a2 b1 b2 c1 c2 d1 d2 e1 e2 f1 f2"), "s.song");
  EXPECT_EQ(songcheck::CountScore(song, song.Positions()).phrases, 2);
}

// An arpeggio's shape is its contour: up and back in eighths or sixteenths, over any chord,
// wide or narrow, is one shape; rising, falling and broken rising are others.
TEST(SongCheck, CountsArpeggioShapesByContour) {
  const std::string upAndBack8 = "D-4 . A-4 . E-5 . F-5 . A-5 . F-5 . E-5 . A-4 .";
  const std::string upAndBack16 = "Bb3 F-4 D-5 F-4 Bb3 F-4 D-5 F-4 Bb3 F-4 D-5 F-4 Bb3 F-4 D-5 F-4";
  const std::string rising = "G-3 D-4 Bb4 D-5 G-3 D-4 Bb4 D-5 G-3 D-4 Bb4 D-5 G-3 D-4 Bb4 D-5";
  const std::string falling = "A-5 . E-5 . C#5 . A-4 . A-5 . E-5 . C#5 . A-4 .";
  const std::string broken = "D-4 A-4 F-4 D-5 A-4 F-5 D-5 A-5 D-4 A-4 F-4 D-5 A-4 F-5 D-5 A-5";
  std::string bars = Bar("u1", "Dm", "D-2", "", upAndBack8) + Bar("u2", "Bb", "Bb1", "", upAndBack16) +
                     Bar("r", "Gm", "G-1", "", rising) + Bar("f", "A", "A-1", "", falling) +
                     Bar("b", "Dm", "D-2", "", broken) + Bar("few", "Dm", "D-2", "", "D-4 . . . A-4 . . . F-5 (.)*7");
  Song song = ParseSong(SmallSong(bars, "u1 u2 u1 r r f f b few few"), "s.song");
  songcheck::ScoreFigures figures = songcheck::CountScore(song, song.Positions());
  // Up and back in three bars, rising and falling in two each; broken rising in one only, and
  // three notes are no arpeggio.
  EXPECT_EQ(figures.arpeggioShapes, 3);
  EXPECT_EQ(figures.largestShapeBars, 3);
  EXPECT_EQ(figures.largestShape, "up and back");
  Song twice = ParseSong(SmallSong(bars, "u1 b b"), "s.song");
  EXPECT_EQ(songcheck::CountScore(twice, twice.Positions()).largestShape, "broken rising");
}

// Harmonic rhythm: a chord a bar is the plain rhythm; two-bar chords and changes within the
// bar are others; one held chord is no rhythm at all.
TEST(SongCheck, FindsSectionsOfAnotherHarmonicRhythm) {
  std::string bars = Bar("dm", "Dm", "D-2") + Bar("bb", "Bb", "Bb1") + Bar("f", "F", "F-2") + Bar("c", "C", "C-2") +
                     "pattern half 16\n  pad step 8 : Dm Bb\n  bass step 8 : D-2 Bb1\n";
  std::string text = SmallSong(bars, "dm bb f c") ;
  text.erase(text.rfind("order"));
  text += "order plain : dm bb f c dm bb f c\norder long : dm dm bb bb f f c c\norder halves : half half half half\n"
          "order held : dm dm dm dm\n";
  Song song = ParseSong(text, "s.song");
  songcheck::ScoreFigures figures = songcheck::CountScore(song, song.Positions());
  EXPECT_EQ(figures.otherHarmonicRhythm, (std::vector<std::string>{"long", "halves"}));
}

// Grooves: the plain beat (snare on 2 and 4, kicks on and between the beats) is none of the
// others; half time, ghost notes, a broken beat and swung hats each are; a fill over silence
// is no groove.
TEST(SongCheck, FindsSectionsOfAnotherGroove) {
  std::string kit = "instrument k\n  recipe kick\nend\ninstrument sn\n  recipe snare\nend\ninstrument h\n  recipe hat\nend\n"
                    "track kick 1 k\ntrack snare 1 sn\ntrack hat 1 h\n";
  auto drums = [](const std::string& name, const std::string& kick, const std::string& snare, const std::string& hat) {
    return "pattern " + name + " 16\n  kick : " + kick + "\n  snare : " + snare + "\n  hat : " + hat + "\n";
  };
  const std::string hats = "(. . x .)*4", kicks = "x . . . . . x . x . . . . . . .";
  std::string patterns = drums("plain", kicks, "(. . . . x . . .)*2", hats) +
                         drums("half", kicks, ". . . . . . . . x . . . . . . .", hats) +
                         drums("ghost", kicks, ". . x:12 . x . . . . . x:12 . x . . .", hats) +
                         drums("broken", "x . . x . . . . . . x . . . . .", ". . . . x . . . . . . x . . . .", hats) +
                         drums("swing", kicks, "(. . . . x . . .)*2", "(. . x!ED3 .)*4") +
                         drums("fill", "x (.)*15", "(.)*8 x x x x x x x x", "(.)*16");
  std::string text = "tempo 105\n" + kit + patterns +
                     "order a : plain plain\norder b : half half\norder c : ghost ghost\norder d : broken broken\n"
                     "order e : swing swing\norder f : fill fill\n";
  Song song = ParseSong(text, "s.song");
  songcheck::ScoreFigures figures = songcheck::CountScore(song, song.Positions());
  EXPECT_EQ(figures.otherGrooves, (std::vector<std::string>{"b (half time)", "c (ghost notes)", "d (broken beat)",
                                                             "e (swing)"}));
}

// The arpeggio's figures position by position, and the longest run of bars in which no track
// changes its rhythm.
TEST(SongCheck, CountsArpeggioFiguresAndUnchangedBars) {
  const std::string upAndBack = "D-4 . A-4 . E-5 . F-5 . A-5 . F-5 . E-5 . A-4 .";
  const std::string rising = "G-3 D-4 Bb4 D-5 G-3 D-4 Bb4 D-5 G-3 D-4 Bb4 D-5 G-3 D-4 Bb4 D-5";
  std::string bars = Bar("u", "Dm", "D-2", "", upAndBack) + Bar("v", "Bb", "Bb1", "", upAndBack) +
                     Bar("r", "Gm", "G-1", "", rising) + Bar("q", "Dm", "D-2");
  // Ten bars alike in rhythm (the chords change, no voice does), then the rising figure, then
  // silence in the pluck.
  Song song = ParseSong(SmallSong(bars, "u v u v u v u v u v r q q"), "s.song");
  songcheck::ScoreFigures figures = songcheck::CountScore(song, song.Positions());
  EXPECT_EQ(figures.positions, 13);
  EXPECT_EQ(figures.commonestArpeggio, "up and back");
  EXPECT_EQ(figures.arpeggioOtherPositions, 3);
  EXPECT_EQ(figures.longestUnchangedBars, 10);
  EXPECT_EQ(figures.unchangedFromBar, 0);
}

// The score's checks and aims fail on the figures of a score that lacks what they name, just
// past each limit, and hold just inside it. (The tests above find the figures in song texts.)
TEST(SongCheck, ScoreChecksAndAimsFailOnAScoreThatLacksThem) {
  songcheck::ScoreFigures good;
  good.bars = 100;
  good.loopShare = 0.4;
  good.progressions = 3;
  good.hasCSharp = true;
  good.melodyBars = 50;
  good.phrases = 4;
  good.arpeggioShapes = 3;
  good.otherHarmonicRhythm = {"a", "b"};
  good.positions = 50;
  good.arpeggioOtherPositions = 20;
  good.otherGrooves = {"c (half time)", "d (swing)"};
  good.longestUnchangedBars = 7;
  struct Case {
    const char* what;
    std::function<void(songcheck::ScoreFigures&)> change;
    std::set<std::string> failing;
  };
  using F = songcheck::ScoreFigures;
  const std::vector<Case> cases = {
      {"as written", [](F&) {}, {}},
      {"one loop throughout", [](F& f) { f.loopShare = 0.41; }, {"four-bar loop"}},
      {"two progressions", [](F& f) { f.progressions = 2; }, {"progressions"}},
      {"no dominant", [](F& f) { f.hasCSharp = false; }, {"C#"}},
      {"a melody in under half the bars", [](F& f) { f.melodyBars = 49; }, {"melody"}},
      {"three phrases", [](F& f) { f.phrases = 3; }, {"phrases"}},
      {"two arpeggio shapes", [](F& f) { f.arpeggioShapes = 2; }, {"arpeggio shapes"}},
      {"one other harmonic rhythm", [](F& f) { f.otherHarmonicRhythm = {"a"}; }, {"harmonic rhythm"}},
      {"the arpeggio's figure in 61% of the positions", [](F& f) { f.arpeggioOtherPositions = 19; },
       {"arpeggio figures"}},
      {"one other groove", [](F& f) { f.otherGrooves = {"c (half time)"}; }, {"grooves"}},
      {"eight bars unchanged", [](F& f) { f.longestUnchangedBars = 8; }, {"unchanged bars"}},
  };
  for (const Case& c : cases) {
    songcheck::ScoreFigures figures = good;
    c.change(figures);
    songcheck::Report report = songcheck::JudgeScore(figures);
    EXPECT_EQ(Failing(report), c.failing) << c.what << "\n" << report.text;
  }
}

// A kick's settings with its click (a burst of low noise at the stroke) and its beater's tick.
std::string Kick(double click, double tick) {
  char text[160];
  std::snprintf(text, sizeof text, "from 150\n  to 45\n  decay 10\n  click %g\n  tick %g\n  length 0.3\n  peak 1\n  volume 64",
                click, tick);
  return text;
}

// A small band, every voice the instruments' figures read: a bar of the theme over pad and
// pluck, bass and drums, then a bar with a riser into the last.
std::string Band(const std::map<std::string, std::string>& change) {
  std::map<std::string, std::string> v = {
      {"kick", Kick(0.5, 1.5)},
      {"hat", "metal 0.85\n  shimmer 1\n  cutoff 6500"},
      {"riser", "length 2\n  rise 0.6\n  peak 1\n  volume 64"},
      {"crash", "metal 0.85\n  shimmer 1\n  length 1\n  decay 3"},
      {"lead", "A-5:36 . . . F-5:36 . . . E-5:36 . . . D-5:36 . . ."},
      {"pluck", "(D-3:22 A-3:22 F-3:22 A-3:22)*4"},
      {"pad", "Dm:7"},
      {"bass", "A-1:12"},
      {"kicks", "(x . . .)*4"},
      {"hats", "(x:40)*16"},
      {"rise", "x:64"},
  };
  for (const auto& [key, value] : change) v[key] = value;
  return "tempo 105\nchord Dm A-3 D-4 F-4\n"
         "instrument pad\n  recipe pad\nend\ninstrument fm\n  recipe fm\nend\ninstrument bass\n  recipe bass\nend\n"
         "instrument kick\n  recipe kick\n  " + v["kick"] + "\nend\ninstrument snare\n  recipe snare\nend\n"
         "instrument hat\n  recipe hat\n  " + v["hat"] + "\nend\ninstrument riser\n  recipe noise\n  " + v["riser"] +
         "\nend\ninstrument crash\n  recipe hat\n  " + v["crash"] + "\nend\n"
         "track pad 3 pad\ntrack bell 1 fm\ntrack pluck 1 fm\ntrack lead 1 fm\ntrack bass 1 bass\ntrack kick 1 kick\n"
         "track snare 1 snare\ntrack hat 1 hat\ntrack fx 1 riser\n"
         "pattern groove 16\n  pad step 16 : " + v["pad"] + "\n  lead : " + v["lead"] + "\n  pluck : " + v["pluck"] +
         "\n  bass step 16 : " + v["bass"] + "\n  kick : " + v["kicks"] + "\n  snare : (. . . . x:24 . . .)*2\n  hat : " +
         v["hats"] + "\n  fx crash : x (.)*15\n"
         "pattern lift 16\n  pad step 16 : " + v["pad"] + "\n  bass step 16 : =\n  fx step 16 : " + v["rise"] + "\n"
         "order a : groove\norder b : lift\norder c : groove\n";
}

// Each figure of the instruments, measured on renders of their own channels, fails on a band
// that lacks what it names.
TEST(SongCheck, InstrumentAimsFailOnABandThatLacksThem) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> change;
    std::set<std::string> failing;
  };
  const std::set<std::string> instruments = {"lead over accompaniment", "arpeggio apart from the lead",
                                              "bottom under the kick", "kick over bass", "kick click",
                                              "hats against snare", "hat partials", "crash partials", "risers"};
  const std::vector<Case> cases = {
      {"as made", {}, {}},
      {"a buried lead", {{"lead", "A-5:14 . . . F-5:14 . . . E-5:14 . . . D-5:14 . . ."}}, {"lead over accompaniment"}},
      {"an arpeggio in the lead's octave", {{"pluck", "(D-5:13 A-5:13 F-5:13 A-5:13)*4"}}, {"arpeggio apart from the lead"}},
      {"a bass an octave up", {{"bass", "A-2:12"}}, {"bottom under the kick"}},
      {"a bass over the kick", {{"bass", "A-1:40"}}, {"kick over bass"}},
      // Near the limits: the lead 3.9 dB over the rest, and 4.6; the kick 5.6 dB over the bass
      // (6.7 were the kick heard with the bass), and 7.3; the click -31.4 dB of the kick, and
      // -24.0.
      {"a lead just under the limit", {{"lead", "A-5:26 . . . F-5:26 . . . E-5:26 . . . D-5:26 . . ."}},
       {"lead over accompaniment"}},
      {"a lead just over it", {{"lead", "A-5:28 . . . F-5:28 . . . E-5:28 . . . D-5:28 . . ."}}, {}},
      {"a kick just under the bass's limit", {{"bass", "A-1:17"}}, {"kick over bass"}},
      {"a kick just over it", {{"bass", "A-1:14"}}, {}},
      // A kick tuned up to 75 Hz over a faint bass: the 63 Hz octave 2.5 dB under 500 Hz, and
      // the kick, thinner in 40-100 Hz, only 2 dB over the bass there.
      {"a light bottom",
       {{"kick", "from 200\n  to 75\n  decay 10\n  click 0.5\n  tick 1.5\n  length 0.3\n  peak 1\n  volume 64"},
        {"bass", "A-1:6"}},
       {"bottom under the kick", "kick over bass"}},
      {"a faint click", {{"kick", Kick(0.5, 0.5)}}, {"kick click"}},
      {"a click just loud enough", {{"kick", Kick(0.5, 1.2)}}, {}},
      {"a kick without its click", {{"kick", Kick(0, 0)}}, {"kick click"}},
      {"faint hats", {{"hats", "(x:2)*16"}}, {"hats against snare"}},
      {"hats of noise", {{"hat", "metal 0\n  cutoff 6500"}}, {"hat partials"}},
      {"hats played an octave down, nothing over 11 kHz", {{"hats", "(C-3:40)*16"}}, {"hat partials"}},
      {"a crash of noise", {{"crash", "metal 0\n  length 1\n  decay 3"}}, {"crash partials"}},
      {"a faint riser", {{"rise", "x:4"}}, {"risers"}},
  };
  for (const Case& c : cases) {
    Song song = ParseSong(Band(c.change), "band.song");
    Bytes module = WriteXm(CompileSong(song, "band.song"));
    songcheck::Render render = songcheck::RenderModule(module, -1);
    ASSERT_TRUE(render.complete) << c.what;
    songcheck::Report report = songcheck::CheckSong(song, render, song.Positions(), module);
    std::set<std::string> failing;
    for (const songcheck::Report::Verdict& verdict : report.verdicts)
      if (!verdict.ok && instruments.count(verdict.name)) failing.insert(verdict.name);
    EXPECT_EQ(failing, c.failing) << c.what << "\n" << report.text;
  }
}

// A last peak carries a new voice when it strikes a tonal instrument the first peak does not:
// a cymbal or a drum added is no new voice.
TEST(SongCheck, NewVoicesAreTonalInstrumentsTheFirstPeakLacks) {
  const std::string text =
      "tempo 105\ninstrument pad\n  recipe pad\nend\ninstrument choir\n  recipe pad\nend\ninstrument crash\n"
      "  recipe hat\nend\ninstrument tom\n  recipe kick\nend\n"
      "track pad 1 pad\ntrack fx 1 crash\n"
      "pattern plain 16\n  pad step 16 : D-4\npattern cymbal 16\n  pad step 16 : D-4\n  fx step 8 : x\n  fx tom step 8 : x\n"
      "pattern sung 16\n  pad choir step 16 : D-4\norder all : plain cymbal sung\n";
  Song song = ParseSong(text, "s.song");
  EXPECT_EQ(songcheck::NewVoices(song, {0, 0}, {1, 1}), std::vector<std::string>{});
  EXPECT_EQ(songcheck::NewVoices(song, {0, 1}, {2, 2}), std::vector<std::string>{"choir"});
  EXPECT_EQ(songcheck::NewVoices(song, {1, 2}, {0, 0}), std::vector<std::string>{});
}

// A render of some channels alone holds their sound and none of the others'.
TEST(SongCheck, RendersChannelsAlone) {
  const std::string text =
      "tempo 105\ninstrument b\n  recipe fm\nend\ntrack low 1 b\ntrack high 1 b\n"
      "pattern p 16\n  low step 16 : A-2\n  high step 16 : A-5\norder all : p p\n";
  Song song = ParseSong(text, "s.song");
  Bytes module = WriteXm(CompileSong(song, "s.song"));
  songcheck::Render both = songcheck::RenderModule(module, -1), low = songcheck::RenderModule(module, -1, {0});
  ASSERT_TRUE(both.complete);
  ASSERT_TRUE(low.complete);
  EXPECT_EQ(low.left.size(), both.left.size());
  EXPECT_EQ(both.positionStart.size(), 2u);
  EXPECT_EQ(both.positionRows, (std::vector<int>{16, 16}));
  std::vector<double> lowSpectrum = songcheck::MidSpectrum(low.left, low.right, 0, low.left.size());
  std::vector<double> bothSpectrum = songcheck::MidSpectrum(both.left, both.right, 0, both.left.size());
  EXPECT_NEAR(songcheck::StrongestPartialHz(lowSpectrum, 20, 2000), 110, 6);
  EXPECT_GT(songcheck::BandDb(bothSpectrum, 850, 910) - songcheck::BandDb(lowSpectrum, 850, 910), 30);
}

// A module measured without its song text: the sections its order shows, cut where a new
// part follows a repeat.
TEST(SongCheck, ModuleSectionsFromTheOrder) {
  const std::string text =
      "tempo 125\ninstrument b\n  recipe fm\nend\ntrack t 1 b\n"
      "pattern a 16\n  t step 4 : A-4 C-5 E-5 A-5\npattern b 16\n  t step 4 : D-4 F-4 A-4 D-5\n"
      "pattern c 16\n  t step 8 : E-4 B-4\norder all : a b a b c c a\n";
  Song song = ParseSong(text, "s.song");
  songcheck::Render render = songcheck::RenderModule(WriteXm(CompileSong(song, "s.song")), -1);
  ASSERT_TRUE(render.complete);
  songcheck::Report report = songcheck::CheckModule(render);
  EXPECT_NE(report.text.find("order 0-3"), std::string::npos) << report.text;
  EXPECT_NE(report.text.find("order 4-6"), std::string::npos) << report.text;
  EXPECT_NE(report.text.find("whole module:"), std::string::npos) << report.text;
}

// Another player's render comes back as written: 16-bit samples from our own writer, 32-bit
// float ones as openmpt123 writes them; another rate, mono or a file without sound is refused.
TEST(SongCheck, ReadsTheRendersOfOtherPlayers) {
  const std::string dir = ::testing::TempDir();
  songcheck::Render render;
  render.left = Sine(440, 0.5, 0.1);
  render.right = Sine(660, 0.25, 0.1);
  ASSERT_TRUE(songcheck::WriteWav(dir + "/pcm.wav", render));
  std::vector<float> left, right;
  ASSERT_EQ(songcheck::ReadWav(dir + "/pcm.wav", left, right), "");
  ASSERT_EQ(left.size(), render.left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    EXPECT_NEAR(left[i], render.left[i], 1.0 / 32768);
    EXPECT_NEAR(right[i], render.right[i], 1.0 / 32768);
  }
  auto write = [&](const std::string& name, int format, int channels, uint32_t rate, int bits,
                   const std::vector<float>& samples) {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    auto le = [&](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), f);
    };
    const uint32_t data = uint32_t(samples.size() * 4);
    std::fwrite("RIFF", 1, 4, f);
    le(4 + 26 + 12 + 8 + data, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    le(18, 4), le(uint32_t(format), 2), le(uint32_t(channels), 2), le(rate, 4), le(rate * 4 * uint32_t(channels), 4);
    le(uint32_t(4 * channels), 2), le(uint32_t(bits), 2), le(0, 2);
    std::fwrite("fact", 1, 4, f);  // a chunk to step over
    le(4, 4), le(uint32_t(samples.size()), 4);
    std::fwrite("data", 1, 4, f);
    le(data, 4);
    for (float v : samples) {
      uint32_t word;
      std::memcpy(&word, &v, 4);
      le(word, 4);
    }
    std::fclose(f);
  };
  const std::vector<float> frames = {0.5f, -0.25f, 0.125f, 1.0f};
  write("float.wav", 3, 2, kRate, 32, frames);
  ASSERT_EQ(songcheck::ReadWav(dir + "/float.wav", left, right), "");
  EXPECT_EQ(left, (std::vector<float>{0.5f, 0.125f}));
  EXPECT_EQ(right, (std::vector<float>{-0.25f, 1.0f}));
  write("rate.wav", 3, 2, 48000, 32, frames);
  write("mono.wav", 3, 1, kRate, 32, frames);
  for (const char* name : {"rate.wav", "mono.wav", "missing.wav"})
    EXPECT_NE(songcheck::ReadWav(dir + "/" + name, left, right), "") << name;
}

}  // namespace
