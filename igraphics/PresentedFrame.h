#pragma once
// The frame an editor window shows, kept beside the back buffer: every present copies its rect
// here, so that other threads (a host's snapshot call) can read what the user sees without
// painting and without the editor's thread. Each window backend keeps one.

#include <cstdint>
#include <memory>
#include <mutex>

#include "igraphics/IGraphicsStructs.h"

class LICE_IBitmap;
class LICE_MemBitmap;

class PresentedFrame {
public:
  PresentedFrame(int width, int height);
  ~PresentedFrame();

  // User-interface side: rect of back has just been put on the screen.
  void Keep(const LICE_IBitmap* back, const ControlRect& rect);
  // The editor changed its size; the kept frame starts black.
  void Resize(int width, int height);
  // Any thread: the kept frame's top-left width x height into pixels (rows rowPixels apart);
  // false when the kept frame is smaller or the destination cannot hold it.
  bool Copy(uint32_t* pixels, int width, int height, int rowPixels) const;

private:
  mutable std::mutex lock_;
  std::unique_ptr<LICE_MemBitmap> frame_;
};
