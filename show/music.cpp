// The music shell: set-up of the music system, the module, and the frame clock its timer keeps.
#include "show/music.h"

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/dpmi.h"
#include "platform/sys.h"

namespace quillmere {

uint32_t RefreshRate = 0;
SoundModule MusicModule = nullptr;
SoundPlayHandle MusicPlayHandle = 0;
std::atomic<uint32_t> FrameCounter{0};
MusicPositionRecord MusicPosition = {0, 0};

namespace {

constexpr int KeyEsc = 27;
std::string ModuleFileName;  // for messages about the module

// The fatal path, with the text to print after "MIDAS error: ".
[[noreturn]] void MusicFatalText(const char* text) {
  SoundSetTextMode();
  std::printf("MIDAS error: %s\n", text);
  SoundClose();
  SysExit(1);
}

void SetTextModeThroughBios() {
  RealModeRegs regs{};
  regs.eax = 0x0003;
  DpmiRealModeInterrupt(0x10, regs);
}

}  // namespace

int InitMusic(const char* fileName) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  SoundStartup();
  if (!SoundConfig()) {
    if (SoundLastError() != 0) MusicFatal();
    std::printf("User exit!\n");
    return -1;
  }
  SetTextModeThroughBios();

  RefreshRate = SoundMeasureRefreshRate();
  if (RefreshRate == 0) {
    std::printf(
        "Warning! Unable to synchronize to display refresh!\n"
        "This can lead to problems in music output and flickering.\n"
        "This usually happens only when running under Windows 95 - please consider\n"
        "running DOS programs in DOS instead.\n\n"
        "Press Esc to quit or any other key to continue\n");
    int key = ConsoleReadKey();
    if (key == KeyEsc) return -1;
    // A key without an ASCII code arrives as 0 and its scancode; take both.
    if (key == 0) ConsoleReadKey();
    RefreshRate = 70000;
  }

  ConsoleClear();
  std::printf("Initializing MIDAS Digital Audio System\n");
  if (!SoundInit()) MusicFatal();
  std::printf("Loading music\n\n");
  MusicModule = SoundLoadModule(fileName);
  if (!MusicModule) MusicFatal();
  ModuleFileName = fileName;
  return 0;
}

void RequireSongPosition(uint32_t position) {
  SoundModuleInfo info;
  if (!SoundGetModuleInfo(MusicModule, &info)) MusicFatal();
  // The song's order walked with its jumps, breaks and loops: a song that loops or stops
  // before the position the last scene waits for would never end the show.
  const SongWalk& walk = info.walk;
  if (info.songLength > position && (!walk.valid || walk.furthest >= position)) return;
  const uint32_t end = walk.valid ? walk.end : info.songLength - 1;
  const bool loops = walk.valid && walk.loops;
  const std::string text = "the song of " + ModuleFileName + (loops ? " loops at position " : " ends at position ") +
                           std::to_string(end) + ", but the show waits for position " + std::to_string(position);
  MusicFatalText(text.c_str());
}

void StartMusic() {
  if (!SoundSetTimerCallbacks(RefreshRate, false, FrameTick, nullptr, nullptr)) MusicFatal();
  MusicPlayHandle = SoundPlayModule(MusicModule, true);
  if (MusicPlayHandle == 0) MusicFatal();
}

void StopMusic() {
  if (!SoundStopModule(MusicPlayHandle)) MusicFatal();
  if (!SoundFreeModule(MusicModule)) MusicFatal();
  MusicModule = nullptr;
  if (!SoundRemoveTimerCallbacks()) MusicFatal();
  if (!SoundClose()) MusicFatal();
}

// The timer's callback: one increment, nothing else (it runs in interrupt context). Only its
// visibility matters to WaitFrame, not its order against other memory.
void FrameTick() { FrameCounter.fetch_add(1, std::memory_order_relaxed); }

void WaitFrame() {
  const uint32_t start = FrameCounter;
  while (FrameCounter == start) SysIdle();
}

void ReadMusicPosition() {
  SoundPlayStatus status;
  if (!SoundGetPlayStatus(MusicPlayHandle, &status)) MusicFatal();
  MusicPosition.position = status.position;
  MusicPosition.row = status.row;
}

void MusicFatal() { MusicFatalText(SoundErrorMessage(SoundLastError())); }

}  // namespace quillmere
