// "floating.xm", the show's music, compiled from the song text under assets/song/.
#include "tools/assets/registry.h"
#include "tools/assets/song.h"
#include "tools/assets/song_compile.h"
#include "tools/assets/xm_writer.h"

namespace {

Bytes MakeFloating(const AssetContext& context) {
  Song song = LoadSong(context.assetsDir + "/song/floating.song");
  return WriteXm(CompileSong(song, "floating.song"));
}

const bool registered = RegisterDataFile("floating.xm", MakeFloating);

}  // namespace
