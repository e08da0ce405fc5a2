/*
 * Keeps a copy of the pixels last presented behind a mutex. Keep copies each presented rect into
 * the same position, Resize swaps in a new bitmap, and Copy on any other thread reads a whole
 * frame.
 */
#include "igraphics/PresentedFrame.h"

#include <cstring>

#include "lice/lice.h"

PresentedFrame::PresentedFrame(int width, int height)
    : frame_(std::make_unique<LICE_MemBitmap>(width, height)) {}

PresentedFrame::~PresentedFrame() = default;

void PresentedFrame::Keep(const LICE_IBitmap* back, const ControlRect& rect) {
  if (!back) return;
  std::lock_guard<std::mutex> lock(lock_);
  BlitBitmap(frame_.get(), back, rect.left, rect.top, &rect, 1.0f, BlitCopy);
}

void PresentedFrame::Resize(int width, int height) {
  // Allocated before locking, so a concurrent Copy waits only for the pointer swap.
  auto next = std::make_unique<LICE_MemBitmap>(width, height);
  std::lock_guard<std::mutex> lock(lock_);
  frame_ = std::move(next);
}

bool PresentedFrame::Copy(uint32_t* pixels, int width, int height, int rowPixels) const {
  if (!pixels || width < 0 || height < 0 || rowPixels < width) return false;
  std::lock_guard<std::mutex> lock(lock_);
  const LICE_pixel* src = frame_->PixelData();
  // The kept frame must cover the request; a larger frame gives up its top-left corner.
  if (!src || frame_->Width() < width || frame_->Height() < height) return false;
  for (int y = 0; y < height; ++y)
    memcpy(pixels + static_cast<size_t>(y) * rowPixels,
           src + static_cast<size_t>(y) * frame_->PixelsPerRow(), sizeof(uint32_t) * width);
  return true;
}
