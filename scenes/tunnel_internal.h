// What the tunnel's tests look at.
#pragma once
#include <cstdint>

#include "engine2d/sprite.h"

namespace quillmere::tunnel {

void BuildTunnelTables();

struct TurnRecord {
  uint8_t a = 1, b = 1, c = 1;  // turns about the x, y and z axes
};

struct GridPoint {
  float u, v;  // along the tunnel, around it (0..256)
};
// The scene's state, made by its loader and changed by its player; its tests (and its fast
// routines, where it has them) reach it through GetTunnelStore().
struct TunnelStore {
  // sin and cos of i pi / 128, in double, stored single: an 8-bit index is one turn.
  float tunnelSin[256], tunnelCos[256];
  TurnRecord tunnelTurn;
  float tunnelDepth = 0;
  // Rows y = 0, 4, .. 200 and columns x = 0, 4, .. 320.
  GridPoint tunnelGrid[51][81];
};
TunnelStore& GetTunnelStore();

void TunnelPoint(int x, int y);
// TunnelPoint for every grid point, by the routine the show's table of fast routines holds
// (the faster one keeps the angles around the tube per turn, for when the turn comes back).
void CastTunnelGrid();
// The plain form: TunnelPoint at every grid point, in reading order.
void CastTunnelGridPlain();
// Forgets the kept angles, if any (the scene's release step does).
void ReleaseTunnelAngles();
void DrawTunnel();
// One line of a block row, the texel index (row << 8 | column, each truncated toward zero and
// taken modulo 256) of pixel k of block gx at work[16 * (gx / 4) + 4 * k + gx % 4], from the
// line's edge values at the 81 grid columns, stepped by quarters. DrawTunnel takes the routine
// the show's table of fast routines holds; the plain form:
void PrepareTunnelLinePlain(const float* edgeU, const float* edgeV, uint32_t* work);
void DrawTunnelInsets();
kelva2d::Sprite& TunnelTexture();

}  // namespace quillmere::tunnel
