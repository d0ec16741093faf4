// The tile view's selection rules as one table (clicks with and without
// Shift and Ctrl, keys, select-all, the check state of the tiles), the
// messages it sends the main window, data changes while hidden and across
// reloads.
#include <algorithm>
#include <string>
#include <vector>

#include "TilesFixture.h"

using namespace SOUI;
namespace t = SOUI::test;

namespace tiles {
namespace {

// Drives a tile view with synthetic clicks, keys and scrolls, then compares the adapter's ordered
// selection list, the view's current item, the raised events and the messages the host recorded. A
// table case is a list of steps, replayed on one view after a reset, so cases do not depend on
// each other. The remaining tests change the data underneath the view. Throughout, the current
// item lives in the view and the selection list in the adapter, and the two may differ.
enum Op { kClick, kCtrl, kShift, kEmpty, kKey, kSelectAll };
// `arg` is a tile index for the three tile clicks and a virtual key code for kKey; kEmpty and
// kSelectAll ignore it.
struct Step {
  Op op;
  int arg = 0;
};
struct SelEvent {
  int id, oldSel, newSel;
  bool operator==(const SelEvent& o) const { return id == o.id && oldSel == o.oldSel && newSel == o.newSel; }
};
// Lets a failed comparison of event lists print readable entries such as "15100(2->4)"-style id
// and old and new index instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const SelEvent& e) {
  return os << e.id << "(" << e.oldSel << "->" << e.newSel << ")";
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<int> selection;  // head first
  int current;
  std::vector<SelEvent> events;
};

constexpr int kChanging = EVT_LV_SELCHANGING, kChanged = EVT_LV_SELCHANGED;

class Selection : public TileViewTest {
 protected:
  // The base set-up must run first because it provides `tv`. Rows 0 and 1 are directories here,
  // which the select-all case relies on.
  void SetUp() override {
    TileViewTest::SetUp();
    SetRows(Rows(200, 2));
    tv->SubscribeEvent(EVT_LV_SELCHANGING, Subscriber(&Selection::OnSel, this));
    tv->SubscribeEvent(EVT_LV_SELCHANGED, Subscriber(&Selection::OnSel, this));
  }
  // One handler serves both subscriptions, so events keep their relative order in a single list.
  // Whatever is not SELCHANGING is cast to EventLVSelChanged, so subscribing a third event needs
  // its own branch.
  bool OnSel(EventArgs* e) {
    if (e->GetID() == EVT_LV_SELCHANGING) {
      auto* c = static_cast<EventLVSelChanging*>(e);
      events.push_back({kChanging, c->iOldSel, c->iNewSel});
    } else {
      auto* c = static_cast<EventLVSelChanged*>(e);
      events.push_back({kChanged, c->iOldSel, c->iNewSel});
    }
    return false;
  }
  // A point of the view where no tile is: the left margin.
  void ClickEmpty() {
    // The click goes through the host at a window position, not to a panel, so the view has to
    // find for itself that no tile is there.
    CRect rc = tv->GetWindowRect();
    ASSERT_TRUE(t::ClickAt(host.get(), rc.left + 4, rc.top + 60));
  }
  std::vector<SelEvent> events;
};

TEST_F(Selection, RulesOfClicksKeysAndSelectAll) {
  const int cols = tv->GetItemLocator()->GetCountInRow();
  ASSERT_GE(cols, 3);
  // Traced example: click 2 then shift 5 selects 2 to 5, and shift 0 then replaces that with 5
  // down to 0. The current item stays 2 throughout, because shift and ctrl clicks neither move it
  // nor raise events.
  const Case cases[] = {
      {"a click selects the tile", {{kClick, 3}}, {3}, 3, {{kChanging, -1, 3}, {kChanged, -1, 3}}},
      {"a click on the only selection raises nothing more",
       {{kClick, 3}, {kClick, 3}}, {3}, 3, {{kChanging, -1, 3}, {kChanged, -1, 3}}},
      {"ctrl adds and removes; no events",
       {{kClick, 2}, {kCtrl, 5}, {kCtrl, 7}, {kCtrl, 5}}, {2, 7}, 2, {{kChanging, -1, 2}, {kChanged, -1, 2}}},
      {"shift from the anchor, in that direction", {{kCtrl, 7}, {kShift, 3}}, {7, 6, 5, 4, 3}, -1, {}},
      {"shift with an empty selection changes nothing", {{kShift, 3}}, {}, -1, {}},
      {"a second shift extends from the first shift's tile",
       {{kClick, 2}, {kShift, 5}, {kShift, 0}}, {5, 4, 3, 2, 1, 0}, 2, {{kChanging, -1, 2}, {kChanged, -1, 2}}},
      {"a plain click reduces a multi-selection to its tile",
       {{kClick, 2}, {kCtrl, 4}, {kClick, 4}}, {4}, 4,
       {{kChanging, -1, 2}, {kChanged, -1, 2}, {kChanging, 2, 4}, {kChanged, 2, 4}}},
      {"a click on empty space empties the selection",
       {{kClick, 2}, {kCtrl, 3}, {kEmpty}}, {}, -1,
       {{kChanging, -1, 2}, {kChanged, -1, 2}, {kChanging, 2, -1}, {kChanged, 2, -1}}},
      {"a click on empty space with nothing current raises only 15100", {{kEmpty}}, {}, -1, {{kChanging, -1, -1}}},
      {"right arrow from no current item takes row 0", {{kKey, VK_RIGHT}}, {0}, 0, {}},
      {"left and up on row 0 do nothing", {{kKey, VK_RIGHT}, {kKey, VK_LEFT}, {kKey, VK_UP}}, {0}, 0, {}},
      {"left with no current item does nothing", {{kKey, VK_LEFT}}, {}, -1, {}},
      {"down moves one row of tiles", {{kKey, VK_RIGHT}, {kKey, VK_DOWN}}, {cols}, cols, {}},
      {"end goes to the last tile, home back to the first", {{kKey, VK_END}}, {199}, 199, {}},
      {"home after end", {{kKey, VK_END}, {kKey, VK_HOME}}, {0}, 0, {}},
      {"select all: no current item, every file row toggled", {{kClick, 9}, {kSelectAll}},
       [] {
         // Files start at row 2, so the expected list is 2 to 199 in the ascending order in which
         // the loop toggles them.
         std::vector<int> v;
         for (int i = 2; i < 200; ++i) v.push_back(i);
         return v;
       }(),
       -1, {{kChanging, -1, 9}, {kChanged, -1, 9}, {kChanging, 9, -1}, {kChanged, 9, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset passes FALSE to raise no notification. Scrolling to the top brings the low tiles
    // back after a case that ended at row 199, and the logs are cleared last so that nothing from
    // the reset is counted.
    tv->SetSel(-1, FALSE);
    tv->OnScroll(TRUE, SB_TOP, 0);
    events.clear();
    host->mouseNotices = 0;
    int mouseMessages = 0;
    for (const Step& s : c.steps) {
      switch (s.op) {
        // Each click counts as two mouse messages, press and release; key and select-all steps add
        // none.
        case kClick: ASSERT_TRUE(t::Click(tv->GetItemPanel(s.arg))); mouseMessages += 2; break;
        case kCtrl: ASSERT_TRUE(t::Click(tv->GetItemPanel(s.arg), MK_CONTROL)); mouseMessages += 2; break;
        case kShift: ASSERT_TRUE(t::Click(tv->GetItemPanel(s.arg), MK_SHIFT)); mouseMessages += 2; break;
        case kEmpty: ClickEmpty(); mouseMessages += 2; break;
        case kKey:
          // The key is sent to the host, so the view needs the focus to receive it.
          tv->SetFocus();
          ASSERT_TRUE(t::PressKey(host.get(), s.arg));
          break;
        case kSelectAll:
          // Emptying the selection first matters because ToggleSel flips: row 9, selected by the
          // earlier click, would otherwise drop out of the result. TRUE makes this step raise the
          // 9 to -1 events.
          tv->SetSel(-1, TRUE);
          for (int i = 0; i < adapter->getCount(); ++i)
            if (adapter->GetItems()[i].isDirectory != 1) adapter->ToggleSel(i);
          break;
      }
    }
    EXPECT_EQ(adapter->GetSelList(), c.selection);
    EXPECT_EQ(tv->GetSel(), c.current);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(host->mouseNotices, mouseMessages) << "WM_USER+10 after every mouse message";
    // The tiles on screen carry the check state exactly for the selected rows.
    for (int i = tv->GetFirstVisible(); i >= 0 && i < tv->GetVisibleEnd(); ++i) {
      const bool selected = std::find(c.selection.begin(), c.selection.end(), i) != c.selection.end();
      EXPECT_EQ(tv->GetItemPanel(i)->IsChecked() != 0, selected) << "tile " << i;
    }
  }
}

TEST_F(Selection, CheckStateFollowsTheSelectionListOnly) {
  ASSERT_TRUE(t::Click(tv->GetItemPanel(4)));
  ASSERT_TRUE(t::Click(tv->GetItemPanel(4), MK_CONTROL));
  EXPECT_TRUE(adapter->GetSelList().empty());
  EXPECT_EQ(tv->GetSel(), 4) << "still the current item";
  EXPECT_FALSE(tv->GetItemPanel(4)->IsChecked()) << "not selected: no check, so the context menu selects it anew";
}

TEST_F(Selection, EnterAndEscapeAndOtherKeysReachTheHost) {
  tv->SetFocus();
  // The cast gives the braced list a single element type, without which the loop would not
  // compile.
  for (int vk : {VK_RETURN, VK_ESCAPE, int('A')}) ASSERT_TRUE(t::PressKey(host.get(), vk));
  EXPECT_EQ(host->keys, (std::vector<int>{VK_RETURN, VK_ESCAPE, 'A'}));
  ASSERT_TRUE(t::PressKey(host.get(), VK_RIGHT));
  EXPECT_EQ(host->keys.size(), 3u) << "the view keeps the arrows";
}

TEST_F(Selection, ScrollingSendsTheVisibleRangeOnlyWhenThePositionMoves) {
  host->ranges.clear();
  const int line = tv->GetScrollLineSize(TRUE);
  const int cols = tv->GetItemLocator()->GetCountInRow();
  // One scroll line is one row of tiles, so with 4 columns three lines put tile 12 first. OnScroll
  // returns whether the position moved.
  ASSERT_TRUE(tv->OnScroll(TRUE, SB_THUMBPOSITION, line * 3));
  ASSERT_EQ(host->ranges.size(), 1u);
  EXPECT_EQ(host->ranges[0].first, 3 * cols);
  EXPECT_EQ(host->ranges[0].second, tv->GetVisibleEnd());
  EXPECT_GT(host->ranges[0].second, host->ranges[0].first);
  EXPECT_FALSE(tv->OnScroll(TRUE, SB_THUMBPOSITION, line * 3));
  EXPECT_EQ(host->ranges.size(), 1u) << "the same position sends nothing";
  ASSERT_TRUE(t::Wheel(tv, -120));
  EXPECT_EQ(host->ranges.size(), 4u) << "a notch is three lines, each a move";
  // Starting from the bottom forces the shorter data set to pull the position back to 0. The count
  // is taken after this scroll, which may itself send a range.
  tv->OnScroll(TRUE, SB_BOTTOM, 0);
  const size_t before = host->ranges.size();
  SetRows(Rows(10));
  EXPECT_EQ(tv->GetScrollPos(TRUE), 0);
  EXPECT_EQ(host->ranges.size(), before) << "the clamp of a data change sends none";
}

// A reload where rows move (a new folder sorts in front) keeps the same
// files selected; rows appended behind (paging) keep their indices; rows
// that are gone leave the selection.
TEST_F(Selection, ReloadMapsTheSelectionByPath) {
  std::vector<FileItem> rows = Rows(50);
  SetRows(rows);
  ASSERT_TRUE(t::Click(tv->GetItemPanel(3)));
  ASSERT_TRUE(t::Click(tv->GetItemPanel(7), MK_CONTROL));
  auto moved = rows;
  FileItem folder;
  folder.isDirectory = 1;
  folder.name = L"new";
  folder.remotePath = L"MyFiles/Doc/new";
  folder.bigIcon = L"skin_file_icon_b_foldertype";
  // Inserting at the front shifts every index by one: selected 3 and 7 become 4 and 8, and the
  // current item 3 becomes 4. Tile 3 now shows another file and must lose its check.
  moved.insert(moved.begin(), folder);
  SetRows(moved);
  EXPECT_EQ(adapter->GetSelList(), (std::vector<int>{4, 8})) << "f3.txt and f7.txt";
  EXPECT_EQ(tv->GetSel(), 4);
  EXPECT_TRUE(tv->GetItemPanel(4)->IsChecked());
  EXPECT_FALSE(tv->GetItemPanel(3)->IsChecked());

  auto paged = moved;
  // Rows 60 to 89 are used because their paths do not occur among the 50 already loaded, so
  // matching by path stays unambiguous.
  for (int i = 0; i < 30; ++i) paged.push_back(Rows(100)[60 + i]);
  SetRows(paged);
  EXPECT_EQ(adapter->GetSelList(), (std::vector<int>{4, 8})) << "a page appended keeps the indices";

  auto fewer = paged;
  // Index 8 is f7.txt because the folder occupies index 0.
  fewer.erase(fewer.begin() + 8);  // f7.txt deleted on the box
  SetRows(fewer);
  EXPECT_EQ(adapter->GetSelList(), (std::vector<int>{4}));
  SetRows(Rows(2));
  EXPECT_TRUE(adapter->GetSelList().empty());
  EXPECT_EQ(tv->GetSel(), -1);
}

// One changed row while hidden refreshes that row alone when shown; two
// changes (even of the same row) refresh the whole set.
TEST_F(Selection, ChangesWhileHiddenAreAppliedWhenShown) {
  // Counts how often a tile is filled while leaving the filling itself to the base class.
  struct CountingAdapter : CTileAdapter {
    int fills = 0;
    void getView(int position, SWindow* pItem, pugi::xml_node t) override {
      ++fills;
      CTileAdapter::getView(position, pItem, t);
    }
  };
  auto* counting = new CountingAdapter();
  ASSERT_TRUE(tv->SetAdapter(counting));
  // Drops the test's own reference; the one held by the view keeps `counting` usable below.
  counting->Release();
  counting->SetItems(Rows(100));
  counting->notifyDataSetChanged();
  const int visible = tv->GetVisibleCount();
  // More than two visible tiles are needed to tell a single-row refresh from a full one, and to
  // have row 1 on screen.
  ASSERT_GT(visible, 2);
  for (int changes : {1, 2}) {
    SCOPED_TRACE(changes);
    tv->SetVisible(FALSE);
    counting->fills = 0;
    // Selection carries over between the passes: the first toggle selects row 1, and the second
    // pass deselects and reselects it, so it ends checked both times.
    for (int k = 0; k < changes; ++k) counting->ToggleSel(1);
    EXPECT_EQ(counting->fills, 0) << "nothing is filled while hidden";
    tv->SetVisible(TRUE);
    EXPECT_EQ(counting->fills, changes == 1 ? 1 : visible);
    EXPECT_TRUE(tv->GetItemPanel(1)->IsChecked()) << "selected once, then twice more";
  }
}

}  // namespace
}  // namespace tiles
