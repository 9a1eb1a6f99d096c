// The synthesised instruments play in tune: a note named in a pattern sounds at its pitch
// whatever rate, loop length and base note its sample was made with.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tools/assets/song.h"
#include "tools/assets/song_compile.h"
#include "tools/assets/synth_recipes.h"

namespace {

// The pitch heard when one note of a one-instrument song plays, from the rising zero crossings
// (placed between samples by interpolation) from 0.2 s to 1.2 s after the note starts.
double HeardFrequency(const std::string& settings, const std::string& note) {
  std::string text = "instrument tone\n" + settings +
                     "  envelope 0:0 2:64* 3:0\nend\ntrack t 1 tone\npattern p 64\n  t step 64 : " +
                     note + "\norder s : p\n";
  Bytes bytes = WriteXm(CompileSong(ParseSong(text, "tone.song"), "tone.song"));
  xmp_context context = xmp_create_context();
  EXPECT_EQ(xmp_load_module_from_memory(context, bytes.data(), long(bytes.size())), 0);
  xmp_start_player(context, 44100, XMP_FORMAT_MONO);
  xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
  std::vector<int16_t> pcm;
  xmp_frame_info frame;
  while (pcm.size() < 44100 * 6 / 5 + 1 && xmp_play_frame(context) == 0) {
    xmp_get_frame_info(context, &frame);
    const int16_t* s = static_cast<const int16_t*>(frame.buffer);
    pcm.insert(pcm.end(), s, s + frame.buffer_size / 2);
  }
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 8820; i + 1 < pcm.size() && i < 44100 * 6 / 5; ++i) {
    if (pcm[i] < 0 && pcm[i + 1] >= 0) {
      double at = i + double(-pcm[i]) / (pcm[i + 1] - pcm[i]);
      if (first < 0) first = at;
      else ++crossings;
      last = at;
    }
  }
  return crossings > 0 ? crossings * 44100.0 / (last - first) : 0;
}

// The one sample of an instrument made from `settings`.
std::vector<int16_t> MakeSample(const std::string& settings) {
  std::string text = "instrument drum\n" + settings + "end\ntrack t 1 drum\npattern p 1\n  t : x\norder s : p\n";
  XmModule module = CompileSong(ParseSong(text, "drum.song"), "drum.song");
  return module.instruments.at(0).samples.at(0).data;
}

// Energy share of a band [low, high) Hz of a drum's sample (made at kDrumRate), from its
// spectrum.
double BandShare(const std::vector<int16_t>& data, double low, double high) {
  const size_t n = std::min<size_t>(data.size(), 4096);
  double band = 0, total = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
      re += data[i] * std::cos(2 * std::numbers::pi * double(k * i) / double(n));
      im -= data[i] * std::sin(2 * std::numbers::pi * double(k * i) / double(n));
    }
    double power = re * re + im * im, hz = double(k) * kDrumRate / double(n);
    total += power;
    if (hz >= low && hz < high) band += power;
  }
  return band / total;
}

// A hat's high-pass follows its cutoff all the way up: once, every cutoff above a sixth of the
// sample rate gave the same sound.
TEST(SongInstruments, HatCutoffIsTheCutoffHeard) {
  const char* base = "  recipe hat\n  metal 0\n  decay 20\n  length 0.2\n  cutoff ";
  double previous = 2;
  for (int cutoff : {4000, 6000, 8000, 11000, 14000}) {
    std::vector<int16_t> sample = MakeSample(base + std::to_string(cutoff) + "\n");
    double below = BandShare(sample, 0, 3000);
    EXPECT_LT(below, previous * 0.9) << "cutoff " << cutoff << " Hz";
    previous = below;
  }
  EXPECT_NE(MakeSample(std::string(base) + "11000\n"), MakeSample(std::string(base) + "14000\n"));
}

// The kick's tick and the snare's crack put energy where they are asked to.
TEST(SongInstruments, KickTickAndSnareCrackSoundInTheirBands) {
  const std::string kick = "  recipe kick\n  length 0.3\n  click 0\n";
  EXPECT_GT(BandShare(MakeSample(kick + "  tick 0.7\n  tickhz 3000\n"), 2000, 4000),
            4 * BandShare(MakeSample(kick), 2000, 4000));
  const std::string snare = "  recipe snare\n  length 0.3\n  noise 0.5\n  colour 8000\n";
  EXPECT_GT(BandShare(MakeSample(snare + "  crack 1.2\n  crackhz 1900\n"), 1000, 3000),
            2 * BandShare(MakeSample(snare), 1000, 3000));
}

// The drums are made at the output's rate and play at it: an XM player sounds C-4 at
// 8363 * 2^((relative note + finetune / 128) / 12) Hz, which must be the rate they were made
// at, and at least 44.1 kHz so that nothing up to 20 kHz is cut off.
TEST(SongInstruments, DrumsAreMadeAndPlayedAtTheOutputsRate) {
  for (const char* recipe : {"kick", "snare", "hat", "noise"}) {
    const std::string text = std::string("instrument d\n  recipe ") + recipe + "\nend\ntrack t 1 d\npattern p 16\n  t : x (.)*15\norder all : p\n";
    XmModule module = CompileSong(ParseSong(text, "drum.song"), "drum.song");
    const XmSample& sample = module.instruments.at(0).samples.at(0);
    const double rate = 8363 * std::pow(2.0, (sample.relativeNote + sample.finetune / 128.0) / 12);
    EXPECT_NEAR(rate, kDrumRate, 0.01) << recipe;
    EXPECT_GE(rate, 44100) << recipe;
  }
  // A hat's noise high-passed at 14 kHz reaches up to 20 kHz, which a sample at the tonal
  // instruments' rate cannot hold.
  EXPECT_GT(BandShare(MakeSample("  recipe hat\n  metal 0\n  cutoff 14000\n"), 16700, 20000), 0.2);
}

// The shimmer is a bank of partials from 5 kHz up to 19 kHz: over a hat of noise high-passed
// at 14 kHz, it brings the energy between 5 and 12 kHz, and none above 19.5 kHz.
TEST(SongInstruments, HatShimmerRingsFromFiveToNineteenKilohertz) {
  const std::string hat = "  recipe hat\n  metal 0\n  decay 30\n  length 0.3\n  cutoff 14000\n";
  const std::vector<int16_t> plain = MakeSample(hat), ringing = MakeSample(hat + "  shimmer 1\n");
  EXPECT_GT(BandShare(ringing, 5000, 12000), BandShare(plain, 5000, 12000) + 0.2);
  EXPECT_LT(BandShare(ringing, 19500, 22000), BandShare(plain, 19500, 22000));
}

// FM with feedback, or with carrier and modulator at one ratio, has a constant term; the
// samples come without it, so a note neither starts nor stops on an offset.
TEST(SongInstruments, FmSamplesCarryNoOffset) {
  for (const char* settings : {"  recipe fm\n  ratio 1\n  index 2.6\n  indexdecay 0.1\n  feedback 0.4\n  decay 0.2\n  length 3\n",
                               "  recipe fm\n  ratio 1\n  index 4\n  feedback 0.8\n  decay 1\n  length 1\n"}) {
    std::vector<int16_t> sample = MakeSample(settings);
    double sum = 0, squares = 0;
    for (int16_t v : sample) sum += v, squares += double(v) * v;
    double mean = sum / double(sample.size()), rms = std::sqrt(squares / double(sample.size()));
    EXPECT_LT(std::fabs(mean), 0.005 * rms) << settings;
  }
}

double Cents(double heard, double wanted) { return 1200 * std::log2(heard / wanted); }

TEST(SongInstruments, NotesSoundAtTheirNames) {
  struct Case {
    const char* what;
    const char* settings;
    const char* note;
    int number;
  };
  const Case cases[] = {
      {"sine FM one-shot made at C-5", "  recipe fm\n  base C-5\n  index 0\n  decay 0\n  length 3\n", "A-4", 58},
      {"sine FM one-shot played high", "  recipe fm\n  base C-4\n  index 0\n  decay 0\n  length 6\n", "A-5", 70},
      {"sine FM one-shot made at C-4", "  recipe fm\n  base C-4\n  index 0\n  decay 0\n  length 6\n", "E-5", 65},
      {"looped pad, one voice", "  recipe pad\n  base C-4\n  voices 1\n  cutoff 60\n", "A-4", 58},
      {"looped pad, odd base", "  recipe pad\n  base F#3\n  voices 1\n  cutoff 60\n  loop 0.7\n", "D-4", 51},
      {"looped bass", "  recipe bass\n  base C-2\n  saw 0\n", "A-2", 34},
      {"looped bass, low", "  recipe bass\n  base C-2\n  saw 0\n", "D-1", 15},
  };
  for (const Case& c : cases) {
    double heard = HeardFrequency(c.settings, c.note);
    EXPECT_NEAR(Cents(heard, NoteFrequency(c.number)), 0.0, 2.0)
        << c.what << ": " << c.note << " heard at " << heard << " Hz";
  }
}

TEST(SongInstruments, NoteFrequenciesFollowEqualTemperament) {
  EXPECT_DOUBLE_EQ(NoteFrequency(58), 440.0);
  EXPECT_NEAR(NoteFrequency(49), 261.6256, 1e-4);
  EXPECT_NEAR(NoteFrequency(70), 880.0, 1e-9);
  EXPECT_NEAR(NoteFrequency(46), 220.0, 1e-9);
}

}  // namespace
