// Blobs: every frame the blobs are summed into a height field, and each pixel is the light
// spot looked up at the field's local slope, offset by the light's position.
#include "scenes/blobs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "engine2d/bytes.h"
#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "engine3d/render3d.h"
#include "platform/sys.h"
#include "scenes/blobs_internal.h"
#include "show/kernels.h"
#include "show/music.h"
#include "show/random.h"

using namespace kelva2d;

namespace quillmere::blobs {

namespace {
BlobsStore State;
// The names the scene's code uses for its state.
auto& Blobs = State.blobs;
auto& BlobKernel = State.blobKernel;
auto& BlobField = State.blobField;
auto& LightSpot = State.lightSpot;
auto& BlobTime = State.blobTime;
auto& BlobsReleased = State.blobsReleased;
}  // namespace

BlobsStore& GetBlobsStore() { return State; }

namespace {

// The field entries the next frame's render reads: rows 10 to 180 and 280 entries of 181.
constexpr int ClearedFrom = 10 * 320;
constexpr int ClearedEntries = 55000;

[[noreturn]] void LoadFailure(const char* message) {
  CloseVideo();
  zenthar3d::Close3d();
  std::printf("%s", message);
  SysExit(1);
}

// The light sweeps on a Lissajous path; the spot's screen centre is (lx - 128, ly - 128).
void LightAt(float t, float* lx, float* ly) {
  *lx = float(100 * std::cos(double(t / 10)) + 128 + 160);
  *ly = float(40 * std::sin(double(t / 13)) + 128 + 100);
}

// The kernel shrunk to 2r x 2r for every radius up to ScaledRadii, made once from BlobKernel so
// a splat adds whole rows instead of sampling the kernel pixel by pixel. Other radii sample.
constexpr int32_t ScaledRadii = 32;
constexpr int32_t ScaledStart(int32_t r) { return 4 * (r - 1) * r * (2 * r - 1) / 6; }
uint16_t ScaledKernels[ScaledStart(ScaledRadii + 1)];
bool KernelsScaled = false;

// A splat's 16.16 step through the 200 kernel texels for 2r pixels.
int32_t KernelStep(int32_t r) { return (199 * 65536) / (2 * r); }

void ScaleBlobKernel() {
  for (int32_t r = 1; r <= ScaledRadii; ++r) {
    const int32_t step = KernelStep(r);
    uint16_t* out = ScaledKernels + ScaledStart(r);
    for (int32_t i = 0; i < 2 * r; ++i)
      for (int32_t j = 0; j < 2 * r; ++j) *out++ = BlobKernel[(i * step) >> 16][(j * step) >> 16];
  }
  KernelsScaled = true;
}

}  // namespace

void AddHeldAt255Plain(uint16_t* field, const uint16_t* kernel, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t sum = uint32_t(field[k]) + kernel[k];
    field[k] = uint16_t(sum > 255 ? 255 : sum);
  }
}

namespace {

void SplatBlob(const Blob& blob) {
  const int32_t r = blob.radius;
  if (r < 1) return;  // nothing to cover
  const int32_t top = blob.y - r, leftmost = blob.x - r;
  const int32_t y0 = std::max(top, 0), y1 = std::min(blob.y + r, 200);
  const int32_t x0 = std::max(leftmost, 0), x1 = std::min(blob.x + r, 320);
  if (x0 >= x1) return;
  if (r <= ScaledRadii) {
    const uint16_t* kernel = ScaledKernels + ScaledStart(r) + (x0 - leftmost);
    for (int32_t yy = y0; yy < y1; ++yy)
      Kernels.addHeldAt255(&BlobField[yy][x0], kernel + (yy - top) * 2 * r, x1 - x0);
    return;
  }
  // The accumulators advance over clipped cells too, so a blob at the border keeps its shape.
  const int32_t step = KernelStep(r);
  for (int32_t yy = y0; yy < y1; ++yy) {
    const uint16_t* kernelRow = BlobKernel[((yy - top) * step) >> 16];
    uint16_t* fieldRow = BlobField[yy];
    int32_t colAcc = (x0 - leftmost) * step;
    for (int32_t xx = x0; xx < x1; ++xx, colAcc += step) {
      const uint32_t sum = fieldRow[xx] + kernelRow[colAcc >> 16];
      fieldRow[xx] = uint16_t(sum > 255 ? 255 : sum);
    }
  }
}

void ReleaseNextBlob() {
  Blob& blob = Blobs[BlobsReleased];
  blob.xSpeed = NextRandom() % 14 - 7;
  blob.ySpeed = NextRandom() % 14 - 7;
  blob.radius = NextRandom() % 18 + 10;
}

}  // namespace

void ReadBlobTable(FILE* file) {
  for (Blob& blob : Blobs) {
    uint8_t record[8];
    // A table cut short would leave blobs at positions nobody chose.
    if (std::fread(record, 1, 8, file) != 8) {
      std::fclose(file);
      LoadFailure("Blob.dat file is cut short - Resource file may be broken.\n");
    }
    blob = {int32_t(ReadLe32(record)), int32_t(ReadLe32(record + 4)), 14, 0, 0};
  }
}

void ReadBlobData() {
  for (int a = 0; a < 200; ++a)
    for (int b = 0; b < 200; ++b) {
      const float d = std::sqrt(float((a - 100) * (a - 100) + (b - 100) * (b - 100)));
      if (d > 100) {
        BlobKernel[a][b] = 0;
      } else {
        const double v = 160 * std::cos(d * std::numbers::pi / 100) + 160;
        BlobKernel[a][b] = v > 255 ? 255 : uint16_t(v);
      }
    }
  ScaleBlobKernel();

  std::string refusal;
  FILE* file = OpenArchive("quilmere.dat", &refusal);
  if (file == nullptr && !refusal.empty()) {
    refusal[0] = 'R';  // "Resource file ... is a FIFO, not a file."
    LoadFailure((refusal + ".\n").c_str());
  }
  if (file == nullptr) LoadFailure("Resource file not found.\n");
  if (!FindArchiveEntry(file, "blob.dat", nullptr)) {
    std::fclose(file);
    LoadFailure("Blob.dat file not found in resource - Resource file may be broken.\n");
  }
  ReadBlobTable(file);
  std::fclose(file);
}

void BuildLightSpot() {
  uint16_t ramp[256];
  for (int i = 0; i < 128; ++i) ramp[i] = LookupPixel(0, i, 2 * i);
  for (int i = 128; i < 256; ++i) ramp[i] = LookupPixel(2 * (i - 128), i, 255);
  for (int j = 0; j < 256; ++j)
    for (int k = 0; k < 256; ++k) {
      const float u = float(k - 128) / 128, w = float(j - 128) / 128;
      float v = 1 - std::sqrt(u * u + w * w);
      if (v < 0) v = 0;
      LightSpot[j][k] = ramp[int(255 * v)];
    }
}

void MoveAndSplatBlobs() {
  if (!KernelsScaled) ScaleBlobKernel();
  for (Blob& blob : Blobs) {
    blob.x += blob.xSpeed;
    if (blob.x < 0) {
      blob.x = 0;
      blob.xSpeed = -blob.xSpeed;
    } else if (blob.x > 319) {
      blob.x = 319;
      blob.xSpeed = -blob.xSpeed;
    }
    blob.y += blob.ySpeed;
    if (blob.y <= 19) {
      blob.y = 20;
      blob.ySpeed = -blob.ySpeed;
    } else if (blob.y > 179) {
      blob.y = 179;
      blob.ySpeed = -blob.ySpeed;
    }

    // The 200 x 200 kernel shrunk to 2r x 2r with a 16.16 step.
    SplatBlob(blob);
  }
}

void RenderBumpRowPlain(uint16_t* out, const uint16_t* above, const uint16_t* row,
                        const uint16_t* below, const uint16_t* spot, int32_t lx, int32_t dy) {
  RenderBumpColumns(out, above, row, below, spot, lx, dy, 1);
}

void RenderBumpColumns(uint16_t* out, const uint16_t* above, const uint16_t* row,
                       const uint16_t* below, const uint16_t* spot, int32_t lx, int32_t dy,
                       int32_t x) {
  // A slope outside 0..255 takes the spot's last entry.
  auto held = [](int32_t v) { return v < 0 || v > 255 ? 255 : v; };
  for (; x <= 318; ++x) {
    const int32_t sx = held(int32_t(row[x + 1]) - row[x - 1] - (x - lx));
    const int32_t sy = held(int32_t(below[x]) - above[x] - dy);
    out[x] = spot[sy * 256 + sx];
  }
}

void RenderBumpField(float lx, float ly) {
  const int32_t LX = int32_t(lx), LY = int32_t(ly);
  const uint16_t* spot = &LightSpot[0][0];
  for (int32_t y = 20; y <= 179; ++y) {
    uint16_t* out = BackBuffer + y * 320;
    const uint16_t* above = BlobField[y - 1];
    const uint16_t* row = BlobField[y];
    const uint16_t* below = BlobField[y + 1];
    Kernels.renderBumpRow(out, above, row, below, spot, LX, y - LY);
  }
  std::fill_n(&BlobField[0][0] + ClearedFrom, ClearedEntries, uint16_t(0));
}

void ShiftBand(int32_t level) {
  auto clamp = [](int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  // Each component's shifted value as its part of LookupPixel's cube index, once per call.
  uint32_t redPart[256], greenPart[256], bluePart[256];
  for (int c = 0; c < 256; ++c) {
    redPart[c] = uint32_t(clamp(c + level) >> RedShift) * 4096;
    greenPart[c] = uint32_t(clamp(c + level) >> GreenShift) * 64;
    bluePart[c] = uint32_t(clamp(c + level) >> BlueShift);
  }
  for (int i = 20 * 320; i < 180 * 320; ++i) {
    const uint16_t p = BackBuffer[i];
    BackBuffer[i] = RgbToPixel[redPart[PixelRed[p]] + greenPart[PixelGreen[p]] + bluePart[PixelBlue[p]]];
  }
}

void DrawBlobsFrame(int phase, int32_t* fade) {
  float lx, ly;
  if (phase == 1) {
    BlobTime += 1;
    LightAt(BlobTime, &lx, &ly);
  } else if (phase == 2) {
    ReleaseNextBlob();
    LightAt(BlobTime, &lx, &ly);
    BlobTime += 0.21f;
    ++BlobsReleased;
  } else {
    LightAt(BlobTime, &lx, &ly);
    BlobTime += 1;
  }
  MoveAndSplatBlobs();
  RenderBumpField(lx, ly);
  // From white down to the plain picture in 52 frames; at the end down to -240 and held.
  if (phase == 1 && *fade > 0) {
    *fade -= 5;
    ShiftBand(*fade);
  } else if (phase == 4) {
    if (*fade > -240) *fade -= 5;
    ShiftBand(*fade);
  }
}

void LoadBlobs() {
  ReadBlobData();
  BuildLightSpot();
}

uint8_t PlayBlobs() {
  DrawTable.ClearBuffer(0);
  int32_t fade = 260;
  do {
    DrawTable.VLineBuffer(20, 180, 0, 0);
    DrawTable.VLineBuffer(20, 180, 319, 0);
    if (EscPressed()) return 1;
    DrawBlobsFrame(1, &fade);
    DrawTable.Present();
  } while (BlobTime < 162);
  do {
    if (EscPressed()) return 1;
    DrawBlobsFrame(2, &fade);
    DrawTable.Present();
  } while (BlobsReleased < BlobCount);
  do {
    if (EscPressed()) return 1;
    DrawBlobsFrame(3, &fade);
    DrawTable.Present();
    ReadMusicPosition();
  } while (MusicPosition.position <= BlobsMovingEndPosition);
  do {
    if (EscPressed()) return 1;
    DrawBlobsFrame(4, &fade);
    DrawTable.Present();
    ReadMusicPosition();
  } while (MusicPosition.position <= BlobsEndPosition);
  return 0;
}

constexpr uint32_t BlobsEndCues[] = {BlobsMovingEndPosition, BlobsEndPosition};
const SceneDescriptor BlobsScene = {"blobs", LoadBlobs, PlayBlobs, nullptr, 15, BlobsEndCues};

}  // namespace quillmere::blobs
