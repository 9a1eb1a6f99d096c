#include "tools/assets/icon.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using namespace ShowPalette;

// Straight colour and coverage of one sample.
struct Sample {
  Colour colour;
  float alpha = 0;
};

// `top` over `below` with coverage a.
void Over(Sample& below, Colour top, float a) {
  a = std::clamp(a, 0.0f, 1.0f);
  const float out = a + below.alpha * (1 - a);
  if (out <= 0) return;
  auto mix = [&](float t, float b) { return (t * a + b * below.alpha * (1 - a)) / out; };
  below.colour = {mix(top.r, below.colour.r), mix(top.g, below.colour.g), mix(top.b, below.colour.b)};
  below.alpha = out;
}

float Smooth(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Distance from (x, y) to the segment a-b.
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// Signed distance to a rounded square of half-size h and corner radius r, centred at 0.5.
float TileDistance(float x, float y, float h, float r) {
  const float qx = std::fabs(x - 0.5f) - (h - r), qy = std::fabs(y - 0.5f) - (h - r);
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

uint32_t Hash(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// The shapes, in units of the icon's width (0..1 across, y down).
constexpr float BallX = 0.47f, BallY = 0.44f, BallR = 0.25f;
constexpr float Horizon = 0.70f;
constexpr float StarXY[][2] = {{0.16f, 0.17f}, {0.82f, 0.14f}, {0.88f, 0.42f}, {0.12f, 0.52f},
                               {0.70f, 0.08f}, {0.28f, 0.08f}};

struct Style {
  float pixel;     // one pixel in icon units
  bool details;    // stars, facets, ripples
  float line;      // outline width
};

Sample IconSample(float x, float y, const Style& s) {
  Sample out;
  // The tile: a rounded square, night sky above the water.
  const float margin = std::max(s.pixel, 1.0f / 32);
  const float tile = TileDistance(x, y, 0.5f - margin, 0.19f);
  const float inTile = 1 - Smooth(-s.pixel * 0.5f, s.pixel * 0.5f, tile);
  if (inTile <= 0) return out;
  Colour ground = y < Horizon ? Ramp({{0, DeepNight}, {0.55f, Midnight}, {1, Indigo}}, y / Horizon)
                              : Ramp({{0, DeepTeal}, {1, AbyssTeal}}, (y - Horizon) / (1 - Horizon));
  Over(out, ground, inTile);
  if (s.details) {
    for (const auto& star : StarXY) {
      const float d = std::hypot(x - star[0], y - star[1]);
      Over(out, Lilac, inTile * (1 - Smooth(0.3f * s.pixel, 1.2f * s.pixel + 0.006f, d)));
    }
    // Ripples: the ball's light broken into streaks on the water.
    if (y > Horizon + s.pixel) {
      const float depth = (y - Horizon) / (1 - Horizon);
      const float row = std::sin((y - Horizon) * 80.0f);
      const float spread = 0.10f + 0.12f * depth;
      const float streak = Smooth(0.55f, 0.95f, row) * (1 - Smooth(spread * 0.5f, spread, std::fabs(x - BallX)));
      Over(out, Mix(Gold, Cyan, depth), inTile * streak * (0.8f - 0.5f * depth));
    }
  } else if (y > Horizon) {
    Over(out, Teal, inTile * 0.6f * (1 - Smooth(0.06f, 0.16f, std::fabs(x - BallX))));
  }
  // The horizon's glow line.
  Over(out, Violet, inTile * (1 - Smooth(0, std::max(s.pixel, 0.012f), std::fabs(y - Horizon))) * 0.7f);

  // The mirror ball: lit from the top left, tiled with facets at the larger sizes.
  const float dx = (x - BallX) / BallR, dy = (y - BallY) / BallR;
  const float r2 = dx * dx + dy * dy;
  const float ballEdge = 1 - Smooth(BallR - s.pixel * 0.5f, BallR + s.pixel * 0.5f, std::sqrt(r2) * BallR);
  if (ballEdge > 0) {
    const float nz = std::sqrt(std::max(0.0f, 1 - r2));
    float light = std::clamp(-0.55f * dx - 0.6f * dy + 0.58f * nz, 0.0f, 1.0f);
    float tone = 0.15f + 0.8f * light;
    if (s.details) {
      const float lat = std::asin(std::clamp(dy, -1.0f, 1.0f)), lon = std::atan2(dx, nz);
      const int rows = 9, cols = 12;
      const float fr = (lat / 3.14159265f + 0.5f) * rows, fc = (lon / 3.14159265f + 0.5f) * cols;
      const uint32_t h = Hash(uint32_t(fr), uint32_t(fc));
      tone = std::clamp(tone + (float(h % 1000) / 1000 - 0.5f) * 0.35f, 0.0f, 1.0f);
      // The dark seams between the facets, thinner towards the rim where they crowd.
      const float seam = std::min({fr - std::floor(fr), std::ceil(fr) - fr, fc - std::floor(fc),
                                   std::ceil(fc) - fc});
      const float seamWidth = 0.09f * std::max(nz, 0.3f) * std::min(1.0f, 64.0f * s.pixel * 2);
      if (seam < seamWidth) tone *= 0.55f;
    }
    Colour ball = Ramp({{0, AbyssTeal}, {0.35f, Teal}, {0.7f, Cyan}, {1, Foam}}, tone);
    Over(out, ball, ballEdge);
    // The glint.
    const float g = std::hypot(dx + 0.38f, dy + 0.42f);
    Over(out, OffWhite, ballEdge * (1 - Smooth(0.02f, 0.22f + 0.6f * s.pixel / BallR, g)));
  }

  // The Q: a gold ring round the ball and a tail across its lower right.
  const float ringR = BallR + 0.045f, ringW = std::max(0.055f, 1.6f * s.pixel);
  const float tailW = std::max(0.075f, 2.2f * s.pixel);
  // The tail sweeps out of the bowl's foot to the right, as a Q's does (a steeper one would
  // read as a magnifying glass's handle).
  const float tailAx = BallX + 0.03f, tailAy = BallY + ringR - 0.05f;
  const float tailBx = BallX + 0.33f, tailBy = BallY + ringR + 0.08f;
  const float ringD = std::fabs(std::hypot(x - BallX, y - BallY) - ringR) - ringW / 2;
  const float tailD = SegmentDistance(x, y, tailAx, tailAy, tailBx, tailBy) - tailW / 2;
  const float shapeD = std::min(ringD, tailD);
  // Shadow, then outline, then the gold face lit from the top.
  const float shadowD = std::min(
      std::fabs(std::hypot(x - BallX - 0.02f, y - BallY - 0.025f) - ringR) - ringW / 2,
      SegmentDistance(x - 0.02f, y - 0.025f, tailAx, tailAy, tailBx, tailBy) - tailW / 2);
  Over(out, NightShadow, 0.7f * (1 - Smooth(0, s.pixel * 1.5f + 0.01f, shadowD)));
  Over(out, Midnight, 1 - Smooth(s.line - s.pixel * 0.5f, s.line + s.pixel * 0.5f, shapeD));
  const float face = 1 - Smooth(-s.pixel * 0.5f, s.pixel * 0.5f, shapeD);
  if (face > 0) {
    Colour gold = Ramp({{0, PaleGold}, {0.45f, Gold}, {1, Amber}}, std::clamp((y - 0.15f) / 0.8f, 0.0f, 1.0f));
    // A bevel: the inner edge of each stroke a little lighter towards the top left.
    const float bevel = s.details ? Smooth(-ringW * 0.5f, -ringW * 0.15f, shapeD) : 1;
    Over(out, Mix(OffWhite, gold, 0.4f + 0.6f * bevel), face);
  }
  return out;
}

}  // namespace

Canvas DrawIcon(int size) {
  Canvas canvas = MakeCanvas(size, size);
  Style style;
  style.pixel = 1.0f / float(size);
  style.details = size >= 48;
  style.line = std::max(1.2f, size / 64.0f) * style.pixel;
  const int samples = 8;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      float r = 0, g = 0, b = 0, a = 0;  // premultiplied sums
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const float x = (float(px) + (float(sx) + 0.5f) / samples) * style.pixel;
          const float y = (float(py) + (float(sy) + 0.5f) / samples) * style.pixel;
          const Sample s = IconSample(x, y, style);
          r += s.colour.r * s.alpha;
          g += s.colour.g * s.alpha;
          b += s.colour.b * s.alpha;
          a += s.alpha;
        }
      }
      const size_t i = size_t(py) * size + px;
      canvas.alpha[i] = a / (samples * samples);
      if (a > 0) canvas.colour[i] = {r / a, g / a, b / a};
    }
  }
  return canvas;
}

bool WriteIconPng(const std::string& path, const Canvas& canvas) {
  std::vector<uint8_t> rgba(size_t(canvas.width) * canvas.height * 4);
  auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f))); };
  for (size_t i = 0; i < canvas.colour.size(); ++i) {
    const float a = canvas.alpha[i];
    rgba[4 * i] = a > 0 ? byte(canvas.colour[i].r) : 0;
    rgba[4 * i + 1] = a > 0 ? byte(canvas.colour[i].g) : 0;
    rgba[4 * i + 2] = a > 0 ? byte(canvas.colour[i].b) : 0;
    rgba[4 * i + 3] = byte(a * 255);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(canvas.width);
  image.height = png_uint_32(canvas.height);
  image.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  if (!ok) std::remove(path.c_str());
  return ok;
}
