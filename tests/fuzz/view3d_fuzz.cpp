// The level viewer over a level file: ReadLevel3d on a stream holding the input, and for a
// level that loads what the viewer then does with it: the camera placed in the middle of its
// vertices, a frame drawn and the status line made, then a few frames of flight with every
// key held. Vertices may be NaN, infinite or huge: no conversion of them may be undefined.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine2d/draw.h"
#include "engine2d/video.h"
#include "engine3d/level3d.h"
#include "engine3d/render3d.h"
#include "engine3d/transform3d.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/view3d/flight.h"

using namespace kelva2d;
using namespace zenthar3d;

namespace {

// The renderer and a grey texture in every slot a level can name, on the display SetUp made.
// False once a fatal path has returned the display to text mode: later inputs are then flown
// without drawing.
bool SetUpRenderer() {
  static std::vector<uint8_t> plane(16384, 128);
  if (VideoReady == 0) return false;
  if (Ready3d == 0) Init3d(320, 200, 16, 4, 1);
  for (uint16_t slot = 0; slot < LevelTextureSlots; ++slot)
    TextureTable[slot] = {plane.data(), plane.data(), plane.data()};
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SetUp(true);
  const bool draw = SetUpRenderer();
  FILE* file = std::fopen(fuzz::InputFile(data, size), "rb");
  if (!file) std::abort();
  Level3d level{};
  int32_t result = -1;
  if (fuzz::RunReader([&] { result = ReadLevel3d(file, &level, 0); }) && result == 0) {
    view3d::PlaceCameraInLevel(level);
    size_t shown = 0;
    view3d::FlightKeys keys;
    keys.left = keys.forward = keys.rise = true;
    // The renderer may refuse a level it cannot draw: through its fatal path, as it must.
    fuzz::RunReader([&] {
      for (int frame = 0; frame < 3; ++frame) {
        if (draw) {
          DrawTable.ClearBuffer(0);
          RenderLevel3d(&level);
        }
        shown += view3d::StatusLine().size();
        view3d::Fly(keys);
      }
    });
    fuzz::Keep(double(shown));
  }
  std::fclose(file);
  FreeLevel3d(&level);
  return 0;
}
