// What the corridor's tests and benchmark look at.
#pragma once
#include <cstdint>
#include <cstdio>

#include "engine3d/level3d.h"

namespace quillmere::corridor {

// The camera path: per record the camera angles (1/256 turn) and position (world units).
struct MotionPathRecord {
  uint32_t count;
  float* angleX;
  float* angleY;
  float* angleZ;
  float* positionX;
  float* positionY;
  float* positionZ;
};
// The scene's state, made by its loader and changed by its player; its tests (and its fast
// routines, where it has them) reach it through GetCorridorStore().
struct CorridorStore {
  MotionPathRecord motionPath;
  zenthar3d::Level3d corridorLevel;
};
CorridorStore& GetCorridorStore();

// Reads "motion.pat" from the archive: 24-byte records of six little-endian floats.
void LoadMotionPath();
// Reads size / 24 records from the stream's position into MotionPath (the part of
// LoadMotionPath after the directory lookup). Ends the program on an empty or short path,
// closing the stream first.
void ReadMotionPath(FILE* file, uint32_t size);
// CameraAngles and CameraPosition from record i.
void SetCameraFromPath(uint32_t i);
// How many negatives frame i of a path of n records gets (the conditions that hold).
int FlashCount(uint32_t i, uint32_t n);
// One pulse step: a += s, the step turns at the ends, and s is added to ColourBias.
void StepPulse(CorridorPulse& pulse);

}  // namespace quillmere::corridor
