// The capture's video file: the pictures and the sound piped to two ffmpeg encoders as they
// come, and the two streams muxed together when the capture ends. H.264 (yuv420p) and AAC in
// MP4 with the index at the front, pictures scaled with nearest neighbour to 1440 x 1080 (4:3)
// at the capture's refresh rate.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>


// True when an executable "ffmpeg" is on PATH.
bool VideoEncoderAvailable();

class VideoEncoder {
 public:
  VideoEncoder() = default;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  ~VideoEncoder();

  // Starts ffmpeg for pictures of width x height at `fps` frames per second, to be written to
  // `path`. False (with a message on stderr) when ffmpeg cannot be started.
  bool Open(const std::string& path, int width, int height, int fps);
  // One refresh's picture, 5-6-5 pixels row after row. A picture of another size is scaled to
  // the opened size.
  void AddFrame(const uint16_t* rgb565, int width, int height);
  // Sound, 44100 Hz interleaved 16-bit stereo.
  void AddAudio(const int16_t* samples, size_t frames);
  // Finishes the pictures, muxes the sound and writes the file. False if anything failed.
  bool Close();
  bool IsOpen() const { return pid_ > 0; }
  uint64_t Frames() const { return frames_; }

 private:
  pid_t StartEncoder(const std::vector<std::string>& args, int pipeBytes, FILE** input);
  void Progress(bool last);
  void Abandon();

  std::string path_, tempDir_, videoTemp_, audioTemp_;
  int width_ = 0, height_ = 0, fps_ = 0;
  pid_t pid_ = -1, soundPid_ = -1;
  FILE* pipe_ = nullptr;
  FILE* soundPipe_ = nullptr;
  std::vector<uint16_t> scaled_;
  uint64_t frames_ = 0, soundFrames_ = 0;
  bool failed_ = false, soundFailed_ = false;
};
