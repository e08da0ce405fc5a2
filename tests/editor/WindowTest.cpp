// The receiver's editor in a real Windows window, as a host shows it: a top-level host window,
// the module's dispatcher opening the editor in it, real window messages for the mouse, the keys
// of the text entry and the timer, and the window's own pixels read back. Runs under Wine with a
// virtual X server (xvfb-run); Windows builds only.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/editor/EditorPixels.h"
#include "tests/editor/EditorWindowSuite.h"
#include "tests/support/TestSession.h"
#include "tests/support/TestHostWindow.h"
#include "tests/support/WindowPump.h"

using namespace editor_pixels;

namespace {

constexpr int kWidth = 256, kHeight = 300;
using Clock = std::chrono::steady_clock;

// The receiver's editor in a host window, its pixels and clicks.
struct HostWindow : TestHostWindow {
  HostWindow(int x = 40, int y = 40) : TestHostWindow(kWidth, kHeight, x, y) {}
};
std::unique_ptr<LICE_MemBitmap> Capture(HWND window) {
  return CaptureWindow(window, kWidth, kHeight);
}
void Click(HWND window, int x, int y) {
  ClickAt(window, x, y);
}

class EditorWindow : public EditorWindowSuite {
protected:
  TestSession session{"edwin"};
};

TEST_F(EditorWindow, OpensAChildWindowOfTheEditorsSizeInTheHostsWindow) {
  auto plug = Started();
  HostWindow host;
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
  HWND editor = EditorIn(host.hwnd);
  ASSERT_NE(editor, nullptr);
  const LONG_PTR style = GetWindowLongPtrA(editor, GWL_STYLE);
  EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
  EXPECT_EQ(GetParent(editor), host.hwnd);
  RECT client{};
  GetClientRect(editor, &client);
  EXPECT_EQ(client.right - client.left, kWidth);
  EXPECT_EQ(client.bottom - client.top, kHeight);
  char name[64] = {};
  GetClassNameA(editor, name, sizeof name);
  EXPECT_STREQ(name, "IPlugWndClass");
  EXPECT_EQ(plug->Dispatch(kEffEditIdle), 0);
  EXPECT_EQ(plug->Dispatch(kEffEditClose), 1);
  EXPECT_FALSE(IsWindow(editor));
}

// The window shows what the headless painting of the same state gives: the module's own
// painting of a second instance that has no window, through the snapshot call.
TEST_F(EditorWindow, TheWindowShowsWhatTheHeadlessEditorPaints) {
  auto shown = Started(), headless = Started();
  HostWindow host;
  ASSERT_EQ(shown->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
  PumpMessages(150);
  const auto window = Capture(EditorIn(host.hwnd));
  const auto expected = Snapshot(*headless);
  EXPECT_TRUE(SameArea(*window, *expected, {0, 0, kWidth, kHeight}, 0));
  // And the snapshot of the open one is the frame it last presented, not a new painting.
  EXPECT_TRUE(SameArea(*Snapshot(*shown), *window, {0, 0, kWidth, kHeight}, 0));
  shown->Dispatch(kEffEditClose);
}

// A press and release on the Analyze switch with real mouse messages: the parameter changes, the
// host sees begin edit, automate, end edit, and the switch shows its other frame.
TEST_F(EditorWindow, ClickingAnalyzeTellsTheHostBetweenBeginAndEnd) {
  auto plug = Started();
  HostWindow host;
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
  HWND editor = EditorIn(host.hwnd);
  PumpMessages(60);
  plug->ClearRecords();
  Click(editor, kAnalyze.x + 50, kAnalyze.y + 16);
  EXPECT_EQ(plug->ParamDisplay(3), "on");
  EXPECT_EQ(EditCalls(*plug, 3),
            (std::vector<int32_t>{kHostBeginEdit, kHostAutomate, kHostEndEdit}));
  PumpMessages(60);
  auto background = Background();
  auto on = WithSwitch(*background, kAnalyze, 1, 1.0f);
  EXPECT_TRUE(SameArea(*Capture(editor), *on, kAnalyze.Rect(), 0));
  plug->Dispatch(kEffEditClose);
}

// The output-normalisation switch is dimmed until an analysis has a result: a click on it does
// nothing at all.
TEST_F(EditorWindow, ClickingTheDimmedNormalizeSwitchDoesNothing) {
  auto plug = Started();
  Blocks(*plug, 1, 0.1f); // from the first block on it is dimmed
  HostWindow host;
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
  HWND editor = EditorIn(host.hwnd);
  PumpMessages(60);
  plug->ClearRecords();
  Click(editor, kNormalize.x + 50, kNormalize.y + 16);
  EXPECT_EQ(plug->ParamDisplay(2), "off");
  EXPECT_TRUE(EditCalls(*plug, 2).empty());
  plug->Dispatch(kEffEditClose);
}

// A press on the target field opens the text-entry box over it; typed characters come as
// WM_CHAR, Enter commits at the next tick, a second entry is cancelled with Escape.
TEST_F(EditorWindow, TheTargetFieldTakesATypedValue) {
  auto plug = Started();
  HostWindow host;
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
  HWND editor = EditorIn(host.hwnd);
  PumpMessages(60);
  Click(editor, kTarget.left + 30, kTarget.top + 15);
  HWND box = FindWindowExA(editor, nullptr, "EDIT", nullptr);
  ASSERT_NE(box, nullptr);
  RECT r{};
  GetWindowRect(box, &r);
  MapWindowPoints(nullptr, editor, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, kTarget.left);
  EXPECT_EQ(r.top, kTarget.top);
  EXPECT_EQ(r.right - r.left, 71);
  EXPECT_EQ(r.bottom - r.top, 31);
  char text[32] = {};
  GetWindowTextA(box, text, sizeof text);
  EXPECT_STREQ(text, "-23");
  plug->ClearRecords();
  for (char c : std::string("-1x8")) // the letter is swallowed
    SendMessageA(box, WM_CHAR, static_cast<WPARAM>(c), 0);
  GetWindowTextA(box, text, sizeof text);
  EXPECT_STREQ(text, "-18");
  SendMessageA(box, WM_KEYDOWN, VK_RETURN, 0);
  PumpMessages(80);
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(plug->ParamDisplay(1), "-18");
  EXPECT_NEAR(plug->GetParameter(1), 42.0 / 60.0, 1e-6);
  EXPECT_EQ(EditCalls(*plug, 1),
            (std::vector<int32_t>{kHostBeginEdit, kHostAutomate, kHostEndEdit}));

  Click(editor, kTarget.left + 30, kTarget.top + 15);
  box = FindWindowExA(editor, nullptr, "EDIT", nullptr);
  ASSERT_NE(box, nullptr);
  SendMessageA(box, WM_CHAR, '5', 0);
  SendMessageA(box, WM_KEYDOWN, VK_ESCAPE, 0);
  PumpMessages(80);
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(plug->ParamDisplay(1), "-18");
  plug->Dispatch(kEffEditClose);
}

// How a text entry ends, besides Enter and Escape: a press elsewhere in the editor applies the
// typed value and goes no further (the switch under it keeps its state), the focus moving away
// applies it, the wheel discards it. The box never holds more than 7 characters.
TEST_F(EditorWindow, TheTargetEntryEndsAsThePressTheFocusOrTheWheelDecides) {
  auto plug = Started();
  HostWindow host;
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
  HWND editor = EditorIn(host.hwnd);
  PumpMessages(60);
  const LPARAM onAnalyze = MAKELPARAM(kAnalyze.x + 50, kAnalyze.y + 16);
  struct Ending {
    const char* how;
    void (*end)(HWND editor, HWND host, LPARAM onAnalyze);
    const char* target;
  };
  const Ending endings[] = {
      {"a press on the Analyze switch",
       [](HWND editor, HWND, LPARAM at) {
         PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at);
         PostMessageA(editor, WM_LBUTTONUP, 0, at);
       },
       "-18"},
      {"the focus moving to the host's window", [](HWND, HWND host, LPARAM) { SetFocus(host); },
       "-18"},
      {"the wheel over the editor",
       [](HWND editor, HWND, LPARAM) {
         RECT r{};
         GetWindowRect(editor, &r);
         PostMessageA(editor, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(r.left + 5, r.top + 5));
       },
       "-23"},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.how);
    plug->SetParameter(1, static_cast<float>((60.0 - 23.0) / 60.0));
    PumpMessages(40);
    Click(editor, kTarget.left + 30, kTarget.top + 15);
    HWND box = FindWindowExA(editor, nullptr, "EDIT", nullptr);
    ASSERT_NE(box, nullptr);
    for (char c : std::string("-18"))
      SendMessageA(box, WM_CHAR, static_cast<WPARAM>(c), 0);
    e.end(editor, host.hwnd, onAnalyze);
    PumpMessages(80);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(FindWindowExA(editor, nullptr, "EDIT", nullptr), nullptr);
    EXPECT_EQ(plug->ParamDisplay(1), e.target);
    EXPECT_EQ(plug->ParamDisplay(3), "off"); // the press never reached the switch
  }

  Click(editor, kTarget.left + 30, kTarget.top + 15);
  HWND box = FindWindowExA(editor, nullptr, "EDIT", nullptr);
  ASSERT_NE(box, nullptr);
  SendMessageA(box, EM_SETSEL, 0, -1);
  for (char c : std::string("-1234567890"))
    SendMessageA(box, WM_CHAR, static_cast<WPARAM>(c), 0);
  char text[32] = {};
  GetWindowTextA(box, text, sizeof text);
  EXPECT_STREQ(text, "-123456");
  SendMessageA(box, WM_KEYDOWN, VK_RETURN, 0);
  PumpMessages(80);
  EXPECT_EQ(plug->ParamDisplay(1), "-60"); // clamped into the range
  plug->Dispatch(kEffEditClose);
}

// A typed value reaches the host between a begin and an end of edit of its own only where it
// changes the target; the same value, however it is written, tells the host nothing.
TEST_F(EditorWindow, ATypedValueTellsTheHostOnlyWhenItChanges) {
  auto plug = Started();
  HostWindow host;
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
  HWND editor = EditorIn(host.hwnd);
  PumpMessages(60);
  struct Typed {
    const char* text;
    const char* target;
    std::vector<int32_t> calls;
  };
  const std::vector<int32_t> change{kHostBeginEdit, kHostAutomate, kHostEndEdit};
  const Typed typed[] = {
      {"-23", "-23", {}}, {"-23.0", "-23", {}}, {"-18", "-18", change}, {"-18", "-18", {}}};
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.text);
    Click(editor, kTarget.left + 30, kTarget.top + 15);
    HWND box = FindWindowExA(editor, nullptr, "EDIT", nullptr);
    ASSERT_NE(box, nullptr);
    SendMessageA(box, EM_SETSEL, 0, -1);
    for (const char* c = t.text; *c; ++c)
      SendMessageA(box, WM_CHAR, static_cast<WPARAM>(*c), 0);
    plug->ClearRecords();
    SendMessageA(box, WM_KEYDOWN, VK_RETURN, 0);
    PumpMessages(80);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(plug->ParamDisplay(1), t.target);
    EXPECT_EQ(EditCalls(*plug, 1), t.calls);
  }
  plug->Dispatch(kEffEditClose);
}

// A value the host sets reaches the screen within a few timer ticks.
TEST_F(EditorWindow, AHostChangeIsRepaintedWithinAFewTicks) {
  auto plug = Started();
  HostWindow host;
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
  HWND editor = EditorIn(host.hwnd);
  PumpMessages(60);
  plug->SetParameter(0, 1.0f); // bypass on
  PumpMessages(80);            // five ticks
  auto background = Background();
  auto on = WithSwitch(*background, kBypass, 1, 1.0f);
  EXPECT_TRUE(SameArea(*Capture(editor), *on, kBypass.Rect(), 0));
  plug->Dispatch(kEffEditClose);
}

// Open, close and open again; two instances with windows at once share the class, which goes
// away with the last window.
TEST_F(EditorWindow, OpenCloseReopenAndTwoEditorsAtOnce) {
  auto a = Started(), b = Started();
  HostWindow hostA(40, 40), hostB(360, 40);
  WNDCLASSEXA info{};
  info.cbSize = sizeof info;
  auto registered = [&] {
    return GetClassInfoExA(nullptr, "IPlugWndClass", &info) != 0 ||
           GetClassInfoExA(GetModuleHandleA(ZT_VST2_MODULE), "IPlugWndClass", &info) != 0;
  };
  ASSERT_EQ(a->Dispatch(kEffEditOpen, 0, 0, hostA.hwnd), 1);
  ASSERT_EQ(a->Dispatch(kEffEditClose), 1);
  EXPECT_FALSE(registered());
  ASSERT_EQ(a->Dispatch(kEffEditOpen, 0, 0, hostA.hwnd), 1);
  ASSERT_EQ(b->Dispatch(kEffEditOpen, 0, 0, hostB.hwnd), 1);
  PumpMessages(60);
  EXPECT_NE(EditorIn(hostA.hwnd), nullptr);
  EXPECT_NE(EditorIn(hostB.hwnd), nullptr);
  ASSERT_EQ(a->Dispatch(kEffEditClose), 1);
  EXPECT_TRUE(registered()) << "the second window still uses the class";
  PumpMessages(40);
  EXPECT_NE(EditorIn(hostB.hwnd), nullptr);
  ASSERT_EQ(b->Dispatch(kEffEditClose), 1);
  EXPECT_FALSE(registered());
}

// A host that opens the editor again while it is open: the new window takes the old one's size
// and its place in the client area, in the same window or in another.
TEST_F(EditorWindow, OpeningAgainKeepsThePlaceInTheClientArea) {
  auto plug = Started();
  HostWindow host(40, 40), other(360, 40);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
  SetWindowPos(EditorIn(host.hwnd), nullptr, 12, 34, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (HWND parent : {host.hwnd, host.hwnd, other.hwnd}) {
    ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, parent), 1);
    HWND editor = EditorIn(parent);
    ASSERT_NE(editor, nullptr);
    RECT r{};
    GetWindowRect(editor, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.top, 34);
    EXPECT_EQ(r.right - r.left, kWidth);
    EXPECT_EQ(r.bottom - r.top, kHeight);
  }
  EXPECT_EQ(EditorIn(host.hwnd), nullptr);
  PumpMessages(40);
  plug->Dispatch(kEffEditClose);
}

// A host that closes the editor, or the effect, from another thread than the one that opened the
// editor, which cannot destroy the window there: the window is cut off from the editor at once, so
// that its timer reaches neither an editor that is closed nor one that was deleted, and it goes
// away when its own thread next runs its messages.
TEST_F(EditorWindow, ClosingFromAnotherThreadLeavesNoLiveWindow) {
  for (const bool closeEffect : {false, true}) {
    SCOPED_TRACE(closeEffect ? "the effect closed" : "the editor closed");
    auto plug = Started();
    HostWindow host;
    ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
    HWND editor = EditorIn(host.hwnd);
    PumpMessages(40);
    std::thread([&] {
      EXPECT_EQ(plug->Dispatch(kEffEditClose), 1);
      if (closeEffect) plug->Close();
    }).join();
    EXPECT_EQ(GetWindowLongPtrA(editor, GWLP_USERDATA), 0);
    PumpMessages(60); // timer ticks, and the close the window's thread still has to do
    EXPECT_FALSE(IsWindow(editor));
    if (!closeEffect) {
      ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
      EXPECT_NE(EditorIn(host.hwnd), nullptr);
      plug->Dispatch(kEffEditClose);
    }
  }
}

// Hosts tear down in any order: the host's window destroyed before the close request, and the
// effect closed while its editor is open.
TEST_F(EditorWindow, HostsTearingDownInAnyOrderCrashNothing) {
  auto plug = Started();
  {
    HostWindow host;
    ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
    PumpMessages(40);
  } // the host's window and the editor's with it
  PumpMessages(40);
  EXPECT_EQ(plug->Dispatch(kEffEditClose), 1);
  HostWindow host;
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
  PumpMessages(40);
  HWND editor = EditorIn(host.hwnd);
  plug->Close(); // with the editor open
  PumpMessages(40);
  EXPECT_FALSE(IsWindow(editor));
}

// Audio runs on another thread while the window paints: the audio thread never waits for the
// painting. Figures: the longest audio callback with the editor closed and open; the longest
// instance-mutex hold of the user-interface thread, bounded by the calls that take the mutex
// there (a host's display poll, a click on a switch, which sets its parameter; the painting takes
// none); what a timer tick and a repaint cost.
TEST_F(EditorWindow, AudioNeverWaitsForThePainting) {
  auto plug = Started();
  plug->recordCalls = false;
  HostWindow host;
  auto audioRun = [&](int milliseconds, HWND editor) {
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
        Sleep(1);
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
      PumpMessages(5);
      timed([&] { plug->ParamDisplay(1); });
      if (!editor) continue;
      const LPARAM at = MAKELPARAM(kAnalyze.x + 50, kAnalyze.y + 16);
      timed([&] { SendMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at); });
      timed([&] { SendMessageA(editor, WM_LBUTTONUP, 0, at); });
    }
    done = true;
    audio.join();
    return std::make_pair(longest, longestHold);
  };
  const auto closed = audioRun(500, nullptr);
  ASSERT_EQ(plug->Dispatch(kEffEditOpen, 0, 0, host.hwnd), 1);
  HWND editor = EditorIn(host.hwnd);
  const auto open = audioRun(1000, editor);

  // One tick with nothing dirty, and one repaint of a changed read-out with its WM_PAINT copy.
  PumpMessages(60);
  const int ticks = 2000;
  auto t0 = Clock::now();
  for (int i = 0; i < ticks; ++i)
    SendMessageA(editor, WM_TIMER, 2, 0);
  const double tickUs =
      std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / ticks;
  double repaintUs = 0.0;
  const int repaints = 100;
  for (int i = 0; i < repaints; ++i) {
    Blocks(*plug, 1, i % 2 ? 0.01f : 0.3f); // new read-out texts
    t0 = Clock::now();
    SendMessageA(editor, WM_TIMER, 2, 0); // collects, invalidates, paints (WM_PAINT at once)
    repaintUs += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    SendMessageA(editor, WM_TIMER, 2, 0); // a mark lasts two redraws
  }
  printf("window figures: longest audio block %.3f ms with the editor closed, %.3f ms open; "
         "longest instance-mutex hold of the user-interface thread %.3f ms; tick with nothing "
         "dirty %.2f us; "
         "repaint of a changed read-out %.1f us\n",
         closed.first, open.first, open.second, tickUs, repaintUs / repaints);
  // A block never waits as long as painting the whole editor takes; a generous bound against a
  // lock held while painting, not a speed target.
  EXPECT_LT(open.first, 100.0);
  plug->Dispatch(kEffEditClose);
}

} // namespace
