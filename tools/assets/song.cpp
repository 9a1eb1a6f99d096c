#include "tools/assets/song.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

bool ParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end || v < -1000000 || v > 1000000) return false;
  *value = int(v);
  return true;
}

class Parser {
 public:
  Parser(const std::string& text, const std::string& fileName) : fileName_(fileName) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      // A comment starts at a '#' that begins a word ('#' inside a word is a sharp: C#4).
      for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || std::isspace(uint8_t(line[i - 1])))) {
          line.erase(i);
          break;
        }
      lines_.push_back(line);
    }
  }

  Song Parse() {
    for (index_ = 0; index_ < lines_.size(); ++index_) {
      std::vector<std::string> words = SplitWords(lines_[index_]);
      if (words.empty()) continue;
      const std::string& keyword = words[0];
      if (keyword == "title") {
        std::string rest = Trim(lines_[index_].substr(lines_[index_].find("title") + 5));
        if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
        if (rest.empty()) Fail("title needs a name");
        song_.title = rest;
      } else if (keyword == "tempo") {
        song_.tempo = Number(words, 1, 32, 255, "tempo");
      } else if (keyword == "speed") {
        song_.speed = Number(words, 1, 1, 31, "speed");
      } else if (keyword == "chord") {
        ParseChord(words);
      } else if (keyword == "instrument") {
        ParseInstrument(words);
      } else if (keyword == "track") {
        ParseTrack(words);
      } else if (keyword == "pattern") {
        ParsePattern(words);
      } else if (keyword == "order") {
        ParseOrder();
      } else {
        Fail("unknown keyword '" + keyword + "'");
      }
    }
    if (song_.sections.empty()) Fail("the song has no order list", 0);
    if (song_.Positions() > 256) Fail("the order list has more than 256 positions", 0);
    if (song_.tracks.empty()) Fail("the song has no tracks", 0);
    return song_;
  }

 private:
  [[noreturn]] void Fail(const std::string& message, int line = -1) const {
    int number = line < 0 ? int(index_) + 1 : line;
    throw SongError(fileName_ + (number > 0 ? ":" + std::to_string(number) : "") + ": " + message);
  }

  static std::string Trim(const std::string& text) {
    size_t a = text.find_first_not_of(" \t\r"), b = text.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : text.substr(a, b - a + 1);
  }

  int Number(const std::vector<std::string>& words, size_t at, int low, int high,
             const std::string& what) const {
    int value = 0;
    if (at >= words.size()) Fail(what + " needs a number");
    if (!ParseInt(words[at], &value)) Fail(what + ": '" + words[at] + "' is not a whole number");
    if (value < low || value > high)
      Fail(what + " must lie in " + std::to_string(low) + ".." + std::to_string(high));
    return value;
  }

  int FindInstrument(const std::string& name) const {
    for (size_t i = 0; i < song_.instruments.size(); ++i)
      if (song_.instruments[i].name == name) return int(i);
    return -1;
  }
  int FindTrack(const std::string& name) const {
    for (size_t i = 0; i < song_.tracks.size(); ++i)
      if (song_.tracks[i].name == name) return int(i);
    return -1;
  }
  int FindPattern(const std::string& name) const {
    for (size_t i = 0; i < song_.patterns.size(); ++i)
      if (song_.patterns[i].name == name) return int(i);
    return -1;
  }

  void ParseChord(const std::vector<std::string>& words) {
    if (words.size() < 3) Fail("chord needs a name and at least one note");
    if (ParseNoteName(words[1]) || words[1] == "x") Fail("chord name '" + words[1] + "' reads as a note");
    if (chords_.count(words[1])) Fail("chord '" + words[1] + "' is defined twice");
    std::vector<uint8_t> notes;
    for (size_t i = 2; i < words.size(); ++i) {
      int note = ParseNoteName(words[i]);
      if (!note) Fail("chord " + words[1] + ": '" + words[i] + "' is not a note");
      notes.push_back(uint8_t(note));
    }
    chords_[words[1]] = notes;
  }

  void ParseInstrument(const std::vector<std::string>& words) {
    if (words.size() != 2) Fail("instrument needs one name");
    if (FindInstrument(words[1]) >= 0) Fail("instrument '" + words[1] + "' is defined twice");
    SongInstrument instrument;
    instrument.name = words[1];
    instrument.line = int(index_) + 1;
    for (++index_; index_ < lines_.size(); ++index_) {
      std::vector<std::string> setting = SplitWords(lines_[index_]);
      if (setting.empty()) continue;
      if (setting[0] == "end") break;
      if (setting.size() < 2) Fail("instrument " + instrument.name + ": setting '" + setting[0] + "' has no value");
      if (setting[0] == "recipe") {
        instrument.recipe = setting[1];
        continue;
      }
      if (instrument.Find(setting[0])) Fail("instrument " + instrument.name + ": '" + setting[0] + "' set twice");
      instrument.settings.push_back({setting[0], {setting.begin() + 1, setting.end()}, int(index_) + 1});
    }
    if (index_ >= lines_.size()) Fail("instrument " + instrument.name + " has no 'end'", instrument.line);
    if (instrument.recipe.empty()) Fail("instrument " + instrument.name + " has no recipe", instrument.line);
    if (song_.instruments.size() >= 128) Fail("more than 128 instruments");
    song_.instruments.push_back(instrument);
  }

  void ParseTrack(const std::vector<std::string>& words) {
    if (words.size() < 4) Fail("track needs a name, a channel count and an instrument");
    if (FindTrack(words[1]) >= 0) Fail("track '" + words[1] + "' is defined twice");
    if (!song_.patterns.empty()) Fail("tracks must be declared before the first pattern");
    SongTrack track;
    track.name = words[1];
    track.channels = Number(words, 2, 1, 16, "track channel count");
    track.instrument = FindInstrument(words[3]);
    if (track.instrument < 0) Fail("track " + track.name + ": unknown instrument '" + words[3] + "'");
    track.pan.assign(track.channels, 128);
    for (size_t i = 4; i < words.size();) {
      if (words[i] == "pan") {
        for (int c = 0; c < track.channels; ++c) track.pan[c] = Number(words, i + 1 + c, 0, 255, "pan");
        i += 1 + track.channels;
      } else if (words[i] == "echo") {
        track.echoRows = Number(words, i + 1, 1, 64, "echo rows");
        track.echoPercent = Number(words, i + 2, 1, 100, "echo volume percent");
        i += 3;
      } else if (words[i] == "banks") {
        track.banks = Number(words, i + 1, 1, track.channels, "banks");
        if (track.channels % track.banks)
          Fail("track " + track.name + ": " + std::to_string(track.channels) +
               " channels do not split into " + std::to_string(track.banks) + " banks");
        i += 2;
      } else {
        Fail("track " + track.name + ": unknown option '" + words[i] + "'");
      }
    }
    song_.tracks.push_back(track);
  }

  // One token of a pattern line: a note, a chord, x, . or =, with :volume and !effect.
  SongStep ParseStep(const std::string& token, const SongTrack& track, int instrument) const {
    SongStep step;
    std::string body = token;
    size_t bang = body.find('!');
    if (bang != std::string::npos) {
      std::string effect = body.substr(bang + 1);
      body.erase(bang);
      if (effect.size() != 3 || !std::isxdigit(uint8_t(effect[0])) ||
          !std::isxdigit(uint8_t(effect[1])) || !std::isxdigit(uint8_t(effect[2])))
        Fail("'" + token + "': an effect is one letter or digit and two hex digits (!C20)");
      int letter = std::isdigit(uint8_t(effect[0])) ? effect[0] - '0' : std::toupper(effect[0]) - 'A' + 10;
      step.effect = uint8_t(letter);
      step.param = uint8_t(std::strtol(effect.substr(1).c_str(), nullptr, 16));
    }
    size_t colon = body.find(':');
    if (colon != std::string::npos) {
      int volume = -1;
      if (!ParseInt(body.substr(colon + 1), &volume) || volume < 0 || volume > 64)
        Fail("'" + token + "': the volume after ':' must be 0..64");
      step.volume = volume;
      body.erase(colon);
    }
    if (body == ".") return step;  // with :NN or !Exx it touches every channel of the track

    if (body == "=" || body == "off") {
      step.kind = SongStep::kOff;
      return step;
    }
    step.kind = SongStep::kNotes;
    step.instrument = instrument;
    if (body == "x") {
      step.notes = {49};  // C-4: samples play at their own pitch there
      return step;
    }
    if (int note = ParseNoteName(body)) {
      step.notes = {uint8_t(note)};
      return step;
    }
    auto chord = chords_.find(body);
    if (chord == chords_.end()) Fail("'" + token + "' is neither a note, a chord, x, . nor =");
    if (int(chord->second.size()) > track.channels / track.banks)
      Fail("chord " + body + " has " + std::to_string(chord->second.size()) + " notes but track " +
           track.name + " has " + std::to_string(track.channels / track.banks) + " channels per chord");
    step.notes = chord->second;
    step.chord = true;
    return step;
  }

  // Expands a token list with (...)*N groups into steps.
  void ExpandTokens(const std::vector<std::string>& tokens, size_t& at, bool nested,
                    const SongTrack& track, int instrument, std::vector<SongStep>& out) const {
    while (at < tokens.size()) {
      const std::string& token = tokens[at];
      if (token == "(") {
        ++at;
        std::vector<SongStep> group;
        ExpandTokens(tokens, at, true, track, instrument, group);
        if (at >= tokens.size()) Fail("'(' without ')'");
        int repeat = 1;
        const std::string& close = tokens[at];
        if (close.size() > 1) {
          if (close[1] != '*' || !ParseInt(close.substr(2), &repeat) || repeat < 1 || repeat > 256)
            Fail("'" + close + "': a group closes with ')' or ')*N'");
        }
        ++at;
        for (int r = 0; r < repeat; ++r) out.insert(out.end(), group.begin(), group.end());
      } else if (token[0] == ')') {
        if (!nested) Fail("')' without '('");
        return;
      } else {
        out.push_back(ParseStep(token, track, instrument));
        ++at;
      }
    }
  }

  static std::vector<std::string> SplitTokens(const std::string& text) {
    std::vector<std::string> tokens;
    for (std::string word : SplitWords(text)) {
      while (!word.empty() && word[0] == '(') {
        tokens.push_back("(");
        word.erase(0, 1);
      }
      size_t close = word.find(')');
      std::string tail;
      if (close != std::string::npos) {
        tail = word.substr(close);
        word.erase(close);
      }
      if (!word.empty()) tokens.push_back(word);
      // ")", ")*4", "))*2": one token per closing bracket, the count on the last.
      while (!tail.empty()) {
        size_t next = tail.find(')', 1);
        tokens.push_back(tail.substr(0, next));
        tail = next == std::string::npos ? "" : tail.substr(next);
      }
    }
    return tokens;
  }

  void ParsePattern(const std::vector<std::string>& words) {
    if (words.size() != 3 && !(words.size() == 5 && words[3] == "like"))
      Fail("pattern needs a name and a row count, then optionally 'like OTHER'");
    if (FindPattern(words[1]) >= 0) Fail("pattern '" + words[1] + "' is defined twice");
    SongPattern pattern;
    pattern.name = words[1];
    pattern.rows = Number(words, 2, 1, 256, "pattern rows");
    pattern.line = int(index_) + 1;
    pattern.tracks.assign(song_.tracks.size(), {});
    std::vector<bool> replaced(song_.tracks.size(), false);
    if (words.size() == 5) {
      int other = FindPattern(words[4]);
      if (other < 0) Fail("pattern " + pattern.name + ": unknown pattern '" + words[4] + "'");
      if (song_.patterns[other].rows != pattern.rows)
        Fail("pattern " + pattern.name + " has " + std::to_string(pattern.rows) + " rows but " +
             words[4] + " has " + std::to_string(song_.patterns[other].rows));
      pattern.tracks = song_.patterns[other].tracks;
    }
    std::vector<int> lastLine(song_.tracks.size(), 0), chordTurn(song_.tracks.size(), 0);
    // The pattern's lines are the indented lines that follow.
    while (index_ + 1 < lines_.size()) {
      const std::string& next = lines_[index_ + 1];
      if (!next.empty() && !std::isspace(uint8_t(next[0]))) break;
      ++index_;
      std::string line = lines_[index_];
      if (Trim(line).empty()) continue;
      size_t colon = line.find(':');
      // A volume colon belongs to a token; the line's colon comes before the first token.
      std::vector<std::string> head = SplitWords(colon == std::string::npos ? line : line.substr(0, colon));
      if (colon == std::string::npos || head.empty())
        Fail("pattern " + pattern.name + ": a line reads 'TRACK [INSTRUMENT] [step N] : tokens'");
      int t = FindTrack(head[0]);
      if (t < 0) Fail("pattern " + pattern.name + ": unknown track '" + head[0] + "'");
      const SongTrack& track = song_.tracks[t];
      int instrument = -1, step = 1;
      for (size_t i = 1; i < head.size(); ++i) {
        if (head[i] == "step") {
          step = Number(head, i + 1, 1, 256, "step");
          ++i;
        } else if (head[i] == "bank") {
          chordTurn[t] = Number(head, i + 1, 0, track.banks - 1, "bank");
          ++i;
        } else if (instrument < 0 && FindInstrument(head[i]) >= 0) {
          instrument = FindInstrument(head[i]);
        } else {
          Fail("pattern " + pattern.name + ": '" + head[i] + "' is neither an instrument nor 'step N'");
        }
      }
      if (!replaced[t]) {
        pattern.tracks[t].clear();
        replaced[t] = true;
      }
      std::vector<std::string> tokens = SplitTokens(line.substr(colon + 1));
      std::vector<SongStep> steps;
      size_t at = 0;
      ExpandTokens(tokens, at, false, track, instrument, steps);
      for (SongStep& s : steps) {
        if (s.chord) s.bank = chordTurn[t]++ % track.banks;
        pattern.tracks[t].push_back(s);
        for (int r = 1; r < step; ++r) pattern.tracks[t].push_back(SongStep{});
      }
      lastLine[t] = int(index_) + 1;
    }
    for (size_t t = 0; t < pattern.tracks.size(); ++t) {
      int covered = int(pattern.tracks[t].size());
      if (covered != 0 && covered != pattern.rows)
        Fail("pattern " + pattern.name + ": track " + song_.tracks[t].name + " covers " +
                 std::to_string(covered) + " of " + std::to_string(pattern.rows) + " rows",
             lastLine[t] ? lastLine[t] : pattern.line);
    }
    if (song_.patterns.size() >= 256) Fail("more than 256 patterns");
    song_.patterns.push_back(pattern);
  }

  void ParseOrder() {
    const std::string& line = lines_[index_];
    size_t colon = line.find(':');
    std::vector<std::string> head = SplitWords(line.substr(0, colon));
    if (colon == std::string::npos || head.size() != 2) Fail("order reads 'order SECTION : patterns'");
    if (song_.FindSection(head[1])) Fail("section '" + head[1] + "' appears twice in the order");
    SongSection section;
    section.name = head[1];
    section.firstPosition = song_.Positions();
    for (const std::string& name : SplitWords(line.substr(colon + 1))) {
      int p = FindPattern(name);
      if (p < 0) Fail("order " + section.name + ": unknown pattern '" + name + "'");
      section.patterns.push_back(p);
    }
    if (section.patterns.empty()) Fail("order " + section.name + " names no pattern");
    song_.sections.push_back(section);
  }

  std::string fileName_;
  std::vector<std::string> lines_;
  size_t index_ = 0;
  Song song_;
  std::map<std::string, std::vector<uint8_t>> chords_;
};

}  // namespace

const SongSetting* SongInstrument::Find(const std::string& key) const {
  for (const SongSetting& setting : settings)
    if (setting.key == key) return &setting;
  return nullptr;
}

int Song::Positions() const {
  int n = 0;
  for (const SongSection& section : sections) n += int(section.patterns.size());
  return n;
}

const SongSection* Song::SectionAt(int position) const {
  for (const SongSection& section : sections)
    if (position >= section.firstPosition && position <= section.LastPosition()) return &section;
  return nullptr;
}

const SongSection* Song::FindSection(const std::string& name) const {
  for (const SongSection& section : sections)
    if (section.name == name) return &section;
  return nullptr;
}

double Song::SecondsBefore(int position) const {
  long rows = 0;
  for (int p = 0; p < position; ++p) {
    const SongSection* section = SectionAt(p);
    if (!section) break;
    rows += patterns[section->patterns[p - section->firstPosition]].rows;
  }
  return rows * speed * 2.5 / tempo;
}

int ParseNoteName(const std::string& name) {
  static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name.size() > 3) return 0;
  char letter = name[0];
  if (letter < 'A' || letter > 'G') return 0;
  int semitone = kSemitone[letter - 'A'];
  size_t at = 1;
  if (name.size() == 3) {
    if (name[1] == '#') semitone += 1;
    else if (name[1] == 'b') semitone -= 1;
    else if (name[1] != '-') return 0;
    at = 2;
  }
  if (!std::isdigit(uint8_t(name[at]))) return 0;
  int note = (name[at] - '0') * 12 + semitone + 1;
  return note >= 1 && note <= 96 ? note : 0;
}

Song ParseSong(const std::string& text, const std::string& fileName) {
  return Parser(text, fileName).Parse();
}

Song LoadSong(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SongError(path + ": cannot read the song");
  std::ostringstream text;
  text << in.rdbuf();
  size_t slash = path.find_last_of('/');
  return ParseSong(text.str(), slash == std::string::npos ? path : path.substr(slash + 1));
}
