// The window machine: SDL owns the process's first thread (window, events, scan-out at a
// 70 Hz virtual refresh) and the program runs on a second thread.
#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/machine_info.h"
#include "platform/core/pause_clock.h"
#include "platform/data_files.h"
#include "platform/core/pc.h"
#include "platform/core/png_file.h"
#include "platform/core/window_scale.h"
#include "platform/dpmi.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/window_machine.h"
#include "platform/sdl/x11_watch.h"
#include "platform/sys.h"
#include "platform/video.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RefreshHz = 70;  // the VGA's rate in its 320 x 200 modes
constexpr auto EscHold = std::chrono::milliseconds(100);
// The shortest press a keyboard reports: a release that comes sooner (a synthetic key, or
// events that arrived together) is held back until then, so that loops polling the last
// scancode once a frame still see the press.
constexpr auto MinKeyHold = std::chrono::milliseconds(60);
constexpr auto CloseGrace = std::chrono::seconds(1);
constexpr size_t MaxUpdateRects = 8;

const Clock::time_point& PowerOnTime() {
  static const Clock::time_point t0 = Clock::now();
  return t0;
}

int64_t RefreshAt(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t - PowerOnTime()).count() *
         RefreshHz / 1000000000;
}

Clock::time_point RefreshStart(int64_t refresh) {
  return PowerOnTime() + std::chrono::nanoseconds(refresh * 1000000000 / RefreshHz);
}

// The host's time since power-on, and the virtual PC's, which stands still while paused.
int64_t HostNs(Clock::time_point t = Clock::now()) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t - PowerOnTime()).count();
}
PauseClock& MachineClock() {
  static PauseClock* clock = new PauseClock(1000000000 / RefreshHz);  // never destroyed, as Sh()
  return *clock;
}
int64_t MachineNsNow() { return MachineClock().MachineAt(HostNs()); }
int64_t MachineRefreshNow() { return MachineNsNow() * RefreshHz / 1000000000; }

struct Configuration {
  ShowSettings settings;
  bool pauseKeys = false;
};
Configuration& Config() {
  static Configuration configuration;
  return configuration;
}

// The quick start's Enter at the report: asked for by the program's thread, pressed by the
// window's, once.
std::atomic<bool> quickEnterWanted{false}, quickEnterDone{false};

// Shared between the program's thread and the window's thread; never destroyed, since the
// program's thread may still wait on it while exit() runs.
struct Shared {
  std::mutex mutex;
  std::condition_variable wake;
  bool running = false;        // MachineRun's window is up
  bool programEnded = false;
  bool exitRequested = false;
  int status = 0;
  Uint32 userEvent = 0;        // tells the window's thread that the program is done
};
Shared& Sh() {
  static Shared* shared = new Shared;
  return *shared;
}

std::atomic<int64_t> presentedRefresh{-1};

void ReturnToText() {
  if (pc::Display().kind != DisplayKind::Text) {
    RealModeRegs regs{};
    regs.eax = 0x0003;
    DpmiRealModeInterrupt(0x10, regs);
  }
}

void WaitForKey() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void InstallHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    pc::MachineHooks hooks;
    hooks.waitForKey = &WaitForKey;
    pc::InstallMachineHooks(hooks);
  });
}

// True when the renderer's OpenGL context draws on the processor (llvmpipe, softpipe).
bool SoftwareOpenGl() {
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString || !SDL_GL_GetCurrentContext()) return false;
  const unsigned char* name = getString(0x1F01);  // GL_RENDERER
  if (!name) return false;
  std::string renderer(reinterpret_cast<const char*>(name));
  return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
         renderer.find("Software") != std::string::npos;
}

// False for SDL's video drivers that draw nowhere a viewer can see; SDL falls back to them
// when no X, Wayland or KMS display can be opened.
bool VisibleVideoDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  for (const char* hidden : {"offscreen", "dummy", "evdev"})
    if (!SDL_strcasecmp(driver, hidden)) return false;
  return true;
}

// SDL's end. When the X server destroyed the window, only the sound is shut down: SDL's video
// shut-down would talk to the server about the window again (see Window::Close).
void QuitSdl() {
  if (XWindowDestroyed()) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  else SDL_Quit();
}

class Window {
 public:
  bool Open();
  void Run();
  void Close();

 private:
  void HandleEvent(const SDL_Event& e);
  void HandleKey(const SDL_KeyboardEvent& k);
  void Deliver(uint8_t make, bool extended, bool release);
  void DeliverDueReleases(Clock::time_point now, int key = -1);
  void DeliverDueButtonReleases(Clock::time_point now, int button = 0);
  void MouseAt(int windowX, int windowY);
  void ScanOutAndShow(int64_t refresh, bool force);
  SDL_Rect Letterbox(int outputWidth, int outputHeight, int modeWidth, int modeHeight) const;
  void OutputSize(int* width, int* height) const;
  void ShowOnSurface(bool whole);
  void Screenshot();
  void SetPaused(bool paused);
  void CoverTheDisplay();
  bool PauseKey(SDL_Scancode code) const;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  // Without a graphics processor (software OpenGL, as under Xvfb) the picture is scaled into
  // the window's surface directly: far cheaper than a software GL pipeline.
  bool surfaceOnly_ = false;
  bool centred_ = false;  // sampled as SDL's software renderer samples, when it was chosen
  SurfaceScaler scaler_;
  // What the scaler was prepared for: the surface drawn on last, and the picture's size.
  SDL_Surface* drawnSurface_ = nullptr;
  void* drawnPixels_ = nullptr;
  int drawnWidth_ = 0, drawnHeight_ = 0, scaledWidth_ = 0, scaledHeight_ = 0;
  std::vector<uint32_t> mapped_;     // the picture in the surface's format, when not 0xRRGGBB
  std::vector<ScaleBox> changed_;    // the parts of the surface drawn this refresh
  std::vector<SDL_Rect> updates_;
  int textureWidth_ = 0, textureHeight_ = 0;
  std::vector<uint32_t> pixels_, shown_;
  std::vector<uint8_t> textInputs_, lastTextInputs_;  // what a text screen is drawn from
  int width_ = 0, height_ = 0;
  bool swallowEnter_ = false;
  int mouseButtons_ = 0;  // bit 0 left, 1 right, 2 middle, as the driver counts them
  // As for keys: a button's release held back until it has been down MinKeyHold, so a quick
  // click (or a synthetic one) is seen by a program that polls the buttons once a pass.
  Clock::time_point buttonPressedAt_[3];
  int buttonReleaseHeld_ = 0;
  bool closing_ = false, escPending_ = false;
  Clock::time_point escRelease_, closeDeadline_;
  // Per key (make code, +128 when extended): when it went down, and a release held back.
  Clock::time_point pressedAt_[256];
  bool releaseHeld_[256] = {};
};

bool Window::Open() {
  const ShowSettings& settings = Config().settings;
  const bool smooth = settings.scaling == WindowScaling::Smooth;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, smooth ? "linear" : "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // a surface is the X11 image itself
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Hidden until it is known how to draw in it, so that only the window used is ever seen.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("Quillmere", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, settings.width,
                               settings.height, flags);
    if (!window_) {
      std::fprintf(stderr, "Quillmere: cannot open the window: %s\n", SDL_GetError());
      return false;
    }
    if (attempt == 0) {
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED |
                                                      (settings.vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
      SDL_RendererInfo info{};
      // SDL's software renderer (SDL_RENDER_DRIVER=software) draws into the window's surface
      // too: the same pixels come from scaling there directly, with its sampling.
      centred_ = renderer_ && !SDL_GetRendererInfo(renderer_, &info) && info.name &&
                 !SDL_strcasecmp(info.name, "software");
      // Filtering is the renderer's: a smooth picture keeps it even without a graphics processor.
      if (renderer_ && (smooth || (!centred_ && !SoftwareOpenGl()))) break;
      // No graphics processor: a fresh window without OpenGL, drawn through its surface.
      if (renderer_) SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      continue;
    }
    surfaceOnly_ = SDL_GetWindowSurface(window_) != nullptr;
    if (!surfaceOnly_) {
      std::fprintf(stderr, "Quillmere: cannot draw in the window: %s\n", SDL_GetError());
      return false;
    }
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  SDL_ShowWindow(window_);
  if (settings.fullscreen) CoverTheDisplay();
  if (surfaceOnly_) SDL_GetWindowSurface(window_);  // the surface of the shown window
  SDL_ShowCursor(SDL_DISABLE);  // as under DOS: a program that wants a pointer draws its own
  WatchXWindow(window_);
  return true;
}

// True unless the window is on an X server without a window manager, which would leave a
// fullscreen window as it was made. Asked through the X library SDL has loaded.
bool WindowManagerPresent(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  void* x11 = SDL_LoadObject("libX11.so.6");
  if (!x11) return true;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using GetProperty = int (*)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                              unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  using Root = ::Window (*)(Display*);
  auto internAtom = reinterpret_cast<InternAtom>(SDL_LoadFunction(x11, "XInternAtom"));
  auto getProperty = reinterpret_cast<GetProperty>(SDL_LoadFunction(x11, "XGetWindowProperty"));
  auto xFree = reinterpret_cast<Free>(SDL_LoadFunction(x11, "XFree"));
  auto root = reinterpret_cast<Root>(SDL_LoadFunction(x11, "XDefaultRootWindow"));
  bool present = true;
  if (internAtom && getProperty && xFree && root) {
    Display* display = info.info.x11.display;
    Atom check = internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    present = check != 0 && getProperty(display, root(display), check, 0, 1, False, AnyPropertyType, &type, &format,
                                         &items, &after, &data) == Success && items > 0;
    if (data) xFree(data);
  }
  SDL_UnloadObject(x11);
  return present;
#else
  (void)window;
  return true;
#endif
}

// Fullscreen is the window manager's to give: without one (a bare X server) a borderless
// window over the whole display stands in for it.
void Window::CoverTheDisplay() {
  if (WindowManagerPresent(window_)) return;
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &bounds) != 0) return;
  SDL_SetWindowFullscreen(window_, 0);
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowPosition(window_, bounds.x, bounds.y);
  SDL_SetWindowSize(window_, bounds.w, bounds.h);
}

void Window::OutputSize(int* width, int* height) const {
  if (renderer_) SDL_GetRendererOutputSize(renderer_, width, height);
  else SDL_GetWindowSize(window_, width, height);
}

// Nearest-neighbour scaling into the letterboxed rectangle of the window's surface. The surface
// keeps its pixels between refreshes, so only the part of the picture that changed since the
// last one shown is drawn and sent to the display; `whole` draws and sends everything.
void Window::ShowOnSurface(bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->format->BytesPerPixel != 4) return;
  if (surface != drawnSurface_ || surface->pixels != drawnPixels_ || surface->w != drawnWidth_ ||
      surface->h != drawnHeight_ || width_ != scaledWidth_ || height_ != scaledHeight_) {
    // A new surface (the window was resized) or a new mode: nothing on it can be kept.
    SDL_Rect box = Letterbox(surface->w, surface->h, width_, height_);
    scaler_.Prepare(width_, height_, surface->w, surface->h, ScaleBox{box.x, box.y, box.w, box.h}, centred_);
    drawnSurface_ = surface;
    drawnPixels_ = surface->pixels;
    drawnWidth_ = surface->w;
    drawnHeight_ = surface->h;
    scaledWidth_ = width_;
    scaledHeight_ = height_;
    whole = true;
  }
  const SDL_PixelFormat* f = surface->format;
  const uint32_t* picture = pixels_.data();
  if (f->Rmask != 0xFF0000 || f->Gmask != 0xFF00 || f->Bmask != 0xFF) {
    // Another pixel layout (rare): converted and drawn whole, the changes being found in 0xRRGGBB.
    whole = true;
    mapped_.resize(pixels_.size());
    for (size_t i = 0; i < pixels_.size(); ++i) {
      uint32_t p = pixels_[i];
      mapped_[i] = SDL_MapRGB(f, uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
    }
    picture = mapped_.data();
  }
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  auto* base = static_cast<uint8_t*>(surface->pixels);
  changed_.clear();
  if (whole) scaler_.DrawAll(picture, base, surface->pitch);
  else scaler_.DrawChanges(picture, shown_.data(), base, surface->pitch, changed_);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) return void(SDL_UpdateWindowSurface(window_));
  if (changed_.empty()) return;
  // Each rectangle is a request to the display server: many are sent as the one around them.
  updates_.clear();
  if (changed_.size() > MaxUpdateRects) {
    int left = surface->w, right = 0;
    for (const ScaleBox& r : changed_) {
      left = std::min(left, r.x);
      right = std::max(right, r.x + r.w);
    }
    int top = changed_.front().y, bottom = changed_.back().y + changed_.back().h;
    updates_.push_back(SDL_Rect{left, top, right - left, bottom - top});
  } else {
    for (const ScaleBox& r : changed_) updates_.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
  }
  SDL_UpdateWindowSurfaceRects(window_, updates_.data(), int(updates_.size()));
}

void Window::Close() {
  // A window the X server destroyed is not destroyed again: every request about it would
  // come back as an error, some after SDL has put back Xlib's handler that ends the process.
  if (!XWindowDestroyed()) {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

// Where the picture goes in the window, centred. Sharp and smooth: the largest 4:3 rectangle,
// every mode shown as a 4:3 monitor shows it (320 x 200 with the tall pixels of the VGA).
// Integer: every pixel the same whole size (IntegerBox).
SDL_Rect Window::Letterbox(int outputWidth, int outputHeight, int modeWidth, int modeHeight) const {
  if (Config().settings.scaling == WindowScaling::Integer) {
    ScaleBox box = IntegerBox(modeWidth, modeHeight, outputWidth, outputHeight);
    if (box.w > 0) return SDL_Rect{box.x, box.y, box.w, box.h};
  }
  int w = outputWidth, h = outputWidth * 3 / 4;
  if (h > outputHeight) {
    h = outputHeight;
    w = outputHeight * 4 / 3;
  }
  return SDL_Rect{(outputWidth - w) / 2, (outputHeight - h) / 2, w, h};
}

void Window::ScanOutAndShow(int64_t refresh, bool force) {
  // Characters blink every 16 refreshes on, 16 off, as on a VGA; the cursor with them.
  bool blinkOn = (refresh / 16) % 2 == 0;
  if (pc::Display().kind == DisplayKind::Text) {
    // Drawing 80 x 25 cells into 640 x 400 pixels costs more than looking whether the cells,
    // the palette, the cursor or the blink phase changed.
    // Taken under the video lock: the program's thread may be printing meanwhile.
    pc::TextScreenState(textInputs_);
    textInputs_.push_back(uint8_t(blinkOn));
    if (!force && !shown_.empty() && textInputs_ == lastTextInputs_) return;
    lastTextInputs_ = textInputs_;
  } else {
    lastTextInputs_.clear();
  }
  if (!pc::ScanOut(pixels_, width_, height_, true, blinkOn)) return;
  // Nothing new to show: spare the processor.
  bool whole = force || shown_.size() != pixels_.size();
  if (!whole && pixels_ == shown_) return;
  if (surfaceOnly_) {
    ShowOnSurface(whole);
    pixels_.swap(shown_);  // the next scan-out overwrites every pixel
    return;
  }
  pixels_.swap(shown_);
  if (!texture_ || textureWidth_ != width_ || textureHeight_ != height_) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 width_, height_);
    textureWidth_ = width_;
    textureHeight_ = height_;
  }
  if (!texture_) return;
  SDL_UpdateTexture(texture_, nullptr, shown_.data(), width_ * 4);
  int ow, oh;
  OutputSize(&ow, &oh);
  SDL_Rect dst = Letterbox(ow, oh, width_, height_);
  // Only bars beside or above the picture need clearing; a 4:3 window (the one it opens with)
  // is all picture, and clearing it cost about a tenth of the window's time for nothing.
  if (dst.x != 0 || dst.y != 0 || dst.w != ow || dst.h != oh) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  SDL_RenderPresent(renderer_);
}

void Window::Deliver(uint8_t make, bool extended, bool release) {
  if (extended) pc::DeliverKeyByte(0xE0);
  pc::DeliverKeyByte(uint8_t(release ? make | 0x80 : make));
}

// Releases held back whose time has come; `key` >= 0 also releases that key now (it is being
// pressed again).
void Window::DeliverDueReleases(Clock::time_point now, int key) {
  for (int i = 0; i < 256; ++i)
    if (releaseHeld_[i] && (i == key || now >= pressedAt_[i] + MinKeyHold)) {
      releaseHeld_[i] = false;
      Deliver(uint8_t(i & 0x7F), i >= 128, true);
    }
}

// Button releases held back whose time has come; `button` (a bit) is also released now (it is
// being pressed again).
void Window::DeliverDueButtonReleases(Clock::time_point now, int button) {
  int due = 0;
  for (int i = 0; i < 3; ++i)
    if ((buttonReleaseHeld_ & (1 << i)) && ((1 << i) == button || now >= buttonPressedAt_[i] + MinKeyHold))
      due |= 1 << i;
  if (!due) return;
  buttonReleaseHeld_ &= ~due;
  mouseButtons_ &= ~due;
  pc::MouseHardwareButtons(mouseButtons_);
}

void Window::HandleKey(const SDL_KeyboardEvent& k) {
  bool down = k.type == SDL_KEYDOWN;
  SDL_Scancode code = k.keysym.scancode;
  bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
  // The window's own keys never reach the program: Alt+Enter and F12. Only a fresh press of
  // Enter is taken: one already down reached the program and its release must follow it.
  if (enter && down && !k.repeat && (k.keysym.mod & KMOD_ALT)) {
    bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    swallowEnter_ = true;
    return;
  }
  if (enter && swallowEnter_) {
    if (!down) swallowEnter_ = false;
    return;
  }
  if (code == SDL_SCANCODE_F12) {
    if (down && !k.repeat) Screenshot();
    return;
  }
  // Pause and P pause and resume, and the program never sees them: on a PC the Pause key sends
  // no release, and the show reads no P.
  if (PauseKey(code)) {
    if (down && !k.repeat) SetPaused(!MachineClock().Paused());
    return;
  }
  // Esc still ends the show while it is paused: the show goes on to see it.
  if (code == SDL_SCANCODE_ESCAPE && down && MachineClock().Paused()) SetPaused(false);
  uint8_t make;
  bool extended;
  if (!ScancodeToSet1(code, &make, &extended)) return;
  // A held key's repeats arrive as further make codes, as the keyboard's typematic sends them.
  int key = make | (extended ? 128 : 0);
  Clock::time_point now = Clock::now();
  if (down) {
    DeliverDueReleases(now, key);
    if (!k.repeat) pressedAt_[key] = now;
  } else if (now < pressedAt_[key] + MinKeyHold) {
    releaseHeld_[key] = true;
    return;
  }
  Deliver(make, extended, !down);
}

void Window::MouseAt(int windowX, int windowY) {
  int ww, wh, ow, oh;
  SDL_GetWindowSize(window_, &ww, &wh);
  OutputSize(&ow, &oh);
  if (ww <= 0 || wh <= 0) return;
  int x = windowX * ow / ww, y = windowY * oh / wh;
  DisplayState d = pc::Display();
  int modeWidth = d.kind == DisplayKind::Text ? 640 : d.width;
  int modeHeight = d.kind == DisplayKind::Text ? 200 : d.height;
  // The picture's box is the scan-out's: text is drawn 640 x 400.
  SDL_Rect box = Letterbox(ow, oh, modeWidth, d.kind == DisplayKind::Text ? 400 : modeHeight);
  if (box.w <= 0 || box.h <= 0) return;
  int mx = std::clamp((x - box.x) * modeWidth / box.w, 0, modeWidth - 1);
  int my = std::clamp((y - box.y) * modeHeight / box.h, 0, modeHeight - 1);
  pc::MouseHardwareMove(mx, my);
}

void Window::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      if (!closing_) {
        // Closing the window is the viewer's Esc: held long enough for a frame loop to see it.
        if (MachineClock().Paused()) SetPaused(false);
        closing_ = true;
        closeDeadline_ = Clock::now() + CloseGrace;
        escRelease_ = Clock::now() + EscHold;
        escPending_ = true;
        Deliver(0x01, false, false);
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(e.key);
      break;
    case SDL_MOUSEMOTION:
      MouseAt(e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      MouseAt(e.button.x, e.button.y);
      // From the event itself: SDL's current state already includes the release of a quick
      // click whose two events arrived together, and the press would be lost.
      int bit = e.button.button == SDL_BUTTON_LEFT    ? 1
                : e.button.button == SDL_BUTTON_RIGHT ? 2
                : e.button.button == SDL_BUTTON_MIDDLE ? 4
                                                       : 0;
      if (!bit) break;
      Clock::time_point now = Clock::now();
      int index = bit == 1 ? 0 : bit == 2 ? 1 : 2;
      if (e.button.state == SDL_PRESSED) {
        DeliverDueButtonReleases(now, bit);
        buttonPressedAt_[index] = now;
        mouseButtons_ |= bit;
      } else if (now < buttonPressedAt_[index] + MinKeyHold) {
        buttonReleaseHeld_ |= bit;
        break;
      } else {
        mouseButtons_ &= ~bit;
      }
      pc::MouseHardwareButtons(mouseButtons_);
      break;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        shown_.clear();  // show the picture again at the next refresh
      break;
    default:
      break;
  }
}

bool Window::PauseKey(SDL_Scancode code) const {
  return Config().pauseKeys && (code == SDL_SCANCODE_PAUSE || code == SDL_SCANCODE_P);
}

void Window::SetPaused(bool paused) {
  int64_t now = HostNs();
  if (paused) MachineClock().Pause(now);
  else MachineClock().Resume(now);
  SoundSdlSetPaused(paused);
  SDL_SetWindowTitle(window_, paused ? "Quillmere - paused (Pause or P resumes)" : "Quillmere");
  std::lock_guard lock(Sh().mutex);
  Sh().wake.notify_all();  // the program's waits look at the clock again
}

// F12: the picture as the program drew it and, where the mode's pixels scale to it in whole
// numbers (320 x 200 at 5 x 6), the same at 4:3 in 1600 x 1200, numbered together.
void Window::Screenshot() {
  ScreenImage image = CaptureDisplayRgb();
  if (image.rgb.empty()) return;
  constexpr int BigWidth = 1600, BigHeight = 1200;
  const bool big = BigWidth % image.width == 0 && BigHeight % image.height == 0;
  const std::string& dir = Config().settings.screenshots.empty() ? StartDir() : Config().settings.screenshots;
  for (int n = 1; n < 10000; ++n) {
    char name[64], bigName[64];
    std::snprintf(name, sizeof name, "/quillmere-%04d.png", n);
    std::snprintf(bigName, sizeof bigName, "/quillmere-%04d-%dx%d.png", n, BigWidth, BigHeight);
    std::string path = dir + name, bigPath = dir + bigName;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 || stat(bigPath.c_str(), &st) == 0) continue;
    if (!WritePngRgb(path.c_str(), image.rgb.data(), image.width, image.height)) return;
    if (!big) {
      std::fprintf(stderr, "Quillmere: screenshot %s (%d x %d)\n", path.c_str(), image.width, image.height);
      return;
    }
    const int sx = BigWidth / image.width, sy = BigHeight / image.height;
    std::vector<uint8_t> scaled(size_t(BigWidth) * BigHeight * 3);
    for (int y = 0; y < BigHeight; ++y) {
      const uint8_t* in = &image.rgb[size_t(y / sy) * image.width * 3];
      uint8_t* out = &scaled[size_t(y) * BigWidth * 3];
      for (int x = 0; x < BigWidth; ++x) std::memcpy(out + 3 * x, in + 3 * (x / sx), 3);
    }
    if (!WritePngRgb(bigPath.c_str(), scaled.data(), BigWidth, BigHeight)) return;
    std::fprintf(stderr, "Quillmere: screenshot %s (%d x %d) and %s (%d x %d)\n", path.c_str(), image.width,
                 image.height, bigPath.c_str(), BigWidth, BigHeight);
    return;
  }
  std::fprintf(stderr, "Quillmere: no free screenshot name left in %s\n", dir.c_str());
}

void Window::Run() {
  int64_t refresh = RefreshAt(Clock::now());
  for (;;) {
    // The picture is taken in the middle of each refresh, away from the refresh boundary at
    // which paced presents start their copy.
    Clock::time_point scan = RefreshStart(refresh) + std::chrono::nanoseconds(500000000 / RefreshHz);
    for (;;) {
      {
        std::lock_guard lock(Sh().mutex);
        if (Sh().programEnded) return;
      }
      if (XWindowDestroyed() && !closing_) {
        // Gone without a close request: the program is asked to end as if it had been closed.
        std::fprintf(stderr, "Quillmere: the window was destroyed\n");
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        HandleEvent(quit);
      }
      Clock::time_point now = Clock::now();
      DeliverDueReleases(now);
      DeliverDueButtonReleases(now);
      if (quickEnterWanted.exchange(false) && !quickEnterDone.exchange(true)) {
        // The quick start's Enter, as if the viewer had pressed it: released a key's time later.
        pressedAt_[0x1C] = now;
        releaseHeld_[0x1C] = true;
        Deliver(0x1C, false, false);
      }
      if (escPending_ && now >= escRelease_) {
        escPending_ = false;
        Deliver(0x01, false, true);
      }
      if (closing_ && now >= closeDeadline_) {
        // The program did not end on Esc: end it, with the display back in text mode.
        ReturnToText();
        ScanOutAndShow(refresh, true);
        std::fflush(stdout);
        Close();
        QuitSdl();
        std::_Exit(1);
      }
      if (now >= scan) break;
      int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(scan - now).count());
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, std::max(ms, 1))) {
        do {
          if (e.type == Sh().userEvent) continue;
          HandleEvent(e);
        } while (SDL_PollEvent(&e));
      }
    }
    ScanOutAndShow(refresh, false);
    int64_t now = RefreshAt(Clock::now());
    refresh = std::max(refresh + 1, now);  // a late turn skips refreshes instead of catching up
  }
}

// The X library's headers name a Window of their own.
using MachineWindow = Window;

}  // namespace

uint32_t MachineRefreshMilliHz() { return RefreshHz * 1000; }

namespace {

// Waits until the machine's clock reaches `machineNs` (or the program is to end). While the
// viewer has paused, that is after the resume and the pause's length.
void WaitForMachineTime(int64_t machineNs) {
  std::unique_lock lock(Sh().mutex);
  while (!Sh().exitRequested && MachineClock().MachineAt(HostNs()) < machineNs) {
    int64_t host = MachineClock().HostAt(machineNs);
    // Paused: looked at again when the viewer resumes (notified), or soon.
    Clock::time_point until = host == INT64_MAX ? Clock::now() + std::chrono::milliseconds(50)
                                                : PowerOnTime() + std::chrono::nanoseconds(host);
    Sh().wake.wait_until(lock, until);
  }
}

// The program's thread stands still while the viewer has paused.
void WaitWhilePaused() {
  if (!MachineClock().Stopped(HostNs())) return;
  WaitForMachineTime(MachineNsNow() + 1);
}

}  // namespace

void DisplayPace() {
  WaitWhilePaused();
  int64_t current = MachineRefreshNow();
  if (presentedRefresh.load() == current) WaitForMachineTime(((current + 1) * 1000000000 + RefreshHz - 1) / RefreshHz);
  presentedRefresh.store(MachineRefreshNow());
}

void SysIdle() {
  WaitWhilePaused();
  // The quick start's Enter at the report, where the program waits for it on its own keyboard
  // handler in text mode.
  if (Config().settings.quickStart && !quickEnterDone.load() && pc::ProgramOwnsKeyboard() &&
      pc::Display().kind == DisplayKind::Text)
    quickEnterWanted.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SysDelay(uint32_t milliseconds) { WaitForMachineTime(MachineNsNow() + int64_t(milliseconds) * 1000000); }

uint64_t SysMilliseconds() { return uint64_t(MachineNsNow() / 1000000); }

void MachineConfigure(const ShowSettings& settings, bool pauseKeys) {
  Config().settings = settings;
  Config().pauseKeys = pauseKeys;
}

bool WindowQuickStart() { return Config().settings.quickStart; }

void SysExit(int status) {
  EnableInterrupts();  // a program that exits with interrupts off must not stall the window
  ReturnToText();
  std::fflush(stdout);
  std::unique_lock lock(Sh().mutex);
  if (!Sh().running) {
    lock.unlock();
    std::exit(status);
  }
  // The window's thread shuts SDL down and ends the process; this thread waits for that.
  Sh().exitRequested = true;
  Sh().status = status;
  Sh().programEnded = true;
  SDL_Event e{};
  e.type = Sh().userEvent;
  SDL_PushEvent(&e);
  Sh().wake.notify_all();
  for (;;) Sh().wake.wait(lock);
}

int MachineRun(int (*program)()) {
  PowerOnTime();
  pc::EnsurePoweredOn();
  InstallHooks();
  // Audio is started here, on the first thread, for the sound system to open its device.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0 &&
      SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "Quillmere: cannot start SDL: %s\n", SDL_GetError());
    return 1;
  }
  if (!VisibleVideoDriver()) {
    // The show would wait for ever at a set-up dialog that nobody can see.
    std::fprintf(stderr,
                 "Quillmere: no display found (SDL could only open its \"%s\" video driver, "
                 "which shows nothing).\n"
                 "Run it on a desktop, or set DISPLAY or WAYLAND_DISPLAY to a running X or "
                 "Wayland display;\n"
                 "to record the show without a display, use quillmere-capture.\n",
                 SDL_GetCurrentVideoDriver());
    SDL_Quit();
    return 1;
  }
  MachineWindow window;
  if (!window.Open()) {
    SDL_Quit();
    return 1;
  }
  {
    std::lock_guard lock(Sh().mutex);
    Sh().userEvent = SDL_RegisterEvents(1);
    Sh().running = true;
  }
  std::thread programThread([program] {
    int status = program();
    std::lock_guard lock(Sh().mutex);
    Sh().status = status;
    Sh().programEnded = true;
    SDL_Event e{};
    e.type = Sh().userEvent;
    SDL_PushEvent(&e);
  });
  window.Run();
  bool exiting;
  int status;
  {
    std::lock_guard lock(Sh().mutex);
    exiting = Sh().exitRequested;
    status = Sh().status;
  }
  window.Close();
  QuitSdl();
  if (exiting) {
    std::fflush(stdout);
    programThread.detach();  // it waits in SysExit until the process ends
    std::exit(status);
  }
  programThread.join();
  std::fflush(stdout);
  {
    std::lock_guard lock(Sh().mutex);
    Sh().running = false;
  }
  return status;
}
