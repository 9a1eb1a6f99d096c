// The XM (Extended Module, FastTracker 2, version 0x0104) writer: a module described in plain
// records goes out as the bytes a tracker or a player library reads. Patterns are packed,
// samples are 16-bit and delta-encoded, as FastTracker 2 stores them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/assets/registry.h"

// Pattern notes: 1 = C-0 ... 96 = B-7; 97 releases the note (key off); 0 is no note.
constexpr uint8_t kXmNoNote = 0;
constexpr uint8_t kXmKeyOff = 97;

struct XmCell {
  uint8_t note = 0;
  uint8_t instrument = 0;  // 1-based, 0 = none
  uint8_t volume = 0;      // volume column byte: 0x10..0x50 sets volume 0..64, 0 = none
  uint8_t effect = 0;
  uint8_t param = 0;
  bool Empty() const { return !note && !instrument && !volume && !effect && !param; }
};

struct XmPattern {
  int rows = 64;               // 1..256
  std::vector<XmCell> cells;   // rows x channels, row after row
};

struct XmEnvelopePoint {
  uint16_t tick;   // ticks from the note's start
  uint16_t value;  // 0..64
};

struct XmEnvelope {
  std::vector<XmEnvelopePoint> points;  // up to 12, ticks rising; empty = off
  int sustain = -1;                     // point index held while the key is down, -1 = none
  int loopStart = -1, loopEnd = -1;     // point indices, -1 = no loop
};

enum class XmLoop : uint8_t { kNone = 0, kForward = 1, kPingPong = 2 };

struct XmSample {
  std::string name;
  std::vector<int16_t> data;          // the sound, 16-bit signed
  uint32_t loopStart = 0, loopLength = 0;  // in sample frames
  XmLoop loop = XmLoop::kNone;
  uint8_t volume = 64;                // 0..64
  int8_t finetune = 0;                // 1/128 semitone
  uint8_t panning = 128;              // 0 = left, 255 = right
  int8_t relativeNote = 0;            // semitones added to every note played
};

struct XmInstrument {
  std::string name;
  std::vector<XmSample> samples;
  std::array<uint8_t, 96> keymap{};  // sample index for each note, 0-based
  XmEnvelope volume, panning;
  uint16_t fadeout = 0;  // volume lost per tick after key off, out of 32768
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct XmModule {
  std::string name;
  std::string tracker = "quillmere-assets";
  int channels = 8;        // 1..32
  int speed = 6;           // ticks per row
  int bpm = 125;           // tick rate = bpm * 2 / 5 Hz
  bool linearFrequencies = true;
  int restart = 0;         // order index the song restarts from
  std::vector<uint8_t> orders;  // pattern numbers, 1..256 entries
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

// An empty pattern of `rows` rows for `channels` channels.
XmPattern MakeXmPattern(int rows, int channels);

// The module as an XM file. Throws std::runtime_error naming what is out of range (channel count,
// pattern length, an order that names no pattern, a loop outside its sample, ...).
Bytes WriteXm(const XmModule& module);
