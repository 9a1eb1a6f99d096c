// The asset builder's registry: each generator registers what it makes, by name, from its own
// source file. The builder writes the archive entries sorted by name, so the output does not
// depend on link order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AssetContext {
  std::string assetsDir;  // the sources the builder reads (song text, hand-set pixel art)
};

using Bytes = std::vector<uint8_t>;
using AssetMaker = Bytes (*)(const AssetContext& context);

// An entry of "quilmere.dat".
bool RegisterArchiveEntry(const char* name, AssetMaker make);
// A file of its own beside the archive ("floating.xm").
bool RegisterDataFile(const char* fileName, AssetMaker make);

struct RegisteredAsset {
  std::string name;
  AssetMaker make;
};
const std::vector<RegisteredAsset>& ArchiveEntries();  // sorted by name
const std::vector<RegisteredAsset>& DataFiles();       // sorted by name

// A picture as the builder works on it: 8-bit red, green, blue per pixel, rows from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 x width x height
};
// "SPR_RGB\0", width and height (little-endian 16-bit), then the pixels.
Bytes EncodeSprite(const Image& image);
// The archive: entry count, 33-byte directory entries (25-byte name, size, offset), data.
Bytes BuildArchive(const std::vector<std::pair<std::string, Bytes>>& entries);
