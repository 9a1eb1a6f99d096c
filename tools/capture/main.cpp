// quillmere-capture: runs the show, or one scene, on the headless machine and writes what a
// viewer would have seen and heard.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/png_file.h"
#include "platform/data_files.h"
#include "platform/machine.h"
#include "platform/null/headless.h"
#include "quillmere_version.h"
#include "show/main_sequence.h"
#include "show/scene_table.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/output_path.h"
#include "tools/capture/song_timeline.h"
#include "tools/capture/video.h"
#include "tools/capture/wav_file.h"
#include "tools/capture/work_queue.h"

namespace {

CaptureOptions Options;
WavWriter Wav;
VideoEncoder Video;
uint64_t Refreshes = 0;  // of graphics mode, as the viewer saw them
// The refreshes written: ClipFirst to ClipLast (0: to the end).
uint64_t ClipFirst = 1, ClipLast = 0;
uint64_t SoundFrames = 0;  // of the whole run so far, written or not
// Every output is written under its final name + ".part" and renamed when complete, so a
// failure or an interrupt never leaves a truncated file under a final name.
constexpr const char* PartSuffix = ".part";
FILE* Hashes = nullptr;
OutputPath HashesPath;
// The show's thread only copies each picture; the PNG and raw files are converted and written
// by `Pictures` (in any order, each to its own file), and the video's pictures and the hash
// lines by `Ordered`, one worker, in refresh order.
WorkQueue Pictures, Ordered;
using Picture = std::shared_ptr<const std::vector<uint16_t>>;
// The signal that asked the capture to stop, 0 while none has. The handler only sets it; the
// show's thread sees it at the next refresh or piece of sound and stops there.
std::atomic<int> StopSignal{0};
bool Finished = false;  // the outputs have been finished, kept or removed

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
bool WriteRaw(const std::string& path, const std::string& name, const uint16_t* pixels,
              int count) {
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
    std::fprintf(stderr, "quillmere-capture: cannot write %s: %s\n", name.c_str(),
                 std::strerror(error));
    return false;
  }
  return true;
}

// The picture's files under their temporary names; false (and none left) if one failed.
bool WritePictureParts(const std::string& base, const uint16_t* pixels, int width, int height) {
  const std::string png = Options.pngDir + base + ".png", raw = Options.rawDir + base + ".raw";
  if (!Options.pngDir.empty()) {
    std::vector<uint8_t> rgb = Pixels16ToRgb(pixels, width, height);
    if (!WritePngRgb((png + PartSuffix).c_str(), rgb.data(), width, height, Options.pngLevel)) {
      std::fprintf(stderr, "quillmere-capture: cannot write %s\n", png.c_str());
      unlink((png + PartSuffix).c_str());
      return false;
    }
  }
  if (!Options.rawDir.empty() &&
      !WriteRaw(raw + PartSuffix, raw, pixels, width * height)) {
    unlink((raw + PartSuffix).c_str());
    if (!Options.pngDir.empty()) unlink((png + PartSuffix).c_str());
    return false;
  }
  return true;
}

void ForEachPictureFile(const std::string& base, void (*action)(const std::string&)) {
  if (!Options.pngDir.empty()) action(Options.pngDir + base + ".png");
  if (!Options.rawDir.empty()) action(Options.rawDir + base + ".raw");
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
  for (const auto& [refresh, base] : Log.written)
    if (refresh > Log.firstFailed)
      ForEachPictureFile(base, [](const std::string& path) { unlink(path.c_str()); });
  Log.written.clear();
}

void QueuePicture(uint64_t refresh, const std::string& base, const Picture& picture, int width,
                  int height) {
  Pictures.Add([=] {
    {
      std::lock_guard lock(Log.mutex);
      if (refresh > Log.firstFailed) return true;
    }
    const bool ok = WritePictureParts(base, picture->data(), width, height);
    std::lock_guard lock(Log.mutex);
    if (!ok) {
      Log.firstFailed = std::min(Log.firstFailed, refresh);
    } else if (refresh > Log.firstFailed) {
      ForEachPictureFile(base, [](const std::string& path) { unlink((path + PartSuffix).c_str()); });
    } else {
      ForEachPictureFile(base, [](const std::string& path) {
        std::rename((path + PartSuffix).c_str(), path.c_str());
      });
      Log.written.emplace_back(refresh, base);
    }
    return ok;
  });
}

bool FinishHashes(bool keep) {
  if (!Hashes) return true;
  bool ok = std::fclose(Hashes) == 0;
  Hashes = nullptr;
  if (!ok) std::fprintf(stderr, "quillmere-capture: cannot finish %s\n", Options.hashesPath.c_str());
  if (HashesPath.InPlace()) return ok;
  if (ok && keep && std::rename(HashesPath.temp.c_str(), HashesPath.final.c_str()) != 0) {
    std::fprintf(stderr, "quillmere-capture: cannot write %s: %s\n", Options.hashesPath.c_str(),
                 std::strerror(errno));
    ok = false;
  }
  if (!ok || !keep) unlink(HashesPath.temp.c_str());
  return ok;
}

// A write failed (its message is printed): the capture ends as it would have at that frame.
// The pictures before the failed one stay, each a whole file; the sound, the video and the
// hashes, which would be cut short, are removed.
[[noreturn]] void FailCapture() {
  Finished = true;
  if (!Pictures.Finish()) RemovePicturesAfterFailure();
  Ordered.Finish();
  if (Wav.IsOpen() && Wav.Failed())
    std::fprintf(stderr, "quillmere-capture: cannot write %s: %s\n", Options.wavPath.c_str(),
                 std::strerror(Wav.Error() ? Wav.Error() : EIO));
  if (Video.Failed())
    std::fprintf(stderr, "quillmere-capture: cannot write %s: the encoding failed\n",
                 Options.videoPath.c_str());
  Wav.Discard();
  Video.Abandon();
  FinishHashes(false);
  std::fflush(stdout);
  _exit(1);
}

// Stopped by a signal: the pictures written so far stay, the sound so far gets its true
// header, the hash lines so far are kept; the unfinished video is removed.
[[noreturn]] void StopCapture(int sig) {
  Finished = true;
  if (!Pictures.Finish()) RemovePicturesAfterFailure();
  const bool ordered = Ordered.Finish();
  Video.Abandon();
  if (Wav.IsOpen() && !Wav.Close())
    std::fprintf(stderr, "quillmere-capture: cannot finish %s\n", Options.wavPath.c_str());
  FinishHashes(ordered);
  std::fflush(stdout);
  std::fprintf(stderr, "\nquillmere-capture: stopped by signal %d (%s) after %llu refreshes\n",
               sig, strsignal(sig), static_cast<unsigned long long>(Refreshes));
  _exit(128 + sig);
}

void StopIfAsked() {
  if (const int sig = StopSignal.load(std::memory_order_relaxed)) StopCapture(sig);
  if (Pictures.Failed() || Ordered.Failed() || Wav.Failed() || Video.Failed()) FailCapture();
}

// The stop signals this tool caught, written before the first handler is installed.
int CaughtSignals[3];
int CaughtCount = 0;

void OnStopSignal(int sig) {
  int none = 0;
  StopSignal.compare_exchange_strong(none, sig, std::memory_order_relaxed);
  // The clean stop waits for the next refresh, which a run stuck before it (a read that does
  // not return) never reaches: the next stop signal, of any of them, takes its default action.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int i = 0; i < CaughtCount; ++i) sigaction(CaughtSignals[i], &fallback, nullptr);
}

// SIGINT, SIGTERM and SIGHUP stop the capture cleanly, the first one of them; one ignored when
// the tool started (nohup, a background job) stays ignored.
void CatchStopSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    CaughtSignals[CaughtCount++] = sig;
  }
  for (int i = 0; i < CaughtCount; ++i) {
    const int sig = CaughtSignals[i];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

// One line on standard error, rewritten as the capture goes: how far it is, in refreshes and
// per cent of what the run will show, and the time left at the pace so far.
class ProgressLine {
 public:
  void Start(uint64_t expected) {
    on_ = true;
    expected_ = expected;
    start_ = std::chrono::steady_clock::now();
    // The first refresh is shown at once.
    last_ = start_ - std::chrono::seconds(1);
  }
  void Update(uint64_t done, bool final) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!final && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    char line[160];
    if (final) {
      std::snprintf(line, sizeof line, "capture: 100%%, %llu refreshes in %s",
                    static_cast<unsigned long long>(done), Clock(elapsed).c_str());
    } else if (expected_ > 0) {
      // The estimate comes from the song; the run's real end may be a little later.
      const uint64_t total = std::max(expected_, done + 1);
      const int percent = std::min(99, int(100 * done / total));
      const double left = done ? elapsed * double(total - done) / double(done) : 0;
      std::snprintf(line, sizeof line, "capture: %2d%%, %llu of about %llu refreshes, %s left",
                    percent, static_cast<unsigned long long>(done),
                    static_cast<unsigned long long>(total), Clock(left).c_str());
    } else {
      std::snprintf(line, sizeof line, "capture: %llu refreshes, %s",
                    static_cast<unsigned long long>(done), Clock(elapsed).c_str());
    }
    // Padded over the longer line before it.
    std::fprintf(stderr, "\r%-60s%s", line, final ? "\n" : "");
    std::fflush(stderr);
  }
  bool On() const { return on_; }

 private:
  static std::string Clock(double seconds) {
    const long whole = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
  }
  bool on_ = false;
  uint64_t expected_ = 0;
  std::chrono::steady_clock::time_point start_, last_;
} Progress;

// The refreshes the run will show, from the song's timing: the whole show lasts until the song
// passes the last position a scene waits for, after the loading; a scene, from its start
// position to its own last one. Esc held earlier ends it sooner. 0 when not known.
uint64_t ExpectedRefreshes() {
  const std::vector<double> starts = SongPositionStarts("floating.xm");
  const uint32_t fps = Options.headless.fps;
  uint64_t expected = 0, least = 1;
  auto at = [&](uint32_t position) { return position < starts.size() ? starts[position] : -1.0; };
  if (Options.scene.empty()) {
    const double end = at(quillmere::LastWaitedPosition());
    // The set-up's one-second pause comes before the music; the loading takes no time.
    constexpr double LoadingSeconds = 1.0;
    if (end >= 0) expected = uint64_t((end / 1000 + LoadingSeconds) * fps);
    // Esc is seen once the first scene plays.
    least = uint64_t(LoadingSeconds * fps);
  } else if (const quillmere::SceneDescriptor* scene =
                 quillmere::FindScene(Options.scene.c_str())) {
    const double begin = at(uint32_t(Options.headless.startPosition));
    const double end = at(quillmere::LastWaitedPosition(*scene));
    if (begin >= 0 && end > begin) expected = uint64_t((end - begin) / 1000 * fps);
  }
  for (const HeadlessKey& key : Options.headless.keys)
    if (key.scancode == 0x01 && key.hold) {
      const uint64_t stop = uint64_t(std::llround(key.seconds * fps));
      if (expected == 0 || stop < expected) expected = std::max(stop, least);
    }
  return expected;
}

bool InClip(uint64_t refresh) {
  return refresh >= ClipFirst && (ClipLast == 0 || refresh <= ClipLast);
}

void OnFrame(const uint16_t* pixels, int width, int height, uint64_t refresh) {
  StopIfAsked();
  Refreshes = refresh;
  Progress.Update(refresh, false);
  if (!InClip(refresh)) return;
  const bool file = (!Options.pngDir.empty() || !Options.rawDir.empty()) &&
                    (refresh - ClipFirst) % Options.every == 0;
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
  StopIfAsked();
  // A clip the show never reached has no last screen, and one cut by --to ends before it.
  if (Refreshes < ClipFirst || ClipLast) return;
  if (!Hashes && Options.pngDir.empty() && Options.rawDir.empty()) return;
  auto picture = std::make_shared<const std::vector<uint16_t>>(pixels, pixels + width * height);
  if (Hashes) Ordered.Add([=] { return WriteHash("last", picture->data(), width, height); });
  if (!Options.pngDir.empty() || !Options.rawDir.empty())
    QueuePicture(LastPicture, "/frame-last", picture, width, height);
}

// The first sound frame of refresh n's stretch (n from 0): the sound runs in step with the
// refreshes from graphics mode's start.
uint64_t SoundFrameAt(uint64_t refresh) { return refresh * 44100 / Options.headless.fps; }

void OnAudio(const int16_t* samples, size_t frames) {
  StopIfAsked();
  const uint64_t begin = SoundFrames, end = SoundFrames + frames;
  SoundFrames = end;
  const uint64_t from = std::max(begin, SoundFrameAt(ClipFirst - 1));
  const uint64_t to = ClipLast ? std::min(end, SoundFrameAt(ClipLast)) : end;
  if (from >= to) return;
  samples += 2 * (from - begin);
  frames = size_t(to - from);
  if (Wav.IsOpen()) Wav.Append(samples, frames);
  if (Video.IsOpen()) Video.AddAudio(samples, frames);
}

// Finishes the sound, video and hash files; false if any could not be written. Runs once, when
// the show returns or, through atexit, when it ends the process itself.
bool FinishFiles() {
  static bool ok = true;
  if (Finished) return ok;
  Finished = true;
  // The pictures still queued are written first: the video and the hashes need all of them.
  if (!Pictures.Finish()) {
    RemovePicturesAfterFailure();
    ok = false;
  }
  ok &= Ordered.Finish();
  if (!ok || Wav.Failed()) {
    if (Wav.Failed())
      std::fprintf(stderr, "quillmere-capture: cannot write %s: %s\n", Options.wavPath.c_str(),
                   std::strerror(Wav.Error() ? Wav.Error() : EIO));
    Wav.Discard();
    Video.Abandon();
    FinishHashes(false);
    return ok = false;
  }
  if (Wav.IsOpen() && !Wav.Close()) {
    std::fprintf(stderr, "quillmere-capture: cannot finish %s\n", Options.wavPath.c_str());
    ok = false;
  }
  if (Video.IsOpen() && !Video.Close()) ok = false;
  ok &= FinishHashes(true);
  return ok;
}

void FinishFilesAtExit() {
  if (const int sig = StopSignal.load()) StopCapture(sig);
  if (!FinishFiles()) _exit(1);
}

// Removes every output when the run showed nothing of the clip.
void DiscardFiles() {
  Finished = true;
  Pictures.Finish();
  Ordered.Finish();
  Wav.Discard();
  Video.Abandon();
  FinishHashes(false);
}

int RunShow() {
  return Options.scene.empty() ? quillmere::QuillmereMain()
                               : quillmere::RunSingleScene(Options.scene.c_str());
}

// The folder for --png or --raw, made if missing; a file is created and removed in it, so a
// folder that cannot be written fails before the first refresh.
bool PrepareDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "quillmere-capture: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "quillmere-capture: cannot write into %s: not a directory\n", dir.c_str());
    return false;
  }
  const std::string probe = dir + "/.quillmere-capture-" + std::to_string(getpid()) + PartSuffix;
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::fprintf(stderr, "quillmere-capture: cannot write into %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

// A file output's final name must not be a directory, which the rename at the end could not
// replace.
bool NotADirectory(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "quillmere-capture: cannot write %s: it is a directory\n", path.c_str());
    return false;
  }
  return true;
}

std::string SceneNames() {
  std::string names;
  for (const quillmere::ShowSlot& slot : quillmere::ShowSlots) {
    if (!slot.scene) continue;
    if (!names.empty()) names += ", ";
    names += slot.name;
  }
  return names;
}

// The scene asked for, with its start position unless one was given.
bool CheckScene() {
  const quillmere::SceneDescriptor* scene = quillmere::FindScene(Options.scene.c_str());
  if (!scene) {
    std::fprintf(stderr, "quillmere-capture: no scene called \"%s\"; the scenes are %s\n",
                 Options.scene.c_str(), SceneNames().c_str());
    return false;
  }
  if (!Options.positionGiven) Options.headless.startPosition = int(scene->startPosition);
  return true;
}

bool IsDevice(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

// Two outputs on one file would overwrite each other (a device such as /dev/null takes both).
bool DistinctOutputs() {
  const std::pair<const char*, const std::string*> files[] = {
      {"--wav", &Options.wavPath}, {"--video", &Options.videoPath}, {"--hashes", &Options.hashesPath}};
  for (size_t i = 0; i < std::size(files); ++i)
    for (size_t j = i + 1; j < std::size(files); ++j)
      if (!files[i].second->empty() && *files[i].second == *files[j].second &&
          !IsDevice(*files[i].second)) {
        std::fprintf(stderr, "quillmere-capture: %s and %s name the same file %s\n",
                     files[i].first, files[j].first, files[i].second->c_str());
        return false;
      }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  MachineClaimStandardStreams();
  std::string error;
  if (!ParseCaptureOptions(argc, argv, &Options, &error)) {
    std::fprintf(stderr, "quillmere-capture: %s\n(quillmere-capture --help lists the options)\n",
                 error.c_str());
    return 2;
  }
  if (Options.help) {
    std::fputs(CaptureUsage(), stdout);
    return 0;
  }
  if (Options.version) {
    std::printf("quillmere-capture %s\n", QM_VERSION);
    return 0;
  }
  // From here on a signal stops the capture cleanly, the outputs opened below included.
  CatchStopSignals();
  if (!Options.scene.empty() && !CheckScene()) return 2;
  if (!DistinctOutputs()) return 2;
  ClipFirst = FirstClipRefresh(Options);
  ClipLast = LastClipRefresh(Options);

  // Every destination is tried before the first refresh.
  if (!Options.pngDir.empty() && !PrepareDirectory(Options.pngDir)) return 1;
  if (!Options.rawDir.empty() && !PrepareDirectory(Options.rawDir)) return 1;
  for (const std::string* path : {&Options.wavPath, &Options.videoPath, &Options.hashesPath})
    if (!path->empty() && *path != "-" && !NotADirectory(*path)) return 1;
  if (!Options.videoPath.empty() && !VideoEncoderAvailable()) {
    std::fprintf(stderr, "quillmere-capture: --video needs ffmpeg, which is not installed\n");
    return 1;
  }
  if (!Options.hashesPath.empty()) {
    HashesPath = ChooseOutputPath(Options.hashesPath);
    if (!(Hashes = std::fopen(HashesPath.temp.c_str(), "w"))) {
      std::fprintf(stderr, "quillmere-capture: cannot write %s: %s\n", Options.hashesPath.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  if (Options.wavPath == "-") {
    // The sound takes standard output; everything the show prints goes to standard error.
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0 || !Wav.OpenStream(fd)) {
      std::fprintf(stderr, "quillmere-capture: cannot write the sound to standard output\n");
      FinishHashes(false);
      return 1;
    }
  } else if (!Options.wavPath.empty() && !Wav.Open(Options.wavPath)) {
    std::fprintf(stderr, "quillmere-capture: cannot write %s: %s\n", Options.wavPath.c_str(),
                 std::strerror(errno));
    FinishHashes(false);
    return 1;
  }
  // The show opens its data in the current directory, as it did on DOS; the output paths
  // above were made absolute, so they still name the folder the tool was started from.
  if (!EnterData("quillmere-capture", Options.dataDir.c_str(), {"quilmere.dat", "floating.xm"})) {
    DiscardFiles();
    return 1;
  }

  // The show's display is 320 x 200; the encoder scales any other picture to it.
  VideoSettings video{Options.videoPreset, Options.videoWidth, Options.videoHeight};
  if (!Options.videoPath.empty() &&
      !Video.Open(Options.videoPath, 320, 200, int(Options.headless.fps), video)) {
    DiscardFiles();
    return 1;
  }

  // A signal during the set-up is handled here, before the show starts.
  if (const int sig = StopSignal.load()) StopCapture(sig);
  const bool longCapture = !Options.pngDir.empty() || !Options.rawDir.empty() || Wav.IsOpen() ||
                           Video.IsOpen() || Hashes;
  if (longCapture && (Options.progress || isatty(STDERR_FILENO)))
    Progress.Start(ExpectedRefreshes());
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
  if (const int sig = StopSignal.load()) StopCapture(sig);
  // A scene whose music starts past the positions it plays to ends before its first picture:
  // that is no capture of it.
  if (status == 0 && Refreshes == 0 && !Options.scene.empty()) {
    const quillmere::SceneDescriptor* scene = quillmere::FindScene(Options.scene.c_str());
    std::fprintf(stderr,
                 "quillmere-capture: the %s scene showed no picture: its music started at song "
                 "position %d, past the positions it plays to (it begins at %u in the show)\n",
                 scene->name, Options.headless.startPosition, scene->startPosition);
    DiscardFiles();
    return 1;
  }
  if (Refreshes < ClipFirst) {
    DiscardFiles();
    std::fprintf(stderr,
                 "quillmere-capture: the run ended after %llu refreshes (%.2f s), before --from "
                 "(refresh %llu): nothing written\n",
                 static_cast<unsigned long long>(Refreshes), double(Refreshes) / Options.headless.fps,
                 static_cast<unsigned long long>(ClipFirst));
    return status ? status : 1;
  }
  if (!FinishFiles() && status == 0) status = 1;
  if (Progress.On()) Progress.Update(Refreshes, true);
  std::fprintf(stderr, "quillmere-capture: %llu refreshes of graphics mode (%.2f s at %u Hz)",
               static_cast<unsigned long long>(Refreshes), double(Refreshes) / Options.headless.fps,
               Options.headless.fps);
  if (!Options.wavPath.empty())
    std::fprintf(stderr, ", %zu sound frames", Wav.Frames());
  if (ClipFirst > 1 || ClipLast)
    std::fprintf(stderr, ", written: refreshes %llu to %llu",
                 static_cast<unsigned long long>(ClipFirst),
                 static_cast<unsigned long long>(ClipLast ? std::min(ClipLast, Refreshes) : Refreshes));
  std::fprintf(stderr, "\n");
  if (const int sig = StopSignal.load()) return 128 + sig;
  return status;
}
