// The capture's video file: one ffmpeg run reads the pictures from one pipe and the sound from
// another as they come and writes the finished file under a temporary name beside the final
// one, renamed once complete. Pictures are scaled with nearest neighbour to the chosen size and
// shown at 4:3, at the capture's refresh rate.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// fast: x264's fastest preset, 1440 x 1080, large files, made at the show's pace on few cores.
// web: H.264 High profile, yuv420p, AAC, index at the front, at most 8 Mbit/s, 1600 x 1200.
// archive: lossless FFV1 (RGB) and FLAC in Matroska at the show's own 320 x 200.
enum class VideoPreset { Fast, Web, Archive };

struct VideoSettings {
  VideoPreset preset = VideoPreset::Fast;
  int width = 0, height = 0;  // the file's picture size; 0: the preset's own
};

// The size a preset writes when none is chosen.
void PresetSize(VideoPreset preset, int* width, int* height);

// True when an executable "ffmpeg" is on PATH.
bool VideoEncoderAvailable();

class VideoEncoder {
 public:
  VideoEncoder() = default;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  ~VideoEncoder();

  // Starts ffmpeg for pictures of width x height at `fps` frames per second, to be written to
  // `path`. False (with a message on stderr) when the file cannot be written or ffmpeg cannot
  // be started.
  bool Open(const std::string& path, int width, int height, int fps,
            const VideoSettings& settings = {});
  // One refresh's picture, 5-6-5 pixels row after row. A picture of another size is scaled to
  // the opened size. Pictures and sound may come from two threads, one each.
  void AddFrame(const uint16_t* rgb565, int width, int height);
  // Sound, 44100 Hz interleaved 16-bit stereo.
  void AddAudio(const int16_t* samples, size_t frames);
  // Ends the input, waits for ffmpeg and gives the file its final name. False if anything
  // failed; nothing is then left under either name.
  bool Close();
  // Stops ffmpeg at once and removes what it wrote (an interrupted or failed capture).
  void Abandon();
  bool IsOpen() const { return pid_ > 0; }
  // A write to ffmpeg failed (it has ended): the capture cannot go on.
  bool Failed() const { return failed_ || soundFailed_; }
  // The pictures taken so far.
  uint64_t Frames() const { return taken_; }

 private:
  // Writes the held pictures the sound has caught up with (all of them when `all`).
  bool WriteHeldFrames(bool all);
  // Passes ffmpeg's messages on; the first one (it prints errors only) fails the encoding and
  // ends ffmpeg, which after a failed write of its file may go on running, taking nothing more
  // from its pipes, and leave the capture waiting for ever.
  void WatchMessages(int fd, pid_t pid);
  // Waits for the watcher and then for ffmpeg; true if ffmpeg succeeded.
  bool Reap();

  std::string path_, temp_;
  bool inPlace_ = false;  // a device or a pipe, written to as it is
  int width_ = 0, height_ = 0, fps_ = 0;
  pid_t pid_ = -1;
  std::thread watcher_;
  FILE* pipe_ = nullptr;
  FILE* soundPipe_ = nullptr;
  // Pictures wait here until the sound of their refresh has gone to ffmpeg: the headless
  // machine hands on the sound of a stretch without music (the loading) only at its end, and
  // ffmpeg, which reads its inputs in time order, would meanwhile take no more pictures.
  std::mutex mutex_;
  std::deque<std::vector<uint16_t>> held_;
  uint64_t frames_ = 0, soundFrames_ = 0;  // written to ffmpeg
  std::atomic<uint64_t> taken_{0};
  // Set by the writer of each stream, read by the capture's thread.
  std::atomic<bool> failed_{false}, soundFailed_{false};
};
