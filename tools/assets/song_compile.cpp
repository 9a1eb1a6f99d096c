/*
 * Turns a parsed song into an XM module in memory. CompileSong checks the channel budget,
 * synthesises the instruments and notes their default volumes, then has PlaceTrack write each
 * track into a block of channels of each pattern's grid. Instruments must come before patterns,
 * because an echo of a note without a volume is scaled from its instrument's default.
 */
#include "tools/assets/song_compile.h"

#include "tools/assets/synth_recipes.h"

namespace {

// In the XM volume column 0 means "no volume given" and 0x10..0x50 set 0..64, so an explicit
// volume of 0 becomes 0x10 and stays distinct.
uint8_t VolumeByte(int volume) { return volume < 0 ? 0 : uint8_t(0x10 + volume); }

// Writes one track of one pattern into the XM pattern, from channel `first` on.
// `defaultVolume` holds each instrument's volume for notes that give none.
void PlaceTrack(const SongTrack& track, const std::vector<SongStep>& steps, int first,
                int channels, const std::vector<int>& defaultVolume, XmPattern& pattern) {
  auto at = [&](int row, int channel) -> XmCell& {
    return pattern.cells[size_t(row) * channels + channel];
  };
  // Counts single notes only; rests, chords and key-offs do not advance it, and it restarts with
  // each pattern.
  int turn = 0;
  const int bankSize = track.channels / track.banks;
  for (int row = 0; row < int(steps.size()); ++row) {
    const SongStep& step = steps[row];
    // What this row does to each of the track's channels.
    std::vector<XmCell> cells(track.channels);
    std::vector<bool> used(track.channels, false);
    // XM numbers instruments from 1, with 0 for none.
    int instrument = (step.instrument >= 0 ? step.instrument : track.instrument) + 1;
    if (step.kind == SongStep::kOff) {
      for (int c = 0; c < track.channels; ++c) {
        cells[c].note = kXmKeyOff;
        used[c] = true;
      }
    } else if (step.kind == SongStep::kNotes && step.chord) {
      // With 8 channels in 2 banks, bank 1 starts at channel 4: a three-note chord takes channels
      // 4 to 6, and the other five get a key-off.
      int from = step.bank * bankSize;
      for (int c = 0; c < track.channels; ++c) {
        used[c] = true;
        int k = c - from;
        if (k >= 0 && k < int(step.notes.size()))
          cells[c] = {step.notes[k], uint8_t(instrument), VolumeByte(step.volume), step.effect, step.param};
        else
          cells[c].note = kXmKeyOff;  // releases what the last chord (or a larger one) left
      }
    } else if (step.kind == SongStep::kNotes) {
      int c = turn++ % track.channels;
      cells[c] = {step.notes[0], uint8_t(instrument), VolumeByte(step.volume), step.effect, step.param};
      used[c] = true;
    } else if (step.volume >= 0 || step.effect || step.param) {
      for (int c = 0; c < track.channels; ++c) {
        // Note and instrument stay 0, so sounding notes are altered without being struck again.
        cells[c] = {0, 0, VolumeByte(step.volume), step.effect, step.param};
        used[c] = true;
      }
    }
    for (int c = 0; c < track.channels; ++c) {
      if (!used[c]) continue;
      XmCell cell = cells[c];
      bool struck = cell.note && cell.note != kXmKeyOff;
      // Panning goes with every struck note (a note with its instrument resets the panning).
      if (struck && !cell.effect && !cell.param) {
        // A cell has one effect slot, so a note with its own effect gets no panning command.
        cell.effect = 8;
        cell.param = uint8_t(track.pan[c]);
      }
      at(row, first + c) = cell;
      // An echo that would land beyond the pattern's last row is dropped: in 64 rows with a delay
      // of 3, rows 61 to 63 have none.
      if (!track.echoRows || row + track.echoRows >= int(steps.size())) continue;
      // Copied from before the default panning went in, so the echo can take the mirrored one.
      XmCell echo = cells[c];
      if (echo.volume || struck) {
        // Volume 40 at 40 percent gives 16, stored as 0x20.
        int volume = echo.volume ? echo.volume - 0x10 : defaultVolume[echo.instrument - 1];
        echo.volume = VolumeByte(volume * track.echoPercent / 100);
      }
      if (struck && !echo.effect && !echo.param) {
        echo.effect = 8;
        echo.param = uint8_t(255 - track.pan[c]);
      }
      at(row + track.echoRows, first + track.channels + c) = echo;
    }
  }
}

}  // namespace

int SongChannels(const Song& song) {
  int channels = 0;
  for (const SongTrack& track : song.tracks) channels += track.channels * (track.echoRows ? 2 : 1);
  return channels;
}

XmModule CompileSong(const Song& song, const std::string& fileName) {
  XmModule module;
  module.name = song.title;
  module.speed = song.speed;
  module.bpm = song.tempo;
  module.channels = SongChannels(song);
  if (module.channels > 32)
    throw SongError(fileName + ": the tracks need " + std::to_string(module.channels) +
                    " channels; XM has 32");
  std::vector<int> defaultVolume;
  for (const SongInstrument& instrument : song.instruments) {
    module.instruments.push_back(SynthesizeInstrument(instrument, fileName));
    defaultVolume.push_back(module.instruments.back().samples[0].volume);
  }
  for (const SongPattern& source : song.patterns) {
    XmPattern pattern = MakeXmPattern(source.rows, module.channels);
    int first = 0;
    for (size_t t = 0; t < song.tracks.size(); ++t) {
      const SongTrack& track = song.tracks[t];
      if (!source.tracks[t].empty()) PlaceTrack(track, source.tracks[t], first, module.channels, defaultVolume, pattern);
      // Silent tracks still advance this, so a track keeps its channels in every pattern.
      first += track.channels * (track.echoRows ? 2 : 1);
    }
    module.patterns.push_back(pattern);
  }
  // Patterns were added in song order, so their indices serve unchanged.
  for (const SongSection& section : song.sections)
    for (int p : section.patterns) module.orders.push_back(uint8_t(p));
  return module;
}
