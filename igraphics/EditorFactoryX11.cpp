// The Linux build's editor: an X11 child window in the host's window.
#include "igraphics/IGraphicsPlatform.h"
#include "igraphics/IGraphicsX11.h"

IGraphics* MakeEditor(IPlugBase* plug, int width, int height, int framesPerSecond, void* module) {
  auto* editor = new IGraphicsX11(plug, width, height, framesPerSecond);
  editor->SetModuleInstance(module);
  return editor;
}
