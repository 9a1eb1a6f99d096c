// What the tunnel's tests look at.
#pragma once
#include <cstdint>

#include "engine2d/sprite.h"

namespace quillmere::tunnel {

// sin and cos of i pi / 128, in double, stored single: an 8-bit index is one turn.
extern float TunnelSin[256], TunnelCos[256];
void BuildTunnelTables();

struct TurnRecord {
  uint8_t a = 1, b = 1, c = 1;  // turns about the x, y and z axes
};
extern TurnRecord TunnelTurn;
extern float TunnelDepth;

struct GridPoint {
  float u, v;  // along the tunnel, around it (0..256)
};
// Rows y = 0, 4, .. 200 and columns x = 0, 4, .. 320.
extern GridPoint TunnelGrid[51][81];

void TunnelPoint(int x, int y);
// TunnelPoint for every grid point, by the routine the show's table of fast routines holds
// (the faster one keeps the angles around the tube per turn, for when the turn comes back).
void CastTunnelGrid();
// The plain form: TunnelPoint at every grid point, in reading order.
void CastTunnelGridPlain();
// Forgets the kept angles, if any (the scene's release step does).
void ReleaseTunnelAngles();
void DrawTunnel();
void DrawTunnelInsets();
kelva2d::Sprite& TunnelTexture();

}  // namespace quillmere::tunnel
