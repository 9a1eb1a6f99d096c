// What each refresh costs beyond the scene's own frame: the scan-out of video memory for the
// window (32-bit pixels with the mouse cursor) and for the capture (5-6-5 pixels), the window's
// sharp scaling into its surface (the show's 320 x 200 in the 960 x 720 window it opens with, and
// the 3D viewer's 640 x 480 in a 1024 x 768 screen; against the per-pixel drawing it replaced and
// SDL's software renderer), and a captured frame's PNG at the capture's
// fast level and at zlib's default.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine2d/draw.h"
#include "engine2d/video.h"
#include "platform/core/pc.h"
#include "platform/core/png_file.h"
#include "platform/core/window_scale.h"
#include "platform/null/headless.h"
#include "tests/support/quiet_display.h"
#include "tests/support/reference_scale.h"

using namespace kelva2d;

namespace {

// The show's display, showing a frame of varied pixels.
void DisplayWithAFrame() {
  static bool ready = [] {
    OpenQuietDisplay();
    for (int i = 0; i < 320 * 200; ++i)
      BackBuffer[i] = static_cast<uint16_t>((i % 320) * 7 ^ (i / 320) * 331 ^ (i * 2654435761u >> 20));
    DrawTable.Present();
    return true;
  }();
  (void)ready;
}

void BM_ScanOutWindow(benchmark::State& state) {
  DisplayWithAFrame();
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  for (auto _ : state) {
    pc::ScanOut(pixels, width, height, true, true);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_ScanOutWindow)->Unit(benchmark::kMicrosecond);

void BM_ScanOutCapture(benchmark::State& state) {
  DisplayWithAFrame();
  std::vector<uint16_t> pixels;
  int width = 0, height = 0;
  for (auto _ : state) {
    pc::ScanOut16(pixels, width, height);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_ScanOutCapture)->Unit(benchmark::kMicrosecond);

struct ScaleCase {
  int width, height, surfaceWidth, surfaceHeight;
  ScaleBox box;
};
constexpr ScaleCase ScaleCases[] = {
    {320, 200, 960, 720, {0, 0, 960, 720}},
    {640, 480, 1024, 768, {0, 0, 1024, 768}},
};

std::vector<uint32_t> ScalePicture(const ScaleCase& c) {
  std::vector<uint32_t> picture(size_t(c.width) * c.height);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint32_t(i * 2654435761u) >> 8;
  return picture;
}

// The whole surface, as after a resize; every row of the picture changed, as in most refreshes.
void BM_ScaleToSurface(benchmark::State& state) {
  const ScaleCase& c = ScaleCases[state.range(0)];
  std::vector<uint32_t> picture = ScalePicture(c);
  std::vector<uint8_t> surface(size_t(c.surfaceWidth) * 4 * c.surfaceHeight);
  SurfaceScaler scaler;
  scaler.Prepare(c.width, c.height, c.surfaceWidth, c.surfaceHeight, c.box);
  for (auto _ : state) {
    scaler.DrawAll(picture.data(), surface.data(), c.surfaceWidth * 4);
    benchmark::DoNotOptimize(surface.data());
  }
}
BENCHMARK(BM_ScaleToSurface)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The same with the per-pixel drawing it replaced.
void BM_ScaleToSurfacePerPixel(benchmark::State& state) {
  const ScaleCase& c = ScaleCases[state.range(0)];
  std::vector<uint32_t> picture = ScalePicture(c);
  std::vector<uint8_t> surface(size_t(c.surfaceWidth) * 4 * c.surfaceHeight);
  for (auto _ : state) {
    ReferenceScale(picture.data(), c.width, c.height, c.box, surface.data(), c.surfaceWidth, c.surfaceHeight,
                   c.surfaceWidth * 4);
    benchmark::DoNotOptimize(surface.data());
  }
}
BENCHMARK(BM_ScaleToSurfacePerPixel)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The same picture with the sampling of SDL's software renderer, and that renderer itself as
// the window machine used it: texture upload, copy with nearest scaling, into a surface of the
// window's size.
void BM_ScaleToSurfaceCentred(benchmark::State& state) {
  const ScaleCase& c = ScaleCases[state.range(0)];
  std::vector<uint32_t> picture = ScalePicture(c);
  std::vector<uint8_t> surface(size_t(c.surfaceWidth) * 4 * c.surfaceHeight);
  SurfaceScaler scaler;
  scaler.Prepare(c.width, c.height, c.surfaceWidth, c.surfaceHeight, c.box, true);
  for (auto _ : state) {
    scaler.DrawAll(picture.data(), surface.data(), c.surfaceWidth * 4);
    benchmark::DoNotOptimize(surface.data());
  }
}
BENCHMARK(BM_ScaleToSurfaceCentred)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

void BM_ScaleBySdlSoftwareRenderer(benchmark::State& state) {
  const ScaleCase& c = ScaleCases[state.range(0)];
  std::vector<uint32_t> picture = ScalePicture(c);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, c.surfaceWidth, c.surfaceHeight, 32, SDL_PIXELFORMAT_RGB888);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                                      c.width, c.height)
                                  : nullptr;
  if (!texture) state.SkipWithError("no SDL software renderer");
  const SDL_Rect dst{c.box.x, c.box.y, c.box.w, c.box.h};
  for (auto _ : state) {
    if (!texture) break;
    SDL_UpdateTexture(texture, nullptr, picture.data(), c.width * 4);
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
    benchmark::DoNotOptimize(surface->pixels);
  }
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (surface) SDL_FreeSurface(surface);
}
BENCHMARK(BM_ScaleBySdlSoftwareRenderer)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// A real scene's picture compresses differently from the pattern above; the intro's first
// frames would need the data files, so the pattern stands in, the same at every level.
void BM_WriteFramePng(benchmark::State& state) {
  DisplayWithAFrame();
  std::vector<uint16_t> pixels;
  int width = 0, height = 0;
  pc::ScanOut16(pixels, width, height);
  const std::string path = std::string(P_tmpdir) + "/qm-bench-" + std::to_string(getpid()) + ".png";
  for (auto _ : state) {
    std::vector<uint8_t> rgb = Pixels16ToRgb(pixels.data(), width, height);
    if (!WritePngRgb(path.c_str(), rgb.data(), width, height, int(state.range(0)))) {
      state.SkipWithError("cannot write the PNG");
      break;
    }
  }
  unlink(path.c_str());
}
BENCHMARK(BM_WriteFramePng)->Arg(1)->Arg(-1)->Unit(benchmark::kMicrosecond);

}  // namespace
