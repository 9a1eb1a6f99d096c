// The headless machine: the virtual PC on a virtual clock that advances only
// while the program waits, with scripted keys and every refresh's picture handed to the
// options' callbacks. Everything runs on the program's thread.
#include "platform/null/headless.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/core/machine_info.h"
#include "platform/core/pause_clock.h"
#include "platform/core/pc.h"
#include "platform/dpmi.h"
#include "platform/machine.h"
#include "platform/null/headless_clock.h"
#include "platform/sys.h"
#include "platform/video.h"

namespace {

constexpr uint64_t UnitsPerRefresh = 44100;
constexpr uint64_t Never = UINT64_MAX;
constexpr uint8_t EnterMake = 0x1C;
constexpr uint8_t EscMake = 0x01, PMake = 0x19;

struct KeyEvent {
  uint64_t time;
  uint64_t sequence;     // keeps events of the same time in the order they were made
  uint8_t make;
  bool extended;
  bool release;
  bool repeats;          // a held key: after this byte, the next typematic repeat follows
  bool isRepeat = false; // a typematic repeat (not the first press)
};

struct Machine {
  HeadlessOptions options;
  uint64_t rate = 44100 * 70;
  uint64_t now = 0;
  uint64_t lastBoundary = 0;        // index of the last refresh boundary handled
  bool graphicsBegan = false;
  uint64_t graphicsStart = 0;
  uint64_t presentedRefresh = Never;  // refresh index of the last DisplayPace
  std::vector<KeyEvent> keys;
  uint64_t sequence = 0;
  bool autoEnterPending = false;    // an automatic Enter is on its way (until its release)
  std::vector<HeadlessClockClient*> clients;
  std::vector<uint16_t> frame;
  bool started = false;
  uint64_t stuckSince = Never;     // idling in text mode with nothing that could press a key
  // The virtual PC's time against `now`: it stands still while paused.
  std::optional<PauseClock> pauseClock;  // made afresh by HeadlessConfigure
  uint64_t pausedAt = 0;           // the PC's time when the pause began
};

Machine& M() {
  static Machine* machine = [] {
    Machine* m = new Machine;  // kept past exit(): atexit handlers may still wait
    m->pauseClock.emplace(int64_t(UnitsPerRefresh));
    return m;
  }();
  return *machine;
}
PauseClock& Pause() { return *M().pauseClock; }

// The PC's time now, and the machine's time at which the PC's reaches `pc` (Never while paused).
uint64_t PcNow() { return uint64_t(Pause().MachineAt(int64_t(M().now))); }
uint64_t MachineTimeOf(uint64_t pc) {
  if (pc == Never) return Never;
  int64_t host = Pause().HostAt(int64_t(pc));
  return host == INT64_MAX ? Never : uint64_t(host);
}

bool IsGraphics(const DisplayState& d) { return d.kind != DisplayKind::Text; }

void Schedule(uint64_t time, uint8_t make, bool extended, bool release, bool repeats) {
  M().keys.push_back(KeyEvent{time, M().sequence++, make, extended, release, repeats, false});
}

void ScheduleScriptedKeys() {
  Machine& m = M();
  for (const HeadlessKey& k : m.options.keys) {
    double units = std::max(0.0, k.seconds) * double(m.rate);
    uint64_t press = m.graphicsStart + uint64_t(std::llround(units));
    Schedule(press, k.scancode, k.extended, false, k.hold);
    if (!k.hold) Schedule(press + UnitsPerRefresh, k.scancode, k.extended, true, false);
  }
}

bool IsPauseKey(const KeyEvent& e) {
  return M().options.pauseKeys &&
         ((e.make == HeadlessPauseScancode && e.extended) || (e.make == PMake && !e.extended));
}

void SetPaused(bool paused) {
  Machine& m = M();
  if (paused == Pause().Paused()) return;
  if (paused) {
    Pause().Pause(int64_t(m.now));
    m.pausedAt = PcNow();
    return;
  }
  Pause().Resume(int64_t(m.now));
  // By index, as the clock runs them, without a copy: a resume inside a refresh allocates
  // nothing.
  for (size_t i = 0; i < m.clients.size(); ++i)
    m.clients[i]->Resumed(m.pausedAt, uint64_t(Pause().LastPauseLength()));
}

void Deliver(const KeyEvent& e) {
  Machine& m = M();
  if (IsPauseKey(e)) {
    // The key pauses and resumes at its press; its release and repeats reach nothing.
    if (!e.release && !e.isRepeat) SetPaused(!Pause().Paused());
    return;
  }
  // Esc still ends the show while it is paused: the show goes on to see it.
  if (e.make == EscMake && !e.extended && !e.release && Pause().Paused()) SetPaused(false);
  if (e.extended) pc::DeliverKeyByte(0xE0);
  pc::DeliverKeyByte(uint8_t(e.release ? e.make | 0x80 : e.make));
  if (e.repeats) {
    // A held key repeats its make code, as a keyboard does: after 500 ms, then 10 per second.
    KeyEvent next = e;
    next.time = e.time + (e.isRepeat ? m.rate / 10 : m.rate / 2);
    next.sequence = m.sequence++;
    next.isRepeat = true;
    m.keys.push_back(next);
  }
}

void LeaveGraphics() {
  Machine& m = M();
  int width = 0, height = 0;
  if (m.options.onLeaveGraphics && pc::ScanOut16(m.frame, width, height))
    m.options.onLeaveGraphics(m.frame.data(), width, height);
}

void ModeChanging(const DisplayState& before, const DisplayState& after) {
  Machine& m = M();
  if (IsGraphics(before) && !IsGraphics(after)) LeaveGraphics();
  if (!IsGraphics(before) && IsGraphics(after) && !m.graphicsBegan) {
    m.graphicsBegan = true;
    m.graphicsStart = m.now;
    ScheduleScriptedKeys();
  }
}

uint64_t RefreshesSinceGraphics(uint64_t boundaryIndex) {
  Machine& m = M();
  if (!m.graphicsBegan) return 0;
  uint64_t first = m.graphicsStart / UnitsPerRefresh;
  return boundaryIndex > first ? boundaryIndex - first : 0;
}

void Refresh(uint64_t boundaryIndex) {
  Machine& m = M();
  if (!m.options.onFrame || !m.graphicsBegan) return;
  int width = 0, height = 0;
  uint64_t number = RefreshesSinceGraphics(boundaryIndex);
  if (number > 0 && pc::ScanOut16(m.frame, width, height))
    m.options.onFrame(m.frame.data(), width, height, number);
}

size_t EarliestKey() {
  Machine& m = M();
  size_t best = SIZE_MAX;
  for (size_t i = 0; i < m.keys.size(); ++i)
    if (best == SIZE_MAX || m.keys[i].time < m.keys[best].time ||
        (m.keys[i].time == m.keys[best].time && m.keys[i].sequence < m.keys[best].sequence))
      best = i;
  return best;
}

uint64_t NextEventTime() {
  Machine& m = M();
  uint64_t t = (m.lastBoundary + 1) * UnitsPerRefresh;
  size_t k = EarliestKey();
  if (k != SIZE_MAX) t = std::min(t, m.keys[k].time);
  for (size_t i = 0; i < m.clients.size(); ++i) t = std::min(t, MachineTimeOf(m.clients[i]->NextEvent()));
  return t;
}

// Runs the machine's side up to `target`: every refresh, key and client event on the way, in
// time order (at equal times: the refresh, then keys, then the clients).
void AdvanceTo(uint64_t target) {
  Machine& m = M();
  for (;;) {
    uint64_t t = NextEventTime();
    if (t > target) break;
    m.now = std::max(m.now, t);
    uint64_t boundary = (m.lastBoundary + 1) * UnitsPerRefresh;
    if (boundary <= m.now) {
      m.lastBoundary++;
      Refresh(m.lastBoundary);
      continue;
    }
    size_t k = EarliestKey();
    if (k != SIZE_MAX && m.keys[k].time <= m.now) {
      KeyEvent e = m.keys[k];
      m.keys.erase(m.keys.begin() + long(k));
      Deliver(e);
      if (e.make == EnterMake && e.release) m.autoEnterPending = false;
      continue;
    }
    for (size_t i = 0; i < m.clients.size(); ++i)
      if (MachineTimeOf(m.clients[i]->NextEvent()) <= m.now) m.clients[i]->RunUntil(PcNow());
  }
  m.now = std::max(m.now, target);
}

// The program's side stands still while paused: the machine's runs on (its refreshes show the
// picture as it stands, its keys come) until a key resumes and the PC's clock starts again.
void HoldWhilePaused() {
  Machine& m = M();
  while (Pause().Stopped(int64_t(m.now))) {
    if (Pause().Paused() && m.keys.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "headless machine: paused, and no key is scripted to resume\n");
      std::exit(1);
    }
    // Resumed: on to the moment the clock starts again, and no further.
    AdvanceTo(std::min(NextEventTime(), MachineTimeOf(m.pausedAt)));
  }
}

// Runs the machine's side until the PC's clock reaches `pc`, pauses and all.
void AdvanceToPc(uint64_t pc) {
  Machine& m = M();
  for (;;) {
    HoldWhilePaused();
    uint64_t target = MachineTimeOf(pc);
    if (target <= m.now && PcNow() >= pc) return;
    AdvanceTo(target);
  }
}

// A viewer pressing Enter at the next refresh, releasing it one refresh later.
void PressEnterSoon() {
  Machine& m = M();
  if (m.autoEnterPending) return;
  m.autoEnterPending = true;
  uint64_t press = (m.now / UnitsPerRefresh + 1) * UnitsPerRefresh;
  Schedule(press, EnterMake, false, false, false);
  Schedule(press + UnitsPerRefresh, EnterMake, false, true, false);
}

bool TextMode() { return !IsGraphics(pc::Display()); }

void WaitForKey() {
  Machine& m = M();
  HoldWhilePaused();
  if (m.options.autoEnter && TextMode()) PressEnterSoon();
  if (m.keys.empty()) {
    // Nothing will ever press a key: end the run instead of waiting forever.
    std::fflush(stdout);
    std::fprintf(stderr, "headless machine: the program waits for a key and none is scripted\n");
    std::exit(1);
  }
  AdvanceTo(NextEventTime());
}

void Start() {
  Machine& m = M();
  if (m.started) return;
  m.started = true;
  pc::MachineHooks hooks;
  hooks.waitForKey = &WaitForKey;
  hooks.modeChanging = &ModeChanging;
  pc::InstallMachineHooks(hooks);
}

}  // namespace

void HeadlessConfigure(const HeadlessOptions& options) {
  Machine& m = M();
  m.started = false;
  m.options = options;
  m.rate = 44100ull * (options.fps ? options.fps : 70);
  m.now = 0;
  m.lastBoundary = 0;
  m.graphicsBegan = false;
  m.graphicsStart = 0;
  m.presentedRefresh = Never;
  m.keys.clear();
  m.sequence = 0;
  m.autoEnterPending = false;
  m.clients.clear();
  m.stuckSince = Never;
  m.pauseClock.emplace(int64_t(UnitsPerRefresh));
  m.pausedAt = 0;
  pc::EnsurePoweredOn();
  pc::Reset();
  Start();
}

uint64_t HeadlessRefreshes() {
  Start();
  return RefreshesSinceGraphics(M().now / UnitsPerRefresh);
}

void HeadlessKeyByte(uint8_t byte) {
  Start();
  pc::DeliverKeyByte(byte);
}

void HeadlessAdvance(double seconds) {
  Start();
  AdvanceTo(M().now + uint64_t(std::llround(std::max(0.0, seconds) * double(M().rate))));
}

uint64_t HeadlessClockRate() { return M().rate; }
uint64_t HeadlessClockNow() { return PcNow(); }

void HeadlessClockAttach(HeadlessClockClient* client) {
  Start();
  auto& c = M().clients;
  if (std::find(c.begin(), c.end(), client) == c.end()) c.push_back(client);
}

void HeadlessClockDetach(HeadlessClockClient* client) {
  auto& c = M().clients;
  c.erase(std::remove(c.begin(), c.end(), client), c.end());
}

uint32_t MachineRefreshMilliHz() {
  const HeadlessOptions& o = M().options;
  return o.refreshUnknown ? 0 : (o.fps ? o.fps : 70) * 1000;
}
int HeadlessStartPosition() { return M().options.startPosition; }
bool HeadlessAutoAccept() { return M().options.autoAccept; }
std::function<void(const int16_t*, size_t)> HeadlessAudioSink() { return M().options.onAudio; }

void DisplayPace() {
  Start();
  Machine& m = M();
  HoldWhilePaused();
  if (m.presentedRefresh == PcNow() / UnitsPerRefresh) AdvanceToPc((PcNow() / UnitsPerRefresh + 1) * UnitsPerRefresh);
  m.presentedRefresh = PcNow() / UnitsPerRefresh;
}

void SysIdle() {
  Start();
  Machine& m = M();
  HoldWhilePaused();
  bool text = TextMode();
  if (m.options.autoEnter && text && pc::ProgramOwnsKeyboard()) PressEnterSoon();
  if (text && m.keys.empty() && m.clients.empty()) {
    // Ten minutes of machine time waiting for a key no script will press: end the run rather
    // than let a test spin for ever.
    if (m.stuckSince == Never) m.stuckSince = m.now;
    else if (m.now - m.stuckSince > 600 * m.rate) {
      std::fflush(stdout);
      std::fprintf(stderr, "headless machine: the program waits in text mode and no key is scripted\n");
      std::exit(1);
    }
  } else {
    m.stuckSince = Never;
  }
  AdvanceTo(NextEventTime());
}

void SysDelay(uint32_t milliseconds) {
  Start();
  AdvanceToPc(PcNow() + uint64_t(milliseconds) * M().rate / 1000);
}

uint64_t SysMilliseconds() { return PcNow() * 1000 / M().rate; }

namespace {
void (*ExitHook)(int status) = nullptr;

void ReturnToText() {
  if (!TextMode()) {
    RealModeRegs regs{};
    regs.eax = 0x0003;
    DpmiRealModeInterrupt(0x10, regs);
  }
}
}  // namespace

void HeadlessSetExitHook(void (*hook)(int status)) { ExitHook = hook; }

void SysExit(int status) {
  Start();
  ReturnToText();
  std::fflush(stdout);
  if (ExitHook) ExitHook(status);
  std::exit(status);
}

int MachineRun(int (*program)()) {
  Start();
  int status = program();
  ReturnToText();  // returning from main ends the program as exit() does
  std::fflush(stdout);
  return status;
}
