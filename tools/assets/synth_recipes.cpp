#include "tools/assets/synth_recipes.h"

#include <cmath>
#include <cstdlib>
#include <set>

#include "tools/assets/synth.h"

namespace {

// The rate of the sample being made: kSampleRate for the tonal recipes, kDrumRate for the
// drums and noises, set by SynthesizeInstrument around each one.
thread_local double tRate = kSampleRate;

// Reads an instrument's settings for one recipe, remembering which were used so that a
// misspelt setting is reported instead of silently ignored.
class Settings {
 public:
  Settings(const SongInstrument& instrument, const std::string& fileName)
      : instrument_(instrument), fileName_(fileName) {}

  [[noreturn]] void Fail(const std::string& message, int line) const {
    throw SongError(fileName_ + ":" + std::to_string(line) + ": instrument " + instrument_.name +
                    ": " + message);
  }

  double Real(const std::string& key, double fallback, double low, double high) {
    used_.insert(key);
    const SongSetting* s = instrument_.Find(key);
    if (!s) return fallback;
    if (s->values.size() != 1) Fail(key + " takes one number", s->line);
    char* end = nullptr;
    double v = std::strtod(s->values[0].c_str(), &end);
    if (*end || !(v >= low && v <= high))
      Fail(key + " must be a number in " + Format(low) + ".." + Format(high), s->line);
    return v;
  }
  int Whole(const std::string& key, int fallback, int low, int high) {
    double v = Real(key, fallback, low, high);
    if (v != std::floor(v)) Fail(key + " must be a whole number", instrument_.Find(key)->line);
    return int(v);
  }
  int Note(const std::string& key, int fallback) {
    used_.insert(key);
    const SongSetting* s = instrument_.Find(key);
    if (!s) return fallback;
    int note = s->values.size() == 1 ? ParseNoteName(s->values[0]) : 0;
    if (!note) Fail(key + " must be a note such as C-4", s->line);
    return note;
  }
  const SongSetting* Raw(const std::string& key) {
    used_.insert(key);
    return instrument_.Find(key);
  }
  void CheckAllUsed() const {
    for (const SongSetting& s : instrument_.settings)
      if (!used_.count(s.key))
        Fail("recipe " + instrument_.recipe + " has no setting '" + s.key + "'", s.line);
  }

 private:
  static std::string Format(double v) {
    std::string text = std::to_string(v);
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
      bool dot = text.back() == '.';
      text.pop_back();
      if (dot) break;
    }
    return text;
  }
  const SongInstrument& instrument_;
  std::string fileName_;
  std::set<std::string> used_;
};

// Tunes a sample that holds `recordedHz` at tRate so that pattern notes sound at their names.
void TuneSample(XmSample& sample, double recordedHz) {
  double semitones = 12 * SynthLog2(NoteFrequency(49) * tRate / (8363.0 * recordedHz));
  long steps = long(std::floor(semitones * 128 + 0.5));
  long relative = long(std::floor((steps + 64) / 128.0));
  sample.relativeNote = int8_t(relative);
  sample.finetune = int8_t(steps - relative * 128);
}

// The loop: a length in samples near `seconds` and a whole, even number of cycles near `hz`
// in it (even, so that a voice an octave down fits too). The pitch this gives is off by a few
// cents at most; TuneSample makes up for it.
struct Loop {
  long length;
  long cycles;
  double Hz() const { return double(cycles) * tRate / double(length); }
};
Loop ChooseLoop(double hz, double seconds) {
  long length = long(std::floor(seconds * tRate + 0.5));
  long cycles = 2 * long(std::floor(hz * length / tRate / 2 + 0.5));
  return {length, cycles < 2 ? 2 : cycles};
}

// One cycle of a waveform from its harmonic amplitudes (sine phase), finely sampled.
constexpr int kTable = 8192;
std::vector<double> BuildCycle(const std::vector<double>& amplitude) {
  std::vector<double> table(kTable + 1, 0.0);
  for (size_t h = 1; h < amplitude.size(); ++h) {
    if (amplitude[h] == 0) continue;
    for (int i = 0; i < kTable; ++i) table[i] += amplitude[h] * SynthSin(2 * kPi * double(h) * i / kTable);
  }
  table[kTable] = table[0];
  return table;
}

// Reads a cycle table `cycles` times over `length` samples, starting `phase` / `length` of a
// cycle in; the phase is kept as an exact fraction, so the loop's end meets its start.
void AddCycles(Signal& out, const std::vector<double>& table, long length, long cycles,
               long phase, double gain) {
  for (long i = 0; i < length; ++i) {
    long numerator = long((static_cast<long long>(i) * cycles + phase) % length);
    double position = double(numerator) * kTable / double(length);
    long k = long(position);
    double frac = position - k;
    out[i] += gain * (table[k] + (table[k + 1] - table[k]) * frac);
  }
}

// Magnitude of a resonant two-pole low-pass at `hz`.
double LowPass(double hz, double cutoff, double q) {
  double x = hz / cutoff;
  double a = 1 - x * x, b = x / q;
  return 1 / std::sqrt(a * a + b * b);
}

// Schroeder's room: four damped combs in parallel and two all-passes in series.
Signal Room(const Signal& dry, double mix, double size) {
  // The delays as heard at kSampleRate, whatever the rate: the same room at every rate.
  auto delay = [](int samples) { return size_t(std::floor(samples * tRate / kSampleRate + 0.5)); };
  const size_t combDelay[4] = {delay(847), delay(901), delay(969), delay(1029)};
  const size_t allDelay[2] = {delay(422), delay(335)};
  Signal wet(dry.size(), 0.0);
  for (int c = 0; c < 4; ++c) {
    std::vector<double> line(combDelay[c], 0.0);
    double low = 0;
    for (size_t i = 0, at = 0; i < dry.size(); ++i) {
      double delayed = line[at];
      low = delayed * 0.8 + low * 0.2;
      line[at] = dry[i] + low * size;
      at = (at + 1) % line.size();
      wet[i] += delayed * 0.25;
    }
  }
  for (int a = 0; a < 2; ++a) {
    std::vector<double> line(allDelay[a], 0.0);
    for (size_t i = 0, at = 0; i < wet.size(); ++i) {
      double delayed = line[at];
      double input = wet[i];
      line[at] = input + delayed * 0.5;
      wet[i] = delayed - input * 0.5;
      at = (at + 1) % line.size();
    }
  }
  Signal out(dry.size());
  for (size_t i = 0; i < dry.size(); ++i) out[i] = dry[i] + mix * wet[i];
  return out;
}

// A short fade at both ends of a one-shot, so it starts and stops without a click.
void FadeEnds(Signal& s, double inSeconds, double outSeconds) {
  size_t in = size_t(inSeconds * tRate), out = size_t(outSeconds * tRate);
  for (size_t i = 0; i < in && i < s.size(); ++i) s[i] *= double(i) / in;
  for (size_t i = 0; i < out && i < s.size(); ++i) {
    double t = double(i) / out;  // 0 at the end
    s[s.size() - 1 - i] *= t * t;
  }
}

// A state-variable filter in trapezoidal form (Zavalishin's), one step; returns low, band and
// high outputs. Unlike the textbook Chamberlin form it stays stable up to the Nyquist
// frequency, so every cutoff a recipe accepts is the cutoff heard.
struct Svf {
  double s1 = 0, s2 = 0;
  void Step(double input, double g, double damping, double* lowOut, double* bandOut, double* highOut) {
    double a1 = 1 / (1 + g * (g + damping)), a2 = g * a1, a3 = g * a2;
    double v3 = input - s2;
    double band = a1 * s1 + a2 * v3;
    double low = s2 + a2 * s1 + a3 * v3;
    s1 = 2 * band - s1;
    s2 = 2 * low - s2;
    *lowOut = low;
    *bandOut = band;
    *highOut = input - damping * band - low;
  }
  // The prewarped gain for a cutoff in Hz; a cutoff at or above the Nyquist frequency has no
  // filter to give it, and the recipes' ranges keep below it.
  static double Coefficient(double hz) {
    if (!(hz > 0 && hz < tRate / 2))
      throw SongError("a filter cutoff of " + std::to_string(hz) + " Hz is outside 0.." + std::to_string(tRate / 2) + " Hz");
    return SynthSin(kPi * hz / tRate) / SynthCos(kPi * hz / tRate);
  }
};

Signal MakePad(Settings& s, Loop* loop) {
  int base = s.Note("base", 49);
  int voices = s.Whole("voices", 7, 1, 16);
  double detune = s.Real("detune", 12, 0, 100);
  double cutoff = s.Real("cutoff", 1600, 50, 16000);
  double q = s.Real("resonance", 0.8, 0.3, 8);
  double seconds = s.Real("loop", 1.5, 0.2, 8);
  double top = s.Real("top", 9000, 500, 16000);
  double sub = s.Real("sub", 0, 0, 2);
  double hollow = s.Real("hollow", 0, 0, 1);  // lowers the even harmonics: a hollower tone
  *loop = ChooseLoop(NoteFrequency(base), seconds);
  double f = loop->Hz();
  std::vector<double> amplitude(1, 0.0);
  for (int h = 1; h * f < top; ++h)
    amplitude.push_back((h % 2 == 0 ? 1 - hollow : 1.0) * LowPass(h * f, cutoff, q) / h);
  std::vector<double> table = BuildCycle(amplitude);
  Signal out(loop->length, 0.0);
  // Each voice starts at its own phase, so the voices do not all peak together at the start.
  SynthNoise noise(uint32_t(voices * 7919 + base));
  for (int v = 0; v < voices; ++v) {
    double spread = voices == 1 ? 0 : 2.0 * v / (voices - 1) - 1;
    long cycles = long(std::floor(loop->cycles * SynthExp2(spread * detune / 1200) + 0.5));
    long phase = long((noise.Next() * 0.5 + 0.5) * loop->length) % loop->length;
    AddCycles(out, table, loop->length, cycles, phase, 1.0 / voices);
  }
  if (sub > 0) AddCycles(out, BuildCycle({0, 1}), loop->length, loop->cycles / 2, 0, sub / 3);
  return out;
}

Signal MakeBass(Settings& s, Loop* loop) {
  int base = s.Note("base", 25);  // C-2
  double saw = s.Real("saw", 0.3, 0, 1);
  double cutoff = s.Real("cutoff", 700, 50, 8000);
  double q = s.Real("resonance", 0.9, 0.3, 8);
  double seconds = s.Real("loop", 0.5, 0.05, 4);
  double detune = s.Real("detune", 0, 0, 50);
  *loop = ChooseLoop(NoteFrequency(base), seconds);
  double f = loop->Hz();
  std::vector<double> amplitude(1, 0.0);
  for (int h = 1; h * f < 6000; ++h)
    amplitude.push_back((h == 1 ? 1.0 : 0.0) + saw * LowPass(h * f, cutoff, q) / h);
  std::vector<double> table = BuildCycle(amplitude);
  Signal out(loop->length, 0.0);
  AddCycles(out, table, loop->length, loop->cycles, 0, detune > 0 ? 0.5 : 1.0);
  if (detune > 0) {
    long cycles = long(std::floor(loop->cycles * SynthExp2(detune / 1200) + 0.5));
    AddCycles(out, table, loop->length, cycles, loop->length / 3, 0.5);
  }
  return out;
}

Signal MakeFm(Settings& s, double* recordedHz) {
  int base = s.Note("base", 49);
  double ratio = s.Real("ratio", 1, 0.1, 16);
  double index = s.Real("index", 1, 0, 20);
  double indexDecay = s.Real("indexdecay", 3, 0, 200);
  double decay = s.Real("decay", 1.5, 0, 100);
  double length = s.Real("length", 2, 0.05, 10);
  double attack = s.Real("attack", 0.002, 0.0005, 2);
  double feedback = s.Real("feedback", 0, 0, 1);
  double partial = s.Real("partial", 0, 0, 1);  // a second carrier at ratio2, for shimmer
  double ratio2 = s.Real("ratio2", 2, 0.1, 16);
  double space = s.Real("space", 0, 0, 1);
  double size = s.Real("size", 0.82, 0.1, 0.95);
  double f = NoteFrequency(base);
  *recordedHz = f;
  size_t n = size_t(length * tRate);
  Signal out(n);
  double previous = 0;
  for (size_t i = 0; i < n; ++i) {
    double t = i / tRate;
    double env = SynthExp(-t * decay) * (t < attack ? t / attack : 1.0);
    double modIndex = index * SynthExp(-t * indexDecay);
    double modulator = SynthSin(2 * kPi * f * ratio * t + feedback * previous);
    previous = modulator;
    double carrier = SynthSin(2 * kPi * f * t + modIndex * modulator);
    if (partial > 0) carrier += partial * SynthSin(2 * kPi * f * ratio2 * t) * SynthExp(-t * decay * 1.5);
    out[i] = carrier * env;
  }
  // With feedback, or a carrier and modulator in a low ratio, FM has a constant term; a
  // one-pole high-pass at 20 Hz takes it out so that every note starts and ends at rest.
  const double pole = 1 - 2 * kPi * 20 / tRate;
  double lastIn = 0, lastOut = 0;
  for (double& v : out) {
    double y = v - lastIn + pole * lastOut;
    lastIn = v;
    lastOut = y;
    v = y;
  }
  if (space > 0) out = Room(out, space, size);
  FadeEnds(out, 0, std::fmin(0.3, length / 4));
  return out;
}

Signal MakeKick(Settings& s) {
  double start = s.Real("from", 150, 20, 2000);
  double end = s.Real("to", 45, 20, 500);
  double sweep = s.Real("sweep", 30, 1, 500);
  double decay = s.Real("decay", 7, 0.5, 100);
  double click = s.Real("click", 0.3, 0, 2);
  double length = s.Real("length", 0.5, 0.05, 3);
  double tick = s.Real("tick", 0, 0, 2);  // the beater: a short burst of band-passed noise
  double tickHz = s.Real("tickhz", 3000, 500, 8000);
  size_t n = size_t(length * tRate);
  Signal out(n);
  SynthNoise noise(11), tickNoise(13);
  Svf tickFilter;
  double phase = 0, low = 0, tickG = Svf::Coefficient(tickHz);
  for (size_t i = 0; i < n; ++i) {
    double t = i / tRate;
    double hz = end + (start - end) * SynthExp(-t * sweep);
    phase += 2 * kPi * hz / tRate;
    low += 0.25 * (noise.Next() - low);
    double body = SynthSin(phase) * SynthExp(-t * decay);
    double tickLow, tickBand, tickHigh;
    tickFilter.Step(tickNoise.Next(), tickG, 0.6, &tickLow, &tickBand, &tickHigh);
    out[i] = SynthTanh(1.4 * body) + click * low * SynthExp(-t * 400) + tick * tickBand * SynthExp(-t * 220);
  }
  FadeEnds(out, 0.0003, 0.03);
  return out;
}

Signal MakeSnare(Settings& s) {
  double tone = s.Real("tone", 190, 50, 2000);
  double toneDecay = s.Real("tonedecay", 25, 1, 200);
  double amount = s.Real("noise", 0.7, 0, 1);
  double decay = s.Real("decay", 14, 1, 200);
  double colour = s.Real("colour", 5000, 200, 15000);
  double length = s.Real("length", 0.35, 0.05, 3);
  double space = s.Real("space", 0, 0, 1);
  double size = s.Real("size", 0.75, 0.1, 0.95);
  double crack = s.Real("crack", 0, 0, 2);  // the stick on the head: noise in a band of its own
  double crackHz = s.Real("crackhz", 1800, 500, 6000);
  double crackDecay = s.Real("crackdecay", 30, 1, 200);
  double drive = s.Real("drive", 0, 0, 10);  // a soft clip: the same peak with more body after it
  size_t n = size_t(length * tRate);
  Signal out(n);
  SynthNoise noise(23);
  Svf filter, crackFilter;
  double phase = 0, f = Svf::Coefficient(colour), crackG = Svf::Coefficient(crackHz);
  for (size_t i = 0; i < n; ++i) {
    double t = i / tRate;
    phase += 2 * kPi * tone * (1 + 0.5 * SynthExp(-t * 60)) / tRate;
    double lowOut, band, high, input = noise.Next();
    filter.Step(input, f, 0.9, &lowOut, &band, &high);
    double crackLow, crackBand, crackHigh;
    crackFilter.Step(input, crackG, 0.7, &crackLow, &crackBand, &crackHigh);
    double body = (1 - amount) * SynthSin(phase) * SynthExp(-t * toneDecay);
    out[i] = body + amount * (band + 0.3 * high) * SynthExp(-t * decay) + crack * crackBand * SynthExp(-t * crackDecay);
    if (drive > 0) out[i] = SynthTanh(drive * out[i]);
  }
  if (space > 0) out = Room(out, space, size);
  FadeEnds(out, 0.0003, std::fmin(0.1, length / 3));
  return out;
}

Signal MakeHat(Settings& s) {
  double decay = s.Real("decay", 60, 1, 500);
  double length = s.Real("length", 0.12, 0.02, 4);
  double cutoff = s.Real("cutoff", 7000, 1000, 15000);
  double metal = s.Real("metal", 0.3, 0, 1);
  double space = s.Real("space", 0, 0, 1);
  // A bank of sine partials at inharmonic ratios from 5 kHz up to 19 kHz, each dying away at
  // its own pace, as a struck plate rings: the metal of a cymbal above the noise.
  double shimmer = s.Real("shimmer", 0, 0, 1);
  double shimmerDecay = s.Real("shimmerdecay", decay, 0.5, 500);
  size_t n = size_t(length * tRate);
  Signal out(n);
  SynthNoise noise(37);
  Svf filter;
  double f = Svf::Coefficient(cutoff);
  // Six square-ish partials at inharmonic ratios, as in the analogue cymbals.
  const double ratios[6] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
  for (size_t i = 0; i < n; ++i) {
    double t = i / tRate;
    double tones = 0;
    for (double r : ratios) tones += SynthSin(2 * kPi * 400 * r * t) > 0 ? 1 : -1;
    double input = (1 - metal) * noise.Next() + metal * tones / 6;
    double low, band, high;
    filter.Step(input, f, 1.2, &low, &band, &high);
    out[i] = high * SynthExp(-t * decay);
  }
  if (shimmer > 0) {
    constexpr int kPartials = 24;
    for (int k = 0; k < kPartials; ++k) {
      // A stretched series, (1 + 0.17 k)^1.37 times 5 kHz: no two partials in a whole ratio.
      const double hz = 5000 * SynthExp2(1.37 * SynthLog2(1 + k * 0.17));
      if (hz >= 19000 || hz >= tRate / 2) break;
      const double partialDecay = shimmerDecay * (0.6 + 0.08 * k), gain = shimmer / std::sqrt(1.0 + k);
      for (size_t i = 0; i < n; ++i) {
        double t = i / tRate;
        out[i] += gain * 0.25 * SynthSin(2 * kPi * hz * t + k) * SynthExp(-t * partialDecay);
      }
    }
  }
  if (space > 0) out = Room(out, space, 0.7);
  FadeEnds(out, 0.0002, std::fmin(0.05, length / 3));
  return out;
}

Signal MakeNoise(Settings& s) {
  double length = s.Real("length", 4, 0.1, 10);
  double from = s.Real("from", 300, 20, 15000);
  double to = s.Real("to", 8000, 20, 15000);
  double q = s.Real("resonance", 2, 0.5, 20);
  double rise = s.Real("rise", 1, 0, 1);  // 1: swells to the end; 0: starts loud and falls
  double space = s.Real("space", 0, 0, 1);
  size_t n = size_t(length * tRate);
  Signal out(n);
  SynthNoise noise(53);
  Svf filter;
  double ratio = SynthLog2(to / from);
  for (size_t i = 0; i < n; ++i) {
    double t = double(i) / n;
    double hz = from * SynthExp2(ratio * t);
    double low, band, high;
    filter.Step(noise.Next(), Svf::Coefficient(hz), 1 / q, &low, &band, &high);
    double swell = rise * t * t + (1 - rise) * (1 - t) * (1 - t);
    out[i] = band * swell;
  }
  if (space > 0) out = Room(out, space, 0.8);
  FadeEnds(out, 0.01, 0.02);
  return out;
}

XmEnvelope ParseEnvelope(Settings& s, const SongSetting* setting) {
  XmEnvelope envelope;
  if (!setting) return envelope;
  for (const std::string& point : setting->values) {
    size_t colon = point.find(':');
    char* end = nullptr;
    bool held = !point.empty() && point.back() == '*';
    std::string text = held ? point.substr(0, point.size() - 1) : point;
    // The parts are kept in named strings: strtol's end pointer must point into live text.
    const std::string tickText = colon == std::string::npos ? std::string() : text.substr(0, colon);
    const std::string levelText = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    long tick = colon == std::string::npos ? -1 : std::strtol(tickText.c_str(), &end, 10);
    bool ok = tick >= 0 && tick <= 65535 && *end == 0 && !tickText.empty();
    long level = ok ? std::strtol(levelText.c_str(), &end, 10) : -1;
    ok = ok && *end == 0 && level >= 0 && level <= 64 && !levelText.empty();
    if (!ok) s.Fail("envelope point '" + point + "' must read tick:level (level 0..64), '*' to hold", setting->line);
    if (!envelope.points.empty() && tick <= envelope.points.back().tick)
      s.Fail("envelope ticks must rise", setting->line);
    if (held) {
      if (envelope.sustain >= 0) s.Fail("envelope holds at one point only", setting->line);
      envelope.sustain = int(envelope.points.size());
    }
    envelope.points.push_back({uint16_t(tick), uint16_t(level)});
  }
  if (envelope.points.size() > 12) s.Fail("an envelope has at most 12 points", setting->line);
  return envelope;
}

}  // namespace

double NoteFrequency(int note) { return 440.0 * SynthExp2((note - 58) / 12.0); }

XmInstrument SynthesizeInstrument(const SongInstrument& song, const std::string& fileName) {
  Settings s(song, fileName);
  XmInstrument instrument;
  instrument.name = song.name;
  XmSample sample;
  sample.name = song.name;
  sample.volume = uint8_t(s.Whole("volume", 64, 0, 64));
  sample.panning = uint8_t(s.Whole("pan", 128, 0, 255));
  double peak = s.Real("peak", 0.9, 0.01, 1);
  instrument.volume = ParseEnvelope(s, s.Raw("envelope"));
  instrument.fadeout = uint16_t(s.Whole("fadeout", 0, 0, 4095));
  if (const SongSetting* vibrato = s.Raw("vibrato")) {
    int v[4];
    if (vibrato->values.size() != 4) s.Fail("vibrato takes type sweep depth rate", vibrato->line);
    for (int i = 0; i < 4; ++i) {
      char* end = nullptr;
      v[i] = int(std::strtol(vibrato->values[i].c_str(), &end, 10));
      if (*end || v[i] < 0 || v[i] > 255 || (i == 0 && v[i] > 3) || (i == 2 && v[i] > 15) || (i == 3 && v[i] > 63))
        s.Fail("vibrato: type 0..3, sweep 0..255, depth 0..15, rate 0..63", vibrato->line);
    }
    instrument.vibratoType = uint8_t(v[0]);
    instrument.vibratoSweep = uint8_t(v[1]);
    instrument.vibratoDepth = uint8_t(v[2]);
    instrument.vibratoRate = uint8_t(v[3]);
  }

  const std::string& recipe = song.recipe;
  Signal signal;
  if (recipe == "pad" || recipe == "bass") {
    Loop loop{};
    signal = recipe == "pad" ? MakePad(s, &loop) : MakeBass(s, &loop);
    sample.loop = XmLoop::kForward;
    sample.loopStart = 0;
    sample.loopLength = uint32_t(loop.length);
    TuneSample(sample, loop.Hz());
  } else if (recipe == "fm") {
    double hz = 0;
    signal = MakeFm(s, &hz);
    TuneSample(sample, hz);
  } else if (recipe == "kick" || recipe == "snare" || recipe == "hat" || recipe == "noise") {
    // Made at the output's rate, so that nothing of them is lost or folded in playing: C-4
    // with the relative note and finetune below plays at kDrumRate.
    struct Rate {
      Rate() { tRate = kDrumRate; }
      ~Rate() { tRate = kSampleRate; }
    } rate;
    signal = recipe == "kick" ? MakeKick(s) : recipe == "snare" ? MakeSnare(s) : recipe == "hat" ? MakeHat(s) : MakeNoise(s);
    sample.relativeNote = kDrumRelativeNote;  // x (C-4) plays the sound as made
    sample.finetune = kDrumFinetune;
  } else {
    s.Fail("unknown recipe '" + recipe + "' (pad, bass, fm, kick, snare, hat, noise)", song.line);
  }
  s.CheckAllUsed();
  sample.data = ToPcm16(signal, peak);
  instrument.samples.push_back(sample);
  return instrument;
}
