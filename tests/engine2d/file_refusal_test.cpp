// Files the engine reads that are not what they must be: a FIFO, a device or a directory, an
// empty file, one longer than any the reader could use. Each ends through the fatal path
// saying so, where a read used to wait for ever or succeed on nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <ostream>

#include "engine2d_test.h"

namespace {

struct RefusalCase {
  const char* label;
  // Makes the bad file in the scratch directory (the current directory of the child).
  std::function<void(const ScratchDirectory&)> make;
  std::function<void(const ScratchDirectory&)> read;
  const char* message;  // %s: the scratch directory
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.label; }

// `text` as a regular expression that matches exactly it.
std::string Literal(const std::string& text) {
  std::string pattern;
  for (char ch : text) {
    if (std::strchr("\\^$.|?*+()[]{}", ch)) pattern += '\\';
    pattern += ch;
  }
  return pattern;
}

void Fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }
void Directory(const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)); }
void Bytes(const std::string& path, size_t count) { WriteBytes(path, std::vector<uint8_t>(count, 100)); }
void Sparse(const std::string& path, uint64_t length) {
  WriteBytes(path, {});
  ASSERT_EQ(truncate(path.c_str(), off_t(length)), 0);
}

class FileRefusalTest : public DisplayTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  ScratchDirectory dir_;
};

TEST_P(FileRefusalTest, EndsInTextModeSayingWhatTheFileIs) {
  const RefusalCase& c = GetParam();
  c.make(dir_);
  char message[1024];
  std::snprintf(message, sizeof message, c.message, dir_.File("").c_str());
  const std::string where = dir_.File("");
  EXPECT_FATAL(
      {
        // A read that waits on the FIFO ends the child here rather than hanging the run.
        alarm(60);
        ASSERT_EQ(chdir(where.c_str()), 0);
        WATCH_TEXT_SCREEN(message);
        c.read(dir_);
      },
      "^" + Literal(message) + "\n" + BackInTextMode);
}

void ReadArchive(const ScratchDirectory& dir) {
  Sprite sprite{};
  LoadSprite("pic.rgb", dir.File("q.dat").c_str(), &sprite);
}
void ReadSpriteFile(const ScratchDirectory& dir) {
  Sprite sprite{};
  LoadSpriteFile(dir.File("pic.spr").c_str(), &sprite);
}
void ReadCursor(const ScratchDirectory& dir) { LoadCursorImage(dir.File("arrow.cur").c_str(), 0); }
void ReadPalettes(const ScratchDirectory&) {
  BitsPerPixel = 8;
  LoadGlobalPalette();
}
auto PaletteWith(std::function<void(const std::string&)> rgb) {
  return [rgb](const ScratchDirectory& dir) {
    Bytes(dir.File("global.pal"), 768);
    rgb(dir.File("global.rgb"));
  };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileRefusalTest,
    ::testing::Values(
        RefusalCase{"ArchiveFifo", [](auto& d) { Fifo(d.File("q.dat")); }, ReadArchive,
                    "K2D error: resource file %sq.dat is a FIFO, not a file"},
        RefusalCase{"ArchiveDevice", [](auto&) {},
                    [](auto&) {
                      Sprite sprite{};
                      LoadSprite("pic.rgb", "/dev/zero", &sprite);
                    },
                    "K2D error: resource file /dev/zero is a device, not a file"},
        RefusalCase{"ArchiveLargerThanAnyArchive", [](auto& d) { Sparse(d.File("q.dat"), MaxArchiveBytes + 1); },
                    ReadArchive, "K2D error: resource file %sq.dat is 17179475983 bytes, larger than any archive (17179475982)"},
        RefusalCase{"SpriteFileFifo", [](auto& d) { Fifo(d.File("pic.spr")); }, ReadSpriteFile,
                    "K2D error: sprite file %spic.spr is a FIFO, not a file"},
        RefusalCase{"CursorEmpty", [](auto& d) { Bytes(d.File("arrow.cur"), 0); }, ReadCursor,
                    "K2D error: cursor file %sarrow.cur is empty"},
        RefusalCase{"CursorDirectory", [](auto& d) { Directory(d.File("arrow.cur")); }, ReadCursor,
                    "K2D error: cursor file %sarrow.cur is a directory, not a file"},
        RefusalCase{"CursorFifo", [](auto& d) { Fifo(d.File("arrow.cur")); }, ReadCursor,
                    "K2D error: cursor file %sarrow.cur is a FIFO, not a file"},
        RefusalCase{"CursorLonger", [](auto& d) { Bytes(d.File("arrow.cur"), 3073); }, ReadCursor,
                    "K2D error: cursor file %sarrow.cur is 3073 bytes, longer than a cursor image (3072)"},
        RefusalCase{"PaletteEmpty", [](auto& d) { Bytes(d.File("global.pal"), 0); }, ReadPalettes,
                    "K2D error: Global palette file global.pal is empty!"},
        RefusalCase{"PaletteDirectory", [](auto& d) { Directory(d.File("global.pal")); }, ReadPalettes,
                    "K2D error: Global palette file global.pal is a directory, not a file!"},
        RefusalCase{"PaletteLonger", [](auto& d) { Bytes(d.File("global.pal"), 769); }, ReadPalettes,
                    "K2D error: Global palette file global.pal is 769 bytes, longer than its 768!"},
        RefusalCase{"ColourCubeEmpty", PaletteWith([](auto& p) { Bytes(p, 0); }), ReadPalettes,
                    "K2D error: Global palette file global.rgb is empty!"},
        RefusalCase{"ColourCubeFifo", PaletteWith([](auto& p) { Fifo(p); }), ReadPalettes,
                    "K2D error: Global palette file global.rgb is a FIFO, not a file!"},
        RefusalCase{"ColourCubeLonger", PaletteWith([](auto& p) { Bytes(p, 524289); }), ReadPalettes,
                    "K2D error: Global palette file global.rgb is 524289 bytes, longer than its 524288!"}),
    [](const auto& info) { return std::string(info.param.label); });

// What the reader accepts on purpose stays accepted: a short cursor or palette file is read for
// what it holds.
TEST_F(FileRefusalTest, ShortFilesAreStillRead) {
  Bytes(dir_.File("arrow.cur"), 3);
  LoadCursorImage(dir_.File("arrow.cur").c_str(), 3);
  EXPECT_EQ(CursorRgb[3][0], 100);
}

// After InitVideo an allocation that fails ends the program the engine's way.
TEST_F(FileRefusalTest, FailedAllocationEndsThroughTheFatalPath) {
  EXPECT_FATAL(
      {
        WATCH_TEXT_SCREEN("K2D error: Not enough memory!");
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) std::abort();
        handler();
      },
      std::string("^K2D error: Not enough memory!\n") + BackInTextMode);
}

}  // namespace
