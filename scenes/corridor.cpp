// Corridor flight: one frame per path record, as fast as the display takes them; the path's
// length fixes the scene's length, not the music.
#include "scenes/corridor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine2d/bytes.h"
#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "engine3d/render3d.h"
#include "engine3d/transform3d.h"
#include "platform/sys.h"
#include "scenes/corridor_internal.h"

using namespace kelva2d;
using namespace zenthar3d;

namespace quillmere::corridor {

namespace {
CorridorStore State;
// The names the scene's code uses for its state.
auto& MotionPath = State.motionPath;
auto& CorridorLevel = State.corridorLevel;
}  // namespace

CorridorStore& GetCorridorStore() { return State; }

namespace {

constexpr const char* TextureNames[5] = {"qfloor3.rgb", "qceil.rgb", "ldoor.rgb", "rdoor.rgb",
                                         "qfloor.rgb"};

[[noreturn]] void LoadFailure(const char* message) {
  CloseVideo();
  Close3d();
  std::printf("%s", message);
  SysExit(1);
}

}  // namespace

void ReadMotionPath(FILE* file, uint32_t size) {
  const uint32_t n = size / 24;
  // The player shows at least record 0, so an empty path cannot play.
  if (n == 0) {
    std::fclose(file);
    LoadFailure("motion.pat file is empty - Resource file may be broken.\n");
  }
  // A size beyond the archive's end would have the reads run off it.
  const long here = std::ftell(file);
  std::fseek(file, 0, SEEK_END);
  const long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  if (here < 0 || end < here || uint64_t(n) * 24 > uint64_t(end - here)) {
    std::fclose(file);
    LoadFailure("motion.pat file is cut short - Resource file may be broken.\n");
  }
  float** arrays[6] = {&MotionPath.angleX,    &MotionPath.angleY,    &MotionPath.angleZ,
                       &MotionPath.positionX, &MotionPath.positionY, &MotionPath.positionZ};
  for (float** array : arrays) {
    *array = static_cast<float*>(std::malloc(size_t(n) * sizeof(float)));
    if (*array == nullptr) {
      std::fclose(file);
      LoadFailure("Not enough memory for motion.pat.\n");
    }
  }
  MotionPath.count = n;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t record[24];
    if (std::fread(record, 1, 24, file) != 24) {
      std::fclose(file);
      LoadFailure("motion.pat file is cut short - Resource file may be broken.\n");
    }
    for (int k = 0; k < 6; ++k) (*arrays[k])[i] = ReadLeFloat(record + 4 * k);
  }
}

void LoadMotionPath() {
  std::string refusal;
  FILE* file = OpenArchive("quilmere.dat", &refusal);
  if (file == nullptr && !refusal.empty()) {
    refusal[0] = 'R';  // "Resource file ... is a FIFO, not a file."
    LoadFailure((refusal + ".\n").c_str());
  }
  if (file == nullptr) LoadFailure("Resource file not found.\n");
  uint32_t size = 0;
  if (!FindArchiveEntry(file, "motion.pat", &size)) {
    std::fclose(file);
    LoadFailure("motion.pat file not found in resource - Resource file may be broken.\n");
  }
  ReadMotionPath(file, size);
  std::fclose(file);
}

void SetCameraFromPath(uint32_t i) {
  CameraAngles[0] = MotionPath.angleX[i];
  CameraAngles[1] = MotionPath.angleY[i];
  CameraAngles[2] = MotionPath.angleZ[i];
  CameraPosition[0] = MotionPath.positionX[i];
  CameraPosition[1] = MotionPath.positionY[i];
  CameraPosition[2] = MotionPath.positionZ[i];
}

void StepPulse(CorridorPulse& pulse) {
  pulse.a += pulse.s;
  if (pulse.a > 30)
    pulse.s = -4;
  else if (pulse.a <= -25)
    pulse.s = 4;
  // The new step is added, so the bias swings with the accumulator.
  for (int32_t& bias : ColourBias) bias += pulse.s;
}

int FlashCount(uint32_t i, uint32_t n) {
  return (i >= 310 && i <= 325) + (i >= 500 && i <= 510) + (i >= 900 && i <= 905) +
         (i >= 915 && i <= 920) + (i >= 935 && i <= 940) + (n >= 70 && i >= n - 70);
}

void DrawCorridorFrame(uint32_t i, CorridorPulse& pulse) {
  SetCameraFromPath(i);
  DrawTable.ClearBuffer(0);
  zenthar3d::RenderLevel3d(&CorridorLevel);
  StepPulse(pulse);
  // Two conditions at once cancel out: each is its own negative.
  for (int k = FlashCount(i, MotionPath.count); k > 0; --k) NegativeImage();
}

void LoadCorridor() {
  zenthar3d::LoadLevel3d("marrowen.z3d", "quilmere.dat", &CorridorLevel, 0);
  for (uint16_t slot = 0; slot < 5; ++slot)
    zenthar3d::LoadTexture(TextureNames[slot], "quilmere.dat", slot);
  LoadMotionPath();
}

uint8_t PlayCorridor() {
  ColourBias[0] = 20;
  ColourBias[1] = 20;
  ColourBias[2] = 30;
  CorridorPulse pulse;
  const uint32_t n = MotionPath.count;
  for (uint32_t i = 0;; ++i) {
    SetCameraFromPath(i);
    if (EscPressed()) return 1;
    DrawCorridorFrame(i, pulse);
    DrawTable.Present();
    ++ZSignParity;
    // The last record is never shown (a path of one record shows it once).
    if (!(i + 1 < n - 1)) return 0;
  }
}

void FreeCorridor() {
  for (uint16_t slot = 0; slot < 5; ++slot) FreeTexture(slot);
  float** arrays[6] = {&MotionPath.angleX,    &MotionPath.angleY,    &MotionPath.angleZ,
                       &MotionPath.positionX, &MotionPath.positionY, &MotionPath.positionZ};
  for (float** array : arrays) {
    std::free(*array);
    *array = nullptr;
  }
  MotionPath.count = 0;
  zenthar3d::FreeLevel3d(&CorridorLevel);
}

const SceneDescriptor CorridorScene = {"corridor", LoadCorridor, PlayCorridor, FreeCorridor, 23, {}};

}  // namespace quillmere::corridor
