#pragma once
// The editor as an X11 child window inside the host's parent window (Linux). The window is
// painted from the back buffer with the same dirty-rectangle rules as every editor window
// (IGraphics::CollectDirtyRect and RedrawRect); X events become the editor's input operations;
// the prompts (the text entry, the popup menu, message boxes) are windows of our own drawn with
// cairo in the editor font, with no toolkit.
//
// The X library is opened when the first window opens (X11Library.h), so the module needs no X
// library to load, and an open without a display or with a parent that is not a window fails
// and the host is told so.
//
// Threads and the host's idle call. Linux hosts drive a plug-in's editor through the idle call
// of their user-interface thread, some of them seldom or never. The module keeps one connection
// to the X server and one thread that serves it, shared by all its open windows, and one lock
// (the window lock) under which every X call and every editor operation of these windows runs:
// - while the host calls idle at least every 50 ms, its idle call handles the X events and the
//   text entry's keys on the host's thread, and the editor thread only repaints dirty controls
//   at the editor's frame rate (painting calls nothing of the plug-in's but the controls' Paint);
// - when idle stays away longer, the editor thread handles the events too, so that the editor
//   keeps answering input (host edit gestures then come from that thread).
// The window lock is never taken with the instance mutex held, and the audio thread never takes
// it: the adapters call open, close and idle without the instance mutex, and the editor reaches
// the plug-in (and its mutex) only from inside the window lock. Idle only tries the lock, so a
// host's user-interface thread never waits for the editor thread's painting or a prompt.
//
// Only the last presented frame is handed to other threads, under a lock of its own
// (CopyPresentedFrame), as on Windows.

#include <cstdint>
#include <memory>
#include <string>

#include "igraphics/IGraphics.h"
#include "igraphics/PresentedFrame.h"

struct X11Canvas;
struct X11Menu;
class ycairo_text;

class IGraphicsX11 : public IGraphics {
public:
  IGraphicsX11(IPlugBase* plug, int width, int height, int framesPerSecond = 0);
  ~IGraphicsX11() override; // closes an open window first

  // The module whose resources (images, the editor font) the editor reads; null: the module
  // this code is linked into.
  void SetModuleInstance(void* module) { module_ = module; }
  void* ModuleInstance() const { return module_; }

  // --- platform operations ------------------------------------------------------------------
  bool PresentRect(const ControlRect& rect) override;
  void CancelTextEntry() override; // the open text entry is cancelled at the next tick
  void SetEditorSize(int width, int height) override;
  const char* DrawingApiName() override { return "X11"; }
  int ShowMessage(const char* text, const char* caption, int type) override;
  PopupMenu* ShowPopupMenu(PopupMenu* menu, const ControlRect& rect) override;
  void ShowTextEntry(IControl* control, const TextStyle& style, const ControlRect& rect,
                     const char* text, IPlugParam* param) override;
  void HostDirectory(std::string& out) override;
  void PluginDirectory(std::string& out) override;
  void DesktopDirectory(std::string& out) override;
  void DocumentsDirectory(std::string& out) override;
  void AppDataDirectory(std::string& out, bool common) override;
  void UserAppDataDirectory(std::string& out) override;
  // No file dialog without a toolkit: answered as cancelled.
  void AskForFile(std::string& file, int action, std::string& directory,
                  const char* extensions) override;
  bool AskForColour(ControlColor&, const char*) override { return false; }
  // Asks with confirmText first (when given), then hands url to xdg-open.
  bool OpenWebPage(const char* url, const char* caption, const char* confirmText,
                   const char* errorText) override;
  // parent is the host's X window id (as a pointer); returns our window's id, or null when
  // there is no X library, no display, or the parent is not a usable window.
  void* OpenEditorWindow(void* parent) override;
  void CloseEditorWindow() override;
  void* WindowHandle() override { return reinterpret_cast<void*>(window_); }
  // The CLIPBOARD selection as UTF-8 text, waiting at most 200 ms for its owner.
  bool ClipboardText(std::string& out) override;
  double ScreenScale() override { return 1.0; }
  void SetCursorShape(int shape) override;
  void HideCursor() override;
  void RestoreCursor() override;
  void ReservedSlot30() override {}
  LICE_IBitmap* LoadPngResource(int resourceId, const char* name) override;
  bool HasSystemWindow() const override { return true; }
  bool CopyPresentedFrame(uint32_t* pixels, int width, int height, int rowPixels) override;
  // The host's idle call: handles pending X events and ticks every open editor window of the
  // module, when the window lock is free.
  void Idle() override;

  // --- what tests and tools look at -------------------------------------------------------------
  unsigned long ParentWindow() const { return parent_; }
  unsigned long TextEntryWindow() const;
  // The text entry's text and state (0 open, 3 cancel, 4 commit at the next tick).
  std::string TextEntryText() const;
  int TextEntryState() const;

private:
  friend struct X11Session; // the module's connection, thread and event dispatch
  struct TextEntry;

  // Under the window lock.
  bool HandleEvent(void* event); // an XEvent of one of this editor's windows; false otherwise
  void HandleButton(void* event, bool press);
  void HandleMotion(void* event);
  void HandleKey(void* event, bool press);
  void HandleEntryEvent(void* event);
  void Tick(bool paintOnly);
  void TextEntryTick();
  void ApplyTextEntry();
  void CloseTextEntry();
  void DrawTextEntry();
  void WindowGone();
  bool OwnsWindow(unsigned long window) const;
  bool ReadyImage();
  ycairo_text* PromptFont();
  void ForwardKey(void* event);
  void EndPressOnGrab();

  void* module_ = nullptr;
  unsigned long window_ = 0; // X window id while open
  unsigned long parent_ = 0; // kept after closing
  bool registered_ = false;  // counted in the module's session
  void* visual_ = nullptr;   // the window's Visual
  int depth_ = 0;
  void* gc_ = nullptr;    // GC of the window
  void* image_ = nullptr; // XImage over the back buffer's pixels (not owning them)
  const void* imagePixels_ = nullptr;
  std::unique_ptr<TextEntry> entry_;
  std::unique_ptr<ycairo_text> promptFont_;
  // Pointer state for presses, double clicks and drags.
  bool pressing_ = false;
  bool pressEnded_ = false; // the press ended when another grab took the pointer
  unsigned long lastPressTime_ = 0;
  int lastPressX_ = -100, lastPressY_ = -100;
  bool lastWasDouble_ = false;
  bool pointerLeftDuringPress_ = false;
  // Cursors.
  int cursorShape_ = 0;
  unsigned long cursors_[14] = {};
  unsigned long blankCursor_ = 0;
  bool cursorHidden_ = false;
  int savedCursorX_ = 0, savedCursorY_ = 0;
  PresentedFrame presented_; // what the window shows
};
