// The music system on the headless machine. The timer is a client of the virtual clock, and the
// module's samples are taken lazily, up to the current virtual time, whenever someone asks (a
// tick, a status read, a stop); libxmp mixes them a few ticks ahead on the mixer's thread. A
// sample lasts `fps` clock units, so a status read at time t reports the tick of libxmp that
// sample t / fps belongs to. When no sound is written, libxmp plays the ticks unmixed: the
// same ticks and positions, no samples.
#include "platform/null/sound_headless.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "platform/core/machine_info.h"
#include "platform/core/sound_core.h"
#include "platform/dpmi.h"
#include "platform/null/headless.h"
#include "platform/null/headless_clock.h"

namespace {

constexpr int OutputRate = 44100;
constexpr uint64_t UnitsPerRefresh = 44100;  // clock units per refresh, whatever the fps
constexpr size_t SilenceBlock = 4096;         // sample frames

struct HeadlessSound final : HeadlessClockClient {
  uint32_t fps = 70;  // clock units per sample
  std::function<void(const int16_t*, size_t)> onAudio;

  bool attached = false;
  bool initialised = false;

  // The output stream, in sample frames from virtual time 0. What reaches onAudio is the
  // stretch the pictures cover: from the start of the refresh in which graphics mode began
  // (known once the first refresh of graphics mode has passed) to the last refresh boundary
  // before the sound is closed, so a capture's sound is exactly as long as its pictures.
  uint64_t produced = 0;         // frames computed
  // Computed, not yet handed on or dropped: at most a refresh and a sample once the pictures
  // have begun. Room for a second of it is made when the sound starts, so that the queue does
  // not allocate while the show plays.
  std::vector<int16_t> waiting;
  uint64_t delivered = 0;        // frames handed on or dropped
  uint64_t handed = 0;           // frames handed to onAudio
  bool originKnown = false;
  uint64_t origin = 0;           // first frame the pictures cover
  // The pauses: silence of `second` frames handed on before output frame `first`. Rarely more
  // than one waits; the room made when the sound starts keeps a resume from allocating.
  std::vector<std::pair<uint64_t, uint64_t>> silences;
  // A block of silence, handed on as often as a pause needs.
  std::vector<int16_t> zeros = std::vector<int16_t>(2 * SilenceBlock, 0);

  // Playback.
  ModuleMixer mixer;
  SoundPlayHandle handle = 0;
  SoundPlayHandle lastHandle = 0;
  uint64_t playStart = 0;  // output frame where the module's first sample sits

  // Timer.
  bool timer = false;
  uint64_t timerStart = 0;
  uint64_t ticks = 0;
  uint32_t rateMilliHz = 0;
  void (*tick)() = nullptr;

  uint64_t FrameAt(uint64_t clock) const { return clock / fps; }

  uint64_t NextEvent() override {
    if (!timer) return UINT64_MAX;
    // Tick n falls at timerStart + n / (rate / 1000) seconds, rounded up to a clock unit.
    uint64_t num = (ticks + 1) * HeadlessClockRate() * 1000;
    return timerStart + (num + rateMilliHz - 1) / rateMilliHz;
  }

  void RunUntil(uint64_t now) override {
    while (timer && NextEvent() <= now) {
      ++ticks;
      tick();
    }
    Deliver(FrameAt(now));
  }

  // The machine may have been reset since the last run; start from a clean registration.
  void Attach() {
    HeadlessClockDetach(this);
    HeadlessClockAttach(this);
    attached = true;
  }
  void Detach() {
    if (!attached) return;
    HeadlessClockDetach(this);
    attached = false;
  }

  // Computes the output up to (not including) frame `end`.
  void Produce(uint64_t end) {
    if (end <= produced) return;
    if (!onAudio) {
      // Nobody hears it: the song only goes on, unmixed (see SoundPlayModule).
      if (mixer.Active()) {
        uint64_t silent = playStart > produced ? std::min(end, playStart) - produced : 0;
        mixer.Advance(size_t(end - produced - silent));
        mixer.ForgetBefore(mixer.Rendered() > OutputRate ? mixer.Rendered() - OutputRate : 0);
      }
      produced = end;
      return;
    }
    size_t before = waiting.size();
    waiting.resize(before + size_t(end - produced) * 2, 0);
    int16_t* out = waiting.data() + before;
    if (mixer.Active()) {
      uint64_t silent = playStart > produced ? std::min(end, playStart) - produced : 0;
      out += silent * 2;
      size_t frames = size_t(end - produced - silent);
      if (frames) mixer.Render(out, frames);
      // Only the stretch from the last status read onwards is asked about again.
      mixer.ForgetBefore(mixer.Rendered() > OutputRate ? mixer.Rendered() - OutputRate : 0);
    }
    produced = end;
  }

  void Resumed(uint64_t at, uint64_t units) override {
    if (initialised && units >= fps) silences.push_back({FrameAt(at), units / fps});
  }

  // Frames before `end` leave `waiting`: handed to onAudio when `hand`, dropped otherwise, with
  // the pauses' silence in its places.
  void Pass(uint64_t end, bool hand) {
    for (;;) {
      while (!silences.empty() && silences.front().first <= delivered) {
        if (hand && onAudio) {
          for (uint64_t left = silences.front().second; left > 0;) {
            const size_t frames = size_t(std::min<uint64_t>(left, SilenceBlock));
            onAudio(zeros.data(), frames);
            left -= frames;
          }
          handed += silences.front().second;
        }
        silences.erase(silences.begin());
      }
      uint64_t stop = silences.empty() ? end : std::min(end, silences.front().first);
      if (stop <= delivered) return;
      PassFrames(stop, hand);
    }
  }

  void PassFrames(uint64_t end, bool hand) {
    if (end <= delivered) return;
    size_t frames = size_t(end - delivered);
    if (onAudio) {
      if (hand) {
        onAudio(waiting.data(), frames);
        handed += frames;
      }
      waiting.erase(waiting.begin(), waiting.begin() + ptrdiff_t(frames * 2));
    }
    delivered = end;
  }

  void FindOrigin() {
    if (originKnown) return;
    uint64_t refresh = HeadlessClockNow() / UnitsPerRefresh;
    uint64_t shown = HeadlessRefreshes();
    if (shown > 0) {
      originKnown = true;
      origin = FrameAt((refresh - shown) * UnitsPerRefresh);
    } else {
      // Graphics mode cannot begin before the refresh now under way.
      Pass(std::min(produced, FrameAt(refresh * UnitsPerRefresh)), false);
    }
  }

  // Computes up to `end` and hands on what lies before the last refresh boundary.
  void Deliver(uint64_t end) {
    if (!initialised) return;
    Produce(end);
    FindOrigin();
    if (!originKnown) return;
    uint64_t boundary = FrameAt(HeadlessClockNow() / UnitsPerRefresh * UnitsPerRefresh);
    Pass(std::min({end, origin, boundary}), false);
    Pass(std::min(end, boundary), true);
  }

  void Reset() {
    Detach();
    mixer.Stop();
    initialised = false;
    handle = 0;
    timer = false;
    produced = delivered = handed = 0;
    originKnown = false;
    origin = 0;
    waiting.clear();
    silences.clear();
  }
};

HeadlessSound Sound;

int AcceptKey() { return 13; }

}  // namespace

void HeadlessSoundShutdown() {
  if (Sound.initialised) SoundClose();
}

uint64_t HeadlessSoundSamplesDelivered() { return Sound.handed; }

bool SoundConfig() {
  if (!HeadlessAutoAccept()) {
    SoundSetError(SoundOk);
    return false;
  }
  // The viewer's Enter on Accept, with the dialog drawn as the window machine draws it.
  return SoundShowConfigScreen(true, AcceptKey);
}

uint32_t SoundMeasureRefreshRate() { return MachineRefreshMilliHz(); }

// The headless output is always 44100 Hz stereo, whatever was chosen, so that captures match
// their pictures; "No sound" gives silence at the same rate.
bool SoundInit() {
  if (Sound.initialised) {
    SoundSetError(SoundErrAlreadyInitialized);
    return false;
  }
  Sound.Reset();
  Sound.fps = uint32_t(HeadlessClockRate() / OutputRate);
  Sound.onAudio = HeadlessAudioSink();
  if (Sound.onAudio) Sound.waiting.reserve(2 * size_t(OutputRate));
  Sound.silences.reserve(64);
  Sound.initialised = true;
  Sound.Attach();
  Sound.Deliver(Sound.FrameAt(HeadlessClockNow()));
  return true;
}

bool SoundSetTimerCallbacks(uint32_t rateMilliHz, bool displaySync, void (*preVR)(),
                            void (*immediate)(), void (*inVR)()) {
  if (!SoundCheckTimerArguments(Sound.initialised, Sound.timer, rateMilliHz, displaySync, preVR,
                                immediate, inVR))
    return false;
  Sound.rateMilliHz = rateMilliHz;
  Sound.tick = preVR;
  Sound.ticks = 0;
  Sound.timerStart = HeadlessClockNow();
  Sound.timer = true;
  return true;
}

bool SoundRemoveTimerCallbacks() {
  if (!Sound.timer) {
    SoundSetError(SoundErrTimerNotInstalled);
    return false;
  }
  Sound.timer = false;
  Sound.tick = nullptr;
  return true;
}

SoundPlayHandle SoundPlayModule(SoundModule module, bool loop) {
  SoundModuleData* data = SoundCheckPlayArguments(Sound.initialised, module);
  if (!data) return 0;
  if (Sound.handle != 0 || data->playing) {
    SoundSetError(SoundErrModulePlaying);
    return 0;
  }
  // The module's first sample is the first one that starts at or after now.
  uint64_t now = HeadlessClockNow();
  Sound.Deliver(Sound.FrameAt(now));
  uint64_t first = std::max(Sound.produced, (now + Sound.fps - 1) / Sound.fps);
  // libxmp mixes on a thread of its own, ahead of the virtual clock: a capture's show thread
  // only copies the samples out. When no sound is written (no --wav or --video), nothing is
  // mixed: libxmp plays the ticks silently for their positions, on the show's thread.
  const bool heard = bool(Sound.onAudio);
  if (!Sound.mixer.Start(data, OutputRate, true, loop, HeadlessStartPosition(), heard, !heard))
    return 0;
  Sound.playStart = first;
  Sound.handle = ++Sound.lastHandle;
  if (Sound.handle == 0) Sound.handle = ++Sound.lastHandle;
  return Sound.handle;
}

bool SoundGetPlayStatus(SoundPlayHandle handle, SoundPlayStatus* status) {
  if (handle == 0 || handle != Sound.handle) {
    SoundSetError(SoundErrInvalidHandle);
    return false;
  }
  if (!status) {
    SoundSetError(SoundErrInvalidArgument);
    return false;
  }
  uint64_t heard = Sound.FrameAt(HeadlessClockNow());
  Sound.Deliver(heard);
  Sound.Produce(heard + 1);  // the sample being heard now must be mixed to be known
  *status = heard < Sound.playStart ? Sound.mixer.StatusAt(0)
                                    : Sound.mixer.StatusAt(heard - Sound.playStart);
  return true;
}

bool SoundStopModule(SoundPlayHandle handle) {
  if (handle == 0 || handle != Sound.handle) {
    SoundSetError(SoundErrInvalidHandle);
    return false;
  }
  // The module sounds up to the moment it is stopped; silence from there on.
  uint64_t now = Sound.FrameAt(HeadlessClockNow());
  Sound.Deliver(now);
  if (Sound.produced > now) {
    // A status read mixed one sample ahead; that sample is now silent.
    size_t extra = size_t(Sound.produced - now) * 2;
    std::fill(Sound.waiting.end() - ptrdiff_t(std::min(extra, Sound.waiting.size())),
              Sound.waiting.end(), int16_t(0));
  }
  Sound.mixer.Stop();
  Sound.handle = 0;
  return true;
}

bool SoundClose() {
  if (!Sound.initialised) {
    SoundSetError(SoundErrNotInitialized);
    return false;
  }
  if (Sound.handle) SoundStopModule(Sound.handle);
  Sound.timer = false;
  // The sound ends with the last whole refresh, as the pictures do.
  Sound.Deliver(Sound.FrameAt(HeadlessClockNow()));
  Sound.Detach();
  Sound.initialised = false;
  return true;
}
