// The browser's archive reader: entry kinds, the directories of both writers' counts, damaged
// entries and files that are not archives.
#include "tools/browse/archive_index.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine2d/sprite.h"
#include "tests/support/memory_limit.h"

namespace {

using browse::EntryKind;
using Bytes = std::vector<uint8_t>;

void Le16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Le32(Bytes& b, uint32_t v) { Le16(b, v & 0xFFFF), Le16(b, v >> 16); }

struct Item {
  std::string name;
  Bytes data;
};

// An archive with directory count `count`; entry `damaged` gets an offset past the file's end.
Bytes Archive(const std::vector<Item>& items, uint16_t count, size_t damaged = SIZE_MAX) {
  Bytes b;
  Le16(b, count);
  uint32_t offset = uint32_t(2 + 33 * items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    uint8_t name[25] = {};
    for (size_t k = 0; k < items[i].name.size() && k < 25; ++k) name[k] = uint8_t(items[i].name[k]);
    b.insert(b.end(), name, name + 25);
    Le32(b, uint32_t(items[i].data.size()));
    Le32(b, i == damaged ? 0x7FFFFFF0u : offset);
    offset += uint32_t(items[i].data.size());
  }
  for (const Item& item : items) b.insert(b.end(), item.data.begin(), item.data.end());
  return b;
}

Bytes Sprite(uint16_t w, uint16_t h, size_t pixels) {
  Bytes b = {'S', 'P', 'R', '_', 'R', 'G', 'B', 0};
  Le16(b, w);
  Le16(b, h);
  for (size_t i = 0; i < 3 * pixels; ++i) b.push_back(uint8_t(i));
  return b;
}

class ArchiveIndexTest : public ::testing::Test {
 protected:
  std::string Write(const Bytes& bytes) {
    path_ = (std::filesystem::temp_directory_path() / ("index-" + std::to_string(getpid()) + ".dat")).string();
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path_;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

const std::vector<Item> Items = {
    {"pic.rgb", Sprite(3, 2, 6)},
    {"tex.rgb", Bytes(49152, 7)},
    {"room.z3d", {'Z', '3', 'D', 0, 'T', 'M', 'O', 0}},
    {"path.pat", {1, 2, 3}},
    {"short.rgb", Sprite(10, 10, 5)},
};

TEST_F(ArchiveIndexTest, KindsAndSizesOfEachEntry) {
  std::vector<browse::ArchiveEntry> entries;
  std::string error;
  ASSERT_TRUE(browse::ReadArchiveIndex(Write(Archive(Items, 5)), &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 5u);
  const EntryKind kinds[] = {EntryKind::Sprite, EntryKind::Texture, EntryKind::Level, EntryKind::Data,
                             EntryKind::Damaged};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(entries[i].kind, kinds[i]) << entries[i].name;
  EXPECT_EQ(browse::ListingLine(entries[0]),
            "pic.rgb                  sprite   3x2             30");
  EXPECT_EQ(browse::ListingLine(entries[3]),
            "path.pat                 data     -                3");
}

TEST_F(ArchiveIndexTest, CountOfEntriesLessOneStillListsTheLast) {
  std::vector<browse::ArchiveEntry> entries;
  std::string error;
  const std::vector<Item> four(Items.begin(), Items.begin() + 4);
  ASSERT_TRUE(browse::ReadArchiveIndex(Write(Archive(four, 3)), &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].name, "path.pat");
  // A damaged last entry is taken for the data it really is.
  ASSERT_TRUE(browse::ReadArchiveIndex(Write(Archive(Items, 4)), &entries, &error)) << error;
  EXPECT_EQ(entries.size(), 4u);
}

TEST_F(ArchiveIndexTest, DataOutsideTheFileIsDamaged) {
  std::vector<browse::ArchiveEntry> entries;
  std::string error;
  const std::string path = Write(Archive(Items, 5, 1));
  ASSERT_TRUE(browse::ReadArchiveIndex(path, &entries, &error)) << error;
  EXPECT_EQ(entries[1].kind, EntryKind::Damaged);
  browse::Picture picture;
  EXPECT_FALSE(browse::ReadPicture(path, "tex.rgb", &picture, &error));
  EXPECT_EQ(error, "tex.rgb is not a picture (it is damaged)");
  EXPECT_FALSE(browse::ReadPicture(path, "short.rgb", &picture, &error));
}

TEST_F(ArchiveIndexTest, PicturesComeBackAsTheirTriplets) {
  const std::string path = Write(Archive(Items, 5));
  browse::Picture picture;
  std::string error;
  ASSERT_TRUE(browse::ReadPicture(path, "pic.rgb", &picture, &error)) << error;
  EXPECT_EQ(picture.width, 3);
  EXPECT_EQ(picture.height, 2);
  EXPECT_EQ(picture.rgb, Bytes(Items[0].data.begin() + 12, Items[0].data.end()));
  ASSERT_TRUE(browse::ReadPicture(path, "tex.rgb", &picture, &error)) << error;
  EXPECT_EQ(picture.width, 128);
  EXPECT_EQ(picture.rgb.size(), 49152u);
  EXPECT_FALSE(browse::ReadPicture(path, "room.z3d", &picture, &error));
  EXPECT_FALSE(browse::ReadPicture(path, "none", &picture, &error));
  EXPECT_EQ(error, "no entry none in " + path);
}

TEST_F(ArchiveIndexTest, FilesThatAreNotArchivesAreRefused) {
  struct Case {
    Bytes bytes;
    const char* message;
  };
  Bytes noName = Archive(Items, 5);
  noName[2] = 0;  // the first name is empty
  const Case cases[] = {
      {{}, "too short"},
      {{200, 0, 1, 2, 3}, "longer than the file"},
      {noName, "has no name"},
  };
  for (const Case& c : cases) {
    std::vector<browse::ArchiveEntry> entries;
    std::string error;
    EXPECT_FALSE(browse::ReadArchiveIndex(Write(c.bytes), &entries, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Files that would list nothing, wait for ever or fill the memory are refused with the reason.
TEST_F(ArchiveIndexTest, WhatCannotBeAnArchiveIsRefusedWithoutReadingIt) {
  alarm(60);  // a read that waits on the FIFO ends the test here, not the test run
  const std::string base = (std::filesystem::temp_directory_path() / ("index-" + std::to_string(getpid()))).string();
  const std::string fifo = base + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = base + ".huge";
  FILE* f = std::fopen(huge.c_str(), "wb");
  std::fclose(f);
  ASSERT_EQ(truncate(huge.c_str(), off_t(kelva2d::MaxArchiveBytes + 1)), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {Write(Bytes(4096, 0)), path_ + " is not an archive (its directory holds no entries)"},
      {fifo, "cannot read " + fifo + ": it is a FIFO, not a file"},
      {"/dev/zero", "cannot read /dev/zero: it is a device, not a file"},
      {huge, huge + " is not an archive (17179475983 bytes, more than any archive: 17179475982)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<browse::ArchiveEntry> entries;
    std::string error;
    EXPECT_FALSE(browse::ReadArchiveIndex(c.path, &entries, &error));
    EXPECT_EQ(error, c.message);
    browse::Picture picture;
    error.clear();
    EXPECT_FALSE(browse::ReadPicture(c.path, "pic.rgb", &picture, &error));
    EXPECT_EQ(error, c.message);
  }
  alarm(0);
  std::remove(fifo.c_str());
  std::remove(huge.c_str());
}

// The address-space limit of the child; AddressSanitizer's shadow memory alone is larger, so
// under it the listing runs without one.
void LimitAddressSpace(rlim_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  (void)bytes;
  return;
#endif
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = bytes;
  setrlimit(RLIMIT_AS, &limit);
}

// An archive far larger than the memory the lister may use is listed, and its pictures read,
// from its directory and the entries' headers alone.
TEST_F(ArchiveIndexTest, LargeArchiveIsListedWithinLittleMemory) {
  QM_SKIP_UNLESS_ADDRESS_SPACE_LIMIT_HOLDS();
  const std::string path = Write(Archive(Items, 5));
  ASSERT_EQ(truncate(path.c_str(), off_t(3) << 30), 0);  // 3 GiB, all but the start a hole
  EXPECT_EXIT(
      {
        LimitAddressSpace(1u << 30);
        std::vector<browse::ArchiveEntry> entries;
        browse::Picture picture;
        std::string error;
        const bool listed = browse::ReadArchiveIndex(path, &entries, &error) && entries.size() >= 5 &&
                            entries[0].kind == EntryKind::Sprite && entries[1].kind == EntryKind::Texture;
        const bool read = browse::ReadPicture(path, "pic.rgb", &picture, &error) && picture.rgb.size() == 18 &&
                          picture.rgb[17] == 17;
        std::fprintf(stderr, "%s", error.c_str());
        std::_Exit(listed && read ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
