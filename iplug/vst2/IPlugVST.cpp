/*
 * Adapts the plug-in base to the VST2 host interface. The constructor fills an effect record whose
 * function pointers lead host calls into static entry points; each recovers the instance from the
 * record's object field and takes the instance mutex before working. The dispatcher keeps the
 * editor's window opcodes out of that mutex and hands every other opcode to Dispatch. Calls
 * towards the host (automation, time info, events, host identity) all pass through HostCall, which
 * answers 0 when there is no host callback. FinishCreation completes the presets and returns the
 * record the host receives, and audio arrives through three process callbacks that cut each host
 * block into slices of at most the block size.
 */
#include "iplug/vst2/IPlugVST.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "iplug/vst2/vst2_vendor.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Returned unchanged for kEffIdentify.
constexpr intptr_t kIdentifyAnswer = 0x4E764566; // "NvEf"
constexpr size_t kHostTextLimit = 256;           // longest host text we read, NUL included

// Maps a channel count to the interface's arrangement type: 0, 1 and 2 get named layouts, while
// any other count, 6 for example, is reported as user-defined.
int32_t ArrangementType(int channels) {
  switch (channels) {
  case 0:
    return kSpeakerArrEmpty;
  case 1:
    return kSpeakerArrMono;
  case 2:
    return kSpeakerArrStereo;
  default:
    return kSpeakerArrUserDefined;
  }
}

// The object field is set to this in the constructor; a null effect gives null, so every static
// entry point can return early.
IPlugVST* Instance(VstEffect* effect) {
  return effect ? static_cast<IPlugVST*>(effect->object) : nullptr;
}

// A host text copied into our own terminated buffer, so that nothing reads past an
// unterminated host string further than the limit.
struct HostText {
  explicit HostText(const char* src) { CopyBounded(text, sizeof text, src); }
  char text[kHostTextLimit];
};

// A name into the host's buffer of the interface's size: 1, or 0 without a buffer.
intptr_t CopyName(char* hostBuffer, size_t size, const char* name) {
  if (!hostBuffer) return 0;
  CopyBounded(hostBuffer, size, name);
  return 1;
}

// Every input is its channel's output buffer (the host processes in place).
bool InPlace(double** inputs, double** outputs, int nIn, int nOut) {
  // More inputs than outputs can never all share an output buffer; otherwise each input i must
  // equal output i.
  if (nIn > nOut) return false;
  for (int i = 0; i < nIn; ++i)
    if (inputs[i] != outputs[i]) return false;
  return true;
}

// An event record of the host's interface with every field 0 but its type, size and offset.
template <typename Event> Event NewEvent(int32_t type, int32_t deltaFrames) {
  Event ev;
  // Zeroing first leaves reserved fields and padding defined before the host reads the record.
  memset(&ev, 0, sizeof ev);
  ev.type = type;
  // byteSize is the size of the whole record type, such as VstMidiEvent, not of the VstEvent
  // header.
  ev.byteSize = sizeof ev;
  ev.deltaFrames = deltaFrames;
  return ev;
}

// A count of 0 or less needs no buffers, so even a null array passes; otherwise the array and each
// of its first count entries must be non-null.
template <typename T> bool AllNonNull(T** buffers, int count) {
  if (count <= 0) return true;
  if (!buffers) return false;
  for (int i = 0; i < count; ++i)
    if (!buffers[i]) return false;
  return true;
}

} // namespace

// A function-local static, so one recursive mutex is shared by every caller and made on the first
// call.
std::recursive_mutex& VSTConstructionLock() {
  static std::recursive_mutex lock; // thread-safe initialisation, destroyed at unload
  return lock;
}

IPlugVST::IPlugVST(IPlugInstanceInfo info, PluginConfig config)
    : IPlugBase([&] {
        // The override is made on the lambda's copy of config before the base class is built from
        // it.
        config.hostApi = 0; // VST2
        return config;
      }()),
      host_(info.hostCallback) {
  // Zeroing covers every field and function pointer not assigned below.
  memset(&effect_, 0, sizeof effect_);
  effect_.magic = kVstMagic;
  effect_.dispatcher = &IPlugVST::VSTDispatcher;
  effect_.process = &IPlugVST::VSTProcess;
  effect_.setParameter = &IPlugVST::VSTSetParameter;
  effect_.getParameter = &IPlugVST::VSTGetParameter;
  // May be 0 here; FinishCreation raises it to at least 1.
  effect_.numPrograms = config.presetCount;
  effect_.numParams = NParams();
  effect_.numInputs = NInChannels();
  effect_.numOutputs = NOutChannels();
  int32_t flags = kEffFlagsCanReplacing | kEffFlagsCanDoubleReplacing;
  if (DoesChunks()) flags |= kEffFlagsProgramChunks;
  if (LegalIO(1, -1)) flags |= kEffFlagsCanMono;
  if (IsInstrument()) flags |= kEffFlagsIsSynth;
  effect_.flags = flags; // kEffFlagsHasEditor joins when an editor is attached
  effect_.initialDelay = Latency();
  effect_.ioRatio = 1.0f;
  // Lets Instance find this object from the record in every static entry point.
  effect_.object = this;
  effect_.uniqueId = UniqueId();
  effect_.version = VersionNumber(true);
  effect_.processReplacing = &IPlugVST::VSTProcessReplacing;
  effect_.processDoubleReplacing = &IPlugVST::VSTProcessDoubleReplacing;

  // Only type and numChannels are set; InitForHost writes the channel counts again once the host
  // is known.
  memset(&inArrangement_, 0, sizeof inArrangement_);
  memset(&outArrangement_, 0, sizeof outArrangement_);
  inArrangement_.type = ArrangementType(NInChannels());
  inArrangement_.numChannels = NInChannels();
  outArrangement_.type = ArrangementType(NOutChannels());
  outArrangement_.numChannels = NOutChannels();

  // Both slice sets are sized to the full channel counts, since ProcessHostBlock fills them for up
  // to that many channels.
  sliceF_.Size(NInChannels(), NOutChannels());
  sliceD_.Size(NInChannels(), NOutChannels());

  // Every channel starts connected until the host sends a speaker arrangement.
  ConnectInputs(0, NInChannels(), true);
  ConnectOutputs(0, NOutChannels(), true);
  // A starting block size, replaced when the host sends kEffSetBlockSize.
  ChangeBlockSize(1024);
}

IPlugVST::~IPlugVST() = default;

VstEffect* IPlugVST::FinishCreation() {
  FillEmptyPresets();
  // The host always sees at least one program, even when the config asks for none.
  if (effect_.numPrograms <= 0) effect_.numPrograms = 1;
  return &effect_;
}

// --- towards the host -----------------------------------------------------------------------

intptr_t IPlugVST::HostCall(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // Without a host callback every query answers 0, which each caller below reads as no answer.
  return host_ ? host_(&effect_, opcode, index, value, ptr, opt) : 0;
}

const VstTimeInfo* IPlugVST::HostTimeInfo(int32_t mask) {
  // The host's integer answer is taken as a pointer; 0 becomes null, and every caller checks for
  // it.
  return reinterpret_cast<const VstTimeInfo*>(HostCall(kHostGetTime, 0, mask));
}

void IPlugVST::BeginParameterEdit(int paramIdx) {
  HostCall(kHostBeginEdit, paramIdx);
}

void IPlugVST::NotifyHostParameterChange(int paramIdx, double normalized) {
  // The normalised value is narrowed to the interface's float.
  HostCall(kHostAutomate, paramIdx, 0, nullptr, static_cast<float>(normalized));
}

void IPlugVST::EndParameterEdit(int paramIdx) {
  HostCall(kHostEndEdit, paramIdx);
}

void IPlugVST::NotifyHostPresetChange() {
  HostCall(kHostUpdateDisplay);
}

bool IPlugVST::HostRendersOffline() {
  return HostCall(kHostGetCurrentProcessLevel) == kVstProcessLevelOffline;
}

int IPlugVST::HostSamplePosition() {
  const VstTimeInfo* t = HostTimeInfo(0);
  // The negated comparison rejects a negative position and a NaN alike.
  if (!t || !(t->samplePos >= 0.0)) return 0;
  // Adding 0.5 before truncation rounds to nearest: 99.5 gives 100, 99.4 gives 99.
  const double rounded = t->samplePos + 0.5;
  // Past INT_MAX samples (half a day at 48 kHz) the position saturates instead of overflowing.
  return rounded < static_cast<double>(INT_MAX) ? static_cast<int>(rounded) : INT_MAX;
}

double IPlugVST::HostTempo() {
  const VstTimeInfo* t = HostTimeInfo(kVstTempoValid);
  // Any missing flag, missing time info or negative tempo gives 0.
  if (t && (t->flags & kVstTempoValid) && t->tempo >= 0.0) return t->tempo;
  return 0.0;
}

void IPlugVST::HostTimeSignature(int* numerator, int* denominator) {
  int num = 0, den = 0;
  const VstTimeInfo* t = HostTimeInfo(kVstTimeSigValid);
  // Both results stay 0 unless the host marks the signature valid; null out-pointers are simply
  // skipped.
  if (t && (t->flags & kVstTimeSigValid) && t->timeSigNumerator >= 0 &&
      t->timeSigDenominator >= 0) {
    num = t->timeSigNumerator;
    den = t->timeSigDenominator;
  }
  if (numerator) *numerator = num;
  if (denominator) *denominator = den;
}

void IPlugVST::ReadTransport(TransportInfo& info) {
  const VstTimeInfo* t = HostTimeInfo(kVstTimeMaskAll);
  // When none of the requested bits come back, info is left as it was; below, each field is only
  // overwritten when its flag and range check pass, so unflagged fields keep their earlier values.
  if (!t || !(t->flags & kVstTimeMaskAll)) return;
  const int32_t f = t->flags;
  // The sample position is copied without a validity check.
  info.samplePos = t->samplePos;
  if ((f & kVstPpqPosValid) && t->ppqPos >= 0.0) info.ppqPos = t->ppqPos;
  // Tempo must be above 0 here, stricter than HostTempo, which accepts 0.
  if ((f & kVstTempoValid) && t->tempo > 0.0) info.tempo = t->tempo;
  if ((f & kVstBarsValid) && t->barStartPos >= 0.0) info.lastBarPos = t->barStartPos;
  if ((f & kVstCyclePosValid) && t->cycleStartPos >= 0.0 && t->cycleEndPos >= 0.0) {
    info.cycleStart = t->cycleStartPos;
    info.cycleEnd = t->cycleEndPos;
  }
  // Both parts must be positive, so a 0 denominator never reaches info.
  if ((f & kVstTimeSigValid) && t->timeSigNumerator > 0 && t->timeSigDenominator > 0) {
    info.numerator = t->timeSigNumerator;
    info.denominator = t->timeSigDenominator;
  }
  info.playing = (f & kVstTransportPlaying) != 0;
  info.cycleActive = (f & kVstTransportCycleActive) != 0;
}

int IPlugVST::IdentifyHost() {
  // A host already identified is answered from the cache without asking again.
  if (HostCode() != kHostUnidentified) return HostCode();
  char name[kVstHostStringSize] = {};
  // Without a host callback the buffer stays all zeros and the name empty.
  HostCall(kHostGetProductString, 0, 0, name);
  name[sizeof name - 1] = '\0'; // the host may fill the whole buffer
  int version = 0;
  if (name[0]) {
    // Unsigned 64-bit arithmetic: a host may answer anything up to INTPTR_MAX, and the packed
    // form keeps the low 32 bits of what the decimal fields give.
    const intptr_t answer = HostCall(kHostGetVendorVersion);
    const uint64_t d = answer > 0 ? static_cast<uint64_t>(answer) : 0;
    // For an answer of 30207: major 3, minor (207)/100 = 2, patch 7, packed as 3*65536 + 2*256 + 7
    // = 197127.
    const uint64_t major = d / 10000, minor = (d % 10000) / 100, patch = d % 100;
    version = static_cast<int>(static_cast<uint32_t>(major * 65536 + minor * 256 + patch));
  }
  // An empty name leaves the version at 0.
  SetHost(name, version);
  return HostCode();
}

void IPlugVST::AttachEditor(IGraphics* editor) {
  if (!editor) return;
  Lock lock(Mutex());
  IPlugBase::AttachEditor(editor);
  // The base may decline the editor, so the editor flag and rectangle are set only when one is
  // attached.
  if (!Editor()) return;
  effect_.flags |= kEffFlagsHasEditor;
  int w = 0, h = 0;
  EditorSize(&w, &h);
  SetEditorRect(w, h);
}

// The interface's rectangle holds int16: a size beyond that is cut, not wrapped.
void IPlugVST::SetEditorRect(int width, int height) {
  // For example a width of 40000 becomes 32767 and a negative height 0.
  editorRect_ = {0, 0, static_cast<int16_t>(std::clamp(height, 0, INT16_MAX)),
                 static_cast<int16_t>(std::clamp(width, 0, INT16_MAX))};
}

void IPlugVST::ResizeEditor(int width, int height) {
  Lock lock(Mutex());
  if (!Editor()) return;
  SetEditorRect(width, height);
  // The rectangle is updated before the drawing context is bound again.
  BindDrawingContext();
}

void IPlugVST::InitForHost() {
  // The flag makes later kEffOpen calls do nothing more.
  if (hostSetUp_) return;
  hostSetUp_ = true;
  const int code = IdentifyHost();
  // For these host codes the extra channels are limited before the counts are published.
  if (code == kHostForte || code == kHostAudition || code == kHostOrion || code == kHostSawStudio)
    LimitExtraChannels();
  // The counts are written again after the call above, so the record and both arrangements match
  // the current channel counts.
  effect_.numInputs = inArrangement_.numChannels = NInChannels();
  effect_.numOutputs = outArrangement_.numChannels = NOutChannels();
  HostReady();
}

void IPlugVST::SetLatencySamples(int samples) {
  // Keeps the record's initialDelay in step with the base's latency.
  effect_.initialDelay = samples;
  IPlugBase::SetLatencySamples(samples);
}

// One event to the host, in a list of one; true when the host took it.
bool IPlugVST::SendEvent(VstEvent* event) {
  // The list and the event both live in the caller's stack frames, so they are valid only for the
  // duration of the host call.
  VstEventList list;
  memset(&list, 0, sizeof list);
  list.numEvents = 1;
  list.events[0] = event;
  // Only an answer of exactly 1 counts as taken.
  return HostCall(kHostProcessEvents, 0, 0, &list) == 1;
}

bool IPlugVST::SendMidiMessage(const MidiMessage& msg) {
  auto ev = NewEvent<VstMidiEvent>(kVstMidiType, msg.offset);
  ev.midiData[0] = msg.status;
  ev.midiData[1] = msg.data1;
  ev.midiData[2] = msg.data2;
  return SendEvent(reinterpret_cast<VstEvent*>(&ev));
}

bool IPlugVST::SendSysExMessage(const SysExMessage& msg) {
  auto ev = NewEvent<VstSysExEvent>(kVstSysExType, msg.offset);
  ev.dumpBytes = msg.size;
  // The record's field is non-const; the event points at the message's own bytes rather than a
  // copy.
  ev.sysexDump = const_cast<uint8_t*>(msg.data);
  return SendEvent(reinterpret_cast<VstEvent*>(&ev));
}

// --- dispatcher -------------------------------------------------------------------------------

intptr_t VST_CALL IPlugVST::VSTDispatcher(VstEffect* effect, int32_t opcode, int32_t index,
                                          intptr_t value, void* ptr, float opt) {
  IPlugVST* plug = Instance(effect);
  if (!plug) return 0;
  if (opcode == kEffClose) {
    { Lock lock(plug->Mutex()); }
    delete plug; // the host calls nothing of this instance from now on
    return 0;
  }
  // Every opcode below runs inside the try, so any exception ends as an answer of 0.
  try {
    // The editor's window has a lock of its own, under which it calls the plug-in: its calls
    // are made without the instance mutex, which is taken only around the plug-in's own part.
    if (opcode == kEffEditOpen || opcode == kEffEditClose || opcode == kEffEditIdle)
      return plug->DispatchEditor(opcode, ptr);
    Lock lock(plug->Mutex());
    return plug->Dispatch(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0; // an exception must not unwind into the host
  }
}

// Only the plug-in hooks run under the instance mutex; opening, closing and idling the window
// itself run without it.
intptr_t IPlugVST::DispatchEditor(int32_t opcode, void* ptr) {
  switch (opcode) {
  case kEffEditOpen:
    // The host's parent window comes as the pointer (an HWND on Windows, an X window id on
    // Linux); 0 when no window could be made there.
    if (!OpenEditorWindow(ptr)) return 0;
    {
      Lock lock(Mutex());
      EditorOpened();
    }
    return 1;
  case kEffEditClose:
    // Closing with no editor attached answers 0 and calls nothing.
    if (!Editor()) return 0;
    {
      Lock lock(Mutex());
      EditorClosing();
    }
    CloseEditorWindow();
    return 1;
  case kEffEditIdle:
    // Idle always answers 0.
    IdleEditor();
    return 0;
  default:
    return 0;
  }
}

intptr_t IPlugVST::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // String opcodes pass their buffer as ptr; for others this pointer is unused.
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
  case kEffOpen:
    // InitForHost does its work only on the first open, but every kEffOpen notifies all
    // parameters.
    InitForHost();
    NotifyAllParameters(kSourceOpen);
    return 0;

  case kEffSetProgram:
    // Without chunk-based state, ModifyCurrentPreset runs on the current preset before another is
    // loaded.
    if (!DoesChunks()) ModifyCurrentPreset();
    // A value outside int range, such as 2^40 or -3, becomes -1, and LoadPreset gets to reject it.
    LoadPreset(value >= 0 && value <= INT_MAX ? static_cast<int>(value) : -1);
    return 0;
  case kEffGetProgram:
    return CurrentPreset();
  case kEffSetProgramName:
    if (text) {
      // Copied through HostText, so an unterminated host name is read no further than 256 bytes.
      HostText name(text);
      ModifyCurrentPreset(name.text);
      PresetRestored();
    }
    return 0;
  case kEffGetProgramName:
    if (text) CopyBounded(text, kVstProgramNameSize, PresetName(CurrentPreset()));
    return 0;
  case kEffGetProgramNameIndexed:
    if (!text) return 0;
    CopyBounded(text, kVstProgramNameSize, PresetName(index));
    // Answers 1 only when a non-empty name was copied.
    return text[0] ? 1 : 0;

  case kEffGetParamLabel:
    if (const IPlugParam* p = GetParam(index); p && text)
      CopyBounded(text, kVstParamStringSize, p->ParamLabel());
    return 0;
  case kEffGetParamDisplay:
    if (const IPlugParam* p = GetParam(index); p && text)
      p->FormatDisplay(p->Value(), false, text, kVstParamStringSize, true);
    return 0;
  case kEffGetParamName:
    if (const IPlugParam* p = GetParam(index); p && text)
      CopyBounded(text, kVstParamStringSize, p->Name());
    return 0;
  case kEffCanBeAutomated:
    // Any index that names a parameter is reported automatable.
    return GetParam(index) ? 1 : 0;
  case kEffString2Parameter:
    return StringToParameter(index, text);
  case kEffVendorSpecific:
    return VendorSpecific(index, value, opt, ptr);

  case kEffSetSampleRate:
    // A rate that is not a finite number of at least 1 Hz would turn every later gain into NaN
    // or hold it near silence.
    if (std::isfinite(opt) && opt >= kMinSampleRate) {
      StoreSampleRate(opt);
      Reset();
    }
    return 0;
  case kEffSetBlockSize:
    // A size outside 1..kMaxBlockSize is ignored, keeping the previous block size.
    if (value >= 1 && value <= kMaxBlockSize) {
      ChangeBlockSize(static_cast<int>(value));
      Reset();
    }
    return 0;
  case kEffMainsChanged:
    // Activation is reported either way; only deactivation also resets.
    if (value) {
      ActivationChanged(true);
    } else {
      ActivationChanged(false);
      Reset();
    }
    return 0;

  case kEffEditGetRect:
    if (!ptr || !Editor()) return 0;
    *static_cast<VstEditorRect**>(ptr) = &editorRect_;
    return 1;

  case kEffIdentify:
    return kIdentifyAnswer;
  case kEffGetChunk:
    // An index of 0 selects the whole bank, any other index a single program.
    return GetChunk(index == 0, ptr);
  case kEffSetChunk:
    return SetChunk(index == 0, value, ptr);
  case kEffProcessEvents:
    return ProcessEvents(static_cast<const VstEventList*>(ptr));

  case kEffGetInputProperties:
    return PinProperties(true, index, static_cast<VstPinProperties*>(ptr));
  case kEffGetOutputProperties:
    return PinProperties(false, index, static_cast<VstPinProperties*>(ptr));
  case kEffGetPlugCategory:
    return IsInstrument() ? kPlugCategSynth : kPlugCategEffect;
  case kEffSetSpeakerArrangement:
    // The input arrangement travels as the integer value, the output arrangement as ptr.
    SetSpeakerArrangement(reinterpret_cast<const VstSpeakerArrangement*>(value),
                          static_cast<const VstSpeakerArrangement*>(ptr));
    // Answers 1 even when the host's counts were clamped.
    return 1;
  case kEffGetSpeakerArrangement:
    // Each out-pointer is optional; both point at member arrangements.
    if (value) *reinterpret_cast<VstSpeakerArrangement**>(value) = &inArrangement_;
    if (ptr) *static_cast<VstSpeakerArrangement**>(ptr) = &outArrangement_;
    return 1;

  case kEffGetEffectName:
    return CopyName(text, kVstEffectNameSize, EffectName());
  case kEffGetVendorString:
    return CopyName(text, kVstVendorStringSize, MakerName());
  case kEffGetProductString:
    return CopyName(text, kVstVendorStringSize, ProductName());
  case kEffGetVendorVersion:
    return VersionNumber(true);
  case kEffCanDo:
    return CanDo(text);
  case kEffGetTailSize:
    // No tail is reported.
    return 0;
  case kEffGetVstVersion:
    return kVstVersion;

  case kEffGetMidiKeyName: {
    if (!ptr) return 0;
    VstKeyName* key = static_cast<VstKeyName*>(ptr);
    // Clearing first and terminating afterwards leaves a terminated name even when GetMidiKeyName
    // writes nothing or fills every byte.
    key->keyName[0] = '\0';
    const bool named = GetMidiKeyName(key->thisKeyNumber, key->keyName, sizeof key->keyName);
    key->keyName[sizeof key->keyName - 1] = '\0';
    return named ? 1 : 0;
  }

  default:
    return 0;
  }
}

intptr_t IPlugVST::CanDo(const char* query) const {
  // A null query is answered 0, and so is any query not matched exactly below.
  if (!query) return 0;
  auto is = [query](const char* s) { return strcmp(query, s) == 0; };
  if (is("receiveVstTimeInfo")) return 1;
  if (is("sendVstEvents") || is("sendVstMidiEvent") || is("receiveVstEvents") ||
      is("receiveVstMidiEvent"))
    return DoesMidi() ? 1 : 0;
  if (is("hasVendorExtensions") || is("hasVendorViewAsConfig")) return kVendorCanDo;
  return 0;
}

intptr_t IPlugVST::PinProperties(bool input, int index, VstPinProperties* pin) {
  const int channels = input ? NInChannels() : NOutChannels();
  // A null record or an index outside the channel count answers 0.
  if (!pin || index < 0 || index >= channels) return 0;
  pin->flags = kVstPinIsActive;
  // An even index with a channel after it opens a stereo pair: with 3 channels, pin 0 is stereo
  // and pin 2, the last, is not.
  if (index % 2 == 0 && index < channels - 1) pin->flags |= kVstPinIsStereo;
  const char* label = input ? InChannelLabel(index) : OutChannelLabel(index);
  // An empty label is replaced by a numbered one, such as "Input 1" for index 0.
  if (label[0])
    CopyBounded(pin->label, sizeof pin->label, label);
  else
    snprintf(pin->label, sizeof pin->label, "%s %d", input ? "Input" : "Output", index + 1);
  return 1;
}

void IPlugVST::SetSpeakerArrangement(const VstSpeakerArrangement* in,
                                     const VstSpeakerArrangement* out) {
  if (in) {
    // With 2 inputs, a host count of 8 connects both, while -1 connects none and disconnects both.
    const int n = std::clamp(in->numChannels, 0, NInChannels());
    ConnectInputs(0, n, true);
    ConnectInputs(n, NInChannels() - n, false);
  }
  if (out) {
    const int n = std::clamp(out->numChannels, 0, NOutChannels());
    ConnectOutputs(0, n, true);
    ConnectOutputs(n, NOutChannels() - n, false);
  }
}

intptr_t IPlugVST::StringToParameter(int index, const char* text) {
  IPlugParam* p = GetParam(index);
  if (!p) return 0;
  // A null text answers 1 without changing the parameter.
  if (!text) return 1;
  HostText t(text);
  double v = 0.0;
  // A parameter with display texts accepts only one of them; any other parameter parses the text
  // as a number, where unparsable text such as "abc" gives 0.0.
  if (p->DisplayTextCount() > 0) {
    if (!p->LookupDisplayText(t.text, &v)) return 0;
  } else {
    v = strtod(t.text, nullptr);
    if (std::isnan(v)) return 0; // "nan" would survive every later clamp
  }
  // The editor gets the typed value before the parameter clamps it.
  PushParamToEditor(index, v, false); // the editor shows what the host typed
  p->SetClamped(v);
  ParameterChanged(index, kSourceHost);
  return 1;
}

intptr_t IPlugVST::VendorSpecific(int32_t subCode, intptr_t paramIdx, float value, void* ptr) {
  if (subCode == kZtEditorSnapshot) {
    auto* shot = static_cast<ZtEditorSnapshot*>(ptr);
    // The size field must match this build's snapshot record exactly, and an editor with a drawing
    // context must exist.
    if (!shot || shot->size != static_cast<int32_t>(sizeof(ZtEditorSnapshot)) || !Editor() ||
        !DrawingContext())
      return 0;
    int w = 0, h = 0;
    EditorSize(&w, &h);
    // With null pixels nothing is drawn and the call only reports the editor's size.
    if (shot->pixels && !SnapshotEditor(shot->pixels, shot->width, shot->height, shot->rowPixels))
      return 0;
    shot->width = w;
    shot->height = h;
    return 1;
  }
  char* text = static_cast<char*>(ptr);
  // The index is range-checked while still intptr_t, before it is narrowed to int.
  const bool valid = paramIdx >= 0 && paramIdx < NParams();
  const IPlugParam* p = valid ? GetParam(static_cast<int>(paramIdx)) : nullptr;
  switch (subCode) {
  case kVendorFormatNormalized:
    if (!text) return 0;
    if (p) p->FormatDisplay(value, true, text, kVstParamStringSize, true);
    return kVendorAnswer;
  case kVendorParamIsStepped:
    // Any parameter type other than Double counts as stepped.
    return p && p->Type() != ParamType::Double ? kVendorAnswer : 0;
  default:
    return 0;
  }
}

// --- chunks -----------------------------------------------------------------------------------

intptr_t IPlugVST::GetChunk(bool bank, void* ptr) {
  if (!ptr) return 0;
  // Bank and program chunks have separate member buffers, so the memory handed to the host stays
  // owned by this instance.
  StateChunk& chunk = bank ? bankChunk_ : programChunk_;
  WriteChunkHeader(chunk);
  bool ok;
  if (bank) {
    // The current preset is updated before every preset is serialised into the bank.
    ModifyCurrentPreset();
    ok = SerializePresets(chunk);
  } else {
    ok = WriteState(chunk);
  }
  if (!ok || chunk.Size() == 0) return 0;
  *static_cast<void**>(ptr) = chunk.Data();
  return chunk.Size();
}

intptr_t IPlugVST::SetChunk(bool bank, intptr_t size, const void* ptr) {
  // A negative size or one above kMaxChunkBytes is refused before any memory is touched.
  if (!ptr || size < 0 || size > kMaxChunkBytes) return 0;
  StateChunk& chunk = bank ? bankChunk_ : programChunk_;
  chunk.Clear();
  chunk.Resize(static_cast<int>(size));
  if (size > 0) memcpy(chunk.Data(), ptr, static_cast<size_t>(size));
  int pos = 0;
  const int version = ReadChunkHeader(chunk, &pos);
  // Only a bank with a header version of at least kStateVersion is read as presets; anything else
  // is read as a single state.
  if (bank && version >= kStateVersion) {
    pos = UnserializePresets(chunk, pos);
  } else {
    pos = ReadState(chunk, pos);
    // After a single state is read, the current preset is updated from it.
    ModifyCurrentPreset();
  }
  // A negative position from the readers marks a failed read.
  if (pos < 0) return 0;
  RefreshEditorParams();
  return 1;
}

// --- events -----------------------------------------------------------------------------------

intptr_t IPlugVST::ProcessEvents(const VstEventList* list) {
  if (!list) return 0;
  // The host sizes the pointer array for numEvents entries, beyond the two the record declares.
  const auto* events = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const char*>(list) +
                                                          offsetof(VstEventList, events));
  for (int32_t i = 0; i < list->numEvents; ++i) {
    const VstEvent* ev = events[i];
    if (!ev) continue;
    if (ev->type == kVstMidiType) {
      const auto* midi = reinterpret_cast<const VstMidiEvent*>(ev);
      MidiMessage msg;
      msg.offset = midi->deltaFrames;
      msg.status = midi->midiData[0];
      msg.data1 = midi->midiData[1];
      msg.data2 = midi->midiData[2];
      ProcessMidiMessage(msg);
    } else if (ev->type == kVstSysExType) {
      const auto* sysex = reinterpret_cast<const VstSysExEvent*>(ev);
      // A negative size, or a nonzero size with null data, is dropped; a zero-size event with null
      // data still passes.
      if (sysex->dumpBytes < 0 || (sysex->dumpBytes > 0 && !sysex->sysexDump)) continue;
      SysExMessage msg;
      msg.offset = sysex->deltaFrames;
      msg.size = sysex->dumpBytes;
      msg.data = sysex->sysexDump;
      ProcessSysExMessage(msg);
    }
  }
  // Other event types are ignored, and the list is always answered 1.
  return 1;
}

// --- parameters -------------------------------------------------------------------------------

float VST_CALL IPlugVST::VSTGetParameter(VstEffect* effect, int32_t index) {
  IPlugVST* plug = Instance(effect);
  if (!plug) return 0.0f;
  Lock lock(plug->Mutex());
  const IPlugParam* p = plug->GetParam(index);
  // An unknown index reads as 0.
  return p ? static_cast<float>(p->NormalizedValue()) : 0.0f;
}

void VST_CALL IPlugVST::VSTSetParameter(VstEffect* effect, int32_t index, float value) {
  IPlugVST* plug = Instance(effect);
  // A NaN is dropped before the lock is taken.
  if (!plug || std::isnan(value)) return;
  Lock lock(plug->Mutex());
  IPlugParam* p = plug->GetParam(index);
  if (!p) return;
  // Host values are normalised; one outside 0..1 would land outside the parameter's range.
  p->ApplyNormalized(std::clamp(static_cast<double>(value), 0.0, 1.0));
  // The editor gets the parameter's value after the normalised one was applied.
  plug->PushParamToEditor(index, p->Value(), false);
  plug->ParameterChanged(index, kSourceHost);
}

// --- audio ------------------------------------------------------------------------------------

int IPlugVST::ConnectedInputs() const {
  // Counts connected channels wherever they sit among all channels.
  int n = 0;
  for (int i = 0; i < NInChannels(); ++i)
    n += IsInChannelConnected(i) ? 1 : 0;
  return n;
}

int IPlugVST::ConnectedOutputs() const {
  int n = 0;
  for (int i = 0; i < NOutChannels(); ++i)
    n += IsOutChannelConnected(i) ? 1 : 0;
  return n;
}

// The scratch buffers hold BlockSize() frames: a longer host block runs as consecutive blocks of
// at most that size, each with the host's pointers advanced to its start. The double path hands
// the host's buffers over as they are (an unconnected channel's scratch buffer still stands in
// for a host buffer); the single-precision paths convert through the scratch buffers.
template <typename Sample>
void IPlugVST::ProcessHostBlock(Sample** inputs, Sample** outputs, int frames, BlockMode mode) {
  const int nIn = ConnectedInputs(), nOut = ConnectedOutputs();
  // A null among the connected channels' host pointers drops the whole call, leaving the outputs
  // untouched.
  if (!AllNonNull(inputs, nIn) || !AllNonNull(outputs, nOut)) return;
  const int block = BlockSize();
  if (block <= 0) return;
  SliceBuffers<Sample>& slice = Slices<Sample>();
  // For 2500 frames with a block of 1024, this runs slices of 1024, 1024 and 452 frames.
  for (int offset = 0; offset < frames; offset += block) {
    const int n = std::min(block, frames - offset);
    // Slice entries past the connected counts are not written here.
    for (int i = 0; i < nIn; ++i)
      slice.in[i] = inputs[i] + offset;
    for (int i = 0; i < nOut; ++i)
      slice.out[i] = outputs[i] + offset;
    if constexpr (std::is_same_v<Sample, double>) {
      // A plug-in may work on its inputs in place: it gets the host's buffers only when the
      // host gave the same buffers as outputs, and copies otherwise, for a host may read its
      // input buffers again elsewhere.
      if (InPlace(inputs, outputs, nIn, nOut))
        AttachInputs(0, NInChannels(), slice.in.data());
      else
        CopyInputs(0, NInChannels(), slice.in.data(), n);
      AttachOutputs(0, NOutChannels(), slice.out.data());
      RunBlock(n);
    } else {
      AttachInputs(0, NInChannels(), slice.in.data(), n);
      AttachOutputs(0, NOutChannels(), slice.out.data());
      // Only the legacy process callback asks for accumulating mode.
      if (mode == BlockMode::Accumulating)
        RunBlockAccumulating(n);
      else
        RunBlockFloat(n);
    }
  }
}

template <typename Sample>
void IPlugVST::Process(VstEffect* effect, Sample** inputs, Sample** outputs, int32_t frames,
                       BlockMode mode) {
  IPlugVST* plug = Instance(effect);
  // A call with no frames returns before the lock is taken.
  if (!plug || frames <= 0) return;
  Lock lock(plug->Mutex());
  // When the plug-in does MIDI, kHostWantMidi is sent to the host on every process call.
  if (plug->DoesMidi()) plug->HostCall(kHostWantMidi);
  plug->ProcessHostBlock(inputs, outputs, frames, mode);
}

void VST_CALL IPlugVST::VSTProcess(VstEffect* effect, float** inputs, float** outputs,
                                   int32_t frames) {
  Process(effect, inputs, outputs, frames, BlockMode::Accumulating);
}

void VST_CALL IPlugVST::VSTProcessReplacing(VstEffect* effect, float** inputs, float** outputs,
                                            int32_t frames) {
  Process(effect, inputs, outputs, frames, BlockMode::Replacing);
}

void VST_CALL IPlugVST::VSTProcessDoubleReplacing(VstEffect* effect, double** inputs,
                                                  double** outputs, int32_t frames) {
  // The double path ignores the mode, so Replacing here only fills the argument.
  Process(effect, inputs, outputs, frames, BlockMode::Replacing);
}
