// Where an XM song goes: its order walked from position 0 row by row, following the position
// jumps (Bxx), pattern breaks (Dxx) and pattern loops (E6x) as the player does, until the
// song comes back to a row it has already played from (it loops) or runs off the end of its
// order (it stops, and a looping player starts it again). The music system refuses at load a
// song that cannot reach the show's last cue, and the song check says where a song ends, from
// this one walk.
#pragma once
#include <cstddef>
#include <cstdint>

struct SongWalk {
  bool valid = false;     // false: not an XM whose patterns lie inside the data
  bool loops = false;     // true: it jumps back to a row played before; false: it stops
  uint32_t furthest = 0;  // the highest position it plays before it loops or stops
  uint32_t end = 0;       // the position it loops or stops at (the last one it plays)
};

// Walks the song of the XM module in `data` (`size` bytes).
SongWalk WalkSong(const uint8_t* data, size_t size);
