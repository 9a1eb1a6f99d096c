// The browser's archive reader: only the directory and the first bytes of each entry are read
// (archives can be of any size up to the engine's limit), and every field is checked against
// the file's size before it is used.
#include "tools/browse/archive_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine2d/sprite.h"
#include "platform/file_read.h"

namespace browse {

namespace {

constexpr size_t EntryBytes = 33;
constexpr uint32_t TextureBytes = 128 * 128 * 3;

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }

// An archive open for reading, with its length.
struct OpenedArchive {
  FILE* file = nullptr;
  uint64_t size = 0;
  ~OpenedArchive() {
    if (file) std::fclose(file);
  }
};

bool Open(const std::string& path, OpenedArchive* archive, std::string* error) {
  RegularFile opened = OpenRegularFile(path.c_str(), kelva2d::MaxArchiveBytes);
  switch (opened.result) {
    case FileOpenResult::Opened:
      archive->file = opened.file;
      archive->size = opened.size;
      return true;
    case FileOpenResult::Missing: *error = "cannot open " + path + " (" + opened.why + ")"; break;
    case FileOpenResult::NotRegular: *error = "cannot read " + path + ": it " + opened.why + ", not a file"; break;
    case FileOpenResult::TooLarge:
      *error = path + " is not an archive (" + std::to_string(opened.size) + " bytes, more than any archive: " +
               std::to_string(kelva2d::MaxArchiveBytes) + ")";
      break;
  }
  return false;
}

// `bytes` bytes from `offset`; false when they are not all there.
bool ReadAt(const OpenedArchive& archive, uint64_t offset, void* to, size_t bytes) {
  if (offset + bytes > archive.size || fseeko(archive.file, off_t(offset), SEEK_SET) != 0) return false;
  return std::fread(to, 1, bytes, archive.file) == bytes;
}

// A directory entry: a NUL-terminated printable name and data inside the file, after the
// directory.
bool ParseEntry(const OpenedArchive& archive, const uint8_t* e, size_t directoryEnd, ArchiveEntry* entry) {
  const size_t length = strnlen(reinterpret_cast<const char*>(e), 25);
  if (length == 0 || length == 25) return false;
  for (size_t i = 0; i < length; ++i)
    if (e[i] < 0x20 || e[i] > 0x7E) return false;
  entry->name.assign(reinterpret_cast<const char*>(e), length);
  entry->size = Le32(e + 25);
  entry->offset = Le32(e + 29);
  uint8_t data[12] = {};
  if (entry->offset < directoryEnd || uint64_t(entry->offset) + entry->size > archive.size ||
      !ReadAt(archive, entry->offset, data, std::min<size_t>(entry->size, sizeof data))) {
    entry->kind = EntryKind::Damaged;
    return true;
  }
  if (entry->size >= 12 && std::memcmp(data, "SPR_RGB", 8) == 0) {
    entry->width = uint16_t(Le16(data + 8));
    entry->height = uint16_t(Le16(data + 10));
    const uint64_t need = 12 + 3ull * entry->width * entry->height;
    entry->kind = need <= entry->size ? EntryKind::Sprite : EntryKind::Damaged;
  } else if (entry->size >= 4 && std::memcmp(data, "Z3D", 4) == 0) {
    entry->kind = EntryKind::Level;
  } else if (entry->size == TextureBytes) {
    entry->kind = EntryKind::Texture;
    entry->width = entry->height = 128;
  } else {
    entry->kind = EntryKind::Data;
  }
  return true;
}

bool Index(const OpenedArchive& archive, const std::string& path, std::vector<ArchiveEntry>* entries,
           std::string* error) {
  entries->clear();
  uint8_t countBytes[2];
  if (!ReadAt(archive, 0, countBytes, 2)) {
    *error = path + " is not an archive (too short)";
    return false;
  }
  const size_t count = Le16(countBytes);
  if (2 + EntryBytes * count > archive.size) {
    *error = path + " is not an archive (its directory of " + std::to_string(count) +
             " entries is longer than the file)";
    return false;
  }
  // The directory and the extra entry an archive written with N = entries - 1 holds.
  const size_t directoryEnd = 2 + EntryBytes * count;
  const bool extraThere = directoryEnd + EntryBytes <= archive.size;
  std::vector<uint8_t> directory(EntryBytes * (count + (extraThere ? 1 : 0)));
  if (!directory.empty() && !ReadAt(archive, 2, directory.data(), directory.size())) {
    *error = "cannot read " + path;
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    ArchiveEntry entry;
    if (!ParseEntry(archive, directory.data() + EntryBytes * i, directoryEnd, &entry)) {
      *error = path + " is not an archive (directory entry " + std::to_string(i + 1) + " has no name)";
      return false;
    }
    entries->push_back(entry);
  }
  // The extra entry: only a whole, sound one.
  ArchiveEntry extra;
  if (extraThere && ParseEntry(archive, directory.data() + EntryBytes * count, directoryEnd + EntryBytes, &extra) &&
      extra.kind != EntryKind::Damaged) {
    entries->push_back(extra);
  }
  // A file of zeros reads as an empty directory: nothing in it could be shown or used.
  if (entries->empty()) {
    *error = path + " is not an archive (its directory holds no entries)";
    return false;
  }
  return true;
}

}  // namespace

bool ReadArchiveIndex(const std::string& path, std::vector<ArchiveEntry>* entries, std::string* error) {
  OpenedArchive archive;
  return Open(path, &archive, error) && Index(archive, path, entries, error);
}

const char* KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::Sprite: return "sprite";
    case EntryKind::Texture: return "texture";
    case EntryKind::Level: return "level";
    case EntryKind::Data: return "data";
    case EntryKind::Damaged: return "damaged";
  }
  return "data";
}

std::string ListingLine(const ArchiveEntry& entry) {
  char dims[24] = "-";
  if (entry.kind == EntryKind::Sprite || entry.kind == EntryKind::Texture)
    std::snprintf(dims, sizeof dims, "%ux%u", entry.width, entry.height);
  char line[96];
  std::snprintf(line, sizeof line, "%-24s %-8s %-9s %8u", entry.name.c_str(), KindName(entry.kind), dims,
                entry.size);
  return line;
}

bool ReadPicture(const std::string& path, const std::string& name, Picture* picture, std::string* error) {
  OpenedArchive archive;
  std::vector<ArchiveEntry> entries;
  if (!Open(path, &archive, error) || !Index(archive, path, &entries, error)) return false;
  for (const ArchiveEntry& e : entries) {
    if (e.name != name) continue;
    if (e.kind != EntryKind::Sprite && e.kind != EntryKind::Texture) {
      *error = name + " is not a picture (it is " + KindName(e.kind) + ")";
      return false;
    }
    const uint64_t start = e.offset + (e.kind == EntryKind::Sprite ? 12 : 0);
    const size_t bytes = size_t(3) * e.width * e.height;
    try {
      picture->rgb.resize(bytes);
    } catch (const std::bad_alloc&) {
      *error = "not enough memory for " + name + " (" + std::to_string(e.width) + "x" + std::to_string(e.height) + ")";
      return false;
    }
    if (bytes > 0 && !ReadAt(archive, start, picture->rgb.data(), bytes)) {
      *error = "cannot read " + name + " from " + path;
      return false;
    }
    picture->width = e.width;
    picture->height = e.height;
    return true;
  }
  *error = "no entry " + name + " in " + path;
  return false;
}

}  // namespace browse
