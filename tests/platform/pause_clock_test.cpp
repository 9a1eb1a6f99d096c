#include "platform/core/pause_clock.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr int64_t Refresh = 1000;  // a refresh of 1000 ns keeps the numbers readable

// Host times of pauses and resumes, and what the machine's clock reads at host times.
struct Event {
  char what;  // 'p' pause, 'r' resume, '?' read
  int64_t host;
  int64_t machine;  // for '?': the machine time expected
  bool stopped;     // for '?'
};

struct Case {
  const char* name;
  std::vector<Event> events;
};

TEST(PauseClock, StandsStillWhilePausedAndRestartsOnTheRefreshPhase) {
  const Case cases[] = {
      {"never paused", {{'?', 0, 0, false}, {'?', 12345, 12345, false}}},
      {"a pause of 2.5 refreshes lasts 3",
       {{'?', 1200, 1200, false},
        {'p', 1200, 0, false},
        {'?', 2000, 1200, true},
        {'r', 3700, 0, false},
        {'?', 3700, 1200, true},  // resumed, not yet restarted: still where it stopped
        {'?', 4199, 1200, true},
        {'?', 4200, 1200, false},
        {'?', 4700, 1700, false}}},
      {"a pause of whole refreshes restarts at once",
       {{'p', 500, 0, false}, {'r', 2500, 0, false}, {'?', 2500, 500, false}, {'?', 2600, 600, false}}},
      {"pausing twice and resuming twice change nothing more",
       {{'p', 100, 0, false},
        {'p', 900, 0, false},
        {'r', 1100, 0, false},
        {'r', 1500, 0, false},
        {'?', 2100, 1100, false}}},
      {"paused again before the restart: stopped where it stood",
       {{'p', 300, 0, false},
        {'r', 800, 0, false},   // restarts at 1300
        {'p', 1000, 0, false},  // stopped at 300 of machine time
        {'?', 1200, 300, true},
        {'r', 2100, 0, false},  // 800 after 1300: one refresh, restarts at 2300
        {'?', 2200, 300, true},
        {'?', 2300, 300, false},
        {'?', 2400, 400, false}}},
      {"a resume at the moment of the pause", {{'p', 700, 0, false}, {'r', 700, 0, false}, {'?', 900, 900, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PauseClock clock(Refresh);
    for (const Event& e : c.events) {
      if (e.what == 'p') clock.Pause(e.host);
      if (e.what == 'r') clock.Resume(e.host);
      if (e.what != '?') continue;
      EXPECT_EQ(clock.MachineAt(e.host), e.machine) << "at " << e.host;
      EXPECT_EQ(clock.Stopped(e.host), e.stopped) << "at " << e.host;
    }
  }
}

TEST(PauseClock, HostTimeOfAMachineTimeFollowsThePauses) {
  PauseClock clock(Refresh);
  EXPECT_EQ(clock.HostAt(5000), 5000);
  clock.Pause(1500);
  EXPECT_EQ(clock.HostAt(5000), INT64_MAX);
  EXPECT_TRUE(clock.Paused());
  clock.Resume(3000);  // 1500 stopped: two refreshes, restart at 3500
  EXPECT_FALSE(clock.Paused());
  EXPECT_EQ(clock.LastPauseLength(), 2000);
  EXPECT_EQ(clock.HostAt(5000), 7000);
  EXPECT_EQ(clock.HostAt(1000), 3500);  // already reached: as soon as the clock runs
  // Machine time never goes back, whatever the host times asked.
  int64_t last = 0;
  for (int64_t host = 0; host < 10000; host += 37) {
    int64_t machine = clock.MachineAt(host);
    if (host >= 1500) {
      EXPECT_GE(machine, last);
    }
    last = machine;
  }
}

}  // namespace
