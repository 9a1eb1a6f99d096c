// A 44100 Hz 16-bit stereo WAV file written as the sound arrives; the header's sizes are
// filled in when it is closed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

class WavWriter {
 public:
  bool Open(const char* path);
  // Interleaved stereo frames.
  void Append(const int16_t* samples, size_t frames);
  // Silence, to keep the sound as long as the pictures.
  void AppendSilence(size_t frames);
  size_t Frames() const { return frames_; }
  bool IsOpen() const { return file_ != nullptr; }
  bool Close();

 private:
  FILE* file_ = nullptr;
  size_t frames_ = 0;
  bool failed_ = false;
};
