// ffmpeg runs as a child with an argument vector (no shell), three times. While the capture
// runs, one reads raw 5-6-5 pictures from a pipe and writes H.264 to a temporary file, and a
// second reads the sound from another pipe and writes AAC beside it; at the end a third copies
// both streams into the final MP4. Each encoder has one writer and one input, so neither can
// wait on the other's data, and the sound is encoded while the pictures are, not after them.
#include "tools/capture/video.h"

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

constexpr int OutputWidth = 1440, OutputHeight = 1080;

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

// Starts `args` with its standard input from `stdinFd` (or /dev/null when -1); the pid or -1.
pid_t Spawn(const std::vector<std::string>& args, int stdinFd, int closeInChild) {
  std::string program = FindOnPath(args[0].c_str());
  if (program.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, stdinFd);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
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

}  // namespace

bool VideoEncoderAvailable() { return !FindOnPath("ffmpeg").empty(); }

VideoEncoder::~VideoEncoder() {
  if (IsOpen()) Abandon();
}

bool VideoEncoder::Open(const std::string& path, int width, int height, int fps) {
  if (IsOpen() || width <= 0 || height <= 0 || fps <= 0) return false;
  path_ = path;
  width_ = width;
  height_ = height;
  fps_ = fps;
  frames_ = 0;
  soundFrames_ = 0;
  failed_ = false;
  soundFailed_ = false;

  char dir[] = "/tmp/quillmere-video-XXXXXX";
  if (!mkdtemp(dir)) {
    std::fprintf(stderr, "quillmere-capture: cannot create a temporary directory: %s\n",
                 std::strerror(errno));
    return false;
  }
  tempDir_ = dir;
  videoTemp_ = tempDir_ + "/pictures.mp4";
  audioTemp_ = tempDir_ + "/sound.m4a";
  // A dead encoder must show up as a write error, not end the capture with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // The scaler's threads share out the rows of each picture; nearest-neighbour rows do not
  // depend on each other, so the pictures are the same whatever their number. A few take it off
  // the encoder's feeding thread, which held back the whole encoding; more only add wake-ups.
  const std::string scale = "scale=" + std::to_string(OutputWidth) + ":" +
                            std::to_string(OutputHeight) + ":flags=neighbor:threads=4,setsar=1";
  pid_ = StartEncoder(
      {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
       "-f", "rawvideo", "-pixel_format", "rgb565le", "-video_size", size,
       "-framerate", std::to_string(fps), "-i", "pipe:0",
       // x264's fastest preset at the same quality: on these pictures it matches the PSNR of
       // "veryfast" at several times the speed, for files about half as large again; its
       // threads take every core.
       "-vf", scale, "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-threads", "0",
       "-pix_fmt", "yuv420p", "-r", std::to_string(fps), "-an", videoTemp_},
      1 << 20, &pipe_);
  if (pid_ > 0) {
    soundPid_ = StartEncoder({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                              "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "pipe:0",
                              "-c:a", "aac", "-b:a", "192k", audioTemp_},
                             1 << 16, &soundPipe_);
  }
  if (pid_ <= 0 || soundPid_ <= 0) {
    std::fprintf(stderr, "quillmere-capture: cannot start ffmpeg\n");
    Abandon();
    return false;
  }
  return true;
}

// Starts one encoder reading its standard input from a new pipe, whose writing end (with room
// for `pipeBytes` where the system allows, so that the capture and the encoder seldom wait on
// each other) is returned in `input`. The pid, or -1.
pid_t VideoEncoder::StartEncoder(const std::vector<std::string>& args, int pipeBytes,
                                 FILE** input) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // -nostdin stops ffmpeg reading keys from the terminal; its input still comes on fd 0.
  const pid_t pid = Spawn(args, fds[0], fds[1]);
  close(fds[0]);
  if (pid <= 0) {
    close(fds[1]);
    return -1;
  }
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETPIPE_SZ, pipeBytes);
  *input = fdopen(fds[1], "wb");
  if (*input == nullptr) {
    close(fds[1]);
    WaitSucceeded(pid);
    return -1;
  }
  return pid;
}

void VideoEncoder::AddFrame(const uint16_t* rgb565, int width, int height) {
  if (!IsOpen() || failed_) return;
  const size_t count = size_t(width_) * size_t(height_);
  const uint16_t* frame = rgb565;
  if (width != width_ || height != height_ || std::endian::native != std::endian::little) {
    scaled_.resize(count);
    for (int y = 0; y < height_; ++y) {
      const uint16_t* row = rgb565 + size_t(y * height / height_) * size_t(width);
      for (int x = 0; x < width_; ++x) {
        uint16_t p = row[x * width / width_];
        if constexpr (std::endian::native != std::endian::little) p = uint16_t(p << 8 | p >> 8);
        scaled_[size_t(y) * size_t(width_) + size_t(x)] = p;
      }
    }
    frame = scaled_.data();
  }
  if (std::fwrite(frame, sizeof(uint16_t), count, pipe_) != count) {
    failed_ = true;
    std::fprintf(stderr, "\nquillmere-capture: ffmpeg stopped taking pictures\n");
    return;
  }
  ++frames_;
  if (frames_ % 35 == 0) Progress(false);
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
  soundFrames_ += frames;
}

void VideoEncoder::Progress(bool last) {
  const double seconds = double(frames_) / fps_;
  std::fprintf(stderr, "\rvideo: %llu frames, %d:%05.2f%s", static_cast<unsigned long long>(frames_),
               int(seconds) / 60, seconds - 60 * (int(seconds) / 60), last ? "\n" : "");
}

bool VideoEncoder::Close() {
  if (!IsOpen()) return false;
  bool ok = !failed_;
  if (pipe_) ok &= std::fclose(pipe_) == 0;
  pipe_ = nullptr;
  ok &= WaitSucceeded(pid_);
  pid_ = -1;
  // With no sound at all the sound encoder has nothing to write, and its end says nothing.
  bool soundOk = !soundFailed_;
  if (soundPipe_) soundOk &= std::fclose(soundPipe_) == 0;
  soundPipe_ = nullptr;
  soundOk &= WaitSucceeded(soundPid_);
  soundPid_ = -1;
  if (soundFrames_ > 0) ok &= soundOk;
  Progress(true);
  if (ok && frames_ == 0) {
    std::fprintf(stderr, "quillmere-capture: no pictures to encode\n");
    ok = false;
  }
  if (ok) {
    std::fprintf(stderr, "video: writing %s\n", path_.c_str());
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                      "-y", "-i", videoTemp_};
    if (soundFrames_ > 0) args.insert(args.end(), {"-i", audioTemp_, "-map", "0:v", "-map", "1:a"});
    args.insert(args.end(), {"-c", "copy", "-movflags", "+faststart", path_});
    pid_t mux = Spawn(args, -1, -1);
    ok = mux > 0 && WaitSucceeded(mux);
    if (!ok) std::fprintf(stderr, "quillmere-capture: ffmpeg could not write %s\n", path_.c_str());
  } else {
    std::fprintf(stderr, "quillmere-capture: the video encoding failed\n");
  }
  Abandon();
  return ok;
}

// Removes the temporary files; stops the encoders still running.
void VideoEncoder::Abandon() {
  for (FILE** input : {&pipe_, &soundPipe_}) {
    if (*input) std::fclose(*input);
    *input = nullptr;
  }
  for (pid_t* pid : {&pid_, &soundPid_}) {
    if (*pid > 0) WaitSucceeded(*pid);
    *pid = -1;
  }
  if (!videoTemp_.empty()) unlink(videoTemp_.c_str());
  if (!audioTemp_.empty()) unlink(audioTemp_.c_str());
  if (!tempDir_.empty()) rmdir(tempDir_.c_str());
  videoTemp_.clear();
  audioTemp_.clear();
  tempDir_.clear();
}
