// The music system's shared half: start-up, errors, XM loading and the position-keeping mixer.
#include "platform/core/sound_core.h"

#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/dpmi.h"
#include "platform/file_read.h"

namespace {

int LastError = SoundOk;
// What the last error was about (the file, the positions), when its code alone is not enough.
std::string LastErrorText;
SoundConfiguration Configuration;

// Texts in the style of the DOS kit's error list.
const char* const ErrorMessages[SoundErrorCount] = {
    "OK",
    "Undefined error",
    "Out of memory",
    "Unable to open file",
    "Unable to read file",
    "Invalid module file",
    "Sound system not initialized",
    "Sound system already initialized",
    "Unable to open sound output device",
    "Invalid handle",
    "Module is playing",
    "Timer already installed",
    "Timer not installed",
    "Invalid argument",
    "Start position past the end of the song",
};

uint32_t ReadLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void SoundSetError(int code) {
  LastError = code;
  LastErrorText.clear();
}

void SoundSetErrorAbout(int code, const std::string& detail) {
  SoundSetError(code);
  LastErrorText = std::string(SoundErrorMessage(code)) + detail;
}
SoundConfiguration& SoundCurrentConfiguration() { return Configuration; }

void SoundStartup() {
  Configuration = SoundConfiguration{};
  SoundSetError(SoundOk);
}

int SoundLastError() { return LastError; }

bool SoundCheckTimerArguments(bool initialised, bool installed, uint32_t rateMilliHz,
                              bool displaySync, void (*preVR)(), void (*immediate)(),
                              void (*inVR)()) {
  if (!initialised) {
    SoundSetError(SoundErrNotInitialized);
    return false;
  }
  if (installed) {
    SoundSetError(SoundErrTimerInstalled);
    return false;
  }
  // Only the first callback place is served, and only without display synchronisation.
  if (rateMilliHz == 0 || displaySync || !preVR || immediate || inVR) {
    SoundSetError(SoundErrInvalidArgument);
    return false;
  }
  return true;
}

SoundModuleData* SoundCheckPlayArguments(bool initialised, SoundModule module) {
  auto* data = static_cast<SoundModuleData*>(module);
  if (!initialised) {
    SoundSetError(SoundErrNotInitialized);
    return nullptr;
  }
  if (!data || !data->context) {
    SoundSetError(SoundErrInvalidHandle);
    return nullptr;
  }
  return data;
}

const char* SoundErrorMessage(int code) {
  if (code == LastError && !LastErrorText.empty()) return LastErrorText.c_str();
  if (code < 0 || code >= SoundErrorCount) return ErrorMessages[SoundErrUndefined];
  return ErrorMessages[code];
}

void SoundSetTextMode() {
  RealModeRegs regs{};
  regs.eax = 0x0003;
  DpmiRealModeInterrupt(0x10, regs);
}

// Walks the XM layout with every offset checked against the file size, so that a damaged file is
// refused here instead of being half-loaded with whatever bytes lie beyond its end.
int SoundValidateXm(const uint8_t* data, size_t size) {
  static const char Signature[] = "Extended Module: ";
  if (size < 80 || std::memcmp(data, Signature, 17) != 0) return SoundErrInvalidModule;
  uint64_t headerSize = ReadLe32(data + 60);
  if (headerSize < 20 || 60 + headerSize > size) return SoundErrInvalidModule;
  uint32_t songLength = ReadLe16(data + 64);
  uint32_t channels = ReadLe16(data + 68);
  uint32_t patterns = ReadLe16(data + 70);
  uint32_t instruments = ReadLe16(data + 72);
  if (songLength == 0 || songLength > 256 || channels == 0 || channels > 64 || patterns > 256 ||
      instruments > 128)
    return SoundErrInvalidModule;

  uint64_t at = 60 + headerSize;
  for (uint32_t i = 0; i < patterns; ++i) {
    if (at + 9 > size) return SoundErrInvalidModule;
    uint64_t length = ReadLe32(data + at);
    uint32_t rows = ReadLe16(data + at + 5);
    uint64_t packed = ReadLe16(data + at + 7);
    if (length < 9 || rows == 0 || rows > 256) return SoundErrInvalidModule;
    at += length + packed;
    if (at > size) return SoundErrInvalidModule;
  }
  for (uint32_t i = 0; i < instruments; ++i) {
    if (at + 29 > size) return SoundErrInvalidModule;
    uint64_t length = ReadLe32(data + at);
    uint32_t samples = ReadLe16(data + at + 27);
    if (length < 29 || samples > 16) return SoundErrInvalidModule;
    uint64_t sampleHeader = 40;
    if (samples > 0) {
      if (length < 33 || at + 33 > size) return SoundErrInvalidModule;
      uint64_t declared = ReadLe32(data + at + 29);
      if (declared != 0) sampleHeader = declared;
      if (sampleHeader < 18) return SoundErrInvalidModule;  // must hold length and loop fields
    }
    uint64_t headers = at + length;
    uint64_t sampleData = 0;
    for (uint32_t s = 0; s < samples; ++s) {
      uint64_t h = headers + s * sampleHeader;
      if (h + sampleHeader > size) return SoundErrInvalidModule;
      sampleData += ReadLe32(data + h);
    }
    at = headers + samples * sampleHeader + sampleData;
    if (at > size) return SoundErrInvalidModule;
  }
  return SoundOk;
}

SoundModule SoundLoadModule(const char* fileName) {
  if (!fileName) {
    SoundSetError(SoundErrInvalidArgument);
    return nullptr;
  }
  RegularFile opened = OpenRegularFile(fileName, MaxModuleBytes);
  if (opened.result == FileOpenResult::Missing) {
    SoundSetErrorAbout(SoundErrFileOpen, std::string(" ") + fileName + ": " + opened.why);
    return nullptr;
  }
  if (opened.result == FileOpenResult::NotRegular) {
    // A directory keeps the system's own words, as a read of it gives them.
    const std::string why = opened.why == "is a directory" ? std::strerror(EISDIR) : "it " + opened.why + ", not a file";
    SoundSetErrorAbout(SoundErrFileRead, std::string(" ") + fileName + ": " + why);
    return nullptr;
  }
  if (opened.result == FileOpenResult::TooLarge) {
    SoundSetErrorAbout(SoundErrInvalidModule, std::string(" ") + fileName + ": " + std::to_string(opened.size) +
                                                  " bytes, more than any module (" +
                                                  std::to_string(MaxModuleBytes) + ")");
    return nullptr;
  }
  FILE* file = opened.file;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size_t(opened.size));
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    SoundSetError(SoundErrOutOfMemory);
    return nullptr;
  }
  // Exactly the length the file had when it was opened: one that grows meanwhile is not read
  // on for ever.
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
  const bool readOk = got == bytes.size() || !std::ferror(file);
  const int readError = errno;
  std::fclose(file);
  if (!readOk) {
    SoundSetErrorAbout(SoundErrFileRead, std::string(" ") + fileName + ": " + std::strerror(readError));
    return nullptr;
  }
  bytes.resize(got);
  int check = SoundValidateXm(bytes.data(), bytes.size());
  if (check != SoundOk) {
    SoundSetError(check);
    return nullptr;
  }
  xmp_context context = xmp_create_context();
  if (!context) {
    SoundSetError(SoundErrOutOfMemory);
    return nullptr;
  }
  if (xmp_load_module_from_memory(context, bytes.data(), long(bytes.size())) != 0) {
    xmp_free_context(context);
    SoundSetError(SoundErrInvalidModule);
    return nullptr;
  }
  auto* module = new (std::nothrow) SoundModuleData;
  if (!module) {
    xmp_release_module(context);
    xmp_free_context(context);
    SoundSetError(SoundErrOutOfMemory);
    return nullptr;
  }
  module->context = context;
  module->walk = WalkSong(bytes.data(), bytes.size());
  return module;
}

bool SoundGetModuleInfo(SoundModule handle, SoundModuleInfo* info) {
  auto* module = static_cast<SoundModuleData*>(handle);
  if (!module || !module->context) {
    SoundSetError(SoundErrInvalidHandle);
    return false;
  }
  if (!info) {
    SoundSetError(SoundErrInvalidArgument);
    return false;
  }
  struct xmp_module_info xmpInfo;
  xmp_get_module_info(static_cast<xmp_context>(module->context), &xmpInfo);
  info->songLength = uint32_t(xmpInfo.mod->len);
  info->walk = module->walk;
  return true;
}

bool SoundFreeModule(SoundModule handle) {
  auto* module = static_cast<SoundModuleData*>(handle);
  if (!module || !module->context) {
    SoundSetError(SoundErrInvalidHandle);
    return false;
  }
  if (module->playing) {
    SoundSetError(SoundErrModulePlaying);
    return false;
  }
  xmp_context context = static_cast<xmp_context>(module->context);
  xmp_release_module(context);
  xmp_free_context(context);
  module->context = nullptr;
  delete module;
  return true;
}

bool ModuleMixer::Start(SoundModuleData* module, int rate, bool stereo, bool loop,
                        int startPosition, bool ahead, bool silent) {
  Stop();
  xmp_context context = static_cast<xmp_context>(module->context);
  if (xmp_start_player(context, rate, stereo ? 0 : XMP_FORMAT_MONO) != 0) {
    SoundSetError(SoundErrInvalidArgument);
    return false;
  }
  xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
  xmp_set_player(context, XMP_PLAYER_VOLUME, silent ? 0 : 100);
  struct xmp_module_info info;
  xmp_get_module_info(context, &info);
  if (startPosition < 0) {
    xmp_end_player(context);
    SoundSetError(SoundErrInvalidArgument);
    return false;
  }
  if (startPosition >= info.mod->len) {
    xmp_end_player(context);
    SoundSetErrorAbout(SoundErrPositionPastEnd,
                       ": the song ends at position " + std::to_string(info.mod->len - 1) +
                           ", the music was to start at position " + std::to_string(startPosition));
    return false;
  }
  if (startPosition > 0) xmp_set_position(context, startPosition);
  module_ = module;
  stereo_ = stereo;
  silent_ = silent;
  loop_ = loop;
  ended_ = false;
  first_ = SoundPlayStatus{uint32_t(startPosition),
                           uint32_t(info.mod->xxo[startPosition]), 0};
  ticks_.clear();
  firstTick_ = 0;
  pending_.clear();
  pendingFrames_ = pendingTaken_ = 0;
  mixed_ = 0;
  handedOut_ = 0;
  module->playing = true;
  if (ahead) {
    aheadStop_ = false;
    ahead_ = std::thread([this] { MixAhead(); });
  }
  return true;
}

void ModuleMixer::StopMixingAhead() {
  if (!ahead_.joinable()) return;
  {
    std::lock_guard lock(aheadMutex_);
    aheadStop_ = true;
  }
  aheadChanged_.notify_all();
  ahead_.join();
  aheadTicks_.clear();
}

void ModuleMixer::Stop() {
  if (!module_) return;
  StopMixingAhead();
  xmp_end_player(static_cast<xmp_context>(module_->context));
  module_->playing = false;
  module_ = nullptr;
}

// libxmp's next tick into `tick`; false when the song has ended (or, played once, wrapped).
bool ModuleMixer::PlayTick(MixedTick* tick) {
  xmp_context context = static_cast<xmp_context>(module_->context);
  if (xmp_play_frame(context) != 0) return false;
  struct xmp_frame_info info;
  xmp_get_frame_info(context, &info);
  // libxmp wraps to the restart position by itself; a song played once stops at the wrap.
  if (!loop_ && info.loop_count > 0) return false;
  size_t samples = size_t(info.buffer_size) / sizeof(int16_t);
  tick->frames = samples / size_t(Channels());
  const int16_t* buffer = static_cast<const int16_t*>(info.buffer);
  if (!silent_) tick->samples.assign(buffer, buffer + samples);
  tick->status = SoundPlayStatus{uint32_t(info.pos), uint32_t(info.pattern), uint32_t(info.row)};
  return true;
}

void ModuleMixer::MixAhead() {
  for (;;) {
    {
      std::unique_lock lock(aheadMutex_);
      aheadChanged_.wait(lock, [this] { return aheadStop_ || aheadTicks_.size() < AheadTicks; });
      if (aheadStop_) return;
    }
    MixedTick tick;
    tick.end = !PlayTick(&tick);
    const bool end = tick.end;
    {
      std::lock_guard lock(aheadMutex_);
      aheadTicks_.push_back(std::move(tick));
    }
    aheadChanged_.notify_all();
    if (end) return;
  }
}

bool ModuleMixer::MixTick() {
  if (!module_ || ended_) return false;
  MixedTick tick;
  if (ahead_.joinable()) {
    std::unique_lock lock(aheadMutex_);
    aheadChanged_.wait(lock, [this] { return !aheadTicks_.empty(); });
    tick = std::move(aheadTicks_.front());
    aheadTicks_.pop_front();
    lock.unlock();
    aheadChanged_.notify_all();
  } else {
    tick.end = !PlayTick(&tick);
  }
  if (tick.end) {
    ended_ = true;
    return false;
  }
  pending_ = std::move(tick.samples);
  pendingFrames_ = tick.frames;
  pendingTaken_ = 0;
  if (ticks_.size() == ticks_.capacity() && firstTick_ > 0) {
    ticks_.erase(ticks_.begin(), ticks_.begin() + ptrdiff_t(firstTick_));
    firstTick_ = 0;
  }
  ticks_.push_back(Tick{mixed_, tick.status});
  mixed_ += pendingFrames_;
  return true;
}

void ModuleMixer::Render(int16_t* out, size_t frames) {
  const size_t channels = size_t(Channels());
  size_t done = 0;  // frames
  while (done < frames) {
    if (pendingTaken_ == pendingFrames_ && !MixTick()) {
      if (out) std::fill(out + done * channels, out + frames * channels, int16_t(0));
      break;
    }
    const size_t take = std::min(frames - done, pendingFrames_ - pendingTaken_);
    if (out && silent_) {
      std::fill_n(out + done * channels, take * channels, int16_t(0));
    } else if (out) {
      std::memcpy(out + done * channels, pending_.data() + pendingTaken_ * channels,
                  take * channels * sizeof(int16_t));
    }
    pendingTaken_ += take;
    done += take;
  }
  handedOut_ += frames;
}

SoundPlayStatus ModuleMixer::StatusAt(uint64_t sample) const {
  const auto kept = ticks_.begin() + ptrdiff_t(firstTick_);
  if (kept == ticks_.end()) return first_;
  if (sample < kept->start) return kept->status;
  // The last tick that began at or before `sample`.
  auto after = std::upper_bound(kept, ticks_.end(), sample,
                                [](uint64_t s, const Tick& t) { return s < t.start; });
  return std::prev(after)->status;
}

void ModuleMixer::ForgetBefore(uint64_t sample) {
  while (ticks_.size() - firstTick_ > 1 && ticks_[firstTick_ + 1].start <= sample) ++firstTick_;
}
