#include "tools/assets/xm_writer.h"

#include <cstring>
#include <stdexcept>

namespace {

void Fail(const std::string& what) { throw std::runtime_error("XM module: " + what); }

void PutByte(Bytes& out, uint32_t v) { out.push_back(uint8_t(v)); }
void PutLe16(Bytes& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void PutLe32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}
// A fixed-width text field padded with zeros (names longer than the field are cut).
void PutText(Bytes& out, const std::string& text, size_t width, char pad = 0) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : uint8_t(pad));
}

// FastTracker 2 packing: a cell with all five fields is stored as is; otherwise a flag byte
// (bit 7 set, bits 0..4 = note, instrument, volume, effect, parameter present) and the fields
// it names. An empty cell is the flag byte alone.
void PackCell(Bytes& out, const XmCell& cell) {
  uint8_t flags = 0x80;
  if (cell.note) flags |= 0x01;
  if (cell.instrument) flags |= 0x02;
  if (cell.volume) flags |= 0x04;
  if (cell.effect) flags |= 0x08;
  if (cell.param) flags |= 0x10;
  if (flags == 0x9F) {
    PutByte(out, cell.note);
    PutByte(out, cell.instrument);
    PutByte(out, cell.volume);
    PutByte(out, cell.effect);
    PutByte(out, cell.param);
    return;
  }
  PutByte(out, flags);
  if (cell.note) PutByte(out, cell.note);
  if (cell.instrument) PutByte(out, cell.instrument);
  if (cell.volume) PutByte(out, cell.volume);
  if (cell.effect) PutByte(out, cell.effect);
  if (cell.param) PutByte(out, cell.param);
}

void CheckEnvelope(const XmEnvelope& envelope, const std::string& where) {
  const auto& p = envelope.points;
  if (p.size() > 12) Fail(where + " has more than 12 envelope points");
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i].value > 64) Fail(where + " envelope value above 64");
    if (i > 0 && p[i].tick <= p[i - 1].tick) Fail(where + " envelope ticks do not rise");
  }
  int n = int(p.size());
  if (envelope.sustain >= n || envelope.loopStart >= n || envelope.loopEnd >= n ||
      (envelope.loopStart >= 0) != (envelope.loopEnd >= 0) ||
      envelope.loopStart > envelope.loopEnd)
    Fail(where + " envelope sustain or loop point outside its points");
}

void PutEnvelopePoints(Bytes& out, const XmEnvelope& envelope) {
  for (size_t i = 0; i < 12; ++i) {
    XmEnvelopePoint point = i < envelope.points.size() ? envelope.points[i] : XmEnvelopePoint{0, 0};
    PutLe16(out, point.tick);
    PutLe16(out, point.value);
  }
}

uint8_t EnvelopeFlags(const XmEnvelope& envelope) {
  if (envelope.points.empty()) return 0;
  uint8_t flags = 1;
  if (envelope.sustain >= 0) flags |= 2;
  if (envelope.loopStart >= 0) flags |= 4;
  return flags;
}

void WriteInstrument(Bytes& out, const XmInstrument& instrument, int number) {
  std::string where = "instrument " + std::to_string(number);
  if (instrument.samples.size() > 16) Fail(where + " has more than 16 samples");
  if (instrument.fadeout > 0xFFF) Fail(where + " fade-out above 4095");
  for (uint8_t index : instrument.keymap)
    if (!instrument.samples.empty() && index >= instrument.samples.size())
      Fail(where + " maps a note to a missing sample");
  CheckEnvelope(instrument.volume, where + " volume");
  CheckEnvelope(instrument.panning, where + " panning");

  // Header size 263, as FastTracker 2 writes it (the tail is reserved bytes).
  const uint32_t headerSize = instrument.samples.empty() ? 29 : 263;
  size_t start = out.size();
  PutLe32(out, headerSize);
  PutText(out, instrument.name, 22);
  PutByte(out, 0);
  PutLe16(out, uint32_t(instrument.samples.size()));
  if (!instrument.samples.empty()) {
    PutLe32(out, 40);  // size of each sample header
    out.insert(out.end(), instrument.keymap.begin(), instrument.keymap.end());
    PutEnvelopePoints(out, instrument.volume);
    PutEnvelopePoints(out, instrument.panning);
    PutByte(out, uint32_t(instrument.volume.points.size()));
    PutByte(out, uint32_t(instrument.panning.points.size()));
    for (const XmEnvelope* e : {&instrument.volume, &instrument.panning}) {
      PutByte(out, e->sustain < 0 ? 0 : e->sustain);
      PutByte(out, e->loopStart < 0 ? 0 : e->loopStart);
      PutByte(out, e->loopEnd < 0 ? 0 : e->loopEnd);
    }
    PutByte(out, EnvelopeFlags(instrument.volume));
    PutByte(out, EnvelopeFlags(instrument.panning));
    PutByte(out, instrument.vibratoType);
    PutByte(out, instrument.vibratoSweep);
    PutByte(out, instrument.vibratoDepth);
    PutByte(out, instrument.vibratoRate);
    PutLe16(out, instrument.fadeout);
  }
  out.resize(start + headerSize, 0);

  for (size_t s = 0; s < instrument.samples.size(); ++s) {
    const XmSample& sample = instrument.samples[s];
    std::string swhere = where + " sample " + std::to_string(s + 1);
    uint64_t frames = sample.data.size();
    if (frames * 2 > 0x7FFFFFFF) Fail(swhere + " too long");
    if (sample.volume > 64) Fail(swhere + " volume above 64");
    bool looped = sample.loop != XmLoop::kNone;
    if (looped && (sample.loopLength == 0 || uint64_t(sample.loopStart) + sample.loopLength > frames))
      Fail(swhere + " loop lies outside the sample");
    // Lengths and loop points are in bytes for 16-bit samples.
    PutLe32(out, uint32_t(frames * 2));
    PutLe32(out, looped ? sample.loopStart * 2 : 0);
    PutLe32(out, looped ? sample.loopLength * 2 : 0);
    PutByte(out, sample.volume);
    PutByte(out, uint8_t(sample.finetune));
    PutByte(out, uint8_t(sample.loop) | 0x10);  // bit 4: 16-bit data
    PutByte(out, sample.panning);
    PutByte(out, uint8_t(sample.relativeNote));
    PutByte(out, 0);
    PutText(out, sample.name, 22);
  }
  for (const XmSample& sample : instrument.samples) {
    int16_t previous = 0;
    for (int16_t value : sample.data) {
      PutLe16(out, uint16_t(uint16_t(value) - uint16_t(previous)));
      previous = value;
    }
  }
}

}  // namespace

XmPattern MakeXmPattern(int rows, int channels) {
  XmPattern pattern;
  pattern.rows = rows;
  pattern.cells.assign(size_t(rows) * channels, XmCell{});
  return pattern;
}

Bytes WriteXm(const XmModule& module) {
  if (module.channels < 1 || module.channels > 32) Fail("channel count must be 1..32");
  if (module.orders.empty() || module.orders.size() > 256) Fail("song must have 1..256 orders");
  if (module.patterns.empty() || module.patterns.size() > 256) Fail("must have 1..256 patterns");
  if (module.instruments.size() > 128) Fail("more than 128 instruments");
  if (module.speed < 1 || module.speed > 31) Fail("speed must be 1..31 ticks per row");
  if (module.bpm < 32 || module.bpm > 255) Fail("tempo must be 32..255 BPM");
  if (module.restart < 0 || module.restart >= int(module.orders.size()))
    Fail("restart position outside the order list");
  for (uint8_t order : module.orders)
    if (order >= module.patterns.size()) Fail("order names missing pattern " + std::to_string(order));

  Bytes out;
  PutText(out, "Extended Module: ", 17);
  PutText(out, module.name, 20);
  PutByte(out, 0x1A);
  PutText(out, module.tracker, 20);
  PutLe16(out, 0x0104);
  PutLe32(out, 276);  // header size counted from this field: 20 bytes + the order table
  PutLe16(out, uint32_t(module.orders.size()));
  PutLe16(out, uint32_t(module.restart));
  PutLe16(out, uint32_t(module.channels));
  PutLe16(out, uint32_t(module.patterns.size()));
  PutLe16(out, uint32_t(module.instruments.size()));
  PutLe16(out, module.linearFrequencies ? 1 : 0);
  PutLe16(out, uint32_t(module.speed));
  PutLe16(out, uint32_t(module.bpm));
  for (int i = 0; i < 256; ++i) PutByte(out, i < int(module.orders.size()) ? module.orders[i] : 0);

  for (size_t p = 0; p < module.patterns.size(); ++p) {
    const XmPattern& pattern = module.patterns[p];
    std::string where = "pattern " + std::to_string(p);
    if (pattern.rows < 1 || pattern.rows > 256) Fail(where + " must have 1..256 rows");
    if (pattern.cells.size() != size_t(pattern.rows) * module.channels)
      Fail(where + " cell count does not match rows x channels");
    Bytes packed;
    for (const XmCell& cell : pattern.cells) {
      if (cell.note > kXmKeyOff) Fail(where + " has a note above 97");
      if (cell.instrument > module.instruments.size())
        Fail(where + " names missing instrument " + std::to_string(cell.instrument));
      PackCell(packed, cell);
    }
    if (packed.size() > 0xFFFF) Fail(where + " packs to more than 65535 bytes");
    PutLe32(out, 9);
    PutByte(out, 0);
    PutLe16(out, uint32_t(pattern.rows));
    PutLe16(out, uint32_t(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  for (size_t i = 0; i < module.instruments.size(); ++i)
    WriteInstrument(out, module.instruments[i], int(i + 1));
  return out;
}
