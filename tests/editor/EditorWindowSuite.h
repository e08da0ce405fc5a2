#pragma once
// What the editor-window tests of both platforms do with the receiver's module: a started
// instance, the module's own painting of its editor through the snapshot call, blocks of noise
// that change the read-outs, and the host's edit calls for one parameter.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "iplug/vst2/vst2_vendor.h"
#include "lice/lice.h"
#include "tests/support/HostBlock.h"
#include "tests/support/ModuleSuite.h"

class EditorWindowSuite : public ModuleSuite {
protected:
  static constexpr int kEditorWidth = 256, kEditorHeight = 300;

  std::unique_ptr<VstPlugin> Started() {
    auto plug = NewInstance();
    if (!plug) return plug;
    plug->Open();
    plug->SetSampleRate(48000.0);
    plug->SetBlockSize(512);
    plug->Resume();
    return plug;
  }
  // A snapshot through our vendor call: the headless painting of an instance without a window,
  // or the last presented frame of one with a window.
  static std::unique_ptr<LICE_MemBitmap> Snapshot(VstPlugin& plug, int w = kEditorWidth,
                                                  int h = kEditorHeight) {
    auto picture = std::make_unique<LICE_MemBitmap>(w, h);
    ZtEditorSnapshot shot;
    shot.width = w;
    shot.height = h;
    shot.pixels = picture->PixelData();
    shot.rowPixels = picture->PixelsPerRow();
    EXPECT_EQ(plug.Dispatch(kEffVendorSpecific, kZtEditorSnapshot, 0, &shot), 1);
    return picture;
  }
  static void Blocks(VstPlugin& plug, int count, float amplitude) {
    FloatBlock f(512);
    uint32_t s = 9;
    for (int b = 0; b < count; ++b) {
      for (auto& ch : f.in)
        for (float& v : ch) {
          s = s * 1664525u + 1013904223u;
          v = amplitude * ((s >> 8) / 8388608.0f - 1.0f);
        }
      plug.ProcessReplacing(f.inPtr.data(), f.outPtr.data(), 512);
    }
  }
  // The host calls of one opcode for one parameter, in the order they came.
  static std::vector<int32_t> EditCalls(const VstPlugin& plug, int param) {
    std::vector<int32_t> ops;
    for (const HostCall& c : plug.calls)
      if ((c.opcode == kHostBeginEdit || c.opcode == kHostEndEdit || c.opcode == kHostAutomate) &&
          c.index == param)
        ops.push_back(c.opcode);
    return ops;
  }
};
