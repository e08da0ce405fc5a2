// The Linux editor window's input and prompts in a real X11 window, driven through the X server
// (XTest) by a user on a thread of its own while the prompts' loops run: press, drag, release,
// double click and wheel reaching the control, the popup menu (choice, greyed items, a submenu,
// the keys, dismissal, a parameter's texts), the message box's keys, a paste into the text entry
// from another client's clipboard, and the window closing under a menu. On a virtual X server;
// Linux builds only.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "igraphics/IGraphicsX11.h"
#include "tests/igraphics/EditorRig.h"
#include "tests/support/X11TestDisplay.h"

namespace {

using namespace std::chrono_literals;

struct X11Rig {
  explicit X11Rig(const std::function<void(IGraphicsX11*, TestPlug&)>& addControls = {}) {
    host = x.NewHostWindow(300, 200, 30, 30);
    editor = new IGraphicsX11(&plug, 200, 100);
    probe = new ProbeControl(&plug, {10, 10, 110, 40}, kParamSwitch);
    editor->AddControl(probe);
    if (addControls) addControls(editor, plug);
    plug.AttachEditor(editor);
    window = static_cast<Window>(reinterpret_cast<uintptr_t>(
        editor->OpenEditorWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(host)))));
    Idle(50);
  }
  ~X11Rig() {
    editor->CloseEditorWindow();
    x.DestroyWindow(host);
  }
  // A host's loop: idle calls for ms milliseconds.
  void Idle(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      editor->Idle();
      std::this_thread::sleep_for(5ms);
    }
  }
  bool Until(const std::function<bool()>& done) {
    return x.WaitFor(done, 2000, [&] { editor->Idle(); });
  }
  std::vector<std::string> Log() {
    Idle(60);
    return probe->log;
  }

  X11TestDisplay x;
  TestPlug plug;
  IGraphicsX11* editor;
  ProbeControl* probe;
  Window host = 0, window = 0;
};

// The user, on a thread of its own with a connection of its own, acting while a prompt's loop
// runs on the test's thread.
struct User {
  explicit User(std::function<void(X11TestDisplay&)> act)
      : thread([act = std::move(act)] {
          X11TestDisplay me;
          act(me);
        }) {}
  ~User() { thread.join(); }
  std::thread thread;
};

// The first menu window that appears (null after 2 s).
Window AwaitMenu(X11TestDisplay& x, size_t count = 1) {
  Window found = 0;
  x.WaitFor([&] {
    const auto menus = x.Menus();
    if (menus.size() < count) return false;
    found = menus.back();
    return true;
  });
  return found;
}

TEST(X11Input, PressDragReleaseDoubleClickAndWheelReachTheControl) {
  X11Rig rig;
  ASSERT_NE(rig.window, 0u);
  rig.x.MoveTo(rig.window, 20, 20);
  rig.x.Button(Button1, true);
  rig.Idle(30);
  rig.x.MoveTo(rig.window, 30, 25);
  rig.Idle(30);
  rig.x.Button(Button1, false);
  EXPECT_EQ(rig.Log(), (std::vector<std::string>{"down", "drag 10 5", "up"}));
  rig.probe->log.clear();
  std::this_thread::sleep_for(500ms); // not a double click with the press before
  rig.x.Click(rig.window, 50, 20);
  rig.x.Click(rig.window, 51, 21);
  const auto log = rig.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "down");
  EXPECT_EQ(log[1], "up");
  EXPECT_EQ(log[2], "double");
  rig.probe->log.clear();
  rig.x.Click(rig.window, 50, 20, Button4);
  rig.x.Click(rig.window, 50, 20, Button5);
  EXPECT_EQ(rig.Log(), (std::vector<std::string>{"wheel 1", "wheel -1"}));
}

TEST(X11Prompts, AMenuTakesAClickAndSkipsGreyedItems) {
  X11Rig rig;
  PopupMenu menu;
  menu.AddItem("first");
  menu.AddItem("greyed", PopupMenuItem::Greyed);
  menu.AddItem("", PopupMenuItem::Separator);
  menu.AddItem("fourth", PopupMenuItem::Checked);
  {
    User user([](X11TestDisplay& x) {
      const Window m = AwaitMenu(x);
      ASSERT_NE(m, 0u);
      x.Click(m, 30, 2 + 20 + 10); // the greyed item: nothing
      std::this_thread::sleep_for(100ms);
      ASSERT_EQ(x.Menus().size(), 1u);
      x.Click(m, 30, 2 + 40 + 7 + 10); // "fourth", past the separator
    });
    PopupMenu* chosen = rig.editor->ShowPopupMenu(&menu, {10, 10, 110, 40});
    ASSERT_EQ(chosen, &menu);
    EXPECT_EQ(menu.chosenIndex, 3);
  }
  EXPECT_TRUE(rig.x.Menus().empty());
  // Keys: down skips the greyed item and the separator, Return chooses; Escape dismisses.
  menu.chosenIndex = -1;
  {
    User user([](X11TestDisplay& x) {
      ASSERT_NE(AwaitMenu(x), 0u);
      x.Tap(XK_Down);
      x.Tap(XK_Down);
      x.Tap(XK_Return);
    });
    EXPECT_EQ(rig.editor->ShowPopupMenu(&menu, {10, 10, 110, 40}), &menu);
    EXPECT_EQ(menu.chosenIndex, 3);
  }
  {
    User user([](X11TestDisplay& x) {
      ASSERT_NE(AwaitMenu(x), 0u);
      x.Tap(XK_Escape);
    });
    EXPECT_EQ(rig.editor->ShowPopupMenu(&menu, {10, 10, 110, 40}), nullptr);
  }
  // A press outside every menu dismisses it.
  {
    User user([&](X11TestDisplay& x) {
      ASSERT_NE(AwaitMenu(x), 0u);
      x.Click(x.Root(), 900, 700);
    });
    EXPECT_EQ(rig.editor->ShowPopupMenu(&menu, {10, 10, 110, 40}), nullptr);
  }
}

TEST(X11Prompts, ASubmenuOpensBesideItsItemAndAnswersForItself) {
  X11Rig rig;
  PopupMenu menu;
  menu.AddItem("plain");
  PopupMenuItem& more = menu.AddItem("more");
  more.submenu = std::make_unique<PopupMenu>();
  more.submenu->AddItem("inner one");
  more.submenu->AddItem("inner two");
  User user([](X11TestDisplay& x) {
    const Window m = AwaitMenu(x);
    ASSERT_NE(m, 0u);
    x.MoveTo(m, 30, 2 + 20 + 10); // over "more": its submenu opens
    const Window sub = AwaitMenu(x, 2);
    ASSERT_NE(sub, 0u);
    ASSERT_NE(sub, m);
    x.Click(sub, 30, 2 + 20 + 10);
  });
  PopupMenu* chosen = rig.editor->ShowPopupMenu(&menu, {10, 10, 110, 40});
  ASSERT_EQ(chosen, more.submenu.get());
  EXPECT_EQ(more.submenu->chosenIndex, 1);
  EXPECT_EQ(menu.chosenIndex, -1);
}

// A Bool with display texts asks through a menu of its texts; the choice reaches the parameter.
TEST(X11Prompts, ABoolAsksThroughAMenuOfItsTexts) {
  X11Rig rig([](IGraphicsX11*, TestPlug& plug) {
    plug.GetParam(kParamSwitch)->AddDisplayText(0, "quiet");
    plug.GetParam(kParamSwitch)->AddDisplayText(1, "loud");
  });
  User user([](X11TestDisplay& x) {
    const Window m = AwaitMenu(x);
    ASSERT_NE(m, 0u);
    x.Click(m, 30, 2 + 20 + 10); // "loud"
  });
  rig.editor->AskForParamValue(rig.probe, rig.plug.GetParam(kParamSwitch), &rig.probe->Rect());
  EXPECT_EQ(rig.plug.GetParam(kParamSwitch)->Value(), 1.0);
}

TEST(X11Prompts, AMessageBoxAnswersItsButtonsAndKeys) {
  X11Rig rig;
  struct Case {
    const char* what;
    int type;
    std::function<void(X11TestDisplay&)> act;
    int answer;
  };
  const Case cases[] = {
      {"Return on OK", 0, [](X11TestDisplay& x) { x.Tap(XK_Return); }, 1},
      {"Escape on OK and Cancel", 1, [](X11TestDisplay& x) { x.Tap(XK_Escape); }, 2},
      {"Tab to No, Return", 4,
       [](X11TestDisplay& x) {
         x.Tap(XK_Tab);
         x.Tap(XK_Return);
       },
       7},
      {"Escape on Yes and No", 4, [](X11TestDisplay& x) { x.Tap(XK_Escape); }, 7},
  };
  const auto before = rig.x.Children(rig.x.Root()).size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    User user([&](X11TestDisplay& x) {
      ASSERT_TRUE(x.WaitFor([&] { return x.Children(x.Root()).size() > before; }));
      std::this_thread::sleep_for(100ms); // shown and given the keys
      c.act(x);
    });
    EXPECT_EQ(rig.editor->ShowMessage("Replace the analysis with a new one?", "ZolvarTesk", c.type),
              c.answer);
  }
  EXPECT_EQ(rig.x.Children(rig.x.Root()).size(), before); // no box stays
}

// Ctrl+V in the text entry pastes another client's clipboard, filtered by the parameter.
TEST(X11Prompts, TheTextEntryPastesTheClipboard) {
  X11Rig rig;
  std::atomic<bool> serving{true};
  std::thread owner([&] {
    X11TestDisplay me;
    const Window w = me.NewHostWindow(10, 10, 700, 700);
    const Atom clipboard = XInternAtom(me.display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(me.display, "UTF8_STRING", False);
    XSetSelectionOwner(me.display, clipboard, w, CurrentTime);
    XSync(me.display, False);
    while (serving) {
      while (XPending(me.display) > 0) {
        XEvent e;
        XNextEvent(me.display, &e);
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = None;
        if (r.target == utf8) {
          const char text[] = "-4x2.5";
          XChangeProperty(me.display, r.requestor, r.property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text), sizeof text - 1);
          reply.xselection.property = r.property;
        }
        XSendEvent(me.display, r.requestor, False, 0, &reply);
        XFlush(me.display);
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  std::this_thread::sleep_for(100ms);
  rig.editor->ShowTextEntry(rig.probe, TextStyle{}, {10, 10, 110, 40}, "-23",
                            rig.plug.GetParam(kParamTarget));
  ASSERT_NE(rig.editor->TextEntryWindow(), 0u);
  rig.Idle(60);
  rig.x.Tap(XK_v, XK_Control_L);
  EXPECT_TRUE(rig.Until([&] { return rig.editor->TextEntryText() == "-42.5"; }))
      << rig.editor->TextEntryText();
  serving = false;
  owner.join();
  rig.x.Tap(XK_Escape);
  EXPECT_TRUE(rig.Until([&] { return rig.editor->TextEntryWindow() == 0; }));
}

// The host closes the editor from another thread while a menu is open on this one: the menu ends
// and takes nothing, and the close is not held up by it.
TEST(X11Prompts, AMenuWhoseWindowClosesTakesNothing) {
  X11Rig rig;
  PopupMenu menu;
  menu.AddItem("first");
  {
    User user([&](X11TestDisplay& x) {
      ASSERT_NE(AwaitMenu(x), 0u);
      rig.editor->CloseEditorWindow();
    });
    EXPECT_EQ(rig.editor->ShowPopupMenu(&menu, {10, 10, 110, 40}), nullptr);
    EXPECT_EQ(menu.chosenIndex, -1);
  }
  EXPECT_EQ(rig.editor->WindowHandle(), nullptr);
}

} // namespace
