// ffmpeg runs as a child with an argument vector (no shell), once: it reads raw 5-6-5 pictures
// on its standard input and the sound on descriptor 3, each from a pipe of its own, and writes
// the finished file. ffmpeg reads each of its inputs on a thread of its own, so a pipe that is
// full never holds back the other; the pipes and its queues hold seconds of either, more than
// the encoders look ahead. The inputs are not probed (their formats are given): probing reads
// seconds of one input before the other is opened, and the capture, which feeds both in step,
// would wait for ever on the full pipe of the other.
#include "tools/capture/video.h"

#include "tools/capture/output_path.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

// Starts `args` with its standard input from `pictures` and descriptor 3 from `sound`. The
// child gets a process group of its own, so that a Ctrl+C at the terminal reaches the capture
// only, which then ends the encoder itself, and the default handling of the signals the
// capture changes. The pid or -1.
pid_t Spawn(const std::vector<std::string>& args, int pictures, int sound, int messages) {
  std::string program = FindOnPath(args[0].c_str());
  if (program.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pictures, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sound, 3);
  posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                            POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool WaitSucceeded(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The writing end of a new pipe, with room for `bytes` where the system allows, so that the
// capture and the encoder seldom wait on each other; the reading end in `readEnd`.
FILE* OpenPipe(int bytes, int* readEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  fcntl(fds[1], F_SETPIPE_SZ, bytes);
  FILE* input = fdopen(fds[1], "wb");
  if (!input) {
    close(fds[0]);
    close(fds[1]);
    return nullptr;
  }
  *readEnd = fds[0];
  return input;
}

// The encoding of each preset: codecs, their settings and the container.
void AddPresetArguments(VideoPreset preset, std::vector<std::string>* args) {
  switch (preset) {
    case VideoPreset::Web:
      // x264's "medium" speed with a cap on the rate: the buffer keeps any stretch of the file
      // within 8 Mbit/s, so the whole show averages below it too; the keyframe every two
      // seconds lets a player seek.
      args->insert(args->end(),
                   {"-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-crf", "20",
                    "-maxrate", "7500k", "-bufsize", "15M", "-g", "140", "-threads", "0",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k",
                    "-movflags", "+faststart", "-f", "mp4"});
      break;
    case VideoPreset::Archive:
      // FFV1 keeps the pictures' RGB exactly (5-6-5 widened by bit repetition, narrowed back by
      // dropping the low bits) and FLAC the samples.
      args->insert(args->end(), {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slices", "4",
                                 "-slicecrc", "1", "-threads", "0", "-pix_fmt", "bgr0",
                                 "-c:a", "flac", "-f", "matroska"});
      break;
    case VideoPreset::Fast:
      // x264's fastest preset at the same quality: on these pictures it matches the PSNR of
      // "veryfast" at several times the speed, for files about half as large again; its
      // threads take every core.
      args->insert(args->end(),
                   {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-threads", "0",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k",
                    "-movflags", "+faststart", "-f", "mp4"});
      break;
  }
}

}  // namespace

void PresetSize(VideoPreset preset, int* width, int* height) {
  switch (preset) {
    case VideoPreset::Web:
      // Each of the show's pixels 5 wide and 6 tall: the exact sharp scale at 4:3.
      *width = 1600;
      *height = 1200;
      return;
    case VideoPreset::Archive:
      *width = 320;
      *height = 200;
      return;
    case VideoPreset::Fast:
      break;
  }
  *width = 1440;
  *height = 1080;
}

bool VideoEncoderAvailable() { return !FindOnPath("ffmpeg").empty(); }

VideoEncoder::~VideoEncoder() {
  if (IsOpen()) Abandon();
}

bool VideoEncoder::Open(const std::string& path, int width, int height, int fps,
                        const VideoSettings& settings) {
  if (IsOpen() || width <= 0 || height <= 0 || fps <= 0) return false;
  const OutputPath out = ChooseOutputPath(path);
  path_ = out.final;
  temp_ = out.temp;
  inPlace_ = out.InPlace();
  width_ = width;
  height_ = height;
  fps_ = fps;
  held_.clear();
  taken_ = 0;
  frames_ = 0;
  soundFrames_ = 0;
  failed_ = false;
  soundFailed_ = false;

  // The destination is tried before any work: a folder that is missing or not writable, or a
  // directory in the file's place, fails now rather than after the whole show.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "quillmere-capture: cannot write %s: it is a directory\n", path.c_str());
    return false;
  }
  const int probe = open(temp_.c_str(), O_WRONLY | O_CREAT | (inPlace_ ? 0 : O_TRUNC) | O_CLOEXEC, 0666);
  if (probe < 0) {
    std::fprintf(stderr, "quillmere-capture: cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    temp_.clear();
    return false;
  }
  close(probe);
  // A dead encoder must show up as a write error, not end the capture with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  int outWidth = settings.width, outHeight = settings.height;
  if (outWidth <= 0 || outHeight <= 0) PresetSize(settings.preset, &outWidth, &outHeight);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // The scaler's threads share out the rows of each picture; nearest-neighbour rows do not
  // depend on each other, so the pictures are the same whatever their number. A few take it off
  // the encoder's feeding thread, which held back the whole encoding; more only add wake-ups.
  std::string filter = "setdar=4/3";
  if (outWidth != width || outHeight != height)
    filter = "scale=" + std::to_string(outWidth) + ":" + std::to_string(outHeight) +
             ":flags=neighbor:threads=4," + filter;
  std::vector<std::string> args = {
      "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
      "-thread_queue_size", "64", "-probesize", "32", "-analyzeduration", "0",
      "-f", "rawvideo", "-pixel_format", "rgb565le", "-video_size", size,
      "-framerate", std::to_string(fps), "-i", "pipe:0",
      "-thread_queue_size", "1024", "-probesize", "32", "-analyzeduration", "0",
      "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "pipe:3",
      "-map", "0:v", "-map", "1:a", "-vf", filter, "-r", std::to_string(fps)};
  AddPresetArguments(settings.preset, &args);
  if (inPlace_) {
    // A device or a pipe cannot be read back to move the index to the front.
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-movflags") args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
  }
  args.push_back(temp_);

  int picturesEnd = -1, soundEnd = -1, messages[2] = {-1, -1};
  pipe_ = OpenPipe(1 << 20, &picturesEnd);
  soundPipe_ = pipe_ ? OpenPipe(1 << 20, &soundEnd) : nullptr;
  if (soundPipe_ && pipe2(messages, O_CLOEXEC) == 0)
    pid_ = Spawn(args, picturesEnd, soundEnd, messages[1]);
  for (int fd : {picturesEnd, soundEnd, messages[1]})
    if (fd >= 0) close(fd);
  if (pid_ > 0) watcher_ = std::thread(&VideoEncoder::WatchMessages, this, messages[0], pid_);
  else if (messages[0] >= 0) close(messages[0]);
  if (pid_ <= 0) {
    std::fprintf(stderr, "quillmere-capture: cannot start ffmpeg\n");
    Abandon();
    return false;
  }
  return true;
}

void VideoEncoder::AddFrame(const uint16_t* rgb565, int width, int height) {
  if (!IsOpen() || failed_) return;
  const size_t count = size_t(width_) * size_t(height_);
  std::vector<uint16_t> frame(count);
  for (int y = 0; y < height_; ++y) {
    const uint16_t* row = rgb565 + size_t(y * height / height_) * size_t(width);
    for (int x = 0; x < width_; ++x) {
      uint16_t p = width == width_ ? row[x] : row[x * width / width_];
      if constexpr (std::endian::native != std::endian::little) p = uint16_t(p << 8 | p >> 8);
      frame[size_t(y) * size_t(width_) + size_t(x)] = p;
    }
  }
  {
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(frame));
  }
  ++taken_;
  WriteHeldFrames(false);
}

bool VideoEncoder::WriteHeldFrames(bool all) {
  // More than five seconds ahead of the sound: the sound has stopped coming (a capture
  // without it), and the pictures go on alone rather than fill the memory.
  const size_t mostHeld = size_t(5 * fps_);
  for (;;) {
    std::vector<uint16_t> frame;
    {
      std::lock_guard lock(mutex_);
      if (held_.empty()) return true;
      const uint64_t soundNeeded = (frames_ + 1) * 44100 / uint64_t(fps_);
      if (!all && soundFrames_ < soundNeeded && held_.size() <= mostHeld) return true;
      frame = std::move(held_.front());
      held_.pop_front();
    }
    if (failed_ || std::fwrite(frame.data(), sizeof(uint16_t), frame.size(), pipe_) != frame.size()) {
      if (!failed_.exchange(true))
        std::fprintf(stderr, "\nquillmere-capture: ffmpeg stopped taking pictures\n");
      return false;
    }
    std::lock_guard lock(mutex_);
    ++frames_;
  }
}

void VideoEncoder::AddAudio(const int16_t* samples, size_t frames) {
  if (!IsOpen() || soundFailed_ || frames == 0) return;
  // Written as they are: the encoder reads little-endian samples, the only order the show's
  // x86-64 host has.
  static_assert(std::endian::native == std::endian::little);
  const size_t count = frames * 2;
  if (std::fwrite(samples, sizeof(int16_t), count, soundPipe_) != count) {
    soundFailed_ = true;
    std::fprintf(stderr, "\nquillmere-capture: ffmpeg stopped taking the sound\n");
    return;
  }
  // The stdio buffer goes out now: the pictures held for this sound follow it.
  if (std::fflush(soundPipe_) != 0) soundFailed_ = true;
  std::lock_guard lock(mutex_);
  soundFrames_ += frames;
}

void VideoEncoder::WatchMessages(int fd, pid_t pid) {
  FILE* in = fdopen(fd, "r");
  if (!in) {
    close(fd);
    return;
  }
  char line[1024];
  bool first = true;
  while (std::fgets(line, sizeof line, in)) {
    std::fprintf(stderr, "%sffmpeg: %s", first ? "\n" : "", line);
    if (first) {
      failed_ = true;
      // Not reaped before this thread ends (Reap joins it first), so the pid is still ffmpeg's.
      kill(pid, SIGKILL);
    }
    first = false;
  }
  std::fclose(in);
}

bool VideoEncoder::Reap() {
  if (watcher_.joinable()) watcher_.join();
  const bool ok = pid_ > 0 && WaitSucceeded(pid_);
  pid_ = -1;
  return ok;
}

bool VideoEncoder::Close() {
  if (!IsOpen()) return false;
  bool ok = WriteHeldFrames(true) && !failed_ && !soundFailed_;
  // With no sound at all the encoder finds an empty sound input and writes the pictures only.
  for (FILE** input : {&soundPipe_, &pipe_}) {
    if (*input) ok &= std::fclose(*input) == 0;
    *input = nullptr;
  }
  ok &= Reap();
  ok &= !failed_;
  if (ok && frames_ == 0) {
    std::fprintf(stderr, "quillmere-capture: no pictures to encode\n");
    ok = false;
  } else if (!ok) {
    std::fprintf(stderr, "quillmere-capture: ffmpeg could not write %s\n", path_.c_str());
  } else if (!inPlace_ && std::rename(temp_.c_str(), path_.c_str()) != 0) {
    std::fprintf(stderr, "quillmere-capture: cannot write %s: %s\n", path_.c_str(),
                 std::strerror(errno));
    ok = false;
  } else {
    temp_.clear();
  }
  Abandon();
  return ok;
}

void VideoEncoder::Abandon() {
  if (pid_ > 0) kill(pid_, SIGKILL);
  Reap();
  for (FILE** input : {&pipe_, &soundPipe_}) {
    if (*input) std::fclose(*input);
    *input = nullptr;
  }
  held_.clear();
  if (!temp_.empty() && !inPlace_) unlink(temp_.c_str());
  temp_.clear();
}
