#include "tools/assets/registry.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Function-local statics: registrations run during static initialisation, in any order.
std::vector<RegisteredAsset>& ArchiveList() {
  static std::vector<RegisteredAsset> list;
  return list;
}
std::vector<RegisteredAsset>& FileList() {
  static std::vector<RegisteredAsset> list;
  return list;
}

bool Add(std::vector<RegisteredAsset>& list, const char* name, AssetMaker make) {
  list.push_back({name, make});
  std::sort(list.begin(), list.end(),
            [](const RegisteredAsset& a, const RegisteredAsset& b) { return a.name < b.name; });
  return true;
}

void PutLe16(Bytes& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void PutLe32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}

}  // namespace

bool RegisterArchiveEntry(const char* name, AssetMaker make) { return Add(ArchiveList(), name, make); }
bool RegisterDataFile(const char* fileName, AssetMaker make) { return Add(FileList(), fileName, make); }
const std::vector<RegisteredAsset>& ArchiveEntries() { return ArchiveList(); }
const std::vector<RegisteredAsset>& DataFiles() { return FileList(); }

Bytes EncodeSprite(const Image& image) {
  if (image.width < 0 || image.width > 0xFFFF || image.height < 0 || image.height > 0xFFFF ||
      image.rgb.size() != size_t(image.width) * image.height * 3)
    throw std::runtime_error("picture size does not match its pixels");
  Bytes out = {'S', 'P', 'R', '_', 'R', 'G', 'B', 0};
  PutLe16(out, image.width);
  PutLe16(out, image.height);
  out.insert(out.end(), image.rgb.begin(), image.rgb.end());
  return out;
}

Bytes BuildArchive(const std::vector<std::pair<std::string, Bytes>>& entries) {
  // N holds the number of entries; the readers accept it (they give up after N + 1 misses).
  Bytes out;
  PutLe16(out, uint32_t(entries.size()));
  uint32_t offset = 2 + 33 * uint32_t(entries.size());
  for (const auto& [name, data] : entries) {
    if (name.size() > 24) throw std::runtime_error("archive entry name too long: " + name);
    char field[25] = {};
    std::memcpy(field, name.data(), name.size());
    out.insert(out.end(), field, field + 25);
    PutLe32(out, uint32_t(data.size()));
    PutLe32(out, offset);
    offset += uint32_t(data.size());
  }
  for (const auto& entry : entries) out.insert(out.end(), entry.second.begin(), entry.second.end());
  return out;
}
