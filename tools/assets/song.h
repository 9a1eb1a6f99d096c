// The song source: a text a musician edits (assets/song/floating.song), read into plain records.
//
//   # a comment runs from a '#' that begins a word to the end of the line
//   title "floating"            tempo 120            speed 6
//   chord Dm9 F-3 A-3 C-4 E-4   a name for a set of notes played together
//   instrument pad              a synthesis recipe and its settings, one per line, up to "end"
//     recipe pad
//     cutoff 1500
//     envelope 0:0 40:64 80:52* 300:0     tick:level points, * = held while the key is down
//   end
//   track pad 8 pad banks 2 pan 80 112 144 176 80 112 144 176 echo 3 40
//                               name, channels, instrument; banks: each chord takes the next
//                               group of channels while the last one is released; panning per
//                               channel; an echo (a delayed copy on channels of its own: rows,
//                               volume percent)
//   pattern verse 64 [like other]
//     pad step 16 : Dm9 Bbmaj9 (F-4 .)*2
//                               each token lasts `step` rows: a note (C-4, C#4, Db4), a chord
//                               name, x (the instrument's own note), . (nothing), = (key off);
//                               :NN sets the volume (0..64), !Cxx adds an XM effect (on . they
//                               change the notes still sounding, on every channel); (..)*N
//                               repeats. A second line for the track continues where the
//                               first stopped; every track present covers all the rows.
//                               Chords take the banks in turn from bank 0, or from the bank
//                               that "bank N" before the colon names.
//   order intro : intro1 intro2 ...   the song order, in named sections; each section's last
//                               position is where the pictures that go with it end.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A malformed song: the message names the file, the line and what is wrong.
class SongError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SongSetting {
  std::string key;
  std::vector<std::string> values;
  int line = 0;
};

struct SongInstrument {
  std::string name;
  std::string recipe;
  std::vector<SongSetting> settings;  // everything but the recipe line
  int line = 0;
  // The setting's values, or null when it is not given.
  const SongSetting* Find(const std::string& key) const;
};

struct SongTrack {
  std::string name;
  int channels = 1;
  int instrument = 0;     // index into Song::instruments
  std::vector<int> pan;   // 0..255 per channel
  int echoRows = 0;       // 0 = no echo
  int echoPercent = 0;
  int banks = 1;          // chords go to the banks of channels in turn, so they cross-fade
};

// One row of one track.
struct SongStep {
  enum Kind : uint8_t { kNone, kNotes, kOff };
  Kind kind = kNone;
  std::vector<uint8_t> notes;  // XM note numbers; more than one for a chord
  bool chord = false;          // spread over the track's channels, rather than the next channel
  int bank = 0;                // the group of channels a chord takes (tracks with banks)
  int instrument = -1;         // -1 = the track's
  int volume = -1;             // 0..64, -1 = the instrument's
  uint8_t effect = 0, param = 0;
};

struct SongPattern {
  std::string name;
  int rows = 64;
  std::vector<std::vector<SongStep>> tracks;  // per track: empty (silent) or `rows` steps
  int line = 0;
};

struct SongSection {
  std::string name;
  int firstPosition = 0;
  std::vector<int> patterns;  // indices into Song::patterns
  int LastPosition() const { return firstPosition + int(patterns.size()) - 1; }
};

struct Song {
  std::string title;
  int tempo = 125;  // beats per minute as XM counts it (a row of `speed` ticks at bpm * 2 / 5 Hz)
  int speed = 6;
  std::vector<SongInstrument> instruments;
  std::vector<SongTrack> tracks;
  std::vector<SongPattern> patterns;
  std::vector<SongSection> sections;

  int Positions() const;
  // The section that contains a song position, or null.
  const SongSection* SectionAt(int position) const;
  const SongSection* FindSection(const std::string& name) const;
  // Seconds from the start of the song to the start of `position`.
  double SecondsBefore(int position) const;
};

// Reads a song; `fileName` only labels the messages. Throws SongError.
Song ParseSong(const std::string& text, const std::string& fileName);
// Reads the file; throws SongError when it cannot be read.
Song LoadSong(const std::string& path);

// XM note number of a note name ("C-4", "C#4", "Db4", "C4"), or 0 when it is not one.
int ParseNoteName(const std::string& name);
