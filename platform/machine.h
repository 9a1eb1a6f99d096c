// The machine that runs the program: a window (SDL) or headless (for tests and capture).
#pragma once

// Runs `program` on the virtual PC and returns its exit status. The window machine keeps the
// calling thread for the window and its events and runs the program on a second thread; the
// headless machine runs it on the calling thread. Called once per process.
int MachineRun(int (*program)());
