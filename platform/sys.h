// Process services of the virtual PC: time, waiting and ending.
#pragma once
#include <cstdint>

// DOS delay(): returns after `milliseconds` of machine time.
void SysDelay(uint32_t milliseconds);
// Called by busy-wait loops on each pass (the Enter wait, WaitFrame): gives the machine's side
// its turn. On the window machine it sleeps briefly; on the headless machine it advances the
// virtual clock to the next event. Returns when something may have changed.
void SysIdle();
// Milliseconds of machine time since the process started (virtual time when headless).
uint64_t SysMilliseconds();
// Ends the process with `status`, as DOS exit() does: the machine returns to text mode,
// flushes what it must and shuts its window and sound down. Callable from the program thread.
[[noreturn]] void SysExit(int status);
