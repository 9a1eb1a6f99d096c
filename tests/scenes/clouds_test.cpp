// The clouds scene's own arithmetic: the roll tables, the ray of one grid point, the 4 x 4
// interpolation of the fill, and the Esc rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/keyboard.h"
#include "engine2d/video.h"
#include "platform/extended.h"
#include "scenes/clouds_internal.h"
#include "show/kernels.h"
#include "tests/scenes/pixel_formats.h"
#include "tests/support/show_format.h"

using namespace kelva2d;
using namespace quillmere;
using namespace quillmere::clouds;

namespace {

constexpr int W = 320;
constexpr int H = 200;

// The show's 16-bit colour tables, a back buffer owned by the fixture, and the scene loaded
// from the built archive. The camera is put back to its start for every test.
class CloudsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseShowPixelFormat();
    ASSERT_EQ(chdir(QM_DATA_DIR), 0);
    LoadClouds();
  }
  static void TearDownTestSuite() { FreeClouds(); }

  void SetUp() override {
    saved_ = BackBuffer;
    BackBuffer = frame_.data();
    GetCloudsStore().cloudCamX = 0;
    GetCloudsStore().cloudCamZ = 0;
    GetCloudsStore().cloudAngle = 245;
    LastScancode = 0;
  }
  void TearDown() override {
    BackBuffer = saved_;
    LastScancode = 0;
  }

  static void FillGrid(CloudGridPoint point) {
    for (auto& row : GetCloudsStore().cloudGrid)
      for (auto& p : row) p = point;
  }

  uint16_t At(int x, int y) const { return frame_[y * W + x]; }

  std::vector<uint16_t> frame_ = std::vector<uint16_t>(W * H, 0x1234);
  uint16_t* saved_ = nullptr;
};

TEST_F(CloudsTest, RollTablesReachTheirQuarterAndHalfTurns) {
  EXPECT_FLOAT_EQ(GetCloudsStore().cloudSin[64], 1.0f);
  EXPECT_FLOAT_EQ(GetCloudsStore().cloudCos[128], -1.0f);
  EXPECT_FLOAT_EQ(GetCloudsStore().cloudCos[0], 1.0f);
  EXPECT_EQ(GetCloudsStore().cloudSin[0], 0.0f);
  EXPECT_FLOAT_EQ(GetCloudsStore().cloudSin[192], -1.0f);
  // 32 steps are an eighth of a turn.
  EXPECT_FLOAT_EQ(GetCloudsStore().cloudSin[32], float(std::sqrt(0.5)));
}

TEST_F(CloudsTest, RollAngleIsEightBitsAndWraps) {
  static_assert(std::is_same_v<decltype(GetCloudsStore().cloudAngle), uint8_t>);
  GetCloudsStore().cloudAngle = 255;
  ++GetCloudsStore().cloudAngle;
  EXPECT_EQ(GetCloudsStore().cloudAngle, 0);
}

// The planes repeat the texture endlessly: across its edges it must run on as it does inside,
// and no texel may be the transparent 0 (the fill does not key, but the picture is opaque).
TEST_F(CloudsTest, TextureTilesWithoutSeams) {
  const uint16_t* t = CloudTexture();
  ASSERT_NE(t, nullptr);
  auto difference = [&](int a, int b) {
    return std::abs(PixelRed[t[a]] - PixelRed[t[b]]) + std::abs(PixelGreen[t[a]] - PixelGreen[t[b]]) +
           std::abs(PixelBlue[t[a]] - PixelBlue[t[b]]);
  };
  double inside = 0, across = 0, insideRows = 0, acrossRows = 0;
  for (int i = 0; i < 256; ++i) {
    inside += difference(i * 256 + 127, i * 256 + 128);
    across += difference(i * 256 + 255, i * 256);
    insideRows += difference(127 * 256 + i, 128 * 256 + i);
    acrossRows += difference(255 * 256 + i, i);
  }
  EXPECT_LT(across, 1.5 * inside + 256);
  EXPECT_LT(acrossRows, 1.5 * insideRows + 256);
  for (int i = 0; i < 65536; ++i) ASSERT_NE(t[i], 0) << i;
}

// At roll angle 0 the screen column 160 looks straight ahead: the point 4 rows below the
// horizon row 81 meets the lower plane 650 / (4 / 256) = 41600 units ahead.
TEST_F(CloudsTest, StraightRayMeetsThePlaneAtTheExpectedDistance) {
  GetCloudsStore().cloudAngle = 0;
  CloudGridPoint p = CastCloudRay(160, 85);
  EXPECT_EQ(p.u, 0);
  EXPECT_EQ(p.v, 4160);
  EXPECT_EQ(p.s, 6);  // 50000 / 41600 x 5
}

TEST_F(CloudsTest, RaysAboveAndBelowTheHorizonMeetTheirOwnPlaneAlike) {
  GetCloudsStore().cloudAngle = 0;
  struct Case {
    int x, k;
  } cases[] = {{160, 4}, {100, 3}, {300, 39}, {0, 119}, {320, 81}};
  for (const Case& c : cases) {
    CloudGridPoint below = CastCloudRay(c.x, 81 + c.k);
    CloudGridPoint above = CastCloudRay(c.x, 81 - c.k);
    EXPECT_EQ(below.u, above.u) << c.x << "," << c.k;
    EXPECT_EQ(below.v, above.v) << c.x << "," << c.k;
    EXPECT_EQ(below.s, above.s) << c.x << "," << c.k;
    EXPECT_GT(below.v, 0);
  }
  // Farther from the horizon means nearer the camera: darker.
  EXPECT_GT(CastCloudRay(160, 200).s, CastCloudRay(160, 100).s);
}

// Every grid ray at every roll angle, with the camera where the show takes it and far beyond
// (coordinates that wrap, shades that saturate), and the rays parallel to the planes.
TEST_F(CloudsTest, ChosenAndPlainRaysAgree) {
  if (Kernels.castCloudRay == CastCloudRayBaseline) GTEST_SKIP() << "no faster ray here";
  struct Camera {
    float x, z;
  } cameras[] = {{0.0f, 0.0f},       {-60.0f * 700, 135.0f * 700}, {-3.0e8f, 4.0e9f},
                 {1.0e12f, 3.0e13f}, {-1.0e15f, 1.0e20f},          {5.0e7f, -2.0e5f}};
  for (const Camera& camera : cameras) {
    GetCloudsStore().cloudCamX = camera.x;
    GetCloudsStore().cloudCamZ = camera.z;
    for (int angle = 0; angle < 256; ++angle) {
      GetCloudsStore().cloudAngle = uint8_t(angle);
      // Row 81 holds the rays parallel to the planes; rows 80 and 84 are taken at every column.
      for (int y : {0, 4, 40, 76, 80, 81, 84, 88, 120, 160, 200})
        for (int x = 0; x <= 320; x += y >= 80 && y <= 84 ? 1 : 4) {
          const CloudGridPoint a = CastCloudRayBaseline(x, y), b = Kernels.castCloudRay(x, y);
          ASSERT_EQ(a.u, b.u) << x << "," << y << " angle " << angle << " camera " << camera.x;
          ASSERT_EQ(a.v, b.v) << x << "," << y << " angle " << angle << " camera " << camera.x;
          ASSERT_EQ(a.s, b.s) << x << "," << y << " angle " << angle << " camera " << camera.x;
        }
    }
  }
}

// The ray as first written, one step after another for a single point, kept as the
// reference the rays cast several at a time must match.
CloudGridPoint CastCloudRayReference(int x, int y) {
  // The show's extended reals: the x87's own where there is one, the same arithmetic in
  // integers elsewhere.
  using Real = Extended;
  auto wrap = [](Real value) -> int32_t {
    if (value > Real(-2147483649.0) && value < Real(2147483648.0)) return int32_t(value);
    if (!IsFinite(value)) return 0;
    return int32_t(TruncatedLow32(value));
  };
  auto saturate = [](Real value) -> int32_t {
    if (value > Real(-2147483649.0) && value < Real(2147483648.0)) return int32_t(value);
    if (IsNan(value)) return 0;
    return value > Real(0) ? INT32_MAX : INT32_MIN;
  };
  float X = float(x - 160);
  float Y = float(y - 81);
  float ca = GetCloudsStore().cloudCos[GetCloudsStore().cloudAngle];
  float sa = GetCloudsStore().cloudSin[GetCloudsStore().cloudAngle];
  Real U = Real(X) * ca - Real(Y) * sa;
  Real V = Real(Y) * ca + Real(X) * sa;
  float Uf = float(U);
  float Vf = float(V);
  float r = float(Real(1) / Sqrt(U * U + V * V + Real(65536)));
  float dx = float(Real(Uf) * r);
  float dy = float(Real(Vf) * r);
  float dz = float(Real(256) * r);
  Real t = dy > 0 ? Real(650) / dy : Real(-650) / dy;
  Real Px = Real(dx) * t + Real(GetCloudsStore().cloudCamX);
  float Pz = float(Real(dz) * t + Real(GetCloudsStore().cloudCamZ));
  CloudGridPoint point;
  point.u = wrap(Real(0.1) * Px);
  point.v = wrap(Real(0.1) * Real(Pz));
  Real forward = Real(Pz) - Real(GetCloudsStore().cloudCamZ);
  Real term = forward * forward + Px;
  point.s = term > Real(0) ? saturate(Real(50000) / Sqrt(term) * Real(5)) : 0;
  return point;
}

// Both single-ray paths against the reference: every roll angle, the show's camera and ones
// so far off that the coordinates wrap and the shades saturate, the rays parallel to the
// planes in row 81, and every column around the horizon.
TEST_F(CloudsTest, RaysMatchTheReference) {
  struct Camera {
    float x, z;
  } cameras[] = {{0.0f, 0.0f}, {-60.0f * 700, 135.0f * 700}, {-3.0e8f, 4.0e9f},
                 {-1.0e15f, 1.0e20f}, {5.0e7f, -2.0e5f}};
  for (const Camera& camera : cameras) {
    GetCloudsStore().cloudCamX = camera.x;
    GetCloudsStore().cloudCamZ = camera.z;
    for (int angle = 0; angle < 256; ++angle) {
      GetCloudsStore().cloudAngle = uint8_t(angle);
      for (int y : {0, 40, 80, 81, 84, 120, 200})
        for (int x = 0; x <= 320; x += y >= 80 && y <= 84 ? 1 : 8) {
          const CloudGridPoint expected = CastCloudRayReference(x, y);
          const CloudGridPoint baseline = CastCloudRayBaseline(x, y);
          // The table's choice too (the plain ray again where there is no faster one).
          const CloudGridPoint chosen = Kernels.castCloudRay(x, y);
          for (const CloudGridPoint got : {baseline, chosen})
            ASSERT_TRUE(got.u == expected.u && got.v == expected.v && got.s == expected.s)
                << x << "," << y << " angle " << angle << " camera " << camera.x << ": "
                << got.u << "," << got.v << "," << got.s << " against " << expected.u << ","
                << expected.v << "," << expected.s;
        }
    }
  }
}

// The grid from both paths, rays cast several at a time, against the single baseline ray of
// every point: at every roll angle, with the camera where the show takes it and far beyond.
TEST_F(CloudsTest, GridOnBothPathsMatchesTheSingleRays) {
  struct Camera {
    float x, z;
  } cameras[] = {{0.0f, 0.0f}, {-60.0f * 700, 135.0f * 700}, {-3.0e8f, 4.0e9f},
                 {-1.0e15f, 1.0e20f}};
  struct Path {
    const char* name;
    void (*cast)();
  } paths[] = {{"plain", CastCloudGridBaseline}, {"chosen", Kernels.castCloudGrid}};
  for (const Path& path : paths) {
    for (const Camera& camera : cameras) {
      GetCloudsStore().cloudCamX = camera.x;
      GetCloudsStore().cloudCamZ = camera.z;
      for (int angle = 0; angle < 256; angle += camera.x == 0 ? 1 : 5) {
        GetCloudsStore().cloudAngle = uint8_t(angle);
        std::fill(&GetCloudsStore().cloudGrid[0][0], &GetCloudsStore().cloudGrid[0][0] + CloudGridRows * CloudGridColumns,
                  CloudGridPoint{-1, -1, -1});
        path.cast();
        for (int row = 0; row < CloudGridRows; ++row)
          for (int column = 0; column < CloudGridColumns; ++column) {
            const CloudGridPoint a = CastCloudRayBaseline(column * 4, row * 4);
            const CloudGridPoint b = GetCloudsStore().cloudGrid[row][column];
            ASSERT_TRUE(a.u == b.u && a.v == b.v && a.s == b.s)
                << path.name << " " << column * 4 << "," << row * 4 << " angle " << angle
                << " camera " << camera.x << ": " << b.u << "," << b.v << "," << b.s
                << " against " << a.u << "," << a.v << "," << a.s;
          }
      }
    }
  }
}

TEST_F(CloudsTest, RollTurnsTheScreenOffset) {
  // A quarter turn brings the point 4 columns right of centre onto the ray that looks 4 rows
  // down at angle 0.
  GetCloudsStore().cloudAngle = 64;
  CloudGridPoint turned = CastCloudRay(164, 81);
  EXPECT_EQ(turned.u, 0);
  EXPECT_EQ(turned.v, 4160);
  EXPECT_EQ(turned.s, 6);
}

TEST_F(CloudsTest, CameraMovesTheTextureButNotTheShade) {
  GetCloudsStore().cloudAngle = 0;
  GetCloudsStore().cloudCamX = 100;
  GetCloudsStore().cloudCamZ = 1000;
  CloudGridPoint p = CastCloudRay(160, 85);
  EXPECT_EQ(p.u, 10);
  EXPECT_EQ(p.v, 4260);
  EXPECT_EQ(p.s, 6);
}

// The shade's root takes the forward distance squared plus Px itself.
TEST_F(CloudsTest, ShadeAddsPxUnsquaredUnderTheRoot) {
  GetCloudsStore().cloudAngle = 0;
  GetCloudsStore().cloudCamX = 1e9f;
  EXPECT_EQ(CastCloudRay(160, 85).s, int(250000.0 / std::sqrt(41600.0 * 41600.0 + 1e9)));
  // Once the drift outweighs the distance the term is negative: no shade at all.
  GetCloudsStore().cloudCamX = -2e9f;
  EXPECT_EQ(CastCloudRay(160, 85).s, 0);
}

TEST_F(CloudsTest, ParallelRayLandsOnTexelZero) {
  // Row 81 at angle 0 has dy exactly 0: t = -650 / 0 is infinite.
  GetCloudsStore().cloudAngle = 0;
  for (int x : {0, 160, 200, 320}) {
    CloudGridPoint p = CastCloudRay(x, 81);
    EXPECT_EQ(p.u, 0) << x;
    EXPECT_EQ(p.v, 0) << x;
    EXPECT_EQ(p.s, 0) << x;
  }
}

TEST_F(CloudsTest, FarCoordinatesKeepTheirLowBits) {
  GetCloudsStore().cloudAngle = 0;
  GetCloudsStore().cloudCamX = 3e10f;
  // 0.1 x 30000001024 (the float nearest 3e10) is 3000000102.4 and a little: far enough from a
  // whole number that double's rounding gives the same whole part as the extended reals'.
  int64_t exact = int64_t(std::trunc(0.1 * double(GetCloudsStore().cloudCamX)));
  EXPECT_EQ(CastCloudRay(160, 85).u, int32_t(uint32_t(uint64_t(exact))));
  EXPECT_EQ(CastCloudRay(160, 85).u & 255, exact & 255);
}

TEST_F(CloudsTest, GridCoversTheScreenInStepsOfFour) {
  CastCloudGrid();
  for (int row = 0; row < CloudGridRows; row += 10)
    for (int column = 0; column < CloudGridColumns; column += 20) {
      CloudGridPoint p = CastCloudRay(column * 4, row * 4);
      EXPECT_EQ(GetCloudsStore().cloudGrid[row][column].u, p.u);
      EXPECT_EQ(GetCloudsStore().cloudGrid[row][column].v, p.v);
      EXPECT_EQ(GetCloudsStore().cloudGrid[row][column].s, p.s);
    }
  EXPECT_EQ(GetCloudsStore().cloudGrid[50][80].s, CastCloudRay(320, 200).s);
}

// A texture whose every texel is a distinct 5-6-5 pixel tells which texel each pixel took.
std::vector<uint16_t> IndexTexture() {
  std::vector<uint16_t> texture(65536);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u)
      texture[v * 256 + u] = uint16_t(((u & 31) << 11) | ((u >> 5) << 8) | ((v & 7) << 5) | (v >> 3));
  return texture;
}

TEST_F(CloudsTest, FillSteps4x4BlocksBetweenGridPoints) {
  // u grows by 4 per grid column and v by 4 per grid row: every pixel gets its own texel.
  for (int row = 0; row < CloudGridRows; ++row)
    for (int column = 0; column < CloudGridColumns; ++column)
      GetCloudsStore().cloudGrid[row][column] = {column * 4, row * 4, 0};
  std::vector<uint16_t> texture = IndexTexture();
  FillClouds(0, texture.data());
  for (int y : {0, 1, 3, 4, 77, 199})
    for (int x : {0, 2, 3, 4, 255, 256, 319})
      ASSERT_EQ(At(x, y), texture[(y & 255) * 256 + (x & 255)]) << x << "," << y;
}

TEST_F(CloudsTest, FillTakesTheLowEightBitsOfTheCoordinates) {
  FillGrid({256 * 7 + 5, -256 * 3 + 9, 0});
  std::vector<uint16_t> texture = IndexTexture();
  FillClouds(0, texture.data());
  EXPECT_EQ(At(10, 10), texture[9 * 256 + 5]);
  EXPECT_EQ(At(319, 199), texture[9 * 256 + 5]);
}

TEST_F(CloudsTest, EdgeStepsRoundTowardMinusInfinity) {
  // Shade 0 on the top edge, -1 one grid row below: (-1) >> 2 is -1, so the rows of the block
  // get shades 0, -1, -2, -3. On a grey of 128 lifted by 7, the red field then reads 128 on the
  // first row and 136 on the others.
  FillGrid({0, 0, 0});
  for (auto& p : GetCloudsStore().cloudGrid[1]) p.s = -1;
  std::vector<uint16_t> grey(65536, LookupPixel(128, 128, 128));
  FillClouds(7, grey.data());
  EXPECT_EQ(PixelRed[At(0, 0)], 128);
  EXPECT_EQ(PixelRed[At(0, 1)], 136);
  EXPECT_EQ(PixelRed[At(2, 3)], 136);
  // The next block row starts from the grid's -1 and steps by (0 - -1) >> 2 = 0: it stays at
  // -1 down to the following grid row.
  EXPECT_EQ(PixelRed[At(0, 4)], 136);
  EXPECT_EQ(PixelRed[At(0, 7)], 136);
  EXPECT_EQ(PixelRed[At(0, 8)], 128);
}

TEST_F(CloudsTest, RowStepsRoundTowardMinusInfinity) {
  FillGrid({0, 0, 0});
  for (auto& row : GetCloudsStore().cloudGrid)
    for (int column = 1; column < CloudGridColumns; column += 2) row[column].s = -1;
  std::vector<uint16_t> grey(65536, LookupPixel(128, 128, 128));
  FillClouds(7, grey.data());
  EXPECT_EQ(PixelRed[At(0, 0)], 128);  // s = 0
  EXPECT_EQ(PixelRed[At(1, 0)], 136);  // s = -1
  EXPECT_EQ(PixelRed[At(3, 0)], 136);  // s = -3
}

// u falls by 5 from one grid point to the next, along a row or down both edges of a block:
// the step is -5 >> 2 = -2 a pixel, not the -1 of a division that rounds toward zero, so the
// block samples texture columns 0, 254, 252 and 250.
TEST_F(CloudsTest, TextureColumnStepsRoundTowardMinusInfinity) {
  const std::vector<uint16_t> texture = IndexTexture();
  struct Case {
    const char* name;
    int lowered[2][2];  // the two grid points (row, column) whose u is -5
    int dx, dy;         // the direction the block is read in
  } cases[] = {
      {"along the row", {{0, 1}, {1, 1}}, 1, 0},
      {"down the edges", {{1, 0}, {1, 1}}, 0, 1},
  };
  for (const Case& c : cases) {
    FillGrid({0, 0, 0});
    for (const auto& point : c.lowered) GetCloudsStore().cloudGrid[point[0]][point[1]].u = -5;
    FillClouds(0, texture.data());
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(At(k * c.dx, k * c.dy), texture[(-2 * k) & 255]) << c.name << ", pixel " << k;
  }
}

TEST_F(CloudsTest, BrightnessClampsEachComponent) {
  struct Case {
    int n, shade;
    uint16_t texel, expected;
  } cases[] = {
      {-200, 0, LookupPixel(200, 100, 48), 0},           // the last fade frame: black
      {-200, 0, 0xFFFF, LookupPixel(48, 52, 48)},        // ... unless a texel is brighter
      {-200, 300, 0xFFFF, 0},
      {258, 0, 0, 0xFFFF},                               // the first frame: white
      {100, 0, LookupPixel(200, 100, 48), LookupPixel(255, 200, 148)},
      {0, 60, LookupPixel(200, 100, 48), LookupPixel(140, 40, 0)},
  };
  for (const Case& c : cases) {
    FillGrid({0, 0, c.shade});
    std::vector<uint16_t> texture(65536, c.texel);
    FillClouds(c.n, texture.data());
    EXPECT_EQ(At(0, 0), c.expected) << c.n << "," << c.shade;
    EXPECT_EQ(At(319, 199), c.expected) << c.n << "," << c.shade;
  }
}

// The block fill as first written, pixel by pixel with the clamp of every component, kept as
// the reference the faster fill must match.
void FillCloudsReference(int n, const uint16_t* texture, uint16_t* frame) {
  auto sub = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); };
  auto add = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); };
  auto clamp = [](int64_t c) { return c < 0 ? 0 : c > 255 ? 255 : int(c); };
  for (int gy = 0; gy < CloudGridRows - 1; ++gy)
    for (int gx = 0; gx < CloudGridColumns - 1; ++gx) {
      const CloudGridPoint tl = GetCloudsStore().cloudGrid[gy][gx], tr = GetCloudsStore().cloudGrid[gy][gx + 1];
      const CloudGridPoint bl = GetCloudsStore().cloudGrid[gy + 1][gx], br = GetCloudsStore().cloudGrid[gy + 1][gx + 1];
      int32_t left[3] = {tl.u, tl.v, tl.s}, right[3] = {tr.u, tr.v, tr.s};
      const int32_t leftStep[3] = {sub(bl.u, tl.u) >> 2, sub(bl.v, tl.v) >> 2,
                                   sub(bl.s, tl.s) >> 2};
      const int32_t rightStep[3] = {sub(br.u, tr.u) >> 2, sub(br.v, tr.v) >> 2,
                                    sub(br.s, tr.s) >> 2};
      for (int line = 0; line < 4; ++line) {
        int32_t p[3] = {left[0], left[1], left[2]}, step[3];
        for (int f = 0; f < 3; ++f) step[f] = sub(right[f], left[f]) >> 2;
        for (int x = 0; x < 4; ++x) {
          const uint16_t texel = texture[(p[1] & 255) * 256 + (p[0] & 255)];
          const int64_t lift = int64_t(n) - p[2];
          frame[(gy * 4 + line) * W + gx * 4 + x] =
              LookupPixel(clamp(PixelRed[texel] + lift), clamp(PixelGreen[texel] + lift),
                          clamp(PixelBlue[texel] + lift));
          for (int f = 0; f < 3; ++f) p[f] = add(p[f], step[f]);
        }
        for (int f = 0; f < 3; ++f) {
          left[f] = add(left[f], leftStep[f]);
          right[f] = add(right[f], rightStep[f]);
        }
      }
    }
}

// The fill against its reference in every pixel format: on the grids of the show's own camera
// and of cameras so far off that the coordinates wrap and the shades saturate, and on grids of
// arbitrary 32-bit fields, at the brightnesses of the whole fade and beyond.
TEST_F(CloudsTest, FillMatchesTheReferenceInEveryFormat) {
  std::vector<uint16_t> texture(65536);
  std::mt19937 random(77);
  for (uint16_t& p : texture) p = uint16_t(random());
  struct Grid {
    const char* name;
    float camX, camZ;
    int angle;
    int32_t randomRange;  // 0: cast the rays; else random fields within +-randomRange
  } grids[] = {
      {"first frame", 0, 0, 245, 0},
      {"cruise", -60.0f * 500, 135.0f * 700, 30, 0},
      {"far camera", -3.0e8f, 4.0e9f, 100, 0},
      {"small fields", 0, 0, 0, 2000},
      {"any fields", 0, 0, 0, INT32_MAX},
  };
  for (testing_formats::PixelFormat format : testing_formats::AllPixelFormats) {
    testing_formats::ScopedPixelFormat scoped(format);
    for (const Grid& grid : grids) {
      if (grid.randomRange == 0) {
        GetCloudsStore().cloudCamX = grid.camX;
        GetCloudsStore().cloudCamZ = grid.camZ;
        GetCloudsStore().cloudAngle = uint8_t(grid.angle);
        CastCloudGrid();
      } else {
        std::uniform_int_distribution<int32_t> field(-grid.randomRange, grid.randomRange);
        for (auto& row : GetCloudsStore().cloudGrid)
          for (auto& p : row) p = {field(random), field(random), field(random)};
        // Shades at the ends of the range, where a lift taken in 32 bits would overflow.
        GetCloudsStore().cloudGrid[3][5].s = INT32_MAX;
        GetCloudsStore().cloudGrid[7][9].s = INT32_MIN;
      }
      for (int n : {258, 200, 122, 0, -130, -200, 100000, -100000}) {
        std::vector<uint16_t> expected(W * H, 0x5555);
        FillCloudsReference(n, texture.data(), expected.data());
        FillClouds(n, texture.data());
        for (int i = 0; i < W * H; ++i)
          ASSERT_EQ(frame_[i], expected[i])
              << testing_formats::FormatName(format) << ", " << grid.name << ", n " << n
              << ", pixel " << i % W << "," << i / W;
      }
    }
  }
}

// A cloud picture of another size would send the fill outside its pixels: the loader stops the
// show with the engine's message instead.
TEST_F(CloudsTest, LoaderRefusesATextureThatIsNot256By256) {
  char directory[] = "/tmp/qm_clouds_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  std::string archive = std::string(directory) + "/quilmere.dat";
  std::vector<uint8_t> bytes = {1, 0};
  char name[25] = "nuages.rgb";
  bytes.insert(bytes.end(), name, name + 25);
  const uint32_t size = 12 + 4 * 4 * 3, offset = 2 + 33;
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(size >> (8 * i)));
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(offset >> (8 * i)));
  const char magic[8] = {'S', 'P', 'R', '_', 'R', 'G', 'B', 0};
  bytes.insert(bytes.end(), magic, magic + 8);
  bytes.insert(bytes.end(), {4, 0, 4, 0});
  bytes.insert(bytes.end(), 4 * 4 * 3, 200);
  FILE* f = std::fopen(archive.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  EXPECT_EXIT(
      {
        // The engine prints on standard output; the death test reads standard error.
        dup2(2, 1);
        if (chdir(directory) != 0) std::exit(2);
        LoadClouds();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "K2D error: nuages.rgb must be 256 x 256 pixels!");
  std::remove(archive.c_str());
  rmdir(directory);
}

}  // namespace
