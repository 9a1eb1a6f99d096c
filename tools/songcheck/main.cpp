// quillmere-songcheck: plays the built module with libxmp and reports the song's figures (the
// mix, the instruments and the score) against the checks; with --wav, writes the render it
// measured. A module given without a song text (XM, MOD, S3M, IT: any that libxmp plays) is
// measured for its mix alone, to its end. With
// --played, the mix is another player's render of the module (a WAV file), measured on the
// positions libxmp finds in it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "platform/data_files.h"
#include "platform/file_read.h"
#include "platform/song_walk.h"
#include "platform/sound.h"
#include "tools/songcheck/songcheck.h"

namespace {

// The whole module, from a regular file no larger than the music system loads.
bool ReadModule(const std::string& path, std::vector<uint8_t>* bytes, std::string* why) {
  RegularFile opened = OpenRegularFile(path.c_str(), MaxModuleBytes);
  if (opened.result != FileOpenResult::Opened) {
    *why = opened.result == FileOpenResult::Missing ? opened.why : "it " + opened.why;
    if (opened.result == FileOpenResult::NotRegular) *why += ", not a file";
    return false;
  }
  bytes->resize(size_t(opened.size));
  const bool read = bytes->empty() || std::fread(bytes->data(), 1, bytes->size(), opened.file) == bytes->size();
  std::fclose(opened.file);
  if (!read) *why = "it is shorter than it was when opened";
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  std::string songPath, modulePath, wav, played;
  const char* data = nullptr;
  int stop = 69;
  bool songGiven = false, moduleGiven = false, stopGiven = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--song") && i + 1 < argc) songPath = argv[++i], songGiven = true;
    else if (!std::strcmp(argv[i], "--module") && i + 1 < argc) modulePath = argv[++i], moduleGiven = true;
    else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) data = argv[++i];
    else if (!std::strcmp(argv[i], "--wav") && i + 1 < argc) wav = argv[++i];
    else if (!std::strcmp(argv[i], "--played") && i + 1 < argc) played = argv[++i];
    else if (!std::strcmp(argv[i], "--stop") && i + 1 < argc) {
      // A position of the song order: 1 to 255 (position 0 is where every song starts).
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != 0 || value < 1 || value > 255) {
        std::fprintf(stderr, "quillmere-songcheck: --stop needs a song position from 1 to 255, not \"%s\"\n", argv[i]);
        return 2;
      }
      stop = int(value);
      stopGiven = true;
    } else {
      std::fprintf(stderr, "usage: quillmere-songcheck [--song FILE] [--data DIR | --module FILE] [--wav OUT] [--played WAV] [--stop POSITION]\n");
      return 2;
    }
  }
  if (data && !modulePath.empty()) {
    std::fprintf(stderr, "quillmere-songcheck: --data and --module go alone\n");
    return 2;
  }
  // The built module and the song text beside it are looked for as every program looks for
  // its data.
  std::vector<std::string> needed;
  if (modulePath.empty()) needed.push_back("floating.xm");
  if (songPath.empty()) needed.push_back("floating.song");
  if (!needed.empty()) {
    std::string error;
    const std::string dir = FindData(data, needed, &error);
    if (dir.empty()) {
      std::fprintf(stderr, "quillmere-songcheck: %s\n", error.c_str());
      return 1;
    }
    if (modulePath.empty()) modulePath = dir + "/floating.xm";
    if (songPath.empty()) songPath = dir + "/floating.song";
  }
  const bool moduleOnly = moduleGiven && !songGiven;
  if (moduleOnly && !stopGiven) stop = -1;
  try {
    Song song = moduleOnly ? Song() : LoadSong(songPath);
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadModule(modulePath, &bytes, &why)) {
      std::fprintf(stderr, "quillmere-songcheck: cannot read the module %s: %s\n", modulePath.c_str(), why.c_str());
      return 1;
    }
    // Where an XM song goes, walked as the music system walks it at load. Other formats
    // (MOD, S3M, IT) are left to libxmp, which says whether it plays them and how far.
    const SongWalk walk = WalkSong(bytes.data(), bytes.size());
    if (!walk.valid && !songcheck::Playable(bytes)) {
      std::fprintf(stderr, "quillmere-songcheck: %s is not a module that libxmp plays\n", modulePath.c_str());
      return 1;
    }
    if (walk.valid && stop >= 0 && walk.furthest < uint32_t(stop)) {
      std::fprintf(stderr, "quillmere-songcheck: %s %s at position %u and does not play to position %d\n",
                   modulePath.c_str(), walk.loops ? "loops" : "ends", walk.end, stop);
      return 1;
    }
    songcheck::Render render = songcheck::RenderModule(bytes, stop);
    if (!render.complete) {
      if (stop < 0) std::fprintf(stderr, "quillmere-songcheck: %s does not play\n", modulePath.c_str());
      else std::fprintf(stderr, "quillmere-songcheck: %s does not play to position %d\n", modulePath.c_str(), stop);
      return 1;
    }
    if (!played.empty()) {
      // Both players keep the module's clock, so libxmp's positions hold for the other's sound.
      const size_t frames = render.left.size();
      const std::string problem = songcheck::ReadWav(played, render.left, render.right);
      if (!problem.empty()) {
        std::fprintf(stderr, "quillmere-songcheck: %s\n", problem.c_str());
        return 1;
      }
      render.left.resize(frames, 0.0f);
      render.right.resize(frames, 0.0f);
    }
    if (!wav.empty() && !songcheck::WriteWav(wav, render)) {
      std::fprintf(stderr, "quillmere-songcheck: cannot write %s\n", wav.c_str());
      return 1;
    }
    songcheck::Report report =
        moduleOnly ? songcheck::CheckModule(render)
                   // The instruments' renders are libxmp's own: set beside another player's mix
                   // they would measure the two players' gains, so they go with libxmp's only.
                   : songcheck::CheckSong(song, render, stop, played.empty() ? bytes : std::vector<uint8_t>());
    std::fputs(report.text.c_str(), stdout);
    return report.failures.empty() && report.missedAims.empty() ? 0 : 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "quillmere-songcheck: not enough memory\n");
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillmere-songcheck: %s\n", error.what());
    return 1;
  }
}
