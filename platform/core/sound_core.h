// The machine-independent half of the music system: error codes, the configuration and its
// set-up screen, XM loading and a mixer that remembers which song position every rendered
// sample belongs to. The window and headless machines build sound.h's output, timer and
// status calls on top of it.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound.h"

// Error codes, in the manner of the DOS sound kit: 0 is no error.
enum SoundError : int {
  SoundOk = 0,
  SoundErrUndefined,
  SoundErrOutOfMemory,
  SoundErrFileOpen,
  SoundErrFileRead,
  SoundErrInvalidModule,
  SoundErrNotInitialized,
  SoundErrAlreadyInitialized,
  SoundErrDeviceOpen,
  SoundErrInvalidHandle,
  SoundErrModulePlaying,
  SoundErrTimerInstalled,
  SoundErrTimerNotInstalled,
  SoundErrInvalidArgument,
  SoundErrPositionPastEnd,
  SoundErrorCount
};

// Sets the code that SoundLastError reports (machines and core alike).
void SoundSetError(int code);
// The same, with what the error was about: SoundErrorMessage(code) then gives the code's text
// followed by `detail` (" floating.xm: No such file or directory"), until the next error is set.
void SoundSetErrorAbout(int code, const std::string& detail);

// What the set-up screen chooses. Rates are in Hz.
struct SoundConfiguration {
  bool soundOutput = true;  // the system's audio output; false = no sound
  int mixingRate = 44100;
  bool stereo = true;
};
// The configuration in force (reset by SoundStartup, changed by SoundConfig).
SoundConfiguration& SoundCurrentConfiguration();
// Mixing rates the set-up screen offers, best first.
constexpr int SoundMixingRates[] = {44100, 22050, 11025};

// The set-up screen: draws a framed dialog into `textScreen` (80 x 25 cells of character and
// attribute, as at 0xB8000) and reads keys from `readKey` (getch convention: ASCII, or 0 then
// the scancode). Up/Down choose a line, Left/Right/Enter change it, Enter on Accept accepts.
// True with `config` changed when accepted; false with `config` untouched on Esc.
// `outputAvailable` false greys out the system output and starts on "No sound".
bool SoundRunConfigDialog(SoundConfiguration& config, bool outputAvailable, uint8_t* textScreen,
                          int (*readKey)());
// SoundConfig on either machine: the dialog on the real text screen with the text cursor hidden,
// the current configuration changed when accepted; the last error is 0 either way.
bool SoundShowConfigScreen(bool outputAvailable, int (*readKey)());

// A loaded module: one libxmp context holding it. `playing` is set while a play handle owns it.
struct SoundModuleData {
  void* context = nullptr;  // xmp_context
  bool playing = false;
  SongWalk walk;            // the song's order walked at load
};
// The argument checks both machines make before installing the timer and before playing,
// with the error code set when a check fails.
bool SoundCheckTimerArguments(bool initialised, bool installed, uint32_t rateMilliHz,
                              bool displaySync, void (*preVR)(), void (*immediate)(),
                              void (*inVR)());
// The module behind `module`, or null (error set) when sound is not running or the handle is bad.
SoundModuleData* SoundCheckPlayArguments(bool initialised, SoundModule module);

// Checks that the file is a complete XM (every declared pattern, instrument and sample lies
// inside it); the error code to report, or SoundOk.
int SoundValidateXm(const uint8_t* data, size_t size);

// Renders a module with libxmp and records, for every tick it mixed, the first sample of that
// tick and the song position, pattern and row it played. Sample indices count sample frames
// from the start of playback. Not thread-safe: the owner serialises its calls.
class ModuleMixer {
 public:
  ModuleMixer() { ticks_.reserve(ReservedTicks); }
  ModuleMixer(const ModuleMixer&) = delete;
  ModuleMixer& operator=(const ModuleMixer&) = delete;
  ~ModuleMixer() { StopMixingAhead(); }

  // Starts the player at `rate` Hz, mono or stereo, from song position `startPosition`. With
  // `ahead`, a thread of the mixer's own runs libxmp a little ahead of Render (a bounded number
  // of ticks): the same ticks in the same order, so the same samples and positions, computed
  // off the caller's thread. Between Start and Stop only that thread touches the context.
  // With `silent`, libxmp plays every tick (the same ticks, lengths and positions) at volume 0,
  // which leaves its voices unmixed, and Render gives silence: for a machine whose sound
  // nobody hears.
  bool Start(SoundModuleData* module, int rate, bool stereo, bool loop, int startPosition,
             bool ahead = false, bool silent = false);
  void Stop();
  bool Active() const { return module_ != nullptr; }
  int Channels() const { return stereo_ ? 2 : 1; }
  // Fills `frames` sample frames (interleaved when stereo); silence once a non-looping song
  // has ended or when stopped.
  void Render(int16_t* out, size_t frames);
  // Render without the samples: the song goes on by `frames`.
  void Advance(size_t frames) { Render(nullptr, frames); }
  // Sample frames handed out by Render since Start.
  uint64_t Rendered() const { return handedOut_; }
  // What was playing at sample `sample` (clamped to what has been rendered).
  SoundPlayStatus StatusAt(uint64_t sample) const;
  // Drops the history of ticks that ended before `sample` (keeps at least the last one).
  void ForgetBefore(uint64_t sample);

 private:
  struct Tick {
    uint64_t start;
    SoundPlayStatus status;
  };
  // One tick as libxmp mixed it; `end` when the song ended instead.
  struct MixedTick {
    std::vector<int16_t> samples;  // none when silent
    size_t frames = 0;
    SoundPlayStatus status{};
    bool end = false;
  };
  bool MixTick();
  bool PlayTick(MixedTick* tick);
  void MixAhead();
  void StopMixingAhead();

  // Mixing ahead: the thread fills `aheadTicks_` up to AheadTicks; MixTick takes from it.
  static constexpr size_t AheadTicks = 32;
  std::thread ahead_;
  std::mutex aheadMutex_;
  std::condition_variable aheadChanged_;
  std::deque<MixedTick> aheadTicks_;
  bool aheadStop_ = false;

  SoundModuleData* module_ = nullptr;
  bool stereo_ = true;
  bool silent_ = false;
  bool loop_ = true;
  bool ended_ = false;
  SoundPlayStatus first_{};
  // The history, oldest first, from ticks_[firstTick_] on. Forgetting moves the index, and
  // the kept ticks move down only when the vector is full, so a history that stays within the
  // room reserved when the mixer is made allocates nothing while a song plays.
  static constexpr size_t ReservedTicks = 4096;
  std::vector<Tick> ticks_;
  size_t firstTick_ = 0;
  std::vector<int16_t> pending_;  // the samples of the last tick (none when silent)
  size_t pendingFrames_ = 0;       // its length
  size_t pendingTaken_ = 0;        // frames of it handed out
  uint64_t mixed_ = 0;      // frames libxmp has produced
  uint64_t handedOut_ = 0;  // frames given to the caller
};
