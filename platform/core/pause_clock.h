// The virtual PC's clock on a machine that takes its time from the host: it stands still while
// the viewer has paused the show, and starts again at a whole number of refreshes after it
// stopped, so that the refreshes of the program's time stay where the host's display has them.
// Thread-safe: the window's thread pauses and resumes, the program's thread reads.
#pragma once
#include <cstdint>
#include <mutex>

class PauseClock {
 public:
  explicit PauseClock(int64_t refresh) : refresh_(refresh) {}
  // Machine time at host time `host` (both in one unit, counted from the same origin).
  int64_t MachineAt(int64_t host) const;
  // The host time at which the machine clock reaches `machine`; INT64_MAX while paused.
  int64_t HostAt(int64_t machine) const;
  // True while paused, and after a resume until the clock has started again.
  bool Stopped(int64_t host) const;
  bool Paused() const;
  // The viewer pauses (nothing when paused already) or resumes (nothing when running).
  void Pause(int64_t host);
  void Resume(int64_t host);
  // How long the last pause stopped the clock, whole refreshes (0 before any).
  int64_t LastPauseLength() const;

 private:
  const int64_t refresh_;  // one refresh, in the clock's unit
  mutable std::mutex mutex_;
  bool paused_ = false;
  int64_t pausedAt_ = 0;   // host time the clock stopped at
  int64_t offset_ = 0;     // host time minus machine time while running
  int64_t restartAt_ = 0;  // host time the clock starts again after the last resume
  int64_t lastLength_ = 0;
};
