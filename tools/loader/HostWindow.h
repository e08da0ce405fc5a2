#pragma once
// The top-level window a host tool shows a plug-in's editor in, and the message loop it runs
// meanwhile: a Win32 window (HostWindowWin32.cpp) or an X11 one (HostWindowX11.cpp).

#include <functional>

namespace zt::loader {

// A visible top-level window whose client area is width x height (an HWND, or an X window id as a
// pointer); null when it cannot be made (no display).
void* NewHostWindow(const char* title, int width, int height);
// Runs the thread's message loop for `seconds`, or until the window is gone, calling `block`
// about every 10 ms (to run audio beside the editor) and `idle`, when given, about every 16 ms
// (a host's idle call to the editor).
void RunHostWindow(void* window, double seconds, const std::function<void()>& block,
                   const std::function<void()>& idle = {});
// Destroys the window if it still exists.
void DestroyHostWindow(void* window);

} // namespace zt::loader
