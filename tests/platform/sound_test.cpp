// The music system's shared half: XM checks and loading with their errors, the set-up dialog,
// and the mixer's record of which song position each sample belongs to.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/sound_core.h"
#include "tests/platform/sound_xm_fixture.h"

namespace {

// ---- XM checks and loading --------------------------------------------------------------

TEST(SoundXm, ValidModulePasses) {
  std::vector<uint8_t> xm = BuildTestXm(TestXm{});
  EXPECT_EQ(SoundValidateXm(xm.data(), xm.size()), SoundOk);
}

TEST(SoundXm, EveryTruncationIsRefused) {
  std::vector<uint8_t> xm = BuildTestXm(TestXm{});
  // Cut inside the header, the order table, the first pattern, the instrument header, the
  // sample header and the last byte of sample data.
  for (size_t keep : {size_t(0), size_t(40), size_t(70), size_t(300), size_t(340),
                      xm.size() - 80, xm.size() - 40, xm.size() - 1}) {
    SCOPED_TRACE(keep);
    EXPECT_EQ(SoundValidateXm(xm.data(), keep), SoundErrInvalidModule);
  }
}

TEST(SoundXm, DamagedFieldsAreRefused) {
  struct Case {
    const char* what;
    size_t offset;
    uint16_t value;  // little-endian 16-bit field
  };
  const size_t firstPattern = 60 + 276;
  const Case cases[] = {
      {"signature", 0, 'X' | 'X' << 8},
      {"header size beyond the file", 62, 0x7FFF},
      {"no song positions", 64, 0},
      {"more than 256 song positions", 64, 257},
      {"no channels", 68, 0},
      {"pattern data longer than the file", firstPattern + 7, 0xFFFF},
      {"pattern with no rows", firstPattern + 5, 0},
      {"pattern header shorter than its fields", firstPattern, 4},
  };
  const std::vector<uint8_t> good = BuildTestXm(TestXm{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> xm = good;
    xm[c.offset] = uint8_t(c.value);
    xm[c.offset + 1] = uint8_t(c.value >> 8);
    EXPECT_EQ(SoundValidateXm(xm.data(), xm.size()), SoundErrInvalidModule);
  }
}

TEST(SoundXm, LoadReportsEachFailureWithItsMessage) {
  SoundStartup();
  std::vector<uint8_t> xm = BuildTestXm(TestXm{});
  std::vector<uint8_t> cut(xm.begin(), xm.begin() + ptrdiff_t(xm.size() / 2));
  std::vector<uint8_t> mod(xm.size(), 0);  // a file of another kind
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"/nonexistent/floating.xm", "Unable to open file /nonexistent/floating.xm: No such file or directory"},
      {P_tmpdir, std::string("Unable to read file ") + P_tmpdir + ": Is a directory"},
      {WriteTempFile("cut.xm", cut), "Invalid module file"},
      {WriteTempFile("zero.xm", mod), "Invalid module file"},
      {WriteTempFile("empty.xm", {}), "Invalid module file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SoundSetError(SoundOk);
    EXPECT_EQ(SoundLoadModule(c.path.c_str()), nullptr);
    EXPECT_EQ(SoundErrorMessage(SoundLastError()), c.message);
    if (c.path != P_tmpdir) std::remove(c.path.c_str());
  }
}

// A FIFO where the module belongs is refused at once, never waited on; a device too; a file
// longer than any module is refused by its length, before anything is read.
TEST(SoundXm, LoadRefusesWhatIsNotAModuleFileWithoutReadingIt) {
  SoundStartup();
  alarm(60);  // a load that waits on the FIFO ends the test here, not the test run
  const std::string fifo = std::string(P_tmpdir) + "/qm-" + std::to_string(getpid()) + "-fifo.xm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = WriteTempFile("huge.xm", BuildTestXm(TestXm{}));
  ASSERT_EQ(truncate(huge.c_str(), off_t(MaxModuleBytes + 1)), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {fifo, "Unable to read file " + fifo + ": it is a FIFO, not a file"},
      {"/dev/zero", "Unable to read file /dev/zero: it is a device, not a file"},
      {huge, "Invalid module file " + huge + ": 67108865 bytes, more than any module (67108864)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SoundSetError(SoundOk);
    EXPECT_EQ(SoundLoadModule(c.path.c_str()), nullptr);
    EXPECT_EQ(SoundErrorMessage(SoundLastError()), c.message);
  }
  alarm(0);
  std::remove(fifo.c_str());
  std::remove(huge.c_str());
}

TEST(SoundXm, LoadedModuleFreesOnce) {
  SoundStartup();
  std::string path = WriteTempFile("good.xm", BuildTestXm(TestXm{}));
  SoundModule module = SoundLoadModule(path.c_str());
  std::remove(path.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(SoundLastError(), SoundOk);
  EXPECT_TRUE(SoundFreeModule(module));
  EXPECT_FALSE(SoundFreeModule(nullptr));
  EXPECT_STREQ(SoundErrorMessage(SoundLastError()), "Invalid handle");
}

TEST(SoundXm, UnknownErrorCodesStillHaveAMessage) {
  EXPECT_STREQ(SoundErrorMessage(0), "OK");
  EXPECT_STREQ(SoundErrorMessage(-5), "Undefined error");
  EXPECT_STREQ(SoundErrorMessage(SoundErrorCount), "Undefined error");
}

// ---- The set-up dialog --------------------------------------------------------------------

// getch as the dialog sees it: ASCII, or 0 then the scancode.
constexpr int Up[] = {0, 0x48}, Down[] = {0, 0x50}, Left[] = {0, 0x4B}, Right[] = {0, 0x4D};
constexpr int Enter = 13, Esc = 27;

std::vector<int> ScriptedKeys;
size_t NextKey = 0;
int ReadScriptedKey() { return NextKey < ScriptedKeys.size() ? ScriptedKeys[NextKey++] : Esc; }

struct Keys {
  std::vector<int> codes;
  Keys& Arrow(const int (&key)[2]) {
    codes.insert(codes.end(), key, key + 2);
    return *this;
  }
  Keys& Key(int code) {
    codes.push_back(code);
    return *this;
  }
};

struct DialogResult {
  bool accepted;
  SoundConfiguration config;
  size_t keysRead;
};

DialogResult RunDialog(const Keys& keys, bool outputAvailable, uint8_t* screen = nullptr) {
  std::vector<uint8_t> own(80 * 25 * 2);
  ScriptedKeys = keys.codes;
  NextKey = 0;
  SoundConfiguration config;
  bool accepted = SoundRunConfigDialog(config, outputAvailable, screen ? screen : own.data(),
                                       ReadScriptedKey);
  return {accepted, config, NextKey};
}

TEST(SoundConfigDialog, KeysChooseTheConfiguration) {
  struct Case {
    const char* what;
    Keys keys;
    bool accepted;
    bool output;
    int rate;
    bool stereo;
  };
  const Case cases[] = {
      {"Enter accepts the defaults", Keys().Key(Enter), true, true, 44100, true},
      {"Esc quits", Keys().Key(Esc), false, true, 44100, true},
      {"Esc after changes keeps nothing", Keys().Arrow(Up).Key(Enter).Key(Esc), false, true,
       44100, true},
      {"Enter on the mode line makes mono", Keys().Arrow(Up).Key(Enter).Arrow(Down).Key(Enter),
       true, true, 44100, false},
      {"Right steps the rate down", Keys().Arrow(Up).Arrow(Up).Arrow(Right).Arrow(Down)
                                        .Arrow(Down).Key(Enter),
       true, true, 22050, true},
      {"Left wraps to the lowest rate", Keys().Arrow(Up).Arrow(Up).Arrow(Left).Arrow(Up)
                                            .Arrow(Up).Key(Enter),
       true, true, 11025, true},
      {"No sound from the device line", Keys().Arrow(Down).Arrow(Right).Arrow(Up).Key(Enter),
       true, false, 44100, true},
      {"Enter on a setting changes it, not accepts", Keys().Arrow(Down).Key(Enter).Key(Esc),
       false, true, 44100, true},
      {"other keys do nothing", Keys().Key('x').Key(' ').Arrow(Up).Arrow(Down).Key(Enter), true,
       true, 44100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogResult r = RunDialog(c.keys, true);
    EXPECT_EQ(r.accepted, c.accepted);
    EXPECT_EQ(r.keysRead, c.keys.codes.size());
    EXPECT_EQ(r.config.soundOutput, c.output);
    EXPECT_EQ(r.config.mixingRate, c.rate);
    EXPECT_EQ(r.config.stereo, c.stereo);
  }
}

TEST(SoundConfigDialog, WithoutAnOutputOnlyNoSoundIsOffered) {
  DialogResult r = RunDialog(Keys().Arrow(Down).Arrow(Right).Arrow(Right).Arrow(Up).Key(Enter),
                             false);
  EXPECT_TRUE(r.accepted);
  EXPECT_FALSE(r.config.soundOutput);
}

std::string RowText(const uint8_t* screen, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column) text += char(screen[(row * 80 + column) * 2]);
  return text;
}

TEST(SoundConfigDialog, DrawsAFramedBoxOnBlue) {
  std::vector<uint8_t> screen(80 * 25 * 2, 0);
  RunDialog(Keys().Key(Esc), true, screen.data());
  auto cell = [&](int column, int row) { return screen[(row * 80 + column) * 2]; };
  auto attr = [&](int column, int row) { return screen[(row * 80 + column) * 2 + 1]; };
  // Every cell of the desk and the box has a blue background except the bars and the
  // highlighted line; the box has double-line corners.
  EXPECT_EQ(attr(0, 5) >> 4, 1);
  EXPECT_EQ(attr(40, 12) >> 4, 1);
  EXPECT_EQ(cell(14, 7), 0xC9);
  EXPECT_EQ(cell(65, 7), 0xBB);
  EXPECT_EQ(cell(14, 17), 0xC8);
  EXPECT_EQ(cell(65, 17), 0xBC);
  std::string all;
  for (int row = 0; row < 25; ++row) all += RowText(screen.data(), row) + "\n";
  for (const char* text : {"Output device", "System audio output", "Mixing rate", "44100 Hz",
                           "Output mode", "Stereo", "Accept", "Esc Quit"})
    EXPECT_NE(all.find(text), std::string::npos) << text;
  // Accept starts highlighted: its row is drawn on grey.
  int acceptRow = -1;
  for (int row = 0; row < 25; ++row)
    if (RowText(screen.data(), row).find("Accept") != std::string::npos) acceptRow = row;
  ASSERT_GE(acceptRow, 0);
  EXPECT_EQ(attr(40, acceptRow) >> 4, 7);
}

// ---- The mixer's position record ----------------------------------------------------------

struct LoadedXm {
  SoundModuleData* module = nullptr;
  explicit LoadedXm(const TestXm& spec) {
    std::string path = WriteTempFile("mixer.xm", BuildTestXm(spec));
    module = static_cast<SoundModuleData*>(SoundLoadModule(path.c_str()));
    std::remove(path.c_str());
  }
  ~LoadedXm() {
    if (module) SoundFreeModule(module);
  }
};

TEST(ModuleMixer, EachSampleBelongsToItsRow) {
  TestXm spec;
  LoadedXm xm(spec);
  ASSERT_NE(xm.module, nullptr);
  ModuleMixer mixer;
  ASSERT_TRUE(mixer.Start(xm.module, 44100, true, true, 0));
  const uint64_t row = TestXmRowFrames(spec);  // 5292
  std::vector<int16_t> buffer(2 * row * 70);
  mixer.Render(buffer.data(), row * 70);
  struct Case {
    uint64_t sample;
    uint32_t position, row;
  };
  const Case cases[] = {
      {0, 0, 0},           {row - 1, 0, 0},       {row, 0, 1},
      {row * 10 - 1, 0, 9}, {row * 10, 0, 10},     {row * 64 - 1, 0, 63},
      {row * 64, 1, 0},    {row * 69 + 17, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    SoundPlayStatus s = mixer.StatusAt(c.sample);
    EXPECT_EQ(s.position, c.position);
    EXPECT_EQ(s.row, c.row);
    EXPECT_EQ(s.pattern, c.position);
  }
  mixer.Stop();
  EXPECT_FALSE(xm.module->playing);
}

// Mixing ahead on the mixer's thread gives the samples and positions of mixing in turn, taken
// in uneven pieces, through a stop and a start elsewhere in the song, looping or played once.
TEST(ModuleMixer, MixingAheadGivesTheSameSamplesAndPositions) {
  TestXm spec;
  spec.orders = {0, 1, 1, 0};
  spec.restart = 1;
  LoadedXm inTurn(spec), ahead(spec);
  ASSERT_NE(inTurn.module, nullptr);
  ASSERT_NE(ahead.module, nullptr);
  const uint64_t row = TestXmRowFrames(spec);
  for (bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    ModuleMixer a, b;
    for (int start : {0, 2}) {
      ASSERT_TRUE(a.Start(inTurn.module, 44100, true, loop, start));
      ASSERT_TRUE(b.Start(ahead.module, 44100, true, loop, start, true));
      uint64_t done = 0;
      for (size_t piece : {size_t(1), size_t(777), size_t(row), size_t(44100), size_t(3),
                           size_t(row * 70), size_t(row * 200)}) {
        std::vector<int16_t> x(2 * piece), y(2 * piece);
        a.Render(x.data(), piece);
        b.Render(y.data(), piece);
        ASSERT_EQ(x, y) << "piece of " << piece << " after " << done;
        done += piece;
        for (uint64_t at : {done - 1, done - piece / 2 - 1}) {
          const SoundPlayStatus p = a.StatusAt(at), q = b.StatusAt(at);
          ASSERT_EQ(p.position, q.position) << at;
          ASSERT_EQ(p.pattern, q.pattern) << at;
          ASSERT_EQ(p.row, q.row) << at;
        }
      }
      a.Stop();
      b.Stop();
      EXPECT_FALSE(ahead.module->playing);
    }
  }
}

// Played silently (nothing mixed), the song keeps the ticks of playing it aloud: at every
// sample the same position, pattern and row, through changes of speed and tempo, a jump and
// the loop back to the restart; the samples it gives are silence.
TEST(ModuleMixer, SilentPlayKeepsEveryTickOfTheMixedPlay) {
  TestXm spec;
  spec.orders = {0, 1, 1, 0};
  spec.restart = 1;
  // Speed 3 and 126 BPM in pattern 0, 97 BPM and speed 7 in pattern 1, a jump back to order 1
  // at its row 40: ticks of other lengths, rows of other counts.
  spec.effects = {{0, 5, 0x0F, 3}, {0, 9, 0x0F, 126}, {1, 2, 0x0F, 97}, {1, 20, 0x0F, 7},
                  {1, 40, 0x0B, 1}};
  LoadedXm loud(spec), quiet(spec);
  ASSERT_NE(loud.module, nullptr);
  ASSERT_NE(quiet.module, nullptr);
  for (bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    ModuleMixer a, b;
    ASSERT_TRUE(a.Start(loud.module, 44100, true, loop, 0));
    ASSERT_TRUE(b.Start(quiet.module, 44100, true, loop, 0, false, true));
    uint64_t done = 0;
    bool heard = false;
    for (int piece = 0; piece < 400; ++piece) {
      const size_t frames = 1 + size_t(piece) * 97 % 5000;
      std::vector<int16_t> x(2 * frames), y(2 * frames, 1);
      a.Render(x.data(), frames);
      if (piece % 2) {
        b.Render(y.data(), frames);
        ASSERT_EQ(y, std::vector<int16_t>(2 * frames, 0)) << "after " << done;
      } else {
        b.Advance(frames);
      }
      heard |= x != std::vector<int16_t>(2 * frames, 0);
      const uint64_t first = done;
      done += frames;
      ASSERT_EQ(a.Rendered(), b.Rendered());
      for (uint64_t at = first; at < done; at += 61) {
        const SoundPlayStatus p = a.StatusAt(at), q = b.StatusAt(at);
        ASSERT_EQ(p.position, q.position) << at;
        ASSERT_EQ(p.pattern, q.pattern) << at;
        ASSERT_EQ(p.row, q.row) << at;
      }
      a.ForgetBefore(done);
      b.ForgetBefore(done);
    }
    EXPECT_TRUE(heard);  // the loud play was mixed indeed
    // The same module context plays aloud again after a silent play.
    ASSERT_TRUE(b.Start(quiet.module, 44100, true, loop, 0));
    ASSERT_TRUE(a.Start(loud.module, 44100, true, loop, 0));
    std::vector<int16_t> x(2 * 44100), y(2 * 44100);
    a.Render(x.data(), 44100);
    b.Render(y.data(), 44100);
    EXPECT_EQ(x, y);
    a.Stop();
    b.Stop();
  }
}

TEST(ModuleMixer, StartsAtTheGivenPosition) {
  TestXm spec;
  spec.orders = {0, 1, 1, 0};
  LoadedXm xm(spec);
  ASSERT_NE(xm.module, nullptr);
  ModuleMixer mixer;
  ASSERT_TRUE(mixer.Start(xm.module, 44100, true, true, 2));
  EXPECT_EQ(mixer.StatusAt(0).position, 2u);  // before anything was mixed
  std::vector<int16_t> buffer(2 * 1000);
  mixer.Render(buffer.data(), 1000);
  EXPECT_EQ(mixer.StatusAt(0).position, 2u);
  EXPECT_EQ(mixer.StatusAt(0).row, 0u);
  EXPECT_FALSE(mixer.Start(xm.module, 44100, true, true, 4));  // past the song's end
}

TEST(ModuleMixer, LoopingReturnsToTheRestartAndOnceEndsInSilence) {
  TestXm spec;
  spec.orders = {0, 1};
  spec.patternRows = {4, 4};
  spec.restart = 1;
  LoadedXm xm(spec);
  ASSERT_NE(xm.module, nullptr);
  const uint64_t row = TestXmRowFrames(spec);
  for (bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    ModuleMixer mixer;
    ASSERT_TRUE(mixer.Start(xm.module, 44100, true, loop, 0));
    std::vector<int16_t> buffer(2 * row * 12);
    mixer.Render(buffer.data(), row * 12);
    SoundPlayStatus wrapped = mixer.StatusAt(row * 9);
    // The end of the song's last row: sound while looping, silence when played once.
    int peak = 0;
    for (size_t i = 2 * row * 9; i < buffer.size(); ++i) peak = std::max(peak, std::abs(int(buffer[i])));
    if (loop) {
      EXPECT_EQ(wrapped.position, 1u);
      EXPECT_EQ(wrapped.row, 1u);
      EXPECT_GT(peak, 1000);
    } else {
      EXPECT_EQ(peak, 0);
    }
    mixer.Stop();
  }
}

TEST(ModuleMixer, MonoHalvesTheSamplesNotTheTime) {
  TestXm spec;
  LoadedXm xm(spec);
  ASSERT_NE(xm.module, nullptr);
  ModuleMixer mixer;
  ASSERT_TRUE(mixer.Start(xm.module, 22050, false, true, 0));
  EXPECT_EQ(mixer.Channels(), 1);
  const uint64_t row = TestXmRowFrames(spec) / 2;  // 2646 frames at 22050 Hz
  std::vector<int16_t> buffer(row * 3);
  mixer.Render(buffer.data(), row * 3);
  EXPECT_EQ(mixer.StatusAt(row - 1).row, 0u);
  EXPECT_EQ(mixer.StatusAt(row).row, 1u);
  EXPECT_EQ(mixer.Rendered(), row * 3);
  mixer.Stop();
}

TEST(ModuleMixer, PlayingModuleCannotBeFreed) {
  LoadedXm xm(TestXm{});
  ASSERT_NE(xm.module, nullptr);
  ModuleMixer mixer;
  ASSERT_TRUE(mixer.Start(xm.module, 44100, true, true, 0));
  EXPECT_FALSE(SoundFreeModule(xm.module));
  EXPECT_STREQ(SoundErrorMessage(SoundLastError()), "Module is playing");
  mixer.Stop();
}

}  // namespace
