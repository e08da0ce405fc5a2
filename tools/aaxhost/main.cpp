// zt-aaxhost: loads an AAX module of ours as an AAX host would, prints its description, drives an
// instance of every component through rendering, bypass, automation, chunks and the editor,
// releases everything and checks that the module can be unloaded.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/aaxhost/AaxHost.h"
#include "tools/aaxhost/ViewWindow.h"
#include "tools/loader/CrashReport.h"

using namespace zt::aaxhost;
using zt::loader::SetCrashStep;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Defaults stand when an option is absent; ParseArgs accepts blocks 1 to 100000, rate 1000 to
// 384000 Hz and editorSeconds above 0 up to 3600, and editorSeconds 0 means the editor is only
// opened headless.
struct Args {
  std::string path;
  int blocks = 32;
  double rate = 48000.0;
  double editorSeconds = 0.0;
};

// Help goes to stdout and usage errors to stderr; the caller sets the exit status.
void Usage(FILE* f) {
  fputs("usage: zt-aaxhost MODULE [--blocks N] [--rate R] [--editor SECONDS]\n"
        "Loads the AAX module MODULE (the file inside the .aaxplugin bundle), registers it and\n"
        "prints its description; then, for every component, creates an instance, lists its\n"
        "parameters, renders N blocks (default 32) of changing size at R Hz (default 48000) of a\n"
        "440 Hz sine at -12 dBFS with the transport playing, switches the master bypass on and\n"
        "off, delivers a value to every parameter, reads the chunk back into the instance and\n"
        "opens the editor in a view container (headless on Linux). Finally it releases\n"
        "everything and checks that the module reports itself unloadable.\n"
        "  --editor S show the editor of the last component in a window for S seconds while\n"
        "             the sine plays (on Linux in the X display of $DISPLAY)\n"
        "Exit status: 0 done, 1 the module failed (an error code, non-finite output, objects\n"
        "left alive), 2 usage, 3 the module crashed.\n",
        f);
}

// False means main should exit at once with *status: 0 after help, 2 after a bad option or a
// missing module path. An option is taken only when its value is in range and strtol or strtod
// used up the whole text (*end is 0); otherwise the chain falls to the usage error, so "--blocks
// 12x" or "--rate 500" ends with status 2.
bool ParseArgs(int argc, char** argv, Args* args, int* status) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    char* end = nullptr;
    if (a == "-h" || a == "--help") {
      Usage(stdout);
      *status = 0;
      return false;
    } else if (a == "--blocks" && next &&
               (args->blocks = static_cast<int>(strtol(next, &end, 10))) > 0 &&
               args->blocks <= 100000 && !*end) {
      ++i;
    } else if (a == "--rate" && next && (args->rate = strtod(next, &end)) >= 1000.0 &&
               args->rate <= 384000.0 && !*end) {
      ++i;
    } else if (a == "--editor" && next && (args->editorSeconds = strtod(next, &end)) > 0.0 &&
               args->editorSeconds <= 3600.0 && !*end) {
      ++i;
    } else if (args->path.empty() && !a.empty() && a[0] != '-') {
      args->path = a;
    } else {
      Usage(stderr);
      *status = 2;
      return false;
    }
  }
  if (args->path.empty()) {
    Usage(stderr);
    *status = 2;
    return false;
  }
  return true;
}

const char* PropertyName(uint32_t id) {
  switch (id) {
  case kAAXPropertyManufacturerId:
    return "manufacturer";
  case kAAXPropertyProductId:
    return "product";
  case kAAXPropertyNativeTypeId:
    return "native type";
  case kAAXPropertySecondTypeId:
    return "second type";
  case kAAXPropertyInputStemFormat:
    return "input stem";
  case kAAXPropertyOutputStemFormat:
    return "output stem";
  default:
    return nullptr;
  }
}

// kKinds is indexed by f.kind, so its order must follow the values of the FieldRecord kinds, from
// audio in at 0 to meters at 5.
std::string FieldText(const FieldRecord& f) {
  static const char* const kKinds[] = {"audio in",  "audio out",    "buffer length",
                                       "MIDI node", "private data", "meters"};
  std::string text = "field " + std::to_string(f.index) + ": " + kKinds[f.kind];
  if (f.kind == FieldRecord::PrivateData) text += ", " + std::to_string(f.size) + " bytes";
  if (f.kind == FieldRecord::MidiNode) {
    char buf[96];
    snprintf(buf, sizeof buf, ", type %d \"%s\" mask 0x%X", f.midiType, f.name.c_str(), f.mask);
    text += buf;
  }
  if (f.kind == FieldRecord::Meters) text += ", " + std::to_string(f.meterCount);
  return text;
}

void PrintComponent(size_t n, const ComponentRecord& c) {
  printf("component %zu: process procedure %s\n", n, c.process ? "set" : "missing");
  for (const FieldRecord& f : c.fields)
    printf("  %s\n", FieldText(f).c_str());
  for (const auto& [id, value] : c.properties) {
    const char* name = PropertyName(id);
    // Every id numerically between the manufacturer and second-type ids is also shown as its four
    // characters.
    const bool fourChars = id >= kAAXPropertyManufacturerId && id <= kAAXPropertySecondTypeId;
    printf("  property %u%s%s%s = 0x%llX%s%s\n", id, name ? " (" : "", name ? name : "",
           name ? ")" : "", static_cast<unsigned long long>(value), fourChars ? " " : "",
           fourChars ? FourChars(static_cast<uint32_t>(value)).c_str() : "");
  }
}

// Called before main checks the startup and register results, so a module that fails still shows
// what it described.
void PrintDescription(const AaxModule& module) {
  uint64_t sdk = 0;
  module.Exports().getSDKVersion(&sdk);
  printf("module:     ACFStartup %d, ACFRegisterPlugin %d, definition %s, SDK version 0x%016llX\n",
         module.StartupResult(), module.RegisterResult(),
         module.DefinitionReturned() ? "returned" : "missing",
         static_cast<unsigned long long>(sdk));
  const DescriptionRecord& d = module.Description();
  for (const std::string& m : d.manufacturerNames)
    printf("maker:      %s\n", m.c_str());
  for (const std::string& p : d.packageNames)
    printf("package:    %s, version 0x%08X\n", p.c_str(), d.packageVersion);
  for (const EffectRecord& e : d.effects) {
    printf("effect:     %s\n", e.id.c_str());
    for (const std::string& name : e.names)
      printf("  name      %s\n", name.c_str());
    for (uint32_t c : e.categories)
      printf("  category  %u\n", c);
    printf("  creation  effect parameters %s, editor %s\n",
           e.procs.count(kAAXProcEffectParameters) ? "yes" : "no",
           e.procs.count(kAAXProcEffectGUI) ? "yes" : "no");
    for (size_t i = 0; i < e.components.size(); ++i)
      PrintComponent(i, e.components[i]);
  }
}

// The steps, kind and automatable locals start at 0, continuous and false, which is what is
// printed for a query that writes nothing; any kind other than discrete prints as continuous.
void PrintParameters(const AaxInstance& instance) {
  const int32_t n = instance.ParameterCount();
  printf("parameters: %d\n", n);
  for (int32_t i = 0; i < n; ++i) {
    const std::string id = instance.ParameterId(i);
    int32_t steps = 0, kind = 0;
    bool automatable = false;
    instance.Parameters()->GetParameterNumberOfSteps(id.c_str(), &steps);
    instance.Parameters()->GetParameterKind(id.c_str(), &kind);
    instance.Parameters()->GetParameterIsAutomatable(id.c_str(), &automatable);
    printf("  \"%s\" %-24s %-16s %.4f  %d steps, %s%s\n", id.c_str(),
           instance.ParameterName(id).c_str(), instance.ValueString(id).c_str(),
           instance.NormalizedValue(id), steps,
           kind == kAAXParameterDiscrete ? "discrete" : "continuous",
           automatable ? ", automatable" : "");
  }
}

// A sine on every input, rendered in blocks of changing size; the output's level and how many
// samples were not finite.
struct Signal {
  // One buffer of maxFrames samples per channel; inPtr and outPtr point into these inner vectors,
  // which are never resized after construction, so the pointers stay valid for the Signal's life.
  std::vector<std::vector<float>> in, out;
  std::vector<float*> inPtr, outPtr;
  // Frames rendered so far, so that the sine continues without a jump across blocks of any size.
  long long phase = 0;
  // Peak, sum of squares and samples cover finite output samples only.
  double peak = 0.0, sumSquares = 0.0;
  long long samples = 0, nonFinite = 0;

  Signal(int inputs, int outputs, int maxFrames)
      : in(static_cast<size_t>(inputs), std::vector<float>(static_cast<size_t>(maxFrames))),
        out(static_cast<size_t>(outputs), std::vector<float>(static_cast<size_t>(maxFrames))) {
    for (auto& c : in)
      inPtr.push_back(c.data());
    for (auto& c : out)
      outPtr.push_back(c.data());
  }
  // frames must not exceed the maxFrames given to the constructor. The amplitude 0.25 is 20
  // log10(0.25), about -12.04 dBFS; at 48000 Hz one 440 Hz period is about 109.1 samples.
  void Block(AaxInstance& instance, int frames, double rate) {
    for (auto& c : in)
      for (int k = 0; k < frames; ++k)
        c[static_cast<size_t>(k)] =
            static_cast<float>(0.25 * std::sin(2.0 * kPi * 440.0 * double(phase + k) / rate));
    phase += frames;
    instance.Render(inPtr.data(), outPtr.data(), frames);
    // The transport moves after the render, so the next block sees the position these frames
    // reached.
    instance.transport.Advance(frames, rate);
    for (auto& c : out)
      for (int k = 0; k < frames; ++k) {
        const double v = c[static_cast<size_t>(k)];
        // A NaN or infinity is counted and left out of the level, so that one bad sample cannot
        // turn the RMS into NaN.
        if (!std::isfinite(v)) {
          ++nonFinite;
          continue;
        }
        peak = std::max(peak, std::fabs(v));
        sumSquares += v * v;
        ++samples;
      }
  }
  // True when every output equals its input (the outputs beyond the inputs are silent).
  bool OutputsFollowInputs(int frames) const {
    // Comparison is exact, sample for sample, over the first frames of each output; an input
    // beyond the last output is not checked.
    for (size_t c = 0; c < out.size(); ++c)
      for (int k = 0; k < frames; ++k)
        if (out[c][static_cast<size_t>(k)] !=
            (c < in.size() ? in[c][static_cast<size_t>(k)] : 0.0f))
          return false;
    return true;
  }
};

// Zero or less gives -infinity, which printf prints as -inf; Db(0.25) is about -12.04.
double Db(double v) {
  return v > 0.0 ? 20.0 * std::log10(v) : -INFINITY;
}

// kSizes is cycled by b % 7 and its largest entry, 1024, is the Signal's capacity. With the
// default 32 blocks: four full cycles of 3213 frames plus 512, 512, 256 and 1024, 15156 frames in
// all.
int RenderAndBypass(AaxInstance& instance, const Args& args) {
  static const int kSizes[] = {512, 512, 256, 1024, 64, 333, 512};
  Signal signal(instance.Inputs(), instance.Outputs(), 1024);
  instance.transport.playing = true;
  // Names the step a crash report gives if the module crashes from here on.
  SetCrashStep("rendering");
  for (int b = 0; b < args.blocks; ++b)
    signal.Block(instance, kSizes[b % 7], args.rate);
  printf("rendered:   %d blocks of 64 to 1024 frames, output peak %.2f dBFS, RMS %.2f dBFS\n",
         args.blocks, Db(signal.peak),
         Db(signal.samples ? std::sqrt(signal.sumSquares / double(signal.samples)) : 0.0));
  SetCrashStep("rendering with the master bypass on");
  // One 512-frame block with bypass on continues the same sine and counts its non-finite samples
  // too; only that block is compared, and bypass is off again before automation.
  instance.SetMasterBypass(true);
  signal.Block(instance, 512, args.rate);
  const bool passed = signal.OutputsFollowInputs(512);
  instance.SetMasterBypass(false);
  printf("bypass:     output %s the input\n", passed ? "equals" : "DIFFERS FROM");
  if (signal.nonFinite)
    fprintf(stderr, "zt-aaxhost: %lld non-finite output samples\n", signal.nonFinite);
  // 1 when any output sample was not finite or the bypassed output differed.
  return signal.nonFinite || !passed ? 1 : 0;
}

// Each parameter is handed its own default normalized value, so delivery is exercised without
// choosing new settings; then the first chunk is read out, written back and compared.
int AutomateAndChunk(AaxInstance& instance) {
  int status = 0;
  SetCrashStep("delivering parameter values");
  for (int32_t i = 0; i < instance.ParameterCount(); ++i) {
    const std::string id = instance.ParameterId(i);
    double def = 0.0;
    instance.Parameters()->GetParameterDefaultNormalizedValue(id.c_str(), &def);
    if (const AAX_Result r = instance.Automate(id, def); r != kAAXSuccess) {
      fprintf(stderr, "zt-aaxhost: the update of \"%s\" answered %d\n", id.c_str(), r);
      status = 1;
    }
  }
  SetCrashStep("exchanging the chunk");
  AAX_CTypeID chunkId = 0;
  const AAX_Result idResult = instance.Parameters()->GetChunkIDFromIndex(0, &chunkId);
  AAX_Result r = kAAXSuccess;
  const std::vector<uint8_t> chunk =
      idResult == kAAXSuccess ? instance.GetChunk(chunkId, &r) : std::vector<uint8_t>();
  bool equal = false;
  const AAX_Result set = chunk.empty() ? r : instance.SetChunk(chunkId, chunk);
  // Pending sets are delivered between SetChunk and CompareChunk, so the comparison runs after
  // them.
  instance.DeliverPendingSets();
  const AAX_Result compared = chunk.empty() ? r : instance.CompareChunk(chunk, &equal);
  printf("chunk:      \"%s\", %zu data bytes, set %d, compare %d (%s)\n",
         FourChars(chunkId).c_str(), chunk.empty() ? 0 : chunk.size() - kAAXChunkHeaderBytes, set,
         compared, equal ? "equal" : "different");
  if (idResult != kAAXSuccess || r != kAAXSuccess || set != kAAXSuccess || !equal) status = 1;
  printf("automation: %zu requests from the module\n", instance.Controller().automation.size());
  return status;
}

// The instance is destroyed when it leaves scope at the return, after the crash step names the
// release, so a crash in its destruction is reported under that step.
int RunComponent(AaxModule& module, size_t component, const Args& args) {
  std::string error;
  SetCrashStep("creating an instance");
  auto instance = AaxInstance::Create(module, component, &error, static_cast<float>(args.rate));
  if (!instance) {
    fprintf(stderr, "zt-aaxhost: component %zu: %s\n", component, error.c_str());
    return 1;
  }
  printf("--- component %zu: %d in, %d out\n", component, instance->Inputs(), instance->Outputs());
  PrintParameters(*instance);
  int status = RenderAndBypass(*instance, args);
  status |= AutomateAndChunk(*instance);
  SetCrashStep("opening the editor");
  // Only the last component is shown in a window; every other one, and the last when --editor is
  // absent, opens headless.
  const bool last = component + 1 == module.Effect()->components.size();
  if (last && args.editorSeconds > 0.0) {
    // A fresh Signal starts the sine at phase 0; 512 frames each time the window loop calls it,
    // about every 10 ms, is about 10.7 ms of audio at 48000 Hz, close to real time.
    Signal signal(instance->Inputs(), instance->Outputs(), 512);
    if (!ShowViewWindow(
            *instance, args.editorSeconds, [&] { signal.Block(*instance, 512, args.rate); },
            &error)) {
      fprintf(stderr, "zt-aaxhost: %s\n", error.c_str());
      status = 1;
    }
  } else {
    const bool opened = instance->OpenEditor(nullptr);
    const AAX_Point size = instance->ViewSize();
    instance->CloseEditor();
    printf("editor:     %s, view %g x %g\n", opened ? "opened headless" : "REFUSED", size.horz,
           size.vert);
  }
  SetCrashStep("releasing the instance");
  return status;
}

} // namespace

int main(int argc, char** argv) {
  Args args;
  int status = 0;
  // Parsing comes before the crash report is installed, so help and usage errors exit with 0 or 2
  // alone.
  if (!ParseArgs(argc, argv, &args, &status)) return status;
  zt::loader::InstallCrashReport("zt-aaxhost");
  SetCrashStep("loading and registering the module");
  std::string error;
  std::unique_ptr<AaxModule> module = AaxModule::Load(args.path, &error);
  if (!module) {
    fprintf(stderr, "zt-aaxhost: %s\n", error.c_str());
    return 1;
  }
  PrintDescription(*module);
  if (module->StartupResult() != kAAXSuccess || module->RegisterResult() != kAAXSuccess ||
      !module->Effect()) {
    fprintf(stderr, "zt-aaxhost: the module did not register one effect\n");
    return 1;
  }
  for (size_t c = 0; c < module->Effect()->components.size(); ++c)
    status |= RunComponent(*module, c, args);
  // Read before the reset, while the module still exists; the host objects are counted after it.
  const int32_t alive = module->CanUnloadNow();
  SetCrashStep("shutting the module down");
  module.reset();
  // Every reference the module took of a host object must be back once it is shut down.
  printf("unload:     %d module objects alive, %d host objects kept\n", alive, LiveHostObjects());
  // Any object left alive on either side makes the exit status 1.
  if (alive != 0 || LiveHostObjects() != 0) status = 1;
  return status;
}
