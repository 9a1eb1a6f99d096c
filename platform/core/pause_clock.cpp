#include "platform/core/pause_clock.h"

#include <algorithm>
#include <climits>

int64_t PauseClock::MachineAt(int64_t host) const {
  std::lock_guard lock(mutex_);
  if (paused_) return pausedAt_ - offset_;
  return std::max(host, restartAt_) - offset_;
}

int64_t PauseClock::HostAt(int64_t machine) const {
  std::lock_guard lock(mutex_);
  if (paused_) return INT64_MAX;
  return std::max(machine + offset_, restartAt_);
}

bool PauseClock::Stopped(int64_t host) const {
  std::lock_guard lock(mutex_);
  return paused_ || host < restartAt_;
}

bool PauseClock::Paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void PauseClock::Pause(int64_t host) {
  std::lock_guard lock(mutex_);
  if (paused_) return;
  paused_ = true;
  // Paused again before it started after the last resume: it stopped where it stands.
  pausedAt_ = std::max(host, restartAt_);
}

void PauseClock::Resume(int64_t host) {
  std::lock_guard lock(mutex_);
  if (!paused_) return;
  paused_ = false;
  // The pause lasts whole refreshes: the clock restarts at the phase it stopped at.
  int64_t stopped = std::max<int64_t>(host - pausedAt_, 0);
  int64_t refreshes = (stopped + refresh_ - 1) / refresh_;
  offset_ += refreshes * refresh_;
  restartAt_ = pausedAt_ + refreshes * refresh_;
  lastLength_ = refreshes * refresh_;
}

int64_t PauseClock::LastPauseLength() const {
  std::lock_guard lock(mutex_);
  return lastLength_;
}
