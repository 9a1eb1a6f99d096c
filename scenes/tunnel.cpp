// Tunnel: a ray per grid point of every fourth pixel meets a cylinder of radius 256 about the
// view axis; the pixels between interpolate the grid's texture coordinates.
#include "scenes/tunnel.h"

#include <cmath>
#include <cstring>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "platform/extended.h"
#include "scenes/tunnel_internal.h"
#include "show/kernels.h"
#include "show/music.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere::tunnel {

namespace {
TunnelStore State;
// The names the scene's code uses for its state.
auto& TunnelSin = State.tunnelSin;
auto& TunnelCos = State.tunnelCos;
auto& TunnelTurn = State.tunnelTurn;
auto& TunnelDepth = State.tunnelDepth;
auto& TunnelGrid = State.tunnelGrid;
}  // namespace

TunnelStore& GetTunnelStore() { return State; }

namespace {

constexpr int Width = 320;

Sprite Texture;  // "tunnel.rgb", read as 256 x 256

// The texel of (u, v): both truncated toward zero, then their low 8 bits, so negative
// coordinates wrap and the texture repeats.
inline uint16_t Texel(const uint16_t* texture, float u, float v) {
  return texture[uint8_t(int32_t(v)) * 256 + uint8_t(int32_t(u))];
}

}  // namespace

Sprite& TunnelTexture() { return Texture; }

void BuildTunnelTables() {
  for (int i = 0; i < 256; ++i) {
    TunnelSin[i] = static_cast<float>(std::sin(i * M_PI / 128));
    TunnelCos[i] = static_cast<float>(std::cos(i * M_PI / 128));
  }
}

void TunnelPoint(int x, int y) {
  const float sa = TunnelSin[TunnelTurn.a], ca = TunnelCos[TunnelTurn.a];
  const float sb = TunnelSin[TunnelTurn.b], cb = TunnelCos[TunnelTurn.b];
  const float sc = TunnelSin[TunnelTurn.c], cc = TunnelCos[TunnelTurn.c];
  // The centre is (161, 101), so no grid point looks straight down the axis.
  const float X = float(x - 161), Y = float(y - 101), Z = 256;
  const float y1 = Y * ca - Z * sa, z1 = Y * sa + Z * ca;
  const float x2 = X * cb + z1 * sb, z2 = z1 * cb - X * sb;
  const float x3 = x2 * cc - y1 * sc, y3 = y1 * cc + x2 * sc;
  const float k = static_cast<float>(1 / std::sqrt(double(x3 * x3 + y3 * y3 + z2 * z2)));
  const float dx = x3 * k, dy = y3 * k, dz = z2 * k;
  const double rho2 = double(dx) * dx + double(dy) * dy;
  const float t = static_cast<float>(std::sqrt(262144 * rho2) / (2 * rho2));  // 256 / rho
  GridPoint& g = TunnelGrid[y / 4][x / 4];
  g.u = static_cast<float>(0.1 * (t * dz + TunnelDepth));
  // |atan2| mirrors the texture between the upper and lower halves of the tube.
  g.v = static_cast<float>(std::fabs(std::atan2(double(t * dy), double(t * dx))) * 81.4873308);
}

void CastTunnelGridPlain() {
  for (int y = 0; y <= 200; y += 4)
    for (int x = 0; x <= 320; x += 4) TunnelPoint(x, y);
}

void CastTunnelGrid() { Kernels.castTunnelGrid(); }

void ReleaseTunnelAngles() { Kernels.forgetTunnelAngles(); }

void PrepareTunnelLinePlain(const float* edgeU, const float* edgeV, uint32_t* work) {
  for (int gx = 0; gx < 80; ++gx) {
    float u = edgeU[gx], v = edgeV[gx];
    const float du = (edgeU[gx + 1] - u) * 0.25f, dv = (edgeV[gx + 1] - v) * 0.25f;
    for (int k = 0; k < 4; ++k) {
      work[16 * (gx / 4) + 4 * k + gx % 4] =
          uint32_t(TruncToInt32(v) & 255) << 8 | uint32_t(TruncToInt32(u) & 255);
      u += du;
      v += dv;
    }
  }
}

void DrawTunnel() {
  const uint16_t* texture = Texture.pixels;
  // The right edge of a block is the left edge of the next: the edges of a block row are
  // stepped once per grid column, by the same quarter steps as block by block.
  float edgeU[81], edgeV[81], stepU[81], stepV[81];
  alignas(16) uint32_t work[Width];
  for (int by = 0; by < 50; ++by) {
    for (int c = 0; c <= 80; ++c) {
      const GridPoint top = TunnelGrid[by][c], bottom = TunnelGrid[by + 1][c];
      edgeU[c] = top.u;
      edgeV[c] = top.v;
      stepU[c] = (bottom.u - top.u) * 0.25f;
      stepV[c] = (bottom.v - top.v) * 0.25f;
    }
    for (int row = 0; row < 4; ++row) {
      Kernels.prepareTunnelLine(edgeU, edgeV, work);
      uint16_t* out = BackBuffer + (by * 4 + row) * Width;
      for (int group = 0; group < Width; group += 16)
        for (int block = 0; block < 4; ++block, out += 4) {
          // A block's four pixels go out in one store.
          const uint64_t pixels = uint64_t(texture[work[group + block]]) |
                                  uint64_t(texture[work[group + 4 + block]]) << 16 |
                                  uint64_t(texture[work[group + 8 + block]]) << 32 |
                                  uint64_t(texture[work[group + 12 + block]]) << 48;
          std::memcpy(out, &pixels, sizeof pixels);
        }
      for (int c = 0; c <= 80; ++c) {
        edgeU[c] += stepU[c];
        edgeV[c] += stepV[c];
      }
    }
  }
}

void DrawTunnelInsets() {
  const uint16_t* texture = Texture.pixels;
  for (int i = 0; i < 50; ++i)
    for (int j = 0; j < 80; ++j) {
      const uint16_t p = Texel(texture, TunnelGrid[i][j].u, TunnelGrid[i][j].v);
      BackBuffer[(5 + i) * Width + 230 + j] = p;
      BackBuffer[(75 + i) * Width + 230 + j] = p;
      BackBuffer[(145 + i) * Width + 230 + j] = p;
    }
}

void DrawTunnelFrame(bool turning) {
  CastTunnelGrid();
  DrawTunnel();
  if (turning) {
    DrawTunnelInsets();
    ++TunnelTurn.a;
    ++TunnelTurn.b;
  }
  TunnelDepth += 75;  // 7.5 texels a frame
  TunnelTurn.c += 2;
}

void LoadTunnel() {
  BuildTunnelTables();
  LoadSprite("tunnel.rgb", "quilmere.dat", &Texture);
  RequireSpriteSize(Texture, "tunnel.rgb", 256, 256);
}

uint8_t PlayTunnel() {
  DrawTable.ClearBuffer(0);
  do {
    if (EscPressed()) return 1;
    DrawTunnelFrame(false);
    DrawTable.Present();
    ReadMusicPosition();
  } while (MusicPosition.position <= TunnelRollEndPosition);
  do {
    if (EscPressed()) return 1;
    DrawTunnelFrame(true);
    DrawTable.Present();
    ReadMusicPosition();
  } while (MusicPosition.position <= TunnelEndPosition);
  return 0;
}

void FreeTunnel() {
  FreeSprite(&Texture);
  ReleaseTunnelAngles();
}

constexpr uint32_t TunnelEndCues[] = {TunnelRollEndPosition, TunnelEndPosition};
const SceneDescriptor TunnelScene = {"tunnel", LoadTunnel, PlayTunnel, FreeTunnel,
                                     48, TunnelEndCues};

}  // namespace quillmere::tunnel
