// Zenthar 3d scene files and textures: the Level3d mesh, its ".z3d" file, the 128 x 128 raw RGB
// textures, and their readers from the resource archive or from files of their own.
//
// Every loader but LoadLevel3dFile ends the program on failure ("[Z3d error] ..." through
// Fail3d); LoadLevel3dFile reports a missing file or a wrong magic to its caller. The readers
// that work on an open stream (ReadLevel3d, ReadTexture) serve every loader, so they can be
// driven from a byte buffer with fmemopen as well as from a file.
#pragma once
#include <cstdint>
#include <cstdio>

namespace zenthar3d {

struct Point3d {
  float x, y, z;
};

// One triangle mesh. The record belongs to the caller; its eight arrays are allocated by
// AllocLevel3d and belong to the level.
struct Level3d {
  uint32_t vertexCount;
  uint32_t faceCount;
  uint32_t* faceA;          // per face: first, second and third vertex
  uint32_t* faceB;
  uint32_t* faceC;
  uint32_t* faceAxes;       // per face: the face whose vertices give its texture axes
  uint16_t* faceTexture;    // per face: slot in TextureTable
  Point3d* objectPoints;    // as stored in the file
  Point3d* worldPoints;     // written by TransformLevel3d
  Point3d* cameraPoints;    // written by TransformLevel3d
  uint8_t baseColour[3];    // (0, 0, 250) after loading; nothing draws with it
  float scale[3];
  float position[3];
  uint8_t angles[3];        // 1/256 of a turn about x, y, z
};

// The most faces a mesh may have: one depth key per face (DepthKeys, DepthOrder).
constexpr uint32_t MaxLevelFaces = 9000;
// Scene files name texture slots 0..4: the five textures a level is drawn with.
constexpr uint16_t LevelTextureSlots = 5;
// The most vertices a mesh may have: the room reserve 1 makes for an editor.
constexpr uint32_t MaxLevelVertices = 99999;
// The largest scene file the loaders take: the header, MaxLevelVertices vertices and
// MaxLevelFaces faces, and 64 KiB for the trailer (SaveLevel3d writes fewer than 40 bytes).
constexpr uint64_t MaxLevelFileBytes = 16 + 12ull * MaxLevelVertices + 18ull * MaxLevelFaces + 65536;
// Texture size: 128 x 128 texels of three bytes; a texture file is exactly this long.
constexpr uint32_t TextureFileBytes = 128 * 128 * 3;

// Sets the counts, scale (1, 1, 1), no rotation and no translation, and allocates the arrays
// for `vertices` vertices and `faces` faces (not initialised). Fatal when memory runs out.
void AllocLevel3d(Level3d* level, uint32_t vertices, uint32_t faces);
// Frees the eight arrays and empties the level; safe on an empty (all zero) level.
void FreeLevel3d(Level3d* level);

// Loads the scene file stored as entry `name` of the archive at `archive`. reserve 1 makes
// room for 99999 vertices and faces (for an editor that grows the mesh). Returns 0. Fatal on
// any failure: no archive, no entry, a wrong magic, a truncated entry, a face that names a
// vertex, an axes face or a texture slot that does not exist, more than MaxLevelFaces faces.
int LoadLevel3d(const char* name, const char* archive, Level3d* level, uint8_t reserve);
// Loads a scene file from disk: 0 loaded, 1 the file cannot be opened, 2 the magic does not
// match. The other failures of LoadLevel3d are fatal here too, and so are a path that is not a
// regular file and a file longer than MaxLevelFileBytes.
int32_t LoadLevel3dFile(const char* path, Level3d* level, uint8_t reserve);
// Reads a scene file from the stream's current position, magic included: 0 loaded, 2 the
// magic does not match (nothing allocated). Other failures are fatal.
int32_t ReadLevel3d(FILE* file, Level3d* level, uint8_t reserve);
// Writes the mesh as a scene file with its " Vertices: V Faces: F" trailer. Returns the
// result of closing the file (0), or -1 when the file cannot be created (nothing written).
int SaveLevel3d(const char* path, const Level3d* level);

// Loads the texture stored as entry `name` of the archive into TextureTable[slot]. The planes
// the slot held before are not freed. Returns 0. Fatal on failure (no archive, no entry, no
// memory, a truncated entry).
int LoadTexture(const char* name, const char* archive, uint16_t slot);
// The same from a texture file of its own: a regular file of exactly TextureFileBytes that is
// not a sprite record (fatal otherwise).
void LoadTextureFile(const char* path, uint16_t slot);
// Reads 49152 bytes of texels from the stream into the slot. Fatal on failure.
void ReadTexture(FILE* file, uint16_t slot);

}  // namespace zenthar3d
