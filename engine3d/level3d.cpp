// Zenthar 3d scene files and textures. All numbers in the files are little-endian.
#include "engine3d/level3d.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine2d/bytes.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "engine3d/render3d.h"
#include "platform/file_read.h"

using namespace kelva2d;

namespace zenthar3d {

namespace {

// reserve 1 sizes the arrays for this many vertices and faces.
constexpr uint32_t ReservedEntries = MaxLevelVertices;
constexpr uint32_t VertexBytes = 12;
constexpr uint32_t FaceBytes = 18;

[[noreturn]] void FailWith(const std::string& message) {
  std::snprintf(ErrorText3d, sizeof ErrorText3d, "%s", message.c_str());
  if (message.size() < sizeof ErrorText3d) Fail3d();
  // Too long for the engine's message buffer (it names a file): the same path, whole.
  Fail2d(message.c_str());
}

void PutLe32(FILE* file, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, file);
}

void PutFloat(FILE* file, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  PutLe32(file, bits);
}

// Bytes from the stream's position to its end, or -1 when the stream cannot seek.
long RemainingBytes(FILE* file) {
  long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end < here ? -1 : end - here;
}

void ReadOrFail(FILE* file, void* to, size_t bytes, const char* message) {
  if (std::fread(to, 1, bytes, file) != bytes) FailWith(message);
}

template <typename T>
T* Allocate(uint32_t count) {
  // An empty mesh is not a failure: zero entries still get a block of their own.
  return static_cast<T*>(std::malloc(count > 0 ? size_t(count) * sizeof(T) : 1));
}

FILE* OpenArchiveEntry(const char* name, const char* archive, const char* notOpened,
                       const char* notFound) {
  std::string refusal;
  FILE* file = OpenArchive(archive, &refusal);
  if (file == nullptr && !refusal.empty()) {
    refusal[0] = 'R';  // "Resource file ... is a FIFO, not a file."
    FailWith("[Z3d error] " + refusal + ".");
  }
  if (file == nullptr) FailWith(notOpened);
  if (!FindArchiveEntry(file, name, nullptr)) {
    std::fclose(file);
    FailWith(notFound);
  }
  return file;
}

}  // namespace

void AllocLevel3d(Level3d* level, uint32_t vertices, uint32_t faces) {
  level->vertexCount = vertices;
  level->faceCount = faces;
  for (int k = 0; k < 3; ++k) {
    level->angles[k] = 0;
    level->scale[k] = 1.0f;
    level->position[k] = 0.0f;
  }
  level->objectPoints = Allocate<Point3d>(vertices);
  level->worldPoints = Allocate<Point3d>(vertices);
  level->cameraPoints = Allocate<Point3d>(vertices);
  if (!level->objectPoints || !level->worldPoints || !level->cameraPoints)
    FailWith("ZENTHAR 3d error: [Not enough memory].");
  level->faceA = Allocate<uint32_t>(faces);
  level->faceB = Allocate<uint32_t>(faces);
  level->faceC = Allocate<uint32_t>(faces);
  level->faceAxes = Allocate<uint32_t>(faces);
  level->faceTexture = Allocate<uint16_t>(faces);
  if (!level->faceA || !level->faceB || !level->faceC || !level->faceAxes || !level->faceTexture)
    FailWith("ZENTHAR 3d error: [Not enough memory].");
}

void FreeLevel3d(Level3d* level) {
  std::free(level->faceA);
  std::free(level->faceB);
  std::free(level->faceC);
  std::free(level->faceAxes);
  std::free(level->faceTexture);
  std::free(level->objectPoints);
  std::free(level->worldPoints);
  std::free(level->cameraPoints);
  *level = Level3d{};
}

int32_t ReadLevel3d(FILE* file, Level3d* level, uint8_t reserve) {
  uint8_t header[16];
  static const uint8_t Magic[4] = {'Z', '3', 'D', 0};
  if (std::fread(header, 1, 4, file) != 4 || std::memcmp(header, Magic, 4) != 0) return 2;
  ReadOrFail(file, header + 4, 12, "[Z3d error] Level3d truncated.");
  const uint32_t vertices = ReadLe32(header + 8);
  const uint32_t faces = ReadLe32(header + 12);

  // Checked before anything is allocated: the engine draws at most MaxLevelFaces faces, the
  // reserved arrays hold 99999 entries, and the counts must fit in what the file still holds.
  if (faces > MaxLevelFaces) FailWith("[Z3d error] Level3d has too many faces.");
  if (vertices > MaxLevelVertices) FailWith("[Z3d error] Level3d has too many vertices.");
  const long remaining = RemainingBytes(file);
  const uint64_t needed = uint64_t(vertices) * VertexBytes + uint64_t(faces) * FaceBytes;
  if (remaining >= 0 && needed > uint64_t(remaining)) FailWith("[Z3d error] Level3d truncated.");

  if (reserve == 1) {
    AllocLevel3d(level, ReservedEntries, ReservedEntries);
    level->faceCount = faces;
    level->vertexCount = vertices;
  } else {
    AllocLevel3d(level, vertices, faces);
  }
  level->baseColour[0] = 0;
  level->baseColour[1] = 0;
  level->baseColour[2] = 250;

  uint8_t record[FaceBytes];
  for (uint32_t i = 0; i < vertices; ++i) {
    ReadOrFail(file, record, VertexBytes, "[Z3d error] Level3d truncated.");
    level->objectPoints[i] = {ReadLeFloat(record), ReadLeFloat(record + 4),
                              ReadLeFloat(record + 8)};
  }
  for (uint32_t i = 0; i < faces; ++i) {
    ReadOrFail(file, record, FaceBytes, "[Z3d error] Level3d truncated.");
    level->faceA[i] = ReadLe32(record);
    level->faceB[i] = ReadLe32(record + 4);
    level->faceC[i] = ReadLe32(record + 8);
    level->faceAxes[i] = ReadLe32(record + 12);
    level->faceTexture[i] = ReadLe16(record + 16);
    // The renderer indexes the vertex arrays, the faces and the texture table with these.
    if (level->faceA[i] >= vertices || level->faceB[i] >= vertices ||
        level->faceC[i] >= vertices)
      FailWith("[Z3d error] Face " + std::to_string(i) + " names a missing vertex.");
    if (level->faceAxes[i] >= faces)
      FailWith("[Z3d error] Face " + std::to_string(i) + " names a missing axes face.");
    if (level->faceTexture[i] >= LevelTextureSlots)
      FailWith("[Z3d error] Face " + std::to_string(i) + " names a missing texture slot.");
  }
  return 0;
}

int LoadLevel3d(const char* name, const char* archive, Level3d* level, uint8_t reserve) {
  FILE* file = OpenArchiveEntry(name, archive, "[Z3d error] Resource file not found.",
                                "[Z3d error] Level3d not found.");
  if (ReadLevel3d(file, level, reserve) == 2) {
    std::fclose(file);
    FailWith("[Z3d error] Invalid header.");
  }
  return std::fclose(file);
}

int32_t LoadLevel3dFile(const char* path, Level3d* level, uint8_t reserve) {
  RegularFile opened = OpenRegularFile(path, MaxLevelFileBytes);
  if (opened.result == FileOpenResult::Missing) return 1;
  if (opened.result != FileOpenResult::Opened)
    FailWith(std::string("[Z3d error] Level3d file ") + path + " " + opened.why +
             (opened.result == FileOpenResult::NotRegular ? ", not a file." : ", larger than any level."));
  FILE* file = opened.file;
  int32_t result = ReadLevel3d(file, level, reserve);
  std::fclose(file);
  return result;
}

int SaveLevel3d(const char* path, const Level3d* level) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return -1;
  std::fwrite("Z3D\0TMO\0", 1, 8, file);
  PutLe32(file, level->vertexCount);
  PutLe32(file, level->faceCount);
  for (uint32_t i = 0; i < level->vertexCount; ++i) {
    PutFloat(file, level->objectPoints[i].x);
    PutFloat(file, level->objectPoints[i].y);
    PutFloat(file, level->objectPoints[i].z);
  }
  for (uint32_t i = 0; i < level->faceCount; ++i) {
    PutLe32(file, level->faceA[i]);
    PutLe32(file, level->faceB[i]);
    PutLe32(file, level->faceC[i]);
    PutLe32(file, level->faceAxes[i]);
    uint8_t texture[2] = {uint8_t(level->faceTexture[i]), uint8_t(level->faceTexture[i] >> 8)};
    std::fwrite(texture, 1, 2, file);
  }
  std::fprintf(file, " Vertices: %u Faces: %u", level->vertexCount, level->faceCount);
  return std::fclose(file);
}

void ReadTexture(FILE* file, uint16_t slot) {
  TextureSlot& texture = TextureTable[slot];
  texture.red = static_cast<uint8_t*>(std::malloc(16384));
  texture.green = static_cast<uint8_t*>(std::malloc(16384));
  texture.blue = static_cast<uint8_t*>(std::malloc(16384));
  if (!texture.red || !texture.green || !texture.blue)
    FailWith("[Z3d error] Not enough memory to allocate texture.");
  static uint8_t texels[TextureFileBytes];
  ReadOrFail(file, texels, TextureFileBytes, "[Z3d error] Texture file truncated.");
  for (uint32_t t = 0; t < 16384; ++t) {
    texture.red[t] = texels[3 * t];
    texture.green[t] = texels[3 * t + 1];
    texture.blue[t] = texels[3 * t + 2];
  }
}

int LoadTexture(const char* name, const char* archive, uint16_t slot) {
  FILE* file = OpenArchiveEntry(name, archive, "[Z3d error] Resource file not found!",
                                "[Z3d error] Texture file not found.");
  ReadTexture(file, slot);
  return std::fclose(file);
}

void LoadTextureFile(const char* path, uint16_t slot) {
  RegularFile opened = OpenRegularFile(path, TextureFileBytes);
  if (opened.result == FileOpenResult::Missing) FailWith("[Z3d error] Texture file not found.");
  if (opened.result == FileOpenResult::NotRegular)
    FailWith(std::string("[Z3d error] Texture file ") + path + " " + opened.why + ", not a file.");
  if (opened.result == FileOpenResult::TooLarge)
    FailWith(std::string("[Z3d error] Texture file ") + path + " is longer than " +
             std::to_string(TextureFileBytes) + " bytes.");
  FILE* file = opened.file;
  // A sprite record is a picture with a header, not texels: read as a texture its header
  // would show as texels and its rows would run askew.
  static const uint8_t SpriteMagic[8] = {'S', 'P', 'R', '_', 'R', 'G', 'B', 0};
  uint8_t magic[8];
  if (std::fread(magic, 1, 8, file) == 8 && std::memcmp(magic, SpriteMagic, 8) == 0) {
    std::fclose(file);
    FailWith(std::string("[Z3d error] Texture file ") + path + " is a sprite picture, not a raw texture.");
  }
  std::rewind(file);
  ReadTexture(file, slot);
  std::fclose(file);
}

}  // namespace zenthar3d
