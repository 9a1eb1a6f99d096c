#include "platform/sdl/x11_watch.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

using XErrorHandlerFunction = int (*)(Display*, XErrorEvent*);
using XIOErrorHandlerFunction = int (*)(Display*);
std::atomic<unsigned long> WatchedWindow{0};
std::atomic<bool> WindowGone{false};
XErrorHandlerFunction PreviousErrorHandler = nullptr;

int OnError(Display* display, XErrorEvent* error) {
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
      error->resourceid == WatchedWindow.load()) {
    WindowGone = true;
    return 0;
  }
  return PreviousErrorHandler ? PreviousErrorHandler(display, error) : 0;
}

// Xlib ends the process when this returns; it does not.
int OnConnectionLost(Display*) {
  std::fflush(stdout);
  std::fprintf(stderr, "Quillmere: the connection to the X server was lost\n");
  std::_Exit(1);
}

}  // namespace

void WatchXWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // The X library SDL has loaded, never a second copy.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  auto setError = reinterpret_cast<XErrorHandlerFunction (*)(XErrorHandlerFunction)>(dlsym(x11, "XSetErrorHandler"));
  auto setIOError =
      reinterpret_cast<XIOErrorHandlerFunction (*)(XIOErrorHandlerFunction)>(dlsym(x11, "XSetIOErrorHandler"));
  if (!setError || !setIOError) return;
  WatchedWindow = info.info.x11.window;
  PreviousErrorHandler = setError(&OnError);
  setIOError(&OnConnectionLost);
}

bool XWindowDestroyed() { return WindowGone.load(); }

#else
void WatchXWindow(SDL_Window*) {}
bool XWindowDestroyed() { return false; }
#endif
