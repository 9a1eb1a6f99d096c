// Opening files to read: regular files only, never waiting, and never one over the limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file_read.h"

namespace {

class OpenRegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qm-read-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // A regression that waits on the FIFO ends the test here instead of hanging the run.
    alarm(60);
  }
  void TearDown() override {
    alarm(0);
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::string File(const char* name, size_t bytes) const {
    const std::string path = Path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    for (size_t i = 0; i < bytes; ++i) std::fputc(int('a' + i % 26), f);
    std::fclose(f);
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(OpenRegularFileTest, EachKindOfPathGetsItsResult) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = Path("directory");
  std::filesystem::create_directory(directory);
  struct Case {
    std::string path;
    uint64_t limit;
    FileOpenResult result;
    const char* why;  // null: not checked
    uint64_t size;
  };
  const Case cases[] = {
      {File("ten", 10), 10, FileOpenResult::Opened, "", 10},
      {File("empty", 0), 10, FileOpenResult::Opened, "", 0},
      {File("eleven", 11), 10, FileOpenResult::TooLarge, "is 11 bytes, more than 10", 11},
      {Path("absent"), 10, FileOpenResult::Missing, "No such file or directory", 0},
      {directory, 10, FileOpenResult::NotRegular, "is a directory", 0},
      {fifo, 10, FileOpenResult::NotRegular, "is a FIFO", 0},
      {"/dev/zero", UINT64_MAX, FileOpenResult::NotRegular, "is a device", 0},
      {"/dev/null", UINT64_MAX, FileOpenResult::NotRegular, "is a device", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RegularFile opened = OpenRegularFile(c.path.c_str(), c.limit);
    EXPECT_EQ(opened.result, c.result);
    EXPECT_EQ(opened.why, c.why);
    EXPECT_EQ(opened.size, c.size);
    EXPECT_EQ(opened.file != nullptr, c.result == FileOpenResult::Opened);
    if (opened.file) std::fclose(opened.file);
  }
}

// The opened file reads as an ordinary blocking stream from its start.
TEST_F(OpenRegularFileTest, OpenedFileReadsFromTheStart) {
  RegularFile opened = OpenRegularFile(File("abc", 5).c_str(), 5);
  ASSERT_EQ(opened.result, FileOpenResult::Opened);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, opened.file), 5u);
  EXPECT_STREQ(text, "abcde");
  std::fclose(opened.file);
}

// A sparse file far larger than memory is refused by its length alone.
TEST_F(OpenRegularFileTest, SparseFileOverTheLimitIsRefusedUnread) {
  const std::string path = Path("sparse");
  ASSERT_EQ(truncate(File("sparse", 0).c_str(), off_t(20) << 30), 0) << path;
  RegularFile opened = OpenRegularFile(path.c_str(), uint64_t(1) << 30);
  EXPECT_EQ(opened.result, FileOpenResult::TooLarge);
  EXPECT_EQ(opened.size, uint64_t(20) << 30);
  EXPECT_EQ(opened.file, nullptr);
}

}  // namespace
