// Views over adapters on offscreen windows: panels only for the rows on
// screen, recycled while scrolling and kept in step with data changes; row
// events reaching the host's event map; selection; the tile locator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "STestHarness.h"
#include "soui.h"

using namespace SOUI;
namespace t = SOUI::test;

namespace {

// Loads the application's resources and the shared list layout before the first test runs. The
// layout's numbers carry the row arithmetic below: 325 high less a header of 25 leaves 300, which
// is exactly 10 rows of 30. Changing a size here shifts the expected rows, rectangles and scroll
// positions of the McList tests.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    t::StartApp(getenv("VT_TEST_RES"));
    t::AddResource(L"LAYOUT", L"T_MCLV",
                   "<SOUI width='400' height='325'><root>"
                   "<mclistview name='mclv' pos='0,0,-0,-0' headerHeight='25'>"
                   "<header><items><item width='150'>Name</item><item width='100'>Size</item>"
                   "<item width='100'>State</item></items></header>"
                   "<template itemHeight='30'><window>"
                   "<text name='col_1'/><text name='col_2'/>"
                   "<window name='col_3'><button name='btn_go' pos='0,0,@20,@20'/></window>"
                   "</window></template>"
                   "</mclistview></root></SOUI>");
  }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here. The variable
// exists for its initializer, which registers Env during static initialization, before the tests
// are run.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

// Rows "row N"; counts the fills so that a test sees what the view asked.
class RowsAdapter : public SMcAdapterBase {
 public:
  explicit RowsAdapter(int n) : n_(n) {}
  int getCount() override { return n_; }
  // An empty panel gets its children from the template once; a recycled one already has them and
  // only has its text replaced. So builds counts panels, not rows, which is what the recycling
  // test relies on. Building without the check would add a second set of children to a reused
  // panel.
  void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) override {
    if (pItem->GetChildrenCount() == 0) {
      pItem->InitFromXml(&xmlTemplate);
      ++builds;
    }
    ++fills;
    std::wstring prefix = prefix_;
    pItem->FindChildByName(L"col_1")->SetWindowText((prefix + std::to_wstring(position)).c_str());
  }
  // Links a header column to the template window of that name: column 0 gives col_1, column 2
  // gives col_3. The header counts from 0 and the template names from 1, hence the + 1.
  SStringW GetColumnName(int iCol) const override {
    SStringW s;
    s.Format(L"col_%d", iCol + 1);
    return s;
  }
  // The count changes before the notification, because the view reads getCount() again in response
  // to it.
  void SetCount(int n) {
    n_ = n;
    notifyDataSetChanged();
  }
  // The prefix is shared by all rows, but only row i is announced as changed. After Rename(3,
  // L"new ") row 3 reads "new 3", while row 4 keeps its old text until something refills it. That
  // difference shows whether the view refilled one row or all of them.
  void Rename(int i, const wchar_t* prefix) {
    prefix_ = prefix;
    notifyItemDataChanged(i);
  }
  int builds = 0, fills = 0;

 private:
  int n_;
  std::wstring prefix_ = L"row ";
};

struct ListHost : SHostWnd {
  // One wrapped row event: the id of the outer event, the id of the event inside it, and the row
  // index of the panel it came from.
  struct Seen {
    int id, inner, row;
  };
  std::vector<Seen> seen;
  // ctxRow starts at -2, meaning that no context menu event has arrived; -1 means one arrived but
  // its point lay on no row.
  int ctxRow = -2, selChanged = 0;
  // Unwraps the event that the list sends for its rows. The row is read from the panel at once,
  // since a panel is reused for other rows after scrolling.
  void OnPanel(EventArgs* e) {
    auto* ep = static_cast<EventOfPanel*>(e);
    if (ep->pOrgEvt->GetID() == EVT_STATECHANGED) return;  // hover and press of the row
    seen.push_back({e->GetID(), ep->pOrgEvt->GetID(),
                    static_cast<int>(static_cast<SItemPanel*>(ep->pPanel)->GetItemIndex())});
  }
  // Works on a copy of the event's point, because HitTest takes the point by reference and
  // rewrites it into the coordinates of the row it finds.
  void OnCtx(EventArgs* e) {
    auto* lv = static_cast<SListView*>(e->sender);
    CPoint pt = static_cast<EventCtxMenu*>(e)->pt;
    SItemPanel* p = lv->HitTest(pt);
    ctxRow = p ? static_cast<int>(p->GetItemIndex()) : -1;
  }
  void OnSel(EventArgs*) { ++selChanged; }
  // Events are matched by control name and event id together, so renaming the list in the layout
  // would silently leave these records empty.
  EVENT_MAP_BEGIN()
    EVENT_NAME_HANDLER(L"mclv", EVT_OFPANEL, OnPanel)
    EVENT_NAME_HANDLER(L"mclv", EVT_CTXMENU, OnCtx)
    EVENT_NAME_HANDLER(L"mclv", EVT_LV_SELCHANGED, OnSel)
  EVENT_MAP_END()
};

}  // namespace
namespace SOUI {
// Lets GoogleTest print a rectangle's edges in a failure message. It has to stand in SOUI, because
// the function is found through the namespace of the argument's type; that is why the unnamed
// namespace is closed and reopened around it.
void PrintTo(const CRect& r, std::ostream* os) { *os << r.left << "," << r.top << "," << r.right << "," << r.bottom; }
}  // namespace SOUI
namespace {

// A row that has no panel gives "(none)", so a comparison fails with a readable text instead of
// dereferencing null.
std::wstring RowText(SItemPanel* p) {
  return p ? std::wstring(p->FindChildByName(L"col_1")->GetWindowText().GetString()) : L"(none)";
}

struct McList : ::testing::Test {
  void SetUp() override {
    host = t::ShowHost<ListHost>(L"LAYOUT:T_MCLV");
    ASSERT_TRUE(host);
    lv = host->FindChildByName2<SMCListView>(L"mclv");
    ASSERT_TRUE(lv);
    // The new adapter starts with one reference, which the fixture owns; SetAdapter makes the view
    // take its own. The fixture gives its reference back in TearDown.
    adapter = new RowsAdapter(100000);
    lv->SetAdapter(adapter);
  }
  // The host goes first, so that the view is gone before the fixture drops its own reference to
  // the adapter. The adapter is still null when SetUp stopped at an earlier assertion, hence the
  // check.
  void TearDown() override {
    host.reset();
    if (adapter) adapter->Release();
  }
  std::unique_ptr<ListHost> host;
  // Borrowed from the host's window tree; it is not valid after host is reset.
  SMCListView* lv = nullptr;
  RowsAdapter* adapter = nullptr;
};

TEST_F(McList, PanelsOnlyForVisibleRowsRecycledOnScroll) {
  // 300 pixels under the header show 10 rows of 30.
  EXPECT_EQ(lv->GetVisibleCount(), 10);
  EXPECT_EQ(RowText(lv->GetItemPanel(0)), L"row 0");
  EXPECT_EQ(RowText(lv->GetItemPanel(9)), L"row 9");
  EXPECT_EQ(lv->GetItemPanel(10), nullptr);
  EXPECT_EQ(lv->GetContentHeight(), 100000 * 30);
  int made = lv->GetPanelCount();
  // Each wheel step of -120 moves three rows of 30 pixels, so 200 steps give 200 * 3 * 30 = 18000
  // pixels, and 18000 / 30 makes row 600 the first one shown.
  for (int k = 0; k < 200; ++k) ASSERT_TRUE(t::Wheel(lv, -120));
  EXPECT_EQ(lv->GetScrollPos(TRUE), 200 * 3 * 30);
  EXPECT_EQ(lv->GetFirstVisible(), 600);
  EXPECT_EQ(RowText(lv->GetItemPanel(600)), L"row 600");
  // The request is 2999715, but the largest position is the content less the view, 3000000 - 300 =
  // 2999700, which puts the last row flush with the bottom.
  lv->SetScrollPos(TRUE, 30 * 99990 + 15, TRUE);  // clamped to the end
  EXPECT_EQ(lv->GetScrollPos(TRUE), 30 * 100000 - 300);
  EXPECT_EQ(RowText(lv->GetItemPanel(99999)), L"row 99999");
  // One panel more than at the start is allowed, because 300 pixels touch 11 rows when the
  // position is not a multiple of 30.
  EXPECT_LE(lv->GetPanelCount(), made + 1) << "panels are reused, not made per row";
  EXPECT_LE(adapter->builds, lv->GetPanelCount()) << "a panel is built from the template once";
}

// The template gives the three col_ windows no position, so their places come from the header
// widths 150, 100 and 100: left edges at 0, 150 and 250. Row 2 starts at 25 + 2 * 30 = 85. The
// button keeps its own 20 x 20 place inside the third column.
TEST_F(McList, ColumnsFollowTheHeader) {
  SItemPanel* p = lv->GetItemPanel(2);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->GetWindowRect(), CRect(0, 25 + 60, 388, 25 + 90)) << "less the scroll bar";
  EXPECT_EQ(p->FindChildByName(L"col_1")->GetWindowRect(), CRect(0, 85, 150, 115));
  EXPECT_EQ(p->FindChildByName(L"col_2")->GetWindowRect(), CRect(150, 85, 250, 115));
  EXPECT_EQ(p->FindChildByName(L"col_3")->GetWindowRect(), CRect(250, 85, 350, 115));
  EXPECT_EQ(p->FindChildByName(L"btn_go")->GetWindowRect(), CRect(250, 85, 270, 105));
}

TEST_F(McList, DataChangesReachTheShownRows) {
  adapter->Rename(3, L"new ");
  EXPECT_EQ(RowText(lv->GetItemPanel(3)), L"new 3");
  EXPECT_EQ(RowText(lv->GetItemPanel(4)), L"row 4") << "only that row is refilled";
  // Scroll far down and select a row there first, so that the shrinking below has both a position
  // and a selection that no longer fit.
  lv->SetScrollPos(TRUE, 30 * 50000, TRUE);
  lv->SetSel(50002);
  // Five rows need 150 pixels of the 300 available, so nothing is left to scroll and the position
  // must return to 0.
  adapter->SetCount(5);
  EXPECT_EQ(lv->GetScrollPos(TRUE), 0) << "the position follows the shorter content";
  EXPECT_EQ(lv->GetVisibleCount(), 5);
  EXPECT_EQ(lv->GetSel(), -1) << "a selection past the end goes";
  // With no rows at all the first visible index is -1, not 0, so callers have to check it before
  // using it as a row.
  adapter->SetCount(0);
  EXPECT_EQ(lv->GetVisibleCount(), 0);
  EXPECT_EQ(lv->GetFirstVisible(), -1);
}

// Four events come from three actions: the single click gives one, the double click gives a click
// followed by a double click, and the button gives its command. The order in the want table
// matters, as the records are compared one by one.
TEST_F(McList, RowEventsReachTheHostAsPanelEvents) {
  SItemPanel* row4 = lv->GetItemPanel(4);
  ASSERT_TRUE(t::Click(row4->FindChildByName(L"col_1")));  // the text passes the click to its row
  ASSERT_TRUE(t::DoubleClick(row4));
  ASSERT_TRUE(t::Click(lv->GetItemPanel(6)->FindChildByName(L"btn_go")));
  ASSERT_EQ(host->seen.size(), 4u);
  const int want[][3] = {{EVT_OFPANEL, EVT_ITEMPANEL_CLICK, 4},
                         {EVT_OFPANEL, EVT_ITEMPANEL_CLICK, 4},
                         {EVT_OFPANEL, EVT_ITEMPANEL_DBCLICK, 4},
                         {EVT_OFPANEL, EVT_CMD, 6}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(host->seen[i].id, want[i][0]) << i;
    EXPECT_EQ(host->seen[i].inner, want[i][1]) << i;
    EXPECT_EQ(host->seen[i].row, want[i][2]) << i;
  }
  EXPECT_EQ(lv->GetSel(), 4) << "a click selects the row; a button inside does not";
  // Row 4 is clicked again by the double click, yet the selection event came once: selecting the
  // row that is already selected does not fire.
  EXPECT_EQ(host->selChanged, 1);
  EXPECT_TRUE(row4->GetState() & WndState_Check);
  // Selecting from code has to move the check state as well: it leaves the old row's panel and
  // appears on the new one.
  lv->SetSel(5);
  EXPECT_FALSE(row4->GetState() & WndState_Check);
  EXPECT_TRUE(lv->GetItemPanel(5)->GetState() & WndState_Check);
}

TEST_F(McList, ContextMenuCarriesThePointOfTheRow) {
  // The point is 245 pixels down; less the header that is 220, so it falls in row 7, 10 pixels
  // below that row's top.
  ASSERT_TRUE(t::RightClickAt(host.get(), 60, 25 + 7 * 30 + 10));
  EXPECT_EQ(host->ctxRow, 7);
  CPoint pt(60, 25 + 7 * 30 + 10);
  SItemPanel* p = lv->HitTest(pt);
  ASSERT_TRUE(p);
  EXPECT_EQ(pt.x, 60);
  EXPECT_EQ(pt.y, 10) << "the point becomes the row's own";
  // A point over the header is inside the list control but on no row, so HitTest gives null.
  CPoint header(60, 10);
  EXPECT_EQ(lv->HitTest(header), nullptr);
}

// Follows the count of adapter a: 1 when created, 2 with the view's reference, 3 after AddRef, and
// 2 after the Release that is checked. Replacing a with b takes the view's reference away, so the
// last Release returns 0 and a must not be touched afterwards.
TEST(Adapter, ViewHoldsItsReferenceAndObserver) {
  auto host = t::ShowHost<ListHost>(L"LAYOUT:T_MCLV");
  auto* lv = host->FindChildByName2<SMCListView>(L"mclv");
  auto* a = new RowsAdapter(3);
  lv->SetAdapter(a);
  EXPECT_EQ(a->ObserverCount(), 1u);
  a->AddRef();
  EXPECT_EQ(a->Release(), 2) << "the view keeps one reference";
  auto* b = new RowsAdapter(2);
  lv->SetAdapter(b);
  EXPECT_EQ(a->ObserverCount(), 0u) << "the old adapter loses the view's observer";
  EXPECT_EQ(a->Release(), 0);
  // Gives up the test's own reference; b stays alive through the view, which still shows its two
  // rows.
  b->Release();
  EXPECT_EQ(lv->GetVisibleCount(), 2);
  EXPECT_EQ(lv->GetHeaderCtrl()->GetItemText(1), L"Size");
}

TEST(TileLocator, PlacesTilesInRows) {
  auto* a = new RowsAdapter(10);
  CAutoRefPtr<STileViewItemLocator> loc;
  // Attach takes over the reference the new object starts with instead of adding one, so the smart
  // pointer alone frees the locator.
  loc.Attach(new STileViewItemLocator(100, 80, 10));
  loc->SetAdapter(a);
  loc->SetTileViewWidth(285);  // (285 - 10) / 90 = 3 per row
  EXPECT_EQ(loc->GetCountInRow(), 3);
  // Tiles are 80 wide and 100 high with a gap of 10, so columns are 90 apart and rows 110. Item 4
  // is row 1, column 1: left 10 + 90 = 100, top 110. Item 9 stands alone in row 3 and still counts
  // as last in its row, as no item follows it.
  struct {
    int item;
    CRect rect;
    bool last;
  } cases[] = {{0, CRect(10, 0, 90, 100), false},
               {2, CRect(190, 0, 270, 100), true},
               {4, CRect(100, 110, 180, 210), false},
               {9, CRect(10, 330, 90, 430), true}};
  for (auto& c : cases) {
    EXPECT_EQ(loc->GetItemRect(c.item), c.rect) << c.item;
    EXPECT_EQ(loc->IsLastInRow(c.item) != FALSE, c.last) << c.item;
  }
  // Ten items at three a row make four rows, so the height is 450.
  EXPECT_EQ(loc->GetTotalHeight(), 4 * 110 + 10);
  // 115 / 110 falls in row 1, and the answer is that row's first item, 3. Position 440 would be
  // row 4, which does not exist.
  EXPECT_EQ(loc->Position2Item(115), 3);
  EXPECT_EQ(loc->Position2Item(440), -1) << "below the last row";
  // Moving up from item 4 keeps the column and gives 1; from the top row the item stays where it
  // is. Moving down from 7 would reach 10, one past the end, so it lands on 9.
  EXPECT_EQ(loc->GetUpItem(4), 1);
  EXPECT_EQ(loc->GetUpItem(1), 1);
  EXPECT_EQ(loc->GetDownItem(7), 9) << "short last row: its last tile";
  EXPECT_EQ(loc->GetDownItem(9), 9);
  loc->SetTileViewWidth(0);
  EXPECT_EQ(loc->GetCountInRow(), 1) << "never less than one column";
  a->Release();
}

}  // namespace

namespace {

struct TileHost : SHostWnd {
  std::vector<std::pair<int, int>> seen;  // inner id, row
  // Records the inner event with its tile index; state changes are left out, or hovering and
  // pressing would add entries that the tests do not count.
  void OnPanel(EventArgs* e) {
    auto* ep = static_cast<EventOfPanel*>(e);
    if (ep->pOrgEvt->GetID() == EVT_STATECHANGED) return;
    seen.push_back({ep->pOrgEvt->GetID(), static_cast<int>(static_cast<SItemPanel*>(ep->pPanel)->GetItemIndex())});
  }
  EVENT_MAP_BEGIN()
    EVENT_NAME_HANDLER(L"tiles", EVT_OFPANEL, OnPanel)
  EVENT_MAP_END()
};

// 400 x 300 with a 12-pixel bar: (388 - 10) / 100 = 3 tiles of 90 a row.
struct TileGrid : ::testing::Test {
  // Adds the layout once for the whole suite; each SetUp then only opens a fresh host on it.
  static void SetUpTestSuite() {
    t::AddResource(L"LAYOUT", L"T_TILES",
                   "<SOUI width='400' height='300'><root>"
                   "<tileview name='tiles' pos='0,0,-0,-0' marginSize='10'>"
                   "<template itemWidth='90' itemHeight='90'><window><text name='col_1' pos='0,0,-0,-0'/></window>"
                   "</template></tileview></root></SOUI>");
  }
  void SetUp() override {
    host = t::ShowHost<TileHost>(L"LAYOUT:T_TILES");
    ASSERT_TRUE(host);
    tv = host->FindChildByName2<STileView>(L"tiles");
    ASSERT_TRUE(tv);
    adapter = new RowsAdapter(100000);
    ASSERT_TRUE(tv->SetAdapter(adapter));
  }
  // Destroys the view before the fixture's reference is released, in the same order as for the
  // list.
  void TearDown() override {
    host.reset();
    adapter->Release();
  }
  std::unique_ptr<TileHost> host;
  STileView* tv = nullptr;
  RowsAdapter* adapter = nullptr;
};

// In the view the first row starts at the margin, so row r covers 10 + 100r to 100 + 100r. Tile 4
// is row 1, column 1, at 110, 110. The content height rounds 100000 / 3 up to 33334 rows.
TEST_F(TileGrid, TilesOnScreenOnlyInRowsOfThree) {
  EXPECT_EQ(tv->GetItemLocator()->GetCountInRow(), 3);
  EXPECT_EQ(tv->GetVisibleCount(), 9) << "rows at 10, 110 and 210 of 300";
  EXPECT_EQ(tv->GetItemPanel(4)->GetWindowRect(), CRect(110, 110, 200, 200));
  EXPECT_EQ(tv->GetContentHeight(), 33334 * 100 + 10);
  // At position 50 the rows start at -40, 60, 160 and 260, so four rows of three tiles touch the
  // 300 pixels.
  tv->SetScrollPos(TRUE, 50, TRUE);
  EXPECT_EQ(tv->GetVisibleCount(), 12) << "a fourth row peeks in";
  EXPECT_EQ(tv->GetItemPanel(0)->GetWindowRect(), CRect(10, -40, 100, 50));
  // At 2000000 row 19999 ends exactly at the top edge and is not shown; row 20000 is the first,
  // and its first tile is 20000 * 3 = 60000.
  tv->SetScrollPos(TRUE, 100 * 20000, TRUE);
  EXPECT_EQ(tv->GetFirstVisible(), 60000);
  EXPECT_EQ(RowText(tv->GetItemPanel(60002)), L"row 60002");
  EXPECT_LE(tv->GetPanelCount(), 12);
  ASSERT_TRUE(t::DoubleClick(tv->GetItemPanel(60004)));
  ASSERT_EQ(host->seen.size(), 2u);
  EXPECT_EQ(host->seen[0], std::make_pair(int(EVT_ITEMPANEL_CLICK), 60004));
  EXPECT_EQ(host->seen[1], std::make_pair(int(EVT_ITEMPANEL_DBCLICK), 60004));
  EXPECT_EQ(tv->GetSel(), 60004);
  // Four tiles fill two rows, 210 pixels in all, so the position falls back to 0 and the far
  // selection is dropped.
  adapter->SetCount(4);
  EXPECT_EQ(tv->GetVisibleCount(), 4);
  EXPECT_EQ(tv->GetScrollPos(TRUE), 0);
  EXPECT_EQ(tv->GetSel(), -1);
}

// ---- trees ----------------------------------------------------------------------------------

struct TreeHost : SHostWnd {};

TEST(Tree, BuiltExpandedAndReadBack) {
  t::AddResource(L"LAYOUT", L"T_TREE",
                 "<SOUI width='300' height='240'><root><treectrl name='tree' pos='0,0,-0,-0' indent='16'/>"
                 "</root></SOUI>");
  auto host = t::ShowHost<TreeHost>(L"LAYOUT:T_TREE");
  auto* tree = host->FindChildByName2<STreeCtrl>(L"tree");
  ASSERT_TRUE(tree);
  HSTREEITEM root = tree->InsertItem(L"My space");
  HSTREEITEM video = tree->InsertItem(L"Video", root);
  HSTREEITEM trip = tree->InsertItem(L"Trip", video);
  HSTREEITEM docs = tree->InsertItem(L"Docs", root);
  // Goes in front of Video although it is inserted last, so the children of the root are in the
  // order Aaa, Video, Docs.
  HSTREEITEM first = tree->InsertItem(L"Aaa", root, STVI_FIRST);
  EXPECT_EQ(tree->GetRootItem(), root);
  EXPECT_EQ(tree->GetParentItem(trip), video);
  EXPECT_EQ(tree->GetParentItem(root), 0u);
  EXPECT_EQ(tree->GetChildItem(root), first);
  EXPECT_EQ(tree->GetNextSiblingItem(video), docs);
  EXPECT_EQ(tree->GetItemText(trip), L"Trip");
  // Trip is a child of Video, not of the root, so the call returns 0 and adds nothing; the count
  // of 5 that follows confirms it.
  EXPECT_EQ(tree->InsertItem(L"x", root, trip), 0u) << "after a node that is not a child";
  // Inserting makes the new node visible: its ancestors open.
  EXPECT_EQ(tree->GetCount(), 5);
  // Collapsing the root leaves one row. GetCount follows the open rows here, not the number of
  // nodes stored in the tree, and it returns to 5 once the branch opens.
  tree->Expand(root, TVE_COLLAPSE);
  EXPECT_EQ(tree->GetCount(), 1);
  EXPECT_EQ(tree->GetVisibleCount(), 1);
  // The switch of the root opens it again (a click inside the row).
  SItemPanel* row = tree->GetItemPanelOf(root);
  ASSERT_TRUE(row);
  ASSERT_TRUE(t::Click(row->FindChildByName(L"tree_switch")));
  EXPECT_EQ(tree->GetCount(), 5);
  // Trip is two levels below the root, so its text starts at 2 * 16 + 20 = 52.
  EXPECT_EQ(tree->GetItemPanelOf(trip)->FindChildByName(L"tree_text")->GetWindowRect().left, 2 * 16 + 20)
      << "indented by level";
  ASSERT_TRUE(t::Click(tree->GetItemPanelOf(trip)));
  EXPECT_EQ(tree->GetSelectedItem(), trip);
  tree->Expand(video, TVE_COLLAPSE);
  EXPECT_EQ(tree->GetSelectedItem(), 0u) << "a hidden node is no longer selected";
  tree->SelectItem(trip);
  EXPECT_EQ(tree->GetSelectedItem(), trip) << "selecting opens its branch";
  EXPECT_TRUE(tree->GetItemPanelOf(trip)->GetState() & WndState_Check);
  tree->Expand(docs, TVE_COLLAPSE);
  EXPECT_EQ(tree->GetSelectedItem(), trip) << "the selection follows its node when rows move";
  tree->RemoveAllItems();
  EXPECT_EQ(tree->GetRootItem(), 0u);
  EXPECT_EQ(tree->GetVisibleCount(), 0);
  // The handle is stale after RemoveAllItems, and the call must report failure. The string is a
  // throwaway for the output argument; it lives until the end of the full expression, which is
  // long enough for the call.
  EXPECT_FALSE(tree->GetItemText(trip, *std::make_unique<SStringT>()));
}

}  // namespace

// ---- tabs, bars, rich edit, GIF ----------------------------------------------------------

namespace {

// Keeps the selected tabs and slider values in order of arrival, so that a test can also see
// events that should not have fired.
struct CtlHost : SHostWnd {
  std::vector<int> tabs, slider;
  int notes = 0;
  void OnTab(EventArgs* e) { tabs.push_back(static_cast<EventTabSelChanged*>(e)->uNewSel); }
  void OnSlider(EventArgs* e) { slider.push_back(static_cast<EventSliderPos*>(e)->nPos); }
  void OnNote(EventArgs*) { ++notes; }
  EVENT_MAP_BEGIN()
    EVENT_NAME_HANDLER(L"tab", EVT_TAB_SELCHANGED, OnTab)
    EVENT_NAME_HANDLER(L"slider", EVT_SLIDER_POS, OnSlider)
    EVENT_NAME_HANDLER(L"re", EVT_RE_NOTIFY, OnNote)
  EVENT_MAP_END()
};

TEST(MoreControls, TabsBarsRichEditAndGif) {
  t::AddResource(L"LAYOUT", L"T_CTLS",
                 "<SOUI width='400' height='300'><root>"
                 "<tabctrl name='tab' pos='0,0,@400,@100' tabHeight='20' curSel='1'>"
                 "<page title='one'><text name='p1'/></page><page title='two'/><page title='three'/></tabctrl>"
                 "<progress name='prog' pos='0,110,@200,@10' min='0' max='50' value='80'/>"
                 "<sliderbar name='slider' pos='0,130,@200,@20' max='100'/>"
                 "<richedit name='re' pos='0,160,@200,@60'/>"
                 "<gifplayer name='gif' pos='0,230,@50,@50'/>"
                 "</root></SOUI>");
  auto host = t::ShowHost<CtlHost>(L"LAYOUT:T_CTLS");
  ASSERT_TRUE(host);
  auto* tab = host->FindChildByName2<STabCtrl>(L"tab");
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->GetCurSel(), 1);
  EXPECT_FALSE(tab->GetItem(0)->IsVisible());
  EXPECT_EQ(tab->GetItem(1)->GetWindowRect(), CRect(0, 20, 400, 100)) << "below the titles";
  EXPECT_TRUE(tab->SetCurSel(0));
  EXPECT_TRUE(host->FindChildByName(L"p1")->IsVisible(TRUE));
  EXPECT_FALSE(tab->SetCurSel(3));
  EXPECT_EQ(tab->FindPage(L"three"), 2);
  // A single entry shows that the move to page 0 was reported even though code made it, while the
  // initial curSel of 1 and the refused index 3 were not.
  EXPECT_EQ(host->tabs, std::vector<int>{0});

  auto* prog = host->FindChildByName2<SProgress>(L"prog");
  EXPECT_EQ(prog->GetValue(), 50) << "held at the end of the range";
  prog->SetValue(-5);
  EXPECT_EQ(prog->GetValue(), 0);

  auto* slider = host->FindChildByName2<SSliderBar>(L"slider");
  // The click lands at 100 of the slider's 200 pixels, which is 50 on the scale up to 100.
  ASSERT_TRUE(t::Click(slider));  // the middle
  EXPECT_EQ(slider->GetValue(), 50);
  EXPECT_EQ(host->slider, std::vector<int>{50});
  // The slider ends at x = 200; a point beyond it gives the maximum, not a value extrapolated to
  // 250.
  EXPECT_EQ(slider->ValueFromPoint(CPoint(500, 140)), 100);

  auto* re = host->FindChildByName2<SRichEdit>(L"re");
  re->SetWindowText(L"line 1\nline 2");
  EXPECT_EQ(re->GetWindowText(), L"line 1\nline 2");
  // Only a lower bound is checked, because the number of notifications for one text change is not
  // part of what is tested.
  EXPECT_GE(host->notes, 1);

  // A 1 x 1 GIF.
  const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0, '!', 0xF9, 4,
                               0, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  std::string path = std::string(getenv("VOSTREL_WORKDIR") ? getenv("VOSTREL_WORKDIR") : "/tmp") + "/views_one.gif";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(gif, 1, sizeof gif, f);
  fclose(f);
  auto* player = host->FindChildByName2<SGifPlayer>(L"gif");
  EXPECT_TRUE(player->PlayGifFile(SStringW(path.c_str()).GetString()));
  EXPECT_EQ(player->GetFrameCount(), 1);
  // Samples the centre of the 50 x 50 player that starts at 0, 230.
  EXPECT_EQ(t::PixelAt(host.get(), 25, 255), RGBA(255, 0, 0, 255));
  EXPECT_FALSE(player->PlayGifFile(L"/nonexistent.gif"));
  remove(path.c_str());
}

}  // namespace

// ---- native windows, tray, drops --------------------------------------------------------

namespace {

struct PlatformHost : SHostWnd {
  std::vector<std::pair<WPARAM, LPARAM>> tray;
  std::vector<std::wstring> dropped;
  POINT dropAt{};
  LRESULT OnTray(UINT, WPARAM wp, LPARAM lp) {
    tray.push_back({wp, lp});
    return 0;
  }
  // Copies everything out of the drop handle before DragFinish, which frees it; neither the names
  // nor the point can be read afterwards. The index 0xFFFFFFFF asks DragQueryFileW for the number
  // of files instead of a name.
  void OnDropFiles(HANDLE h) {
    auto drop = reinterpret_cast<HDROP>(h);
    UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < n; ++i) {
      wchar_t buf[MAX_PATH];
      DragQueryFileW(drop, i, buf, MAX_PATH);
      dropped.push_back(buf);
    }
    DragQueryPoint(drop, &dropAt);
    DragFinish(drop);
  }
  // Messages not handled here are chained on to SHostWnd; without that line the host would lose
  // its own message handling.
  BEGIN_MSG_MAP_EX(PlatformHost)
    MESSAGE_HANDLER_EX(WM_USER + 18, OnTray)
    MSG_WM_DROPFILES(OnDropFiles)
    CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

// Holds a host window of its own in each "CRealWndDlg" control.
struct Handler : TObjRefImpl<IRealWndHandler> {
  int created = 0, destroyed = 0;
  // Returning null declines a control of another class, which then has no held window. For its own
  // class the handler owns the child object and parks the pointer in the control's data, where
  // OnRealWndDestroy finds it again.
  HWND OnRealWndCreate(SRealWnd* w) override {
    if (w->GetRealWndParam().m_strClassName != L"CRealWndDlg") return nullptr;
    auto* child = new SHostWnd();
    child->Create(w->GetHostHwnd(), 0, 0, 0, 0, 0, 0);  // a child window: style bits have no meaning here
    w->SetData(child);
    ++created;
    return child->m_hWnd;
  }
  // The native window is destroyed before the C++ object that serves it is deleted. Clearing the
  // data makes a second call for the same control return early instead of deleting twice.
  void OnRealWndDestroy(SRealWnd* w) override {
    if (w->GetRealWndParam().m_strClassName != L"CRealWndDlg" || !w->GetData()) return;
    auto* child = static_cast<SHostWnd*>(w->GetData());
    child->DestroyWindow();
    delete child;
    w->SetData(nullptr);
    ++destroyed;
  }
};

TEST(RealWindow, HandlerWindowHeldWithANativeId) {
  t::AddResource(L"LAYOUT", L"T_REAL",
                 "<SOUI width='320' height='240'><root>"
                 "<realwnd name='video' wndclass='CRealWndDlg' pos='10,10,-10,-10'/>"
                 "<realwnd name='other' wndclass='Other' pos='0,0,@5,@5'/></root></SOUI>");
  CAutoRefPtr<Handler> handler;
  handler.Attach(new Handler());
  // The handler has to be in place before the host is shown, because the controls ask for their
  // windows while the layout is being opened: created is already 1 right after ShowHost.
  SApplication::getSingleton().SetRealWndHandler(handler);
  {
    auto host = t::ShowHost<PlatformHost>(L"LAYOUT:T_REAL");
    ASSERT_TRUE(host);
    auto* video = host->FindChildByName2<SRealWnd>(L"video");
    ASSERT_TRUE(video);
    EXPECT_EQ(handler->created, 1);
    EXPECT_TRUE(video->GetRealHwnd());
    EXPECT_EQ(host->FindChildByName2<SRealWnd>(L"other")->GetRealHwnd(), nullptr);
    ULONG_PTR id = video->GetNativeWindowId();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id, GetNativeWindowIdOf(video->GetRealHwnd())) << "the held window's own id";
    EXPECT_NE(host->FindChildByName2<SRealWnd>(L"other")->GetNativeWindowId(), 0u) << "its own surface";
    if (getenv("VT_REQUIRE_X11")) {
      // Under X the id is a real X11 window of the display.
      std::string cmd = "xwininfo -id " + std::to_string(id) + " >/dev/null";
      EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    host->DestroyWindow();
  }
  EXPECT_EQ(handler->destroyed, 1);
  // The application object outlives this test, so the handler is taken out again to keep it from
  // serving later ones.
  SApplication::getSingleton().SetRealWndHandler(nullptr);
}

TEST(Platform, TrayClickDropsAndScreenConversions) {
  t::AddResource(L"LAYOUT", L"T_TRAY",
                 "<SOUI width='200' height='100'><root><shellnotifyicon name='tray' id='110' tip='Vostrel'/>"
                 "</root></SOUI>");
  auto host = t::ShowHost<PlatformHost>(L"LAYOUT:T_TRAY");
  ASSERT_TRUE(host);
  auto* tray = host->FindChildByName2<SShellNotifyIcon>(L"tray");
  ASSERT_TRUE(tray);
  ASSERT_TRUE(t::ActivateTrayIcon(tray));
  ASSERT_TRUE(t::ActivateTrayIcon(tray, WM_RBUTTONUP));
  ASSERT_EQ(host->tray.size(), 2u);
  // The icon's id from the layout arrives as the WPARAM and the mouse message as the LPARAM.
  EXPECT_EQ(host->tray[0], std::make_pair(WPARAM(110), LPARAM(WM_LBUTTONUP)));
  EXPECT_EQ(host->tray[1].second, LPARAM(WM_RBUTTONUP));

  // The refused drop must also leave no trace: the list compared below holds just the two files of
  // the accepted one.
  EXPECT_FALSE(t::DropFiles(host.get(), {L"/tmp/a.txt"}, POINT{5, 5})) << "not before DragAcceptFiles";
  DragAcceptFiles(host->m_hWnd, TRUE);
  ASSERT_TRUE(t::DropFiles(host.get(), {L"/tmp/a.txt", L"/tmp/dir b"}, POINT{20, 30}));
  EXPECT_EQ(host->dropped, (std::vector<std::wstring>{L"/tmp/a.txt", L"/tmp/dir b"}));
  EXPECT_EQ(host->dropAt.x, 20);
  EXPECT_EQ(host->dropAt.y, 30);

  // Converting there and back must return the same point wherever the window stands, so no screen
  // position is assumed.
  POINT p{15, 25};
  ASSERT_TRUE(ClientToScreen(host->m_hWnd, &p));
  ASSERT_TRUE(ScreenToClient(host->m_hWnd, &p));
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 25);
  POINT c{};
  EXPECT_TRUE(GetCursorPos(&c));
}

}  // namespace

// ---- the combo view over an adapter ------------------------------------------------------

namespace {

class NamesAdapter : public SAdapterBase {
 public:
  explicit NamesAdapter(std::vector<std::wstring> names) : names_(std::move(names)) {}
  int getCount() override { return static_cast<int>(names_.size()); }
  void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) override {
    if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(&xmlTemplate);
  }
  // The text the combo shows for a row. The access is checked and throws for a position outside
  // the list, so callers must stay within getCount().
  SStringW getItemDesc(int position) override { return names_.at(position).c_str(); }

 private:
  std::vector<std::wstring> names_;
};

struct ComboHost : SHostWnd {
  int changes = 0;
  void OnSel(EventArgs*) { ++changes; }
  EVENT_MAP_BEGIN()
    EVENT_NAME_HANDLER(L"combo", EVT_STATECHANGED, OnSel)
  EVENT_MAP_END()
};

TEST(ComboView, ListViewAdapterOpensSelectsAndFires8106) {
  t::AddResource(L"LAYOUT", L"T_COMBO",
                 "<SOUI width='300' height='200'><root><comboview name='combo' pos='10,10,@200,@30' dropHeight='120'/>"
                 "</root></SOUI>");
  auto host = t::ShowHost<ComboHost>(L"LAYOUT:T_COMBO");
  auto* combo = host->FindChildByName2<SComboView>(L"combo");
  ASSERT_TRUE(combo);
  auto* a = new NamesAdapter({L"a@x.org", L"b@x.org", L"c@x.org"});
  combo->GetListView()->SetAdapter(a);
  a->Release();  // the list view keeps its own
  EXPECT_EQ(combo->GetCount(), 3);
  // Selecting from code fires the event too, which makes the count 1. Opening and closing the list
  // without a choice adds nothing, so the next selection makes it 2.
  EXPECT_TRUE(combo->SetCurSel(0));
  EXPECT_EQ(combo->GetWindowText(), L"a@x.org");
  EXPECT_EQ(host->changes, 1);
  combo->DropDown();
  EXPECT_TRUE(combo->IsDropped());
  combo->CloseUp();
  EXPECT_TRUE(combo->SetCurSel(2));
  EXPECT_EQ(combo->GetWindowText(), L"c@x.org");
  EXPECT_EQ(host->changes, 2);
  EXPECT_FALSE(combo->SetCurSel(3)) << "past the adapter's rows";
  // Index 5 must be turned away before it reaches the adapter, whose getItemDesc would throw for
  // it.
  EXPECT_EQ(combo->GetLBText(5), L"");
}

}  // namespace

// ---- a tree view over the program's kind of adapter -------------------------------------

namespace {

struct Folder {
  std::wstring name;
};

// Rows with a text and an expander toggle, as the folder chooser's adapter
// fills them.
class FolderAdapter : public STreeAdapterBase<Folder> {
 public:
  // Sets the text, the toggle's visibility and its state on every fill, since a recycled panel
  // still carries those of the node it showed before.
  void getView(HSTREEITEM h, SWindow* pItem, pugi::xml_node xmlTemplate) override {
    if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(&xmlTemplate);
    pItem->FindChildByName(L"txt_red")->SetWindowText(GetItemData(h)->name.c_str());
    auto* tgl = pItem->FindChildByName2<SToggle>(L"tgl_switch");
    tgl->SetVisible(HasChildren(h));
    tgl->SetToggle(IsItemExpanded(h));
    // Runs again at each refill with the same handler and object, so it depends on repeated
    // subscriptions not piling up. If they did, one click would flip the node several times; the
    // check on clicks guards this.
    tgl->SubscribeEvent(EVT_CMD, Subscriber(&FolderAdapter::OnSwitchClick, this));
  }
  // Climbs from the clicked toggle to the panel of its row. In a tree view the panel's item index
  // is the node handle, so it leads straight to the node to flip. The node is looked up at click
  // time, as the panel may have served another node when the handler was subscribed.
  bool OnSwitchClick(EventArgs* e) {
    ++clicks;
    SWindow* w = e->sender;
    while (w && !dynamic_cast<SItemPanel*>(w)) w = w->GetParent();
    auto h = static_cast<HSTREEITEM>(static_cast<SItemPanel*>(w)->GetItemIndex());
    SetItemExpanded(h, !IsItemExpanded(h));
    return true;
  }
  int clicks = 0;
};

TEST(Tree, ViewOverAnAdapterWithToggles) {
  t::AddResource(L"LAYOUT", L"T_TREEVIEW",
                 "<SOUI width='300' height='240'><root><treeview name='tree_view' pos='0,0,-0,-0'>"
                 "<template itemHeight='24'><window>"
                 "<toggle name='tgl_switch' pos='0,0,@20,@24'/><text name='txt_red' pos='24,0,-0,-0'/>"
                 "</window></template></treeview></root></SOUI>");
  auto host = t::ShowHost<TreeHost>(L"LAYOUT:T_TREEVIEW");
  auto* tv = host->FindChildByName2<STreeView>(L"tree_view");
  ASSERT_TRUE(tv);
  auto* a = new FolderAdapter();
  HSTREEITEM priv = a->InsertItem({L"Encrypted space"});
  HSTREEITEM root = a->InsertItem({L"Video"});
  // Video is marked open before it has children, so Trip and Day1 count as visible once they are
  // inserted: with the two top nodes that makes four rows.
  a->SetItemExpanded(root, TRUE, FALSE);
  HSTREEITEM trip = a->InsertItem({L"Trip"}, root);
  a->InsertItem({L"Day1"}, root);
  tv->SetAdapter(a);
  a->Release();
  EXPECT_EQ(tv->GetVisibleCount(), 4);
  EXPECT_FALSE(tv->GetItemPanelOf(priv)->FindChildByName(L"tgl_switch")->IsVisible());
  auto* tgl = tv->GetItemPanelOf(root)->FindChildByName2<SToggle>(L"tgl_switch");
  EXPECT_TRUE(tgl->GetToggle());
  ASSERT_TRUE(t::Click(tgl));
  EXPECT_EQ(a->clicks, 1) << "one handler however often the row was refilled";
  EXPECT_EQ(tv->GetVisibleCount(), 2) << "collapsed";
  // The toggle is looked up afresh, because the collapse refilled the rows and the earlier pointer
  // may belong to a panel that now shows another node.
  ASSERT_TRUE(t::Click(tv->GetItemPanelOf(root)->FindChildByName(L"tgl_switch")));
  EXPECT_EQ(tv->GetVisibleCount(), 4);
  ASSERT_TRUE(t::Click(tv->GetItemPanelOf(trip)->FindChildByName(L"txt_red")));
  // The selection of a tree view is a node handle, not a row number, so it can be passed directly
  // to GetItemData.
  EXPECT_EQ(tv->GetSel(), trip);
  EXPECT_EQ(a->GetItemData(tv->GetSel())->name, L"Trip");
}

}  // namespace
