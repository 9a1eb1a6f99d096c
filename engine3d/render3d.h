// Zenthar 3d renderer state: set-up, buffers, texture slots and the fatal exit. There is one
// renderer per process; every 3D operation reads and writes the state below directly.
#pragma once
#include <cstdint>

namespace zenthar3d {

// Rendering kinds: Init3d's fourth argument. Kinds 1 and 4 draw alike, with the textured,
// shaded spans; any other kind draws nothing.
constexpr uint8_t RenderWireframe = 0;       // reported, faces left undrawn
constexpr uint8_t RenderFlatShading = 1;
constexpr uint8_t RenderTextureMapping = 4;  // the show's

struct TextureSlot {
  uint8_t* red;    // 128 x 128 bytes, texel (u, v) at u + 128 v; null when empty
  uint8_t* green;
  uint8_t* blue;
};
struct ScreenPolygon;
struct Level3d;

// The renderer's state, zero at program start and set by Init3d unless said otherwise. One
// record, in three parts; the engine and its callers reach each field by its own name, below.
struct Renderer3dState {
  // Set-up and projection.
  uint8_t ready;                // 1 once set up; Init3d returns at once when it is
  int16_t renderHeight;         // renderer height, also the projection's focal length
  float invWidth;               // 1 / width, the scale of the texture gradients
  int32_t centreX, centreY;     // screen position of the optical axis
  uint32_t rowStart[768];       // y x width: row y's first pixel in the frame and ZBuffer
  float sinTable[256], cosTable[256];  // angles in 1/256 of a turn
  // Draws one clipped screen polygon of a level's face (DrawPolygonFan or DrawPolygonNone).
  void (*faceDrawer)(ScreenPolygon* polygon, Level3d* level);
  char errorText[80];           // the message Fail3d prints
  // The camera and the frame's colour, set by the caller before each frame.
  float cameraPosition[3];      // camera x, y, z in world units; also the light vector
  float cameraAngles[3];        // camera angles x, y, z in 1/256 of a turn
  int32_t colourBias[3];        // red, green, blue added to every face's colour
  uint8_t zSignParity;          // bit 0: the depth sign of this frame; callers step it
  // The buffers Init3d allocates and the texture slots.
  float* depthKeys;             // one sort key per face of the mesh drawn (9000)
  int32_t* depthOrder;          // face numbers, sorted with DepthKeys
  float* zBuffer;               // width x height depths, entry RowStart[y] + x
  TextureSlot textureTable[65536];  // by texture number; Init3d and Close3d leave it
};
extern Renderer3dState Renderer3d;

inline uint8_t& Ready3d = Renderer3d.ready;
inline int16_t& RenderHeight = Renderer3d.renderHeight;
inline float& InvWidth = Renderer3d.invWidth;
inline int32_t& CentreX = Renderer3d.centreX;
inline int32_t& CentreY = Renderer3d.centreY;
inline auto& RowStart = Renderer3d.rowStart;
inline auto& SinTable = Renderer3d.sinTable;
inline auto& CosTable = Renderer3d.cosTable;
inline auto& FaceDrawer = Renderer3d.faceDrawer;
inline auto& ErrorText3d = Renderer3d.errorText;
inline auto& CameraPosition = Renderer3d.cameraPosition;
inline auto& CameraAngles = Renderer3d.cameraAngles;
inline auto& ColourBias = Renderer3d.colourBias;
inline uint8_t& ZSignParity = Renderer3d.zSignParity;
inline float*& DepthKeys = Renderer3d.depthKeys;
inline int32_t*& DepthOrder = Renderer3d.depthOrder;
inline float*& ZBuffer = Renderer3d.zBuffer;
inline auto& TextureTable = Renderer3d.textureTable;

// Prints the renderer's report (banner, mode, bilinear flag, kind, buffers) on the text screen
// and allocates the sort arrays and the zeroed depth buffer. Ends the program through Fail3d
// when memory runs out or depth is above 16.
void Init3d(uint16_t width, uint16_t height, uint8_t depth, uint8_t kind, uint8_t bilinear);
// Frees the buffers Init3d allocated (not the textures); nothing when not set up.
void Close3d();
// The engine's one fatal path: CloseVideo, ErrorText3d on standard output, exit status 1.
[[noreturn]] void Fail3d();
// Sets every depth of ZBuffer to 0.
void ClearZBuffer();
// Frees the three planes of texture `slot` and leaves it empty.
void FreeTexture(uint16_t slot);
// The two polygon drawers (raster3d.cpp): the wireframe kind's, which draws nothing, and the
// textured fan of triangles.
void DrawPolygonNone(ScreenPolygon* polygon, Level3d* level);
void DrawPolygonFan(ScreenPolygon* polygon, Level3d* level);

}  // namespace zenthar3d
