// Credits: the plane y = -650 seen from below through a grid of rays at every fourth pixel,
// integer texture coordinates interpolated in 4 x 4 blocks, each row written twice
// (once mirrored), the pictures on top and the one-sided smoothing over everything.
#include "scenes/credits.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "scenes/credits_internal.h"
#include "show/music.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere::credits {

PlanePoint PlaneGrid[22][81];
float PlaneScroll = 0;

namespace {

constexpr int Width = 320;

struct CreditPicture {
  const char* name;
  Sprite sprite;
};
// In load (and release) order.
CreditPicture Pictures[6] = {{"particle.rgb", {}}, {"code.rgb", {}},  {"tamblin.rgb", {}},
                             {"vosk.rgb", {}},     {"music.rgb", {}}, {"orrin.rgb", {}}};
Sprite& Plane = Pictures[0].sprite;
Sprite& CodeTitle = Pictures[1].sprite;
Sprite& FirstName = Pictures[2].sprite;
Sprite& SecondName = Pictures[3].sprite;
Sprite& MusicTitle = Pictures[4].sprite;
Sprite& ThirdName = Pictures[5].sprite;

}  // namespace

Sprite& CreditSprite(int index) { return Pictures[index].sprite; }

void FillPlaneGrid() {
  for (int r = 0; r < 22; ++r)
    for (int c = 0; c < 81; ++c) {
      float d[3] = {float(4 * c - 160), float(4 * r - 100), 256};
      NormalizeVector(d);
      // Every row of the grid looks up (d.y < 0): the rays meet the ceiling y = -650.
      const float k = d[1] > 0 ? 650.0f : -650.0f;
      const float t = k / d[1];
      PlaneGrid[r][c] = {static_cast<int32_t>(0.1 * (t * d[0] + PlaneScroll)),
                         static_cast<int32_t>(0.1 * t * d[2])};
    }
}

void DrawMirroredPlane() {
  const uint16_t* texture = Plane.pixels;
#if defined(__SSE2__)
  // Row by row instead of block by block: the left edge of a block is the right edge of the one
  // before, stepped down the rows by the same additions, so each grid column's u and v (and
  // their steps down) are kept once. Four blocks at a time, one a lane; the texels are fetched
  // one by one into the eight pixels of two blocks, then written to both rows.
  int32_t u[81], v[81], du[81], dv[81];
  for (int j = 0; j < 21; ++j) {
    for (int c = 0; c < 81; ++c) {
      u[c] = PlaneGrid[j][c].u;
      v[c] = PlaneGrid[j][c].v;
      // Arithmetic shifts: the steps round toward minus infinity.
      du[c] = (PlaneGrid[j + 1][c].u - u[c]) >> 2;
      dv[c] = (PlaneGrid[j + 1][c].v - v[c]) >> 2;
    }
    for (int y = 4 * j; y < 4 * j + 4; ++y) {
      __m128i* top = reinterpret_cast<__m128i*>(BackBuffer + y * Width);
      __m128i* bottom = reinterpret_cast<__m128i*>(BackBuffer + (199 - y) * Width);
      const __m128i byte = _mm_set1_epi32(255);
      for (int i = 0; i < 80; i += 4) {
        const auto load = [](const int32_t* at) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        };
        __m128i bu = load(u + i), bv = load(v + i);
        const __m128i su = _mm_srai_epi32(_mm_sub_epi32(load(u + i + 1), bu), 2);
        const __m128i sv = _mm_srai_epi32(_mm_sub_epi32(load(v + i + 1), bv), 2);
        // at[x][k]: the texel index of pixel x of block i + k.
        alignas(16) int32_t at[4][4];
        for (int x = 0; x < 4; ++x) {
          const __m128i index = _mm_or_si128(_mm_and_si128(bu, byte),
                                             _mm_slli_epi32(_mm_and_si128(bv, byte), 8));
          _mm_store_si128(reinterpret_cast<__m128i*>(at[x]), index);
          bu = _mm_add_epi32(bu, su);
          bv = _mm_add_epi32(bv, sv);
        }
        for (int half = 0; half < 2; ++half) {
          const int k = 2 * half;
          const __m128i pixels = _mm_setr_epi16(
              static_cast<short>(texture[at[0][k]]), static_cast<short>(texture[at[1][k]]),
              static_cast<short>(texture[at[2][k]]), static_cast<short>(texture[at[3][k]]),
              static_cast<short>(texture[at[0][k + 1]]), static_cast<short>(texture[at[1][k + 1]]),
              static_cast<short>(texture[at[2][k + 1]]), static_cast<short>(texture[at[3][k + 1]]));
          _mm_storeu_si128(top + i / 2 + half, pixels);
          _mm_storeu_si128(bottom + i / 2 + half, pixels);
        }
      }
      for (int c = 0; c < 81; ++c) {
        u[c] += du[c];
        v[c] += dv[c];
      }
    }
  }
#else
  for (int j = 0; j < 21; ++j)
    for (int i = 0; i < 80; ++i) {
      int32_t uL = PlaneGrid[j][i].u, vL = PlaneGrid[j][i].v;
      int32_t uR = PlaneGrid[j][i + 1].u, vR = PlaneGrid[j][i + 1].v;
      // Arithmetic shifts: the steps round toward minus infinity.
      const int32_t duL = (PlaneGrid[j + 1][i].u - uL) >> 2;
      const int32_t dvL = (PlaneGrid[j + 1][i].v - vL) >> 2;
      const int32_t duR = (PlaneGrid[j + 1][i + 1].u - uR) >> 2;
      const int32_t dvR = (PlaneGrid[j + 1][i + 1].v - vR) >> 2;
      for (int y = 4 * j; y < 4 * j + 4; ++y) {
        const int32_t du = (uR - uL) >> 2, dv = (vR - vL) >> 2;
        int32_t u = uL, v = vL;
        uint16_t* top = BackBuffer + y * Width + 4 * i;
        uint16_t* bottom = BackBuffer + (199 - y) * Width + 4 * i;
        for (int x = 0; x < 4; ++x) {
          const uint16_t p = texture[(u & 255) + 256 * (v & 255)];
          top[x] = p;
          bottom[x] = p;
          u += du;
          v += dv;
        }
        uL += duL;
        vL += dvL;
        uR += duR;
        vR += dvR;
      }
    }
#endif
}

void DrawCreditPictures(uint32_t p) {
  if (p <= 64)
    DrawTable.BlitBuffer(100, 25, CodeTitle);
  else
    DrawTable.BlitBuffer(40, 15, MusicTitle);
  if (p <= 61)
    DrawTable.BlitBuffer(35, 82, FirstName);
  else if (p == 63)
    DrawTable.BlitBuffer(36, 86, SecondName);
  else if (p == 65)
    DrawTable.BlitBuffer(35, 80, ThirdName);
}

void DrawCreditsFrame(uint32_t p) {
  FillPlaneGrid();
  DrawMirroredPlane();
  DrawCreditPictures(p);
  SmoothBackBuffer();
  PlaneScroll += 50;
}

void LoadCredits() {
  for (CreditPicture& picture : Pictures) LoadSprite(picture.name, "quilmere.dat", &picture.sprite);
  RequireSpriteSize(Plane, "particle.rgb", 256, 256);
}

uint8_t PlayCredits() {
  DrawTable.ClearBuffer(0);
  for (;;) {
    if (EscPressed()) return 1;
    // The pictures follow the position the last frame read (the scene before's, at first).
    DrawCreditsFrame(MusicPosition.position);
    DrawTable.Present();
    ReadMusicPosition();
    if (MusicPosition.position > CreditsEndPosition) return 0;
  }
}

void FreeCredits() {
  for (CreditPicture& picture : Pictures) FreeSprite(&picture.sprite);
}

constexpr uint32_t CreditsEndCues[] = {CreditsEndPosition};
const SceneDescriptor CreditsScene = {"credits", LoadCredits, PlayCredits, FreeCredits, 61,
                                      CreditsEndCues};

}  // namespace quillmere::credits
