// Scene files and textures: the byte layout, save then load, the archive readers, their
// messages, and the refusal of damaged or inconsistent files.
#include "engine3d/level3d.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine3d/render3d.h"
#include "tests/engine2d/engine2d_test.h"

using namespace zenthar3d;

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutF(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put32(out, bits);
}

struct Face {
  uint32_t a, b, c, axes;
  uint16_t texture;
};

// A scene file as the format gives it, optionally with a different magic or tag.
std::vector<uint8_t> SceneFile(const std::vector<Point3d>& points, const std::vector<Face>& faces,
                               const char* magic = "Z3D", uint8_t magicEnd = 0,
                               const char* tag = "TMO") {
  std::vector<uint8_t> out(magic, magic + 3);
  out.push_back(magicEnd);
  out.insert(out.end(), tag, tag + 3);
  out.push_back(0);
  Put32(out, uint32_t(points.size()));
  Put32(out, uint32_t(faces.size()));
  for (const Point3d& p : points) {
    PutF(out, p.x);
    PutF(out, p.y);
    PutF(out, p.z);
  }
  for (const Face& f : faces) {
    Put32(out, f.a);
    Put32(out, f.b);
    Put32(out, f.c);
    Put32(out, f.axes);
    out.push_back(uint8_t(f.texture));
    out.push_back(uint8_t(f.texture >> 8));
  }
  return out;
}

const std::vector<Point3d> Square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 5}, {0, 10, -2.5f}};
const std::vector<Face> TwoFaces = {{0, 1, 2, 0, 3}, {0, 2, 3, 0, 4}};

std::vector<uint8_t> ReadAll(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<uint8_t> bytes;
  if (!file) return bytes;
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(uint8_t(c));
  std::fclose(file);
  return bytes;
}

// Every fatal path prints with Fail3d; the death tests read it on standard error.
#define EXPECT_Z3D_FATAL(statement, pattern) EXPECT_FATAL(statement, pattern)

class Level3dTest : public ::testing::Test {
 protected:
  void SetUp() override { HeadlessConfigure(HeadlessOptions{}); }
  void TearDown() override {
    FreeLevel3d(&level);
    for (uint16_t slot = 0; slot < 8; ++slot) FreeTexture(slot);
  }
  ScratchDirectory dir;
  Level3d level{};
};

TEST_F(Level3dTest, LoadsEveryFieldOfTheFile) {
  WriteBytes(dir.File("m.z3d"), SceneFile(Square, TwoFaces));
  ASSERT_EQ(LoadLevel3dFile(dir.File("m.z3d").c_str(), &level, 0), 0);
  ASSERT_EQ(level.vertexCount, 4u);
  ASSERT_EQ(level.faceCount, 2u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(level.objectPoints[i].x, Square[i].x);
    EXPECT_EQ(level.objectPoints[i].y, Square[i].y);
    EXPECT_EQ(level.objectPoints[i].z, Square[i].z);
  }
  EXPECT_EQ(level.faceC[1], 3u);
  EXPECT_EQ(level.faceTexture[0], 3);
  EXPECT_EQ(level.faceTexture[1], 4);
  EXPECT_EQ(level.baseColour[2], 250);
  EXPECT_EQ(level.scale[0], 1.0f);
  EXPECT_EQ(level.position[2], 0.0f);
  EXPECT_EQ(level.angles[1], 0);
}

TEST_F(Level3dTest, SaveWritesTheLayoutAndItsTrailerAndLoadsBack) {
  WriteBytes(dir.File("m.z3d"), SceneFile({{1, 2, 3}, {4, 5, 6}}, {{0, 1, 1, 0, 2}}));
  ASSERT_EQ(LoadLevel3dFile(dir.File("m.z3d").c_str(), &level, 0), 0);
  ASSERT_EQ(SaveLevel3d(dir.File("out.z3d").c_str(), &level), 0);
  std::vector<uint8_t> expected = SceneFile({{1, 2, 3}, {4, 5, 6}}, {{0, 1, 1, 0, 2}});
  ASSERT_EQ(expected.size(), 58u);
  const char* trailer = " Vertices: 2 Faces: 1";
  expected.insert(expected.end(), trailer, trailer + std::strlen(trailer));
  EXPECT_EQ(ReadAll(dir.File("out.z3d")), expected);

  Level3d again{};
  ASSERT_EQ(LoadLevel3dFile(dir.File("out.z3d").c_str(), &again, 0), 0);
  EXPECT_EQ(again.vertexCount, 2u);
  EXPECT_EQ(again.objectPoints[1].z, 6.0f);
  EXPECT_EQ(again.faceTexture[0], 2);
  FreeLevel3d(&again);
}

TEST_F(Level3dTest, ReserveMakesRoomButSavesTheFileCounts) {
  WriteBytes(dir.File("m.z3d"), SceneFile(Square, TwoFaces));
  ASSERT_EQ(LoadLevel3dFile(dir.File("m.z3d").c_str(), &level, 1), 0);
  EXPECT_EQ(level.vertexCount, 4u);
  EXPECT_EQ(level.faceCount, 2u);
  level.objectPoints[99998] = {1, 1, 1};  // the reserved room is there
  level.faceTexture[99998] = 1;
  ASSERT_EQ(SaveLevel3d(dir.File("out.z3d").c_str(), &level), 0);
  std::vector<uint8_t> saved = ReadAll(dir.File("out.z3d"));
  std::vector<uint8_t> expected = SceneFile(Square, TwoFaces);
  const char* trailer = " Vertices: 4 Faces: 2";
  expected.insert(expected.end(), trailer, trailer + std::strlen(trailer));
  EXPECT_EQ(saved, expected);
}

TEST_F(Level3dTest, MagicNeedsItsZeroByteAndTheTagIsIgnored) {
  WriteBytes(dir.File("bad.z3d"), SceneFile(Square, TwoFaces, "Z3D", 'X'));
  EXPECT_EQ(LoadLevel3dFile(dir.File("bad.z3d").c_str(), &level, 0), 2);
  WriteBytes(dir.File("tag.z3d"), SceneFile(Square, TwoFaces, "Z3D", 0, "ABC"));
  EXPECT_EQ(LoadLevel3dFile(dir.File("tag.z3d").c_str(), &level, 0), 0);
  EXPECT_EQ(LoadLevel3dFile(dir.File("none.z3d").c_str(), &level, 0), 1);
  WriteBytes(dir.File("short.z3d"), {'Z', '3'});
  EXPECT_EQ(LoadLevel3dFile(dir.File("short.z3d").c_str(), &level, 0), 2);
}

TEST_F(Level3dTest, AnEmptyMeshIsSixteenBytesAndLoads) {
  std::vector<uint8_t> empty = SceneFile({}, {});
  ASSERT_EQ(empty.size(), 16u);
  WriteBytes(dir.File("e.z3d"), empty);
  EXPECT_EQ(LoadLevel3dFile(dir.File("e.z3d").c_str(), &level, 0), 0);
  EXPECT_EQ(level.faceCount, 0u);
}

TEST_F(Level3dTest, SaveToAPlaceThatCannotBeCreatedWritesNothing) {
  WriteBytes(dir.File("m.z3d"), SceneFile(Square, TwoFaces));
  ASSERT_EQ(LoadLevel3dFile(dir.File("m.z3d").c_str(), &level, 0), 0);
  EXPECT_EQ(SaveLevel3d(dir.File("no/such/dir.z3d").c_str(), &level), -1);
}

TEST_F(Level3dTest, LoadsFromTheArchiveEntry) {
  WriteBytes(dir.File("a.dat"),
             Archive({{"other", {1, 2, 3}}, {"m.z3d", SceneFile(Square, TwoFaces)}}, 2));
  EXPECT_EQ(LoadLevel3d("m.z3d", dir.File("a.dat").c_str(), &level, 0), 0);
  EXPECT_EQ(level.faceCount, 2u);
  EXPECT_EQ(level.objectPoints[3].z, -2.5f);
}

std::vector<uint8_t> Texture(uint8_t seed) {
  std::vector<uint8_t> texels(TextureFileBytes);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 7 + seed);
  return texels;
}

TEST_F(Level3dTest, TextureBytesGoToThePlanesInTexelOrder) {
  WriteBytes(dir.File("a.dat"), Archive({{"t.rgb", Texture(1)}}, 1));
  EXPECT_EQ(LoadTexture("t.rgb", dir.File("a.dat").c_str(), 2), 0);
  const std::vector<uint8_t> texels = Texture(1);
  for (int t : {0, 1, 127, 128, 5000, 16383}) {
    EXPECT_EQ(TextureTable[2].red[t], texels[3 * t]);
    EXPECT_EQ(TextureTable[2].green[t], texels[3 * t + 1]);
    EXPECT_EQ(TextureTable[2].blue[t], texels[3 * t + 2]);
  }
  WriteBytes(dir.File("t.raw"), Texture(9));
  const TextureSlot old = TextureTable[2];
  LoadTextureFile(dir.File("t.raw").c_str(), 2);
  EXPECT_NE(TextureTable[2].red, old.red);  // replaced; the old planes are the caller's to free
  EXPECT_EQ(TextureTable[2].blue[100], Texture(9)[302]);
  std::free(old.red);
  std::free(old.green);
  std::free(old.blue);
}

struct FatalCase {
  const char* label;
  std::vector<uint8_t> archive;  // empty: no archive at all
  bool texture;                  // LoadTexture rather than LoadLevel3d
  const char* message;
};

class Level3dFatalTest : public Level3dTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(Level3dFatalTest, EndsWithItsMessageAndStatusOne) {
  const FatalCase& c = GetParam();
  if (!c.archive.empty()) WriteBytes(dir.File("a.dat"), c.archive);
  const std::string path = dir.File("a.dat");
  EXPECT_Z3D_FATAL(
      {
        if (c.texture)
          LoadTexture("t.rgb", path.c_str(), 0);
        else
          LoadLevel3d("m.z3d", path.c_str(), &level, 0);
      },
      std::string(c.message) + "$");
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

std::vector<uint8_t> TooManyFaces() {
  std::vector<Face> faces(9001, Face{0, 1, 2, 0, 0});
  return SceneFile(Square, faces);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Level3dFatalTest,
    ::testing::Values(
        FatalCase{"NoArchive", {}, false, "\\[Z3d error\\] Resource file not found\\."},
        FatalCase{"NoArchiveTexture", {}, true, "\\[Z3d error\\] Resource file not found!"},
        FatalCase{"NoEntry", Archive({{"x", {1}}}, 1), false, "\\[Z3d error\\] Level3d not found\\."},
        FatalCase{"NoTextureEntry", Archive({{"x", {1}}}, 1), true,
                  "\\[Z3d error\\] Texture file not found\\."},
        FatalCase{"BadMagic", Archive({{"m.z3d", SceneFile(Square, TwoFaces, "Z3D", 1)}}, 1),
                  false, "\\[Z3d error\\] Invalid header\\."},
        FatalCase{"TruncatedFaces", Archive({{"m.z3d", Cut(SceneFile(Square, TwoFaces), 1)}}, 1),
                  false, "\\[Z3d error\\] Level3d truncated\\."},
        FatalCase{"TruncatedCounts", Archive({{"m.z3d", Cut(SceneFile(Square, TwoFaces), 82)}}, 1),
                  false, "\\[Z3d error\\] Level3d truncated\\."},
        FatalCase{"VertexOutsideTheMesh",
                  Archive({{"m.z3d", SceneFile(Square, {{0, 1, 2, 0, 0}, {0, 4, 2, 0, 0}})}}, 1),
                  false, "\\[Z3d error\\] Face 1 names a missing vertex\\."},
        FatalCase{"AxesOutsideTheMesh",
                  Archive({{"m.z3d", SceneFile(Square, {{0, 1, 2, 2, 0}, {0, 3, 2, 0, 0}})}}, 1),
                  false, "\\[Z3d error\\] Face 0 names a missing axes face\\."},
        FatalCase{"TextureOutsideTheSlots",
                  Archive({{"m.z3d", SceneFile(Square, {{0, 1, 2, 0, 5}})}}, 1), false,
                  "\\[Z3d error\\] Face 0 names a missing texture slot\\."},
        FatalCase{"TooManyFaces", Archive({{"m.z3d", TooManyFaces()}}, 1), false,
                  "\\[Z3d error\\] Level3d has too many faces\\."},
        FatalCase{"TruncatedTexture", Archive({{"t.rgb", Cut(Texture(0), 1)}}, 1), true,
                  "\\[Z3d error\\] Texture file truncated\\."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Level3dTest, NineThousandFacesAreAllowed) {
  std::vector<Face> faces(9000, Face{0, 1, 2, 8999, 4});
  WriteBytes(dir.File("m.z3d"), SceneFile(Square, faces));
  EXPECT_EQ(LoadLevel3dFile(dir.File("m.z3d").c_str(), &level, 0), 0);
  EXPECT_EQ(level.faceCount, 9000u);
}

TEST_F(Level3dTest, ReadsFromAByteBuffer) {
  std::vector<uint8_t> bytes = SceneFile(Square, TwoFaces);
  FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ReadLevel3d(stream, &level, 0), 0);
  std::fclose(stream);
  EXPECT_EQ(level.faceB[1], 2u);
}

TEST_F(Level3dTest, AVertexCountBeyondTheReservedRoomIsRefused) {
  std::vector<uint8_t> bytes = SceneFile(Square, TwoFaces);
  bytes[8] = 0xA0;  // V = 100000 + a little: more than the reserve holds
  bytes[9] = 0x86;
  bytes[10] = 0x01;
  WriteBytes(dir.File("m.z3d"), bytes);
  const std::string path = dir.File("m.z3d");
  EXPECT_Z3D_FATAL(LoadLevel3dFile(path.c_str(), &level, 1),
                   "\\[Z3d error\\] Level3d has too many vertices\\.$");
}

}  // namespace

namespace {

// Plain files and archives that are not what the loaders need: a FIFO (which used to block),
// a directory, a level or texture longer than any the engine draws, a picture given as a raw
// texture. Each ends with a message that says so.
struct FileFatalCase {
  const char* label;
  const char* file;                              // the path under the scratch directory
  std::function<void(const std::string&)> make;  // makes the file
  int reader;                                    // 0 level file, 1 texture file, 2 level from archive
  const char* message;                           // %s: the file's path
};
void PrintTo(const FileFatalCase& c, std::ostream* out) { *out << c.label; }
class Level3dFileFatalTest : public Level3dTest, public ::testing::WithParamInterface<FileFatalCase> {};

std::string Literal(const std::string& text) {
  std::string pattern;
  for (char ch : text) {
    if (std::strchr("\\^$.|?*+()[]{}", ch)) pattern += '\\';
    pattern += ch;
  }
  return pattern;
}

TEST_P(Level3dFileFatalTest, EndsWithItsMessageAndStatusOne) {
  const FileFatalCase& c = GetParam();
  const std::string path = dir.File(c.file);
  c.make(path);
  char message[1024];
  std::snprintf(message, sizeof message, c.message, path.c_str());
  EXPECT_Z3D_FATAL(
      {
        alarm(60);  // a read that waits on the FIFO ends here, not the test run
        if (c.reader == 0) LoadLevel3dFile(path.c_str(), &level, 0);
        if (c.reader == 1) LoadTextureFile(path.c_str(), 0);
        if (c.reader == 2) LoadLevel3d("m.z3d", path.c_str(), &level, 0);
      },
      "^" + Literal(message) + "$");
}

void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }
void MakeDirectory(const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)); }
auto MakeBytes(std::vector<uint8_t> bytes) {
  return [bytes](const std::string& path) { WriteBytes(path, bytes); };
}
std::vector<uint8_t> SpritePicture() {
  std::vector<uint8_t> bytes = {'S', 'P', 'R', '_', 'R', 'G', 'B', 0, 128, 0, 127, 0};
  bytes.resize(TextureFileBytes, 7);  // as long as a texture, so only the header tells
  return bytes;
}
std::vector<uint8_t> LongLevel() {
  std::vector<uint8_t> bytes = SceneFile(Square, TwoFaces);
  bytes.resize(MaxLevelFileBytes + 1, ' ');
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Level3dFileFatalTest,
    ::testing::Values(
        FileFatalCase{"LevelFifo", "m.z3d", MakeFifo, 0, "[Z3d error] Level3d file %s is a FIFO, not a file."},
        FileFatalCase{"LevelDirectory", "m.z3d", MakeDirectory, 0,
                      "[Z3d error] Level3d file %s is a directory, not a file."},
        FileFatalCase{"LevelLongerThanAnyLevel", "m.z3d", MakeBytes(LongLevel()), 0,
                      "[Z3d error] Level3d file %s is 1427541 bytes, more than 1427540, larger than any level."},
        FileFatalCase{"TextureFifo", "t.rgb", MakeFifo, 1, "[Z3d error] Texture file %s is a FIFO, not a file."},
        FileFatalCase{"TextureDirectory", "t.rgb", MakeDirectory, 1,
                      "[Z3d error] Texture file %s is a directory, not a file."},
        FileFatalCase{"TextureOneByteLonger", "t.rgb", MakeBytes(std::vector<uint8_t>(TextureFileBytes + 1, 9)), 1,
                      "[Z3d error] Texture file %s is longer than 49152 bytes."},
        FileFatalCase{"TextureThatIsAPicture", "t.rgb", MakeBytes(SpritePicture()), 1,
                      "[Z3d error] Texture file %s is a sprite picture, not a raw texture."},
        FileFatalCase{"ArchiveFifo", "a.dat", MakeFifo, 2, "[Z3d error] Resource file %s is a FIFO, not a file."}),
    [](const auto& info) { return std::string(info.param.label); });

// The texture file the loaders are made for still loads, and so does a shorter level trailer.
TEST_F(Level3dTest, TextureOfExactlyItsSizeLoads) {
  WriteBytes(dir.File("t.rgb"), Texture(3));
  LoadTextureFile(dir.File("t.rgb").c_str(), 0);
  EXPECT_EQ(TextureTable[0].red[0], Texture(3)[0]);
  EXPECT_EQ(TextureTable[0].blue[16383], Texture(3)[3 * 16383 + 2]);
}

}  // namespace
