#pragma once
// The X library, opened when the first editor window opens rather than linked: the plug-in
// modules then need nothing beyond the C library, and load on render servers and in hosts that
// have no X library at all. Only the calls the editor window makes are looked up; the types and
// constants come from the X headers.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct X11Library {
#define ZT_X11_CALL(name) decltype(&::name) name = nullptr;
#define ZT_X11_CALLS(X)                                                                            \
  X(XOpenDisplay)                                                                                  \
  X(XCloseDisplay)                                                                                 \
  X(XConnectionNumber) X(XDefaultScreen) X(XRootWindow) X(XCreateWindow) X(XDestroyWindow)         \
      X(XMapWindow) X(XMapRaised) X(XSelectInput) X(XGetWindowAttributes) X(XCreateImage)          \
          X(XPutImage) X(XCreateGC) X(XFreeGC) X(XFlush) X(XSync) X(XPending) X(XNextEvent)        \
              X(XSetErrorHandler) X(XLookupString) X(XSetInputFocus) X(XSendEvent)                 \
                  X(XTranslateCoordinates) X(XCreateFontCursor) X(XDefineCursor) X(XFreeCursor)    \
                      X(XCreatePixmapCursor) X(XCreatePixmap) X(XFreePixmap) X(XWarpPointer)       \
                          X(XQueryPointer) X(XGrabPointer) X(XUngrabPointer) X(XGrabKeyboard)      \
                              X(XUngrabKeyboard) X(XInternAtom) X(XChangeProperty) X(XStoreName)   \
                                  X(XSetTransientForHint) X(XConvertSelection)                     \
                                      X(XGetWindowProperty) X(XFree) X(XDeleteProperty)            \
                                          X(XMoveWindow) X(XResizeWindow) X(XMoveResizeWindow)     \
                                              X(XSetWMProtocols) X(XQueryTree) X(XGetInputFocus)   \
                                                  X(XGetSelectionOwner) X(XDisplayWidth)           \
                                                      X(XDisplayHeight) X(XDefaultVisual)          \
                                                          X(XDefaultDepth) X(XSetWMNormalHints)
  ZT_X11_CALLS(ZT_X11_CALL)
#undef ZT_X11_CALL

  // The library, opened once per module and kept (an X library cannot be unloaded safely while
  // its connections' handlers are registered). Null when the process cannot open it or it lacks
  // a call; `error` then says why.
  static const X11Library* Get(const char** error = nullptr);
};
