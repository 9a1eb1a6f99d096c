// A tiny XM module built in the test: one channel, one looped square-wave instrument, a note on
// the first row of every pattern, so that positions and rows can be predicted to the sample.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// An effect on the second channel of one row of one pattern (the flow effects: Bxx, Dxx, E6x).
struct TestXmEffect {
  uint8_t pattern;
  uint16_t row;
  uint8_t effect, parameter;
};

struct TestXm {
  std::vector<uint8_t> orders = {0, 1};   // song order: pattern numbers
  std::vector<uint16_t> patternRows = {64, 64};
  uint16_t speed = 6;   // ticks per row
  uint16_t bpm = 125;   // 125 BPM: a tick is 2.5 / 125 s = 882 samples at 44100 Hz
  uint16_t restart = 0;
  std::vector<TestXmEffect> effects;
};

namespace testxm {

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutText(std::vector<uint8_t>& b, const char* text, size_t width) {
  for (size_t i = 0; i < width; ++i) b.push_back(*text ? uint8_t(*text++) : 0);
}

}  // namespace testxm

inline std::vector<uint8_t> BuildTestXm(const TestXm& spec) {
  using namespace testxm;
  std::vector<uint8_t> b;
  PutText(b, "Extended Module: ", 17);
  PutText(b, "sound test", 20);
  b.push_back(0x1A);
  PutText(b, "quillmere tests", 20);
  Put16(b, 0x0104);
  Put32(b, 276);  // header size from this field on
  Put16(b, uint32_t(spec.orders.size()));
  Put16(b, spec.restart);
  Put16(b, 2);  // channels
  Put16(b, uint32_t(spec.patternRows.size()));
  Put16(b, 1);  // instruments
  Put16(b, 1);  // linear frequency table
  Put16(b, spec.speed);
  Put16(b, spec.bpm);
  for (int i = 0; i < 256; ++i) b.push_back(i < int(spec.orders.size()) ? spec.orders[i] : 0);

  for (size_t pattern = 0; pattern < spec.patternRows.size(); ++pattern) {
    const uint16_t rows = spec.patternRows[pattern];
    std::vector<uint8_t> data;
    for (uint16_t row = 0; row < rows; ++row) {
      if (row == 0) {
        data.insert(data.end(), {49, 1, 0, 0, 0});  // C-4, instrument 1
      } else {
        data.push_back(0x80);
      }
      const TestXmEffect* effect = nullptr;
      for (const TestXmEffect& e : spec.effects)
        if (e.pattern == pattern && e.row == row) effect = &e;
      if (effect) {
        data.insert(data.end(), {0x98, effect->effect, effect->parameter});  // effect and parameter only
      } else {
        data.push_back(0x80);  // second channel empty
      }
    }
    Put32(b, 9);
    b.push_back(0);
    Put16(b, rows);
    Put16(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
  }

  // Instrument: 263-byte header, one 40-byte sample header, 32 bytes of 8-bit delta data.
  const size_t instrumentStart = b.size();
  Put32(b, 263);
  PutText(b, "square", 22);
  b.push_back(0);
  Put16(b, 1);
  Put32(b, 40);
  b.resize(instrumentStart + 263, 0);
  const uint32_t length = 32;
  Put32(b, length);
  Put32(b, 0);       // loop start
  Put32(b, length);  // loop length
  b.push_back(48);   // volume
  b.push_back(0);    // finetune
  b.push_back(1);    // forward loop, 8-bit
  b.push_back(128);  // panning
  b.push_back(0);    // relative note
  b.push_back(0);
  PutText(b, "square", 22);
  int8_t previous = 0;
  for (uint32_t i = 0; i < length; ++i) {
    int8_t value = i < length / 2 ? 60 : -60;
    b.push_back(uint8_t(int8_t(value - previous)));
    previous = value;
  }
  return b;
}

// Writes `bytes` to a fresh file in the temporary directory and returns its path.
inline std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = std::string(P_tmpdir) + "/qm-" + std::to_string(getpid()) + "-" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// Sample frames per row of a TestXm at 44100 Hz.
inline uint64_t TestXmRowFrames(const TestXm& spec) {
  return uint64_t(spec.speed) * 44100 * 5 / (2 * spec.bpm);
}
