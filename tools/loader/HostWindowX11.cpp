/*
 * X11 form of the host window, through the X library loaded at run time. The first NewHostWindow
 * opens one display connection, installs an error handler that ignores errors and interns
 * WM_DELETE_WINDOW; the connection is kept in globals for later windows and never closed.
 * RunHostWindow and DestroyHostWindow do nothing before that connection exists. The loop ends on
 * the window's DestroyNotify or a close request from the window manager.
 */
#include "tools/loader/HostWindow.h"

#include <poll.h>

#include <chrono>
#include <cstdint>

#include "igraphics/X11Library.h"

// The host tools open the X library at run time as the modules do, so that they still start in
// an empty root holding only the C library (tests/support/chroot-run.sh).
namespace zt::loader {

namespace {

const X11Library* gX = nullptr;
Display* gDisplay = nullptr;
Atom gDeleteWindow = 0;

int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

// Window ids travel through the void* interface by way of uintptr_t.
Window W(void* window) {
  return static_cast<Window>(reinterpret_cast<uintptr_t>(window));
}

} // namespace

void* NewHostWindow(const char* title, int width, int height) {
  if (!gDisplay) {
    gX = X11Library::Get();
    if (!gX) return nullptr;
    gDisplay = gX->XOpenDisplay(nullptr);
    if (!gDisplay) return nullptr;
    // A host of ours may outlive the windows of a plug-in that misbehaves: its errors are not
    // fatal here.
    gX->XSetErrorHandler(&IgnoreErrors);
    gDeleteWindow = gX->XInternAtom(gDisplay, "WM_DELETE_WINDOW", False);
  }
  const int screen = gX->XDefaultScreen(gDisplay);
  XSetWindowAttributes wa{};
  wa.event_mask = StructureNotifyMask | ExposureMask;
  wa.background_pixel = 0;
  const Window window = gX->XCreateWindow(
      gDisplay, gX->XRootWindow(gDisplay, screen), 40, 40, static_cast<unsigned>(width),
      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
      CWEventMask | CWBackPixel, &wa);
  if (!window) return nullptr;
  gX->XStoreName(gDisplay, window, title);
  Atom protocols[] = {gDeleteWindow};
  gX->XSetWMProtocols(gDisplay, window, protocols, 1);
  gX->XMapWindow(gDisplay, window);
  // Shown before the plug-in's window goes into it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Waits up to 2 s for the window's MapNotify, dropping other events and polling the connection
  // 10 ms at a time; the window is returned even if the wait runs out.
  for (bool mapped = false; !mapped && std::chrono::steady_clock::now() < until;) {
    while (gX->XPending(gDisplay) > 0) {
      XEvent e;
      gX->XNextEvent(gDisplay, &e);
      mapped = mapped || (e.type == MapNotify && e.xmap.window == window);
    }
    pollfd fd{gX->XConnectionNumber(gDisplay), POLLIN, 0};
    if (!mapped) poll(&fd, 1, 10);
  }
  return reinterpret_cast<void*>(static_cast<uintptr_t>(window));
}

void RunHostWindow(void* window, double seconds, const std::function<void()>& block,
                   const std::function<void()>& idle) {
  using Clock = std::chrono::steady_clock;
  if (!gDisplay) return;
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  auto nextBlock = Clock::now(), nextIdle = Clock::now();
  bool open = true;
  while (open && Clock::now() < until) {
    while (gX->XPending(gDisplay) > 0) {
      XEvent e;
      gX->XNextEvent(gDisplay, &e);
      if (e.xany.window != W(window)) continue;
      if (e.type == DestroyNotify) open = false;
      // A close request only ends the loop; the window itself is destroyed by DestroyHostWindow.
      if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == gDeleteWindow)
        open = false;
    }
    if (Clock::now() >= nextBlock) {
      block();
      nextBlock += std::chrono::milliseconds(10);
    }
    if (idle && Clock::now() >= nextIdle) {
      idle();
      nextIdle += std::chrono::milliseconds(16);
    }
    pollfd fd{gX->XConnectionNumber(gDisplay), POLLIN, 0};
    // Waits at most 1 ms for X input, so the loop neither spins nor delays block by much.
    poll(&fd, 1, 1);
  }
}

void DestroyHostWindow(void* window) {
  if (!gDisplay || !window) return;
  gX->XDestroyWindow(gDisplay, W(window));
  // XSync makes the server carry out the destroy before returning.
  gX->XSync(gDisplay, False);
}

} // namespace zt::loader
