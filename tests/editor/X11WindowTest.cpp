// The receiver's and the sender's editors in real X11 windows, as a Linux VST2 host shows them: a
// top-level host window, the module's dispatcher opening the editor in it with the window's id,
// the host's idle call, and a user's pointer and keys sent through the X server (XTest), the
// windows' own pixels read back from the server. Runs on a virtual X server (xvfb-run); Linux
// builds only.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/editor/EditorPixels.h"
#include "tests/editor/EditorWindowSuite.h"
#include "tests/support/TestSession.h"
#include "tests/support/X11TestDisplay.h"

using namespace editor_pixels;

namespace {

constexpr int kWidth = 256, kHeight = 300;
constexpr int kSendWidth = 256, kSendHeight = 240;
using Clock = std::chrono::steady_clock;

void* AsParent(Window w) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(w));
}

class X11EditorWindow : public EditorWindowSuite {
protected:
  void SetUp() override {
    EditorWindowSuite::SetUp();
    ASSERT_NE(x.display, nullptr) << "no X display (the test runs under xvfb-run)";
  }
  // A host's loop: the idle call about every 16 ms for ms milliseconds.
  void Idle(VstPlugin& plug, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      plug.Dispatch(kEffEditIdle);
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    XSync(x.display, False);
  }
  // Waits (with idle calls) until done holds.
  bool Until(VstPlugin& plug, const std::function<bool()>& done, int ms = 2000) {
    return x.WaitFor(done, ms, [&] { plug.Dispatch(kEffEditIdle); });
  }
  std::unique_ptr<LICE_MemBitmap> Capture(Window w) const { return x.Capture(w, kWidth, kHeight); }
  // The switch shows frame `on` in the window.
  bool Shows(Window editor, const SwitchSpot& spot, int frame) const {
    auto expected = WithSwitch(*Background(), spot, frame, 1.0f);
    return SameArea(*Capture(editor), *expected, spot.Rect(), 0);
  }

  X11TestDisplay x;
  TestSession session{"edx11"};
};

TEST_F(X11EditorWindow, OpensAChildWindowOfTheEditorsSizeInTheHostsWindow) {
  auto plug = Started();
  const Window host = x.NewHostWindow(kWidth, kHeight);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
  const Window editor = x.EditorIn(host);
  ASSERT_NE(editor, 0u);
  const auto g = x.GeometryOf(editor);
  EXPECT_EQ(g.parent, host);
  EXPECT_EQ(g.width, kWidth);
  EXPECT_EQ(g.height, kHeight);
  EXPECT_TRUE(g.viewable);
  EXPECT_EQ(plug->Dispatch(kEffEditIdle), 0);
  EXPECT_EQ(plug->Dispatch(kEffEditClose), 1);
  EXPECT_FALSE(x.Exists(editor));
  EXPECT_TRUE(x.Children(host).empty());
  x.DestroyWindow(host);
}

// A parent that is no window of the display is refused, as is no parent; nothing stays behind.
TEST_F(X11EditorWindow, AParentThatIsNoWindowIsRefused) {
  auto plug = Started();
  EXPECT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, nullptr), 0);
  EXPECT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(0x7FFFFF0)), 0);
  const Window host = x.NewHostWindow(kWidth, kHeight);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
  EXPECT_NE(x.EditorIn(host), 0u);
  plug->Dispatch(kEffEditClose);
  x.DestroyWindow(host);
}

// The window shows what the headless painting of the same state gives, and the snapshot of the
// open editor is the frame it presented.
TEST_F(X11EditorWindow, TheWindowShowsWhatTheHeadlessEditorPaints) {
  auto shown = Started(), headless = Started();
  const Window host = x.NewHostWindow(kWidth, kHeight);
  ASSERT_EQ(shown->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
  const Window editor = x.EditorIn(host);
  Idle(*shown, 150);
  const auto window = Capture(editor);
  const auto expected = Snapshot(*headless);
  EXPECT_TRUE(SameArea(*window, *expected, {0, 0, kWidth, kHeight}, 0));
  EXPECT_TRUE(SameArea(*Snapshot(*shown), *window, {0, 0, kWidth, kHeight}, 0));
  // Covered and shown again (an expose), it paints itself whole.
  const Window cover = x.NewHostWindow(120, 120, 60, 60);
  x.DestroyWindow(cover);
  Idle(*shown, 100);
  EXPECT_TRUE(SameArea(*Capture(editor), *expected, {0, 0, kWidth, kHeight}, 0));
  shown->Dispatch(kEffEditClose);
  x.DestroyWindow(host);
}

// A click on the Analyze switch through the X server: the parameter changes, the host sees begin
// edit, automate, end edit, and the switch shows its other frame.
TEST_F(X11EditorWindow, ClickingAnalyzeTellsTheHostBetweenBeginAndEnd) {
  auto plug = Started();
  const Window host = x.NewHostWindow(kWidth, kHeight);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
  const Window editor = x.EditorIn(host);
  Idle(*plug, 60);
  plug->ClearRecords();
  x.Click(editor, kAnalyze.x + 50, kAnalyze.y + 16);
  ASSERT_TRUE(Until(*plug, [&] { return plug->ParamDisplay(3) == "on"; }));
  EXPECT_EQ(EditCalls(*plug, 3),
            (std::vector<int32_t>{kHostBeginEdit, kHostAutomate, kHostEndEdit}));
  EXPECT_TRUE(Until(*plug, [&] { return Shows(editor, kAnalyze, 1); }));
  plug->Dispatch(kEffEditClose);
  x.DestroyWindow(host);
}

// The output-normalisation switch is dimmed until an analysis has a result: a click on it does
// nothing at all.
TEST_F(X11EditorWindow, ClickingTheDimmedNormalizeSwitchDoesNothing) {
  auto plug = Started();
  Blocks(*plug, 1, 0.1f);
  const Window host = x.NewHostWindow(kWidth, kHeight);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
  const Window editor = x.EditorIn(host);
  Idle(*plug, 60);
  plug->ClearRecords();
  x.Click(editor, kNormalize.x + 50, kNormalize.y + 16);
  Idle(*plug, 150);
  EXPECT_EQ(plug->ParamDisplay(2), "off");
  EXPECT_TRUE(EditCalls(*plug, 2).empty());
  plug->Dispatch(kEffEditClose);
  x.DestroyWindow(host);
}

// A press on the target field opens the text entry over it, a window of the editor's; typed
// keys come through the X server (the letter is swallowed), Enter commits at the next tick, a
// second entry is cancelled with Escape, a third is applied by a press elsewhere, which goes no
// further, a fourth is cancelled by the wheel.
TEST_F(X11EditorWindow, TheTargetFieldTakesATypedValue) {
  auto plug = Started();
  const Window host = x.NewHostWindow(kWidth, kHeight);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
  const Window editor = x.EditorIn(host);
  Idle(*plug, 60);
  auto entry = [&] { return x.Children(editor).empty() ? Window(0) : x.Children(editor)[0]; };
  x.Click(editor, kTarget.left + 30, kTarget.top + 15);
  ASSERT_TRUE(Until(*plug, [&] { return entry() != 0; }));
  const Window box = entry();
  const auto g = x.GeometryOf(box);
  EXPECT_EQ(g.x, kTarget.left);
  EXPECT_EQ(g.y, kTarget.top);
  EXPECT_EQ(g.width, 71);
  EXPECT_EQ(g.height, 31);
  Idle(*plug, 40);
  plug->ClearRecords();
  x.Type("-1x8");
  x.Tap(XK_Return);
  ASSERT_TRUE(Until(*plug, [&] { return !x.Exists(box); }));
  EXPECT_EQ(plug->ParamDisplay(1), "-18");
  EXPECT_NEAR(plug->GetParameter(1), 42.0 / 60.0, 1e-6);
  EXPECT_EQ(EditCalls(*plug, 1),
            (std::vector<int32_t>{kHostBeginEdit, kHostAutomate, kHostEndEdit}));

  struct Ending {
    const char* how;
    const char* typed;
    std::function<void()> end;
    const char* target;
  };
  const Ending endings[] = {
      {"Escape", "-5", [&] { x.Tap(XK_Escape); }, "-18"},
      {"a press on the Analyze switch", "-12",
       [&] { x.Click(editor, kAnalyze.x + 50, kAnalyze.y + 16); }, "-12"},
      {"the wheel over the editor", "-30", [&] { x.Click(editor, 20, 250, Button4); }, "-12"},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.how);
    x.Click(editor, kTarget.left + 30, kTarget.top + 15);
    ASSERT_TRUE(Until(*plug, [&] { return entry() != 0; }));
    const Window next = entry();
    Idle(*plug, 40);
    x.Type(e.typed);
    Idle(*plug, 40);
    e.end();
    ASSERT_TRUE(Until(*plug, [&] { return !x.Exists(next); }));
    Idle(*plug, 40);
    EXPECT_EQ(plug->ParamDisplay(1), e.target);
    EXPECT_EQ(plug->ParamDisplay(3), "off"); // the press never reached the switch
  }

  plug->Dispatch(kEffEditClose);
  x.DestroyWindow(host);
}

// A value the host sets reaches the screen within a few ticks: with the host's idle calls, and
// with none at all (the editor's own thread paints).
TEST_F(X11EditorWindow, AHostChangeIsRepaintedWithinAFewTicks) {
  for (const bool idle : {true, false}) {
    SCOPED_TRACE(idle ? "with idle calls" : "without idle calls");
    auto plug = Started();
    const Window host = x.NewHostWindow(kWidth, kHeight);
    ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
    const Window editor = x.EditorIn(host);
    x.WaitFor([&] { return Shows(editor, kBypass, 0); }, 2000,
              [&] {
                if (idle) plug->Dispatch(kEffEditIdle);
              });
    plug->SetParameter(0, 1.0f); // bypass on
    if (idle)
      Idle(*plug, 80); // five ticks
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
    XSync(x.display, False);
    EXPECT_TRUE(Shows(editor, kBypass, 1));
    plug->Dispatch(kEffEditClose);
    x.DestroyWindow(host);
  }
}

// A host that calls idle seldom, or stops calling it: the editor still answers a click, from its
// own thread.
TEST_F(X11EditorWindow, AHostThatStopsCallingIdleStillGetsItsClicks) {
  auto plug = Started();
  plug->recordCalls = false; // the host calls come from the editor's thread
  const Window host = x.NewHostWindow(kWidth, kHeight);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
  const Window editor = x.EditorIn(host);
  Idle(*plug, 60);
  std::this_thread::sleep_for(std::chrono::milliseconds(100)); // idle falls silent
  x.Click(editor, kAnalyze.x + 50, kAnalyze.y + 16);
  EXPECT_TRUE(x.WaitFor([&] { return plug->ParamDisplay(3) == "on"; }));
  EXPECT_TRUE(x.WaitFor([&] { return Shows(editor, kAnalyze, 1); }));
  plug->Dispatch(kEffEditClose);
  x.DestroyWindow(host);
}

// Keys the editor does not take go to the host's window, once; keys a host sends back are not
// handed on again.
TEST_F(X11EditorWindow, KeysTheEditorDoesNotTakeGoToTheHostOnce) {
  auto plug = Started();
  const Window host = x.NewHostWindow(kWidth, kHeight);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
  const Window editor = x.EditorIn(host);
  Idle(*plug, 60);
  x.Click(editor, 20, 250); // the background: the editor takes the focus
  Idle(*plug, 60);
  x.Events();
  x.Tap(XK_F5);
  Idle(*plug, 100);
  int presses = 0, releases = 0;
  for (const XEvent& e : x.Events()) {
    if (e.xany.window != host) continue;
    presses += e.type == KeyPress && e.xkey.send_event;
    releases += e.type == KeyRelease && e.xkey.send_event;
  }
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(releases, 1);
  // The host hands a key back to the editor: it stays there.
  XEvent back{};
  back.xkey.type = KeyPress;
  back.xkey.display = x.display;
  back.xkey.window = editor;
  back.xkey.root = x.Root();
  back.xkey.keycode = XKeysymToKeycode(x.display, XK_F5);
  back.xkey.same_screen = True;
  XSendEvent(x.display, editor, False, KeyPressMask, &back);
  Idle(*plug, 100);
  presses = 0;
  for (const XEvent& e : x.Events())
    presses += e.xany.window == host && e.type == KeyPress;
  EXPECT_EQ(presses, 0);
  plug->Dispatch(kEffEditClose);
  x.DestroyWindow(host);
}

// Open, close and open again; two instances with windows at once; a second open moves the
// window to the new parent at the old place.
TEST_F(X11EditorWindow, OpenCloseReopenAndTwoEditorsAtOnce) {
  auto a = Started(), b = Started();
  const Window hostA = x.NewHostWindow(kWidth, kHeight, 40, 40);
  const Window hostB = x.NewHostWindow(kWidth, kHeight, 360, 40);
  ASSERT_EQ(a->Dispatch(kEffEditOpen, 0, 0, AsParent(hostA)), 1);
  ASSERT_EQ(a->Dispatch(kEffEditClose), 1);
  EXPECT_EQ(x.EditorIn(hostA), 0u);
  ASSERT_EQ(a->Dispatch(kEffEditOpen, 0, 0, AsParent(hostA)), 1);
  ASSERT_EQ(b->Dispatch(kEffEditOpen, 0, 0, AsParent(hostB)), 1);
  const Window editorA = x.EditorIn(hostA), editorB = x.EditorIn(hostB);
  ASSERT_NE(editorA, 0u);
  ASSERT_NE(editorB, 0u);
  auto bothPainted = [&] {
    return SameArea(*Capture(editorA), *Snapshot(*a), {0, 0, kWidth, kHeight}, 0) &&
           SameArea(*Capture(editorB), *Snapshot(*b), {0, 0, kWidth, kHeight}, 0);
  };
  EXPECT_TRUE(Until(*a, bothPainted));
  ASSERT_EQ(a->Dispatch(kEffEditClose), 1);
  // The other window lives on, and takes clicks.
  x.Click(editorB, kAnalyze.x + 50, kAnalyze.y + 16);
  EXPECT_TRUE(Until(*b, [&] { return b->ParamDisplay(3) == "on"; }));
  ASSERT_EQ(b->Dispatch(kEffEditClose), 1);

  // Opened again while open: one window, at its old place, in the new parent.
  ASSERT_EQ(a->Dispatch(kEffEditOpen, 0, 0, AsParent(hostA)), 1);
  XMoveWindow(x.display, x.EditorIn(hostA), 12, 34);
  XSync(x.display, False);
  ASSERT_EQ(a->Dispatch(kEffEditOpen, 0, 0, AsParent(hostB)), 1);
  EXPECT_EQ(x.EditorIn(hostA), 0u);
  const auto g = x.GeometryOf(x.EditorIn(hostB));
  EXPECT_EQ(g.x, 12);
  EXPECT_EQ(g.y, 34);
  a->Dispatch(kEffEditClose);
  x.DestroyWindow(hostA);
  x.DestroyWindow(hostB);
}

// Hosts tear down in any order: the host's window destroyed before the close request (with and
// without an idle call between), and the effect closed while its editor is open.
TEST_F(X11EditorWindow, HostsTearingDownInAnyOrderCrashNothing) {
  auto plug = Started();
  for (const bool idleBetween : {true, false}) {
    SCOPED_TRACE(idleBetween ? "idle between" : "closed at once");
    const Window host = x.NewHostWindow(kWidth, kHeight);
    ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
    Idle(*plug, 40);
    x.DestroyWindow(host); // and the editor's window with it
    if (idleBetween) Idle(*plug, 40);
    EXPECT_EQ(plug->Dispatch(kEffEditClose), 1);
  }
  const Window host = x.NewHostWindow(kWidth, kHeight);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
  Idle(*plug, 40);
  const Window editor = x.EditorIn(host);
  plug->Close(); // with the editor open
  EXPECT_FALSE(x.Exists(editor));
  x.DestroyWindow(host);
}

// The sender's editor opens in its own size and its switch takes a click.
TEST_F(X11EditorWindow, TheSendersEditorOpensAndTakesAClick) {
  std::string error;
  auto sendModule = VstModule::Load(ZT_SEND_MODULE, &error);
  ASSERT_NE(sendModule, nullptr) << error;
  auto plug = VstPlugin::Create(*sendModule, &error);
  ASSERT_NE(plug, nullptr) << error;
  plug->Open();
  plug->SetSampleRate(48000.0);
  plug->SetBlockSize(512);
  plug->Resume();
  const Window host = x.NewHostWindow(kSendWidth, kSendHeight);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
  const Window editor = x.EditorIn(host);
  const auto g = x.GeometryOf(editor);
  EXPECT_EQ(g.width, kSendWidth);
  EXPECT_EQ(g.height, kSendHeight);
  const std::string before = plug->ParamDisplay(0);
  EXPECT_TRUE(Until(*plug, [&] {
    return SameArea(*x.Capture(editor, kSendWidth, kSendHeight),
                    *Snapshot(*plug, kSendWidth, kSendHeight), {0, 0, kSendWidth, kSendHeight}, 0);
  }));
  if (const char* dir = getenv("ZT_SCREENSHOT_DIR")) {
    Idle(*plug, 100);
    const std::string path = std::string(dir) + "/send-editor-linux.png";
    EXPECT_TRUE(LICE_WritePng(path.c_str(), *x.Capture(host, kSendWidth, kSendHeight), false));
  }
  plug->ClearRecords();
  x.Click(editor, 78 + 50, 151 + 16); // the Send switch
  EXPECT_TRUE(Until(*plug, [&] { return plug->ParamDisplay(0) != before; }));
  EXPECT_EQ(EditCalls(*plug, 0),
            (std::vector<int32_t>{kHostBeginEdit, kHostAutomate, kHostEndEdit}));
  plug->Dispatch(kEffEditClose);
  x.DestroyWindow(host);
}

// Audio runs on another thread while the window paints: the audio thread never waits for the
// painting. Figures: the longest audio callback with the editor closed and open; the longest
// instance-mutex hold of the user-interface side, bounded by the calls that take the mutex there
// (a host's display poll, the idle call that handles a click on a switch, which sets its
// parameter; the painting takes none); what an idle call with nothing dirty and a repaint of a
// changed read-out cost.
TEST_F(X11EditorWindow, AudioNeverWaitsForThePainting) {
  auto plug = Started();
  plug->recordCalls = false;
  const Window host = x.NewHostWindow(kWidth, kHeight);
  auto audioRun = [&](int milliseconds, Window editor) {
    std::atomic<bool> done{false};
    double longest = 0.0;
    std::thread audio([&] {
      FloatBlock f(512);
      uint32_t s = 1;
      for (int b = 0; !done.load(); ++b) {
        const float amp = (b / 20) % 2 ? 0.01f : 0.3f; // the read-outs change often
        for (auto& ch : f.in)
          for (float& v : ch) {
            s = s * 1664525u + 1013904223u;
            v = amp * ((s >> 8) / 8388608.0f - 1.0f);
          }
        const auto t0 = Clock::now();
        plug->ProcessReplacing(f.inPtr.data(), f.outPtr.data(), 512);
        longest =
            std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    double longestHold = 0.0;
    auto timed = [&](auto&& call) {
      const auto t0 = Clock::now();
      call();
      longestHold = std::max(longestHold,
                             std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    };
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < until) {
      timed([&] { plug->Dispatch(kEffEditIdle); });
      timed([&] { plug->ParamDisplay(1); });
      if (editor) {
        x.Click(editor, kAnalyze.x + 50, kAnalyze.y + 16);
        XSync(x.display, False);
        timed([&] { plug->Dispatch(kEffEditIdle); }); // handles the press and the release
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    done = true;
    audio.join();
    return std::make_pair(longest, longestHold);
  };
  const auto closed = audioRun(500, 0);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, AsParent(host)), 1);
  const Window editor = x.EditorIn(host);
  const auto open = audioRun(1000, editor);

  // An idle call with nothing dirty, and one that repaints a changed read-out and puts it on the
  // window (the server's copy included: XSync).
  Idle(*plug, 100);
  const int ticks = 2000;
  auto t0 = Clock::now();
  for (int i = 0; i < ticks; ++i)
    plug->Dispatch(kEffEditIdle);
  const double tickUs =
      std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / ticks;
  double repaintUs = 0.0;
  const int repaints = 100;
  for (int i = 0; i < repaints; ++i) {
    Blocks(*plug, 1, i % 2 ? 0.01f : 0.3f); // new read-out texts
    t0 = Clock::now();
    plug->Dispatch(kEffEditIdle);
    XSync(x.display, False);
    repaintUs += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    plug->Dispatch(kEffEditIdle); // a mark lasts two redraws
  }
  printf("window figures: longest audio block %.3f ms with the editor closed, %.3f ms open; "
         "longest instance-mutex hold of the user-interface side %.3f ms; idle call with nothing "
         "dirty %.2f us; repaint of a changed read-out %.1f us\n",
         closed.first, open.first, open.second, tickUs, repaintUs / repaints);
  EXPECT_LT(open.first, 100.0); // a bound against a lock held while painting, not a speed target
  if (const char* dir = getenv("ZT_SCREENSHOT_DIR")) {
    Idle(*plug, 100);
    const std::string path = std::string(dir) + "/editor-linux.png";
    EXPECT_TRUE(LICE_WritePng(path.c_str(), *Capture(host), false));
  }
  plug->Dispatch(kEffEditClose);
  x.DestroyWindow(host);
}

} // namespace
