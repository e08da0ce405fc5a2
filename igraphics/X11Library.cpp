/*
 * Resolves the X library once per module: the first Get runs Load under std::call_once, and every
 * later call returns the same table, or the same null with the same error text.
 */
#include "igraphics/X11Library.h"

#include <dlfcn.h>

#include <mutex>

namespace {

X11Library gLibrary;
const X11Library* gLoaded = nullptr;
const char* gError = nullptr;
std::once_flag gOnce;

void Load() {
  // RTLD_NOW resolves everything at open time; the handle is never closed, so the looked-up
  // pointers stay valid.
  void* handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    gError = "no X library (libX11.so.6) in this process";
    return;
  }
// The first missing symbol stops the lookups and leaves gLoaded null, so a partly filled table is
// not handed out.
#define ZT_X11_LOOKUP(name)                                                                        \
  gLibrary.name = reinterpret_cast<decltype(gLibrary.name)>(dlsym(handle, #name));                 \
  if (!gLibrary.name) {                                                                            \
    gError = "the X library lacks " #name;                                                         \
    return;                                                                                        \
  }
  ZT_X11_CALLS(ZT_X11_LOOKUP)
#undef ZT_X11_LOOKUP
  gLoaded = &gLibrary;
}

} // namespace

const X11Library* X11Library::Get(const char** error) {
  std::call_once(gOnce, Load);
  if (error) *error = gError;
  return gLoaded;
}
