// The song compiler: a parsed song becomes an XM module. Tracks become channels (a chord
// spreads over its track's channels, single notes take the track's channels in turn so that
// their tails overlap, an echo is a delayed, quieter copy on channels of its own, panned to the
// other side), instruments are synthesised from their recipes, and the sections become the
// order list.
#pragma once
#include <string>

#include "tools/assets/song.h"
#include "tools/assets/xm_writer.h"

// The XM channels a song uses: every track's channels, and as many again for an echo.
int SongChannels(const Song& song);

// Throws SongError (a recipe's setting, too many channels) with `fileName` in the message.
XmModule CompileSong(const Song& song, const std::string& fileName);
