// What the blobs' tests and benchmark look at.
#pragma once
#include <cstdint>
#include <cstdio>

namespace quillmere::blobs {

struct Blob {
  int32_t x, y;           // centre, screen pixels
  int32_t radius;
  int32_t xSpeed, ySpeed;
};
constexpr int BlobCount = 113;

// The scene's state, made by its loader and changed by its player; its tests (and its fast
// routines, where it has them) reach it through GetBlobsStore().
struct BlobsStore {
  Blob blobs[BlobCount];
  uint16_t blobKernel[200][200];  // one blob's height profile, 0..255
  uint16_t blobField[200][320];  // the summed heights of this frame
  uint16_t lightSpot[256][256];  // [vertical slope][horizontal slope]
  float blobTime = 0.0f;
  int32_t blobsReleased = 0;
};
BlobsStore& GetBlobsStore();

// The kernel, then the 113 start positions from the archive (radius 14, at rest). The splats
// read the kernel through shrunk copies made here (or by the first splat before any load), so
// BlobKernel is written only by this call.
void ReadBlobData();
// Reads the 113 records from the stream's position into Blobs (the part of ReadBlobData
// after the directory lookup). Ends the program when the records run past the end, closing
// the stream first.
void ReadBlobTable(FILE* file);
// The light spot through the black-azure-white ramp; needs the colour tables.
void BuildLightSpot();
// Moves every blob, bouncing at the picture band's edges, and adds it into BlobField.
void MoveAndSplatBlobs();
// Shades rows 20..179, columns 1..318 from BlobField's slopes, then clears what the next
// frame reads.
void RenderBumpField(float lx, float ly);
// The splat's one row: field[k] = min(field[k] + kernel[k], 255) for k < n; the plain form of
// the show's table's addHeldAt255.
void AddHeldAt255Plain(uint16_t* field, const uint16_t* kernel, int32_t n);
// One row of the bump-mapped picture, columns 1 to 318 of out, from the field's rows above, at
// and below it, the light's column lx and the row's height dy above the light; the plain form
// of the table's renderBumpRow. RenderBumpColumns does the columns from x on.
void RenderBumpRowPlain(uint16_t* out, const uint16_t* above, const uint16_t* row,
                        const uint16_t* below, const uint16_t* spot, int32_t lx, int32_t dy);
void RenderBumpColumns(uint16_t* out, const uint16_t* above, const uint16_t* row,
                       const uint16_t* below, const uint16_t* spot, int32_t lx, int32_t dy,
                       int32_t x);
// Adds `level` to every component of rows 20..179, clamped.
void ShiftBand(int32_t level);

}  // namespace quillmere::blobs
