// Kelva2d resource archive and sprites.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace kelva2d {

// The longest sprite record: a 12-byte header and 65535 x 65535 RGB pixels.
constexpr uint64_t MaxSpriteRecordBytes = 12 + 3ull * 65535 * 65535;
// The largest archive any reader could use: an entry's offset is 32-bit, so its data starts
// below 4 GiB, and the longest entry a reader takes from there is a sprite record. A larger
// file is refused before it is read.
constexpr uint64_t MaxArchiveBytes = 0xFFFFFFFFull + MaxSpriteRecordBytes;

// Opens the archive at `path` for reading: only a regular file of at most MaxArchiveBytes.
// Null when it cannot be opened: `refusal` is then empty when it is not there (each reader
// says so in its own words), else a text naming the file and what it is ("resource file X
// is a FIFO, not a file"), for the reader to print in its own style.
FILE* OpenArchive(const char* path, std::string* refusal);

// An image owned by its user; its pixel block belongs to the sprite.
struct Sprite {
  uint16_t width;
  uint16_t height;
  uint16_t* pixels;  // width x height display pixels, row after row from the top
};

// Loads the sprite record called `name` from the archive, every pixel converted to the display
// format through RgbToPixel. A missing archive or entry, or a bad record, is fatal (Fail2d).
void LoadSprite(const char* name, const char* archivePath, Sprite* sprite);
// The same from a file holding one sprite record.
void LoadSpriteFile(const char* path, Sprite* sprite);
// Allocates width x height pixels, not cleared; fatal when memory runs out.
void CreateSprite(uint16_t width, uint16_t height, Sprite* sprite);
// Frees the pixels and leaves an empty 0 x 0 sprite; safe on an empty one.
void FreeSprite(Sprite* sprite);

// The directory lookup every reader of the archive shares: positions `file` at the data of the
// entry called `name` and returns true, or returns false when the name is not in the directory.
// `size` (may be null) receives the entry's size field.
bool FindArchiveEntry(FILE* file, const char* name, uint32_t* size);

}  // namespace kelva2d
