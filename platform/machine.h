// The machine that runs the program: a window (SDL) or headless (for tests and capture).
#pragma once
#include "platform/settings.h"

// Interrupt context. Three kinds of handler run asynchronously to the program: the handler on
// vector 9 (one call per keyboard byte), real-mode callbacks (the mouse driver's events) and
// the music timer's callbacks. They run one at a time, and never while the program has
// interrupts disabled. The window machine runs them on threads of its own (the window's, the
// timer's); the headless machine runs them on the program's thread, inside the platform call
// during which the event falls due. The rule is the same on both: every variable that a
// handler and the program both touch is a std::atomic, written with relaxed stores where no
// order against other memory matters (the keyboard and mouse words, the frame counter), and
// read afresh at every test. `volatile` alone is not enough: it makes no store visible to
// another thread. The core's own state is behind its locks, so the platform calls themselves
// may be made from either side.

// Runs `program` on the virtual PC and returns its exit status. The window machine keeps the
// calling thread for the window and its events and runs the program on a second thread; the
// headless machine runs it on the calling thread. Called once per process.
int MachineRun(int (*program)());
// Puts /dev/null on descriptors 0, 1 and 2 where they are closed, so that a file the program
// opens later cannot take their place and receive its text. Called first thing in main.
void MachineClaimStandardStreams();

// How the window machine shows the program, from a program's entry before MachineRun: the
// window's size, fullscreen, scaling and vertical sync, the quick start (the sound set-up
// accepted as it stands and Enter pressed at the start-up report) and where F12 writes
// (`settings.screenshots`; empty: the folder the process started in, whatever the program
// changes to later). With `pauseKeys`, Pause and P pause the virtual PC and resume it and never
// reach the program (the show; the tools, which take typed letters, leave it off).
// Without a call, the window machine runs with the defaults and no pause keys.
void MachineConfigure(const ShowSettings& settings, bool pauseKeys);
