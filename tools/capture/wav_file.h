// A 44100 Hz 16-bit stereo WAV file written as the sound arrives. A file is written under a
// temporary name beside the final one and takes the final name when closed with its true
// header; a failed one is removed. On a stream that cannot seek (a pipe) the header gives the
// largest sizes, as streamed WAV does, since it cannot be rewritten.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
 public:
  // False (errno tells why) when the file cannot be created.
  bool Open(const std::string& path);
  // Writes to an open descriptor instead, standard output for instance; nothing is renamed.
  bool OpenStream(int fd);
  // Interleaved stereo frames.
  void Append(const int16_t* samples, size_t frames);
  // Silence, to keep the sound as long as the pictures.
  void AppendSilence(size_t frames);
  size_t Frames() const { return frames_; }
  bool IsOpen() const { return file_ != nullptr; }
  // A write has failed: the file cannot be whole.
  bool Failed() const { return failed_; }
  // The errno of the first failed write.
  int Error() const { return error_; }
  // Writes the header's sizes and gives the file its name; false if any write failed, and the
  // file is then removed.
  bool Close();
  // Removes the file unfinished.
  void Discard();

 private:
  FILE* file_ = nullptr;
  std::string path_, temp_;
  int error_ = 0;
  long start_ = 0;  // where the header lies
  size_t frames_ = 0;
  bool failed_ = false, seekable_ = false;
};
