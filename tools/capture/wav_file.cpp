#include "tools/capture/wav_file.h"

#include "tools/capture/output_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

namespace {

constexpr uint32_t SampleRate = 44100;
constexpr uint32_t Channels = 2;

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void FillHeader(uint8_t* h, uint32_t dataBytes) {
  const uint8_t riff[] = {'R', 'I', 'F', 'F'}, wave[] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '},
                data[] = {'d', 'a', 't', 'a'};
  for (int i = 0; i < 4; ++i) h[i] = riff[i];
  PutLe32(h + 4, 36 + dataBytes);
  for (int i = 0; i < 8; ++i) h[8 + i] = wave[i];
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);  // PCM
  PutLe16(h + 22, Channels);
  PutLe32(h + 24, SampleRate);
  PutLe32(h + 28, SampleRate * Channels * 2);
  PutLe16(h + 32, Channels * 2);
  PutLe16(h + 34, 16);
  for (int i = 0; i < 4; ++i) h[36 + i] = data[i];
  PutLe32(h + 40, dataBytes);
}

}  // namespace

bool WavWriter::Open(const std::string& path) {
  const OutputPath out = ChooseOutputPath(path);
  if (out.InPlace()) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (OpenStream(fd)) return true;
    if (!file_) close(fd);
    return false;
  }
  path_ = out.final;
  temp_ = out.temp;
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) return false;
  seekable_ = true;
  start_ = 0;
  uint8_t header[44];
  FillHeader(header, 0);
  failed_ = std::fwrite(header, 1, sizeof header, file_) != sizeof header;
  frames_ = 0;
  return !failed_;
}

bool WavWriter::OpenStream(int fd) {
  path_.clear();
  temp_.clear();
  file_ = fdopen(fd, "wb");
  if (!file_) return false;
  // The header is rewritten where it began, unless every write goes to the end.
  const int flags = fcntl(fd, F_GETFL);
  start_ = std::ftell(file_);
  seekable_ = start_ >= 0 && flags >= 0 && !(flags & O_APPEND);
  uint8_t header[44];
  // A reader of a stream takes the largest size for "until the end".
  FillHeader(header, seekable_ ? 0 : 0xFFFFFFFFu - 36);
  failed_ = std::fwrite(header, 1, sizeof header, file_) != sizeof header;
  frames_ = 0;
  return !failed_;
}

void WavWriter::Append(const int16_t* samples, size_t frames) {
  if (!file_ || failed_) return;
  std::vector<uint8_t> bytes(frames * Channels * 2);
  for (size_t i = 0; i < frames * Channels; ++i) PutLe16(&bytes[2 * i], uint16_t(samples[i]));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failed_ = true;
    error_ = errno;
  } else {
    frames_ += frames;
  }
}

void WavWriter::AppendSilence(size_t frames) {
  std::vector<int16_t> zero(frames * Channels, 0);
  Append(zero.data(), frames);
}

bool WavWriter::Close() {
  if (!file_) return false;
  if (seekable_ && !failed_) {
    uint8_t header[44];
    FillHeader(header, uint32_t(frames_ * Channels * 2));
    failed_ |= std::fflush(file_) != 0;
    failed_ |= std::fseek(file_, start_, SEEK_SET) != 0;
    failed_ |= std::fwrite(header, 1, sizeof header, file_) != sizeof header;
  }
  failed_ |= std::fclose(file_) != 0;
  file_ = nullptr;
  if (!temp_.empty()) {
    if (failed_ || std::rename(temp_.c_str(), path_.c_str()) != 0) {
      failed_ = true;
      std::remove(temp_.c_str());
    }
    temp_.clear();
  }
  return !failed_;
}

void WavWriter::Discard() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
}
