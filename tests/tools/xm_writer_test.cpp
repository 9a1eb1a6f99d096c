// The XM writer's output read back by libxmp, and what the writer refuses to write.
#include <gtest/gtest.h>
#include <xmp.h>

#include <string>

#include "tools/assets/xm_plain.h"
#include "tools/assets/xm_writer.h"

namespace {

// A libxmp context holding a module loaded from bytes; released on scope exit.
class LoadedModule {
 public:
  explicit LoadedModule(const Bytes& bytes) : context_(xmp_create_context()) {
    result_ = xmp_load_module_from_memory(context_, bytes.data(), long(bytes.size()));
    if (result_ == 0) xmp_get_module_info(context_, &info_);
  }
  ~LoadedModule() {
    if (result_ == 0) xmp_release_module(context_);
    xmp_free_context(context_);
  }
  int result() const { return result_; }
  const xmp_module& module() const { return *info_.mod; }
  const xmp_event& Event(int pattern, int row, int channel) const {
    const xmp_module& m = module();
    return m.xxt[m.xxp[pattern]->index[channel]]->event[row];
  }

 private:
  xmp_context context_;
  xmp_module_info info_{};
  int result_ = -1;
};

XmInstrument ToneInstrument(std::vector<int16_t> data) {
  XmInstrument instrument;
  instrument.name = "tone";
  XmSample sample;
  sample.name = "tone";
  sample.data = std::move(data);
  instrument.samples.push_back(sample);
  return instrument;
}

// One pattern, two channels, one instrument: the smallest module worth loading.
XmModule SmallModule() {
  XmModule module;
  module.name = "small";
  module.channels = 2;
  module.instruments.push_back(ToneInstrument({0, 1000, -1000, 32767, -32768, 5}));
  module.patterns.push_back(MakeXmPattern(4, 2));
  module.orders = {0};
  return module;
}

TEST(XmWriter, PlainModuleLoadsWithSeventyPositionsOfSixtyFourRows) {
  Bytes bytes = WriteXm(BuildPlainModule());
  LoadedModule loaded(bytes);
  ASSERT_EQ(loaded.result(), 0);
  const xmp_module& m = loaded.module();
  EXPECT_EQ(m.len, 70);
  EXPECT_EQ(m.chn, 2);
  EXPECT_EQ(m.ins, 2);
  for (int position = 0; position < m.len; ++position)
    EXPECT_EQ(m.xxp[m.xxo[position]]->rows, 64) << "position " << position;
  // The beat: a kick on the first row of every pattern.
  EXPECT_NE(loaded.Event(0, 0, 0).note, 0);
  EXPECT_EQ(loaded.Event(0, 0, 0).ins, 1);
}

TEST(XmWriter, HeaderFieldsSitWhereTheFormatPutsThem) {
  XmModule module = SmallModule();
  module.speed = 5;
  module.bpm = 140;
  module.orders = {0, 0, 0};
  Bytes bytes = WriteXm(module);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 17), "Extended Module: ");
  EXPECT_EQ(bytes[37], 0x1A);
  auto le16 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8; };
  EXPECT_EQ(le16(58), 0x0104);
  EXPECT_EQ(le16(64), 3);    // orders
  EXPECT_EQ(le16(68), 2);    // channels
  EXPECT_EQ(le16(70), 1);    // patterns
  EXPECT_EQ(le16(72), 1);    // instruments
  EXPECT_EQ(le16(74), 1);    // linear frequencies
  EXPECT_EQ(le16(76), 5);
  EXPECT_EQ(le16(78), 140);
}

// Every packing case: no field, each field alone, and all five (stored unpacked).
TEST(XmWriter, PackedCellsReadBackFieldByField) {
  struct Case {
    XmCell cell;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}},           {{49, 0, 0, 0, 0}},      {{0, 1, 0, 0, 0}},
      {{0, 0, 0x30, 0, 0}},        {{0, 0, 0, 0x0A, 0}},    {{0, 0, 0, 0, 0x44}},
      {{61, 1, 0x50, 0x0C, 0x20}}, {{kXmKeyOff, 0, 0, 0, 0}}, {{1, 1, 0, 0x08, 0x80}},
  };
  XmModule module = SmallModule();
  module.patterns[0] = MakeXmPattern(int(std::size(cases)), 2);
  for (size_t row = 0; row < std::size(cases); ++row) module.patterns[0].cells[row * 2 + 1] = cases[row].cell;
  LoadedModule loaded(WriteXm(module));
  ASSERT_EQ(loaded.result(), 0);
  for (size_t row = 0; row < std::size(cases); ++row) {
    const XmCell& want = cases[row].cell;
    const xmp_event& got = loaded.Event(0, int(row), 1);
    SCOPED_TRACE("row " + std::to_string(row));
    // libxmp counts notes an octave higher than the file (C-0 is its 13) and has its own key off.
    int note = want.note == kXmKeyOff ? XMP_KEY_OFF : want.note ? want.note + 12 : 0;
    EXPECT_EQ(got.note, note);
    EXPECT_EQ(got.ins, want.instrument);
    EXPECT_EQ(got.vol, want.volume ? want.volume - 0x10 + 1 : 0);
    EXPECT_EQ(got.fxp, want.param);
    // The left channel stays empty whatever its neighbour holds.
    EXPECT_EQ(loaded.Event(0, int(row), 0).note, 0);
  }
}

TEST(XmWriter, SixteenBitSamplesAndLoopsReadBackExactly) {
  std::vector<int16_t> data = {0, 1000, -1000, 32767, -32768, 5, 12, -7};
  XmModule module = SmallModule();
  module.instruments[0] = ToneInstrument(data);
  XmSample& sample = module.instruments[0].samples[0];
  sample.loop = XmLoop::kForward;
  sample.loopStart = 2;
  sample.loopLength = 6;  // to the end: libxmp rewrites what lies past a loop's end
  sample.volume = 40;
  sample.relativeNote = 24;
  sample.finetune = -17;
  XmEnvelope& envelope = module.instruments[0].volume;
  envelope.points = {{0, 0}, {10, 64}, {40, 32}, {100, 0}};
  envelope.sustain = 2;
  module.instruments[0].fadeout = 300;
  LoadedModule loaded(WriteXm(module));
  ASSERT_EQ(loaded.result(), 0);
  const xmp_module& m = loaded.module();
  ASSERT_EQ(m.smp, 1);
  const xmp_sample& got = m.xxs[0];
  ASSERT_EQ(got.len, int(data.size()));
  EXPECT_TRUE(got.flg & XMP_SAMPLE_16BIT);
  EXPECT_TRUE(got.flg & XMP_SAMPLE_LOOP);
  EXPECT_EQ(got.lps, 2);
  EXPECT_EQ(got.lpe, 8);
  const int16_t* pcm = reinterpret_cast<const int16_t*>(got.data);
  for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(pcm[i], data[i]) << "sample frame " << i;
  const xmp_instrument& instrument = m.xxi[0];
  EXPECT_EQ(instrument.sub[0].vol, 40);
  EXPECT_EQ(instrument.sub[0].xpo, 24);
  EXPECT_EQ(instrument.sub[0].fin, -17);
  EXPECT_TRUE(instrument.aei.flg & XMP_ENVELOPE_ON);
  EXPECT_TRUE(instrument.aei.flg & XMP_ENVELOPE_SUS);
  EXPECT_EQ(instrument.aei.npt, 4);
  EXPECT_EQ(instrument.aei.sus, 2);
  const int want[] = {0, 0, 10, 64, 40, 32, 100, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(instrument.aei.data[i], want[i]) << "envelope value " << i;
}

TEST(XmWriter, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* what;
    void (*spoil)(XmModule&);
    const char* message;
  };
  const Case cases[] = {
      {"no channels", [](XmModule& m) { m.channels = 0; }, "channel count"},
      {"33 channels", [](XmModule& m) { m.channels = 33; }, "channel count"},
      {"empty order", [](XmModule& m) { m.orders.clear(); }, "orders"},
      {"order past the patterns", [](XmModule& m) { m.orders = {0, 1}; }, "missing pattern 1"},
      {"257 rows", [](XmModule& m) { m.patterns[0] = MakeXmPattern(257, 2); }, "1..256 rows"},
      {"cells for another width", [](XmModule& m) { m.patterns[0] = MakeXmPattern(4, 3); }, "cell count"},
      {"note 98", [](XmModule& m) { m.patterns[0].cells[0].note = 98; }, "note above 97"},
      {"missing instrument", [](XmModule& m) { m.patterns[0].cells[0].instrument = 2; }, "missing instrument 2"},
      {"loop past the end",
       [](XmModule& m) {
         XmSample& s = m.instruments[0].samples[0];
         s.loop = XmLoop::kForward;
         s.loopStart = 4;
         s.loopLength = 3;
       },
       "loop lies outside"},
      {"empty loop",
       [](XmModule& m) { m.instruments[0].samples[0].loop = XmLoop::kForward; }, "loop lies outside"},
      {"13 envelope points",
       [](XmModule& m) {
         for (uint16_t i = 0; i < 13; ++i) m.instruments[0].volume.points.push_back({uint16_t(i * 2), 10});
       },
       "more than 12"},
      {"envelope ticks falling",
       [](XmModule& m) { m.instruments[0].volume.points = {{10, 0}, {5, 64}}; }, "do not rise"},
      {"sustain past the points",
       [](XmModule& m) {
         m.instruments[0].volume.points = {{0, 0}, {5, 64}};
         m.instruments[0].volume.sustain = 2;
       },
       "sustain or loop"},
      {"sample volume 65", [](XmModule& m) { m.instruments[0].samples[0].volume = 65; }, "volume above 64"},
      {"speed 0", [](XmModule& m) { m.speed = 0; }, "speed"},
      {"restart past the end", [](XmModule& m) { m.restart = 1; }, "restart"},
  };
  for (const Case& c : cases) {
    XmModule module = SmallModule();
    c.spoil(module);
    try {
      WriteXm(module);
      ADD_FAILURE() << c.what << ": written anyway";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.what << ": " << error.what();
    }
  }
}

TEST(XmWriter, SameModuleGivesTheSameBytes) {
  EXPECT_EQ(WriteXm(BuildPlainModule()), WriteXm(BuildPlainModule()));
}

}  // namespace
