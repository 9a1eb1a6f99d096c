// The corridor's camera path: its loader reading "motion.pat" from "quilmere.dat" in the
// current directory, the archive being the input; every record it read is then set as the
// camera, as the flight does frame by frame.
#include <cstdint>

#include "scenes/corridor.h"
#include "scenes/corridor_internal.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillmere::corridor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SetUp(false);
  fuzz::EnterScratchDirectory();
  fuzz::WriteScratchFile("quilmere.dat", data, size);
  if (fuzz::RunReader(LoadMotionPath, {"motion.pat ", "Not enough memory for motion.pat"}))
    for (uint32_t i = 0; i < GetCorridorStore().motionPath.count; ++i) SetCameraFromPath(i);
  FreeCorridor();
  return 0;
}
