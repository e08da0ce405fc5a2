// A top-level window holding a plug-in's editor, with the message loop a host runs.
#include <cstdint>

#include "tools/vsthost/EditorWindow.h"
#include "tools/loader/HostWindow.h"
#include "tools/vsthost/VstHost.h"

namespace {

// The layout the editor-size reply is read through: four signed 16-bit edges in the order top,
// left, bottom, right.
struct EditorRect {
  int16_t top, left, bottom, right;
};

} // namespace

bool ShowEditorWindow(VstPlugin& plug, double seconds, const std::function<void()>& block,
                      std::string* error) {
  if (!(plug.Flags() & kEffFlagsHasEditor)) {
    *error = "the plug-in announces no editor";
    return false;
  }
  EditorRect* rect = nullptr;
  // The plug-in writes a pointer to its own rectangle into rect. A reply other than 1, a null
  // pointer, or a rectangle with right <= left or bottom <= top all count as no size.
  if (plug.Dispatch(kEffEditGetRect, 0, 0, &rect) != 1 || !rect || rect->right <= rect->left ||
      rect->bottom <= rect->top) {
    *error = "the plug-in gives no editor size";
    return false;
  }
  const std::string title = "zt-vsthost: " + plug.EffectName();
  void* host =
      zt::loader::NewHostWindow(title.c_str(), rect->right - rect->left, rect->bottom - rect->top);
  if (!host) {
    *error = "cannot create a window (no display?)";
    return false;
  }
  // If the editor does not open, the window created just above is destroyed here, because nothing
  // else will release it.
  if (plug.Dispatch(kEffEditOpen, 0, 0, host) != 1) {
    zt::loader::DestroyHostWindow(host);
    *error = "the plug-in did not open its editor";
    return false;
  }
  zt::loader::RunHostWindow(host, seconds, block, [&] { plug.Dispatch(kEffEditIdle); });
  // The editor is closed before its window is destroyed, since it was opened inside that window.
  plug.Dispatch(kEffEditClose);
  zt::loader::DestroyHostWindow(host);
  return true;
}
