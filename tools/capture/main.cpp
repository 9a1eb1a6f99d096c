// quillmere-capture: runs the show, or one scene, on the headless machine and writes what a
// viewer would have seen and heard.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "platform/core/png_file.h"
#include "platform/data_files.h"
#include "platform/machine.h"
#include "platform/null/headless.h"
#include "show/main_sequence.h"
#include "show/scene_table.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/video.h"
#include "tools/capture/wav_file.h"
#include "tools/capture/work_queue.h"

namespace {

CaptureOptions Options;
WavWriter Wav;
VideoEncoder Video;
uint64_t Refreshes = 0;  // of graphics mode, as the viewer saw them
FILE* Hashes = nullptr;
// The show's thread only copies each picture; the PNG and raw files are converted and written
// by `Pictures` (in any order, each to its own file), and the video's pictures and the hash
// lines by `Ordered`, one worker, in refresh order.
WorkQueue Pictures, Ordered;
using Picture = std::shared_ptr<const std::vector<uint16_t>>;

// 64-bit FNV-1a over the pixels' little-endian bytes: the same picture gives the same line.
uint64_t HashPixels(const uint16_t* pixels, int count) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (int i = 0; i < count; ++i) {
    for (uint8_t byte : {uint8_t(pixels[i] & 0xFF), uint8_t(pixels[i] >> 8)}) {
      hash ^= byte;
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

bool WriteHash(const std::string& label, const uint16_t* pixels, int width, int height) {
  if (std::fprintf(Hashes, "%s %dx%d %016llx\n", label.c_str(), width, height,
                   static_cast<unsigned long long>(HashPixels(pixels, width * height))) < 0) {
    std::fprintf(stderr, "quillmere-capture: cannot write %s: %s\n", Options.hashesPath.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// Every write and the close are checked: a full disk must not leave a capture with frames
// silently missing.
bool WriteRaw(const std::string& path, const uint16_t* pixels, int count) {
  std::vector<uint8_t> le(size_t(count) * 2);
  for (int i = 0; i < count; ++i) {
    le[2 * size_t(i)] = uint8_t(pixels[i] & 0xFF);
    le[2 * size_t(i) + 1] = uint8_t(pixels[i] >> 8);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(le.data(), 1, le.size(), f) == le.size();
  int error = errno;
  if (f && std::fclose(f) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    std::fprintf(stderr, "quillmere-capture: cannot write %s: %s\n", path.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

bool WritePicture(const std::string& base, const uint16_t* pixels, int width, int height) {
  if (!Options.pngDir.empty()) {
    std::vector<uint8_t> rgb = Pixels16ToRgb(pixels, width, height);
    const std::string path = Options.pngDir + base + ".png";
    if (!WritePngRgb(path.c_str(), rgb.data(), width, height, Options.pngLevel)) {
      std::fprintf(stderr, "quillmere-capture: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return Options.rawDir.empty() || WriteRaw(Options.rawDir + base + ".raw", pixels, width * height);
}

// The workers finish pictures out of order, but a capture that fails at one refresh must end
// there, as a written-in-turn one would: no picture after the failed one is left on disk.
struct PictureLog {
  std::mutex mutex;
  uint64_t firstFailed = UINT64_MAX;
  std::vector<std::pair<uint64_t, std::string>> written;  // refresh and base name
} Log;

constexpr uint64_t LastPicture = UINT64_MAX - 1;  // frame-last comes after every refresh

void RemovePicturesAfterFailure() {
  std::lock_guard lock(Log.mutex);
  for (const auto& [refresh, base] : Log.written) {
    if (refresh <= Log.firstFailed) continue;
    if (!Options.pngDir.empty()) unlink((Options.pngDir + base + ".png").c_str());
    if (!Options.rawDir.empty()) unlink((Options.rawDir + base + ".raw").c_str());
  }
  Log.written.clear();
}

// A failed write has printed its message; the capture ends as it would have at that frame.
void StopIfAWriteFailed() {
  if (Pictures.Failed() || Ordered.Failed()) std::exit(1);
}

void QueuePicture(uint64_t refresh, const std::string& base, const Picture& picture, int width,
                  int height) {
  Pictures.Add([=] {
    {
      std::lock_guard lock(Log.mutex);
      if (refresh > Log.firstFailed) return true;
    }
    const bool ok = WritePicture(base, picture->data(), width, height);
    std::lock_guard lock(Log.mutex);
    if (ok) Log.written.emplace_back(refresh, base);
    else Log.firstFailed = std::min(Log.firstFailed, refresh);
    return ok;
  });
}

void OnFrame(const uint16_t* pixels, int width, int height, uint64_t refresh) {
  StopIfAWriteFailed();
  Refreshes = refresh;
  const bool file = (!Options.pngDir.empty() || !Options.rawDir.empty()) &&
                    (refresh - 1) % Options.every == 0;
  if (!Video.IsOpen() && !Hashes && !file) return;
  auto picture = std::make_shared<const std::vector<uint16_t>>(pixels, pixels + width * height);
  if (Video.IsOpen() || Hashes) {
    Ordered.Add([=] {
      if (Video.IsOpen()) Video.AddFrame(picture->data(), width, height);
      return !Hashes || WriteHash(std::to_string(refresh), picture->data(), width, height);
    });
  }
  if (!file) return;
  char base[32];
  std::snprintf(base, sizeof base, "/frame-%06llu", static_cast<unsigned long long>(refresh));
  QueuePicture(refresh, base, picture, width, height);
}

void OnLeaveGraphics(const uint16_t* pixels, int width, int height) {
  StopIfAWriteFailed();
  if (!Hashes && Options.pngDir.empty() && Options.rawDir.empty()) return;
  auto picture = std::make_shared<const std::vector<uint16_t>>(pixels, pixels + width * height);
  if (Hashes) Ordered.Add([=] { return WriteHash("last", picture->data(), width, height); });
  if (!Options.pngDir.empty() || !Options.rawDir.empty())
    QueuePicture(LastPicture, "/frame-last", picture, width, height);
}

void OnAudio(const int16_t* samples, size_t frames) {
  if (Wav.IsOpen()) Wav.Append(samples, frames);
  if (Video.IsOpen()) Video.AddAudio(samples, frames);
}

// Finishes the sound and video files; false if either could not be written. Runs once, when
// the show returns or, through atexit, when it ends the process itself.
bool FinishFiles() {
  static bool finished = false, ok = true;
  if (finished) return ok;
  finished = true;
  // The pictures still queued are written first: the video and the hashes need all of them.
  if (!Pictures.Finish()) {
    RemovePicturesAfterFailure();
    ok = false;
  }
  ok &= Ordered.Finish();
  if (Wav.IsOpen() && !Wav.Close()) {
    std::fprintf(stderr, "quillmere-capture: cannot finish %s\n", Options.wavPath.c_str());
    ok = false;
  }
  if (Video.IsOpen() && !Video.Close()) ok = false;
  if (Hashes && std::fclose(Hashes) != 0) {
    std::fprintf(stderr, "quillmere-capture: cannot finish %s\n", Options.hashesPath.c_str());
    ok = false;
  }
  Hashes = nullptr;
  return ok;
}

void FinishFilesAtExit() {
  if (!FinishFiles()) _exit(1);
}

int RunShow() {
  return Options.scene.empty() ? quillmere::QuillmereMain()
                               : quillmere::RunSingleScene(Options.scene.c_str());
}

bool MakeDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "quillmere-capture: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  MachineClaimStandardStreams();
  std::string error;
  if (!ParseCaptureOptions(argc, argv, &Options, &error)) {
    std::fprintf(stderr, "quillmere-capture: %s\n%s", error.c_str(), CaptureUsage());
    return 2;
  }
  if (!Options.scene.empty()) {
    const quillmere::SceneDescriptor* scene = quillmere::FindScene(Options.scene.c_str());
    if (!scene) {
      std::fprintf(stderr, "quillmere-capture: no scene called \"%s\"\n", Options.scene.c_str());
      return 2;
    }
    if (!Options.positionGiven) Options.headless.startPosition = int(scene->startPosition);
  }
  if (!Options.pngDir.empty() && !MakeDirectory(Options.pngDir)) return 1;
  if (!Options.rawDir.empty() && !MakeDirectory(Options.rawDir)) return 1;
  if (!Options.videoPath.empty() && !VideoEncoderAvailable()) {
    std::fprintf(stderr, "quillmere-capture: --video needs ffmpeg, which is not installed\n");
    return 1;
  }
  if (!Options.hashesPath.empty() && !(Hashes = std::fopen(Options.hashesPath.c_str(), "w"))) {
    std::fprintf(stderr, "quillmere-capture: cannot write %s: %s\n", Options.hashesPath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!Options.wavPath.empty() && !Wav.Open(Options.wavPath.c_str())) {
    std::fprintf(stderr, "quillmere-capture: cannot write %s\n", Options.wavPath.c_str());
    return 1;
  }
  // The show opens its data in the current directory, as it did on DOS; the output paths
  // above were made absolute, so they still name the folder the tool was started from.
  if (!EnterData("quillmere-capture", Options.dataDir.c_str(), {"quilmere.dat", "floating.xm"}))
    return 1;

  // The show's display is 320 x 200; the encoder scales any other picture to it.
  if (!Options.videoPath.empty() && !Video.Open(Options.videoPath, 320, 200, int(Options.headless.fps)))
    return 1;

  // Twice as many pictures wait as there are workers: enough to keep every worker busy.
  if (!Options.pngDir.empty() || !Options.rawDir.empty())
    Pictures.Start(WorkQueue::DefaultThreads(), 2 * size_t(WorkQueue::DefaultThreads()));
  if (Video.IsOpen() || Hashes) Ordered.Start(1, 8);
  Options.headless.onFrame = OnFrame;
  Options.headless.onLeaveGraphics = OnLeaveGraphics;
  if (Wav.IsOpen() || Video.IsOpen()) Options.headless.onAudio = OnAudio;
  // The show may end the process itself (a fatal error); the files are finished either way.
  std::atexit(FinishFilesAtExit);
  HeadlessConfigure(Options.headless);
  int status = MachineRun(RunShow);
  if (!FinishFiles() && status == 0) status = 1;
  std::fprintf(stderr, "quillmere-capture: %llu refreshes of graphics mode (%.2f s at %u Hz)",
               static_cast<unsigned long long>(Refreshes), double(Refreshes) / Options.headless.fps,
               Options.headless.fps);
  if (!Options.wavPath.empty())
    std::fprintf(stderr, ", %zu sound frames", Wav.Frames());
  std::fprintf(stderr, "\n");
  return status;
}
