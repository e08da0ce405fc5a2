#pragma once
// What the X11 window tests need of a host and of a user: the host's top-level window for an
// editor to open in, the editor's child window found in it, a window's pixels as the X server
// has them, and a user's pointer and keys sent through the X server with XTest. The test's own
// connection, apart from the one the plug-in module opens; Linux builds only.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lice/lice.h"

class X11TestDisplay {
public:
  // The test asks about windows that may be gone: errors are answers, not the end of the program.
  X11TestDisplay() : display(XOpenDisplay(nullptr)) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~X11TestDisplay() {
    if (display) XCloseDisplay(display);
  }
  X11TestDisplay(const X11TestDisplay&) = delete;
  X11TestDisplay& operator=(const X11TestDisplay&) = delete;

  Window Root() const { return DefaultRootWindow(display); }

  // A host's top-level window of width x height at (x, y), mapped; it selects key events, so
  // that keys an editor hands on arrive in Events().
  Window NewHostWindow(int width, int height, int x = 40, int y = 40) {
    XSetWindowAttributes wa{};
    wa.background_pixel = 0x404040;
    wa.event_mask = StructureNotifyMask | KeyPressMask | KeyReleaseMask;
    Window w = XCreateWindow(display, Root(), x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &wa);
    XMapWindow(display, w);
    WaitFor([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
    });
    return w;
  }
  void DestroyWindow(Window w) {
    XDestroyWindow(display, w);
    XSync(display, False);
  }

  std::vector<Window> Children(Window parent) const {
    Window root = 0, up = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(display, parent, &root, &up, &kids, &n)) out.assign(kids, kids + n);
    if (kids) XFree(kids);
    return out;
  }
  // The editor: the only child of the host's window, or 0.
  Window EditorIn(Window host) const {
    const auto kids = Children(host);
    return kids.size() == 1 ? kids[0] : 0;
  }
  // The mapped override-redirect windows on the root: the menus of the moment.
  std::vector<Window> Menus() const {
    std::vector<Window> out;
    for (Window w : Children(Root())) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display, w, &a) && a.override_redirect && a.map_state == IsViewable)
        out.push_back(w);
    }
    return out;
  }
  bool Exists(Window w) const {
    XWindowAttributes a{};
    XSync(display, False);
    return XGetWindowAttributes(display, w, &a) != 0;
  }
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    Window parent = 0;
  };
  Geometry GeometryOf(Window w) const {
    Geometry g;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, w, &a)) return g;
    g = {a.x, a.y, a.width, a.height, a.map_state == IsViewable, 0};
    Window root = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(display, w, &root, &g.parent, &kids, &n) && kids) XFree(kids);
    return g;
  }

  // The pixels of w as the X server has them (0xAARRGGBB, alpha made opaque).
  std::unique_ptr<LICE_MemBitmap> Capture(Window w, int width, int height) const {
    auto out = std::make_unique<LICE_MemBitmap>(width, height);
    XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        out->PixelData()[y * out->PixelsPerRow() + x] =
            static_cast<uint32_t>(XGetPixel(image, x, y)) | 0xFF000000u;
    XDestroyImage(image);
    return out;
  }

  // --- the user ------------------------------------------------------------------------------
  void MoveTo(Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(display, w, Root(), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display, -1, rx, ry, CurrentTime);
    XFlush(display);
  }
  void Button(unsigned button, bool press) {
    XTestFakeButtonEvent(display, button, press, CurrentTime);
    XFlush(display);
  }
  void Click(Window w, int x, int y, unsigned button = Button1) {
    MoveTo(w, x, y);
    Button(button, true);
    Button(button, false);
  }
  void Key(KeySym sym, bool press) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), press, CurrentTime);
    XFlush(display);
  }
  void Tap(KeySym sym, KeySym modifier = NoSymbol) {
    if (modifier != NoSymbol) Key(modifier, true);
    Key(sym, true);
    Key(sym, false);
    if (modifier != NoSymbol) Key(modifier, false);
  }
  // Types text of digits, letters, '-', '.' and spaces.
  void Type(const std::string& text) {
    for (char c : text) {
      if (c == '-')
        Tap(XK_minus);
      else if (c == '.')
        Tap(XK_period);
      else if (c == ' ')
        Tap(XK_space);
      else
        Tap(static_cast<KeySym>(static_cast<unsigned char>(c)));
    }
  }

  // Events of the test's own windows that arrived so far.
  std::vector<XEvent> Events() {
    std::vector<XEvent> out;
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      out.push_back(e);
    }
    return out;
  }

  // Polls until done() holds or timeoutMs passes, calling between() (a host's idle call) about
  // every 16 ms meanwhile.
  bool WaitFor(const std::function<bool()>& done, int timeoutMs = 2000,
               const std::function<void()>& between = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      XSync(display, False);
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      if (between) between();
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  }

  Display* display;
};
