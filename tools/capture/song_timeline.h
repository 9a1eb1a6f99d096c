// When each position of the show's song begins, from a quick render of the module: the
// capture's progress line knows from it how long the show or a scene lasts.
#pragma once
#include <string>
#include <vector>

// Milliseconds from the song's start to the start of each position it plays, in order (a
// position not reached holds -1). Empty when the module cannot be read.
std::vector<double> SongPositionStarts(const std::string& path);
