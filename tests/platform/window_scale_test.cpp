#include "platform/core/window_scale.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/cpu.h"
#include "tests/support/reference_scale.h"

namespace {

struct Case {
  int width, height, surfaceWidth, surfaceHeight;
  ScaleBox box;
};

// Window sizes the letterbox gives for the modes: the window it opens with, pillar and letter
// bars, fullscreen, odd sizes, the smallest window showing a larger mode, whole multiples.
const Case Cases[] = {
    {320, 200, 960, 720, {0, 0, 960, 720}},
    {320, 200, 1024, 768, {0, 0, 1024, 768}},
    {320, 200, 1280, 720, {160, 0, 960, 720}},
    {320, 200, 800, 900, {0, 150, 800, 600}},
    {320, 200, 1920, 1080, {240, 0, 1440, 1080}},
    {320, 200, 320, 240, {0, 0, 320, 240}},
    {320, 200, 1283, 962, {0, 0, 1283, 962}},
    {320, 200, 641, 700, {0, 109, 641, 480}},
    {320, 200, 640, 480, {0, 0, 640, 480}},
    {320, 200, 1280, 960, {0, 0, 1280, 960}},
    {322, 200, 966, 724, {0, 0, 966, 724}},  // three times a width that is no multiple of four
    {512, 384, 1024, 768, {0, 0, 1024, 768}},
    {640, 400, 960, 720, {0, 0, 960, 720}},
    {640, 400, 1285, 721, {162, 0, 961, 721}},
    {640, 480, 1024, 768, {0, 0, 1024, 768}},
    {640, 480, 320, 240, {0, 0, 320, 240}},
    {640, 480, 333, 250, {0, 0, 333, 249}},
    {800, 600, 960, 720, {0, 0, 960, 720}},
    {1024, 768, 960, 720, {0, 0, 960, 720}},
};

struct Surface {
  int pitch;
  std::vector<uint8_t> bytes;
  // Rows longer than the picture's width, filled with a pattern neither drawing may touch
  // outside the rows' pixels.
  explicit Surface(const Case& c) : pitch(c.surfaceWidth * 4 + 12), bytes(size_t(pitch) * c.surfaceHeight) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
  }
  uint32_t At(int x, int y) const {
    uint32_t p;
    std::memcpy(&p, &bytes[size_t(y) * pitch + size_t(x) * 4], 4);
    return p;
  }
};

std::vector<uint32_t> RandomPicture(const Case& c, std::mt19937& random) {
  std::vector<uint32_t> picture(size_t(c.width) * c.height);
  for (uint32_t& p : picture) p = random() & 0xFFFFFF;
  return picture;
}

Surface Reference(const Case& c, const std::vector<uint32_t>& picture) {
  Surface s(c);
  ReferenceScale(picture.data(), c.width, c.height, c.box, s.bytes.data(), c.surfaceWidth, c.surfaceHeight,
                 s.pitch);
  return s;
}

TEST(SurfaceScaler, DrawAllMatchesThePerPixelDrawing) {
  std::mt19937 random(1);
  for (const Case& c : Cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.surfaceWidth << "x"
                                    << c.surfaceHeight);
    std::vector<uint32_t> picture = RandomPicture(c, random);
    SurfaceScaler scaler;
    scaler.Prepare(c.width, c.height, c.surfaceWidth, c.surfaceHeight, c.box);
    Surface s(c);
    scaler.DrawAll(picture.data(), s.bytes.data(), s.pitch);
    EXPECT_TRUE(s.bytes == Reference(c, picture).bytes);
  }
}

// Ways a picture changes from one refresh to the next.
enum class Change { None, OnePixel, Block, WholeRows, FirstAndLastColumn, LastRow, Scattered, Everything };

void Apply(Change change, const Case& c, std::vector<uint32_t>& picture, std::mt19937& random) {
  auto set = [&](int x, int y) { picture[size_t(y) * c.width + x] ^= 1 + (random() & 0xFFFFFE); };
  switch (change) {
    case Change::None: break;
    case Change::OnePixel: set(c.width / 3, c.height / 2); break;
    case Change::Block:
      for (int y = c.height / 4; y < c.height / 2; ++y)
        for (int x = c.width / 5; x < c.width / 5 + 17; ++x) set(x, y);
      break;
    case Change::WholeRows:
      for (int y = 3; y < 9; ++y)
        for (int x = 0; x < c.width; ++x) set(x, y);
      break;
    case Change::FirstAndLastColumn:
      for (int y = 0; y < c.height; y += 2) {
        set(0, y);
        set(c.width - 1, y + 1);
      }
      break;
    case Change::LastRow: set(c.width - 1, c.height - 1); break;
    case Change::Scattered:
      for (int i = 0; i < 40; ++i) set(int(random() % c.width), int(random() % c.height));
      break;
    case Change::Everything:
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) set(x, y);
      break;
  }
}

TEST(SurfaceScaler, DrawChangesLeavesWhatDrawAllWould) {
  std::mt19937 random(2);
  const Change changes[] = {Change::None,      Change::OnePixel, Change::Block,      Change::WholeRows,
                            Change::FirstAndLastColumn, Change::LastRow, Change::Scattered, Change::Everything};
  for (const Case& c : Cases)
    for (Change change : changes) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.surfaceWidth << "x"
                                      << c.surfaceHeight << ", change " << int(change));
      std::vector<uint32_t> before = RandomPicture(c, random), after = before;
      Apply(change, c, after, random);
      SurfaceScaler scaler;
      scaler.Prepare(c.width, c.height, c.surfaceWidth, c.surfaceHeight, c.box);
      Surface s(c);
      scaler.DrawAll(before.data(), s.bytes.data(), s.pitch);
      std::vector<ScaleBox> drawn;
      scaler.DrawChanges(after.data(), before.data(), s.bytes.data(), s.pitch, drawn);
      Surface old = Reference(c, before), now = Reference(c, after);
      ASSERT_TRUE(s.bytes == now.bytes);
      // The rectangles lie in the surface, top to bottom, and hold every pixel that changed:
      // what is sent to the display is all that differs from what it showed.
      std::vector<uint8_t> covered(size_t(c.surfaceWidth) * c.surfaceHeight);
      int below = 0;
      for (const ScaleBox& r : drawn) {
        ASSERT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.x + r.w <= c.surfaceWidth && r.y >= below &&
                    r.y + r.h <= c.surfaceHeight);
        below = r.y + r.h;
        for (int y = r.y; y < r.y + r.h; ++y)
          for (int x = r.x; x < r.x + r.w; ++x) covered[size_t(y) * c.surfaceWidth + x] = 1;
      }
      for (int y = 0; y < c.surfaceHeight; ++y)
        for (int x = 0; x < c.surfaceWidth; ++x) {
          ASSERT_TRUE(old.At(x, y) == now.At(x, y) || covered[size_t(y) * c.surfaceWidth + x]) << x << "," << y;
        }
      if (change == Change::None) {
        EXPECT_TRUE(drawn.empty());
      }
    }
}

// Refresh after refresh, each drawn from the one before: nothing is lost or left behind.
TEST(SurfaceScaler, ChangesDrawnOneAfterAnotherStayExact) {
  std::mt19937 random(3);
  for (const Case& c : {Cases[0], Cases[3], Cases[12]}) {
    std::vector<uint32_t> picture = RandomPicture(c, random);
    SurfaceScaler scaler;
    scaler.Prepare(c.width, c.height, c.surfaceWidth, c.surfaceHeight, c.box);
    Surface s(c);
    scaler.DrawAll(picture.data(), s.bytes.data(), s.pitch);
    for (int refresh = 0; refresh < 30; ++refresh) {
      std::vector<uint32_t> next = picture;
      Apply(Change(1 + refresh % 7), c, next, random);
      std::vector<ScaleBox> drawn;
      scaler.DrawChanges(next.data(), picture.data(), s.bytes.data(), s.pitch, drawn);
      picture = next;
      ASSERT_TRUE(s.bytes == Reference(c, picture).bytes) << "refresh " << refresh;
    }
  }
}

// The picture SDL's software renderer draws for the window machine: a streaming texture of the
// picture copied into the letterbox with nearest scaling, black around it.
std::vector<uint32_t> SdlSoftwareRendered(const Case& c, const std::vector<uint32_t>& picture) {
  std::vector<uint32_t> out;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, c.surfaceWidth, c.surfaceHeight, 32, SDL_PIXELFORMAT_RGB888);
  if (!surface) return out;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                                      c.width, c.height)
                                  : nullptr;
  if (texture) {
    SDL_UpdateTexture(texture, nullptr, picture.data(), c.width * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Rect dst{c.box.x, c.box.y, c.box.w, c.box.h};
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
    for (int y = 0; y < c.surfaceHeight; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) + size_t(y) * surface->pitch);
      out.insert(out.end(), row, row + c.surfaceWidth);
    }
    SDL_DestroyTexture(texture);
  }
  if (renderer) SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  return out;
}

TEST(SurfaceScaler, CentredSamplingMatchesSdlSoftwareRenderer) {
  std::mt19937 random(4);
  for (const Case& c : Cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.surfaceWidth << "x"
                                    << c.surfaceHeight);
    std::vector<uint32_t> picture = RandomPicture(c, random);
    std::vector<uint32_t> expected = SdlSoftwareRendered(c, picture);
    ASSERT_EQ(expected.size(), size_t(c.surfaceWidth) * c.surfaceHeight) << SDL_GetError();
    SurfaceScaler scaler;
    scaler.Prepare(c.width, c.height, c.surfaceWidth, c.surfaceHeight, c.box, true);
    Surface s(c);
    scaler.DrawAll(picture.data(), s.bytes.data(), s.pitch);
    std::vector<uint32_t> got;
    for (int y = 0; y < c.surfaceHeight; ++y)
      for (int x = 0; x < c.surfaceWidth; ++x) got.push_back(s.At(x, y));
    EXPECT_TRUE(got == expected);
    // And drawn in parts, from a picture before it.
    std::vector<uint32_t> next = picture;
    Apply(Change::Block, c, next, random);
    Apply(Change::FirstAndLastColumn, c, next, random);
    std::vector<ScaleBox> drawn;
    scaler.DrawChanges(next.data(), picture.data(), s.bytes.data(), s.pitch, drawn);
    got.clear();
    for (int y = 0; y < c.surfaceHeight; ++y)
      for (int x = 0; x < c.surfaceWidth; ++x) got.push_back(s.At(x, y));
    EXPECT_TRUE(got == SdlSoftwareRendered(c, next));
  }
}

TEST(IntegerBox, EveryPixelTheSameWholeSizeNearestTo43) {
  struct BoxCase {
    int modeWidth, modeHeight, outputWidth, outputHeight;
    ScaleBox want;
  } cases[] = {
      {320, 200, 1600, 1200, {0, 0, 1600, 1200}},      // 5 x 6: exactly 4:3
      {320, 200, 3200, 2400, {0, 0, 3200, 2400}},      // 10 x 12
      {320, 200, 1920, 1200, {160, 0, 1600, 1200}},    // pillar bars
      {320, 200, 960, 720, {0, 60, 960, 600}},         // 3 x 3, nearer to 2.5 than 2 x 3
      {320, 200, 1024, 768, {32, 84, 960, 600}},
      {320, 200, 1920, 1080, {320, 40, 1280, 1000}},   // 4 x 5
      {320, 200, 1280, 1200, {0, 100, 1280, 1000}},    // 5 x 6 is too wide: 4 x 5
      {320, 200, 320, 200, {0, 0, 320, 200}},
      {320, 200, 330, 450, {5, 125, 320, 200}},        // 1 x 1: nearer to 4:3 than 1 x 2
      {640, 480, 1600, 1200, {160, 120, 1280, 960}},   // square pixels: 2 x 2
      {640, 400, 960, 720, {160, 160, 640, 400}},      // the text screen: 1 x 1
      {320, 200, 300, 240, {0, 0, 0, 0}},              // smaller than the mode
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.modeWidth << "x" << c.modeHeight << " in " << c.outputWidth << "x"
                                    << c.outputHeight);
    ScaleBox got = IntegerBox(c.modeWidth, c.modeHeight, c.outputWidth, c.outputHeight);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.w, c.want.w);
    EXPECT_EQ(got.h, c.want.h);
  }
}

// The row widening on every path the build has: each source pixel three times, nothing written
// past the row, for widths on and off the vector's four-pixel step.
TEST(SurfaceScaler, TripleRowKernelsEqualThePlainWidening) {
  std::mt19937 random(5);
  using Widen = void (*)(const uint32_t*, int, uint32_t*);
  std::vector<std::pair<const char*, Widen>> paths = {{"plain", &TripleRowPlain}};
#if defined(QM_X86_KERNELS)
  paths.push_back({"sse2", &TripleRowSse2});
#endif
  for (int width : {0, 1, 2, 3, 4, 5, 7, 8, 13, 320, 322, 1024}) {
    std::vector<uint32_t> source(size_t(width), 0);
    for (uint32_t& p : source) p = random();
    for (const auto& [name, widen] : paths) {
      SCOPED_TRACE(testing::Message() << name << ", width " << width);
      const uint32_t guard = 0xDEADBEEF;
      std::vector<uint32_t> out(size_t(width) * 3 + 5, guard);
      widen(source.data(), width, out.data());
      for (int x = 0; x < width * 3; ++x) ASSERT_EQ(out[x], source[x / 3]) << x;
      for (size_t i = size_t(width) * 3; i < out.size(); ++i) ASSERT_EQ(out[i], guard) << i;
    }
  }
}

TEST(SurfaceScaler, TheTableTakesThePlainWideningOnTheBaseline) {
  bool was = CpuBaselineForced();
  CpuUseBaseline(true);
  EXPECT_EQ(WindowScaleKernels.tripleRow, &TripleRowPlain);
  CpuUseBaseline(false);
#if defined(QM_X86_KERNELS)
  if (CpuHasSse2()) {
    EXPECT_EQ(WindowScaleKernels.tripleRow, &TripleRowSse2);
  }
#endif
  CpuUseBaseline(was);
}

}  // namespace
