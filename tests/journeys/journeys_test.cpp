// The journeys of a user through the whole program, on this binary's road
// to the emulated box (the LAN or the tunnel): the program's own start-up,
// then only what a user does.  JOURNEY_SUITE names the road (LanJourneys,
// TunnelJourneys).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DevicesListDlg.h"
#include "Journey.h"
#include "LoginDlg.h"
#include "MainDlg.h"
#include "RememberedAccounts.h"
#include "STestHarness.h"
#include "TileAdapter.h"
#include "LanRouting.h"
#include "ZuCmd.h"

using namespace SOUI;
namespace t = SOUI::test;
using journey::Journey;
using journey::kErin;
using journey::kFinn;
namespace fs = std::filesystem;

namespace {

std::wstring W(const char* s) { return CharToCStringW(s, 1).GetString(); }

// First run, then sign-out and another user of the same box: the account
// that is not remembered goes through the scan login, the device list
// shows the box, a click opens the main window on My Space with the user's
// folders; after the sign-out the next user sees nothing of the first.
TEST(JOURNEY_SUITE, FirstRunThenAnotherUserOfTheSameBox) {
  Journey j(journey::TheRoad().Lan() ? "lan-first" : "tunnel-first");
  ASSERT_TRUE(j.Start());
  j.Picture(j.Login(), "login");
  EXPECT_TRUE(GetRememberedUsers().empty());

  ASSERT_TRUE(j.FirstSignIn(kErin));
  CDevicesListDlg* list = j.DevicesList();
  ASSERT_EQ(zunet_device_count(), 1);
  ASSERT_EQ(list->GetAdapter()->getCount(), 1);
  EXPECT_EQ(list->GetAdapter()->GetItem(0).deviceName, SStringW(L"Zova at home"));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();
  EXPECT_EQ(w->m_currentViewType, 5);  // My Space
  EXPECT_EQ(j.Listed(), (std::set<std::wstring>{L"Audio", L"BackUp", L"Doc", L"Image", L"Video"}));
  EXPECT_EQ(zuutilcpp_isLanDeviceFound() != 0, j.road().Lan());
  ASSERT_TRUE(t::PumpUntil([] { return !GetRememberedUsers().empty(); }));
  EXPECT_EQ(GetRememberedUsers()[0].userName, CString(L"erin@example.com"));
  j.Picture(w, "my_space");
  t::Click(w->FindChildByID(20003));
  ASSERT_TRUE(t::PumpUntil([&] { return j.Listed().count(W(kErin.ownFile)) == 1; }, 60000))
      << "Doc of erin lists " << j.Listed().size();

  // Sign-out, back to the login window, and the other account.
  ASSERT_TRUE(j.SignOut());
  EXPECT_EQ(zup2p_if_is_logged_in(), 0);
  EXPECT_TRUE(j.Listed().empty());
  ASSERT_TRUE(j.BackToLogin());
  ASSERT_TRUE(j.FirstSignIn(kFinn));
  ASSERT_TRUE(j.Connect());
  EXPECT_EQ(j.Listed(), (std::set<std::wstring>{L"Audio", L"BackUp", L"Doc", L"Image", L"Video"}));
  t::Click(w->FindChildByID(20003));
  ASSERT_TRUE(t::PumpUntil([&] { return j.Listed().count(W(kFinn.ownFile)) == 1; }, 60000));
  EXPECT_EQ(j.Listed().count(W(kErin.ownFile)), 0u);
  for (const auto& b : j.Boxes()) ADD_FAILURE() << "a message box: " << CStringWToChar(b.text.c_str(), 1).GetString();
}

}  // namespace

namespace {

bool IsRed(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 90 && GetBValue(c) < 90; }

// The tile of the file area named `name`, or null.
SItemPanel* TileOf(CMainDlg* w, const wchar_t* name) {
  auto* tv = w->FindChildByName2<STileView>(L"file_tile_view");
  auto* a = tv ? dynamic_cast<CTileAdapter*>(tv->GetAdapter()) : nullptr;
  if (!a) return nullptr;
  for (size_t i = 0; i < a->GetItems().size(); ++i)
    if (a->GetItems()[i].name == name) return tv->GetItemPanel(static_cast<int>(i));
  return nullptr;
}

// The navigation bar's button of a view (My Space and the external storage
// have names, the others their view's command id).
SWindow* Nav(CMainDlg* w, int id) {
  if (id == 20005) return w->FindChildByName(L"iconbtn_my_space_set");
  if (id == 20010) return w->FindChildByName(L"iconbtn_storage");
  return w->FindChildByID(id);
}

// What the tile's picture shows in its middle.
COLORREF TileCentre(CMainDlg* w, SItemPanel* tile) {
  CRect rc = tile->FindChildByName(L"tile_item_img")->GetWindowRect();
  return t::PixelAt(w, rc.CenterPoint().x, rc.CenterPoint().y);
}

// Every view of the navigation bar, then My Space, a folder of more rows
// than a page, a search, and the pictures' thumbnails in their tiles.
TEST(JOURNEY_SUITE, EveryViewAPagedFolderASearchAndThumbnails) {
  Journey j(journey::TheRoad().Lan() ? "lan-browse" : "tunnel-browse");
  ASSERT_TRUE(j.Start());
  // erin's Doc gains a folder of more rows than a page (1000), her Image a
  // few red pictures.
  const std::string home = j.road().BoxDir() + "/root/sda1/Ftp/" + kErin.user + "/MyFiles";
  constexpr int kRows = 2300, kPictures = 6;
  fs::create_directories(home + "/Doc/Many");
  for (int i = 0; i < kRows; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/Doc/Many/row-%04d.txt", i);
    std::ofstream(home + name) << i;
  }
  ASSERT_EQ(system(("/usr/bin/convert -size 100x80 xc:'#E53935' png:'" + home + "/Image/red-0.png'").c_str()), 0);
  for (int i = 1; i < kPictures; ++i)
    fs::copy_file(home + "/Image/red-0.png", home + "/Image/red-" + std::to_string(i) + ".png");
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();

  // Every view; the private space asks for its password (cancelled).
  for (int id : {20000, 20001, 20002, 20003, 20004, 20013, 20006, 20007, 20012, 20008, 20009, 20010, 20011, 20005}) {
    SWindow* nav = Nav(w, id);
    ASSERT_TRUE(nav) << id;
    t::Click(nav);
    t::PumpUntil([] { return false; }, 200);
    ASSERT_TRUE(IsWindowVisible(w->m_hWnd)) << "view " << id;
  }
  EXPECT_EQ(w->m_currentViewType, 5);

  // The pictures: each tile on screen gets its thumbnail.
  t::Click(w->FindChildByID(20002));
  ASSERT_TRUE(t::PumpUntil([&] { return j.Listed().count(L"red-5.png") == 1; }, 60000)) << j.Listed().size();
  bool shown = t::PumpUntil(
      [&] {
        for (int i = 0; i < kPictures; ++i) {
          SItemPanel* tile = TileOf(w, W(("red-" + std::to_string(i) + ".png").c_str()).c_str());
          if (!tile || !IsRed(TileCentre(w, tile))) return false;
        }
        return true;
      },
      60000);
  j.Picture(w, "thumbnails");
  EXPECT_TRUE(shown) << "the red pictures' tiles show their thumbnails";

  // My Space, Doc, the large folder: page after page until every row.
  t::Click(Nav(w, 20005));
  ASSERT_TRUE(t::PumpUntil([&] { return TileOf(w, L"Doc") != nullptr; }, 30000));
  t::DoubleClick(TileOf(w, L"Doc"));
  ASSERT_TRUE(t::PumpUntil([&] { return TileOf(w, L"Many") != nullptr; }, 30000));
  t::DoubleClick(TileOf(w, L"Many"));
  ASSERT_TRUE(t::PumpUntil([&] { return w->m_treeViewSpace.GetCount() == kRows; }, 60000))
      << w->m_treeViewSpace.GetCount() << " of " << kRows;
  EXPECT_EQ(j.Listed().count(L"row-2299.txt"), 1u);
  j.Picture(w, "large_folder");

  // A search typed into the search box.
  t::TypeText(w->FindChildByName(L"edit_search_content"), L"row-12");
  t::Click(w->FindChildByName(L"btn_navi_search"));
  ASSERT_TRUE(t::PumpUntil([&] { return j.Listed().size() == 100; }, 30000)) << j.Listed().size();  // row-1200 to row-1299
  for (const std::wstring& n : j.Listed()) EXPECT_EQ(n.rfind(L"row-12", 0), 0u) << CStringWToChar(n.c_str(), 1).GetString();
  for (const auto& b : j.Boxes()) ADD_FAILURE() << "a message box: " << CStringWToChar(b.text.c_str(), 1).GetString();
}

}  // namespace
