#include "igraphics/IGraphicsX11.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <cairo.h>

#include "igraphics/IControl.h"
#include "igraphics/X11Library.h"
#include "iplug/IPlugParam.h"
#include "lice/lice.h"
#include "os/Resources.h"
#include "ycairo/ICairoControls.h"
#include "ycairo/ycairo.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The host's idle call counts as steady while it comes at least this often.
constexpr auto kIdleSteady = std::chrono::milliseconds(50);
// Two presses of the left button this close in time and place make a double click.
constexpr unsigned long kDoubleClickMs = 400;
constexpr int kDoubleClickSlop = 4;
// The longest wait for a clipboard owner's answer.
constexpr auto kClipboardWait = std::chrono::milliseconds(200);

constexpr long kEditorEvents =
    ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
    LeaveWindowMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
constexpr long kPromptEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                               PointerMotionMask | KeyPressMask | FocusChangeMask |
                               StructureNotifyMask;

XEvent& E(void* event) {
  return *static_cast<XEvent*>(event);
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Key numbers of PressKey from key symbols; -1: the key goes to the host.
int KeyNumber(KeySym sym) {
  switch (sym) {
  case XK_space:
    return 0;
  case XK_Up:
    return 1;
  case XK_Down:
    return 2;
  case XK_Left:
    return 3;
  case XK_Right:
    return 4;
  default:
    break;
  }
  if (sym >= XK_0 && sym <= XK_9) return 5 + static_cast<int>(sym - XK_0);
  if (sym >= XK_A && sym <= XK_Z) return 15 + static_cast<int>(sym - XK_A);
  if (sym >= XK_a && sym <= XK_z) return 15 + static_cast<int>(sym - XK_a);
  return -1;
}

// Modifiers as Windows reports them with a mouse message: for a press the pressed button is
// down, for a release it is up (X gives the state before the event).
MouseMods Modifiers(unsigned state, unsigned button = 0, bool press = false) {
  bool left = (state & Button1Mask) != 0, right = (state & Button3Mask) != 0;
  if (button == Button1) left = press;
  if (button == Button3) right = press;
  MouseMods m;
  m.left = left;
  m.right = right;
  m.shift = (state & ShiftMask) != 0;
  m.ctrl = (state & ControlMask) != 0;
  m.alt = (state & Mod1Mask) != 0;
  return m;
}

void SetSource(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

ControlColor Colour(uint32_t rgb) {
  return ControlColor{255, static_cast<int32_t>((rgb >> 16) & 0xFF),
                      static_cast<int32_t>((rgb >> 8) & 0xFF), static_cast<int32_t>(rgb & 0xFF)};
}

void HomeFolder(std::string& out, const char* below) {
  const char* home = getenv("HOME");
  out = home && *home ? std::string(home) + "/" + below : std::string();
}

} // namespace

// --- the module's connection -------------------------------------------------------------------

// The module's one connection to the X server, the thread that serves it and the window lock.
// Every open editor window of the module is registered here.
struct X11Session {
  // The window lock. Recursive: a host may close or reopen an editor from inside a call the
  // editor made to it (an edit gesture, a key handed on), on the thread that holds the lock.
  std::recursive_mutex lock;
  const X11Library* x = nullptr;
  Display* display = nullptr;
  std::vector<IGraphicsX11*> editors;
  std::thread worker;
  int wake[2] = {-1, -1};         // a pipe that ends the worker's wait
  std::atomic<int> generation{0}; // a worker serves while the generation it started in lasts
  std::atomic<int64_t> lastIdleNs{0};
  std::atomic<int> closing{0}; // closes waiting for the lock: a running prompt gives way
  int trapDepth = 0;
  int errors = 0;
  XErrorHandler previousHandler = nullptr;
  Atom clipboard = 0, utf8 = 0, property = 0, deleteWindow = 0, protocols = 0, windowType = 0,
       dialogType = 0;
  int framesPerSecond = 60;

  static X11Session& Get() {
    static X11Session session;
    return session;
  }

  // Errors of our own connection (a window the host destroyed under us) are counted and
  // otherwise ignored; those of other connections in the process go to the handler that was
  // there before. Installed only while this module reads or writes its connection.
  static int OnError(Display* display, XErrorEvent* error) {
    X11Session& s = Get();
    if (display == s.display) {
      ++s.errors;
      return 0;
    }
    return s.previousHandler ? s.previousHandler(display, error) : 0;
  }

  struct Trap {
    X11Session& s;
    explicit Trap(X11Session& session) : s(session) {
      if (s.trapDepth++ == 0) s.previousHandler = s.x->XSetErrorHandler(&X11Session::OnError);
    }
    ~Trap() {
      if (--s.trapDepth > 0) return;
      // Put back what was there, unless someone replaced ours meanwhile.
      const XErrorHandler mine = s.x->XSetErrorHandler(s.previousHandler);
      if (mine != &X11Session::OnError) s.x->XSetErrorHandler(mine);
    }
  };

  // What a platform operation takes: the window lock (already held when it runs in the handling
  // of an event, as it does normally) and the error trap.
  struct Held {
    std::lock_guard<std::recursive_mutex> held;
    Trap trap;
    explicit Held(X11Session& s) : held(s.lock), trap(s) {}
  };

  // Under the lock: connects when the first window opens.
  bool Connect(const char** error) {
    if (display) return true;
    x = X11Library::Get(error);
    if (!x) return false;
    display = x->XOpenDisplay(nullptr);
    if (!display) {
      if (error) *error = "no X display";
      return false;
    }
    clipboard = x->XInternAtom(display, "CLIPBOARD", False);
    utf8 = x->XInternAtom(display, "UTF8_STRING", False);
    property = x->XInternAtom(display, "ZT_SELECTION", False);
    deleteWindow = x->XInternAtom(display, "WM_DELETE_WINDOW", False);
    protocols = x->XInternAtom(display, "WM_PROTOCOLS", False);
    windowType = x->XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    dialogType = x->XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    lastIdleNs = 0;
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      x->XCloseDisplay(display);
      display = nullptr;
      if (error) *error = "no pipe for the editor thread";
      return false;
    }
    StartWorker();
    return true;
  }

  // Under the lock. A worker that ended on its own thread (below) is replaced.
  void StartWorker() {
    if (worker.joinable()) return;
    const int mine = ++generation;
    worker = std::thread([this, mine] { Serve(mine); });
  }

  // Under the lock, when the last window has closed: the worker ends and the connection closes.
  // The worker never waits for the lock, so it can be joined whatever this thread holds. On the
  // worker's own thread (a host closing the editor from inside a call the editor made), the
  // worker ends when that call returns and the connection stays for the next window.
  void Disconnect() {
    if (!display || !editors.empty()) return;
    ++generation;
    const char byte = 1;
    (void)!write(wake[1], &byte, 1);
    if (worker.joinable() && worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
      return;
    }
    if (worker.joinable()) worker.join();
    {
      Trap trap(*this);
      x->XCloseDisplay(display);
    }
    display = nullptr;
    close(wake[0]);
    close(wake[1]);
    wake[0] = wake[1] = -1;
  }

  bool HostIdleSteady() const {
    const int64_t last = lastIdleNs.load();
    return last != 0 && NowNs() - last < std::chrono::nanoseconds(kIdleSteady).count();
  }

  // The editor thread: repaints at the frame rate, and handles the events itself while the
  // host's idle call stays away.
  void Serve(int mine) {
    const auto period = std::chrono::nanoseconds(1000000000 / std::max(1, framesPerSecond));
    auto nextTick = Clock::now() + period;
    const int fd = x->XConnectionNumber(display);
    char drained[16];
    while (generation == mine) {
      const bool hostServes = HostIdleSteady();
      const auto now = Clock::now();
      const int waitMs = static_cast<int>(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now).count()));
      pollfd fds[2] = {{wake[0], POLLIN, 0}, {fd, static_cast<short>(hostServes ? 0 : POLLIN), 0}};
      poll(fds, 2, waitMs);
      if (fds[0].revents & POLLIN) (void)!read(wake[0], drained, sizeof drained);
      if (generation != mine) break;
      const bool tick = Clock::now() >= nextTick;
      if (tick) nextTick = std::max(nextTick + period, Clock::now());
      if (!tick && !(fds[1].revents & POLLIN)) continue;
      std::unique_lock<std::recursive_mutex> held(lock, std::try_to_lock);
      if (!held.owns_lock()) continue; // a host call is working: the next round
      if (generation != mine || !display) break;
      Trap trap(*this);
      if (!HostIdleSteady()) DispatchPending(false);
      if (tick) TickAll(HostIdleSteady());
      if (display) x->XFlush(display);
    }
  }

  // Every window's tick; a tick may reach the host, which may close windows meanwhile.
  void TickAll(bool paintOnly) {
    for (size_t i = 0; i < editors.size(); ++i)
      editors[i]->Tick(paintOnly);
  }

  // The host's idle call: does nothing while the lock is busy, or when the host calls it from
  // inside a call the editor made (the events are being handled further up the stack).
  void Idle() {
    std::unique_lock<std::recursive_mutex> held(lock, std::try_to_lock);
    if (!held.owns_lock() || !display || trapDepth > 0) return;
    lastIdleNs = NowNs();
    Trap trap(*this);
    DispatchPending(false);
    TickAll(false);
    if (display) x->XFlush(display);
  }

  // Under the lock: every event that has arrived goes to the editor whose window it is for.
  // In a prompt's loop (modal) only painting and a window's end are handled for other windows.
  void DispatchPending(bool modal) {
    while (display && x->XPending(display) > 0) {
      XEvent event;
      x->XNextEvent(display, &event);
      Dispatch(event, modal);
    }
  }

  void Dispatch(XEvent& event, bool modal) {
    for (IGraphicsX11* editor : editors) {
      if (!editor->OwnsWindow(event.xany.window)) continue;
      if (modal && event.type != Expose && event.type != DestroyNotify) return;
      editor->HandleEvent(&event);
      return;
    }
  }

  // Under the lock, in a prompt's loop: waits at most timeoutMs for an event, painting the
  // dirty controls of every window at the frame rate meanwhile. False when the prompt must end
  // (a close is waiting for the lock, or the thread is stopping).
  bool WaitInPrompt(int timeoutMs) {
    if (closing.load() > 0) return false;
    if (x->XPending(display) > 0) return true;
    pollfd fd{x->XConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, timeoutMs);
    TickAll(true);
    x->XFlush(display);
    return closing.load() == 0;
  }

  // Under the lock: the window lock's owner waits for the next event for window (of type, or any
  // type when type is 0), handling the others as modal; false after timeout.
  bool WaitForEvent(Window window, int type, XEvent& out, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
      while (x->XPending(display) > 0) {
        x->XNextEvent(display, &out);
        if (out.xany.window == window && (type == 0 || out.type == type)) return true;
        Dispatch(out, true);
      }
      pollfd fd{x->XConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, 5);
    }
    return false;
  }
};

// The canvas of a prompt window: pixels drawn with cairo and put on the window.
namespace {

// An image header over a bitmap's pixels, which stay the bitmap's: no copy on our side.
XImage* ImageOver(const LICE_IBitmap& bitmap, Visual* visual, int depth) {
  X11Session& s = X11Session::Get();
  return s.x->XCreateImage(s.display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                           reinterpret_cast<char*>(bitmap.PixelData()),
                           static_cast<unsigned>(bitmap.Width()),
                           static_cast<unsigned>(bitmap.Height()), 32, bitmap.PixelsPerRow() * 4);
}

void DropImage(XImage* image) {
  if (!image) return;
  image->data = nullptr; // the bitmap's own
  XDestroyImage(image);
}

// A cairo context to measure text with, drawing nowhere.
struct Measuring {
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  Measuring() = default;
  Measuring(const Measuring&) = delete;
  Measuring& operator=(const Measuring&) = delete;
  ~Measuring() {
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
  }
};

} // namespace

struct X11Canvas {
  LICE_MemBitmap pixels;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  XImage* image = nullptr;
  Window window = 0;
  GC gc = nullptr;

  X11Canvas(Window target, int width, int height, Visual* visual, int depth)
      : pixels(std::max(1, width), std::max(1, height)), window(target) {
    surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.PixelData()), CAIRO_FORMAT_ARGB32, pixels.Width(),
        pixels.Height(), pixels.PixelsPerRow() * 4);
    cr = cairo_create(surface);
    image = ImageOver(pixels, visual, depth);
    X11Session& s = X11Session::Get();
    gc = s.x->XCreateGC(s.display, window, 0, nullptr);
  }
  ~X11Canvas() {
    X11Session& s = X11Session::Get();
    if (gc) s.x->XFreeGC(s.display, gc);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    DropImage(image);
  }
  void Put() {
    cairo_surface_flush(surface);
    X11Session& s = X11Session::Get();
    if (image && gc)
      s.x->XPutImage(s.display, window, gc, image, 0, 0, 0, 0,
                     static_cast<unsigned>(pixels.Width()), static_cast<unsigned>(pixels.Height()));
  }
};

// The open text entry: a child window over the control, typed into like an edit box.
struct IGraphicsX11::TextEntry {
  Window box = 0;
  IControl* control = nullptr;
  IPlugParam* param = nullptr;
  TextStyle style;
  std::string text;
  size_t caret = 0;
  bool selected = true; // the initial text is selected: the first typed character replaces it
  int limit = 0;
  int state = 0; // 0 open, 3 cancel, 4 commit at the next tick
  std::unique_ptr<X11Canvas> canvas;
};

IGraphicsX11::IGraphicsX11(IPlugBase* plug, int width, int height, int framesPerSecond)
    : IGraphics(plug, width, height, framesPerSecond), presented_(width, height) {}

IGraphicsX11::~IGraphicsX11() {
  CloseEditorWindow();
}

// --- the window --------------------------------------------------------------------------------

void* IGraphicsX11::OpenEditorWindow(void* parent) {
  X11Session& s = X11Session::Get();
  int x = 0, y = 0;
  if (window_) {
    // Opened again: the new window takes the old one's place in its parent.
    std::lock_guard<std::recursive_mutex> held(s.lock);
    X11Session::Trap trap(s);
    XWindowAttributes a{};
    if (s.x->XGetWindowAttributes(s.display, window_, &a)) {
      x = a.x;
      y = a.y;
    }
  }
  CloseEditorWindow();
  const auto parentId = static_cast<Window>(reinterpret_cast<uintptr_t>(parent));
  parent_ = parentId;
  if (!parentId) return nullptr;
  std::lock_guard<std::recursive_mutex> held(s.lock);
  s.framesPerSecond = FramesPerSecond();
  if (!s.Connect(nullptr)) return nullptr;
  s.StartWorker();
  s.editors.push_back(this);
  registered_ = true;
  X11Session::Trap trap(s);
  const int errorsBefore = s.errors;
  XWindowAttributes pa{};
  const bool parentOk = s.x->XGetWindowAttributes(s.display, parentId, &pa) != 0;
  s.x->XSync(s.display, False);
  const Visual* v = parentOk ? pa.visual : nullptr;
  // The back buffer's pixels are 32-bit 0xAARRGGBB words: the window takes them as they are
  // when its visual is true colour with that layout (every 24- and 32-bit X screen).
  const bool usable = parentOk && s.errors == errorsBefore && v && v->c_class == TrueColor &&
                      (pa.depth == 24 || pa.depth == 32) && v->red_mask == 0xFF0000 &&
                      v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
  if (usable) {
    XSetWindowAttributes wa{};
    wa.event_mask = kEditorEvents;
    wa.bit_gravity = NorthWestGravity;
    wa.background_pixmap = None;
    wa.border_pixel = 0;
    wa.colormap = pa.colormap;
    window_ = s.x->XCreateWindow(
        s.display, parentId, x, y, static_cast<unsigned>(Width()), static_cast<unsigned>(Height()),
        0, pa.depth, InputOutput, pa.visual,
        CWEventMask | CWBitGravity | CWBackPixmap | CWBorderPixel | CWColormap, &wa);
    visual_ = pa.visual;
    depth_ = pa.depth;
    gc_ = s.x->XCreateGC(s.display, window_, 0, nullptr);
    s.x->XMapWindow(s.display, window_);
    s.x->XSync(s.display, False);
  }
  if (!usable || s.errors != errorsBefore) {
    // The parent went away, or is no window of this display: nothing stays behind.
    if (window_) {
      if (gc_) s.x->XFreeGC(s.display, static_cast<GC>(gc_));
      s.x->XDestroyWindow(s.display, window_);
      s.x->XSync(s.display, False);
    }
    window_ = 0;
    gc_ = nullptr;
    s.editors.erase(std::remove(s.editors.begin(), s.editors.end(), this), s.editors.end());
    registered_ = false;
    s.Disconnect();
    return nullptr;
  }
  MarkAllDirty(); // the first tick paints the whole editor
  return WindowHandle();
}

void IGraphicsX11::CloseEditorWindow() {
  if (!registered_) return;
  X11Session& s = X11Session::Get();
  ++s.closing; // a prompt running on the editor thread ends and lets go of the lock
  std::lock_guard<std::recursive_mutex> held(s.lock);
  --s.closing;
  if (!registered_) return;
  {
    X11Session::Trap trap(s);
    CloseTextEntry();
    for (unsigned long& c : cursors_)
      if (c) s.x->XFreeCursor(s.display, c), c = 0;
    if (blankCursor_) s.x->XFreeCursor(s.display, blankCursor_);
    blankCursor_ = 0;
    cursorHidden_ = false;
    // The host may have destroyed its window, and ours with it, before asking us to close: the
    // error that destroying it again gives is ours to ignore.
    const Window window = window_;
    WindowGone();
    if (window) s.x->XDestroyWindow(s.display, window);
    s.x->XSync(s.display, False);
  }
  s.editors.erase(std::remove(s.editors.begin(), s.editors.end(), this), s.editors.end());
  registered_ = false;
  s.Disconnect();
}

// Also the end of CloseEditorWindow, which destroys the window itself.
void IGraphicsX11::WindowGone() {
  // Destroyed from outside (the host destroyed its window first): nothing of it is used again.
  // The editor stays registered until the host closes it.
  X11Session& s = X11Session::Get();
  entry_.reset();
  DropImage(static_cast<XImage*>(image_));
  image_ = nullptr;
  imagePixels_ = nullptr;
  if (gc_) s.x->XFreeGC(s.display, static_cast<GC>(gc_));
  gc_ = nullptr;
  window_ = 0;
  pressing_ = false;
  ResetMouseState();
}

bool IGraphicsX11::OwnsWindow(unsigned long window) const {
  return window != 0 && (window == window_ || (entry_ && window == entry_->box));
}

void IGraphicsX11::Idle() {
  if (registered_) X11Session::Get().Idle();
}

// The image over the back buffer, made again when the buffer was replaced.
bool IGraphicsX11::ReadyImage() {
  LICE_SysBitmap* back = GetDrawBitmap();
  if (!back || !back->PixelData() || !window_) return false;
  if (image_ && imagePixels_ == back->PixelData()) return true;
  DropImage(static_cast<XImage*>(image_));
  image_ = ImageOver(*back, static_cast<Visual*>(visual_), depth_);
  imagePixels_ = image_ ? back->PixelData() : nullptr;
  return image_ != nullptr;
}

bool IGraphicsX11::PresentRect(const ControlRect& rect) {
  presented_.Keep(GetDrawBitmap(), rect);
  if (!window_ || !ReadyImage()) return true;
  const LICE_SysBitmap* back = GetDrawBitmap();
  const int l = std::max(0, rect.left), t = std::max(0, rect.top);
  const int r = std::min(back->Width(), rect.right), b = std::min(back->Height(), rect.bottom);
  if (r <= l || b <= t) return true;
  X11Session& s = X11Session::Get();
  s.x->XPutImage(s.display, window_, static_cast<GC>(gc_), static_cast<XImage*>(image_), l, t, l, t,
                 static_cast<unsigned>(r - l), static_cast<unsigned>(b - t));
  return true;
}

bool IGraphicsX11::CopyPresentedFrame(uint32_t* pixels, int width, int height, int rowPixels) {
  if (!window_ || width < Width() || height < Height()) return false;
  return presented_.Copy(pixels, Width(), Height(), rowPixels);
}

// A tick of the frame clock. paintOnly: the editor thread while the host's idle call serves the
// editor; it paints and nothing more (no text entry is applied, nothing reaches the host).
void IGraphicsX11::Tick(bool paintOnly) {
  if (!window_) return;
  if (!paintOnly && entry_ && entry_->state != 0) {
    TextEntryTick();
    return;
  }
  ControlRect rect;
  if (CollectDirtyRect(rect)) RedrawRect(rect);
}

// --- events --------------------------------------------------------------------------------------

bool IGraphicsX11::HandleEvent(void* event) {
  XEvent& e = E(event);
  if (entry_ && e.xany.window == entry_->box) {
    HandleEntryEvent(event);
    return true;
  }
  if (e.xany.window != window_) return false;
  switch (e.type) {
  case Expose: {
    const ControlRect r{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                        e.xexpose.y + e.xexpose.height};
    RedrawRect(r);
    break;
  }
  case DestroyNotify:
    if (e.xdestroywindow.window == window_) WindowGone();
    break;
  case ButtonPress:
    HandleButton(event, true);
    break;
  case ButtonRelease:
    HandleButton(event, false);
    break;
  case MotionNotify:
    HandleMotion(event);
    break;
  case LeaveNotify:
    if (e.xcrossing.detail == NotifyInferior) break; // into our own text entry
    if (e.xcrossing.mode == NotifyGrab && pressing_) {
      EndPressOnGrab();
      break;
    }
    if (pressing_) {
      pointerLeftDuringPress_ = true;
      break;
    }
    LeaveMouse();
    break;
  case EnterNotify:
    pointerLeftDuringPress_ = false;
    break;
  case KeyPress:
    HandleKey(event, true);
    break;
  case KeyRelease:
    HandleKey(event, false);
    break;
  default:
    break;
  }
  return true;
}

// Another client (or a prompt of ours) took the pointer mid-press: no release will come, and
// the host would wait for the end of the edit the press began.
void IGraphicsX11::EndPressOnGrab() {
  pressing_ = false;
  if (CaptureIndex() < 0) return;
  pressEnded_ = true;
  ReleaseMouse(LastMouseX(), LastMouseY(), MouseMods{});
}

void IGraphicsX11::HandleButton(void* event, bool press) {
  XEvent& e = E(event);
  X11Session& s = X11Session::Get();
  const XButtonEvent& b = e.xbutton;
  const unsigned button = b.button;
  if (button == Button4 || button == Button5) {
    if (!press) return;
    if (entry_) {
      entry_->state = 3; // the wheel cancels the entry
      return;
    }
    TurnWheel(b.x, b.y, Modifiers(b.state), button == Button4 ? 1 : -1);
    return;
  }
  if (button != Button1 && button != Button2 && button != Button3) return;
  const MouseMods mods = Modifiers(b.state, button, press);
  if (press) {
    if (entry_) {
      entry_->state = 4; // a press elsewhere commits the entry and goes no further
      return;
    }
    if (pressing_) return; // a second button during a press
    s.x->XSetInputFocus(s.display, window_, RevertToParent, CurrentTime);
    const bool dbl = button == Button1 && !lastWasDouble_ &&
                     b.time - lastPressTime_ <= kDoubleClickMs &&
                     std::abs(b.x - lastPressX_) <= kDoubleClickSlop &&
                     std::abs(b.y - lastPressY_) <= kDoubleClickSlop;
    lastPressTime_ = button == Button1 ? b.time : 0;
    lastPressX_ = b.x;
    lastPressY_ = b.y;
    lastWasDouble_ = dbl;
    pressEnded_ = false;
    pointerLeftDuringPress_ = false;
    Window self = window_;
    if (dbl) {
      // The control may have opened a prompt whose loop saw the window close.
      pressing_ = DoubleClickMouse(b.x, b.y, mods) && window_ == self;
    } else {
      pressing_ = true;
      PressMouse(b.x, b.y, mods);
      if (window_ != self) pressing_ = false;
    }
    return;
  }
  // A release: nothing of the editor is touched after ReleaseMouse, which reaches the host.
  const bool ended = pressEnded_;
  const bool left = pointerLeftDuringPress_;
  pressEnded_ = false;
  pointerLeftDuringPress_ = false;
  pressing_ = false;
  if (!ended) ReleaseMouse(b.x, b.y, mods);
  if (left && window_) LeaveMouse();
}

void IGraphicsX11::HandleMotion(void* event) {
  const XMotionEvent& m = E(event).xmotion;
  const MouseMods mods = Modifiers(m.state);
  if (mods.left || mods.right) {
    if (pressing_ && !entry_) DragMouse(m.x, m.y, mods);
    return;
  }
  if (!entry_) HoverMouse(m.x, m.y, mods);
}

void IGraphicsX11::HandleKey(void* event, bool press) {
  XEvent& e = E(event);
  X11Session& s = X11Session::Get();
  // A key that comes from another client (a host handing keys back) has had its turn here.
  if (e.xkey.send_event) return;
  if (press) {
    char chars[8];
    KeySym sym = NoSymbol;
    s.x->XLookupString(&e.xkey, chars, sizeof chars, &sym, nullptr);
    const int key = KeyNumber(sym);
    if (key >= 0 && PressKey(e.xkey.x, e.xkey.y, key)) return;
  }
  ForwardKey(event);
}

// The host's window sees the keys the editor does not take, as Windows hosts do.
void IGraphicsX11::ForwardKey(void* event) {
  if (!parent_ || !window_) return;
  X11Session& s = X11Session::Get();
  XEvent forwarded = E(event);
  forwarded.xkey.window = parent_;
  forwarded.xkey.subwindow = None;
  s.x->XSendEvent(s.display, parent_, True,
                  forwarded.type == KeyPress ? KeyPressMask : KeyReleaseMask, &forwarded);
}

// --- the text entry ------------------------------------------------------------------------------

ycairo_text* IGraphicsX11::PromptFont() {
  if (!promptFont_) {
    promptFont_ = std::make_unique<ycairo_text>(nullptr);
    zt::os::ResourceBytes bytes;
    if (zt::os::FindModuleResource(module_, kEditorFontResource,
                                   zt::os::ResourceType::Numbered(kResourceTypeRcData), bytes))
      promptFont_->LoadFontMemory(bytes.data, bytes.size);
  }
  return promptFont_.get();
}

void IGraphicsX11::ShowTextEntry(IControl* control, const TextStyle& style, const ControlRect& rect,
                                 const char* text, IPlugParam* param) {
  if (!control || !registered_) return;
  X11Session& s = X11Session::Get();
  X11Session::Held held(s);
  if (entry_ || !window_) return;
  auto entry = std::make_unique<TextEntry>();
  const int w = rect.right - rect.left + 1, h = rect.bottom - rect.top + 1;
  if (w <= 0 || h <= 0) return;
  XSetWindowAttributes wa{};
  wa.event_mask = kPromptEvents;
  wa.background_pixmap = None;
  entry->box = s.x->XCreateWindow(s.display, window_, rect.left, rect.top, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h), 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWEventMask | CWBackPixmap, &wa);
  if (!entry->box) return;
  entry->canvas =
      std::make_unique<X11Canvas>(entry->box, w, h, static_cast<Visual*>(visual_), depth_);
  entry->control = control;
  entry->param = param;
  entry->style = style;
  entry->limit = std::max(0, control->TextEntryLimit());
  entry->text = text ? text : "";
  if (entry->limit > 0 && static_cast<int>(entry->text.size()) > entry->limit)
    entry->text.resize(static_cast<size_t>(entry->limit));
  entry->caret = entry->text.size();
  s.x->XMapRaised(s.display, entry->box);
  entry_ = std::move(entry);
  DrawTextEntry();
  s.x->XSetInputFocus(s.display, entry_->box, RevertToParent, CurrentTime);
}

void IGraphicsX11::DrawTextEntry() {
  if (!entry_ || !entry_->canvas) return;
  TextEntry& t = *entry_;
  cairo_t* cr = t.canvas->cr;
  const int w = t.canvas->pixels.Width(), h = t.canvas->pixels.Height();
  const ControlColor& bg = t.style.entryBackground;
  const ControlColor& fg = t.style.entryText;
  cairo_set_source_rgb(cr, bg.R / 255.0, bg.G / 255.0, bg.B / 255.0);
  cairo_paint(cr);
  ycairo_text* font = PromptFont();
  const ControlRect inner{3, 0, w - 3, h};
  const TextHAlign align = t.style.align == TextStyle::AlignLeft    ? TextHAlign::Left
                           : t.style.align == TextStyle::AlignRight ? TextHAlign::Right
                                                                    : TextHAlign::Center;
  const double size = std::max(8, std::min(t.style.size, h - 2));
  if (font->FontLoaded()) {
    // Measured first, then the selection behind the text, then the text and the caret.
    Measuring measuring;
    cairo_t* measure = measuring.cr;
    font->RenderText(measure, t.text.c_str(), size, fg, inner, align, TextVAlign::Middle);
    const double x0 = font->LastOriginX();
    const double advance = font->TextExtents().x_advance;
    const cairo_text_extents_t prefix = [&] {
      cairo_text_extents_t e{};
      const std::string before = t.text.substr(0, t.caret);
      cairo_text_extents(measure, before.c_str(), &e);
      return e;
    }();
    ControlColor ink = fg;
    if (t.selected && !t.text.empty()) {
      cairo_set_source_rgb(cr, 0x33 / 255.0, 0x66 / 255.0, 0xCC / 255.0);
      cairo_rectangle(cr, x0 - 1, 2, advance + 2, h - 4);
      cairo_fill(cr);
      ink = kColorWhite;
    }
    font->RenderText(cr, t.text.c_str(), size, ink, inner, align, TextVAlign::Middle);
    if (!t.selected) {
      const double cx = std::floor(x0 + prefix.x_advance) + 0.5;
      cairo_set_source_rgb(cr, fg.R / 255.0, fg.G / 255.0, fg.B / 255.0);
      cairo_set_line_width(cr, 1.0);
      cairo_move_to(cr, cx, 3);
      cairo_line_to(cr, cx, h - 3);
      cairo_stroke(cr);
    }
  }
  X11Session& s = X11Session::Get();
  t.canvas->Put();
  s.x->XFlush(s.display);
}

void IGraphicsX11::HandleEntryEvent(void* event) {
  XEvent& e = E(event);
  TextEntry& t = *entry_;
  X11Session& s = X11Session::Get();
  switch (e.type) {
  case Expose:
    if (e.xexpose.count == 0) DrawTextEntry();
    return;
  case FocusOut:
    // The focus moved away for good (not a grab's passing change, nor the pointer's window
    // being told that the focus left the pointer's root): the entry applies.
    if (e.xfocus.mode == NotifyNormal && e.xfocus.detail != NotifyInferior &&
        e.xfocus.detail != NotifyPointer && t.state == 0)
      t.state = 4;
    return;
  case ButtonPress:
    if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
      t.state = 3;
      return;
    }
    t.selected = false;
    t.caret = t.text.size();
    DrawTextEntry();
    return;
  case KeyPress:
    break;
  default:
    return;
  }
  if (t.state != 0) return;
  char chars[16] = {};
  KeySym sym = NoSymbol;
  const int n = s.x->XLookupString(&e.xkey, chars, sizeof chars - 1, &sym, nullptr);
  const bool ctrl = (e.xkey.state & ControlMask) != 0;
  auto erase = [&](size_t from, size_t count) {
    t.text.erase(from, count);
    t.caret = from;
  };
  auto insert = [&](const std::string& typed) {
    if (t.selected) {
      t.text.clear();
      t.caret = 0;
      t.selected = false;
    }
    for (char c : typed) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
      if (!TextEntryAccepts(t.param, c)) continue; // swallowed, as the box does
      if (t.limit > 0 && static_cast<int>(t.text.size()) >= t.limit) break;
      t.text.insert(t.caret++, 1, c);
    }
  };
  switch (sym) {
  case XK_Return:
  case XK_KP_Enter:
    t.state = 4;
    return;
  case XK_Escape:
    t.state = 3;
    return;
  case XK_BackSpace:
    if (t.selected)
      erase(0, t.text.size());
    else if (t.caret > 0)
      erase(t.caret - 1, 1);
    t.selected = false;
    break;
  case XK_Delete:
  case XK_KP_Delete:
    if (t.selected)
      erase(0, t.text.size());
    else if (t.caret < t.text.size())
      erase(t.caret, 1);
    t.selected = false;
    break;
  case XK_Left:
  case XK_KP_Left:
    t.caret = t.selected ? 0 : (t.caret > 0 ? t.caret - 1 : 0);
    t.selected = false;
    break;
  case XK_Right:
  case XK_KP_Right:
    t.caret = t.selected ? t.text.size() : std::min(t.text.size(), t.caret + 1);
    t.selected = false;
    break;
  case XK_Home:
  case XK_KP_Home:
    t.caret = 0;
    t.selected = false;
    break;
  case XK_End:
  case XK_KP_End:
    t.caret = t.text.size();
    t.selected = false;
    break;
  default:
    if (ctrl && (sym == XK_a || sym == XK_A)) {
      t.selected = true;
      t.caret = t.text.size();
    } else if (ctrl && (sym == XK_v || sym == XK_V)) {
      std::string pasted;
      // The clipboard's owner answers through the event queue; the entry may be gone after it.
      IControl* control = t.control;
      if (ClipboardText(pasted) && entry_ && entry_->control == control) insert(pasted);
      if (!entry_) return;
    } else if (!ctrl && n > 0) {
      insert(std::string(chars, static_cast<size_t>(n)));
    } else {
      return;
    }
    break;
  }
  DrawTextEntry();
}

void IGraphicsX11::CancelTextEntry() {
  if (!registered_) return;
  X11Session::Held held(X11Session::Get());
  if (entry_) entry_->state = 3;
}

void IGraphicsX11::TextEntryTick() {
  if (!entry_) return;
  if (entry_->state == 3)
    CloseTextEntry();
  else if (entry_->state == 4)
    ApplyTextEntry();
}

void IGraphicsX11::ApplyTextEntry() {
  const std::string text = entry_->text;
  IControl* control = entry_->control;
  IPlugParam* param = entry_->param;
  // Closed first: applying reaches the plug-in, which may open prompts of its own.
  CloseTextEntry();
  ApplyEnteredText(control, param, text.c_str());
}

void IGraphicsX11::CloseTextEntry() {
  if (!entry_) return;
  X11Session& s = X11Session::Get();
  const Window box = entry_->box;
  entry_.reset();
  if (box) s.x->XDestroyWindow(s.display, box);
  // The keys come back to the editor, as an edit box's parent gets them back on Windows.
  if (window_) s.x->XSetInputFocus(s.display, window_, RevertToParent, CurrentTime);
}

unsigned long IGraphicsX11::TextEntryWindow() const {
  return entry_ ? entry_->box : 0;
}

std::string IGraphicsX11::TextEntryText() const {
  return entry_ ? entry_->text : std::string();
}

int IGraphicsX11::TextEntryState() const {
  return entry_ ? entry_->state : 0;
}

// --- the popup menu ------------------------------------------------------------------------------

namespace {

constexpr int kItemHeight = 20, kSeparatorHeight = 7, kMenuFontSize = 13;
constexpr uint32_t kMenuBackground = 0xF2F2F2, kMenuText = 0x1A1A1A, kMenuGreyed = 0x9A9A9A,
                   kMenuHighlight = 0x3366CC, kMenuFrame = 0x707070;

} // namespace

// One open level of a popup menu: a window of its own over everything (override-redirect, as
// menus are), its items laid out top down.
struct X11Menu {
  PopupMenu* menu = nullptr;
  Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int highlighted = -1;  // item position from 0, -1 none
  std::vector<int> tops; // each item's top, and the bottom after the last
  std::unique_ptr<X11Canvas> canvas;

  bool Selectable(int i) const {
    if (i < 0 || i >= static_cast<int>(menu->items.size())) return false;
    const int32_t f = menu->items[static_cast<size_t>(i)].flags;
    return !(f & (PopupMenuItem::Separator | PopupMenuItem::Greyed | PopupMenuItem::Disabled));
  }
  int ItemAt(int rootX, int rootY) const {
    const int lx = rootX - x, ly = rootY - y;
    if (lx < 0 || lx >= width || ly < 0 || ly >= height) return -2; // outside
    for (size_t i = 0; i + 1 < tops.size(); ++i)
      if (ly >= tops[i] && ly < tops[i + 1]) return static_cast<int>(i);
    return -1;
  }
  bool Contains(int rootX, int rootY) const { return ItemAt(rootX, rootY) != -2; }
};

namespace {

// Lays the menu out at (x, y) in root coordinates, kept on the screen; the window is made.
std::unique_ptr<X11Menu> OpenMenuLevel(PopupMenu* menu, int x, int y, ycairo_text* font,
                                       Visual* visual, int depth, int screenW, int screenH) {
  X11Session& s = X11Session::Get();
  auto level = std::make_unique<X11Menu>();
  level->menu = menu;
  int width = 120, top = 2;
  Measuring measuring;
  cairo_t* measure = measuring.cr;
  for (size_t k = 0; k < menu->items.size(); ++k) {
    level->tops.push_back(top);
    const PopupMenuItem& item = menu->items[k];
    if (item.flags & PopupMenuItem::Separator) {
      top += kSeparatorHeight;
      continue;
    }
    top += kItemHeight;
    if (font->FontLoaded()) {
      const std::string label = menu->Label(static_cast<int>(k) + 1);
      font->RenderText(measure, label.c_str(), kMenuFontSize, kColorBlack, {0, 0, 10, 10},
                       TextHAlign::Left, TextVAlign::Middle);
      width = std::max(width, static_cast<int>(font->TextExtents().x_advance) + 48);
    }
  }
  level->tops.push_back(top);
  level->width = std::min(width, 600);
  level->height = top + 2;
  level->x = std::max(0, std::min(x, screenW - level->width));
  level->y = std::max(0, std::min(y, screenH - level->height));
  XSetWindowAttributes wa{};
  wa.override_redirect = True;
  wa.event_mask = kPromptEvents;
  wa.save_under = True;
  level->window = s.x->XCreateWindow(
      s.display, s.x->XRootWindow(s.display, s.x->XDefaultScreen(s.display)), level->x, level->y,
      static_cast<unsigned>(level->width), static_cast<unsigned>(level->height), 0, CopyFromParent,
      InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask | CWSaveUnder, &wa);
  if (!level->window) return nullptr;
  level->canvas =
      std::make_unique<X11Canvas>(level->window, level->width, level->height, visual, depth);
  s.x->XMapRaised(s.display, level->window);
  return level;
}

void DrawMenuLevel(X11Menu& level, ycairo_text* font) {
  cairo_t* cr = level.canvas->cr;
  SetSource(cr, kMenuBackground);
  cairo_paint(cr);
  SetSource(cr, kMenuFrame);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, 0.5, 0.5, level.width - 1, level.height - 1);
  cairo_stroke(cr);
  for (size_t k = 0; k < level.menu->items.size(); ++k) {
    const PopupMenuItem& item = level.menu->items[k];
    const int top = level.tops[k], bottom = level.tops[k + 1];
    if (item.flags & PopupMenuItem::Separator) {
      SetSource(cr, kMenuGreyed);
      cairo_move_to(cr, 4, top + 3.5);
      cairo_line_to(cr, level.width - 4, top + 3.5);
      cairo_stroke(cr);
      continue;
    }
    const bool lit = static_cast<int>(k) == level.highlighted;
    const bool greyed = (item.flags & (PopupMenuItem::Greyed | PopupMenuItem::Disabled)) != 0;
    if (lit) {
      SetSource(cr, kMenuHighlight);
      cairo_rectangle(cr, 1, top, level.width - 2, bottom - top);
      cairo_fill(cr);
    }
    const uint32_t ink = lit ? 0xFFFFFF : greyed ? kMenuGreyed : kMenuText;
    if (item.flags & PopupMenuItem::Checked) { // a tick in the left margin
      SetSource(cr, ink);
      cairo_set_line_width(cr, 1.6);
      cairo_move_to(cr, 6, top + 10);
      cairo_line_to(cr, 9, top + 14);
      cairo_line_to(cr, 15, top + 6);
      cairo_stroke(cr);
      cairo_set_line_width(cr, 1.0);
    }
    const std::string label = level.menu->Label(static_cast<int>(k) + 1);
    font->RenderText(cr, label.c_str(), kMenuFontSize, Colour(ink),
                     {20, top, level.width - 16, bottom}, TextHAlign::Left, TextVAlign::Middle);
    if (item.submenu) { // an arrow at the right edge
      SetSource(cr, ink);
      cairo_move_to(cr, level.width - 12, top + 6);
      cairo_line_to(cr, level.width - 7, top + 10);
      cairo_line_to(cr, level.width - 12, top + 14);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
  }
  level.canvas->Put();
}

} // namespace

PopupMenu* IGraphicsX11::ShowPopupMenu(PopupMenu* menu, const ControlRect& rect) {
  ResetMouseState();
  pressing_ = false;
  if (!menu || !registered_ || menu->items.empty()) return nullptr;
  X11Session& s = X11Session::Get();
  X11Session::Held held(s);
  if (!window_) return nullptr;
  const Window self = window_;
  const Window root = s.x->XRootWindow(s.display, s.x->XDefaultScreen(s.display));
  int atX = 0, atY = 0;
  Window child = 0;
  s.x->XTranslateCoordinates(s.display, window_, root, rect.left, rect.bottom, &atX, &atY, &child);
  const int screenW = s.x->XDisplayWidth(s.display, s.x->XDefaultScreen(s.display));
  const int screenH = s.x->XDisplayHeight(s.display, s.x->XDefaultScreen(s.display));
  ycairo_text* font = PromptFont();
  Visual* visual = s.x->XDefaultVisual(s.display, s.x->XDefaultScreen(s.display));
  const int depth = s.x->XDefaultDepth(s.display, s.x->XDefaultScreen(s.display));
  std::vector<std::unique_ptr<X11Menu>> levels;
  if (auto first = OpenMenuLevel(menu, atX, atY, font, visual, depth, screenW, screenH))
    levels.push_back(std::move(first));
  if (levels.empty()) return nullptr;
  // The pointer and the keys belong to the menu until it ends; another client's grab may hold
  // them for a moment (the press that opened the menu), so the grab is tried for a while.
  bool grabbed = false;
  for (int attempt = 0; attempt < 20 && !grabbed; ++attempt) {
    grabbed =
        s.x->XGrabPointer(s.display, levels[0]->window, True,
                          ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                          GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    if (!grabbed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (grabbed)
    s.x->XGrabKeyboard(s.display, levels[0]->window, True, GrabModeAsync, GrabModeAsync,
                       CurrentTime);
  X11Menu* chosenLevel = nullptr;
  int chosen = -1;
  bool done = !grabbed;
  const auto openedAt = Clock::now();
  auto levelOf = [&](Window w) -> int {
    for (size_t i = 0; i < levels.size(); ++i)
      if (levels[i]->window == w) return static_cast<int>(i);
    return -1;
  };
  auto closeAbove = [&](size_t keep) {
    while (levels.size() > keep) {
      s.x->XDestroyWindow(s.display, levels.back()->window);
      levels.pop_back();
    }
  };
  auto openSubmenu = [&](size_t li) {
    X11Menu& l = *levels[li];
    if (!l.Selectable(l.highlighted)) return;
    PopupMenuItem& item = l.menu->items[static_cast<size_t>(l.highlighted)];
    if (!item.submenu || item.submenu->items.empty()) return;
    if (levels.size() > li + 1 && levels[li + 1]->menu == item.submenu.get()) return;
    closeAbove(li + 1);
    if (auto sub = OpenMenuLevel(item.submenu.get(), l.x + l.width - 2,
                                 l.y + l.tops[static_cast<size_t>(l.highlighted)], font, visual,
                                 depth, screenW, screenH))
      levels.push_back(std::move(sub));
  };
  // The level and item under a root position, the deepest level first.
  auto under = [&](int rx, int ry, int* item) -> int {
    for (int i = static_cast<int>(levels.size()) - 1; i >= 0; --i) {
      const int k = levels[static_cast<size_t>(i)]->ItemAt(rx, ry);
      if (k != -2) {
        *item = k;
        return i;
      }
    }
    return -1;
  };
  while (!done) {
    if (!s.WaitInPrompt(16) || window_ != self) break;
    while (!done && s.x->XPending(s.display) > 0) {
      XEvent e;
      s.x->XNextEvent(s.display, &e);
      const int li = levelOf(e.xany.window);
      if (li < 0) {
        s.Dispatch(e, true);
        if (window_ != self) done = true; // the editor's window went away under the menu
        continue;
      }
      switch (e.type) {
      case Expose:
        if (e.xexpose.count == 0) DrawMenuLevel(*levels[static_cast<size_t>(li)], font);
        break;
      case MotionNotify: {
        int item = -1;
        const int at = under(e.xmotion.x_root, e.xmotion.y_root, &item);
        if (at < 0) break;
        X11Menu& l = *levels[static_cast<size_t>(at)];
        if (l.highlighted != item) {
          l.highlighted = l.Selectable(item) ? item : -1;
          DrawMenuLevel(l, font);
        }
        closeAbove(static_cast<size_t>(at) + 1);
        openSubmenu(static_cast<size_t>(at));
        break;
      }
      case ButtonPress: {
        int item = -1;
        if (under(e.xbutton.x_root, e.xbutton.y_root, &item) < 0) done = true; // outside: gone
        break;
      }
      case ButtonRelease: {
        int item = -1;
        const int at = under(e.xbutton.x_root, e.xbutton.y_root, &item);
        if (at < 0) {
          // The release of the press that opened the menu leaves it open; a later one outside
          // ends it.
          if (Clock::now() - openedAt > std::chrono::milliseconds(500)) done = true;
          break;
        }
        X11Menu& l = *levels[static_cast<size_t>(at)];
        if (l.Selectable(item) && !l.menu->items[static_cast<size_t>(item)].submenu) {
          chosenLevel = &l;
          chosen = item;
          done = true;
        }
        break;
      }
      case KeyPress: {
        KeySym sym = NoSymbol;
        char chars[8];
        s.x->XLookupString(&e.xkey, chars, sizeof chars, &sym, nullptr);
        X11Menu& l = *levels.back();
        const int count = static_cast<int>(l.menu->items.size());
        if (sym == XK_Escape) {
          if (levels.size() > 1)
            closeAbove(levels.size() - 1);
          else
            done = true;
        } else if (sym == XK_Up || sym == XK_Down) {
          const int step = sym == XK_Down ? 1 : -1;
          int k = l.highlighted;
          for (int n = 0; n < count; ++n) {
            k = (k + step + count) % count;
            if (l.Selectable(k)) break;
          }
          if (l.Selectable(k)) l.highlighted = k;
          DrawMenuLevel(l, font);
        } else if (sym == XK_Right) {
          openSubmenu(levels.size() - 1);
        } else if (sym == XK_Left && levels.size() > 1) {
          closeAbove(levels.size() - 1);
        } else if (sym == XK_Return || sym == XK_KP_Enter) {
          if (l.Selectable(l.highlighted)) {
            if (l.menu->items[static_cast<size_t>(l.highlighted)].submenu) {
              openSubmenu(levels.size() - 1);
            } else {
              chosenLevel = &l;
              chosen = l.highlighted;
              done = true;
            }
          }
        }
        break;
      }
      default:
        break;
      }
    }
  }
  PopupMenu* result = nullptr;
  // A menu whose window closed under it takes nothing.
  if (chosenLevel && window_ == self) {
    chosenLevel->menu->chosenIndex = chosen;
    result = chosenLevel->menu;
  }
  if (grabbed) {
    s.x->XUngrabKeyboard(s.display, CurrentTime);
    s.x->XUngrabPointer(s.display, CurrentTime);
  }
  closeAbove(0);
  s.x->XFlush(s.display);
  return result;
}

// --- message boxes -------------------------------------------------------------------------------

namespace {

struct BoxButton {
  const char* label;
  int answer;
};

// The buttons of a message box type (as Windows numbers them) and what closing the box answers.
std::vector<BoxButton> ButtonsOf(int type, int* closeAnswer) {
  enum { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
  switch (type & 0xF) {
  case 1:
    *closeAnswer = Cancel;
    return {{"OK", OK}, {"Cancel", Cancel}};
  case 2:
    *closeAnswer = Abort;
    return {{"Abort", Abort}, {"Retry", Retry}, {"Ignore", Ignore}};
  case 3:
    *closeAnswer = Cancel;
    return {{"Yes", Yes}, {"No", No}, {"Cancel", Cancel}};
  case 4:
    *closeAnswer = No;
    return {{"Yes", Yes}, {"No", No}};
  case 5:
    *closeAnswer = Cancel;
    return {{"Retry", Retry}, {"Cancel", Cancel}};
  default:
    *closeAnswer = OK;
    return {{"OK", OK}};
  }
}

// The text's lines, broken at spaces to fit width (measured with the prompt font).
std::vector<std::string> WrapText(const char* text, ycairo_text* font, double size, int width) {
  std::vector<std::string> lines;
  Measuring measuring;
  cairo_t* measure = measuring.cr;
  auto fits = [&](const std::string& line) {
    if (!font->FontLoaded()) return line.size() * size * 0.6 <= width;
    font->RenderText(measure, line.c_str(), size, kColorBlack, {0, 0, 10, 10}, TextHAlign::Left,
                     TextVAlign::Middle);
    return font->TextExtents().x_advance <= width;
  };
  std::string paragraph;
  const char* p = text ? text : "";
  for (;;) {
    const char* end = strchr(p, '\n');
    paragraph.assign(p, end ? static_cast<size_t>(end - p) : strlen(p));
    std::string line;
    size_t i = 0;
    while (i <= paragraph.size()) {
      size_t next = paragraph.find(' ', i);
      if (next == std::string::npos) next = paragraph.size();
      const std::string word = paragraph.substr(i, next - i);
      const std::string tried = line.empty() ? word : line + " " + word;
      if (!line.empty() && !fits(tried)) {
        lines.push_back(line);
        line = word;
      } else {
        line = tried;
      }
      i = next + 1;
    }
    lines.push_back(line);
    if (!end) break;
    p = end + 1;
  }
  return lines;
}

} // namespace

int IGraphicsX11::ShowMessage(const char* text, const char* caption, int type) {
  int closeAnswer = 1;
  const std::vector<BoxButton> buttons = ButtonsOf(type, &closeAnswer);
  if (!registered_) return closeAnswer;
  X11Session& s = X11Session::Get();
  X11Session::Held held(s);
  if (!window_) return closeAnswer;
  ResetMouseState();
  pressing_ = false;
  const Window self = window_;
  ycairo_text* font = PromptFont();
  constexpr double kSize = 13.0;
  constexpr int kLine = 18, kPad = 16, kButtonW = 76, kButtonH = 24, kGap = 8;
  const std::vector<std::string> lines = WrapText(text, font, kSize, 360);
  const int width = std::max(260, static_cast<int>(buttons.size()) * (kButtonW + kGap) + 2 * kPad);
  const int textW = 360 + 2 * kPad;
  const int w = std::max(width, textW);
  const int h = kPad + static_cast<int>(lines.size()) * kLine + kPad + kButtonH + kPad;
  const int screen = s.x->XDefaultScreen(s.display);
  const Window root = s.x->XRootWindow(s.display, screen);
  const int x = (s.x->XDisplayWidth(s.display, screen) - w) / 2;
  const int y = (s.x->XDisplayHeight(s.display, screen) - h) / 2;
  XSetWindowAttributes wa{};
  wa.event_mask = kPromptEvents;
  wa.background_pixmap = None;
  const Window box = s.x->XCreateWindow(s.display, root, x, y, static_cast<unsigned>(w),
                                        static_cast<unsigned>(h), 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWEventMask | CWBackPixmap, &wa);
  if (!box) return closeAnswer;
  s.x->XStoreName(s.display, box, caption ? caption : "");
  Atom protocols[] = {s.deleteWindow};
  s.x->XSetWMProtocols(s.display, box, protocols, 1);
  s.x->XChangeProperty(s.display, box, s.windowType, XA_ATOM, 32, PropModeReplace,
                       reinterpret_cast<unsigned char*>(&s.dialogType), 1);
  // Over the host's top-level window, which holds the editor.
  Window top = parent_, rootOut = 0, parentOut = 0, *children = nullptr;
  unsigned count = 0;
  for (int depth = 0; depth < 32 && top; ++depth) {
    if (!s.x->XQueryTree(s.display, top, &rootOut, &parentOut, &children, &count)) break;
    if (children) s.x->XFree(children);
    if (parentOut == rootOut || !parentOut) break;
    top = parentOut;
  }
  if (top) s.x->XSetTransientForHint(s.display, box, top);
  XSizeHints hints{};
  hints.flags = PPosition | PMinSize | PMaxSize;
  hints.x = x;
  hints.y = y;
  hints.min_width = hints.max_width = w;
  hints.min_height = hints.max_height = h;
  s.x->XSetWMNormalHints(s.display, box, &hints);
  X11Canvas canvas(box, w, h, s.x->XDefaultVisual(s.display, screen),
                   s.x->XDefaultDepth(s.display, screen));
  const int buttonsLeft = w - kPad - static_cast<int>(buttons.size()) * (kButtonW + kGap) + kGap;
  const int buttonsTop = h - kPad - kButtonH;
  auto buttonAt = [&](int bx, int by) {
    for (size_t i = 0; i < buttons.size(); ++i) {
      const int l = buttonsLeft + static_cast<int>(i) * (kButtonW + kGap);
      if (bx >= l && bx < l + kButtonW && by >= buttonsTop && by < buttonsTop + kButtonH)
        return static_cast<int>(i);
    }
    return -1;
  };
  int focused = 0, pressed = -1;
  auto draw = [&] {
    cairo_t* cr = canvas.cr;
    SetSource(cr, kMenuBackground);
    cairo_paint(cr);
    for (size_t i = 0; i < lines.size(); ++i)
      font->RenderText(cr, lines[i].c_str(), kSize, Colour(kMenuText),
                       {kPad, kPad + static_cast<int>(i) * kLine, w - kPad,
                        kPad + static_cast<int>(i + 1) * kLine},
                       TextHAlign::Left, TextVAlign::Middle);
    for (size_t i = 0; i < buttons.size(); ++i) {
      const int l = buttonsLeft + static_cast<int>(i) * (kButtonW + kGap);
      SetSource(cr, static_cast<int>(i) == pressed ? 0xC8C8C8 : 0xE4E4E4);
      cairo_rectangle(cr, l, buttonsTop, kButtonW, kButtonH);
      cairo_fill(cr);
      SetSource(cr, static_cast<int>(i) == focused ? kMenuHighlight : kMenuFrame);
      cairo_set_line_width(cr, static_cast<int>(i) == focused ? 2.0 : 1.0);
      cairo_rectangle(cr, l + 0.5, buttonsTop + 0.5, kButtonW - 1, kButtonH - 1);
      cairo_stroke(cr);
      font->RenderText(cr, buttons[i].label, kSize, Colour(kMenuText),
                       {l, buttonsTop, l + kButtonW, buttonsTop + kButtonH}, TextHAlign::Center,
                       TextVAlign::Middle);
    }
    canvas.Put();
  };
  s.x->XMapRaised(s.display, box);
  int answer = closeAnswer;
  bool done = false, focusTaken = false;
  while (!done) {
    if (!s.WaitInPrompt(16) || window_ != self) break;
    while (!done && s.x->XPending(s.display) > 0) {
      XEvent e;
      s.x->XNextEvent(s.display, &e);
      if (e.xany.window != box) {
        s.Dispatch(e, true);
        if (window_ != self) done = true;
        continue;
      }
      switch (e.type) {
      case Expose:
        if (e.xexpose.count == 0) draw();
        if (!focusTaken) {
          s.x->XSetInputFocus(s.display, box, RevertToParent, CurrentTime);
          focusTaken = true;
        }
        break;
      case ButtonPress:
        pressed = buttonAt(e.xbutton.x, e.xbutton.y);
        draw();
        break;
      case ButtonRelease: {
        const int at = buttonAt(e.xbutton.x, e.xbutton.y);
        if (at >= 0 && at == pressed) {
          answer = buttons[static_cast<size_t>(at)].answer;
          done = true;
        }
        pressed = -1;
        if (!done) draw();
        break;
      }
      case KeyPress: {
        KeySym sym = NoSymbol;
        char chars[8];
        s.x->XLookupString(&e.xkey, chars, sizeof chars, &sym, nullptr);
        if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_space) {
          answer = buttons[static_cast<size_t>(focused)].answer;
          done = true;
        } else if (sym == XK_Escape) {
          answer = closeAnswer;
          done = true;
        } else if (sym == XK_Tab || sym == XK_Right || sym == XK_Left) {
          const int n = static_cast<int>(buttons.size());
          focused = (focused + (sym == XK_Left ? n - 1 : 1)) % n;
          draw();
        }
        break;
      }
      case ClientMessage:
        if (static_cast<Atom>(e.xclient.data.l[0]) == s.deleteWindow) done = true;
        break;
      default:
        break;
      }
    }
  }
  s.x->XDestroyWindow(s.display, box);
  s.x->XFlush(s.display);
  return answer;
}

// --- the clipboard -------------------------------------------------------------------------------

bool IGraphicsX11::ClipboardText(std::string& out) {
  out.clear();
  if (!registered_) return false;
  X11Session& s = X11Session::Get();
  X11Session::Held held(s);
  if (!window_) return false;
  if (s.x->XGetSelectionOwner(s.display, s.clipboard) == None) return false;
  const Window requestor = window_;
  s.x->XDeleteProperty(s.display, requestor, s.property);
  s.x->XConvertSelection(s.display, s.clipboard, s.utf8, s.property, requestor, CurrentTime);
  s.x->XFlush(s.display);
  XEvent e;
  if (!s.WaitForEvent(requestor, SelectionNotify, e, kClipboardWait)) return false;
  if (e.xselection.property == None) return false;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status =
      s.x->XGetWindowProperty(s.display, requestor, s.property, 0, 4096, True, AnyPropertyType,
                              &type, &format, &items, &after, &data);
  bool ok = false;
  if (status == Success && data && format == 8 && (type == s.utf8 || type == XA_STRING)) {
    out.assign(reinterpret_cast<const char*>(data), items);
    ok = true;
  }
  if (data) s.x->XFree(data);
  return ok;
}

// --- platform services ---------------------------------------------------------------------------

void IGraphicsX11::SetEditorSize(int width, int height) {
  if (width == Width() && height == Height()) return;
  IGraphics::SetEditorSize(width, height);
  presented_.Resize(width, height);
  if (!window_) return;
  X11Session& s = X11Session::Get();
  X11Session::Held held(s);
  s.x->XResizeWindow(s.display, window_, static_cast<unsigned>(width),
                     static_cast<unsigned>(height));
  MarkAllDirty();
}

void IGraphicsX11::HostDirectory(std::string& out) {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  out.clear();
  if (n <= 0) return;
  path[n] = '\0';
  if (const char* slash = strrchr(path, '/'))
    out.assign(path, static_cast<size_t>(slash - path + 1));
}

void IGraphicsX11::PluginDirectory(std::string& out) {
  Dl_info info{};
  out.clear();
  if (!dladdr(reinterpret_cast<void*>(&X11Library::Get), &info) || !info.dli_fname) return;
  const char* slash = strrchr(info.dli_fname, '/');
  if (slash) out.assign(info.dli_fname, static_cast<size_t>(slash - info.dli_fname + 1));
}

void IGraphicsX11::DesktopDirectory(std::string& out) {
  HomeFolder(out, "Desktop");
}

void IGraphicsX11::DocumentsDirectory(std::string& out) {
  HomeFolder(out, "Documents");
}

void IGraphicsX11::AppDataDirectory(std::string& out, bool common) {
  if (common) {
    out = "/usr/local/share";
    return;
  }
  const char* data = getenv("XDG_DATA_HOME");
  if (data && *data == '/')
    out = data;
  else
    HomeFolder(out, ".local/share");
}

void IGraphicsX11::UserAppDataDirectory(std::string& out) {
  AppDataDirectory(out, false);
}

void IGraphicsX11::AskForFile(std::string& file, int, std::string&, const char*) {
  file.clear();
}

bool IGraphicsX11::OpenWebPage(const char* url, const char* caption, const char* confirmText,
                               const char* errorText) {
  if (!url) return false;
  if (confirmText && ShowMessage(confirmText, caption, 4) != 6) return false;
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url), nullptr};
  bool ok = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0;
  if (ok) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!ok && errorText) ShowMessage(errorText, caption, 0);
  return ok;
}

void IGraphicsX11::SetCursorShape(int shape) {
  if (!window_) return;
  static const unsigned kShapes[] = {XC_left_ptr,
                                     XC_xterm,
                                     XC_watch,
                                     XC_crosshair,
                                     XC_sb_up_arrow,
                                     XC_bottom_right_corner,
                                     XC_bottom_left_corner,
                                     XC_sb_h_double_arrow,
                                     XC_sb_v_double_arrow,
                                     XC_fleur,
                                     XC_X_cursor,
                                     XC_hand2,
                                     XC_watch,
                                     XC_question_arrow};
  const int i = shape >= 1 && shape <= 13 ? shape : 0;
  X11Session& s = X11Session::Get();
  X11Session::Held held(s);
  if (!cursors_[i]) cursors_[i] = s.x->XCreateFontCursor(s.display, kShapes[i]);
  cursorShape_ = i;
  if (!cursorHidden_) s.x->XDefineCursor(s.display, window_, cursors_[i]);
}

void IGraphicsX11::HideCursor() {
  if (cursorHidden_ || !window_) return;
  X11Session& s = X11Session::Get();
  X11Session::Held held(s);
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  s.x->XQueryPointer(s.display, window_, &root, &child, &savedCursorX_, &savedCursorY_, &wx, &wy,
                     &mask);
  if (!blankCursor_) {
    const Pixmap empty = s.x->XCreatePixmap(s.display, window_, 1, 1, 1);
    XColor black{};
    blankCursor_ = s.x->XCreatePixmapCursor(s.display, empty, empty, &black, &black, 0, 0);
    s.x->XFreePixmap(s.display, empty);
  }
  s.x->XDefineCursor(s.display, window_, blankCursor_);
  cursorHidden_ = true;
}

void IGraphicsX11::RestoreCursor() {
  if (!cursorHidden_ || !window_) return;
  X11Session& s = X11Session::Get();
  X11Session::Held held(s);
  const Window root = s.x->XRootWindow(s.display, s.x->XDefaultScreen(s.display));
  s.x->XWarpPointer(s.display, None, root, 0, 0, 0, 0, savedCursorX_, savedCursorY_);
  s.x->XDefineCursor(s.display, window_, cursors_[cursorShape_] ? cursors_[cursorShape_] : None);
  cursorHidden_ = false;
}

LICE_IBitmap* IGraphicsX11::LoadPngResource(int resourceId, const char* name) {
  return ::LoadPngResource(module_, resourceId, name);
}
