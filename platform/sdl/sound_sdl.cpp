// The music system on the window machine: libxmp mixing into a short SDL audio buffer, and a
// timer thread of its own.
//
// SDL does not say which sample the speaker is playing, so the device clock is inferred from
// its requests: a device that consumes `rate` frames a second asks for frame F at about
// origin + F / rate, where `origin` is when it started. Each request gives one estimate of
// origin; a slow average of them removes the scheduling jitter, and a run of estimates far
// from the average (the device started late, or stalled and restarted) resets it. The frame
// being heard at time t is then (t - origin) x rate minus what is queued ahead of the speaker.
//
// The timer ticks on an absolute schedule (no accumulated sleeps) that is phase-locked to the
// device clock: each tick is moved at most a few microseconds towards where the device clock
// says it belongs, so over the whole show it keeps pace with the sound card's crystal rather
// than the processor's, without the jitter of the requests. A reset of the device clock (a
// stall) is a jump in the sound, not a change of pace: the timer does not follow it. With
// "No sound" the device clock is the monotonic clock and the mix is done lazily, as far as the
// status reads need it.
#include <SDL.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <cstdlib>

#include "platform/console.h"
#include "platform/core/machine_info.h"
#include "platform/core/sound_core.h"
#include "platform/dpmi.h"
#include "platform/sdl/window_machine.h"

namespace {

// About 23 ms at 44100 Hz (and at the lower rates, which get proportionally fewer frames).
constexpr int BufferFrames44k = 1024;
// A request this far from the average origin is a start-up or a stall, not jitter.
constexpr double OriginJumpNs = 15e6;
// The most a timer tick moves towards the device clock: 1.4 ms per second at 70 Hz, far more
// than any crystal drifts and far less than anyone sees.
constexpr double MaxTickSlewNs = 20e3;

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct SdlSound {
  std::mutex lock;  // guards everything below that the audio callback touches
  bool initialised = false;
  bool weStartedAudio = false;
  SDL_AudioDeviceID device = 0;
  int rate = 44100;
  int channels = 2;
  int bufferFrames = BufferFrames44k;
  int latencyFrames = 0;  // frames between "asked for" and "heard"

  // Device clock.
  uint64_t askedFrames = 0;     // frames handed to the device so far
  bool haveOrigin = false;
  double originNs = 0;          // smoothed monotonic time of frame 0
  int outliers = 0;             // consecutive requests far from the average
  double jumpsNs = 0;           // sum of the resets: origin - jumpsNs moves only by drift
  int64_t heardFloor = 0;       // reports never go backwards

  // Playback.
  ModuleMixer mixer;
  SoundPlayHandle handle = 0;
  SoundPlayHandle lastHandle = 0;
  uint64_t playStart = 0;        // device frame of the module's first sample
  std::vector<int16_t> scratch;  // lazy mixing without a device

  // Pauses: stretches of device frames that were silence in place of the module.
  struct Gap {
    uint64_t start, end;
  };
  bool paused = false;
  uint64_t gapStart = 0;         // the open gap's first frame, while paused
  std::vector<Gap> gaps;         // since the module started
  double timerShiftNs = 0;       // the gaps' length, for the timer to follow
  std::condition_variable resumed;

  // Timer.
  std::thread timerThread;
  std::atomic<bool> timerRunning{false};
  void (*tick)() = nullptr;
  double tickNs = 0;  // one timer period at the nominal device rate
  int64_t timerStartNs = 0;

  // The first origin counts as a jump too, so the steady origin starts at 0 whenever the
  // timer was installed.
  void ResetOrigin(double sample) {
    jumpsNs += sample - (haveOrigin ? originNs : 0.0);
    originNs = sample;
    haveOrigin = true;
    outliers = 0;
  }
  // The origin without its jumps, for the timer. Caller holds `lock`.
  double SteadyOriginNs() const { return originNs - jumpsNs; }

  // The frame being heard at monotonic time `now`. Caller holds `lock`.
  int64_t HeardFrame(int64_t now) {
    if (!haveOrigin) return -1;
    int64_t frame = int64_t((double(now) - originNs) * rate / 1e9) - latencyFrames;
    // Never ahead of what was actually handed out, never behind an earlier report.
    if (device) frame = std::min<int64_t>(frame, int64_t(askedFrames) - latencyFrames);
    frame = std::max(frame, heardFloor);
    heardFloor = frame;
    return frame;
  }

  // Device frames of the pauses in [from, to). Caller holds `lock`.
  uint64_t GapFrames(uint64_t from, uint64_t to) const {
    uint64_t total = 0;
    auto add = [&](uint64_t start, uint64_t end) {
      start = std::max(start, from);
      end = std::min(end, to);
      if (end > start) total += end - start;
    };
    for (const Gap& g : gaps) add(g.start, g.end);
    if (paused) add(gapStart, to);
    return total;
  }

  void Fill(int16_t* out, size_t frames) {
    size_t silent = 0;
    if (!mixer.Active() || paused) {
      silent = frames;
    } else if (playStart > askedFrames) {
      silent = size_t(std::min<uint64_t>(frames, playStart - askedFrames));
    }
    std::memset(out, 0, silent * size_t(channels) * sizeof(int16_t));
    if (silent < frames) mixer.Render(out + silent * size_t(channels), frames - silent);
    if (mixer.Active() && mixer.Rendered() > uint64_t(rate))
      mixer.ForgetBefore(mixer.Rendered() - uint64_t(rate));
  }

  // The device asks for the next frames: its request time fixes the device clock.
  void OnDevice(uint8_t* stream, int bytes) {
    int64_t now = MonotonicNs();
    std::lock_guard<std::mutex> guard(lock);
    size_t frames = size_t(bytes) / (sizeof(int16_t) * size_t(channels));
    double sample = double(now) - double(askedFrames) * 1e9 / rate;
    if (!haveOrigin) {
      ResetOrigin(sample);
    } else if (std::abs(sample - originNs) > OriginJumpNs) {
      // One late request is jitter; three in a row mean the device's timeline has moved.
      if (++outliers >= 3) ResetOrigin(sample);
    } else {
      outliers = 0;
      originNs += (sample - originNs) / 16.0;
    }
    Fill(reinterpret_cast<int16_t*>(stream), frames);
    askedFrames += frames;
  }

  // Without a device, mixes (and discards) up to the frame being heard.
  void CatchUp(int64_t now) {
    int64_t heard = HeardFrame(now);
    if (device || heard < 0) return;
    while (askedFrames <= uint64_t(heard)) {
      size_t frames = size_t(std::min<uint64_t>(uint64_t(heard) + 1 - askedFrames, 4096));
      scratch.resize(frames * size_t(channels));
      Fill(scratch.data(), frames);
      askedFrames += frames;
    }
  }
};

// Never destroyed: the audio and timer threads may still be running while the process exits.
SdlSound& Sound = *new SdlSound;

void AudioCallback(void*, Uint8* stream, int len) { Sound.OnDevice(stream, len); }

// A process that ends without closing the music system (a fatal error elsewhere, the window
// closed) must not be torn down with the timer thread still attached to its std::thread.
void ShutdownAtExit() {
  if (Sound.timerRunning.exchange(false) && Sound.timerThread.joinable())
    Sound.timerThread.detach();
}

bool StartAudioSubsystem() {
  if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  Sound.weStartedAudio = true;
  return true;
}

void TimerLoop() {
  // Low jitter matters more than fairness for a thread that sleeps 99 % of the time.
  sched_param param{};
  param.sched_priority = 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  const double period = Sound.tickNs;
  double scheduled = double(Sound.timerStartNs);
  double lockedStart;  // the installation, on the device clock
  {
    std::lock_guard<std::mutex> guard(Sound.lock);
    lockedStart = scheduled - Sound.SteadyOriginNs();
  }
  double shifted = 0;  // the pauses the schedule has been moved by
  {
    std::lock_guard<std::mutex> guard(Sound.lock);
    shifted = Sound.timerShiftNs;
  }
  for (uint64_t n = 1;; ++n) {
    double steadyOrigin;
    {
      std::lock_guard<std::mutex> guard(Sound.lock);
      steadyOrigin = Sound.SteadyOriginNs();
    }
    const double locked = steadyOrigin + lockedStart + double(n) * period;
    scheduled += period + std::clamp(0.1 * (locked - (scheduled + period)), -MaxTickSlewNs,
                                     MaxTickSlewNs);
    for (;;) {
      const int64_t due = int64_t(scheduled);
      timespec ts{time_t(due / 1000000000), long(due % 1000000000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
      }
      if (!Sound.timerRunning.load(std::memory_order_acquire)) return;
      // Paused: no tick until the resume, and then the schedule moves on by the silence the
      // music was given, so that ticks and music go on together as before.
      double shift;
      {
        std::unique_lock<std::mutex> guard(Sound.lock);
        Sound.resumed.wait(guard, [] { return !Sound.paused || !Sound.timerRunning.load(); });
        shift = Sound.timerShiftNs - shifted;
        shifted = Sound.timerShiftNs;
      }
      if (!Sound.timerRunning.load(std::memory_order_acquire)) return;
      if (shift <= 0) break;
      scheduled += shift;
      lockedStart += shift;
    }
    MachineRunInInterrupt(Sound.tick);
  }
}

}  // namespace

bool SoundConfig() {
  bool available = StartAudioSubsystem() && SDL_GetNumAudioDevices(0) != 0;
  // The quick start: Enter on Accept at once, the choices as the dialog starts them.
  if (WindowQuickStart()) return SoundShowConfigScreen(available, [] { return 13; });
  return SoundShowConfigScreen(available, ConsoleReadKey);
}

uint32_t SoundMeasureRefreshRate() { return MachineRefreshMilliHz(); }

bool SoundInit() {
  if (Sound.initialised) {
    SoundSetError(SoundErrAlreadyInitialized);
    return false;
  }
  const SoundConfiguration& config = SoundCurrentConfiguration();
  {
    std::lock_guard<std::mutex> guard(Sound.lock);
    Sound.rate = config.mixingRate;
    Sound.channels = config.stereo ? 2 : 1;
    Sound.askedFrames = 0;
    Sound.heardFloor = 0;
    Sound.haveOrigin = false;
    Sound.jumpsNs = 0;
    Sound.device = 0;
    Sound.latencyFrames = 0;
  }
  if (config.soundOutput) {
    if (!StartAudioSubsystem()) {
      SoundSetError(SoundErrDeviceOpen);
      return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = Sound.rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(Sound.channels);
    want.samples = Uint16(std::max(128, BufferFrames44k * Sound.rate / 44100));
    want.callback = AudioCallback;
    // Opened paused: no callback runs until the state below is complete. SDL's device lock is
    // held around each callback, so this must not run under Sound.lock.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
      SoundSetError(SoundErrDeviceOpen);
      return false;
    }
    {
      std::lock_guard<std::mutex> guard(Sound.lock);
      Sound.device = device;
      Sound.bufferFrames = have.samples;
      // One buffer plays while the next is filled: what is asked for now is heard one buffer on.
      Sound.latencyFrames = have.samples;
    }
    SDL_PauseAudioDevice(device, 0);
  } else {
    std::lock_guard<std::mutex> guard(Sound.lock);
    Sound.ResetOrigin(double(MonotonicNs()));
  }
  Sound.initialised = true;
  static bool exitHook = (std::atexit(ShutdownAtExit), true);
  (void)exitHook;
  return true;
}

bool SoundSetTimerCallbacks(uint32_t rateMilliHz, bool displaySync, void (*preVR)(),
                            void (*immediate)(), void (*inVR)()) {
  if (!SoundCheckTimerArguments(Sound.initialised, Sound.timerRunning, rateMilliHz, displaySync, preVR,
                                immediate, inVR))
    return false;
  Sound.tick = preVR;
  Sound.tickNs = 1e12 / double(rateMilliHz);
  Sound.timerStartNs = MonotonicNs();
  Sound.timerRunning = true;
  Sound.timerThread = std::thread(TimerLoop);
  return true;
}

bool SoundRemoveTimerCallbacks() {
  if (!Sound.timerRunning) {
    SoundSetError(SoundErrTimerNotInstalled);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(Sound.lock);
    Sound.timerRunning.store(false, std::memory_order_release);
  }
  Sound.resumed.notify_all();  // a timer held by a pause
  if (Sound.timerThread.joinable()) Sound.timerThread.join();
  return true;
}

SoundPlayHandle SoundPlayModule(SoundModule module, bool loop) {
  SoundModuleData* data = SoundCheckPlayArguments(Sound.initialised, module);
  if (!data) return 0;
  std::lock_guard<std::mutex> guard(Sound.lock);
  if (Sound.handle != 0 || data->playing) {
    SoundSetError(SoundErrModulePlaying);
    return 0;
  }
  const SoundConfiguration& config = SoundCurrentConfiguration();
  if (!Sound.mixer.Start(data, Sound.rate, config.stereo, loop, 0)) return 0;
  // The first sample goes into the next buffer the device asks for.
  Sound.CatchUp(MonotonicNs());
  Sound.playStart = Sound.askedFrames;
  Sound.gaps.clear();
  if (Sound.paused) Sound.gapStart = Sound.askedFrames;
  Sound.handle = ++Sound.lastHandle;
  if (Sound.handle == 0) Sound.handle = ++Sound.lastHandle;
  return Sound.handle;
}

bool SoundGetPlayStatus(SoundPlayHandle handle, SoundPlayStatus* status) {
  if (!status) {
    SoundSetError(SoundErrInvalidArgument);
    return false;
  }
  std::lock_guard<std::mutex> guard(Sound.lock);
  if (handle == 0 || handle != Sound.handle) {
    SoundSetError(SoundErrInvalidHandle);
    return false;
  }
  int64_t now = MonotonicNs();
  Sound.CatchUp(now);
  int64_t heardFrame = Sound.HeardFrame(now), heard = heardFrame - int64_t(Sound.playStart);
  // The module's own frames: the pauses' silence is none of them.
  if (heard > 0) heard -= int64_t(Sound.GapFrames(Sound.playStart, uint64_t(heardFrame)));
  *status = Sound.mixer.StatusAt(heard < 0 ? 0 : uint64_t(heard));
  return true;
}

bool SoundStopModule(SoundPlayHandle handle) {
  std::lock_guard<std::mutex> guard(Sound.lock);
  if (handle == 0 || handle != Sound.handle) {
    SoundSetError(SoundErrInvalidHandle);
    return false;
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
  if (Sound.timerRunning) SoundRemoveTimerCallbacks();
  if (Sound.device) SDL_CloseAudioDevice(Sound.device);  // waits for the callback to finish
  Sound.device = 0;
  {
    std::lock_guard<std::mutex> guard(Sound.lock);
    Sound.mixer.Stop();
    Sound.handle = 0;
    Sound.initialised = false;
  }
  if (Sound.weStartedAudio) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    Sound.weStartedAudio = false;
  }
  return true;
}

// Sample frames the device has asked for, and the monotonic time now: for measurements of the
// device clock against the timer.
uint64_t SdlSoundDeviceFrames() {
  std::lock_guard<std::mutex> guard(Sound.lock);
  return Sound.askedFrames;
}

void SoundSdlSetPaused(bool paused) {
  std::lock_guard<std::mutex> guard(Sound.lock);
  if (paused == Sound.paused) return;
  // The gap starts and ends at the next frame handed to the device (without one, at the frame
  // being heard now).
  Sound.CatchUp(MonotonicNs());
  if (paused) {
    Sound.gapStart = Sound.askedFrames;
  } else {
    Sound.gaps.push_back({Sound.gapStart, Sound.askedFrames});
    Sound.timerShiftNs += double(Sound.askedFrames - Sound.gapStart) * 1e9 / Sound.rate;
  }
  Sound.paused = paused;
  Sound.resumed.notify_all();
}
