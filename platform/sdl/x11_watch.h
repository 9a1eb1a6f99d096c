// The window's end at the hands of the X server. An X server (or another client, as xkill or
// a window manager's "destroy") may destroy the window outright or drop the connection. Xlib's
// default handlers then print the failed request and end the process from the window's
// thread while the program still runs.
#pragma once
#include <SDL.h>

// When `window` is an X window: errors about it (BadWindow, BadDrawable) are taken as its
// destruction, reported by XWindowDestroyed, and other errors go to the handler before; a
// lost connection ends the process (status 1) with one line on standard error. Nothing
// otherwise (Wayland, KMS).
void WatchXWindow(SDL_Window* window);
// True once the X server has said that the watched window no longer exists.
bool XWindowDestroyed();
