// Input routing of the toolkit: a tile's mouse messages are offered to its
// view first (with the Shift and Ctrl bits of the press), keys go to the
// focused element first and to the host's message map when it leaves them,
// and the harness clicks with modifiers and presses the paging keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "STestHarness.h"
#include "soui.h"

using namespace SOUI;
namespace t = SOUI::test;

namespace {

class Numbers : public SAdapterBase {
 public:
  int getCount() override { return 50; }
  void getView(int position, SWindow* pItem, pugi::xml_node xml) override {
    // The template is built only into an empty item. Views reuse their items for other rows, and a
    // second build would add the children again.
    if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(&xml);
  }
};

// A tile view that sees its tiles' mouse messages first; it keeps them, or
// hands them on to the tile.
class WatchingTiles : public STileView {
  // The last name is the tag that the test layout uses; it resolves once the class is registered
  // with the application.
  SOUI_CLASS_NAME(WatchingTiles, STileView, L"watchingtiles")
 public:
  struct Seen {
    UINT msg;
    WPARAM keys;
    int row;
  };
  // Grows over the whole test, so a second click lands at indexes 2 and 3.
  std::vector<Seen> seen;
  bool handOn = false;
  BOOL OnItemMouseMessage(SItemPanel* item, UINT msg, WPARAM wp, LPARAM lp) override {
    // Moves are left to the normal path and not recorded, so one click gives exactly two entries,
    // press and release.
    if (msg == WM_MOUSEMOVE) return FALSE;
    seen.push_back({msg, wp, static_cast<int>(item->GetItemIndex())});
    // The tile gets the message from here, and the result is TRUE all the same, so the view counts
    // as having dealt with it in both modes.
    if (handOn) item->DoMouseMessage(msg, wp, lp);
    return TRUE;
  }
};

struct InputHost : SHostWnd {
  std::vector<int> keys;
  int clicks = 0;
  LRESULT OnKey(UINT, WPARAM wp, LPARAM) {
    // Records only the key presses that reach the host's message map; a key used up by the focused
    // element leaves no entry.
    keys.push_back(static_cast<int>(wp));
    return 0;
  }
  void OnPanel(EventArgs* e) {
    // Events from inside a tile arrive wrapped in one panel event, so the original has to be
    // unwrapped to tell a click from the rest.
    if (static_cast<EventOfPanel*>(e)->pOrgEvt->GetID() == EVT_ITEMPANEL_CLICK) ++clicks;
  }
  EVENT_MAP_BEGIN()
    EVENT_NAME_HANDLER(L"tiles", EVT_OFPANEL, OnPanel)
  EVENT_MAP_END()
  BEGIN_MSG_MAP_EX(InputHost)
    MESSAGE_HANDLER_EX(WM_KEYDOWN, OnKey)
    CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

struct Input : ::testing::Test {
  static void SetUpTestSuite() {
    t::StartApp(getenv("VT_TEST_RES"));
    // Has to come before a host is built from the layout, which names this class by its tag.
    SApplication::getSingleton().RegisterWindowClass<WatchingTiles>();
    t::AddResource(L"LAYOUT", L"T_INPUT",
                   "<SOUI width='400' height='300'><root>"
                   "<watchingtiles name='tiles' pos='0,0,-0,200' marginSize='10'>"
                   "<template itemWidth='80' itemHeight='80'><window/></template></watchingtiles>"
                   "<listview name='list' pos='0,200,-0,-0'><template itemHeight='20'><window/></template></listview>"
                   "</root></SOUI>");
  }
  void SetUp() override {
    host = t::ShowHost<InputHost>(L"LAYOUT:T_INPUT");
    ASSERT_TRUE(host);
    tiles = host->FindChildByName2<WatchingTiles>(L"tiles");
    list = host->FindChildByName2<SListView>(L"list");
    ASSERT_TRUE(tiles && list);
    // Both views share one adapter. Each holds its own reference, so the Release below gives up
    // only the creator's and the adapter lives as long as a view uses it.
    auto* a = new Numbers();
    tiles->SetAdapter(a);
    list->SetAdapter(a);
    a->Release();
  }
  // A new host for each test, so recorded keys, clicks and selections start empty. The two raw
  // pointers below belong to its element tree and are valid only while it lives.
  std::unique_ptr<InputHost> host;
  WatchingTiles* tiles = nullptr;
  SListView* list = nullptr;
};

TEST_F(Input, TileMouseMessagesReachTheViewFirst) {
  ASSERT_TRUE(t::Click(tiles->GetItemPanel(2), MK_SHIFT));
  ASSERT_EQ(tiles->seen.size(), 2u);
  EXPECT_EQ(tiles->seen[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
  // The press carries the left button's bit along with Shift; the release below carries Shift
  // alone, because the button is already up.
  EXPECT_EQ(tiles->seen[0].keys, static_cast<WPARAM>(MK_SHIFT | MK_LBUTTON));
  EXPECT_EQ(tiles->seen[0].row, 2);
  EXPECT_EQ(tiles->seen[1].msg, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(tiles->seen[1].keys, static_cast<WPARAM>(MK_SHIFT));
  EXPECT_EQ(host->clicks, 0) << "the view kept them: the tile saw no click";
  EXPECT_EQ(tiles->GetSel(), -1);

  // From here the view passes messages on, so the same kind of click now also reaches the tile,
  // which raises its event and gets selected.
  tiles->handOn = true;
  CRect rc = tiles->GetItemPanel(3)->GetWindowRect();
  ASSERT_TRUE(t::ClickAt(host.get(), rc.CenterPoint().x, rc.CenterPoint().y, MK_CONTROL));
  ASSERT_EQ(tiles->seen.size(), 4u);
  EXPECT_EQ(tiles->seen[2].keys, static_cast<WPARAM>(MK_CONTROL | MK_LBUTTON));
  EXPECT_EQ(tiles->seen[2].row, 3);
  EXPECT_EQ(host->clicks, 1) << "handed on, the tile clicks as always";
  EXPECT_EQ(tiles->GetSel(), 3);
}

TEST_F(Input, KeysGoToTheFocusedElementThenToTheHost) {
  list->SetFocus();
  // The first arrow takes the selection from none (-1) to row 0, the second to row 1.
  ASSERT_TRUE(t::PressKey(host.get(), VK_DOWN));
  ASSERT_TRUE(t::PressKey(host.get(), VK_DOWN));
  EXPECT_EQ(list->GetSel(), 1) << "the focused list took the arrows";
  EXPECT_TRUE(host->keys.empty());
  for (int vk : {VK_RETURN, VK_PRIOR, VK_NEXT, VK_HOME, VK_END, VK_LEFT, int('Q')})
    ASSERT_TRUE(t::PressKey(host.get(), vk));
  // Comparing the whole vector checks the order as well, and that no key arrives twice or gets
  // lost.
  EXPECT_EQ(host->keys, (std::vector<int>{VK_RETURN, VK_PRIOR, VK_NEXT, VK_HOME, VK_END, VK_LEFT, 'Q'}))
      << "what the list leaves reaches the host";
  // Focus elsewhere: that element decides.
  host->keys.clear();
  // Focus alone picks the receiver: the tiles leave the left arrow to the host, and the list keeps
  // its row 1.
  tiles->SetFocus();
  ASSERT_TRUE(t::PressKey(host.get(), VK_LEFT));
  EXPECT_EQ(host->keys, (std::vector<int>{VK_LEFT}));
  EXPECT_EQ(list->GetSel(), 1);
}

}  // namespace
