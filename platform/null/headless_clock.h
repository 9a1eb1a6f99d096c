// The headless machine's virtual clock, for the machine's own services (the sound system's
// timer and offline mix). Time passes only when the program waits.
#pragma once
#include <cstdint>

// Clock units per second: 44100 x fps, so that both a sample (fps units) and a refresh
// (44100 units) are whole numbers of units.
uint64_t HeadlessClockRate();
// Units of the virtual PC's time since power-on: the machine's own time less the pauses.
uint64_t HeadlessClockNow();

// A service with events of its own (the music timer): the clock asks each attached client for
// its next event time and calls RunUntil(t) with every t it reaches, in time order with the
// machine's own events (refreshes, scripted keys). RunUntil runs on the program's thread.
struct HeadlessClockClient {
  virtual ~HeadlessClockClient() = default;
  virtual uint64_t NextEvent() = 0;          // units; UINT64_MAX when none
  virtual void RunUntil(uint64_t now) = 0;   // the clock has reached `now`
  // The viewer resumed after a pause of `units` that began at `at` (both of the clock's units;
  // the clock stood at `at` all the while).
  virtual void Resumed(uint64_t at, uint64_t units) { (void)at, (void)units; }
};
void HeadlessClockAttach(HeadlessClockClient* client);
void HeadlessClockDetach(HeadlessClockClient* client);
