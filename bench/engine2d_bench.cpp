// Kelva2d's per-frame work on the show's display (320 x 200 x 16 on the headless machine):
// clearing a frame (alone and with presenting it), the zoomed blend of the intro, a full-frame
// blit, and the rectangle and text calls on the screen (through the frame buffer selector)
// against the buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/video.h"
#include "platform/null/headless.h"
#include "tests/support/quiet_display.h"

using namespace kelva2d;

namespace {

// A frame-sized sprite with a colourful pattern and some transparent pixels.
std::vector<uint16_t>& FramePixels() {
  static std::vector<uint16_t> pixels = [] {
    std::vector<uint16_t> p(320 * 200);
    for (int i = 0; i < 320 * 200; ++i) p[i] = static_cast<uint16_t>(i % 7 == 0 ? 0 : i * 2654435761u >> 16);
    return p;
  }();
  return pixels;
}

void BM_ClearBufferAndPresent(benchmark::State& state) {
  OpenQuietDisplay();
  uint32_t colour = 0;
  for (auto _ : state) {
    DrawTable.ClearBuffer(colour++);
    DrawTable.Present();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClearBufferAndPresent);

void BM_ClearBuffer(benchmark::State& state) {
  OpenQuietDisplay();
  uint32_t colour = 0;
  for (auto _ : state) {
    DrawTable.ClearBuffer(colour++);
    benchmark::DoNotOptimize(BackBuffer[32100]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClearBuffer);

void BM_ZoomBlendBuffer(benchmark::State& state) {
  OpenQuietDisplay();
  Sprite sprite{320, 200, FramePixels().data()};
  const float scale = static_cast<float>(state.range(0)) / 100.0f;
  for (auto _ : state) {
    DrawTable.ZoomBlendBuffer(160, 100, scale, 82, sprite);
    benchmark::DoNotOptimize(BackBuffer[32100]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZoomBlendBuffer)->Arg(50)->Arg(100);

void BM_BlitBufferFullFrame(benchmark::State& state) {
  OpenQuietDisplay();
  Sprite sprite{320, 200, FramePixels().data()};
  for (auto _ : state) {
    DrawTable.BlitBuffer(0, 0, sprite);
    benchmark::DoNotOptimize(BackBuffer[32100]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlitBufferFullFrame);

void BM_NegativeImage(benchmark::State& state) {
  OpenQuietDisplay();
  for (auto _ : state) {
    NegativeImage();
    benchmark::DoNotOptimize(BackBuffer[32100]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NegativeImage);

// A full-screen rectangle: on the screen every row goes through the frame buffer selector.
void BM_FillRectScreen(benchmark::State& state) {
  OpenQuietDisplay();
  uint32_t colour = 0;
  for (auto _ : state) DrawTable.FillRectScreen(0, 0, 319, 199, colour++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillRectScreen);

void BM_FillRectBuffer(benchmark::State& state) {
  OpenQuietDisplay();
  uint32_t colour = 0;
  for (auto _ : state) {
    DrawTable.FillRectBuffer(0, 0, 319, 199, colour++);
    benchmark::DoNotOptimize(BackBuffer[32100]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillRectBuffer);

// A line of 41 characters, as the toolkit and the set-up screen print them.
constexpr const char* TextLine = "THE QUICK BROWN FOX JUMPS OVER 0123456789";

void BM_TextScreen(benchmark::State& state) {
  OpenQuietDisplay();
  for (auto _ : state) DrawTable.TextScreen(TextLine, 4, 96, ColourWhite);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextScreen);

void BM_TextBuffer(benchmark::State& state) {
  OpenQuietDisplay();
  for (auto _ : state) {
    DrawTable.TextBuffer(TextLine, 4, 96, ColourWhite);
    benchmark::DoNotOptimize(BackBuffer[96 * 320 + 8]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextBuffer);

// The toolkit's pointer on the screen: saved and drawn, then put back, a 32 x 32 block each.
void BM_CursorScreen(benchmark::State& state) {
  OpenQuietDisplay();
  for (auto _ : state) {
    DrawTable.DrawCursorScreen();
    DrawTable.EraseCursorScreen();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CursorScreen);

}  // namespace
