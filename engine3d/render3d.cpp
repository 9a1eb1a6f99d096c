// Zenthar 3d set-up: the renderer's global state, its report, its buffers and its fatal exit.
#include "engine3d/render3d.h"

#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine2d/video.h"
#include "platform/console.h"
#include "platform/sys.h"

using namespace kelva2d;

namespace zenthar3d {

constinit Renderer3dState Renderer3d{};

namespace {

// One sort key and one face number for each face of the largest mesh the engine draws.
constexpr size_t MaxFaces = 9000;

// Width x height of the last set-up, for ClearZBuffer.
size_t ZBufferEntries = 0;

[[noreturn]] void FailWith(const char* message) {
  std::snprintf(ErrorText3d, sizeof ErrorText3d, "%s", message);
  Fail3d();
}

}  // namespace

void Init3d(uint16_t width, uint16_t height, uint8_t depth, uint8_t kind, uint8_t bilinear) {
  if (Ready3d == 1) return;
  Ready3d = 1;

  for (uint32_t y = 0; y < 768; ++y) RowStart[y] = y * width;
  InvWidth = 1.0f / width;
  ZSignParity = 0;
  RenderHeight = static_cast<int16_t>(height);

  // The banner goes straight to the console so that it keeps its colours; the rest is plain
  // standard output. Flushing before the direct write keeps the two in order.
  ConsoleSetColours(15, 1);
  std::printf("\n");
  std::fflush(stdout);
  ConsoleWriteDirect("Zenthar 3d engine   v0.13\xE1 Build 03");  // 0xE1: the beta sign of CP437
  std::fflush(stdout);
  ConsoleSetColours(7, 0);
  std::printf("\n-PentiumII version\n");
  std::printf("\nRendering mode           [ %ix%ix%i ]\n", width, height, depth);
  std::printf("Bilinear texture mapping [ ");
  std::printf(bilinear == 1 ? "on  ]\n" : "off ]\n");
  std::fflush(stdout);

  // Flat shading and texture mapping share the one textured, shaded span drawer.
  switch (kind) {
    case RenderWireframe:
      std::printf("Wireframe                [ on  ]\n");
      FaceDrawer = DrawPolygonNone;
      break;
    case RenderFlatShading:
      std::printf("Flat shading             [ on  ]\n");
      FaceDrawer = DrawPolygonFan;
      break;
    case RenderTextureMapping:
      std::printf("Flat shading             [ on  ]\n");
      std::printf("Texture mapping          [ on  ]\n");
      FaceDrawer = DrawPolygonFan;
      break;
    default:
      FaceDrawer = DrawPolygonNone;
      break;
  }

  DepthKeys = static_cast<float*>(std::malloc(MaxFaces * sizeof(float)));
  if (DepthKeys == nullptr) FailWith("ZENTHAR 3d error: [Not enough memory for Zdepth buffer].");
  DepthOrder = static_cast<int32_t*>(std::malloc(MaxFaces * sizeof(int32_t)));
  if (DepthOrder == nullptr) FailWith("ZENTHAR 3d error: [Not enough memory for Zdepth buffer].");

  // The depth buffer is allocated whatever the kind; the report only says whether it is used.
  std::printf("Zdepth buffer            [ on  ]\n");
  std::printf("Zbuffer                  [");
  std::printf(kind != RenderWireframe ? " on  ]\n" : " off ]\n");
  std::fflush(stdout);

  ZBufferEntries = static_cast<size_t>(width) * height;
  // calloc gives the zero fill; one entry at least, so that a 0 x 0 renderer is not a failure.
  ZBuffer = static_cast<float*>(std::calloc(ZBufferEntries > 0 ? ZBufferEntries : 1, 4));
  if (ZBuffer == nullptr) FailWith("ZENTHAR 3d error: [Not enough memory for Zbuffer].");

  // Checked only now, so that the whole report is on screen when the program ends.
  if (depth > 16) FailWith("ZENTHAR 3d error: [Depth not supported].");

  std::printf("\n");
  CentreX = width / 2;
  CentreY = height / 2;
  CameraPosition[0] = 50.0f;
  CameraPosition[1] = -30.0f;
  CameraPosition[2] = 30.0f;
  CameraAngles[0] = CameraAngles[1] = CameraAngles[2] = 0.0f;

  // Angles are 1/256 of a turn; the tables are worked out in double and kept in single.
  for (int j = 0; j < 256; ++j) {
    const double angle = j * std::numbers::pi * 0.0078125;
    SinTable[j] = static_cast<float>(std::sin(angle));
    CosTable[j] = static_cast<float>(std::cos(angle));
  }

  ColourBias[0] = ColourBias[1] = ColourBias[2] = 0;
}

void Close3d() {
  if (Ready3d != 1) return;
  std::free(ZBuffer);
  std::free(DepthKeys);
  std::free(DepthOrder);
  ZBuffer = nullptr;
  DepthKeys = nullptr;
  DepthOrder = nullptr;
  ZBufferEntries = 0;
  Ready3d = 0;
}

void Fail3d() {
  CloseVideo();
  std::printf("%s", ErrorText3d);
  std::fflush(stdout);
  SysExit(1);
}

void ClearZBuffer() {
  if (ZBuffer != nullptr) std::memset(ZBuffer, 0, ZBufferEntries * 4);
}

void FreeTexture(uint16_t slot) {
  TextureSlot& texture = TextureTable[slot];
  uint8_t** planes[3] = {&texture.red, &texture.green, &texture.blue};
  for (uint8_t** plane : planes) {
    if (*plane != nullptr) {
      std::free(*plane);
      *plane = nullptr;
    }
  }
}

}  // namespace zenthar3d
