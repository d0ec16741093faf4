// The main window's views offscreen with a real local file.db: the context
// menu table, the path bar (box names as text only), folders opened and left
// through the path bar, the selection (refused stale rows, cleared at a view
// switch, select-all of files only, nothing in list presentation).
#include <gtest/gtest.h>

#include <filesystem>

#include "DbFixture.h"
#include "MainWndFixture.h"
#include "SRadioEx.h"
#include "STileViewEx.h"
#include "TileAdapter.h"
#include "ViewMenus.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new mwtest::AppEnv);
using mwtest::PngDir;

TEST(TileMenu, ChosenByViewDepthSearchAndCounts) {
  struct Case {
    int view, depth;
    bool search;
    int b, f;
    const wchar_t* menu;  // nullptr: no menu
  } cases[] = {
      {5, 2, false, 0, 0, nullptr},
      {5, 1, false, 1, 0, nullptr},  // the root of My Space
      {5, 1, true, 1, 1, L"menu_tray_search"},
      {5, 2, false, 1, 1, L"menu_tray"},
      {5, 3, false, 1, 0, L"menu_tray_folder"},
      {5, 2, false, 3, 0, L"menu_tray_selmuli"},
      {5, 2, false, 3, 2, L"menu_tray_selmuli"},
      {5, 2, false, 3, 3, L"menu_tray_selmuli_file"},
      {5, 2, true, 3, 3, L"menu_tray_selmuli_file_search"},
      {6, 1, false, 2, 2, L"menu_tray_share"},
      {6, 1, false, 1, 0, L"menu_tray_share"},
      {6, 1, false, 2, 1, nullptr},
      {11, 1, false, 4, 1, L"menu_tray_recycle"},
      {10, 2, false, 1, 1, L"menu_tray_storage"},
      {10, 2, false, 1, 0, L"menu_tray_storage_folder"},
      {10, 2, false, 3, 3, L"menu_tray_storage_selmuli"},
      {10, 2, false, 3, 1, nullptr},
      {14, 1, false, 1, 1, L"menu_tray_pri"},
      {17, 1, false, 2, 2, L"menu_tray_selmuli_file_pri"},
  };
  for (const Case& c : cases) {
    const wchar_t* got = views::ChooseTileMenu(c.view, c.depth, c.search, c.b, c.f);
    std::wstring g = got ? got : L"(none)", e = c.menu ? c.menu : L"(none)";
    EXPECT_EQ(g, e) << "view " << c.view << " depth " << c.depth << " search " << c.search << " b " << c.b
                    << " f " << c.f;
  }
}

// Box folder names that are markup, quotes and separators.
const char* const kHostile[] = {"<iconbtn name=\"x\">&amp;", "Tom & \"Jerry\" 'q'", "a|b"};

struct Views : mwtest::Window {
  void SetUp() override {
    mwtest::Window::SetUp();
    std::string path = CTreeViewSpace::FileDbPath();
    fs::create_directories(fs::path(path).parent_path());
    DbBuilder b(path);
    for (const char* f : {"BackUp", "Doc", "Audio", "Video", "Image"}) b.Add(std::string("/Ftp/u1/MyFiles/") + f, 1);
    for (const char* h : kHostile) {
      std::string dir = std::string("/Ftp/u1/MyFiles/Video/") + h;
      b.Add(dir, 1);
      b.Add(dir + "/inner", 1);
      b.Add(dir + "/inner/clip.mp4", 0);
    }
    for (int i = 0; i < 4; ++i) b.Add("/Ftp/u1/MyFiles/Video/v" + std::to_string(i) + ".mp4", 0);
  }
  STileViewEx* Tiles() { return w->FindChildByName2<STileViewEx>(L"file_tile_view"); }
  SAdapterBaseEx* Adapter() { return Tiles()->GetAdapter(); }
  // The texts of the path bar's buttons, in order.
  std::vector<std::wstring> Bar() {
    std::vector<std::wstring> out;
    SWindow* bar = Child(L"btn_navi_home_window");
    for (SWindow* c = bar->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
      out.push_back(c->GetWindowText(TRUE).GetString());
    return out;
  }
  int RowNamed(const CString& name) {
    const auto& rows = w->m_treeViewSpace.ItemList();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].name == name) return static_cast<int>(i);
    return -1;
  }
  void Click(SWindow* b) {
    EventCmd e(b);
    b->FireEvent(e);
  }
};

TEST_F(Views, HostileFolderNamesAreButtonTextsAndThePathBarLeadsBack) {
  w->OnFileTypeRadioSwitch(20000);
  EXPECT_EQ(w->m_currentViewType, 5);
  EXPECT_EQ(w->m_selectedViewType, 0);
  EXPECT_EQ(Bar(), std::vector<std::wstring>{L"Video"}) << "the category view holds only its title";
  for (const char* h : kHostile) {
    w->OnFileTypeRadioSwitch(20000);
    CString name = CString(CStringA(h));
    int row = RowNamed(name);
    ASSERT_GE(row, 0) << h;
    w->OpenCurrentDir(row);
    EXPECT_EQ(w->m_treeViewSpace.GetDepth(), 3);
    EXPECT_EQ(w->m_treeViewSpace.GetCount(), 1) << "the folder's own child";
    std::vector<std::wstring> bar = Bar();
    ASSERT_EQ(bar.size(), 2u) << h << ": one button per level, no control made from the name";
    EXPECT_EQ(bar[1], std::wstring(L" ") + name.GetString() + L" >");
    EXPECT_EQ(Child(L"x"), nullptr);
    // Deeper, then back to the category through its button.
    w->OpenCurrentDir(0);
    EXPECT_EQ(Bar().size(), 3u);
    EXPECT_EQ(w->m_treeViewSpace.GetCount(), 1);
    Click(Child(L"childBtn_0"));
    EXPECT_EQ(w->m_treeViewSpace.GetCurrentFolder(), CString(L"MyFiles/Video"));
    EXPECT_EQ(w->m_treeViewSpace.GetDepth(), 2);
    EXPECT_EQ(w->m_treeViewSpace.GetCount(), 7);
  }
  w->OnFileTypeRadioSwitch(20000);
  w->OpenCurrentDir(RowNamed(L"Tom & \"Jerry\" 'q'"));
  Pump();
  EXPECT_TRUE(Visible(L"file_tile_view"));
  EXPECT_EQ(Tiles()->GetAdapter()->getCount(), 1);
  EXPECT_TRUE(t::SavePng(w.get(), (PngDir() + "/views_1024_breadcrumb.png").c_str()));
}

TEST_F(Views, MySpaceRootButtonAndFolderDepths) {
  w->OnFileTypeRadioSwitch(20005);
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 5);
  w->OpenCurrentDir(RowNamed(L"Video"));
  EXPECT_EQ(w->m_treeViewSpace.GetDepth(), 2);
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 7);
  EXPECT_EQ(Bar(), (std::vector<std::wstring>{L"Space >", L" Video >"}));
  w->OpenCurrentDir(RowNamed(L"v0.mp4"));  // a file opens no folder
  EXPECT_EQ(w->m_treeViewSpace.GetDepth(), 2);
}

TEST_F(Views, StaleSelectionIsRefusedAndAViewSwitchClearsIt) {
  w->OnFileTypeRadioSwitch(20000);
  ASSERT_EQ(w->m_treeViewSpace.GetCount(), 7);
  Adapter()->ToggleSel(1);
  Adapter()->ToggleSel(6);
  EXPECT_EQ(w->GetSelectList().size(), 2u);
  // The model's list is replaced by a shorter one behind the tiles' back.
  w->m_treeViewSpace.ItemList().resize(3);
  std::vector<FileItem> sel = w->GetSelectList();
  ASSERT_EQ(sel.size(), 1u) << "row 6 is gone: refused, never clamped to the last row";
  EXPECT_EQ(sel[0].name, w->m_treeViewSpace.ItemList()[1].name);
  w->OnFileTypeRadioSwitch(20000);
  EXPECT_EQ(Adapter()->GetSelCount(), 0);
  EXPECT_TRUE(w->GetSelectList().empty());
}

TEST_F(Views, SelectAllTakesFilesOnlyAndListPresentationSelectsNothing) {
  w->OnFileTypeRadioSwitch(20000);
  Child(L"space_select_all")->SetCheck(TRUE);
  w->OnSelectAll();
  EXPECT_EQ(w->GetSelectList().size(), 4u);
  EXPECT_EQ(w->GetSelectFileList().size(), 4u);
  Child(L"space_select_all")->SetCheck(FALSE);
  w->OnSelectAll();
  EXPECT_TRUE(w->GetSelectList().empty());
  Adapter()->ToggleSel(0);
  w->OnFileViewModeSwitch();
  EXPECT_EQ(w->m_bTileMode, 0);
  EXPECT_FALSE(Visible(L"file_tile_view"));
  EXPECT_TRUE(w->GetSelectList().empty());
  EXPECT_EQ(Child(L"btn_navi_left_wnd")->GetAttribute(L"skin"), SStringW(L"skin_navi_list"));
  w->OnFileViewModeSwitch();
  EXPECT_TRUE(Visible(L"file_tile_view"));
}

TEST_F(Views, RefreshAsksForTheViewsOwnDataNeverFileDbOverAPage) {
  CurrentDevice();
  struct Case {
    int view;
    bool fileDb;
  } cases[] = {{7, false}, {8, false}, {9, false}, {12, false}, {14, false}, {5, true}, {11, true}};
  for (const Case& c : cases) {
    w->OnFileTypeRadioSwitch(20000 + c.view);
    started.clear();
    w->OnRefreshView();
    int fileDb = 0;
    for (const TransferRequest& r : started)
      if (r.remote.find("file.db") != std::string::npos || r.tunnelRemote.find("file.db") != std::string::npos) ++fileDb;
    EXPECT_EQ(fileDb, c.fileDb ? 1 : 0) << "view " << c.view;
  }
}

TEST_F(Views, AFreshFileDbNeverReplacesThePrivateList) {
  CurrentDevice();
  for (int v = 13; v <= 17; ++v) {
    w->OnFileTypeRadioSwitch(20000 + v);
    FileItem row;
    row.name = L"secret.jpg";
    w->m_treeViewSpace.ItemList() = {row};
    started.clear();
    w->m_treeViewSpace.RefreshFileDB();
    ASSERT_EQ(started.size(), 1u);
    {
      fs::create_directories(fs::path(started[0].local).parent_path());
      DbBuilder b(started[0].local);
      b.Add("/Ftp/u1/MyFiles/Video", 1);
    }
    char* text = CZuWndMgr::NewMessageText("file.db");
    w->SendMessageW(WM_USER + 9, reinterpret_cast<WPARAM>(text), MakeFileReturnParam(nextId - 1, kXferStateDone));
    ASSERT_EQ(w->m_treeViewSpace.GetCount(), 1) << "view " << v;
    EXPECT_EQ(w->m_treeViewSpace.ItemList()[0].name, CString(L"secret.jpg")) << "view " << v;
  }
}

TEST_F(Views, PagingHandsTheTilesEachPageOnceAndInOrder) {
  {
    DbBuilder b(CTreeViewSpace::FileDbPath());
    for (int i = 0; i < 2500; ++i) b.Add("/Ftp/u1/MyFiles/Doc/d" + std::to_string(i) + ".txt", 0);
  }
  w->OnFileTypeRadioSwitch(20003);
  ASSERT_EQ(w->m_treeViewSpace.GetCount(), 1000);
  Adapter()->ToggleSel(5);
  auto* a = dynamic_cast<CTileAdapter*>(Adapter());
  ASSERT_TRUE(a);
  for (int tick = 0; tick < 3; ++tick) {
    t::FireTimer(w.get(), kTimerPaging);
    const auto& rows = w->m_treeViewSpace.ItemList();
    ASSERT_EQ(a->GetItems().size(), rows.size()) << "tick " << tick;
    for (size_t i = 0; i < rows.size(); i += 97) EXPECT_EQ(a->GetItems()[i].remotePath, rows[i].remotePath);
    EXPECT_EQ(a->GetItems().back().remotePath, rows.back().remotePath);
  }
  EXPECT_EQ(a->GetItems().size(), 2500u);
  EXPECT_FALSE(w->HasTimer(kTimerPaging));
  EXPECT_EQ(Adapter()->GetSelList(), std::vector<int>{5}) << "the selection keeps its row across pages";
}

// Texts of a menu template's items.
std::vector<std::wstring> MenuTexts(const SMenu& m) {
  std::vector<std::wstring> out;
  for (const auto& i : m.Items()) out.push_back(i.text.GetString());
  return out;
}

TEST_F(Views, RightClickOnAnUnselectedTileSelectsItAloneAndShowsTheSingleMenu) {
  std::vector<std::vector<std::wstring>> shown;
  SetMenuHook([&](const SMenu& m) {
    shown.push_back(MenuTexts(m));
    return 0u;
  });
  w->OnFileTypeRadioSwitch(20000);
  Pump();
  int file = RowNamed(L"v0.mp4");
  ASSERT_GE(file, 0);
  for (int i = 0; i < w->m_treeViewSpace.GetCount(); ++i)
    if (i != file && Adapter()->GetSelCount() < 3) Adapter()->ToggleSel(i);
  SItemPanel* panel = Tiles()->GetItemPanel(file);
  ASSERT_TRUE(panel);
  CRect rc = panel->GetWindowRect();
  EventCtxMenu e(Tiles());
  e.pt = POINT{rc.CenterPoint().x, rc.CenterPoint().y};
  w->OnFileTileViewCtxMenu(&e);
  EXPECT_EQ(Adapter()->GetSelList(), std::vector<int>{file});
  SMenu single;
  ASSERT_TRUE(single.LoadMenu(L"menu_tray", L"Smenu"));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], MenuTexts(single));
  // Empty space with nothing selected: no menu.
  Adapter()->ClearSel();
  e.pt = POINT{rc.left + 2000, rc.top + 2000};
  w->OnFileTileViewCtxMenu(&e);
  EXPECT_EQ(shown.size(), 1u);
  SetMenuHook(nullptr);
}

TEST_F(Views, ShareViewWaitsForTheFirstCopyThenShowsTheRememberedTabAtOnce) {
  CurrentDevice("bob");
  w->OnFileTypeRadioSwitch(20006);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 0) << "nothing until the fresh shared.db";
  {
    fs::create_directories(fs::path(started[0].local).parent_path());
    DbBuilder b(started[0].local);
    b.Add("/Ftp/bob/MyFiles/Doc/a.txt", 0, "normal", "bob");
    b.Add("/Ftp/carol/MyFiles/Video/b.mp4", 0, "normal", "carol");
    b.Add("/Ftp/a|b/MyFiles/c.txt", 0, "normal", "a|b");
  }
  char* text = CZuWndMgr::NewMessageText("shared.db");
  w->SendMessageW(WM_USER + 9, reinterpret_cast<WPARAM>(text), MakeFileReturnParam(nextId - 1, kXferStateDone));
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 3) << "the share space: a folder per owner";
  EXPECT_TRUE(Visible(L"wnd_share_tabs"));
  w->OnShowMyShare();
  EXPECT_EQ(w->m_bShareSpaceTab, 0);
  ASSERT_EQ(w->m_treeViewSpace.GetCount(), 1);
  EXPECT_EQ(w->m_treeViewSpace.ItemList()[0].name, CString(L"a.txt"));
  EXPECT_TRUE(Visible(L"wnd_main_myshare"));
  // Later visits: my shares at once from the old copy, and a fresh fetch.
  w->OnFileTypeRadioSwitch(20005);
  started.clear();
  w->OnFileTypeRadioSwitch(20006);
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 1);
  Pump();
  EXPECT_TRUE(t::SavePng(w.get(), (PngDir() + "/views_1024_myshare.png").c_str()));
}

TEST_F(Views, SearchInMySpaceAndInTheShareSpace) {
  // The files of the whole space whose names hold the text; LIKE's own
  // characters match only themselves.
  struct Case {
    const wchar_t* text;
    int rows;
  } cases[] = {{L"v", 4}, {L"%", 0}, {L"_", 0}, {L"clip", 3}};
  for (const Case& c : cases) {
    w->OnFileTypeRadioSwitch(20005);
    Child(L"edit_search_content")->SetWindowText(c.text);
    w->OnSearch();
    EXPECT_EQ(w->m_bSearching, 1);
    EXPECT_EQ(w->m_treeViewSpace.GetCount(), c.rows) << CStringWToChar(c.text, 1).GetString();
  }
  std::string shared = CTreeViewSpace::SharedDbPath();
  {
    DbBuilder b(shared);
    b.Add("/Ftp/bob/MyFiles/Doc/report.txt", 0, "normal", "bob");
    b.Add("/Ftp/carol/MyFiles/Doc/notes.txt", 0, "normal", "carol");
  }
  w->m_bWaitSharedDb = 0;
  w->OnFileTypeRadioSwitch(20006);
  w->OnShowShareSpace();
  ASSERT_EQ(w->m_treeViewSpace.GetCount(), 2);
  Child(L"edit_search_content")->SetWindowText(L"car");
  w->OnSearch();
  ASSERT_EQ(w->m_treeViewSpace.GetCount(), 1);
  EXPECT_EQ(w->m_treeViewSpace.ItemList()[0].name, CString(L"carol"));
}

}  // namespace
