// The walk of an XM song's order, row by row, with the player's flow effects.
#include "platform/song_walk.h"

#include <array>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr uint8_t EffectJump = 0x0B, EffectBreak = 0x0D, EffectExtended = 0x0E;
constexpr uint8_t PatternLoop = 0x6;
// An order entry that names no stored pattern plays as an empty pattern of this many rows.
constexpr uint32_t EmptyPatternRows = 64;
// Rows walked before a song is taken to loop: nested pattern loops can repeat rows many
// times, but no song that ends plays anywhere near this many.
constexpr uint64_t MaxRowsWalked = uint64_t(1) << 24;

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// A flow effect in a row: its channel, effect and parameter.
struct Flow {
  uint8_t channel, effect, parameter;
};

struct Pattern {
  uint32_t rows = EmptyPatternRows;
  std::vector<std::vector<Flow>> flow;  // per row, the flow effects in channel order
};

// Unpacks the flow effects of one pattern's packed data; false when it runs off its end.
bool ReadPattern(const uint8_t* data, size_t size, uint32_t channels, Pattern* pattern) {
  pattern->flow.assign(pattern->rows, {});
  if (size == 0) return true;  // no data: every row empty
  size_t at = 0;
  for (uint32_t row = 0; row < pattern->rows; ++row) {
    for (uint32_t channel = 0; channel < channels; ++channel) {
      if (at >= size) return false;
      uint8_t fields[5] = {};
      const uint8_t first = data[at];
      if (first & 0x80) {
        ++at;
        for (int k = 0; k < 5; ++k) {
          if (!(first & (1 << k))) continue;
          if (at >= size) return false;
          fields[k] = data[at++];
        }
      } else {
        if (at + 5 > size) return false;
        for (int k = 0; k < 5; ++k) fields[k] = data[at++];
      }
      const uint8_t effect = fields[3], parameter = fields[4];
      if (effect == EffectJump || effect == EffectBreak ||
          (effect == EffectExtended && parameter >> 4 == PatternLoop))
        pattern->flow[row].push_back({uint8_t(channel), effect, parameter});
    }
  }
  return true;
}

}  // namespace

SongWalk WalkSong(const uint8_t* data, size_t size) {
  SongWalk walk;
  if (size < 80) return walk;
  const uint64_t headerSize = Le32(data + 60);
  const uint32_t length = Le16(data + 64), channels = Le16(data + 68), patternCount = Le16(data + 70);
  if (headerSize < 20 || 60 + headerSize > size || length == 0 || length > 256 || channels == 0 ||
      channels > 64 || patternCount > 256 || 80 + length > 60 + headerSize)
    return walk;
  const uint8_t* order = data + 80;

  std::vector<Pattern> patterns(patternCount);
  uint64_t at = 60 + headerSize;
  for (Pattern& pattern : patterns) {
    if (at + 9 > size) return walk;
    const uint64_t headerLength = Le32(data + at);
    pattern.rows = Le16(data + at + 5);
    const uint64_t packed = Le16(data + at + 7);
    if (headerLength < 9 || pattern.rows == 0 || at + headerLength + packed > size) return walk;
    if (!ReadPattern(data + at + headerLength, size_t(packed), channels, &pattern)) return walk;
    at += headerLength + packed;
  }
  const Pattern empty{EmptyPatternRows, std::vector<std::vector<Flow>>(EmptyPatternRows)};
  auto patternAt = [&](uint32_t position) -> const Pattern& {
    return order[position] < patternCount ? patterns[order[position]] : empty;
  };
  walk.valid = true;

  // Per channel, the pattern loop's start row and the repeats still to play; both start
  // afresh in every pattern.
  std::array<uint32_t, 64> loopStart{};
  std::array<uint32_t, 64> loopCount{};
  auto resetLoops = [&] {
    loopStart.fill(0);
    loopCount.fill(0);
  };
  // Rows played while no pattern loop was counting: coming back to one of them repeats the
  // song from there.
  std::set<std::pair<uint32_t, uint32_t>> played;
  uint32_t position = 0, row = 0;
  for (uint64_t step = 0;; ++step) {
    bool counting = false;
    for (uint32_t c = 0; c < channels; ++c) counting |= loopCount[c] != 0;
    if (!counting && !played.insert({position, row}).second) {
      walk.loops = true;
      return walk;
    }
    if (step >= MaxRowsWalked) {
      walk.loops = true;
      return walk;
    }
    if (position > walk.furthest) walk.furthest = position;
    walk.end = position;
    const Pattern& pattern = patternAt(position);
    bool flowBreak = false;
    int jump = -1;
    uint32_t breakRow = 0;
    int loopChannel = -1;
    for (const Flow& f : pattern.flow[row]) {
      if (f.effect == EffectJump) {
        // A jump also cancels the break row of a channel before it.
        flowBreak = true;
        jump = f.parameter;
        breakRow = 0;
      } else if (f.effect == EffectBreak) {
        flowBreak = true;
        breakRow = 10u * (f.parameter >> 4) + (f.parameter & 15);
      } else if ((f.parameter & 15) == 0) {
        loopStart[f.channel] = row;
      } else if (loopCount[f.channel] != 0) {
        if (--loopCount[f.channel] != 0) loopChannel = f.channel;
      } else {
        loopCount[f.channel] = f.parameter & 15;
        loopChannel = f.channel;
      }
    }
    if (flowBreak) {
      const uint32_t next = jump >= 0 ? uint32_t(jump) : position + 1;
      if (next >= length) return walk;  // past the end of the order: the song stops here
      position = next;
      resetLoops();
      row = breakRow < patternAt(position).rows ? breakRow : 0;
    } else if (loopChannel >= 0) {
      row = loopStart[size_t(loopChannel)];
    } else if (++row >= pattern.rows) {
      if (position + 1 >= length) return walk;
      ++position;
      row = 0;
      resetLoops();
    }
  }
}
