// Credits: the plane y = -650 seen from below through a grid of rays at every fourth pixel,
// integer texture coordinates interpolated in 4 x 4 blocks, each row written twice
// (once mirrored), the pictures on top and the one-sided smoothing over everything.
#include "scenes/credits.h"

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "scenes/credits_internal.h"
#include "show/kernels.h"
#include "show/music.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere::credits {

namespace {
CreditsStore State;
// The names the scene's code uses for its state.
auto& PlaneGrid = State.planeGrid;
auto& PlaneScroll = State.planeScroll;
}  // namespace

CreditsStore& GetCreditsStore() { return State; }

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

void DrawMirroredPlanePlain(const uint16_t* texture) {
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
}

void DrawMirroredPlane() { Kernels.drawMirroredPlane(Plane.pixels); }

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
