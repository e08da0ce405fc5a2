/*
 * Implements the platform-independent half of the editor. It keeps the ordered control list,
 * pushes parameter values to bound controls, loads bitmaps and paints them and text into the back
 * buffer, and routes mouse and key input to controls by hit testing from the top of the list. A
 * platform subclass drives it: its timer calls CollectDirtyRect and then RedrawRect, which paints
 * into the back buffer and passes the rect to PresentRect. Its window procedure calls the input
 * methods, which share the capture, hover and last-position state. Every insertion renumbers the
 * list so that each control's stored index matches its position.
 */
#include "igraphics/IGraphics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "igraphics/IControl.h"
#include "igraphics/IGraphicsCaches.h"
#include "iplug/IPlugBase.h"
#include "lice/lice.h"
#include "lice/lice_text.h"

namespace {

void DestroyEditor(IGraphics* editor) {
  delete editor;
}
void CreateEditorDrawBitmap(IGraphics* editor) {
  editor->CreateDrawBitmap();
}
void PushEditorParam(IGraphics* editor, int paramIdx, double value, bool normalized) {
  editor->PushParamToControls(paramIdx, value, normalized);
}
void* OpenEditorWindowFor(IGraphics* editor, void* parent) {
  return editor->HasSystemWindow() ? editor->OpenEditorWindow(parent) : nullptr;
}
void CloseEditorWindowOf(IGraphics* editor) {
  editor->CloseEditorWindow();
}
void SetEditorViewContainer(IGraphics* editor, IGraphicsViewContainer* container) {
  editor->SetViewContainer(container);
}
void SizeOfEditor(IGraphics* editor, int* width, int* height) {
  *width = editor->Width();
  *height = editor->Height();
}
void IdleEditor(IGraphics* editor) {
  editor->Idle();
}
// The wrappers above fill EditorEntryPoints in field order, so the plug-in base reaches an editor
// through plain function pointers. OpenEditorWindowFor gives null without asking an editor whose
// HasSystemWindow is false.
constexpr EditorEntryPoints kEditorEntryPoints = {
    DestroyEditor,       CreateEditorDrawBitmap, PushEditorParam, OpenEditorWindowFor,
    CloseEditorWindowOf, SetEditorViewContainer, SizeOfEditor,    IdleEditor};

} // namespace

IGraphics::IGraphics(IPlugBase* plug, int width, int height, int framesPerSecond)
    : plug_(plug), width_(width), height_(height),
      framesPerSecond_(framesPerSecond > 0 ? framesPerSecond : 60) {
  // Each constructed editor installs the same constant table again.
  IPlugBase::InstallEditorEntryPoints(&kEditorEntryPoints);
}

IGraphics::~IGraphics() {
  delete keyCatcher_;
  keyCatcher_ = nullptr;
  // Controls are deleted from the last to the first, the reverse of list order.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    delete *it;
  controls_.clear();
  delete drawBitmap_;
  drawBitmap_ = nullptr;
}

// --- control list ------------------------------------------------------------------------------

void IGraphics::Renumber() {
  // AddBackground's insert at the front shifts every index, so the whole list is renumbered rather
  // than just the new entry.
  for (int i = 0; i < NControls(); ++i)
    controls_[i]->SetListIndex(i);
}

int IGraphics::AddControl(IControl* control) {
  controls_.push_back(control);
  Renumber();
  // The new control is last, so its index is the count minus one: the third control added gets 2.
  return NControls() - 1;
}

void IGraphics::AddBackground(int resourceId, const char* name) {
  BitmapRef* bitmap = LoadBitmapResource(resourceId, name, 1, false);
  // Position 0 makes it paint first, below the rest, and makes HitSearch reach it last. Parameter
  // index -1 leaves it unbound.
  controls_.insert(controls_.begin(),
                   new IBitmapControl(plug_, 0, 0, -1, bitmap, ControlBlend::Opaque));
  Renumber();
}

void IGraphics::SetKeyCatcher(IControl* control) {
  // Passing the current catcher again must not delete it, because the same pointer is kept.
  if (keyCatcher_ != control) delete keyCatcher_;
  keyCatcher_ = control;
}

void IGraphics::MarkAllDirty() {
  for (IControl* c : controls_)
    c->MarkDirty(false);
}

// --- parameter binding -------------------------------------------------------------------------

void IGraphics::PushParamToControls(int paramIdx, double value, bool normalized) {
  // A plain value is normalized through the parameter. With no plug-in, or no parameter at that
  // index, nothing is pushed.
  if (!normalized) {
    const IPlugParam* param = plug_ ? plug_->GetParam(paramIdx) : nullptr;
    if (!param) return;
    value = param->NormalizeValue(value);
  }
  // A control bound both as its main parameter and in an aux slot receives both calls. Among its
  // aux slots, only the first match is served.
  for (IControl* c : controls_) {
    if (c->ParamIdx() == paramIdx) c->ReceiveParamValue(value);
    for (int j = 0; j < c->NAuxParams(); ++j) {
      if (c->AuxParamIdx(j) == paramIdx) {
        c->ReceiveAuxParamValue(j, value);
        break;
      }
    }
  }
}

void IGraphics::DimParamControls(int paramIdx, bool dim) {
  for (IControl* c : controls_)
    if (c->ParamIdx() == paramIdx) c->SetDimmed(dim);
}

// --- bitmaps and painting ----------------------------------------------------------------------

BitmapRef* IGraphics::LoadBitmapResource(int resourceId, const char* name, int frameCount,
                                         bool framesHorizontal) {
  ImageCache& cache = TheImageCache();
  // Images are found by resource id alone, so a call with another frame layout reuses the same
  // decoded image.
  LICE_IBitmap* image = cache.Find(resourceId);
  if (!image) {
    // Decoded without the cache's lock; an image that failed to load is not cached, so that
    // no record ever points at an unusable image and a later call may succeed.
    image = LoadPngResource(resourceId, name);
    if (image) cache.Add(resourceId, image);
  }
  BitmapRef record;
  record.image = image;
  // A missing image yields a 0 x 0 record, and PaintBitmap then paints nothing for it.
  record.width = image ? image->Width() : 0;
  record.height = image ? image->Height() : 0;
  // A frameCount below 1 is stored as 1, so PaintBitmapFrame never divides by zero.
  record.frameCount = std::max(1, frameCount);
  record.framesHorizontal = framesHorizontal;
  return TheBitmapRecordList().Add(resourceId, name, record);
}

bool IGraphics::PaintBitmap(const BitmapRef* bitmap, const ControlRect& dest, int sx, int sy,
                            const ControlBlend* blend) {
  // Only the part of dest inside the stored redraw rect is drawn. Outside RedrawRect that rect
  // keeps its last value.
  const ControlRect c = dest.Intersection(redrawRect_);
  if (!bitmap || !bitmap->image || !drawBitmap_ || c.IsEmpty()) return true;
  // The source origin moves as far as clipping moved dest's top-left corner. For dest at (10, 20)
  // clipped to start at (15, 20), sx 0 reads from source x 5.
  sx += c.left - dest.left;
  sy += c.top - dest.top;
  const ControlRect source{sx, sy, sx + c.W(), sy + c.H()};
  const ControlBlend b = blend ? *blend : ControlBlend{};
  BlitBitmap(drawBitmap_, bitmap->image, c.left, c.top, &source, b.weight, b.BlitMode());
  // Returns true even when nothing was painted.
  return true;
}

bool IGraphics::PaintBitmapFrame(const BitmapRef* bitmap, const ControlRect& dest, int frame,
                                 const ControlBlend* blend) {
  int offset = 0;
  // Frame n starts (n-1)/frameCount of the way along the strip, rounded to nearest. In a 300-pixel
  // strip of 3 frames, frame 2 is at 100 and frame 3 at 200. Frame 1 and lower use offset 0.
  if (bitmap && bitmap->frameCount >= 2 && frame >= 2) {
    const int size = bitmap->framesHorizontal ? bitmap->width : bitmap->height;
    offset = static_cast<int>(static_cast<double>(size) * (frame - 1) / bitmap->frameCount + 0.5);
  }
  // Horizontal strips shift the source x and vertical ones the source y. A null bitmap still goes
  // to PaintBitmap, which paints nothing.
  if (bitmap && bitmap->framesHorizontal) return PaintBitmap(bitmap, dest, offset, 0, blend);
  return PaintBitmap(bitmap, dest, 0, offset, blend);
}

bool IGraphics::DrawLabel(TextStyle& style, const char* text, ControlRect& rect, bool measure) {
  if (!text || !text[0]) return true;
  // A font stored in the style by an earlier FontForStyle call is reused without a cache lookup.
  LICE_CachedFont* font = style.cachedFont ? style.cachedFont : FontForStyle(style);
  if (!font) return false; // no system font for the style (none at all outside Windows)
  font->SetFontColor(style.color.ToPixel());
  // Text is always one line, vertically centred and unclipped. Alpha is used only for a colour
  // that is not fully opaque, and any alignment other than left or centre counts as right.
  int32_t flags = kDrawSingleLine | kDrawVCenter | kDrawNoClip;
  if (style.color.A != 255) flags |= kDrawUseAlpha;
  if (style.align == TextStyle::AlignCenter)
    flags |= kDrawCenter;
  else if (style.align != TextStyle::AlignLeft)
    flags |= kDrawRight;
  if (style.valign == 1) flags |= kDrawBottom;
  if (!measure) {
    font->DrawString(drawBitmap_, text, -1, &rect, flags);
    return true;
  }
  ControlRect extent;
  // With the calc-rect flag and no target bitmap, nothing is drawn and only extent is filled.
  // PlaceMeasuredText then moves rect.
  font->DrawString(nullptr, text, -1, &extent, flags | kDrawCalcRect);
  PlaceMeasuredText(style, extent.W(), extent.H(), rect);
  return true;
}

void IGraphics::PlaceMeasuredText(const TextStyle& style, int width, int height,
                                  ControlRect& rect) {
  if (style.align == TextStyle::AlignLeft) {
    rect.right = rect.left + width;
  } else if (style.align == TextStyle::AlignCenter) {
    // For rect 10..31 and width 7: (10 + 31) / 2 is 20 and 7 / 2 is 3, so left becomes 17 and
    // right 24.
    rect.left = (rect.left + rect.right) / 2 - width / 2; // both halves truncated toward zero
    rect.right = rect.left + width;
  } else {
    // Any alignment other than left or centre keeps the right edge.
    rect.left = rect.right - width;
  }
  rect.bottom = rect.top + height;
}

bool IGraphics::MeasureLabel(TextStyle& style, const char* text, ControlRect& rect) {
  return DrawLabel(style, text, rect, true);
}

namespace {
void DeleteFont(LICE_CachedFont* font) {
  delete font;
}
// Windows output quality for a style's quality.
int32_t OutputQuality(int32_t quality) {
  switch (quality) {
  case TextStyle::QualityDefault:
    return 0;
  case TextStyle::ClearType:
    return 5;
  case TextStyle::Antialiased:
    return 4;
  default:
    // A quality not listed maps to 3.
    return 3;
  }
}
} // namespace

LICE_CachedFont* IGraphics::FontForStyle(TextStyle& style) {
  FontCache& cache = TheFontCache();
  // The key is size, orientation, style and face. Quality is not part of it, so styles that differ
  // only in quality share the first font made.
  if (LICE_CachedFont* font = cache.Find(style.size, style.orientation, style.style, style.font)) {
    style.cachedFont = font;
    return font;
  }
  // Made without the cache's lock: two threads may make the same font, and the first entry
  // wins on later lookups.
  LICE_FontSpec spec;
  spec.height = style.size;
  // Orientation is given in degrees and the spec takes tenths, so 90 becomes 900.
  spec.tenthsOfDegree = style.orientation * 10;
  // Only Bold gives weight 700 and only Italic gives italics, so a style cannot be both.
  spec.weight = style.style == TextStyle::Bold ? 700 : 400;
  spec.italic = style.style == TextStyle::Italic;
  spec.quality = OutputQuality(style.quality);
  spec.face = style.font;
  LICE_FontHandle handle = LICE_CreateSystemFont(spec);
  // Without a handle nothing is cached, so a later call tries again.
  if (!handle) return nullptr;
  auto* font = new LICE_CachedFont;
  // The cached font owns the handle, and the cache deletes the font through DeleteFont.
  font->SetFont(handle, kFontOwnsHandle | kFontDrawNative);
  cache.Add(style.size, style.orientation, style.style, style.font, font, &DeleteFont);
  style.cachedFont = font;
  return font;
}

// --- redraw ------------------------------------------------------------------------------------

void IGraphics::CreateDrawBitmap() {
  // The old buffer is freed before the new one is made, so its pixels are not carried over.
  delete drawBitmap_;
  drawBitmap_ = new LICE_SysBitmap(width_, height_);
}

void IGraphics::SetEditorSize(int width, int height) {
  width_ = width;
  height_ = height;
  CreateDrawBitmap();
  // Without a plug-in only the buffer is resized; no drawing context is rebound and no host is
  // told.
  if (!plug_) return;
  // The drawing context still points into the old back buffer's pixels, which are gone.
  plug_->BindDrawingContext();
  plug_->ResizeEditor(width, height);
}

bool IGraphics::CollectDirtyRect(ControlRect& rect) {
  bool any = false;
  for (IControl* c : controls_) {
    if (c->NeedsPaint()) {
      rect = rect.Union(c->Rect());
      any = true;
    }
  }
  return any;
}

bool IGraphics::RedrawRect(const ControlRect& rect) {
  // With no controls, PresentRect is not called and the result is true.
  if (controls_.empty()) return true;
  // Stored so that PaintBitmap, called from inside each control's Paint, clips to it.
  redrawRect_ = rect;
  for (IControl* c : controls_) {
    // rect first: the redraw reaches a control that begins exactly at its right or bottom edge.
    if (!c->IsHidden() && rect.Meets(c->Rect())) c->Paint(this);
    // Every control runs AfterPaint, including hidden ones and those outside rect.
    c->AfterPaint();
  }
  return PresentRect(rect);
}

// --- input -------------------------------------------------------------------------------------

int IGraphics::HitSearch(int x, int y) const {
  // The walk runs from the end because later controls lie on top. Dimmed and hidden controls are
  // skipped, so clicks pass through them.
  for (int i = NControls() - 1; i >= 0; --i) {
    IControl* c = controls_[i];
    if (c->IsDimmed() || c->IsHidden()) continue;
    if (c->HitTest(x, y)) return i;
  }
  return -1;
}

void IGraphics::ResetMouseState() {
  captureIndex_ = -1;
  hoverIndex_ = -1;
  lastMouseX_ = lastMouseY_ = -1;
}

void IGraphics::PressMouse(int x, int y, const MouseMods& mods) {
  // State is cleared first, so a press that hits nothing leaves no capture and DragMouse then
  // ignores moves.
  lastMouseX_ = lastMouseY_ = -1;
  captureIndex_ = -1;
  const int i = HitSearch(x, y);
  if (i < 0) return;
  captureIndex_ = i;
  lastMouseX_ = x;
  lastMouseY_ = y;
  IControl* c = controls_[i];
  const int p = c->ParamIdx();
  if (viewContainer_ && p >= 0) {
    // The press's own modifier bits are combined with the view container's. The parameter id is
    // sent as text one above the index, so parameter 0 is sent as "1".
    uint32_t flags = (mods.shift ? 1u : 0u) | (mods.alt ? 4u : 0u) | (mods.ctrl ? 8u : 0u) |
                     (mods.right ? 16u : 0u) | viewContainer_->CurrentModifiers();
    char id[16];
    snprintf(id, sizeof id, "%d", p + 1);
    if (viewContainer_->ParameterMouseDown(id, flags) == 0) return; // the host took it
  }
  // The edit gesture begins before the control handles the press, so value changes made during the
  // drag fall inside it. ReleaseMouse ends it.
  if (p >= 0 && plug_) plug_->BeginParameterEdit(p);
  c->HandleMouseDown(x, y, mods);
}

void IGraphics::ReleaseMouse(int x, int y, const MouseMods& mods) {
  int i = captureIndex_;
  // The captured control gets the release even when the pointer has left it. Without a capture,
  // the control now under the pointer gets it.
  if (i < 0) i = HitSearch(x, y);
  lastMouseX_ = lastMouseY_ = -1;
  captureIndex_ = -1;
  if (i < 0) return;
  IControl* c = controls_[i];
  c->HandleMouseUp(x, y, mods);
  if (c->ParamIdx() >= 0 && plug_) plug_->EndParameterEdit(c->ParamIdx());
}

void IGraphics::DragMouse(int x, int y, const MouseMods& mods) {
  // Nothing happens without a capture or when the position has not changed. Deltas are taken from
  // the last position: a move from (10, 10) to (13, 8) gives dx 3 and dy -2.
  if (captureIndex_ < 0 || (x == lastMouseX_ && y == lastMouseY_)) return;
  const int dx = x - lastMouseX_, dy = y - lastMouseY_;
  lastMouseX_ = x;
  lastMouseY_ = y;
  controls_[captureIndex_]->HandleMouseDrag(x, y, dx, dy, mods);
}

bool IGraphics::DoubleClickMouse(int x, int y, const MouseMods& mods) {
  lastMouseX_ = lastMouseY_ = -1;
  captureIndex_ = -1;
  const int i = HitSearch(x, y);
  if (i < 0) return false;
  IControl* c = controls_[i];
  // Such a control is captured as in PressMouse, but no parameter edit begins and the view
  // container is not asked.
  if (c->DoubleClickAsPress()) {
    captureIndex_ = i;
    lastMouseX_ = x;
    lastMouseY_ = y;
    c->HandleMouseDown(x, y, mods);
    return true;
  }
  c->HandleDoubleClick(x, y, mods);
  return false;
}

void IGraphics::TurnWheel(int x, int y, const MouseMods& mods, int notches) {
  // A captured control keeps the wheel even when the pointer is elsewhere.
  const int i = captureIndex_ >= 0 ? captureIndex_ : HitSearch(x, y);
  if (i >= 0) controls_[i]->HandleWheel(x, y, mods, notches);
}

bool IGraphics::PressKey(int x, int y, int key) {
  const int i = captureIndex_ >= 0 ? captureIndex_ : HitSearch(x, y);
  // Index 0 is the background: keys over it go to the key catcher.
  if (i > 0) return controls_[i]->HandleKey(x, y, key);
  // False when there is no catcher.
  return keyCatcher_ ? keyCatcher_->HandleKey(x, y, key) : false;
}

bool IGraphics::HoverMouse(int x, int y, const MouseMods& mods) {
  // With tracking off, false tells the window not to track the pointer.
  if (!trackHover_) return false;
  int i = captureIndex_;
  if (i < 0) {
    for (int k = NControls() - 1; k >= 0; --k) {
      IControl* c = controls_[k];
      // Unlike HitSearch, a dimmed control can be hovered when it asks for it.
      if (c->IsHidden() || (c->IsDimmed() && !c->HoverWhenDimmed())) continue;
      if (c->HitTest(x, y)) {
        i = k;
        break;
      }
    }
    // Over no control, the previous hover stays recorded and no HandleHoverEnd is sent.
    if (i < 0) return true;
  }
  lastMouseX_ = x;
  lastMouseY_ = y;
  controls_[i]->HandleHover(x, y, mods);
  // The new control gets HandleHover before the previous one gets HandleHoverEnd.
  if (hoverIndex_ >= 0 && hoverIndex_ != i) controls_[hoverIndex_]->HandleHoverEnd();
  hoverIndex_ = i;
  return true;
}

void IGraphics::LeaveMouse() {
  // Every control is told, not just the hovered one.
  for (IControl* c : controls_)
    c->HandleHoverEnd();
  hoverIndex_ = -1;
}

// --- prompts -----------------------------------------------------------------------------------

void IGraphics::AskForParamValue(IControl* control, IPlugParam* param, const ControlRect* rect) {
  if (!control || !param || !rect) return;
  const int n = param->DisplayTextCount();
  // Enums, and Bools with display texts, get a menu. Everything else, including Bools without
  // texts, gets a text entry.
  if (param->Type() == ParamType::Enum || (param->Type() == ParamType::Bool && n > 0)) {
    char current[kParamStringSize];
    // The current value's text marks its menu item as checked; texts must match exactly.
    param->FormatDisplay(param->Value(), false, current, sizeof current, true);
    PopupMenu menu;
    for (int i = 0; i < n; ++i) {
      const char* text = param->DisplayTextFor(i);
      menu.AddItem(text, strcmp(text, current) == 0 ? PopupMenuItem::Checked : 0);
    }
    // Item i stands for the plain value i.
    if (ShowPopupMenu(&menu, *rect) && menu.chosenIndex >= 0)
      control->ReceiveUserValue(param->NormalizeValue(menu.chosenIndex));
    return;
  }
  char text[kParamStringSize];
  param->FormatDisplay(param->Value(), false, text, sizeof text, false);
  ShowTextEntry(control, control->GetTextStyle(), *rect, text, param);
}

bool IGraphics::TextEntryAccepts(const IPlugParam* param, char c) {
  // Without a parameter every character passes.
  if (!param || c == '\b') return true;
  // A Double also accepts '.', but no numeric entry accepts 'e', so an exponent cannot be typed.
  const bool digitOrSign = (c >= '0' && c <= '9') || c == '+' || c == '-';
  switch (param->Type()) {
  case ParamType::Bool:
  case ParamType::Int:
  case ParamType::Enum:
    return digitOrSign;
  case ParamType::Double:
    return digitOrSign || c == '.';
  default:
    return true;
  }
}

namespace {
// The leading decimal number of text ([+|-] digits [. digits] [e [+|-] digits]), 0 without one.
// Parsed without the C locale (a host may have set one with a decimal comma) and without the
// hexadecimal, "inf" and "nan" forms a general parser would accept.
double LeadingNumber(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t')
    ++p;
  bool negative = false;
  // For "  -12.5e3x", the blanks are skipped, the sign is noted, and "12.5e3" parses to 12500,
  // which is returned as -12500.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* start = p;
  while (*p >= '0' && *p <= '9')
    ++p;
  bool digits = p > start;
  if (*p == '.') {
    const char* frac = ++p;
    while (*p >= '0' && *p <= '9')
      ++p;
    digits = digits || p > frac;
  }
  // A bare sign or a lone "." has no digits and gives 0.
  if (!digits) return 0.0;
  // An 'e' without digits after it is not part of the number: "5e" and "5e+" parse as 5.
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (*e >= '0' && *e <= '9') {
      p = e;
      while (*p >= '0' && *p <= '9')
        ++p;
    }
  }
  double v = 0.0;
  // from_chars parses only from start, after the sign, because it rejects a leading '+'. The sign
  // is applied at the end.
  if (std::from_chars(start, p, v).ec == std::errc::result_out_of_range) {
    // Only an exponent can leave the double range in 31 characters: a negative one underflows.
    const char* e = start;
    while (e < p && *e != 'e' && *e != 'E')
      ++e;
    // "1e-999" gives 0 and "1e999" gives HUGE_VAL.
    v = (e + 1 < p && e[1] == '-') ? 0.0 : HUGE_VAL;
  }
  return negative ? -v : v;
}
} // namespace

void IGraphics::ApplyEnteredText(IControl* control, IPlugParam* param, const char* text) {
  if (!control) return;
  char entered[kParamStringSize];
  CopyBounded(entered, sizeof entered, text); // at most 31 characters
  if (!param) {
    // Without a parameter the control gets the text as entered.
    control->TakeEnteredText(entered);
    return;
  }
  double value = 0.0;
  if (param->Type() == ParamType::Bool || param->Type() == ParamType::Enum) {
    // Text that matches no display text gives the plain value 0.
    if (!param->LookupDisplayText(entered, &value)) value = 0.0;
  } else {
    value = LeadingNumber(entered);
  }
  // The press that opened the entry ended its gesture long ago: a change gets one of its own,
  // so that a host records it as an edit of the parameter. The same value changes nothing
  // (ReceiveUserValue compares with the control's value alike) and tells the host nothing.
  const double normalized = param->NormalizeValue(value);
  IPlugBase* plug = control->Plug();
  const int p = control->ParamIdx();
  const bool gesture = plug && p >= 0 && !(normalized == control->Value());
  if (gesture) plug->BeginParameterEdit(p);
  control->ReceiveUserValue(normalized);
  if (gesture) plug->EndParameterEdit(p);
}
