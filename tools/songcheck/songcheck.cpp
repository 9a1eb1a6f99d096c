#include "tools/songcheck/songcheck.h"

#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace songcheck {

namespace {

constexpr double kPi = 3.14159265358979323846;

double PowerDb(double meanSquare) { return 10 * std::log10(meanSquare + 1e-20); }

// A biquad in direct form I; coefficients normalised so that a0 = 1.
struct Biquad {
  double b0, b1, b2, a1, a2;
};

// The two stages of BS.1770's K weighting (a high shelf for the head, a high-pass for the
// low end), from their analogue prototypes so that they hold at any sample rate.
Biquad HeadShelf(double rate) {
  const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
  double k = std::tan(kPi * f0 / rate);
  double vh = std::pow(10.0, gain / 20), vb = std::pow(vh, 0.4996667741545416);
  double a0 = 1 + k / q + k * k;
  return {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
          2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}
Biquad LowCut(double rate) {
  const double f0 = 38.13547087602444, q = 0.5003270373238773;
  double k = std::tan(kPi * f0 / rate);
  double a0 = 1 + k / q + k * k;
  return {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

// The inner loops of the measures (the FFT, the K weighting, the true peak's interpolation)
// work on plain arrays and, under GCC, are optimised in unoptimised sanitizer builds too: the
// tests run there, and these loops hold nearly all of the measures' time.
#if defined(__GNUC__) && !defined(__clang__)
#define QM_HOT_LOOP __attribute__((optimize("O2")))
#else
#define QM_HOT_LOOP
#endif

// An in-place radix-2 FFT of n = 2^k points (at most 8192).
QM_HOT_LOOP void Fft(double* re, double* im, size_t n) {
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      const double r = re[i], m = im[i];
      re[i] = re[j], im[i] = im[j];
      re[j] = r, im[j] = m;
    }
  }
  // The twiddles of the largest size, made once: every smaller size takes every so many of
  // them.
  constexpr size_t kLargest = 8192;
  static const std::vector<double> cosines = [] {
    std::vector<double> table(kLargest / 2);
    for (size_t k = 0; k < kLargest / 2; ++k) table[k] = std::cos(2 * kPi * double(k) / double(kLargest));
    return table;
  }();
  static const std::vector<double> sines = [] {
    std::vector<double> table(kLargest / 2);
    for (size_t k = 0; k < kLargest / 2; ++k) table[k] = -std::sin(2 * kPi * double(k) / double(kLargest));
    return table;
  }();
  const double* c = cosines.data();
  const double* sn = sines.data();
  for (size_t len = 2; len <= n; len <<= 1) {
    const size_t half = len / 2, stride = kLargest / len;
    for (size_t i = 0; i < n; i += len) {
      for (size_t k = 0; k < half; ++k) {
        double wr = c[k * stride], wi = sn[k * stride];
        size_t a = i + k, b = a + half;
        double vr = re[b] * wr - im[b] * wi, vi = re[b] * wi + im[b] * wr;
        re[b] = re[a] - vr;
        im[b] = im[a] - vi;
        re[a] += vr;
        im[a] += vi;
      }
    }
  }
}

const char* const kNames[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
int PitchClass(int note) { return (note - 1) % 12; }

int TrackIndex(const Song& song, const std::string& name) {
  for (size_t t = 0; t < song.tracks.size(); ++t)
    if (song.tracks[t].name == name) return int(t);
  return -1;
}

// One bar of the score: the steps of every track over its sixteen rows.
struct Bar {
  int section = 0;
  int barInSection = 0;
  std::vector<const std::vector<SongStep>*> tracks;  // per track: the pattern's steps or null
  int firstRow = 0, rows = 16;
};

std::vector<Bar> Bars(const Song& song, int stopPosition) {
  std::vector<Bar> bars;
  for (int position = 0; position < stopPosition && position < song.Positions(); ++position) {
    const SongSection* section = song.SectionAt(position);
    const SongPattern& pattern = song.patterns[section->patterns[position - section->firstPosition]];
    int sectionIndex = int(section - song.sections.data());
    for (int row = 0; row < pattern.rows; row += 16) {
      Bar bar;
      bar.section = sectionIndex;
      bar.barInSection = bars.empty() || bars.back().section != sectionIndex ? 0 : bars.back().barInSection + 1;
      bar.firstRow = row;
      bar.rows = std::min(16, pattern.rows - row);
      for (const std::vector<SongStep>& steps : pattern.tracks) bar.tracks.push_back(steps.empty() ? nullptr : &steps);
      bars.push_back(bar);
    }
  }
  return bars;
}

// Struck notes of one track in one bar: (row in the bar, note).
std::vector<std::pair<int, int>> Struck(const Bar& bar, int track) {
  std::vector<std::pair<int, int>> notes;
  if (track < 0 || !bar.tracks[track]) return notes;
  for (int r = 0; r < bar.rows; ++r) {
    const SongStep& step = (*bar.tracks[track])[bar.firstRow + r];
    if (step.kind == SongStep::kNotes) notes.emplace_back(r, int(step.notes[0]));
  }
  return notes;
}

// The harmony of each bar: its root, the bass's pitch class at the bar's start (or the first
// struck in the bar) while the pad holds a chord; "" when either is silent. A loop is heard as
// its roots: the same progression voiced anew, or with a sus resolving, is the same loop.
std::vector<std::string> Harmony(const Song& song, const std::vector<Bar>& bars) {
  int pad = TrackIndex(song, "pad"), bass = TrackIndex(song, "bass");
  std::vector<std::string> labels;
  std::set<int> chord;
  int root = -1;
  for (const Bar& bar : bars) {
    std::set<int> barChord = chord;
    int barRoot = root;
    bool chordAtStart = !chord.empty(), rootAtStart = root >= 0;
    for (int r = 0; r < bar.rows; ++r) {
      if (pad >= 0 && bar.tracks[pad]) {
        const SongStep& step = (*bar.tracks[pad])[bar.firstRow + r];
        if (step.kind == SongStep::kOff) chord.clear();
        if (step.kind == SongStep::kNotes && step.chord) {
          chord.clear();
          for (uint8_t n : step.notes) chord.insert(PitchClass(n));
        }
        if (r == 0 || !chordAtStart) barChord = chord, chordAtStart = !chord.empty();
      }
      if (bass >= 0 && bar.tracks[bass]) {
        const SongStep& step = (*bar.tracks[bass])[bar.firstRow + r];
        if (step.kind == SongStep::kOff) root = -1;
        if (step.kind == SongStep::kNotes) root = PitchClass(step.notes[0]);
        if (r == 0 || !rootAtStart) barRoot = root, rootAtStart = root >= 0;
      }
    }
    std::string label;
    if (!barChord.empty() && barRoot >= 0) label = kNames[barRoot];
    labels.push_back(label);
  }
  return labels;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : " ") + p;
  return text;
}

bool IsDrum(const SongInstrument& instrument) {
  return instrument.recipe == "kick" || instrument.recipe == "snare" || instrument.recipe == "hat" ||
         instrument.recipe == "noise";
}

}  // namespace

bool WriteWav(const std::string& path, const Render& render) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), f);
  };
  uint32_t data = uint32_t(render.left.size() * 4);
  std::fwrite("RIFF", 1, 4, f);
  le(36 + data, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  le(16, 4), le(1, 2), le(2, 2), le(kRate, 4), le(kRate * 4, 4), le(4, 2), le(16, 2);
  std::fwrite("data", 1, 4, f);
  le(data, 4);
  for (size_t i = 0; i < render.left.size(); ++i) {
    le(uint32_t(uint16_t(int16_t(std::lround(render.left[i] * 32768.0f)))), 2);
    le(uint32_t(uint16_t(int16_t(std::lround(render.right[i] * 32768.0f)))), 2);
  }
  return std::fclose(f) == 0;
}

std::string ReadWav(const std::string& path, std::vector<float>& left, std::vector<float>& right) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "cannot open " + path;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  auto le = [&](size_t at, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
    return v;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
    return path + " is no WAV file";
  int format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = le(at + 4, 4);
    const size_t body = at + 8, length = std::min<size_t>(size, bytes.size() - body);
    if (!std::memcmp(bytes.data() + at, "fmt ", 4) && length >= 16) {
      format = int(le(body, 2)), channels = int(le(body + 2, 2)), rate = le(body + 4, 4), bits = int(le(body + 14, 2));
      if (format == 0xFFFE && length >= 26) format = int(le(body + 24, 2));  // the extensible form's sub-format
    } else if (!std::memcmp(bytes.data() + at, "data", 4)) {
      if (channels != 2 || rate != uint32_t(kRate) || !((format == 1 && bits == 16) || (format == 3 && bits == 32)))
        return path + ": not 44.1 kHz stereo in 16-bit or 32-bit float samples";
      const size_t frames = length / (bits == 16 ? 4 : 8);
      left.resize(frames);
      right.resize(frames);
      for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
          float v;
          if (bits == 16) {
            v = float(int16_t(uint16_t(le(body + 4 * i + 2 * size_t(c), 2)))) / 32768.0f;
          } else {
            uint32_t word = le(body + 8 * i + 4 * size_t(c), 4);
            std::memcpy(&v, &word, 4);
          }
          (c ? right : left)[i] = v;
        }
      }
      return "";
    }
    at = body + size + (size & 1);
  }
  return path + " has no sound in it";
}

bool Playable(const std::vector<uint8_t>& module) {
  xmp_context context = xmp_create_context();
  const bool loaded = xmp_load_module_from_memory(context, module.data(), long(module.size())) == 0;
  if (loaded) xmp_release_module(context);
  xmp_free_context(context);
  return loaded;
}

Render RenderModule(const std::vector<uint8_t>& module, int stopPosition, const std::vector<int>& channels) {
  Render render;
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, module.data(), long(module.size())) != 0) {
    xmp_free_context(context);
    return render;
  }
  xmp_start_player(context, kRate, 0);
  xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
  if (!channels.empty())
    for (int c = 0; c < XMP_MAX_CHANNELS; ++c)
      xmp_channel_mute(context, c, std::find(channels.begin(), channels.end(), c) == channels.end() ? 1 : 0);
  xmp_frame_info frame;
  while (xmp_play_frame(context) == 0) {
    xmp_get_frame_info(context, &frame);
    if (frame.loop_count > 0) break;
    while (int(render.positionStart.size()) <= frame.pos) {
      render.positionStart.push_back(render.left.size());
      render.positionPattern.push_back(frame.pattern);
      render.positionRows.push_back(frame.num_rows);
    }
    if (stopPosition >= 0 && frame.pos >= stopPosition) {
      render.complete = true;
      break;
    }
    const int16_t* samples = static_cast<const int16_t*>(frame.buffer);
    const size_t frames = size_t(frame.buffer_size / 4), at = render.left.size();
    render.left.resize(at + frames);
    render.right.resize(at + frames);
    float* l = render.left.data() + at;
    float* r = render.right.data() + at;
    for (size_t i = 0; i < frames; ++i) {
      l[i] = samples[2 * i] / 32768.0f;
      r[i] = samples[2 * i + 1] / 32768.0f;
    }
  }
  // Played to its end: the order ran out or turned back.
  if (stopPosition < 0) render.complete = !render.left.empty();
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  return render;
}

namespace {

// K-weighted squares of both channels summed over 100 ms steps, for the loudness figures.
// One biquad in direct form I over a channel, in place.
QM_HOT_LOOP void Filter(const Biquad& q, double* x, size_t n) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double y = q.b0 * x[i] + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
    x2 = x1, x1 = x[i], y2 = y1, y1 = y;
    x[i] = y;
  }
}

QM_HOT_LOOP void SumSquares(const double* l, const double* r, size_t steps, size_t step, double* sums) {
  for (size_t k = 0; k < steps; ++k) {
    double sum = 0;
    for (size_t i = k * step; i < (k + 1) * step; ++i) sum += l[i] * l[i] + r[i] * r[i];
    sums[k] = sum;
  }
}

std::vector<double> WeightedSteps(const std::vector<float>& left, const std::vector<float>& right, size_t from,
                                  size_t to) {
  const size_t step = kRate / 10, n = to > from ? to - from : 0;
  std::vector<double> l(left.begin() + long(from), left.begin() + long(from + n)),
      r(right.begin() + long(from), right.begin() + long(from + n));
  const Biquad shelf = HeadShelf(kRate), cut = LowCut(kRate);
  for (std::vector<double>* channel : {&l, &r}) {
    Filter(shelf, channel->data(), n);
    Filter(cut, channel->data(), n);
  }
  std::vector<double> steps(n / step);
  SumSquares(l.data(), r.data(), steps.size(), step, steps.data());
  return steps;
}

// Mean squares of blocks of `length` steps, one block every step.
std::vector<double> Blocks(const std::vector<double>& steps, size_t length) {
  std::vector<double> blocks;
  double sum = 0;
  for (size_t b = 0; b < steps.size(); ++b) {
    sum += steps[b];
    if (b >= length) sum -= steps[b - length];
    if (b + 1 >= length) blocks.push_back(std::max(0.0, sum) / double(length * (kRate / 10)));
  }
  return blocks;
}

double Lufs(double meanSquare) { return -0.691 + 10 * std::log10(meanSquare + 1e-20); }

}  // namespace

double IntegratedLoudness(const std::vector<float>& left, const std::vector<float>& right,
                          size_t from, size_t to) {
  // 400 ms blocks, every 100 ms.
  std::vector<double> blocks = Blocks(WeightedSteps(left, right, from, to), 4);
  auto gatedMean = [&](double gate) {
    double total = 0;
    int n = 0;
    for (double z : blocks)
      if (Lufs(z) > gate) total += z, ++n;
    return n ? total / n : 0.0;
  };
  double absolute = gatedMean(-70);
  if (absolute <= 0) return -70;
  return Lufs(gatedMean(Lufs(absolute) - 10));
}

double LoudnessRange(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to) {
  // Short-term loudness: 3 s blocks, every 100 ms.
  std::vector<double> blocks = Blocks(WeightedSteps(left, right, from, to), 30);
  std::vector<double> passed;
  double total = 0;
  for (double z : blocks)
    if (Lufs(z) > -70) passed.push_back(z), total += z;
  if (passed.empty()) return 0;
  const double gate = Lufs(total / double(passed.size())) - 20;
  std::vector<double> levels;
  for (double z : passed)
    if (Lufs(z) > gate) levels.push_back(Lufs(z));
  std::sort(levels.begin(), levels.end());
  auto percentile = [&](double p) { return levels[size_t(std::lround(p * double(levels.size() - 1)))]; };
  return percentile(0.95) - percentile(0.10);
}

namespace {

// The largest magnitude of the phases between the samples of `s` where either neighbour
// reaches `worth`.
QM_HOT_LOOP double LargestBetween(const float* s, size_t n, const double (*taps)[48], double worth) {
  constexpr int kTaps = 48, kPhases = 4;
  double largest = 0;
  for (size_t i = kTaps; i + kTaps < n; ++i) {
    // The phases fall between s[i - 1] and s[i].
    if (std::fabs(s[i - 1]) < worth && std::fabs(s[i]) < worth) continue;
    for (int p = 1; p < kPhases; ++p) {
      double v = 0;
      for (int k = 0; k < kTaps; ++k) v += taps[p][k] * s[i + kTaps / 2 - 1 - k];
      largest = std::max(largest, std::fabs(v));
    }
  }
  return largest;
}

}  // namespace

double TruePeakDb(const std::vector<float>& left, const std::vector<float>& right) {
  // Four phases of a Hann-windowed sinc, 48 taps each.
  constexpr int kTaps = 48, kPhases = 4;
  double taps[kPhases][kTaps];
  for (int p = 0; p < kPhases; ++p) {
    for (int k = 0; k < kTaps; ++k) {
      double x = (k - kTaps / 2 + 1) - double(p) / kPhases;
      double sinc = x == 0 ? 1 : std::sin(kPi * x) / (kPi * x);
      double window = 0.5 + 0.5 * std::cos(kPi * x / (kTaps / 2));
      taps[p][k] = sinc * window;
    }
  }
  double largest = 0;
  for (const std::vector<float>* channel : {&left, &right})
    for (float v : *channel) largest = std::max(largest, double(std::fabs(v)));
  // Between two samples a band-limited signal rises at most a few decibels above them, so only
  // the stretches within 12 dB of the largest sample are worth interpolating.
  const double worth = largest / 4;
  for (const std::vector<float>* channel : {&left, &right})
    largest = std::max(largest, LargestBetween(channel->data(), channel->size(), taps, worth));
  return 20 * std::log10(largest + 1e-20);
}

std::vector<double> OctaveBandsDb(const std::vector<float>& left, const std::vector<float>& right,
                                  size_t from, size_t to, const std::vector<double>& centres) {
  constexpr size_t kSize = 8192;
  std::vector<double> power(kSize / 2 + 1, 0.0), window(kSize);
  for (size_t i = 0; i < kSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / kSize);
  std::vector<double> re(kSize), im(kSize);
  for (size_t start = from; start + kSize <= to; start += kSize / 2) {
    for (const std::vector<float>* channel : {&left, &right}) {
      const float* samples = channel->data() + start;
      for (size_t i = 0; i < kSize; ++i) re[i] = samples[i] * window[i], im[i] = 0;
      Fft(re.data(), im.data(), kSize);
      for (size_t k = 0; k <= kSize / 2; ++k) power[k] += re[k] * re[k] + im[k] * im[k];
    }
  }
  std::vector<double> bands;
  for (double centre : centres) {
    double low = centre / std::sqrt(2.0), high = centre * std::sqrt(2.0), sum = 0;
    for (size_t k = 0; k <= kSize / 2; ++k) {
      double hz = double(k) * kRate / kSize;
      if (hz >= low && hz < high) sum += power[k];
    }
    bands.push_back(PowerDb(sum / double(kSize) / double(kSize)));
  }
  return bands;
}

double SideToMidDb(const std::vector<float>& left, const std::vector<float>& right, size_t from,
                   size_t to) {
  double mid = 0, side = 0;
  for (size_t i = from; i < to; ++i) {
    double m = (left[i] + right[i]) / 2, s = (left[i] - right[i]) / 2;
    mid += m * m;
    side += s * s;
  }
  return PowerDb(side) - PowerDb(mid);
}

double RmsDb(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(left[i]) * left[i] + double(right[i]) * right[i];
  return PowerDb(to > from ? sum / double(2 * (to - from)) : 0);
}

std::vector<double> MidSpectrum(const std::vector<float>& left, const std::vector<float>& right, size_t from,
                                size_t to) {
  std::vector<double> power(kSpectrumSize / 2 + 1, 0.0), window(kSpectrumSize);
  for (size_t i = 0; i < kSpectrumSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / kSpectrumSize);
  std::vector<double> re(kSpectrumSize), im(kSpectrumSize);
  size_t windows = 0;
  for (size_t start = from; start + kSpectrumSize <= to; start += kSpectrumSize / 2, ++windows) {
    for (size_t i = 0; i < kSpectrumSize; ++i)
      re[i] = 0.5 * (double(left[start + i]) + double(right[start + i])) * window[i], im[i] = 0;
    Fft(re.data(), im.data(), kSpectrumSize);
    for (size_t k = 0; k <= kSpectrumSize / 2; ++k) power[k] += re[k] * re[k] + im[k] * im[k];
  }
  for (double& p : power) p /= double(std::max<size_t>(1, windows)) * double(kSpectrumSize) * double(kSpectrumSize);
  return power;
}

double MedianCentroidHz(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to) {
  std::vector<double> window(kSpectrumSize), re(kSpectrumSize), im(kSpectrumSize), centroids;
  for (size_t i = 0; i < kSpectrumSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / kSpectrumSize);
  for (size_t start = from; start + kSpectrumSize <= to; start += kSpectrumSize / 2) {
    double energy = 0;
    for (size_t i = 0; i < kSpectrumSize; ++i) {
      const double mid = 0.5 * (double(left[start + i]) + double(right[start + i]));
      energy += mid * mid;
      re[i] = mid * window[i], im[i] = 0;
    }
    if (PowerDb(energy / double(kSpectrumSize)) < -70) continue;
    Fft(re.data(), im.data(), kSpectrumSize);
    double weighted = 0, total = 0;
    for (size_t k = 1; k <= kSpectrumSize / 2; ++k) {
      const double power = re[k] * re[k] + im[k] * im[k];
      weighted += power * double(k) * kRate / double(kSpectrumSize);
      total += power;
    }
    if (total > 0) centroids.push_back(weighted / total);
  }
  if (centroids.empty()) return 0;
  std::sort(centroids.begin(), centroids.end());
  return centroids[centroids.size() / 2];
}

double BandDb(const std::vector<double>& spectrum, double low, double high) {
  const double binHz = double(kRate) / double(2 * (spectrum.size() - 1));
  double sum = 0;
  for (size_t k = 0; k < spectrum.size(); ++k) {
    double hz = double(k) * binHz;
    if (hz >= low && hz < high) sum += spectrum[k];
  }
  return PowerDb(sum);
}

std::vector<double> MidOctavesDb(const std::vector<float>& left, const std::vector<float>& right, size_t from,
                                 size_t to, const std::vector<double>& centres) {
  std::vector<double> spectrum = MidSpectrum(left, right, from, to), bands;
  for (double centre : centres) bands.push_back(BandDb(spectrum, centre / std::sqrt(2.0), centre * std::sqrt(2.0)));
  return bands;
}

double StrongestPartialHz(const std::vector<double>& spectrum, double low, double high) {
  const double binHz = double(kRate) / double(2 * (spectrum.size() - 1));
  size_t best = 0;
  for (size_t k = 1; k < spectrum.size(); ++k) {
    double hz = double(k) * binHz;
    if (hz >= low && hz < high && (!best || spectrum[k] > spectrum[best])) best = k;
  }
  return double(best) * binHz;
}

double FlatnessDb(const std::vector<double>& spectrum, double low, double high) {
  const double binHz = double(kRate) / double(2 * (spectrum.size() - 1));
  double logSum = 0, sum = 0;
  size_t n = 0;
  for (size_t k = 0; k < spectrum.size(); ++k) {
    double hz = double(k) * binHz;
    if (hz < low || hz >= high) continue;
    logSum += std::log(spectrum[k] + 1e-30), sum += spectrum[k], ++n;
  }
  if (!n || sum <= 0) return 0;
  return 10 * std::log10(std::exp(logSum / double(n)) / (sum / double(n)));
}

std::vector<double> HitSpectrum(const std::vector<float>& left, const std::vector<float>& right,
                                const std::vector<size_t>& hits, size_t length) {
  // 4096 points hold the 50 ms of a hit with room to spare (10.8 Hz a bin). The window opens
  // within a millisecond, so a beater's click at the very start counts, and closes over the
  // last tenth.
  constexpr size_t kSize = 4096;
  length = std::min(length, kSize);
  std::vector<double> power(kSize / 2 + 1, 0.0), window(length), re(kSize), im(kSize);
  const size_t rise = kRate / 1000, fall = std::max<size_t>(1, length / 10);
  for (size_t i = 0; i < length; ++i) {
    double w = 1;
    if (i < rise) w = 0.5 - 0.5 * std::cos(kPi * double(i) / double(rise));
    if (i + fall > length) w = 0.5 - 0.5 * std::cos(kPi * double(length - i) / double(fall));
    window[i] = w;
  }
  for (size_t hit : hits) {
    if (hit + length > left.size()) continue;
    std::fill(re.begin(), re.end(), 0.0);
    std::fill(im.begin(), im.end(), 0.0);
    for (size_t i = 0; i < length; ++i) re[i] = 0.5 * (double(left[hit + i]) + double(right[hit + i])) * window[i];
    Fft(re.data(), im.data(), kSize);
    for (size_t k = 0; k <= kSize / 2; ++k) power[k] += (re[k] * re[k] + im[k] * im[k]) / double(kSize * kSize);
  }
  return power;
}

double LongestQuietRun(const std::vector<double>& levels, const std::vector<double>& bars, double under) {
  std::vector<double> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  double longest = 0, run = 0;
  for (size_t p = 0; p < levels.size(); ++p) {
    run = levels[p] <= median - under ? run + bars[p] : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

namespace {

// The melody's two-bar phrases: notes by their row in the window and their pitch.
using Phrase = std::vector<std::pair<int, int>>;

// The same phrase played again, varied or moved: at some transposition at least two thirds of
// the longer one's notes fall on the same rows within a semitone of the other's, so a phrase
// moved a third up in the key (whose intervals change by semitones) stays the same phrase.
bool SamePhrase(const Phrase& a, const Phrase& b) {
  const size_t longer = std::max(a.size(), b.size());
  for (int shift = -36; shift <= 36; ++shift) {
    size_t matched = 0;
    for (auto [row, note] : a)
      for (auto [otherRow, other] : b)
        if (row == otherRow && std::abs(note - (other + shift)) <= 1) {
          ++matched;
          break;
        }
    if (3 * matched >= 2 * longer) return true;
  }
  return false;
}

// The shape of one bar of an arpeggio, by its contour alone (a figure played faster, slower or
// on another chord keeps its shape): the figure's cycle, started from its lowest note, is one
// rise and one fall (up and back, rising, falling, or rocking between two notes), or it has
// several peaks whose tops climb, fall or neither (broken rising, broken falling, wave).
std::string ArpeggioShape(const std::vector<std::pair<int, int>>& struck) {
  std::vector<int> notes;
  for (auto [row, note] : struck)
    if (notes.empty() || notes.back() != note) notes.push_back(note);
  if (notes.size() < 2) return "repeated";
  // The shortest cycle the figure repeats, allowing the last one cut short.
  size_t period = notes.size();
  for (size_t p = 2; p < notes.size() && period == notes.size(); ++p) {
    bool repeats = true;
    for (size_t i = 0; i + p < notes.size() && repeats; ++i) repeats = notes[i] == notes[i + p];
    if (repeats) period = p;
  }
  std::vector<int> cycle(notes.begin(), notes.begin() + long(period));
  if (cycle.size() > 1 && cycle.front() == cycle.back()) cycle.pop_back();
  std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
  const size_t n = cycle.size();
  if (n < 2) return "repeated";
  // Peaks, and the moves up and down, around the cycle.
  std::vector<int> peaks;
  int ups = 0, downs = 0;
  for (size_t i = 0; i < n; ++i) {
    int previous = cycle[(i + n - 1) % n], here = cycle[i], next = cycle[(i + 1) % n];
    if (here > previous && here > next) peaks.push_back(here);
    ups += next > here;
    downs += next < here;
  }
  if (peaks.size() == 1) {
    if (ups >= 2 && downs >= 2) return "up and back";
    if (ups >= 2) return "rising";
    if (downs >= 2) return "falling";
    return "rocking";
  }
  bool climbing = true, falling = true;
  for (size_t i = 1; i < peaks.size(); ++i) {
    climbing = climbing && peaks[i] > peaks[i - 1];
    falling = falling && peaks[i] < peaks[i - 1];
  }
  return climbing ? "broken rising" : falling ? "broken falling" : "wave";
}

}  // namespace

ScoreFigures CountScore(const Song& song, int stopPosition) {
  ScoreFigures figures;
  std::vector<Bar> bars = Bars(song, stopPosition);
  figures.bars = int(bars.size());
  std::vector<std::string> harmony = Harmony(song, bars);

  // Loops: every run of four bars with harmony, taken up to rotation; the bars each covers.
  std::map<std::vector<std::string>, std::set<size_t>> loops;
  for (size_t b = 0; b + 4 <= bars.size(); ++b) {
    std::vector<std::string> window(harmony.begin() + long(b), harmony.begin() + long(b) + 4);
    if (std::any_of(window.begin(), window.end(), [](const std::string& s) { return s.empty(); })) continue;
    std::vector<std::string> key = window;
    for (int r = 1; r < 4; ++r) {
      std::rotate(window.begin(), window.begin() + 1, window.end());
      key = std::min(key, window);
    }
    for (size_t k = b; k < b + 4; ++k) loops[key].insert(k);
  }
  // The commonest loop, and the one that covers most of the other bars with it.
  const std::set<size_t>* first = nullptr;
  for (const auto& [key, covered] : loops)
    if (!first || covered.size() > first->size()) first = &covered, figures.loopName = Join(key);
  size_t together = first ? first->size() : 0;
  for (const auto& [key, covered] : loops) {
    if (&covered == first) continue;
    std::set<size_t> both = *first;
    both.insert(covered.begin(), covered.end());
    if (both.size() > together) together = both.size(), figures.secondLoopName = Join(key);
  }
  const double barCount = double(std::max(1, figures.bars));
  figures.loopShare = first ? double(first->size()) / barCount : 0;
  figures.twoLoopsShare = double(together) / barCount;

  // Progressions: eight-bar phrases from each section's start whose harmony is no loop of
  // four bars or fewer played again.
  std::set<std::vector<std::string>> progressions;
  for (size_t b = 0; b + 8 <= bars.size(); ++b) {
    if (bars[b].barInSection % 8 != 0 || bars[b + 7].section != bars[b].section) continue;
    std::vector<std::string> phrase(harmony.begin() + long(b), harmony.begin() + long(b) + 8);
    if (std::any_of(phrase.begin(), phrase.end(), [](const std::string& s) { return s.empty(); })) continue;
    bool repeats = false;
    for (int period = 1; period <= 4 && !repeats; ++period) {
      bool same = true;
      for (int i = 0; i + period < 8; ++i) same = same && phrase[i] == phrase[i + period];
      repeats = same;
    }
    if (!repeats) progressions.insert(phrase);
  }
  figures.progressions = int(progressions.size());

  // Only what is played counts: a pattern outside the order is not heard.
  for (const Bar& bar : bars)
    for (size_t t = 0; t < bar.tracks.size(); ++t) {
      if (!bar.tracks[t]) continue;
      for (int r = 0; r < bar.rows; ++r) {
        const SongStep& step = (*bar.tracks[t])[bar.firstRow + r];
        int instrument = step.instrument >= 0 ? step.instrument : song.tracks[t].instrument;
        if (step.kind != SongStep::kNotes || IsDrum(song.instruments[instrument])) continue;
        for (uint8_t n : step.notes) figures.hasCSharp = figures.hasCSharp || PitchClass(n) == 1;
      }
    }

  // The melody is the lead's line; the bell's notes are counted beside it, for comparison.
  int lead = TrackIndex(song, "lead"), bell = TrackIndex(song, "bell"), pluck = TrackIndex(song, "pluck");
  for (const Bar& bar : bars) {
    bool melody = !Struck(bar, lead).empty();
    figures.melodyBars += melody;
    figures.leadOrBellBars += melody || !Struck(bar, bell).empty();
  }

  // Two-bar phrases of the melody at the phrases' places (every second bar from a section's
  // start), four notes or more; a phrase is new when it is none of the earlier ones again.
  std::vector<Phrase> phrases;
  for (size_t b = 0; b + 2 <= bars.size(); ++b) {
    if (bars[b].barInSection % 2 != 0 || bars[b + 1].section != bars[b].section) continue;
    Phrase notes = Struck(bars[b], lead);
    for (auto [row, note] : Struck(bars[b + 1], lead)) notes.emplace_back(row + 16, note);
    if (notes.size() < 4) continue;
    if (std::none_of(phrases.begin(), phrases.end(), [&](const Phrase& p) { return SamePhrase(p, notes); }))
      phrases.push_back(notes);
  }
  figures.phrases = int(phrases.size());

  // Arpeggio shapes: each bar in which the pluck strikes four notes or more.
  std::map<std::string, int> shapes;
  for (const Bar& bar : bars) {
    std::vector<std::pair<int, int>> notes = Struck(bar, pluck);
    if (notes.size() >= 4) ++shapes[ArpeggioShape(notes)];
  }
  for (const auto& [shape, count] : shapes) {
    if (count >= 2) ++figures.arpeggioShapes;
    if (count > figures.largestShapeBars) figures.largestShapeBars = count, figures.largestShape = shape;
  }

  // Harmonic rhythm, section by section: the pad's chord changes (a chord other than the one
  // sounding) against the section's bars. Chords held two bars or more on average, or changes
  // within the bar in half its bars, are another rhythm than a chord a bar.
  int pad = TrackIndex(song, "pad");
  for (size_t b = 0; b < bars.size();) {
    size_t e = b;
    while (e < bars.size() && bars[e].section == bars[b].section) ++e;
    int changes = 0, barsWithinChange = 0;
    std::set<int> sounding;
    for (size_t k = b; k < e && pad >= 0; ++k) {
      bool within = false;
      for (int r = 0; r < bars[k].rows && bars[k].tracks[pad]; ++r) {
        const SongStep& step = (*bars[k].tracks[pad])[bars[k].firstRow + r];
        if (step.kind != SongStep::kNotes || !step.chord) continue;
        std::set<int> chord;
        for (uint8_t n : step.notes) chord.insert(PitchClass(n));
        if (chord == sounding) continue;
        sounding = chord;
        ++changes;
        within = within || r != 0;
      }
      barsWithinChange += within;
    }
    const int sectionBars = int(e - b);
    if (sectionBars >= 4 && changes >= 2 && (sectionBars >= 2 * changes || 2 * barsWithinChange >= sectionBars))
      figures.otherHarmonicRhythm.push_back(song.sections[size_t(bars[b].section)].name);
    b = e;
  }

  // The arpeggio position by position: its figure is the contour of the first bar in which the
  // pluck strikes four notes or more (played faster or on another chord it is the same
  // figure); positions without one have no arpeggio.
  {
    std::map<std::string, int> figuresSeen;
    std::vector<std::string> byPosition;
    for (const Bar& bar : bars) {
      if (bar.firstRow == 0) byPosition.emplace_back();
      std::vector<std::pair<int, int>> notes = Struck(bar, pluck);
      if (byPosition.back().empty() && notes.size() >= 4) {
        byPosition.back() = ArpeggioShape(notes);
      }
    }
    for (const std::string& figure : byPosition)
      if (!figure.empty()) ++figuresSeen[figure];
    int commonest = 0;
    for (const auto& [figure, count] : figuresSeen)
      if (count > commonest) commonest = count, figures.commonestArpeggio = figure;
    figures.positions = int(byPosition.size());
    figures.arpeggioOtherPositions = figures.positions - commonest;
  }

  // Grooves, section by section, from the bars the drums play: half time (the snare on the
  // third beat and not on the second or fourth), ghost notes (snare strokes at a quarter of the
  // volume or less), a broken beat (a full snare stroke off the beats, or a kick on an odd
  // sixteenth: a kick on the "and" of a beat is still the plain beat), swing (hats delayed
  // within their row).
  int kick = TrackIndex(song, "kick"), snare = TrackIndex(song, "snare"), hat = TrackIndex(song, "hat");
  for (size_t b = 0; b < bars.size();) {
    size_t e = b;
    while (e < bars.size() && bars[e].section == bars[b].section) ++e;
    int drumBars = 0, halfTime = 0, ghosts = 0, broken = 0, swing = 0;
    for (size_t k = b; k < e; ++k) {
      const Bar& bar = bars[k];
      // A groove's bar: two kicks or more under the snare or the hats. A lone stroke or a fill
      // over silence is no groove.
      std::vector<std::pair<int, int>> kicks = Struck(bar, kick), snares = Struck(bar, snare);
      if (kicks.size() < 2 || (snares.empty() && Struck(bar, hat).empty())) continue;
      ++drumBars;
      std::set<int> snareRows;
      for (auto [row, note] : snares) snareRows.insert(row);
      halfTime += snareRows.count(8) && !snareRows.count(4) && !snareRows.count(12);
      bool ghost = false, off = false, late = false;
      for (int r = 0; r < bar.rows; ++r) {
        if (snare >= 0 && bar.tracks[snare]) {
          const SongStep& step = (*bar.tracks[snare])[bar.firstRow + r];
          const bool quiet = step.volume >= 0 && step.volume <= 16;
          ghost = ghost || (step.kind == SongStep::kNotes && quiet);
          off = off || (step.kind == SongStep::kNotes && !quiet && r % 4 != 0);
        }
        if (hat >= 0 && bar.tracks[hat]) {
          const SongStep& step = (*bar.tracks[hat])[bar.firstRow + r];
          late = late || (step.kind == SongStep::kNotes && step.effect == 0xE && (step.param >> 4) == 0xD);
        }
      }
      for (auto [row, note] : kicks) off = off || row % 2 != 0;
      ghosts += ghost, broken += off, swing += late;
    }
    std::string kinds;
    auto mark = [&](int count, const char* name) {
      if (drumBars && 2 * count >= drumBars) kinds += std::string(kinds.empty() ? "" : ", ") + name;
    };
    mark(halfTime, "half time");
    mark(ghosts, "ghost notes");
    mark(broken, "broken beat");
    mark(swing, "swing");
    if (!kinds.empty()) figures.otherGrooves.push_back(song.sections[size_t(bars[b].section)].name + " (" + kinds + ")");
    b = e;
  }

  // Changes in the arrangement: a bar changes when some track strikes on other rows than in
  // the bar before (a voice comes in, drops out or plays another rhythm); the longest run of
  // bars that all play as the bar before them.
  std::vector<uint32_t> previous;
  int run = 0;
  for (size_t b = 0; b < bars.size(); ++b) {
    std::vector<uint32_t> rows(song.tracks.size(), 0);
    for (size_t t = 0; t < song.tracks.size(); ++t)
      for (auto [row, note] : Struck(bars[b], int(t))) rows[t] |= 1u << row;
    run = b > 0 && rows == previous ? run + 1 : 1;
    if (run > figures.longestUnchangedBars) {
      figures.longestUnchangedBars = run;
      figures.unchangedFromBar = int(b) + 1 - run;
    }
    previous = rows;
  }
  return figures;
}

namespace {

// One line of the report for a figure and its check or aim: "ok" or "FAIL", the verdict kept
// under its name and the line of a failure kept with the failed checks or the missed aims.
template <typename... Values>
void Judge(Report& report, const std::string& name, bool aim, bool ok, const char* format, Values... values) {
  char line[768];
  std::snprintf(line, sizeof line, format, values...);
  report.text += std::string(ok ? "  ok    " : "  FAIL  ") + line + "\n";
  report.verdicts.push_back({name, aim, ok});
  if (!ok) (aim ? report.missedAims : report.failures).push_back(line);
}

// The positions' levels (RMS, dBFS) and lengths in bars of sixteen rows, for every position
// heard in full before `stopPosition`.
void PositionLevels(const Render& render, int stopPosition, std::vector<double>& levels, std::vector<double>& bars) {
  const size_t end = render.left.size();
  for (int p = 0; p < stopPosition && p < int(render.positionStart.size()); ++p) {
    size_t from = render.positionStart[size_t(p)];
    size_t to = p + 1 < int(render.positionStart.size()) ? render.positionStart[size_t(p) + 1] : end;
    if (p + 1 >= int(render.positionStart.size()) && p + 1 < stopPosition) to = end;
    if (to > end || to <= from) break;
    levels.push_back(RmsDb(render.left, render.right, from, to));
    bars.push_back(double(render.positionRows[size_t(p)]) / 16);
  }
}

// The peaks: runs of positions 3 dB or more above the median. Each as its first and last
// position.
std::vector<std::pair<int, int>> Peaks(const std::vector<double>& levels) {
  std::vector<double> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  std::vector<std::pair<int, int>> peaks;
  for (int p = 0; p < int(levels.size()); ++p) {
    if (levels[size_t(p)] < median + 3) continue;
    if (!peaks.empty() && peaks.back().second == p - 1) peaks.back().second = p;
    else peaks.emplace_back(p, p);
  }
  return peaks;
}

// The figures of the mix that any module has, judged against the song's aims: the octaves of
// the mid signal, the loudness range, a breakdown, and the last peak against the first.
void MixAims(const Render& render, int stopPosition, Report& report, const std::string& lastPeaksNewVoices) {
  const std::vector<float>& l = render.left;
  const std::vector<float>& r = render.right;
  const size_t end = l.size();
  const std::vector<double> centres = {63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  std::vector<double> octaves = MidOctavesDb(l, r, 0, end, centres);
  report.mid63 = octaves[0] - octaves[3];
  report.mid2k = octaves[5] - octaves[3];
  report.fall1to2 = octaves[4] - octaves[5];
  report.fall2to4 = octaves[5] - octaves[6];
  report.loudnessRange = LoudnessRange(l, r, 0, end);
  std::vector<double> levels, bars;
  PositionLevels(render, stopPosition, levels, bars);
  report.breakdownBars = LongestQuietRun(levels, bars, 6);
  std::vector<std::pair<int, int>> peaks = Peaks(levels);
  auto peakLevel = [&](std::pair<int, int> peak) {
    return RmsDb(l, r, render.positionStart[size_t(peak.first)],
                 size_t(peak.second) + 1 < render.positionStart.size() ? render.positionStart[size_t(peak.second) + 1] : end);
  };
  report.lastOverFirstPeak = peaks.size() >= 2 ? peakLevel(peaks.back()) - peakLevel(peaks.front()) : 0;

  char line[256];
  report.text += "mid octaves (dB against 500 Hz):";
  for (size_t i = 0; i < centres.size(); ++i) {
    std::snprintf(line, sizeof line, " %g:%+.1f", centres[i], octaves[i] - octaves[3]);
    report.text += line;
  }
  report.text += "\n";
  report.centroid = MedianCentroidHz(l, r, 0, end);
  std::snprintf(line, sizeof line, "median spectral centroid %.0f Hz\n", report.centroid);
  report.text += line;
  Judge(report, "63 Hz octave", true, report.mid63 >= 0, "63 Hz mid octave %+.1f dB against 500 Hz (at least 0)", report.mid63);
  Judge(report, "2 kHz octave", true, report.mid2k >= -7 && report.mid2k <= -3, "2 kHz mid octave %+.1f dB against 500 Hz (-7..-3)",
        report.mid2k);
  Judge(report, "octave falls", true, report.fall1to2 >= 1.5 && report.fall2to4 >= 1.5,
        "mid octaves fall %.1f dB from 1 to 2 kHz and %.1f dB from 2 to 4 kHz (each at least 1.5)", report.fall1to2,
        report.fall2to4);
  Judge(report, "loudness range", true, report.loudnessRange >= 7, "loudness range %.1f LU (at least 7)", report.loudnessRange);
  Judge(report, "breakdown", true, report.breakdownBars >= 8,
        "longest breakdown, positions 6 dB or more under the median: %.0f bars (at least 8)", report.breakdownBars);
  std::string peakList;
  for (auto [first, last] : peaks) peakList += " " + std::to_string(first) + "-" + std::to_string(last);
  Judge(report, "last peak", true,
        peaks.size() >= 2 && (report.lastOverFirstPeak >= 1.5 || !lastPeaksNewVoices.empty()),
        "last peak %+.1f dB over the first%s%s (peaks at positions%s; at least 1.5 dB, or a new voice)",
        report.lastOverFirstPeak, lastPeaksNewVoices.empty() ? "" : ", with a new voice:", lastPeaksNewVoices.c_str(),
        peakList.c_str());
}

// The XM channels of the named tracks, their echoes' with them, in the order the compiler lays
// them out.
std::vector<int> TrackChannels(const Song& song, const std::vector<std::string>& names) {
  std::vector<int> channels;
  int first = 0;
  for (const SongTrack& track : song.tracks) {
    const int count = track.channels * (track.echoRows ? 2 : 1);
    if (std::find(names.begin(), names.end(), track.name) != names.end())
      for (int c = 0; c < count; ++c) channels.push_back(first + c);
    first += count;
  }
  return channels;
}

// The frames at which a track strikes in positions [first, last].
std::vector<size_t> Hits(const Song& song, const Render& render, int track, int first, int last) {
  std::vector<size_t> hits;
  if (track < 0) return hits;
  const double rowFrames = song.speed * 2.5 * kRate / song.tempo;
  for (int p = first; p <= last && p < int(render.positionStart.size()) && p < song.Positions(); ++p) {
    const SongSection* section = song.SectionAt(p);
    const SongPattern& pattern = song.patterns[size_t(section->patterns[size_t(p - section->firstPosition)])];
    const std::vector<SongStep>& steps = pattern.tracks[size_t(track)];
    for (size_t row = 0; row < steps.size(); ++row)
      if (steps[row].kind == SongStep::kNotes)
        hits.push_back(render.positionStart[size_t(p)] + size_t(std::lround(double(row) * rowFrames)));
  }
  return hits;
}

// The notes a track strikes in positions [first, last].
std::vector<int> Notes(const Song& song, int track, int first, int last) {
  std::vector<int> notes;
  for (int p = first; p <= last && p < song.Positions() && track >= 0; ++p) {
    const SongSection* section = song.SectionAt(p);
    const SongPattern& pattern = song.patterns[size_t(section->patterns[size_t(p - section->firstPosition)])];
    for (const SongStep& step : pattern.tracks[size_t(track)])
      if (step.kind == SongStep::kNotes) notes.insert(notes.end(), step.notes.begin(), step.notes.end());
  }
  return notes;
}

double Median(std::vector<int> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The figures of each instrument, from renders of its channels alone.
void InstrumentAims(const Song& song, const std::vector<uint8_t>& module, const Render& mix, int stopPosition,
                    Report& report) {
  auto solo = [&](const std::vector<std::string>& names) {
    return RenderModule(module, stopPosition, TrackChannels(song, names));
  };
  const Render lead = solo({"lead"}), accompaniment = solo({"pad", "bell", "pluck"}), pluck = solo({"pluck"}),
               bass = solo({"bass"}), kick = solo({"kick"}), snare = solo({"snare"}), hat = solo({"hat"}),
               fx = solo({"fx"});
  const int leadTrack = TrackIndex(song, "lead"), pluckTrack = TrackIndex(song, "pluck"),
            kickTrack = TrackIndex(song, "kick");
  const size_t end = mix.left.size();
  auto startOf = [&](int position) {
    return position < int(mix.positionStart.size()) ? mix.positionStart[size_t(position)] : end;
  };
  const size_t attack = kRate / 20;  // 50 ms
  std::vector<Bar> bars = Bars(song, stopPosition);
  char line[256];
  report.text += "\nsection    lead-acc pluck-ld  pluck st kick-bs  63-500  bass Hz\n";
  std::string buried, crowded, thin, soft;
  std::vector<size_t> allKicks;
  for (const SongSection& section : song.sections) {
    if (section.firstPosition >= stopPosition) break;
    const int last = std::min(section.LastPosition(), stopPosition - 1);
    const size_t from = startOf(section.firstPosition), to = startOf(last + 1);
    const int index = int(&section - song.sections.data());
    int sectionBars = 0, leadBars = 0, beatBars = 0;
    for (const Bar& bar : bars) {
      if (bar.section != index) continue;
      ++sectionBars;
      leadBars += !Struck(bar, leadTrack).empty();
      std::set<int> rows;
      for (auto [row, note] : Struck(bar, kickTrack)) rows.insert(row);
      beatBars += rows.count(0) && rows.count(4) && rows.count(8) && rows.count(12);
    }
    std::string cells = section.name;
    cells.resize(11, ' ');
    // The lead over the accompaniment where it carries the theme (in half the bars or more).
    std::vector<double> leadSpectrum = MidSpectrum(lead.left, lead.right, from, to);
    const double leadBand = BandDb(leadSpectrum, 400, 4000);
    if (2 * leadBars >= sectionBars && leadBars > 0) {
      const double over = leadBand - BandDb(MidSpectrum(accompaniment.left, accompaniment.right, from, to), 400, 4000);
      std::snprintf(line, sizeof line, "%+8.1f ", over);
      if (over < 4) buried += " " + section.name;
      // The arpeggio an octave from the lead, or 6 dB under it.
      std::vector<int> pluckNotes = Notes(song, pluckTrack, section.firstPosition, last);
      if (!pluckNotes.empty()) {
        const double under = BandDb(MidSpectrum(pluck.left, pluck.right, from, to), 400, 4000) - leadBand;
        const double apart = Median(Notes(song, leadTrack, section.firstPosition, last)) - Median(pluckNotes);
        std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "%+8.1f %+8.0f ", under, apart);
        if (under > -6 && std::fabs(apart) < 12) crowded += " " + section.name;
      } else {
        std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "%8s %8s ", "-", "-");
      }
    } else {
      std::snprintf(line, sizeof line, "%8s %8s %8s ", "-", "-", "-");
    }
    cells += line;
    // The kick's first 50 ms over the bass's in the same 50 ms, 40-100 Hz.
    std::vector<size_t> hits = Hits(song, mix, kickTrack, section.firstPosition, last);
    if (!hits.empty()) {
      allKicks.insert(allKicks.end(), hits.begin(), hits.end());
      const double over = BandDb(HitSpectrum(kick.left, kick.right, hits, attack), 40, 100) -
                          BandDb(HitSpectrum(bass.left, bass.right, hits, attack), 40, 100);
      std::snprintf(line, sizeof line, "%+8.1f ", over);
      if (over < 6) soft += " " + section.name;
    } else {
      std::snprintf(line, sizeof line, "%8s ", "-");
    }
    cells += line;
    // The bottom where the kick plays every beat: the mix's 63 Hz octave, the bass's partial.
    if (beatBars > 0 && 2 * beatBars >= sectionBars) {
      std::vector<double> octaves = MidOctavesDb(mix.left, mix.right, from, to, {63, 500});
      const double partial = StrongestPartialHz(MidSpectrum(bass.left, bass.right, from, to), 20, 1000);
      std::snprintf(line, sizeof line, "%+7.1f %7.0f\n", octaves[0] - octaves[1], partial);
      if (octaves[0] - octaves[1] < -2 || partial > 80) thin += " " + section.name;
    } else {
      std::snprintf(line, sizeof line, "%7s %7s\n", "-", "-");
    }
    cells += line;
    report.text += cells;
  }
  auto none = [](const std::string& list) { return list.empty() ? std::string(" none") : list; };
  Judge(report, "lead over accompaniment", true, buried.empty(), "sections where the lead is under 4 dB over the accompaniment (0.4-4 kHz):%s",
        none(buried).c_str());
  Judge(report, "arpeggio apart from the lead", true, crowded.empty(),
        "sections where the arpeggio is within an octave of the lead and less than 6 dB under it:%s",
        none(crowded).c_str());
  Judge(report, "bottom under the kick", true, thin.empty(),
        "sections with a kick on each beat where the 63 Hz octave is under -2 dB or the bass's strongest partial "
        "above 80 Hz:%s",
        none(thin).c_str());
  Judge(report, "kick over bass", true, soft.empty(), "sections where the kick's first 50 ms are under 6 dB over the bass (40-100 Hz):%s",
        none(soft).c_str());
  std::vector<double> kickAttack = HitSpectrum(kick.left, kick.right, allKicks, attack);
  const double click = BandDb(kickAttack, 1000, 4000) - BandDb(kickAttack, 0, kRate / 2.0 + 1);
  Judge(report, "kick click", true, !allKicks.empty() && click >= -25, "the kick's click, 1-4 kHz in its first 50 ms: %+.1f dB of its total (at least -25)",
        click);
  const double hats = RmsDb(hat.left, hat.right, 0, hat.left.size()) - RmsDb(snare.left, snare.right, 0, snare.left.size());
  Judge(report, "hats against snare", true, hats >= -14 && hats <= 14, "hats %+.1f dB against the snare (within 14)", hats);
  // The cymbals: the hats' track, and the effects' track in the first 93 ms of each stroke of a
  // cymbal (an instrument of the hat recipe) on it, where the risers sharing it are not heard.
  std::vector<size_t> crashes;
  const int fxTrack = TrackIndex(song, "fx");
  const double strokeFrames = song.speed * 2.5 * kRate / song.tempo;
  for (int p = 0; p < stopPosition && p < song.Positions() && fxTrack >= 0; ++p) {
    const SongSection* section = song.SectionAt(p);
    const SongPattern& pattern = song.patterns[size_t(section->patterns[size_t(p - section->firstPosition)])];
    const std::vector<SongStep>& steps = pattern.tracks[size_t(fxTrack)];
    for (size_t row = 0; row < steps.size(); ++row) {
      const SongStep& step = steps[row];
      if (step.kind != SongStep::kNotes) continue;
      if (song.instruments[size_t(step.instrument >= 0 ? step.instrument : song.tracks[size_t(fxTrack)].instrument)].recipe != "hat") continue;
      crashes.push_back(startOf(p) + size_t(std::lround(double(row) * strokeFrames)));
    }
  }
  auto cymbal = [&](const char* name, const char* aim, const std::vector<double>& spectrum) {
    const double flatness = FlatnessDb(spectrum, 5000, 20000);
    const double top = BandDb(spectrum, 16000, 20000) - BandDb(spectrum, 5000, 10000);
    Judge(report, aim, true, flatness <= -6 && top >= -24,
          "%s: flatness %.1f dB over 5-20 kHz (at most -6: partials, not noise), 16-20 kHz %+.1f dB against 5-10 kHz "
          "(at least -24)",
          name, flatness, top);
  };
  cymbal("hats", "hat partials", MidSpectrum(hat.left, hat.right, 0, hat.left.size()));
  if (!crashes.empty()) cymbal("crash", "crash partials", HitSpectrum(fx.left, fx.right, crashes, 4096));
  // The risers against the mix while they sound: from the stroke for the sample's length (4 s
  // unless set), up to the next section, which they lead into.
  std::string risers;
  bool loudEnough = true;
  const double rowFrames = song.speed * 2.5 * kRate / song.tempo;
  for (int p = 0; p < stopPosition && p < song.Positions(); ++p) {
    const SongSection* section = song.SectionAt(p);
    const SongPattern& pattern = song.patterns[size_t(section->patterns[size_t(p - section->firstPosition)])];
    int riseRow = -1;
    double seconds = 4;
    for (size_t t = 0; t < pattern.tracks.size(); ++t)
      for (size_t row = 0; row < pattern.tracks[t].size(); ++row) {
        const SongStep& step = pattern.tracks[t][row];
        if (step.kind != SongStep::kNotes) continue;
        const SongInstrument& instrument = song.instruments[size_t(step.instrument >= 0 ? step.instrument : song.tracks[t].instrument)];
        const SongSetting* rise = instrument.Find("rise");
        if (instrument.recipe == "noise" && (!rise || std::atof(rise->values.at(0).c_str()) > 0.5) && riseRow < 0)
          riseRow = int(row), seconds = instrument.Find("length") ? std::atof(instrument.Find("length")->values.at(0).c_str()) : 4;
      }
    if (riseRow < 0) continue;
    const size_t next = startOf(section->LastPosition() + 1);
    const size_t from = std::min(next, startOf(p) + size_t(std::lround(riseRow * rowFrames)));
    const size_t to = std::min(next, from + size_t(seconds * kRate));
    const double under = RmsDb(fx.left, fx.right, from, to) - RmsDb(mix.left, mix.right, from, to);
    loudEnough = loudEnough && under >= -10;
    std::snprintf(line, sizeof line, " %d:%+.1f", p, under);
    risers += line;
  }
  Judge(report, "risers", true, loudEnough, "risers against the mix while they sound (dB):%s (each at least -10)",
        none(risers).c_str());
}

// The checks of the score and its aims, judged from its figures.
void ScoreChecks(const ScoreFigures& s, Report& report) {
  Judge(report, "four-bar loop", false, s.loopShare <= 0.4,
        "largest four-bar loop in %.0f%% of %d bars: %s (at most 40%%; with %s, %.0f%%)", 100 * s.loopShare, s.bars,
        s.loopName.c_str(), s.secondLoopName.c_str(), 100 * s.twoLoopsShare);
  Judge(report, "progressions", false, s.progressions >= 3, "%d progressions of eight bars (at least 3)",
        s.progressions);
  Judge(report, "C#", false, s.hasCSharp, "C# %s", s.hasCSharp ? "present" : "absent");
  Judge(report, "melody", false, 2 * s.melodyBars >= s.bars,
        "melody (the lead) in %d of %d bars (at least half; lead or bell in %d)", s.melodyBars, s.bars,
        s.leadOrBellBars);
  Judge(report, "phrases", false, s.phrases >= 4, "%d distinct two-bar melody phrases (at least 4)", s.phrases);
  Judge(report, "arpeggio shapes", false, s.arpeggioShapes >= 3,
        "%d arpeggio shapes in two bars or more, the commonest (%s) in %d bars (at least 3)", s.arpeggioShapes,
        s.largestShape.c_str(), s.largestShapeBars);
}
void ScoreAims(const ScoreFigures& s, Report& report) {
  Judge(report, "harmonic rhythm", true, s.otherHarmonicRhythm.size() >= 2,
        "%zu sections with chords of two bars or changes within the bar:%s (at least 2)", s.otherHarmonicRhythm.size(),
        (" " + Join(s.otherHarmonicRhythm)).c_str());
  Judge(report, "arpeggio figures", true, 10 * s.arpeggioOtherPositions >= 4 * s.positions,
        "arpeggio absent or another figure than its commonest (%s) in %d of %d positions (at least 40%%)",
        s.commonestArpeggio.c_str(), s.arpeggioOtherPositions, s.positions);
  std::string grooves;
  for (const std::string& g : s.otherGrooves) grooves += " " + g;
  Judge(report, "grooves", true, s.otherGrooves.size() >= 2, "%zu sections with another groove:%s (at least 2)",
        s.otherGrooves.size(), grooves.c_str());
  Judge(report, "unchanged bars", true, s.longestUnchangedBars < 8,
        "longest run of bars without a change of rhythm in any track: %d from bar %d (at most 7)",
        s.longestUnchangedBars, s.unchangedFromBar);
}

// The positions of sections cut from a module's order alone: a section runs while its
// positions play new patterns or play again the ones it has heard, and ends where a pattern
// never heard before follows one played again (a new part after a repeat).
std::vector<std::pair<int, int>> OrderSections(const std::vector<int>& patterns) {
  std::vector<std::pair<int, int>> sections;
  std::set<int> heard;
  bool repeated = false;
  for (int p = 0; p < int(patterns.size()); ++p) {
    const bool fresh = !heard.count(patterns[size_t(p)]);
    if (sections.empty() || (fresh && repeated)) sections.emplace_back(p, p), repeated = false;
    sections.back().second = p;
    repeated = repeated || !fresh;
    heard.insert(patterns[size_t(p)]);
  }
  return sections;
}

}  // namespace

std::vector<std::string> NewVoices(const Song& song, std::pair<int, int> first, std::pair<int, int> last) {
  auto voices = [&](std::pair<int, int> peak) {
    std::set<int> heard;
    for (int p = peak.first; p <= peak.second && p < song.Positions(); ++p) {
      const SongSection* section = song.SectionAt(p);
      const SongPattern& pattern = song.patterns[size_t(section->patterns[size_t(p - section->firstPosition)])];
      for (size_t t = 0; t < pattern.tracks.size(); ++t)
        for (const SongStep& step : pattern.tracks[t]) {
          const int instrument = step.instrument >= 0 ? step.instrument : song.tracks[t].instrument;
          if (step.kind == SongStep::kNotes && !IsDrum(song.instruments[size_t(instrument)])) heard.insert(instrument);
        }
    }
    return heard;
  };
  const std::set<int> before = voices(first);
  std::vector<std::string> names;
  for (int instrument : voices(last))
    if (!before.count(instrument)) names.push_back(song.instruments[size_t(instrument)].name);
  return names;
}

Report CheckSong(const Song& song, const Render& render, int stopPosition, const std::vector<uint8_t>& module) {
  Report report;
  char line[512];
  auto add = [&](const char* text) { report.text += text; };
  const std::vector<float>& l = render.left;
  const std::vector<float>& r = render.right;
  const size_t end = l.size();
  auto startOf = [&](int position) {
    return position < int(render.positionStart.size()) ? render.positionStart[position] : end;
  };
  const std::vector<double> centres = {125, 250, 500, 1000, 2000, 4000, 8000};
  const size_t bar = size_t(16.0 * song.speed * 2.5 * kRate / song.tempo + 0.5);  // sixteen rows

  std::snprintf(line, sizeof line, "%-11s %5s %5s %7s %7s %7s %7s %7s %7s\n", "section", "from", "bars",
                "RMS", "LUFS", "2k-500", "4k-500", "side", "step");
  add(line);
  for (const SongSection& section : song.sections) {
    if (section.firstPosition >= stopPosition) break;
    size_t from = startOf(section.firstPosition), to = startOf(section.LastPosition() + 1);
    std::vector<double> bands = OctaveBandsDb(l, r, from, to, {500, 2000, 4000});
    // The step into the section: its first bar against the bar before it.
    double firstBar = RmsDb(l, r, from, std::min(to, from + bar));
    double step = from >= bar ? firstBar - RmsDb(l, r, from - bar, from) : 0;
    std::snprintf(line, sizeof line, "%-11s %5d %5d %7.1f %7.1f %7.1f %7.1f %7.1f %+7.1f\n", section.name.c_str(),
                  section.firstPosition, int(double(to - from) / double(bar) + 0.5), RmsDb(l, r, from, to),
                  IntegratedLoudness(l, r, from, to), bands[1] - bands[0], bands[2] - bands[0],
                  SideToMidDb(l, r, from, to), step);
    add(line);
  }

  report.loudness = IntegratedLoudness(l, r, 0, end);
  report.truePeak = TruePeakDb(l, r);
  std::vector<double> bands = OctaveBandsDb(l, r, 0, end, centres);
  report.band2k = bands[4] - bands[2];
  report.band4k = bands[5] - bands[2];
  report.side = SideToMidDb(l, r, 0, end);
  std::vector<double> positions;
  for (int p = 0; p < stopPosition && startOf(p + 1) <= end; ++p) positions.push_back(RmsDb(l, r, startOf(p), startOf(p + 1)));
  std::vector<double> sorted = positions;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  std::string loud;
  for (size_t p = 0; p < positions.size(); ++p)
    if (positions[p] >= median + 3) ++report.loudPositions, loud += " " + std::to_string(p);
  add("\nposition RMS against the median, and sample peak (dBFS):\n");
  for (size_t p = 0; p < positions.size(); ++p) {
    float peak = 0;
    for (size_t i = startOf(int(p)); i < startOf(int(p) + 1); ++i) peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
    std::snprintf(line, sizeof line, " %2zu:%+5.1f/%5.1f%s", p, positions[p] - median, 20 * std::log10(peak + 1e-9),
                  p % 6 == 5 || p + 1 == positions.size() ? "\n" : "");
    add(line);
  }
  report.score = CountScore(song, stopPosition);

  // Risers: each leads into the next section, whose first bar must land above the bar before.
  std::string landings;
  bool landed = true;
  for (int p = 0; p < stopPosition && p < song.Positions(); ++p) {
    const SongSection* section = song.SectionAt(p);
    const SongPattern& pattern = song.patterns[section->patterns[p - section->firstPosition]];
    bool rises = false;
    for (size_t t = 0; t < pattern.tracks.size(); ++t)
      for (const SongStep& step : pattern.tracks[t]) {
        if (step.kind != SongStep::kNotes) continue;
        const SongInstrument& instrument = song.instruments[step.instrument >= 0 ? step.instrument : song.tracks[t].instrument];
        const SongSetting* rise = instrument.Find("rise");
        rises = rises || (instrument.recipe == "noise" && (!rise || std::atof(rise->values.at(0).c_str()) > 0.5));
      }
    if (!rises) continue;
    ++report.risers;
    size_t at = startOf(section->LastPosition() + 1);
    double step = at >= bar && at + bar <= end ? RmsDb(l, r, at, at + bar) - RmsDb(l, r, at - bar, at) : 0;
    landed = landed && step >= 2;
    std::snprintf(line, sizeof line, " %d->%d %+.1f dB", p, section->LastPosition() + 1, step);
    landings += line;
  }
  const ScoreFigures& s = report.score;

  std::snprintf(line, sizeof line, "\nwhole song: %.1f s\n", double(end) / kRate);
  add(line);
  std::snprintf(line, sizeof line, "octave bands (dB against 500 Hz):");
  add(line);
  for (size_t i = 0; i < centres.size(); ++i) {
    std::snprintf(line, sizeof line, " %g:%+.1f", centres[i], bands[i] - bands[2]);
    add(line);
  }
  add("\n");
  auto check = [&](const char* name, bool ok, const char* format, auto... values) {
    Judge(report, name, false, ok, format, values...);
  };
  check("loudness", std::fabs(report.loudness + 15) <= 1, "integrated loudness %.1f LUFS (-15 +-1)", report.loudness);
  check("true peak", report.truePeak <= -1, "true peak %.2f dBFS (at most -1)", report.truePeak);
  check("2 kHz octave", report.band2k >= -5, "2 kHz octave %.1f dB against 500 Hz (at least -5)", report.band2k);
  check("4 kHz octave", report.band4k >= -8, "4 kHz octave %.1f dB against 500 Hz (at least -8)", report.band4k);
  check("side", report.side >= -11.5 && report.side <= -6, "side %.1f dB against mid (-11.5..-6)", report.side);
  check("loud positions", report.loudPositions >= 4, "%d positions 3 dB or more above the median position (%.1f dBFS):%s (at least 4)",
        report.loudPositions, median, loud.c_str());
  check("riser landings", report.risers <= 3 && landed, "%d risers, the bar after each against the bar before:%s (at most 3, each +2 dB)",
        report.risers, landings.c_str());
  ScoreChecks(s, report);

  // The aims of the third draft, reported beside the checks the song holds.
  add("\naims:\n");
  std::vector<std::pair<int, int>> peaks = Peaks(positions);
  std::string newVoices;
  if (peaks.size() >= 2)
    for (const std::string& name : NewVoices(song, peaks.front(), peaks.back())) newVoices += " " + name;
  MixAims(render, stopPosition, report, newVoices);
  ScoreAims(s, report);
  if (!module.empty()) InstrumentAims(song, module, render, stopPosition, report);
  return report;
}

Report JudgeScore(const ScoreFigures& figures) {
  Report report;
  report.score = figures;
  ScoreChecks(figures, report);
  ScoreAims(figures, report);
  return report;
}

Report CheckModule(const Render& render) {
  Report report;
  char line[512];
  const std::vector<float>& l = render.left;
  const std::vector<float>& r = render.right;
  const size_t end = l.size();
  const int positions = int(render.positionStart.size());
  auto startOf = [&](int position) { return position < positions ? render.positionStart[size_t(position)] : end; };
  std::snprintf(line, sizeof line, "%-11s %5s %5s %7s %7s %7s %7s %7s %7s %8s\n", "section", "from", "bars", "RMS",
                "LUFS", "63-500", "2k-500", "4k-500", "side", "centroid");
  report.text += line;
  for (auto [first, last] : OrderSections(render.positionPattern)) {
    const size_t from = startOf(first), to = startOf(last + 1);
    int rows = 0;
    for (int p = first; p <= last; ++p) rows += render.positionRows[size_t(p)];
    std::vector<double> octaves = MidOctavesDb(l, r, from, to, {63, 500, 2000, 4000});
    std::snprintf(line, sizeof line, "%-11s %5d %5d %7.1f %7.1f %+7.1f %+7.1f %+7.1f %7.1f %8.0f\n",
                  ("order " + std::to_string(first) + "-" + std::to_string(last)).c_str(), first, (rows + 8) / 16,
                  RmsDb(l, r, from, to), IntegratedLoudness(l, r, from, to), octaves[0] - octaves[1],
                  octaves[2] - octaves[1], octaves[3] - octaves[1], SideToMidDb(l, r, from, to),
                  MedianCentroidHz(l, r, from, to));
    report.text += line;
  }
  report.loudness = IntegratedLoudness(l, r, 0, end);
  report.truePeak = TruePeakDb(l, r);
  report.side = SideToMidDb(l, r, 0, end);
  std::snprintf(line, sizeof line, "\nwhole module: %.1f s, %d positions\n", double(end) / kRate, positions);
  report.text += line;
  Judge(report, "loudness", false, std::fabs(report.loudness + 15) <= 1, "integrated loudness %.1f LUFS (-15 +-1)",
        report.loudness);
  Judge(report, "true peak", false, report.truePeak <= -1, "true peak %.2f dBFS (at most -1)", report.truePeak);
  Judge(report, "side", false, report.side >= -11.5 && report.side <= -6, "side %.1f dB against mid (-11.5..-6)",
        report.side);
  MixAims(render, positions, report, "");
  return report;
}

}  // namespace songcheck
