// Particles: a polar lookup of the texture over the picture band, the side pictures, and
// forty additive glows scaled from one 200 x 200 blob in 16.16 fixed point.
#include "scenes/particles.h"

#include <algorithm>
#include <cmath>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "scenes/particles_internal.h"
#include "show/music.h"
#include "show/random.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere::particles {

namespace {
ParticlesStore State;
// The names the scene's code uses for its state.
auto& PartRadius = State.partRadius;
auto& PartAngle = State.partAngle;
auto& PartBlob = State.partBlob;
auto& PartList = State.partList;
}  // namespace

ParticlesStore& GetParticlesStore() { return State; }

namespace {

constexpr int Width = 320;
constexpr int SideWidth = 70, SideHeight = 160;
constexpr double Pi = 3.141592653589793;

Sprite Texture;  // "particle.rgb", read as 256 x 256
Sprite Right;    // "right.rgb", 70 x 160
Sprite Left;     // "left.rgb", 70 x 160

}  // namespace

Sprite& PolarTexture() { return Texture; }
Sprite& LeftPicture() { return Left; }
Sprite& RightPicture() { return Right; }

void BuildPolarTables() {
  for (int i = -100; i < 100; ++i)
    for (int k = -160; k < 160; ++k) {
      const int index = (i + 100) * Width + (k + 160);
      PartRadius[index] = uint8_t(int32_t(std::sqrt(double(k * k + i * i))));
      // Truncated toward zero: negative angles wrap to 128..255.
      PartAngle[index] = uint8_t(int32_t(std::atan2(double(i), double(k)) * 256 / Pi * 0.5));
    }
}

void BuildPartBlob() {
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 200; ++c) {
      const float b = static_cast<float>(std::sqrt(double((c - 100) * (c - 100) + (r - 100) * (r - 100))));
      uint16_t& pixel = PartBlob[r * 200 + c];
      if (b > 100) {
        pixel = 0;
        continue;
      }
      const int32_t d = std::max(int32_t(255 - 5 * b), 0);
      const float f = static_cast<float>(160 * std::cos(Pi * b / 100) + 160);
      const int32_t e = std::min(int32_t(f / 1.5), 255);
      pixel = LookupPixel(d, d, e);
    }
}

void BuildPartList() {
  for (Particle& p : PartList) {
    // Four fresh draws in this order: x, y, vx, vy.
    p.x = NextRandom() % 20 + 150;
    p.y = NextRandom() % 20 + 90;
    p.vx = NextRandom() % 12 - 5;
    p.vy = NextRandom() % 12 - 5;
    p.radius = 21;
    if (p.vx == 0 && p.vy == 0) p.vx = 1;
  }
}

void DrawPolarTexture(uint8_t c) {
  const uint16_t* texture = Texture.pixels;
  for (int j = 6400; j < 57600; ++j)
    BackBuffer[j] = texture[uint8_t(c + PartRadius[j]) * 256 + uint8_t(c + PartAngle[j])];
}

void DrawSidePictures() {
  for (int r = 0; r < SideHeight; ++r) {
    uint16_t* row = BackBuffer + (20 + r) * Width;
    for (int m = 0; m < SideWidth; ++m) {
      if (const uint16_t p = Left.pixels[r * SideWidth + m]; p != 0) row[m] = p;
      if (const uint16_t p = Right.pixels[r * SideWidth + m]; p != 0) row[250 + m] = p;
    }
  }
}

namespace {

// The glow shrunk to 2r x 2r as components, made once per call and radius.
constexpr int32_t GlowRadii = 64;
uint8_t GlowRed[4 * GlowRadii * GlowRadii], GlowGreen[4 * GlowRadii * GlowRadii],
    GlowBlue[4 * GlowRadii * GlowRadii];

void ShrinkGlow(int32_t radius, int32_t step) {
  const int32_t size = 2 * radius;
  for (int32_t i = 0; i < size; ++i) {
    const uint16_t* blob = PartBlob + ((i * step) >> 16) * 200;
    for (int32_t j = 0; j < size; ++j) {
      const uint16_t g = blob[(j * step) >> 16];
      GlowRed[i * size + j] = PixelRed[g];
      GlowGreen[i * size + j] = PixelGreen[g];
      GlowBlue[i * size + j] = PixelBlue[g];
    }
  }
}

}  // namespace

void DrawParticles() {
  // A component sum 0..510, held at 255, as its part of the cube index (LookupPixel's sum).
  uint32_t redIndex[511], greenIndex[511], blueIndex[511];
  for (int32_t v = 0; v < 511; ++v) {
    const int32_t c = std::min(255, v);
    redIndex[v] = uint32_t(c >> RedShift) * 4096;
    greenIndex[v] = uint32_t(c >> GreenShift) * 64;
    blueIndex[v] = uint32_t(c >> BlueShift);
  }
  int32_t shrunk = 0;  // the radius GlowRed and the others hold, 0 for none
  for (Particle& p : PartList) {
    p.x += p.vx;
    if (p.x < 0) {
      p.x = 0;
      p.vx = -p.vx;
    } else if (p.x > 319) {
      p.x = 319;
      p.vx = -p.vx;
    }
    p.y += p.vy;
    if (p.y <= 19) {
      p.y = 20;
      p.vy = -p.vy;
    } else if (p.y > 179) {
      p.y = 179;
      p.vy = -p.vy;
    }
    // 199 x 65536: the blob's 200 texels spread over the glow's 2 x radius pixels. The
    // accumulators advance over clipped cells too, so a glow at the border keeps its shape.
    const int32_t r = p.radius;
    if (r <= 0) continue;  // covers nothing
    const int32_t step = 13041664 / (2 * r);
    const int32_t top = p.y - r, leftmost = p.x - r;
    const int32_t row0 = std::max(top, 20), row1 = std::min(p.y + r, 180);
    const int32_t col0 = std::max(leftmost, 0), col1 = std::min(p.x + r, 320);
    if (r <= GlowRadii) {
      if (shrunk != r) ShrinkGlow(r, step);
      shrunk = r;
      for (int32_t row = row0; row < row1; ++row) {
        const int32_t from = (row - top) * 2 * r - leftmost;
        const uint8_t *gr = GlowRed + from, *gg = GlowGreen + from, *gb = GlowBlue + from;
        uint16_t* out = BackBuffer + row * Width;
        for (int32_t col = col0; col < col1; ++col) {
          const uint16_t q = out[col];
          out[col] = RgbToPixel[redIndex[PixelRed[q] + gr[col]] + greenIndex[PixelGreen[q] + gg[col]] +
                                blueIndex[PixelBlue[q] + gb[col]]];
        }
      }
      continue;
    }
    for (int32_t row = row0; row < row1; ++row) {
      const uint16_t* blob = PartBlob + (((row - top) * step) >> 16) * 200;
      uint16_t* out = BackBuffer + row * Width;
      int32_t colAcc = (col0 - leftmost) * step;
      for (int32_t col = col0; col < col1; ++col, colAcc += step) {
        const uint16_t g = blob[colAcc >> 16];
        uint16_t& q = out[col];
        q = LookupPixel(std::min(255, PixelRed[q] + PixelRed[g]),
                        std::min(255, PixelGreen[q] + PixelGreen[g]),
                        std::min(255, PixelBlue[q] + PixelBlue[g]));
      }
    }
  }
}

void DrawParticlesFrame(uint8_t c) {
  DrawPolarTexture(c);
  DrawSidePictures();
  DrawParticles();
}

void LoadParticles() {
  LoadSprite("particle.rgb", "quilmere.dat", &Texture);
  RequireSpriteSize(Texture, "particle.rgb", 256, 256);
  LoadSprite("right.rgb", "quilmere.dat", &Right);
  RequireSpriteSize(Right, "right.rgb", SideWidth, SideHeight);
  LoadSprite("left.rgb", "quilmere.dat", &Left);
  RequireSpriteSize(Left, "left.rgb", SideWidth, SideHeight);
  BuildPolarTables();
  BuildPartBlob();
  BuildPartList();
}

uint8_t PlayParticles() {
  // The noise bursts of the later scenes draw from here on.
  SeedRandom(1);
  DrawTable.ClearBuffer(0);
  uint8_t c = 0;
  for (;;) {
    if (EscPressed()) return 1;
    c += 2;
    DrawParticlesFrame(c);
    DrawTable.Present();
    ReadMusicPosition();
    if (MusicPosition.position > ParticlesEndPosition) return 0;
  }
}

void FreeParticles() {
  FreeSprite(&Left);
  FreeSprite(&Right);
  FreeSprite(&Texture);
}

constexpr uint32_t ParticlesEndCues[] = {ParticlesEndPosition};
const SceneDescriptor ParticlesScene = {"particles", LoadParticles, PlayParticles, FreeParticles,
                                        57, ParticlesEndCues};

}  // namespace quillmere::particles
