#include "tools/assets/xm_plain.h"

#include "tools/assets/synth.h"

namespace {

// Samples are made at the rate C-4 plays with relative note +24 (8363 Hz two octaves up).
constexpr double kRate = 33452;

XmInstrument OneShot(const char* name, const Signal& sound, double peak) {
  XmInstrument instrument;
  instrument.name = name;
  XmSample sample;
  sample.name = name;
  sample.data = ToPcm16(sound, peak);
  sample.relativeNote = 24;
  instrument.samples.push_back(sample);
  return instrument;
}

Signal Kick() {
  Signal s(size_t(kRate * 0.35));
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = i / kRate;
    double frequency = 45 + 110 * SynthExp(-t * 30);
    phase += 2 * kPi * frequency / kRate;
    double fadeIn = i < 32 ? i / 32.0 : 1.0;
    s[i] = SynthSin(phase) * SynthExp(-t * 9) * fadeIn;
  }
  return s;
}

Signal Hat() {
  Signal s(size_t(kRate * 0.06));
  SynthNoise noise(7);
  double previous = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double n = noise.Next();
    double t = i / kRate;
    s[i] = (n - previous) * SynthExp(-t * 70);  // a first difference leaves the hiss
    previous = n;
  }
  return s;
}

}  // namespace

XmModule BuildPlainModule() {
  XmModule module;
  module.name = "floating";
  module.channels = 2;
  module.speed = 3;
  module.bpm = 125;
  module.instruments = {OneShot("kick", Kick(), 0.9), OneShot("hat", Hat(), 0.5)};
  // Two patterns: the beat, and the beat with a hat roll at the end, every fourth position.
  for (int variant = 0; variant < 2; ++variant) {
    XmPattern pattern = MakeXmPattern(64, module.channels);
    for (int row = 0; row < 64; ++row) {
      XmCell* cell = &pattern.cells[size_t(row) * module.channels];
      if (row % 8 == 0) cell[0] = {49, 1, 0, 0, 0};
      bool roll = variant == 1 && row >= 56;
      if (row % 8 == 4 || (roll && row % 2 == 0)) cell[1] = {49, 2, uint8_t(roll ? 0x30 : 0), 0, 0};
    }
    module.patterns.push_back(pattern);
  }
  for (int position = 0; position < 70; ++position)
    module.orders.push_back(position % 4 == 3 ? 1 : 0);
  return module;
}
