// The toolkit stand-in on offscreen windows: layout placement, attributes,
// events, the handled-flag protocol, timers, modal dialogs, menus,
// cross-thread messages, translation and pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "STestHarness.h"
#include "soui.h"

using namespace SOUI;
namespace t = SOUI::test;

namespace {

class Env : public ::testing::Environment {
 public:
  // One application serves all the tests here. Resources, hooks, window classes and languages that
  // a test installs stay in force for later tests unless it takes them out again.
  void SetUp() override { t::StartApp(getenv("VT_TEST_RES")); }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

struct Case {
  const wchar_t* name;
  CRect rect;
};

TEST(Layout, PlacesChildrenByTheirPosRules) {
  auto host = t::ShowHost(L"LAYOUT:T_LAYOUT");
  ASSERT_TRUE(host);
  // The rectangles follow from a 400 x 300 host. "c" ends 10 short of both far edges, at 390 and
  // 290; "d" is centred on (200, 150); "e" runs from 10% to 90% of the width. In the hbox, 300
  // wide, the weighted child gets what the fixed ones and two intervals leave: 300 - 50 - 40 - 2 *
  // 10 = 190.
  const Case cases[] = {
      {L"a", CRect(10, 20, 110, 50)},      // start + sizes
      {L"b", CRect(115, 20, 165, 50)},     // after the previous sibling, at its top
      {L"c", CRect(290, 260, 390, 290)},   // from the far edges
      {L"d", CRect(150, 125, 250, 175)},   // from the centre
      {L"e", CRect(40, 150, 360, 160)},    // percentages
      {L"f", CRect(-20, -10, 20, 10)},     // size attribute and offset
      {L"g", CRect(0, 20, 400, 35)},       // below the previous sibling, to the right edge
      {L"h1", CRect(0, 200, 50, 240)},     // hbox: fixed
      {L"h2", CRect(60, 200, 250, 240)},   // hbox: weight takes the rest
      {L"h3", CRect(260, 200, 300, 240)},  // hbox: fixed after the interval
      {L"i1", CRect(210, 10, 290, 90)},    // inside the parent's padding
  };
  for (const Case& c : cases) {
    SWindow* w = host->FindChildByName(c.name);
    ASSERT_NE(w, nullptr) << CStringA(c.name).GetString();
    EXPECT_EQ(w->GetWindowRect(), c.rect) << CStringA(c.name).GetString() << " got " << w->GetWindowRect().left
                                          << "," << w->GetWindowRect().top << "," << w->GetWindowRect().right << ","
                                          << w->GetWindowRect().bottom;
  }
}

TEST(Layout, WrappedTextTakesTheHeightItsWidthNeeds) {
  auto host = t::ShowHost(L"LAYOUT:T_LAYOUT");
  CRect wrap = host->FindChildByName(L"wrap")->GetWindowRect();
  CRect line = host->FindChildByName(L"line")->GetWindowRect();
  EXPECT_EQ(wrap.Width(), 60);
  // Text sizes depend on the font in use, so the checks are lower bounds relative to the single
  // line, not exact pixels.
  EXPECT_GE(wrap.Height(), 3 * line.Height()) << "several lines in 60 pixels";
  EXPECT_GT(line.Width(), 120) << "one line as wide as its text";
}

TEST(Layout, InlineLayoutsAndVerticalBoxes) {
  // A layout added at run time is loaded by type and name like one from the resource folder.
  // Padding of 10 leaves a content area from (10, 10) to (90, 190).
  t::AddResource(L"LAYOUT", L"T_INLINE",
                 "<SOUI width='100' height='200'><root layout='vbox' padding='10' interval='5'>"
                 "<window name='top' height='20'/><window name='mid' weight='1'/>"
                 "<window name='low' height='30' width='40' gravity='center'/></root></SOUI>");
  auto host = t::ShowHost(L"LAYOUT:T_INLINE");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->FindChildByName(L"top")->GetWindowRect(), CRect(10, 10, 90, 30));
  // The weighted child gets the remaining height: 180 - 20 - 30 - 2 * 5 = 120, hence 35 to 155.
  EXPECT_EQ(host->FindChildByName(L"mid")->GetWindowRect(), CRect(10, 35, 90, 155));
  // Centred across the 80 pixels of content, a width of 40 starts at 10 + (80 - 40) / 2 = 30.
  EXPECT_EQ(host->FindChildByName(L"low")->GetWindowRect(), CRect(30, 160, 70, 190));
}

TEST(Layout, RunTimeChangesReLayout) {
  auto host = t::ShowHost(L"LAYOUT:T_LAYOUT");
  SWindow* a = host->FindChildByName(L"a");
  SWindow* b = host->FindChildByName(L"b");
  // A number after @ is a size, not a coordinate. "b" keeps its own size of 50 x 30 and starts 5
  // after the new right edge, at 205.
  a->SetAttribute(L"pos", L"0,0,@200,@40");
  EXPECT_EQ(a->GetWindowRect(), CRect(0, 0, 200, 40));
  EXPECT_EQ(b->GetWindowRect(), CRect(205, 0, 255, 30)) << "the sibling anchored to it follows";
  // The host resized: far-edge children move.
  host->MoveWindow(0, 0, 500, 400);
  // Both far edges are still 10 away: 500 - 10 = 490 and 400 - 10 = 390. The message queue is not
  // pumped in between, so the new layout must be in place when the rectangle is read.
  EXPECT_EQ(host->FindChildByName(L"c")->GetWindowRect(), CRect(390, 360, 490, 390));
}

TEST(Attributes, SetAtLoadAndAtRunTime) {
  auto host = t::ShowHost(L"LAYOUT:T_EVENTS");
  SWindow* label = host->FindChildByName(L"label");
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->IsVisible());
  label->SetAttribute(L"show", L"0");
  EXPECT_FALSE(label->IsVisible());
  label->SetAttribute(L"show", L"1");
  EXPECT_TRUE(label->IsVisible());
  label->SetAttribute(L"enable", L"0");
  EXPECT_TRUE(label->IsDisabled());
  label->SetAttribute(L"skin", L"skin_red");
  ASSERT_TRUE(label->GetSkin());
  EXPECT_EQ(label->GetSkin()->GetName(), L"skin_red");
  label->SetAttribute(L"font", L"bold:1,size:14");
  EXPECT_EQ(label->GetFontDesc(), L"bold:1,size:14");
  EXPECT_EQ(label->GetAttribute(L"FONT"), L"bold:1,size:14") << "names compare without case";
  // A name that no class in the chain knows is reported as a failure, not silently accepted.
  EXPECT_EQ(label->SetAttribute(L"noSuchAttribute", L"1"), E_FAIL);

  // The typed lookup is needed for IsPassword and GetCueText, which are called on SEdit here.
  auto* ed = host->FindChildByName2<SEdit>(L"ed");
  ASSERT_TRUE(ed);
  EXPECT_FALSE(ed->IsPassword());
  ed->SetAttribute(L"password", L"1");
  EXPECT_TRUE(ed->IsPassword());
  ed->SetAttribute(L"cueText", L"Type here");
  EXPECT_EQ(ed->GetCueText(), L"Type here");

  // A style of the initial definitions applies first.
  SWindow* styled = host->FindChildByName(L"styled");
  EXPECT_EQ(styled, nullptr) << "only in T_LAYOUT";
  // A second host is opened while the first still exists; each has its own window tree, so a name
  // is found just in the host that is searched.
  auto layout = t::ShowHost(L"LAYOUT:T_LAYOUT");
  styled = layout->FindChildByName(L"styled");
  ASSERT_TRUE(styled && styled->GetSkin());
  EXPECT_EQ(styled->GetSkin()->GetName(), L"skin_red");
  EXPECT_EQ(styled->GetTextColor(), RGBA(0x11, 0x22, 0x33, 0xFF));
}

TEST(Attributes, TypedTextReachesTheEditAndEnterTheHost) {
  struct Host : SHostWnd {
    int enters = 0;
    // A handler reached through the message map counts as having dealt with the message unless it
    // clears the handled flag. Without the else branch, keys other than Return would stop here.
    void OnKeyDown(UINT ch, UINT, UINT) {
      if (ch == VK_RETURN) ++enters;
      else SetMsgHandled(FALSE);
    }
    BEGIN_MSG_MAP_EX(Host)
      MSG_WM_KEYDOWN(OnKeyDown)
    END_MSG_MAP()
  };
  auto host = t::ShowHost<Host>(L"LAYOUT:T_EVENTS");
  SWindow* ed = host->FindChildByName(L"ed");
  ASSERT_TRUE(t::TypeText(ed, L"abc@x.org"));
  EXPECT_EQ(ed->GetWindowText(), L"abc@x.org");
  t::PressKey(host.get(), VK_RETURN);
  // Return is counted once by the host, and the edit's text shows that it left nothing behind
  // there.
  EXPECT_EQ(host->enters, 1);
  EXPECT_EQ(ed->GetWindowText(), L"abc@x.org") << "other keys still reach the edit";
}

// ---- events -------------------------------------------------------------------

struct EventHost : SHostWnd {
  int a = 0, b = 0, viewId = -1, passedOn = 0, stateChanges = 0, subscribed = 0;
  void OnA() { ++a; }
  void OnB() { ++b; }
  void OnView(int id) { viewId = id; }
  // A handler entered from the map ends the event's journey unless it sets bubbleUp. Setting it
  // lets the event go on to OnDefaultEvent, where passedOn is counted.
  void OnPassOn(EventArgs* e) { e->bubbleUp = TRUE; }
  void OnCheck(EventArgs*) { ++stateChanges; }
  bool OnSubscribed(EventArgs*) {
    ++subscribed;
    return true;
  }
  // Checks both event type and name, so other events that end up here do not disturb the count.
  // FALSE leaves the event unhandled.
  BOOL OnDefaultEvent(EventArgs* e) override {
    if (e->GetID() == EVT_CMD && e->NameIs(L"pass_on")) ++passedOn;
    return FALSE;
  }
  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_a", OnA)
    EVENT_NAME_COMMAND(L"btn_b", OnB)
    EVENT_ID_COMMAND_RANGE(20000, 20017, OnView)
    EVENT_NAME_HANDLER(L"pass_on", EVT_CMD, OnPassOn)
    EVENT_NAME_HANDLER(L"chk", EVT_STATECHANGED, OnCheck)
  EVENT_MAP_END()
};

TEST(Events, RoutedByNameAndById) {
  auto host = t::ShowHost<EventHost>(L"LAYOUT:T_EVENTS");
  t::Click(host->FindChildByName(L"btn_a"));
  t::Click(host->FindChildByName(L"btn_a"));
  t::Click(host->FindChildByName(L"btn_b"));
  t::Click(host->FindChildByName(L"view_3"));
  EXPECT_EQ(host->a, 2);
  EXPECT_EQ(host->b, 1);
  // The range handler receives the sender's own id, 20003, not its offset of 3 from the start of
  // the range.
  EXPECT_EQ(host->viewId, 20003);
  // A handler that sets the bubble-up flag again passes the event on.
  t::Click(host->FindChildByName(L"pass_on"));
  EXPECT_EQ(host->passedOn, 1);
  // A check box reports its state change (8106) and keeps the checked bit.
  SWindow* chk = host->FindChildByName(L"chk");
  t::Click(chk);
  EXPECT_TRUE(chk->IsChecked());
  // A lower bound, because one click may change more than one state bit.
  EXPECT_GE(host->stateChanges, 1);
}

TEST(Events, ASecondSubscriptionOfTheSameHandlerIsIgnored) {
  auto host = t::ShowHost<EventHost>(L"LAYOUT:T_EVENTS");
  SWindow* b = host->FindChildByName(L"btn_b");
  // Two separately built Subscribers count as the same when object and member function match. The
  // second is refused with FALSE, so one click runs the handler once.
  EXPECT_TRUE(b->SubscribeEvent(EVT_CMD, Subscriber(&EventHost::OnSubscribed, host.get())));
  EXPECT_FALSE(b->SubscribeEvent(EVT_CMD, Subscriber(&EventHost::OnSubscribed, host.get())));
  t::Click(b);
  EXPECT_EQ(host->subscribed, 1);
  EXPECT_EQ(host->b, 1) << "the event map still gets it";
  // Removal uses the same comparison, so a newly built Subscriber is enough and the original need
  // not be kept.
  EXPECT_TRUE(b->UnsubscribeEvent(EVT_CMD, Subscriber(&EventHost::OnSubscribed, host.get())));
  t::Click(b);
  EXPECT_EQ(host->subscribed, 1);
}

TEST(Events, ChildrenFromMarkupCanDestroyThemselvesInTheirHandler) {
  auto host = t::ShowHost<EventHost>(L"LAYOUT:T_EVENTS");
  SWindow* holder = host->FindChildByName(L"holder");
  // CreateChildren returns the last window it made. "[4" places the second button 4 after its
  // sibling, so its left edge is 50 + 4 = 54 from the holder's.
  SWindow* made = holder->CreateChildren(L"<button name=\"childBtn_0\" pos=\"0,0,@50,@20\">x</button>"
                                         L"<button name=\"childBtn_1\" pos=\"[4,0,@50,@20\">y</button>");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->GetName(), CString(L"childBtn_1"));
  EXPECT_EQ(holder->GetChildrenCount(), 2);
  EXPECT_EQ(made->GetWindowRect().left, holder->GetWindowRect().left + 54);
  int clicks = 0;
  SWindow* first = holder->FindChildByName(L"childBtn_0");
  // The handler destroys the button whose event is still being dispatched. The children leave the
  // tree at once, as the checks after the click show, while the objects stay until the next pump
  // so that the dispatch can return through them.
  first->SubscribeEvent(EVT_CMD, Subscriber(std::function<bool(EventArgs*)>([&](EventArgs*) {
                          ++clicks;
                          holder->DestroyAllChildren();  // rebuilds the bar, the sender included
                          return true;
                        })));
  t::Click(first);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(holder->GetChildrenCount(), 0);
  EXPECT_EQ(host->FindChildByName(L"childBtn_0"), nullptr);
  t::Pump();  // the deferred deletion runs
  EXPECT_EQ(holder->CreateChildren(L"<button name=\"bad\""), nullptr) << "broken markup creates nothing";
}

// ---- message maps ------------------------------------------------------------------

struct BaseHost : SHostWnd {
  int baseGot = 0;
  LRESULT OnPing(UINT, WPARAM, LPARAM) {
    ++baseGot;
    return 7;
  }
  BEGIN_MSG_MAP_EX(BaseHost)
    MESSAGE_HANDLER_EX(WM_USER + 1, OnPing)
    CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

struct DerivedHost : BaseHost {
  int created = 0, derivedGot = 0;
  bool passOn = false;
  // The flag must be cleared here: SHostWnd builds the layout on WM_CREATE, and a handled message
  // would stop before it, leaving a window without children.
  int OnCreate(LPCREATESTRUCT) {
    ++created;
    SetMsgHandled(FALSE);
    return 0;
  }
  LRESULT OnPing(UINT, WPARAM, LPARAM) {
    ++derivedGot;
    // Read on each ping, so the test can switch between stopping and passing on while the window
    // is open.
    if (passOn) SetMsgHandled(FALSE);
    return 3;
  }
  // Entries are tried in order, own handlers first and the base class's map last. The message goes
  // down the chain when no entry took it or the one that did cleared the flag.
  BEGIN_MSG_MAP_EX(DerivedHost)
    MSG_WM_CREATE(OnCreate)
    MESSAGE_HANDLER_EX(WM_USER + 1, OnPing)
    CHAIN_MSG_MAP(BaseHost)
  END_MSG_MAP()
};

TEST(MessageMaps, HandledFlagDecidesWhetherTheChainGoesOn) {
  auto host = t::ShowHost<DerivedHost>(L"LAYOUT:T_EVENTS");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->created, 1);
  EXPECT_TRUE(host->FindChildByName(L"btn_a")) << "WM_CREATE passed on: the host built the layout";
  // passOn is still false, so the derived handler's 3 is final and the base handler is not called.
  EXPECT_EQ(host->SendMessageW(WM_USER + 1), 3);
  EXPECT_EQ(host->baseGot, 0);
  host->passOn = true;
  // Now both run, first the derived handler and then the base, whose 7 replaces the 3.
  EXPECT_EQ(host->SendMessageW(WM_USER + 1), 7);
  EXPECT_EQ(host->derivedGot, 2);
  EXPECT_EQ(host->baseGot, 1);
  EXPECT_EQ(host->SendMessageW(WM_USER + 99), 0) << "nobody takes it";
}

TEST(MessageMaps, WindowClosesThroughTheHostsOwnHandling) {
  auto host = t::ShowHost<SHostWnd>(L"LAYOUT:T_EVENTS");
  // The handle is copied before the window closes, so that it can still be queried afterwards.
  HWND h = host->m_hWnd;
  ASSERT_TRUE(IsWindow(h));
  // SendMessageW returns after the handling is done, so the window is already gone at the next
  // line, without a pump.
  host->SendMessageW(WM_CLOSE);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(host->SendMessageW(WM_USER + 1), 0) << "a destroyed window takes nothing";
}

// A window hidden with the shrinking animation comes back at its size and
// with its layout when it is shown again (a closed list shown anew).
TEST(MessageMaps, AWindowHiddenWithTheAnimationIsShownAgainAtItsSize) {
  auto host = t::ShowHost<SHostWnd>(L"LAYOUT:T_EVENTS");
  CRect before;
  host->GetNativeWindowRect(&before);
  // Makes sure there is a real size to lose; with a tiny window the comparisons below would prove
  // little.
  ASSERT_GT(before.Width(), 10);
  // AW_HIDE with AW_CENTER shrinks the window towards its middle before hiding it, so its native
  // size is small at the end and has to be restored on the next show.
  host->AnimateHostWindow(200, AW_HIDE | AW_CENTER);
  EXPECT_FALSE(IsWindowVisible(host->m_hWnd));
  // The condition is never true, so this pumps for the whole 300 ms.
  t::PumpUntil([] { return false; }, 300);  // what the window system says of it arrives meanwhile
  host->ShowWindow(SW_SHOWNORMAL);
  t::Pump();
  CRect after;
  host->GetNativeWindowRect(&after);
  EXPECT_EQ(after.Width(), before.Width());
  EXPECT_EQ(after.Height(), before.Height());
  // The layout's rectangle is checked apart from the native one, since the window could regain its
  // size while its contents kept the shrunken one.
  EXPECT_EQ(host->GetWindowRect().Width(), before.Width()) << "the layout keeps the size";
}

// ---- timers -----------------------------------------------------------------------------

struct TimerHost : SHostWnd {
  // Timer ids in the order their messages arrived, so tests can check both how many came and which
  // came last.
  std::vector<UINT_PTR> ticks;
  void OnTimer(UINT_PTR id) { ticks.push_back(id); }
  BEGIN_MSG_MAP_EX(TimerHost)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

TEST(Timers, PerWindowAndIdUntilKilled) {
  auto host = t::ShowHost<TimerHost>(L"LAYOUT:T_EVENTS");
  EXPECT_EQ(host->SetTimer(12, 5), 12u);
  // Waiting for two ticks shows that the timer repeats until it is killed.
  ASSERT_TRUE(t::PumpUntil([&] { return host->ticks.size() >= 2; }));
  EXPECT_EQ(host->ticks[0], 12u);
  EXPECT_TRUE(KillTimer(host->m_hWnd, 12));
  EXPECT_FALSE(host->HasTimer(12));
  // Taken after the timer is killed. The count may be above 2 by now, so later checks are relative
  // to it.
  size_t n = host->ticks.size();
  // Delivers a tick for an id that was not set as a timer, and without waiting: the count is up by
  // one on return.
  t::FireTimer(host.get(), 4);
  EXPECT_EQ(host->ticks.size(), n + 1);
  EXPECT_EQ(host->ticks.back(), 4u);
  host->SetTimer(13, 5);
  host->DestroyWindow();
  t::Pump();
  // Still the single extra tick from FireTimer, so timer 13 added none after its window was
  // destroyed.
  EXPECT_EQ(host->ticks.size(), n + 1) << "timers end with the window";
}

// ---- modal dialogs, message boxes and menus -------------------------------------------

struct ScopedModalHook {
  explicit ScopedModalHook(ModalHook h) { SetModalHook(std::move(h)); }
  ~ScopedModalHook() { SetModalHook(nullptr); }
};

TEST(Modal, EndCodesOfButtonsAndEndDialog) {
  {
    // DoModal does not return until the dialog ends, so the click has to come from inside it. The
    // hook is the place where the test gets hold of the open dialog.
    ScopedModalHook hook([](SHostDialog& d) { t::Click(d.FindChildByName(L"btn_ok")); });
    SHostDialog dlg(L"LAYOUT:T_DIALOG");
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(dlg.IsWindow());
  }
  {
    ScopedModalHook hook([](SHostDialog& d) { t::Click(d.FindChildByName(L"btn_cancel")); });
    SHostDialog dlg(L"LAYOUT:T_DIALOG");
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  {
    // The nested loop runs until a later EndDialog.
    ScopedModalHook hook([](SHostDialog& d) { PostMessageW(d.m_hWnd, WM_USER + 5, 0, 0); });
    // The hook posts a message instead of ending the dialog itself, so EndDialog is called later,
    // from a handler run by the dialog's own loop. The code passed to it, 13, becomes DoModal's
    // result.
    struct Dlg : SHostDialog {
      Dlg() : SHostDialog(L"LAYOUT:T_DIALOG") {}
      LRESULT OnEnd(UINT, WPARAM, LPARAM) {
        EndDialog(13);
        return 0;
      }
      BEGIN_MSG_MAP_EX(Dlg)
        MESSAGE_HANDLER_EX(WM_USER + 5, OnEnd)
        CHAIN_MSG_MAP(SHostDialog)
      END_MSG_MAP()
    } dlg;
    EXPECT_EQ(dlg.DoModal(), 13);
  }
}

TEST(Menus, ReturnCommandModeAndWmCommand) {
  struct Owner : SHostWnd {
    std::vector<int> commands;
    void OnCommand(UINT code, int id, HWND) {
      // In WM_COMMAND a code of 0 marks a menu choice; other codes come from accelerators and
      // control notifications and are left out.
      if (code == 0) commands.push_back(id);
    }
    BEGIN_MSG_MAP_EX(Owner)
      MSG_WM_COMMAND(OnCommand)
      CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
  };
  auto owner = t::ShowHost<Owner>(L"LAYOUT:T_EVENTS");
  SMenu menu;
  ASSERT_TRUE(menu.LoadMenu(L"smenu:t_menu"));
  // The separator is an item of its own and counts among the three.
  ASSERT_EQ(menu.Items().size(), 3u);
  EXPECT_TRUE(menu.Items()[1].separator);
  // Items are addressed by command id, not by position; an unknown id changes nothing and returns
  // FALSE.
  EXPECT_TRUE(menu.CheckMenuItem(101, MF_CHECKED));
  EXPECT_FALSE(menu.CheckMenuItem(999, MF_CHECKED));
  UINT seenChecked = 0;
  // The hook takes the place of the user. It sees the menu as it would be shown, check marks
  // included, and returns the id of the chosen item, or 0 when the menu is dismissed.
  SetMenuHook([&](const SMenu& m) {
    for (auto& it : m.Items())
      if (it.checked) seenChecked = it.id;
    return 101u;
  });
  // With TPM_RETURNCMD the choice is the return value and the owner gets no WM_COMMAND.
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, owner->m_hWnd), 101u);
  EXPECT_EQ(seenChecked, 101u);
  EXPECT_TRUE(owner->commands.empty());
  // Without the flag the choice reaches the owner as a message, so the queue has to be pumped
  // before it can be seen.
  menu.TrackPopupMenu(0, 0, 0, owner->m_hWnd);
  EXPECT_TRUE(t::PumpUntil([&] { return !owner->commands.empty(); }));
  EXPECT_EQ(owner->commands.front(), 101);
  SetMenuHook([](const SMenu&) { return 0u; });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, owner->m_hWnd), 0u) << "dismissed";
  SetMenuHook(nullptr);
  EXPECT_FALSE(menu.LoadMenu(L"smenu:no_such_menu"));
}

// ---- cross-thread messages ----------------------------------------------------------------

struct MsgHost : SHostWnd {
  std::atomic<int> got{0};
  std::thread::id handlerThread;
  // Notes the thread it runs on and returns twice its argument, so a test can tell a real answer
  // from a default of 0.
  LRESULT OnMsg(UINT, WPARAM wp, LPARAM) {
    handlerThread = std::this_thread::get_id();
    ++got;
    return static_cast<LRESULT>(wp) * 2;
  }
  BEGIN_MSG_MAP_EX(MsgHost)
    MESSAGE_HANDLER_EX(WM_USER + 8, OnMsg)
    CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

TEST(CrossThread, SendWaitsForTheHandlerOnTheUiThread) {
  auto host = t::ShowHost<MsgHost>(L"LAYOUT:T_EVENTS");
  EXPECT_EQ(host->SendMessageW(WM_USER + 8, 4), 8) << "on the UI thread a direct call";
  EXPECT_EQ(host->handlerThread, std::this_thread::get_id());
  // -1 means no answer yet; the handler's reply to 21 is 42, so the two cannot be confused.
  std::atomic<LRESULT> result{-1};
  std::thread worker([&] { result = host->SendMessageW(WM_USER + 8, 21); });
  // The worker is blocked in SendMessageW until this thread runs the handler. Joining before
  // pumping would leave both threads waiting for each other.
  ASSERT_TRUE(t::PumpUntil([&] { return result.load() != -1; }));
  worker.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_EQ(host->handlerThread, std::this_thread::get_id()) << "the handler ran on the UI thread";
}

TEST(CrossThread, ShowWindowFromAWorkerRunsOnTheUiThread) {
  auto host = t::ShowHost<MsgHost>(L"LAYOUT:T_EVENTS");
  ASSERT_TRUE(IsWindowVisible(host->m_hWnd));
  for (int cmd : {SW_HIDE, SW_SHOW}) {
    std::atomic<bool> done{false};
    // `done` is set after ShowWindow returns, so once it is seen the new visibility is in force
    // and can be checked right away.
    std::thread worker([&] { ::ShowWindow(host->m_hWnd, cmd); done = true; });
    ASSERT_TRUE(t::PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(IsWindowVisible(host->m_hWnd) != FALSE, cmd == SW_SHOW);
  }
}

TEST(CrossThread, ServedWhileAModalDialogRuns) {
  auto host = t::ShowHost<MsgHost>(L"LAYOUT:T_EVENTS");
  std::atomic<LRESULT> result{-1};
  std::thread worker;
  ScopedModalHook hook([&](SHostDialog& d) {
    HWND dlg = d.m_hWnd;
    // The window handle is captured by value because the variable `dlg` ends with the hook, while
    // the thread goes on running.
    worker = std::thread([&, dlg] {
      // If the modal loop did not serve other windows, this call would not return, WM_CLOSE would
      // not be posted and DoModal would keep running.
      result = host->SendMessageW(WM_USER + 8, 5);
      PostMessageW(dlg, WM_CLOSE, 0, 0);  // the answer came while the dialog ran
    });
  });
  SHostDialog dlg(L"LAYOUT:T_DIALOG");
  // A dialog closed by WM_CLOSE reports IDCANCEL, the same as its cancel button.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  worker.join();
  EXPECT_EQ(result.load(), 10);
}

TEST(CrossThread, DestroyedWindowsAndClearedPointersAreHarmless) {
  // Built by hand instead of through ShowHost, so the test decides separately when the window and
  // when the object goes.
  auto host = std::make_unique<MsgHost>();
  host->SetResId(L"LAYOUT:T_EVENTS");
  host->Create(nullptr);
  std::atomic<MsgHost*> slot{host.get()};
  std::atomic<bool> stop{false};
  std::atomic<int> sends{0};
  std::thread worker([&] {
    while (!stop) {
      MsgHost* w = slot.load();
      if (w) w->SendMessageW(WM_USER + 8, 1);  // may race with the destruction below
      ++sends;
    }
  });
  // Waiting for more than five handled messages makes sure the worker is in full swing when the
  // window is destroyed.
  ASSERT_TRUE(t::PumpUntil([&] { return host->got.load() > 5; }));
  host->DestroyWindow();
  slot = nullptr;
  host.reset();  // the object is gone; the worker may still hold the pointer
  int before = sends.load();
  // A further hundred rounds show that the worker is not stuck in a send to the window that has
  // gone.
  ASSERT_TRUE(t::PumpUntil([&] { return sends.load() > before + 100; }));
  stop = true;
  worker.join();
  // A handle that belongs to no window gives 0, like a message nobody takes.
  EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(0x1234), WM_USER + 8, 1, 0), 0);
}

// ---- translation and pictures ---------------------------------------------------------------

TEST(Translation, LanguageChangeRetranslatesWhatTheLayoutShows) {
  auto host = t::ShowHost(L"LAYOUT:T_EVENTS");
  SWindow* label = host->FindChildByName(L"label");
  auto* ed = host->FindChildByName2<SEdit>(L"ed");
  EXPECT_EQ(label->GetWindowText(), L"Sign in");
  ASSERT_TRUE(t::InstallLanguage("xx"));
  // The texts on screen are refreshed when the host receives this message, so it follows each
  // change of the installed languages.
  host->SendMessageW(UM_SETLANGUAGE);
  EXPECT_EQ(label->GetWindowText(), L"Anmelden");
  EXPECT_EQ(label->GetWindowText(TRUE), L"Sign in") << "the raw text stays";
  EXPECT_EQ(ed->GetCueText(), L"Hinweis");
  // The translator belongs to the application, not to this host. Left installed, the language
  // would change the texts that later tests read.
  SApplication::getSingleton().GetTranslator()->UninstallTranslator(L"xx");
  host->SendMessageW(UM_SETLANGUAGE);
  EXPECT_EQ(label->GetWindowText(), L"Sign in");
}

TEST(Pictures, SkinsDrawByStateAndThePngIsSaved) {
  auto host = t::ShowHost(L"LAYOUT:T_LAYOUT");
  SWindow* a = host->FindChildByName(L"a");
  a->SetAttribute(L"skin", L"skin_red");
  t::Pump();
  // (50, 30) lies inside "a", which covers (10, 20) to (110, 50); (5, 5), read further down, lies
  // outside it and shows the background.
  EXPECT_EQ(t::PixelAt(host.get(), 50, 30), RGBA(255, 0, 0, 255));
  a->ModifyState(WndState_Hover, 0, TRUE);
  EXPECT_EQ(t::PixelAt(host.get(), 50, 30), RGBA(0, 255, 0, 255));
  // The first argument holds the bits to set and the second the bits to clear, so hover is dropped
  // in the same step that sets pushed.
  a->ModifyState(WndState_PushDown, WndState_Hover, TRUE);
  EXPECT_EQ(t::PixelAt(host.get(), 50, 30), RGBA(0, 0, 255, 255));
  a->ModifyState(WndState_Disable, WndState_PushDown, TRUE);
  EXPECT_EQ(t::PixelAt(host.get(), 50, 30), RGBA(255, 0, 0, 255)) << "no disabled colour: normal";
  EXPECT_EQ(t::PixelAt(host.get(), 5, 5), RGBA(255, 255, 255, 255));
  auto path = std::filesystem::temp_directory_path() / "soui_test_layout.png";
  // Removing the file of an earlier run makes sure that the size checked below belongs to the
  // picture saved now.
  std::filesystem::remove(path);
  EXPECT_TRUE(t::SavePng(host.get(), path.c_str()));
  EXPECT_GT(std::filesystem::file_size(path), 100u);
}

// Reads one pixel of a render target's bitmap.
COLORREF Pixel(IRenderTarget* rt, int x, int y) {
  // Drawing is ended before the bitmap is read, so that the pixels hold the finished result. More
  // than one pixel may be read from a target this way, but nothing should be drawn to it in
  // between.
  rt->EndDraw();
  IBitmap* b = rt->GetBitmap();
  auto* px = static_cast<const DWORD*>(b->LockPixelBits());
  DWORD v = px[y * b->Width() + x];
  b->UnlockPixelBits(const_cast<DWORD*>(px));
  return RGBA((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, v >> 24);
}

TEST(Pictures, ImageListFramesByStateAndNinePatchEdges) {
  // Four frames of 2 x 2: red, green, blue, grey, side by side.
  const DWORD colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF808080u};
  std::vector<DWORD> bits(8 * 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) bits[y * 8 + x] = colours[x / 2];
  CAutoRefPtr<IBitmap> strip;
  GETRENDERFACTORY->CreateBitmap(&strip);
  ASSERT_EQ(strip->Init(8, 2, bits.data()), S_OK);
  auto* list = new SSkinImgList();
  // The strip is divided by the number of states, so each frame is 8 / 4 = 2 wide.
  list->SetAttribute(L"states", L"4");
  list->SetImage(strip);
  EXPECT_EQ(list->GetSkinSize().cx, 2);
  struct Row {
    DWORD state;
    COLORREF expected;
  };
  // The order of precedence, by example: pushed wins over hover, checked shares the pushed frame,
  // and disabled wins over checked.
  const Row rows[] = {{0, RGBA(255, 0, 0, 255)},
                      {WndState_Hover, RGBA(0, 255, 0, 255)},
                      {WndState_PushDown | WndState_Hover, RGBA(0, 0, 255, 255)},
                      {WndState_Check, RGBA(0, 0, 255, 255)},
                      {WndState_Disable | WndState_Check, RGBA(128, 128, 128, 255)}};
  for (const Row& r : rows) {
    CAutoRefPtr<IRenderTarget> rt;
    GETRENDERFACTORY->CreateRenderTarget(&rt, 4, 4);
    CRect all(0, 0, 4, 4);
    list->DrawByState(rt, &all, r.state);
    EXPECT_EQ(Pixel(rt, 2, 2), r.expected) << "state " << r.state;
  }
  // The skin came from a plain `new` and no smart pointer holds it, so the test gives back its own
  // reference.
  list->Release();

  // Nine-patch: a 6 x 6 picture, red border of 2, blue centre; drawn at 20 x 20
  // the corners and edges stay 2 wide, the centre stretches.
  std::vector<DWORD> nine(36);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) nine[y * 6 + x] = (x < 2 || x > 3 || y < 2 || y > 3) ? 0xFFFF0000u : 0xFF0000FFu;
  CAutoRefPtr<IBitmap> pic;
  GETRENDERFACTORY->CreateBitmap(&pic);
  pic->Init(6, 6, nine.data());
  auto* frame = new SSkinImgFrame();
  // With margins of 2, the middle 2 pixels of the source are stretched over 20 - 2 * 2 = 16, from
  // 2 to 17. (10, 10) falls in that part, while (18, 19) is in the far corner.
  frame->SetAttribute(L"margin", L"2,2,2,2");
  frame->SetImage(pic);
  CAutoRefPtr<IRenderTarget> rt;
  GETRENDERFACTORY->CreateRenderTarget(&rt, 20, 20);
  CRect all(0, 0, 20, 20);
  frame->DrawByIndex(rt, &all, 0);
  EXPECT_EQ(Pixel(rt, 0, 0), RGBA(255, 0, 0, 255));
  EXPECT_EQ(Pixel(rt, 1, 10), RGBA(255, 0, 0, 255)) << "left edge keeps its width";
  EXPECT_EQ(Pixel(rt, 10, 10), RGBA(0, 0, 255, 255)) << "centre stretched";
  EXPECT_EQ(Pixel(rt, 18, 19), RGBA(255, 0, 0, 255));
  frame->Release();
}

// ---- the program's own controls -------------------------------------------------------

// A control as the program writes them: class name, attribute override with
// the after-attribute step, paint through its message map.
class SDemoCtrl : public SWindow {
  SOUI_CLASS_NAME(SDemoCtrl, SWindow, L"democtrl")
 public:
  int paints = 0;
  int level = 0;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override {
    // Names are compared without case, so LEVEL in the markup below reaches this branch.
    if (name.CompareNoCase(L"level") == 0) {
      // Base 0 lets the prefix choose the number system: "0x10" gives 16, "10" gives 10 and "010"
      // gives 8.
      level = static_cast<int>(wcstol(value.GetString(), nullptr, 0));
      return AfterAttribute(name, value, bLoading, S_FALSE);
    }
    // Everything else has to go to the base class, or the control would lose attributes such as
    // its name and position.
    return SWindow::SetAttribute(name, value, bLoading);
  }

 protected:
  void OnPaintDemo(IRenderTarget* rt) {
    ++paints;
    // The fill covers the control's own rectangle in the host's coordinates, which is why the test
    // can look for the colour at an offset from GetWindowRect.
    rt->FillSolidRect(&rect_, RGBA(1, 2, 3, 255));
  }
  SOUI_MSG_MAP_BEGIN()
    MSG_WM_PAINT_EX(OnPaintDemo)
  SOUI_MSG_MAP_END()
};

TEST(Controls, ProgramControlsRegisterParseAttributesAndPaint) {
  // The class has to be registered before the markup is read, because the tag name "democtrl" is
  // looked up among the known window classes.
  ASSERT_TRUE(SApplication::getSingleton().RegisterWindowClass<SDemoCtrl>());
  auto host = t::ShowHost(L"LAYOUT:T_EVENTS");
  SWindow* holder = host->FindChildByName(L"holder");
  auto* d = dynamic_cast<SDemoCtrl*>(holder->CreateChildren(L"<democtrl name='demo' LEVEL='0x10' pos='0,0,@20,@20'/>"));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->IsClass(L"democtrl"));
  // IsClass follows the inheritance chain, so the base class's name matches too, while
  // GetObjectClass gives just the most derived one.
  EXPECT_TRUE(d->IsClass(L"window"));
  EXPECT_FALSE(d->IsClass(L"button"));
  EXPECT_STREQ(d->GetObjectClass(), L"democtrl");
  EXPECT_EQ(d->level, 16);
  // The attribute is read back as the text from the markup, not as the parsed 16.
  EXPECT_EQ(d->GetAttribute(L"level"), L"0x10");
  CRect rc = d->GetWindowRect();
  EXPECT_EQ(t::PixelAt(host.get(), rc.left + 5, rc.top + 5), RGBA(1, 2, 3, 255));
  EXPECT_GT(d->paints, 0);
}

TEST(Controls, ComboSelectionPutsTheTextAndReportsAStateChange) {
  // Declared before the host and so destroyed after it: the subscribed handler holds a reference
  // to this counter for as long as the window lives.
  int changes = 0;
  auto host = t::ShowHost(L"LAYOUT:T_EVENTS");
  SWindow* holder = host->FindChildByName(L"holder");
  auto* combo = dynamic_cast<SComboView*>(holder->CreateChildren(
      L"<comboview name='combo' pos='0,0,@200,@30' dropHeight='0'><items><item text='a@x.org'/>"
      L"<item text='b@x.org'/></items></comboview>"));
  ASSERT_TRUE(combo);
  combo->SubscribeEvent(EVT_STATECHANGED, Subscriber(std::function<bool(EventArgs*)>([&](EventArgs* e) {
                          if (e->NameIs(L"combo")) ++changes;
                          return true;
                        })));
  EXPECT_EQ(combo->GetCount(), 2);
  // -1 stands for no selection; filling the list does not select its first item.
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_TRUE(combo->SetCurSel(1));
  EXPECT_EQ(combo->GetWindowText(), L"b@x.org");
  EXPECT_EQ(changes, 1);
  // With two items the valid indexes are 0 and 1; a larger one is refused.
  EXPECT_FALSE(combo->SetCurSel(5));
  combo->DropDown();
  EXPECT_FALSE(combo->IsDropped()) << "dropHeight 0 never opens";
  combo->SetAttribute(L"dropHeight", L"120");
  combo->DropDown();
  EXPECT_TRUE(combo->IsDropped());
  combo->CloseUp();
  EXPECT_FALSE(combo->IsDropped());
  t::TypeText(combo->GetEditCtrl(), L"c");
  // The typed character lands after the text that the selection put there, so the edit keeps that
  // text instead of replacing it.
  EXPECT_EQ(combo->GetWindowText(), L"b@x.orgc");
}

TEST(Controls, ImageButtonsFadeToTheirHoverFrame) {
  t::AddResource(L"LAYOUT", L"T_FADE",
                 "<SOUI width='100' height='50'><root><imgbtn name='b' skin='skin_red' animate='1' pos='0,0,@40,@40'/></root></SOUI>");
  auto host = t::ShowHost(L"LAYOUT:T_FADE");
  auto* b = host->FindChildByName2<SImageButton>(L"b");
  ASSERT_TRUE(b);
  // 255 is the resting value: no fade is running and the current frame is fully shown.
  EXPECT_EQ(b->m_byAlphaAni, 255);
  b->ModifyState(WndState_Hover, 0, TRUE);
  // Read straight after the state change, before a pump can move the fade on.
  EXPECT_LT(b->m_byAlphaAni, 255) << "a fade starts";
  ASSERT_TRUE(t::PumpUntil([&] { return b->m_byAlphaAni == 255; }));
  EXPECT_EQ(t::PixelAt(host.get(), 20, 20), RGBA(0, 255, 0, 255)) << "ends on the hover frame";
  b->SetAttribute(L"animate", L"0");
  // With animation off, leaving the hover state switches frames at once and the value stays at
  // 255.
  b->ModifyState(0, WndState_Hover, TRUE);
  EXPECT_EQ(b->m_byAlphaAni, 255);
}

// A modal dialog is activated as it opens and its message map hears it as
// WM_ACTIVATE (WA_ACTIVE).
TEST(Modal, ActivationArrivesAsWmActivate) {
  struct Dlg : SHostDialog {
    Dlg() : SHostDialog(L"LAYOUT:T_DIALOG") {}
    std::vector<UINT> states;
    void OnActivate(UINT state, BOOL, HWND) {
      states.push_back(state);
      // The message is noted and passed on, so the dialog's own handling of activation still takes
      // place.
      SetMsgHandled(FALSE);
    }
    BEGIN_MSG_MAP_EX(Dlg)
      MSG_WM_ACTIVATE(OnActivate)
      CHAIN_MSG_MAP(SHostDialog)
    END_MSG_MAP()
  };
  Dlg first;
  {
    ScopedModalHook hook([&](SHostDialog& d) {
      // Activation is reported by the window system some time after opening, so the hook pumps for
      // it. The dialog is ended even when the 3 seconds run out, which makes a missing message a
      // failed check and not a hang.
      t::PumpUntil([&] { return !first.states.empty(); }, 3000);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(first.DoModal(), IDOK);
  }
  // front() on an empty vector is undefined, so the test has to stop here if nothing arrived.
  ASSERT_FALSE(first.states.empty());
  EXPECT_EQ(first.states.front(), static_cast<UINT>(WA_ACTIVE));
}

TEST(Modal, EscapeCancelsADialog) {
  ScopedModalHook hook([](SHostDialog& d) { t::PressKey(&d, VK_ESCAPE); });
  SHostDialog dlg(L"LAYOUT:T_DIALOG");
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
