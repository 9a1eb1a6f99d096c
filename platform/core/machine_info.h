// What a machine tells the services built on it (the sound system), beyond the public
// platform headers. Internal to platform/: the engines never include it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

// The display refresh as the music system's measurement reports it, in milli-hertz: 70000 on
// the window machine, fps x 1000 headless (0 when the headless options say it is unknown).
// Each machine implements it.
uint32_t MachineRefreshMilliHz();

// Runs `handler` in interrupt context: waits while the program has interrupts disabled, and
// keeps other interrupt handlers (keyboard, mouse callback) out until it returns. For
// asynchronous callers on threads of their own (the music timer). Implemented by the core.
void MachineRunInInterrupt(void (*handler)());

// Headless machine only (platform/null implements them; the window machine does not):
// the options of the last HeadlessConfigure, as the sound system needs them.
int HeadlessStartPosition();
bool HeadlessAutoAccept();
// The sink for the offline mix (44100 Hz, interleaved 16-bit stereo); empty when not wanted.
std::function<void(const int16_t* samples, size_t frames)> HeadlessAudioSink();
