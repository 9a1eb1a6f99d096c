// Intro: 350 balls on a rotating star field, never cleared but smoothed every frame, so they
// leave soft trails; three pictures come and go on the music's rows.
#include "scenes/intro_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine2d/blend.h"
#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/video.h"
#include "platform/extended.h"
#include "show/music.h"
#include "show/random.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere::intro {

namespace {
IntroStore State;
// The names the scene's code uses for its state.
auto& IntroStars = State.introStars;
auto& IntroCos = State.introCos;
auto& IntroSin = State.introSin;
}  // namespace

IntroStore& GetIntroStore() { return State; }

namespace {

Sprite GroupLogo;  // "tessaron.rgb"
Sprite Caption;    // "presents.rgb"
Sprite Ball;       // "lball.rgb"
Sprite Title;      // "title.rgb"

// A projected position this far out is off every clip test; keeping it bounded keeps the
// blit's own coordinate arithmetic inside 32 bits (u near 0 gives infinities).
constexpr float FarOff = 1.0e6f;

bool OnPlane(float v) { return std::isfinite(v) && v > -FarOff && v < FarOff; }

// The stretched logo's source column of each screen column and source row of each screen row,
// sized to the screen when the scene loads so that no frame allocates; a call on a larger
// screen than the one loaded for grows them first.
std::vector<uint16_t> StretchColumns, StretchRows;

void SizeStretchTables() {
  if (StretchColumns.size() < ScreenWidth) StretchColumns.resize(ScreenWidth);
  if (StretchRows.size() < ScreenHeight) StretchRows.resize(ScreenHeight);
}

}  // namespace

void BuildIntroTables() {
  for (int i = 0; i < 360; ++i) {
    const float angle = static_cast<float>(i * 3.14159 / 180);
    IntroCos[i] = static_cast<float>(std::cos(static_cast<double>(angle)));
    IntroSin[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
  }
}

void InitStars() {
  for (IntroStar& star : IntroStars) {
    star.x = static_cast<float>(170 - NextRandom2() % 310);
    star.y = static_cast<float>(110 - NextRandom2() % 310);
    star.z = static_cast<float>(110 - NextRandom2() % 310);
  }
}

void DrawStars(uint16_t a0, uint16_t a1, uint16_t a2) {
  const float c0 = IntroCos[a0], s0 = IntroSin[a0];
  const float c1 = IntroCos[a1], s1 = IntroSin[a1];
  const float c2 = IntroCos[a2], s2 = IntroSin[a2];
  for (const IntroStar& star : IntroStars) {
    const float o = c0 * star.x - s0 * star.y;
    const float r = s0 * star.x + c0 * star.y;
    const float t = c1 * star.z + s1 * r;
    const float w = c1 * r - s1 * star.z;
    const float u = c2 * t - s2 * o - 300;
    const float v = c2 * o + s2 * t;
    const float px = 256 * v / u + 160;
    const float py = 256 * w / u + 100;
    if (!OnPlane(px) || !OnPlane(py)) continue;
    DrawTable.ZoomBlendBuffer(static_cast<int32_t>(px), static_cast<int32_t>(py), 0.5f, 82, Ball);
  }
}

using Real = Extended;  // the sizes and accumulators: reals of the FPU's extended precision

void DrawStretchedLogo(int32_t cx, int32_t cy, float zoom, int32_t alpha, Sprite sprite,
                       int32_t axis) {
  if (!(zoom > 0)) zoom = 0.01f;
  const int w = sprite.width, h = sprite.height;
  Real n, m, columnStep, rowStep;
  if (axis == 1) {
    n = Real(zoom) * Real(w) - Real(1);
    m = Real(h);
    columnStep = Real(1) / Real(zoom);
    rowStep = Real(1);
  } else {
    n = Real(w);
    m = Real(zoom) * Real(h) - Real(1);
    columnStep = Real(1);
    rowStep = Real(1) / Real(zoom);
  }
  if (!(m > Real(0))) return;
  const int32_t left = TruncToInt32(Real(cx) - n / Real(2));
  const int32_t top = TruncToInt32(Real(cy) - m / Real(2));
  const int a = alpha & 0xFF;
  // A logo stretched past 2^31 - 1 pixels is not drawn: 32-bit counters cannot walk it, and a
  // loop that tried would wrap its counter and never end.
  const Real Reach = INT32_MAX;
  if (!(n <= Reach && m <= Reach)) return;
  // Positions wide, so that no coordinate wraps into the picture.
  const int64_t width = ScreenWidth, height = ScreenHeight;
  // The column accumulator restarts at 0 for every row, so every row samples the same columns:
  // those of the destination columns on the screen are worked out once. The stretched column is
  // the sum truncated, found by counting the whole numbers it passes: exact comparisons, where
  // converting it would switch the x87's rounding mode at every step. The sum only grows, by
  // less than the logo's width a step once n > 0. Rounding in the running sums could reach one
  // past the last row or column on the stretched axis; the source index is held inside the
  // sprite.
  SizeStretchTables();
  std::vector<uint16_t>& columns = StretchColumns;
  std::vector<uint16_t>& rows = StretchRows;
  int32_t count = 0, first = 0;
  Real columnSum = 0.0;
  int wholeColumns = 0;
  for (int32_t j = 0; Real(j) < n; ++j) {
    int sourceColumn = j;
    if (axis == 1) {
      columnSum += columnStep;
      while (columnSum >= Real(wholeColumns + 1)) ++wholeColumns;
      sourceColumn = std::min(wholeColumns, w - 1);
    }
    const int64_t x = int64_t{left} + j;
    if (x < 0) continue;
    if (x >= width) break;
    if (count == 0) first = static_cast<int32_t>(x);
    columns[count++] = static_cast<uint16_t>(sourceColumn);
  }
  // The rows the same way; the row accumulator grows after each row, drawn or not.
  int32_t rowCount = 0, firstRow = 0;
  Real rowSum = 0.0;
  int wholeRows = 0;
  for (int32_t i = 0; Real(i) < m; ++i, rowSum += rowStep) {
    const int64_t y = int64_t{top} + i;
    if (y < 0) continue;
    if (y >= height) break;
    while (rowSum >= Real(wholeRows + 1)) ++wholeRows;
    if (rowCount == 0) firstRow = static_cast<int32_t>(y);
    rows[rowCount++] = static_cast<uint16_t>(std::min(wholeRows, h - 1));
  }
  BlendSampled(first, firstRow, columns.data(), count, rows.data(), rowCount,
               static_cast<uint32_t>(a), sprite);
}

void AdvanceIntroPhase(IntroState& state, uint32_t position, uint32_t row) {
  // Only the first change looks at the song position; the rest follow the rows, so each
  // picture comes in at row 10 of the pattern after the one in which the last began to leave.
  const bool early = row >= 10 && row <= 49;
  switch (state.phase) {
    case 0:
      if (position == 0 && early) state.phase = 1;
      break;
    case 1:
    case 3:
      if (row >= 50 && row <= 64) ++state.phase;
      break;
    case 2:
    case 4:
      if (early) {
        ++state.phase;
        state.opacity = 5;
        state.zoom = 3.6f;
      }
      break;
    case 5:
      if (row >= 60 && row <= 64) state.phase = 6;
      break;
    default:
      break;  // phase 6 is final
  }
}

void DrawIntroPicture(IntroState& state) {
  if (state.phase == 0) return;
  const Sprite* picture = &Title;
  int32_t cx = 160, cy = 100;
  if (state.phase <= 2) {
    picture = &GroupLogo;
    cx = 150;
  } else if (state.phase <= 4) {
    picture = &Caption;
    cx = 250;
    cy = 160;
  }
  if (state.phase & 1) {
    // Collapsing from a tall stretch while fading in, until the picture stands still.
    DrawStretchedLogo(cx, cy, state.zoom, state.opacity, *picture, 2);
    if (state.zoom >= 1.2) {
      state.opacity += 5;
      state.zoom = static_cast<float>(state.zoom - 4.0 * 0.04);
    }
  } else {
    // Widening out while fading.
    DrawStretchedLogo(cx, cy, state.zoom, state.opacity, *picture, 1);
    if (state.zoom < 2.9) {
      state.zoom = static_cast<float>(state.zoom + 0.04);
      state.opacity = std::max(state.opacity - 4, 0);
    }
  }
}

void LoadIntro() {
  LoadSprite("tessaron.rgb", "quilmere.dat", &GroupLogo);
  LoadSprite("presents.rgb", "quilmere.dat", &Caption);
  LoadSprite("lball.rgb", "quilmere.dat", &Ball);
  LoadSprite("title.rgb", "quilmere.dat", &Title);
  SizeStretchTables();
}

void DrawIntroFrame(IntroState& state, uint32_t position, uint32_t row) {
  if (state.spin > 129) state.tilt = state.spin;
  DrawStars(0, state.tilt, state.spin);
  state.spin = static_cast<uint16_t>((state.spin + 2) % 360);
  AdvanceIntroPhase(state, position, row);
  DrawIntroPicture(state);
  DrawTable.FillRectBuffer(0, 0, 319, 20, 0);
  DrawTable.FillRectBuffer(0, 180, 319, 199, 0);
  DrawTable.FillRectBuffer(0, 0, 2, 199, 0);
  DrawTable.FillRectBuffer(317, 0, 319, 199, 0);
  SmoothBackBuffer();
}

uint8_t PlayIntro() {
  DrawTable.ClearBuffer(0);
  SeedRandom2(1);
  BuildIntroTables();
  InitStars();
  IntroState state;
  for (;;) {
    if (EscPressed()) return 1;
    DrawIntroFrame(state, MusicPosition.position, MusicPosition.row);
    DrawTable.Present();
    ReadMusicPosition();
    if (MusicPosition.position > IntroEndPosition) return 0;
  }
}

void FreeIntro() {
  FreeSprite(&GroupLogo);
  FreeSprite(&Caption);
  FreeSprite(&Ball);
  FreeSprite(&Title);
}

constexpr uint32_t IntroEndCues[] = {IntroEndPosition};
const SceneDescriptor IntroScene = {"intro", LoadIntro, PlayIntro, FreeIntro, 0, IntroEndCues};

}  // namespace quillmere::intro
