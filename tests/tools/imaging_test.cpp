// The asset builder's picture tools: periodic noise, ramps, blur, letterforms, compositing and
// the colour key; and the intro's and water's pictures as the archive needs them.
#include "tools/assets/imaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tools/assets/registry.h"

namespace {

// The largest step between neighbouring samples of f over a tile of n x n pixels, inside the
// tile and across its wrap-around edges.
template <typename F>
void NeighbourSteps(F f, int n, float* inside, float* across) {
  *inside = 0;
  *across = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float v = f(x, y);
      float right = f((x + 1) % n, y), down = f(x, (y + 1) % n);
      float step = std::max(std::fabs(v - right), std::fabs(v - down));
      if (x == n - 1 || y == n - 1)
        *across = std::max(*across, step);
      else
        *inside = std::max(*inside, step);
    }
}

TEST(ImagingNoise, PeriodicNoiseRepeatsExactlyAfterItsPeriod) {
  for (int period : {1, 3, 4, 8}) {
    for (float x : {0.0f, 0.37f, 1.5f, 2.99f}) {
      for (float y : {0.0f, 0.61f, 2.25f}) {
        // Equal up to the rounding of x + period in single precision.
        EXPECT_NEAR(PeriodicGradientNoise(x, y, period, 5),
                    PeriodicGradientNoise(x + period, y, period, 5), 1e-5f);
        EXPECT_NEAR(PeriodicGradientNoise(x, y, period, 5),
                    PeriodicGradientNoise(x, y - period, period, 5), 1e-5f);
        EXPECT_NEAR(PeriodicValueNoise(x, y, period, 5),
                    PeriodicValueNoise(x - 2 * period, y + period, period, 5), 1e-5f);
        EXPECT_NEAR(PeriodicFbm(x, y, period, 4, 0.5f, 5),
                    PeriodicFbm(x + period, y + period, period, 4, 0.5f, 5), 1e-5f);
      }
    }
  }
}

TEST(ImagingNoise, TextureEdgesContinueAcrossTheWrap) {
  // A 128-pixel tile of fBm: stepping across the left/right and top/bottom edges is no larger
  // than stepping anywhere inside (a seam would show as a jump there).
  const int n = 128;
  auto tile = [n](int x, int y) {
    return PeriodicFbm((x + 0.5f) * 4 / n, (y + 0.5f) * 4 / n, 4, 4, 0.5f, 21);
  };
  float inside = 0, across = 0;
  NeighbourSteps(tile, n, &inside, &across);
  EXPECT_GT(inside, 0.0f);
  EXPECT_LE(across, inside * 1.05f);
  // The same tile sampled with the wrong period has a seam.
  auto seamed = [n](int x, int y) {
    return PeriodicFbm((x + 0.5f) * 4.5f / n, (y + 0.5f) * 4.5f / n, 4, 4, 0.5f, 21);
  };
  NeighbourSteps(seamed, n, &inside, &across);
  EXPECT_GT(across, inside * 1.5f);
}

TEST(ImagingNoise, NoiseStaysInItsRangeAndVaries) {
  float lo = 1e9f, hi = -1e9f, vlo = 1e9f, vhi = -1e9f;
  for (int i = 0; i < 4000; ++i) {
    float x = i * 0.0731f, y = i * 0.0377f;
    float g = PeriodicGradientNoise(x, y, 16, 3), v = PeriodicValueNoise(x, y, 16, 3);
    lo = std::min(lo, g), hi = std::max(hi, g), vlo = std::min(vlo, v), vhi = std::max(vhi, v);
  }
  EXPECT_GE(lo, -1.01f);
  EXPECT_LE(hi, 1.01f);
  EXPECT_LT(lo, -0.4f);
  EXPECT_GT(hi, 0.4f);
  EXPECT_GE(vlo, 0.0f);
  EXPECT_LE(vhi, 1.0f);
  EXPECT_GT(vhi - vlo, 0.6f);
  // Lattice points of gradient noise are 0; seeds give different fields.
  EXPECT_EQ(PeriodicGradientNoise(3, 5, 8, 1), 0.0f);
  EXPECT_NE(PeriodicGradientNoise(0.5f, 0.5f, 8, 1), PeriodicGradientNoise(0.5f, 0.5f, 8, 2));
}

TEST(ImagingColour, RampInterpolatesAndClampsAtItsEnds) {
  std::vector<RampStop> ramp = {{0.2f, {0, 0, 0}}, {0.6f, {200, 100, 40}}, {1, {255, 255, 255}}};
  struct Case {
    float t;
    Colour c;
  } cases[] = {{-1, {0, 0, 0}},      {0.2f, {0, 0, 0}},         {0.4f, {100, 50, 20}},
               {0.6f, {200, 100, 40}}, {0.8f, {227.5f, 177.5f, 147.5f}}, {3, {255, 255, 255}}};
  for (const Case& c : cases) {
    Colour got = Ramp(ramp, c.t);
    EXPECT_NEAR(got.r, c.c.r, 1e-3f) << c.t;
    EXPECT_NEAR(got.g, c.c.g, 1e-3f) << c.t;
    EXPECT_NEAR(got.b, c.c.b, 1e-3f) << c.t;
  }
}

TEST(ImagingMask, BlurKeepsTheSumAndWrapsWhenAsked) {
  Mask m = MakeMask(32, 32);
  m.value[5 * 32 + 0] = 1;  // on the left edge
  Mask wrapped = BlurMask(m, 1.5f, true), clipped = BlurMask(m, 1.5f, false);
  float sw = 0, sc = 0;
  for (float v : wrapped.value) sw += v;
  for (float v : clipped.value) sc += v;
  EXPECT_NEAR(sw, 1.0f, 1e-4f);
  EXPECT_LT(sc, 0.9f);  // what went past the edge is gone
  EXPECT_GT(wrapped.At(31, 5), 0.05f);
  EXPECT_EQ(clipped.At(31, 5), 0.0f);
  EXPECT_NEAR(wrapped.At(1, 5), wrapped.At(31, 5), 1e-6f);
}

TEST(ImagingLetters, EveryCapitalHasInkAndTheSpaceHasNone) {
  LetterStyle style;
  style.capHeight = 20;
  for (char c = 'A'; c <= 'Z'; ++c) {
    const char text[2] = {c, 0};
    Mask m = TextMask(text, style, 0, 2);
    float ink = 0;
    for (float v : m.value) ink += v;
    EXPECT_GT(ink, 40.0f) << c;
    // The letter stands inside its box: nothing in the margin's outer ring.
    for (int x = 0; x < m.width; ++x) {
      EXPECT_EQ(m.At(x, 0), 0.0f) << c;
      EXPECT_EQ(m.At(x, m.height - 1), 0.0f) << c;
    }
  }
  Mask space = TextMask(" ", style, 0, 2);
  for (float v : space.value) EXPECT_EQ(v, 0.0f);
}

TEST(ImagingLetters, EdgesAreAntiAliasedAndGrowLinesUp) {
  LetterStyle style;
  style.capHeight = 30;
  Mask body = TextMask("HI", style, 0, 4), rim = TextMask("HI", style, 2, 4);
  ASSERT_EQ(body.width, rim.width);
  ASSERT_EQ(body.height, rim.height);
  int partial = 0, grown = 0;
  for (size_t i = 0; i < body.value.size(); ++i) {
    partial += body.value[i] > 0 && body.value[i] < 1;
    EXPECT_GE(rim.value[i], body.value[i]);
    grown += rim.value[i] > body.value[i];
  }
  EXPECT_GT(partial, 20);
  EXPECT_GT(grown, 100);
  // Wider text is wider: letters, tracking and stretch add up.
  EXPECT_GT(TextWidth("HIH", style), TextWidth("HI", style));
  LetterStyle wide = style;
  wide.widthScale = 1.5f;
  EXPECT_GT(TextWidth("HI", wide), TextWidth("HI", style));
}

TEST(ImagingCanvas, CompositeOverFollowsPorterDuff) {
  Canvas below = MakeCanvas(2, 1, {0, 0, 200}, 1);
  Canvas above = MakeCanvas(2, 1, {200, 0, 0}, 0.5f);
  above.alpha[1] = 0;
  CompositeOver(below, above, 0, 0);
  EXPECT_NEAR(below.colour[0].r, 100, 1e-3f);
  EXPECT_NEAR(below.colour[0].b, 100, 1e-3f);
  EXPECT_NEAR(below.alpha[0], 1, 1e-6f);
  EXPECT_NEAR(below.colour[1].b, 200, 1e-3f);
  // Over a transparent canvas the colour is kept and the alpha is the layer's.
  Canvas empty = MakeCanvas(1, 1);
  Canvas dot = MakeCanvas(1, 1, {10, 20, 30}, 0.25f);
  CompositeOver(empty, dot, 0, 0);
  EXPECT_NEAR(empty.colour[0].g, 20, 1e-3f);
  EXPECT_NEAR(empty.alpha[0], 0.25f, 1e-6f);
}

TEST(ImagingCanvas, CropKeepsTheInkAndItsPad) {
  Canvas c = MakeCanvas(20, 10);
  c.alpha[3 * 20 + 5] = 1;
  c.alpha[6 * 20 + 12] = 0.7f;
  c.alpha[8 * 20 + 18] = 0.2f;  // under the threshold
  Canvas cropped = CropCanvas(c, 0.5f, 1);
  EXPECT_EQ(cropped.width, 12 - 5 + 3);
  EXPECT_EQ(cropped.height, 6 - 3 + 3);
  EXPECT_EQ(cropped.alpha[1 * cropped.width + 1], 1.0f);
  EXPECT_EQ(CropCanvas(MakeCanvas(4, 4), 0.5f, 1).width, 0);
}

TEST(ImagingKey, KeyBoxIsRedBelow8GreenBelow4BlueBelow8) {
  struct Case {
    int r, g, b;
    bool key;
  } cases[] = {{0, 0, 0, true},   {7, 3, 7, true},   {8, 0, 0, false}, {0, 4, 0, false},
               {0, 0, 8, false},  {7, 4, 7, false},  {255, 0, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(IsKeyColour(c.r, c.g, c.b), c.key) << c.r << c.g << c.b;
}

TEST(ImagingKey, ApplyColourKeyLiftsOpaqueDarksAndBlackensTransparency) {
  Image image{4, 1, {0, 0, 0, 7, 3, 7, 12, 200, 30, 90, 90, 90}};
  ApplyColourKey(image, {0, 0, 0, 1});
  // Opaque black and near black leave the key box; other colours stay; transparent is 0.
  EXPECT_FALSE(IsKeyColour(image.rgb[0], image.rgb[1], image.rgb[2]));
  EXPECT_FALSE(IsKeyColour(image.rgb[3], image.rgb[4], image.rgb[5]));
  EXPECT_EQ(image.rgb[3], 7);
  EXPECT_EQ(image.rgb[4], 3);
  EXPECT_EQ(image.rgb[5], 8);
  EXPECT_EQ(std::vector<uint8_t>(image.rgb.begin() + 6, image.rgb.begin() + 9),
            (std::vector<uint8_t>{12, 200, 30}));
  EXPECT_EQ(std::vector<uint8_t>(image.rgb.begin() + 9, image.rgb.end()),
            (std::vector<uint8_t>{0, 0, 0}));
}

TEST(ImagingKey, FlattenKeyedSplitsAtTheThresholdOverTheMatte) {
  Canvas c = MakeCanvas(3, 1, {200, 100, 50}, 1);
  c.alpha[1] = 0.4f;
  c.alpha[2] = 0.6f;
  Image keyed = FlattenKeyed(c, {0, 0, 0}, 0.5f);
  EXPECT_EQ(keyed.rgb[0], 200);
  EXPECT_EQ(keyed.rgb[3] | keyed.rgb[4] | keyed.rgb[5], 0);
  EXPECT_EQ(keyed.rgb[6], 120);  // 0.6 of the way from the matte
  Image opaque = FlattenOpaque(MakeCanvas(1, 1, {1, 1, 1}, 0));
  EXPECT_FALSE(IsKeyColour(opaque.rgb[0], opaque.rgb[1], opaque.rgb[2]));
}

// ---- The pictures as the scenes rely on them ----

Image DecodeEntry(const char* name) {
  for (const RegisteredAsset& a : ArchiveEntries())
    if (a.name == name) {
      Bytes b = a.make(AssetContext{QM_SOURCE_DIR "/assets"});
      EXPECT_EQ(std::memcmp(b.data(), "SPR_RGB", 8), 0) << name;
      Image image;
      image.width = b[8] | b[9] << 8;
      image.height = b[10] | b[11] << 8;
      image.rgb.assign(b.begin() + 12, b.end());
      return image;
    }
  ADD_FAILURE() << name << " is not registered";
  return {};
}

bool Transparent(const Image& im, int x, int y) {
  const uint8_t* p = &im.rgb[3 * (size_t(y) * im.width + x)];
  return IsKeyColour(p[0], p[1], p[2]);
}

TEST(IntroWaterPictures, SizesFitWhereTheScenesDrawThem) {
  struct Case {
    const char* name;
    int maxWidth, maxHeight;
  } cases[] = {
      {"tessaron.rgb", 296, 130},  // centred on (150, 100), shown at up to 1.2 times its height
      {"presents.rgb", 134, 31},   // centred on (250, 160): inside columns 183..317, rows ..179
      {"title.rgb", 310, 130},     // centred on (160, 100)
      {"lball.rgb", 32, 32},       // a star at half size
      {"marrowen.rgb", 190, 90},   // from (65, 70) with a swing of about 13 pixels each way
  };
  for (const Case& c : cases) {
    Image im = DecodeEntry(c.name);
    EXPECT_GT(im.width, 0) << c.name;
    EXPECT_LE(im.width, c.maxWidth) << c.name;
    EXPECT_LE(im.height, c.maxHeight) << c.name;
    EXPECT_EQ(im.rgb.size(), size_t(im.width) * im.height * 3) << c.name;
    // A keyed picture: transparent pixels are exactly black, and it has some of both.
    int clear = 0;
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x)
        if (Transparent(im, x, y)) {
          const uint8_t* p = &im.rgb[3 * (size_t(y) * im.width + x)];
          ASSERT_EQ(p[0] | p[1] | p[2], 0) << c.name << " " << x << "," << y;
          ++clear;
        }
    EXPECT_GT(clear, 0) << c.name;
    EXPECT_LT(clear, im.width * im.height) << c.name;
  }
}

TEST(IntroWaterPictures, TexturesAreWholeOpaqueSeamlessTiles) {
  for (const char* name : {"water2.rgb", "xmap2.rgb"}) {
    Image im = DecodeEntry(name);
    ASSERT_EQ(im.width, 256) << name;
    ASSERT_EQ(im.height, 256) << name;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) ASSERT_FALSE(Transparent(im, x, y)) << name;
    // Brightness steps across the wrap are like those inside.
    auto lum = [&im](int x, int y) {
      const uint8_t* p = &im.rgb[3 * (size_t(y) * 256 + x)];
      return float(p[0] + p[1] + p[2]);
    };
    double inside = 0, across = 0;
    for (int i = 0; i < 256; ++i) {
      across += std::fabs(lum(255, i) - lum(0, i)) + std::fabs(lum(i, 255) - lum(i, 0));
      inside += std::fabs(lum(127, i) - lum(128, i)) + std::fabs(lum(i, 127) - lum(i, 128));
    }
    EXPECT_LT(across, inside * 1.5 + 256) << name;
  }
}

TEST(IntroWaterPictures, DisplacementOffsetsSpanTheirRangeSmoothly) {
  // The warp reads pixel >> 10 of the 5-6-5 pixel: red's five bits and green's top bit.
  Image im = DecodeEntry("xmap2.rgb");
  auto offset = [&im](int x, int y) {
    const uint8_t* p = &im.rgb[3 * (size_t(y) * 256 + x)];
    return (p[0] >> 3) << 1 | (p[1] >> 2) >> 5;
  };
  int lo = 64, hi = -1, jump = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      int v = offset(x, y);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      jump = std::max({jump, std::abs(v - offset((x + 1) & 255, y)),
                       std::abs(v - offset(x, (y + 1) & 255))});
    }
  EXPECT_LE(lo, 8);
  EXPECT_GE(hi, 55);
  EXPECT_LE(jump, 3);
}

}  // namespace
