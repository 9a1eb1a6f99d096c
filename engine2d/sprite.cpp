// Kelva2d resource archive directory and sprites.
//
// Archive: N (u16), then 33-byte entries (25-byte name, u32 size, u32 offset), then the data.
// Sprite record: "SPR_RGB\0", u16 width, u16 height, width x height RGB triplets.
#include "engine2d/sprite.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine2d/bytes.h"
#include "engine2d/colour.h"
#include "engine2d/video.h"
#include "platform/file_read.h"

namespace kelva2d {

namespace {

constexpr size_t NameField = 25;
constexpr size_t EntryBytes = 33;

// The name stored in a directory field: up to its NUL, or all 25 bytes when it has none.
bool NameFieldEquals(const uint8_t* field, const char* name) {
  const size_t length = strnlen(reinterpret_cast<const char*>(field), NameField);
  return std::strlen(name) == length && std::memcmp(field, name, length) == 0;
}

// Bytes from the current position to the end of the file.
long RemainingBytes(FILE* file) {
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end - here;
}

[[noreturn]] void FailRecord(FILE* file, const char* message) {
  std::fclose(file);
  Fail2d(message);
}

// Reads the sprite record at the file's position into `sprite`, converting every pixel to the
// current display format, and closes the file. A record shorter than its header says is
// rejected like a bad magic instead of leaving pixels made of failed reads.
void ReadSpriteRecord(FILE* file, Sprite* sprite) {
  static const uint8_t Magic[8] = {'S', 'P', 'R', '_', 'R', 'G', 'B', 0};
  uint8_t header[12];
  if (std::fread(header, 1, 8, file) != 8 || std::memcmp(header, Magic, 8) != 0) {
    FailRecord(file, "K2D error: Invalid sprite format!\n");
  }
  if (std::fread(header + 8, 1, 4, file) != 4) {
    FailRecord(file, "K2D error: Invalid sprite format!\n");
  }
  sprite->width = ReadLe16(header + 8);
  sprite->height = ReadLe16(header + 10);
  const size_t width = sprite->width;
  const size_t height = sprite->height;
  // Checked before allocating, so a damaged header never asks for gigabytes.
  const long remaining = RemainingBytes(file);
  if (remaining < 0 || static_cast<unsigned long>(remaining) < 3 * width * height) {
    FailRecord(file, "K2D error: Invalid sprite format!\n");
  }

  const size_t bytes = width * height * 2;
  sprite->pixels = static_cast<uint16_t*>(std::malloc(bytes > 0 ? bytes : 1));
  if (sprite->pixels == nullptr) FailRecord(file, "K2D error: Not enough memory for texture!\n");

  std::vector<uint8_t> row(3 * width);
  for (size_t y = 0; y < height; ++y) {
    if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
      std::free(sprite->pixels);
      sprite->pixels = nullptr;
      FailRecord(file, "K2D error: Invalid sprite format!\n");
    }
    uint16_t* target = sprite->pixels + y * width;
    for (size_t x = 0; x < width; ++x) {
      target[x] = LookupPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
  }
  std::fclose(file);
}

}  // namespace

FILE* OpenArchive(const char* path, std::string* refusal) {
  RegularFile archive = OpenRegularFile(path, MaxArchiveBytes);
  refusal->clear();
  if (archive.result == FileOpenResult::NotRegular)
    *refusal = std::string("resource file ") + path + " " + archive.why + ", not a file";
  else if (archive.result == FileOpenResult::TooLarge)
    *refusal = std::string("resource file ") + path + " is " + std::to_string(archive.size) +
               " bytes, larger than any archive (" + std::to_string(MaxArchiveBytes) + ")";
  return archive.file;
}

bool FindArchiveEntry(FILE* file, const char* name, uint32_t* size) {
  uint8_t countBytes[2];
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(countBytes, 1, 2, file) != 2) return false;
  // Archives are written with N = entries or entries - 1: the search gives up only after N + 1
  // mismatches (or at the end of the directory, whichever comes first).
  const uint32_t attempts = ReadLe16(countBytes) + 1u;
  uint8_t entry[EntryBytes];
  for (uint32_t k = 0; k < attempts; ++k) {
    if (std::fread(entry, 1, EntryBytes, file) != EntryBytes) return false;
    if (NameFieldEquals(entry, name)) {
      if (size != nullptr) *size = ReadLe32(entry + 25);
      return std::fseek(file, static_cast<long>(ReadLe32(entry + 29)), SEEK_SET) == 0;
    }
  }
  return false;
}

void LoadSprite(const char* name, const char* archivePath, Sprite* sprite) {
  std::string refusal;
  FILE* file = OpenArchive(archivePath, &refusal);
  if (file == nullptr && !refusal.empty()) Fail2d(("K2D error: " + refusal + "\n").c_str());
  if (file == nullptr) Fail2d("K2D error: resource file not found!\n");
  if (!FindArchiveEntry(file, name, nullptr)) FailRecord(file, "K2D error: Sprite not found in resource file\n");
  ReadSpriteRecord(file, sprite);
}

void LoadSpriteFile(const char* path, Sprite* sprite) {
  RegularFile record = OpenRegularFile(path, MaxSpriteRecordBytes);
  if (record.result == FileOpenResult::Missing) Fail2d("K2D error: Sprite not found!\n");
  if (record.result != FileOpenResult::Opened) {
    Fail2d((std::string("K2D error: sprite file ") + path + " " + record.why +
            (record.result == FileOpenResult::NotRegular ? ", not a file\n" : ", larger than any sprite\n"))
               .c_str());
  }
  FILE* file = record.file;
  ReadSpriteRecord(file, sprite);
}

void CreateSprite(uint16_t width, uint16_t height, Sprite* sprite) {
  sprite->width = width;
  sprite->height = height;
  const size_t bytes = static_cast<size_t>(width) * height * 2;
  sprite->pixels = static_cast<uint16_t*>(std::malloc(bytes > 0 ? bytes : 1));
  if (sprite->pixels == nullptr) Fail2d("K2D error: Not enough memory for sprite!\n");
}

void FreeSprite(Sprite* sprite) {
  sprite->width = 0;
  sprite->height = 0;
  std::free(sprite->pixels);
  sprite->pixels = nullptr;
}

}  // namespace kelva2d
