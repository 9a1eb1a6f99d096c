// The two face drawers that FaceDrawer chooses between.
#include "engine3d/render3d.h"

// The wireframe kind: no caller in the show uses it, so its faces are left undrawn.
void DrawPolygonNone(ScreenPolygon*) {}

// Not built yet: the textured, shaded span rasterizer comes with the triangle drawer. Until
// then this draws nothing, so a mesh rendered with kinds 1 and 4 leaves the back buffer as it was.
void DrawPolygonFan(ScreenPolygon*) {}
