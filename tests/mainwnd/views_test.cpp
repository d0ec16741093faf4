// The main window's views offscreen with a real local file.db: the context
// menu table, the path bar (box names as text only), folders opened and left
// through the path bar, the selection (refused stale rows, cleared at a view
// switch, select-all of files only, nothing in list presentation).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DbFixture.h"
#include "FileKind.h"
#include "MainWndFixture.h"
#include "SRadioEx.h"
#include "STileViewEx.h"
#include "TileAdapter.h"
#include "ViewMenus.h"
#include "views_driver.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

// Registered while statics are initialised, before the tests run. googletest takes ownership of
// the environment, so nothing here deletes it; the pointer only gives the call a place at
// namespace scope.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new mwtest::AppEnv);
using mwtest::PngDir;

// Each row of the table is one call of views::ChooseTileMenu. In view 5 at depth 2, counts 3 and 3
// give the menu for files, while 3 and 2 fall back to menu_tray_selmuli. Views 6 and 10 give no
// menu at all for unequal counts above one, such as 2 and 1 or 3 and 1.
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
    // A wstring must not be built from a null pointer, so no menu becomes "(none)" on both sides.
    // The comparison then also covers the nullptr rows and a failure prints something readable.
    std::wstring g = got ? got : L"(none)", e = c.menu ? c.menu : L"(none)";
    EXPECT_EQ(g, e) << "view " << c.view << " depth " << c.depth << " search " << c.search << " b " << c.b
                    << " f " << c.f;
  }
}

// Box folder names that are markup, quotes and separators.
const char* const kHostile[] = {"<iconbtn name=\"x\">&amp;", "Tom & \"Jerry\" 'q'", "a|b"};

// Fixture with a file.db on disk. MyFiles holds five folders, and Video holds seven rows: the
// three folders of kHostile and the files v0.mp4 to v3.mp4. Each kHostile folder holds only
// "inner", which holds only clip.mp4. The counts 5, 7, 4 and 3 in the tests come from this tree,
// so a change here moves them.
struct Views : mwtest::Window {
  void SetUp() override {
    // The base goes first because it provides w, on which the driver below is built.
    mwtest::Window::SetUp();
    std::string path = CTreeViewSpace::FileDbPath();
    fs::create_directories(fs::path(path).parent_path());
    // The second argument of Add tells a folder (1) from a file (0).
    DbBuilder b(path);
    for (const char* f : {"BackUp", "Doc", "Audio", "Video", "Image"}) b.Add(std::string("/Ftp/u1/MyFiles/") + f, 1);
    for (const char* h : kHostile) {
      std::string dir = std::string("/Ftp/u1/MyFiles/Video/") + h;
      b.Add(dir, 1);
      b.Add(dir + "/inner", 1);
      b.Add(dir + "/inner/clip.mp4", 0);
    }
    for (int i = 0; i < 4; ++i) b.Add("/Ftp/u1/MyFiles/Video/v" + std::to_string(i) + ".mp4", 0);
    // The player and the desktop's application are stubs that record.
    d = std::make_unique<viewsdrive::Driver>(*w);
  }
  // The driver was built on *w, so it is destroyed before the base takes the window down.
  void TearDown() override {
    d.reset();
    mwtest::Window::TearDown();
  }
  std::unique_ptr<viewsdrive::Driver> d;
  STileViewEx* Tiles() { return w->FindChildByName2<STileViewEx>(L"file_tile_view"); }
  // Fetched anew at each call, so a test always talks to the adapter the tiles hold at that
  // moment.
  SAdapterBaseEx* Adapter() { return Tiles()->GetAdapter(); }
  // The texts of the path bar's buttons, in order.
  std::vector<std::wstring> Bar() {
    // Walks the children in sibling order, so out[0] is the leftmost level. A bar without children
    // gives an empty vector.
    std::vector<std::wstring> out;
    SWindow* bar = Child(L"btn_navi_home_window");
    for (SWindow* c = bar->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
      out.push_back(c->GetWindowText(TRUE).GetString());
    return out;
  }
  // Returns the first row whose name matches exactly, or -1. The index holds only for the present
  // listing: after another folder or view is opened it has to be looked up again.
  int RowNamed(const CString& name) {
    const auto& rows = w->m_treeViewSpace.ItemList();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].name == name) return static_cast<int>(i);
    return -1;
  }
  // Sends the command event straight to the control, with no mouse position or hit test involved,
  // so the button need not be on screen.
  void Click(SWindow* b) {
    EventCmd e(b);
    b->FireEvent(e);
  }
};

TEST_F(Views, HostileFolderNamesAreButtonTextsAndThePathBarLeadsBack) {
  // Id 20000 is a category: it shares view type 5 with My Space (20005) and is told apart by
  // m_selectedViewType.
  w->OnFileTypeRadioSwitch(20000);
  EXPECT_EQ(w->m_currentViewType, 5);
  EXPECT_EQ(w->m_selectedViewType, 0);
  EXPECT_EQ(Bar(), std::vector<std::wstring>{L"Video"}) << "the category view holds only its title";
  for (const char* h : kHostile) {
    // Each pass starts from the category again, because RowNamed searches the listing shown at
    // that moment.
    w->OnFileTypeRadioSwitch(20000);
    // The names are plain ASCII, so the conversion from char gives the same text under any code
    // page.
    CString name = CString(CStringA(h));
    int row = RowNamed(name);
    ASSERT_GE(row, 0) << h;
    w->OpenCurrentDir(row);
    EXPECT_EQ(w->m_treeViewSpace.GetDepth(), 3);
    EXPECT_EQ(w->m_treeViewSpace.GetCount(), 1) << "the folder's own child";
    std::vector<std::wstring> bar = Bar();
    ASSERT_EQ(bar.size(), 2u) << h << ": one button per level, no control made from the name";
    // The name stands between a blank and " >" with nothing escaped or dropped: "a|b" gives " a|b
    // >".
    EXPECT_EQ(bar[1], std::wstring(L" ") + name.GetString() + L" >");
    // The first name spells out an iconbtn called x. Had it been read as layout markup, a child of
    // that name would now exist.
    EXPECT_EQ(Child(L"x"), nullptr);
    // Deeper, then back to the category through its button.
    w->OpenCurrentDir(0);
    // Category, folder and "inner" make three buttons, and the one row left is clip.mp4.
    EXPECT_EQ(Bar().size(), 3u);
    EXPECT_EQ(w->m_treeViewSpace.GetCount(), 1);
    // childBtn_0 is the button of the category itself, so one click climbs two levels, from depth
    // 4 to depth 2, and the seven rows of Video are listed again.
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
  // Only the five folders directly under MyFiles are listed, not what lies below them.
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 5);
  w->OpenCurrentDir(RowNamed(L"Video"));
  EXPECT_EQ(w->m_treeViewSpace.GetDepth(), 2);
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 7);
  // The root's button reads "Space" while it stands alone and gains " >" once a level follows it.
  EXPECT_EQ(Bar(), (std::vector<std::wstring>{L"Space >", L" Video >"}));
  w->OpenCurrentDir(RowNamed(L"v0.mp4"));  // a file opens no folder
  EXPECT_EQ(w->m_treeViewSpace.GetDepth(), 2);
}

TEST_F(Views, StaleSelectionIsRefusedAndAViewSwitchClearsIt) {
  w->OnFileTypeRadioSwitch(20000);
  ASSERT_EQ(w->m_treeViewSpace.GetCount(), 7);
  // Row 6 is the last of the seven. After the cut to three rows below, row 1 is still valid and
  // row 6 points past the end.
  Adapter()->ToggleSel(1);
  Adapter()->ToggleSel(6);
  EXPECT_EQ(w->GetSelectList().size(), 2u);
  // The model's list is replaced by a shorter one behind the tiles' back.
  w->m_treeViewSpace.ItemList().resize(3);
  // The adapter was not told of the cut and still holds 1 and 6, so GetSelectList has to check
  // each index against the present list.
  std::vector<FileItem> sel = w->GetSelectList();
  ASSERT_EQ(sel.size(), 1u) << "row 6 is gone: refused, never clamped to the last row";
  EXPECT_EQ(sel[0].name, w->m_treeViewSpace.ItemList()[1].name);
  // The same view is chosen again: even a switch that ends where it began drops the selection.
  w->OnFileTypeRadioSwitch(20000);
  EXPECT_EQ(Adapter()->GetSelCount(), 0);
  EXPECT_TRUE(w->GetSelectList().empty());
}

TEST_F(Views, SelectAllTakesFilesOnlyAndListPresentationSelectsNothing) {
  w->OnFileTypeRadioSwitch(20000);
  // OnSelectAll is called directly, so the check box is set by hand first; its state decides
  // between selecting and clearing.
  Child(L"space_select_all")->SetCheck(TRUE);
  w->OnSelectAll();
  // Video has three folders and four files. Only the files are taken, so both lists have the same
  // size.
  EXPECT_EQ(w->GetSelectList().size(), 4u);
  EXPECT_EQ(w->GetSelectFileList().size(), 4u);
  Child(L"space_select_all")->SetCheck(FALSE);
  w->OnSelectAll();
  EXPECT_TRUE(w->GetSelectList().empty());
  // A row is selected before the change of presentation, so the empty list below does not come
  // from having had nothing to select.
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
  // The tests that look at started set a current device first; the others work on the local
  // database alone.
  CurrentDevice();
  struct Case {
    int view;
    bool fileDb;
  } cases[] = {{7, false}, {8, false}, {9, false}, {12, false}, {14, false}, {5, true}, {11, true}};
  for (const Case& c : cases) {
    w->OnFileTypeRadioSwitch(20000 + c.view);
    // Cleared after the switch, since entering a view can itself start a transfer. Only what
    // OnRefreshView asks for is counted.
    started.clear();
    w->OnRefreshView();
    int fileDb = 0;
    // The path may stand in either field. The "or" counts a request once even if both hold it.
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
    // The private list is put in place by hand, so the test needs no private listing from the
    // device.
    w->m_treeViewSpace.ItemList() = {row};
    started.clear();
    // Started from within the private view, so the copy arrives while that view is still shown.
    w->m_treeViewSpace.RefreshFileDB();
    ASSERT_EQ(started.size(), 1u);
    {
      // Plays the part of the download: the database is put where the request said it would be
      // stored.
      fs::create_directories(fs::path(started[0].local).parent_path());
      // The builder lives in its own block, so it is destroyed before the window is told that the
      // file has arrived.
      DbBuilder b(started[0].local);
      b.Add("/Ftp/u1/MyFiles/Video", 1);
    }
    char* text = CZuWndMgr::NewMessageText("file.db");
    // The starter hands out nextId++, so nextId - 1 is the id of the latest transfer: with nextId
    // at 7 the transfer gets 7 and nextId becomes 8. This holds only while no other transfer
    // starts in between.
    w->SendMessageW(WM_USER + 9, reinterpret_cast<WPARAM>(text), MakeFileReturnParam(nextId - 1, kXferStateDone));
    ASSERT_EQ(w->m_treeViewSpace.GetCount(), 1) << "view " << v;
    // The new database also holds a single row, so the count alone could not tell the two lists
    // apart; the name does.
    EXPECT_EQ(w->m_treeViewSpace.ItemList()[0].name, CString(L"secret.jpg")) << "view " << v;
  }
}

TEST_F(Views, PagingHandsTheTilesEachPageOnceAndInOrder) {
  {
    DbBuilder b(CTreeViewSpace::FileDbPath());
    for (int i = 0; i < 2500; ++i) b.Add("/Ftp/u1/MyFiles/Doc/d" + std::to_string(i) + ".txt", 0);
  }
  w->OnFileTypeRadioSwitch(20003);
  // The first page of 1000 comes with the switch itself, before any timer tick.
  ASSERT_EQ(w->m_treeViewSpace.GetCount(), 1000);
  // Selected while only the first page is there, to see at the end that adding rows leaves the
  // index alone.
  Adapter()->ToggleSel(5);
  // The pointer is kept across the ticks, so the test relies on paging adding to this adapter and
  // not putting a new one in its place.
  auto* a = dynamic_cast<CTileAdapter*>(Adapter());
  ASSERT_TRUE(a);
  // Two ticks bring the 2500 rows to 2000 and then 2500. The third leaves room for a tick that
  // finds nothing more and stops the timer.
  for (int tick = 0; tick < 3; ++tick) {
    t::FireTimer(w.get(), kTimerPaging);
    const auto& rows = w->m_treeViewSpace.ItemList();
    // An assertion and not an expectation, because the loop below indexes the tiles' items with
    // the model's row numbers.
    ASSERT_EQ(a->GetItems().size(), rows.size()) << "tick " << tick;
    // Samples every 97th row. As 97 does not divide 1000, the samples fall at different places in
    // each page; the last row is checked on its own.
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
    // The texts are copied out during the call, so nothing refers to the menu object afterwards.
    shown.push_back(MenuTexts(m));
    return 0u;
  });
  w->OnFileTypeRadioSwitch(20000);
  // The tiles have to be laid out before a panel and its rectangle can be asked for.
  Pump();
  int file = RowNamed(L"v0.mp4");
  ASSERT_GE(file, 0);
  // Up to three other rows are selected first. If the right click kept them, the menu for several
  // rows would appear instead of the single one.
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
  // The expected texts come from the template itself, so a change of wording in the menu does not
  // break the test. menu_tray is the choice for one file at depth 2 without a search.
  ASSERT_TRUE(single.LoadMenu(L"menu_tray", L"Smenu"));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], MenuTexts(single));
  // Empty space with nothing selected: no menu.
  Adapter()->ClearSel();
  // A point 2000 pixels right of and below the tile's corner, far from the tiles.
  e.pt = POINT{rc.left + 2000, rc.top + 2000};
  w->OnFileTileViewCtxMenu(&e);
  EXPECT_EQ(shown.size(), 1u);
  // The hook refers to the local variable shown, so it must be gone before the test returns.
  SetMenuHook(nullptr);
}

TEST_F(Views, ShareViewWaitsForTheFirstCopyThenShowsTheRememberedTabAtOnce) {
  CurrentDevice("bob");
  w->OnFileTypeRadioSwitch(20006);
  // Entering the share view starts the fetch by itself.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 0) << "nothing until the fresh shared.db";
  {
    fs::create_directories(fs::path(started[0].local).parent_path());
    DbBuilder b(started[0].local);
    // The last argument is the owner. Three owners (bob, carol and "a|b") give the three folders
    // counted below, and the "|" in an owner's id must not break the listing.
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
  // The device's user is bob, so only the one row he owns remains.
  ASSERT_EQ(w->m_treeViewSpace.GetCount(), 1);
  EXPECT_EQ(w->m_treeViewSpace.ItemList()[0].name, CString(L"a.txt"));
  EXPECT_TRUE(Visible(L"wnd_main_myshare"));
  // Later visits: my shares at once from the old copy, and a fresh fetch.
  w->OnFileTypeRadioSwitch(20005);
  // Cleared after moving to My Space, so the next count covers the return to the share view alone.
  started.clear();
  w->OnFileTypeRadioSwitch(20006);
  EXPECT_EQ(started.size(), 1u);
  // The new transfer has not ended, so this row comes from the earlier copy. One row and not three
  // also shows that the tab was remembered.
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
  // "v" finds v0 to v3 but not the folder Video, and "clip" finds the file two levels below Video
  // in each of the three kHostile folders. Taken as a wildcard, "%" would have matched all seven
  // files.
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
  // The database was written in place without a transfer. With the flag cleared, the view lists it
  // at once and does not wait for a fetch.
  w->m_bWaitSharedDb = 0;
  w->OnFileTypeRadioSwitch(20006);
  w->OnShowShareSpace();
  ASSERT_EQ(w->m_treeViewSpace.GetCount(), 2);
  // Matches the owner carol but neither file name: at the top of the share space the search goes
  // over the owners' folders.
  Child(L"edit_search_content")->SetWindowText(L"car");
  w->OnSearch();
  ASSERT_EQ(w->m_treeViewSpace.GetCount(), 1);
  EXPECT_EQ(w->m_treeViewSpace.ItemList()[0].name, CString(L"carol"));
}

}  // namespace

// Opening a file, by kind and view: the player for videos, songs and
// pictures (a GIF and anything in the recycle bin excepted), a fetch and the
// desktop's application for documents and GIFs, a box for the rest.
struct Opening : Views {
  void SetUp() override {
    Views::SetUp();
    CurrentDevice();
  }
  // Builds a row without any database. The name is what follows the last slash; without one,
  // ReverseFind gives -1, Mid starts at 0 and the whole path is the name. An empty owner stands
  // for the user's own file.
  static FileItem File(const wchar_t* path, const wchar_t* owner = L"") {
    FileItem r;
    r.remotePath = path;
    r.name = CString(path).Mid(CString(path).ReverseFind(L'/') + 1);
    r.userId = owner;
    return r;
  }
  // The end of a transfer as the transfer layer's sink posts it.
  void End(TransferId id, const char* name, LPARAM state) {
    w->SendMessageW(WM_USER + 9, reinterpret_cast<WPARAM>(CZuWndMgr::NewMessageText(name)),
                    MakeFileReturnParam(id, state));
  }
};

TEST_F(Opening, EachKindGoesToThePlayerTheDesktopOrABox) {
  enum What { Play, Fetch, Refuse };
  struct Case {
    const wchar_t* name;
    int view;
    // The case of the extension counts: a.GIF goes to the player, while a.gif is fetched, even in
    // view 11, where the other kinds listed are refused.
    What what;
  } cases[] = {
      {L"clip.mp4", 5, Play},   {L"song.mp3", 5, Play},    {L"a.GIF", 5, Play},     {L"photo.jpg", 5, Play},
      {L"a.gif", 5, Fetch},     {L"a.gif", 11, Fetch},     {L"notes.txt", 5, Fetch}, {L"report.pdf", 6, Fetch},
      {L"notes.rar", 5, Refuse}, {L"photo.jpg", 11, Refuse}, {L"clip.mp4", 11, Refuse}, {L"notes.txt", 11, Refuse},
      {L"tool.exe", 5, Refuse},
  };
  for (const Case& c : cases) {
    d->played.clear();
    started.clear();
    d->boxes.clear();
    // Set directly and not by a switch, so no listing or transfer of the view mixes with what is
    // counted.
    w->m_currentViewType = c.view;
    w->OpenCurrentDir(File((CString(L"MyFiles/Doc/") + c.name).GetString()));
    Pump();
    std::string what = CStringWToChar(c.name, 1).str() + " in view " + std::to_string(c.view);
    EXPECT_EQ(d->played.size(), c.what == Play ? 1u : 0u) << what;
    EXPECT_EQ(started.size(), c.what == Fetch ? 1u : 0u) << what;
    ASSERT_EQ(d->boxes.size(), c.what == Refuse ? 1u : 0u) << what;
    if (c.what == Refuse) EXPECT_EQ(d->boxes[0], L"Opening this type of file is not supported!");
  }
}

TEST_F(Opening, PlayListHoldsTheKindOfTheListingAndStartsAtTheClickedFile) {
  w->OnFileTypeRadioSwitch(20000);
  int row = RowNamed(L"v2.mp4");
  ASSERT_GE(row, 0);
  w->OpenCurrentDir(row);
  ASSERT_EQ(d->played.size(), 1u);
  // The category lists seven rows, and the three folders are left out of the play list.
  EXPECT_EQ(d->played[0].first.size(), 4u) << "the four videos of the folder, no folder";
  EXPECT_EQ(d->played[0].second, L"MyFiles/Video/v2.mp4");
  EXPECT_TRUE(w->m_treeViewSpace.m_playedFile.IsEmpty()) << "set only while the player runs";
  // A share's video: the path from the user's folder to its owner's.
  d->played.clear();
  w->m_currentViewType = 6;
  // The two rows write a share's path in both forms, with and without the owner in front. Both
  // must come out as "../bob/MyFiles/Video/...", with the owner neither missing nor doubled.
  w->m_treeViewSpace.ItemList() = {File(L"bob/MyFiles/Video/x.mp4", L"bob"), File(L"MyFiles/Video/y.mp4", L"bob")};
  w->OpenCurrentDir(1);
  ASSERT_EQ(d->played.size(), 1u);
  EXPECT_EQ(d->played[0].first, (std::vector<std::wstring>{L"../bob/MyFiles/Video/x.mp4", L"../bob/MyFiles/Video/y.mp4"}));
  EXPECT_EQ(d->played[0].second, L"../bob/MyFiles/Video/y.mp4");
}

TEST_F(Opening, ADocumentIsFetchedIntoItsOwnFolderFromTheLearntRootAndOpenedWhenItsOwnTransferEnds) {
  snprintf(g_storageRoot, sizeof g_storageRoot, "/sdc2");
  std::string cache = GetCacheDir();
  // A file of the program's own with the same name as the first document. The temporary stream
  // closes at the end of the statement, so the "2" is on disk before anything is opened.
  std::ofstream(cache + "/lang.txt") << "2";
  struct Case {
    FileItem row;
    // Root, "/Ftp/", user and path are joined, with the row's owner in place of alice where there
    // is one. In the last row three leading ".." climb out of /sdc2/Ftp/alice to "/", which leaves
    // /sdb1/readme.txt.
    const char* remote;
  } cases[] = {
      {File(L"MyFiles/Doc/lang.txt"), "/sdc2/Ftp/alice/MyFiles/Doc/lang.txt"},
      {File(L"MyFiles/Doc/nasmessage.txt", L"bob"), "/sdc2/Ftp/bob/MyFiles/Doc/nasmessage.txt"},
      {File(L"bob/MyFiles/Doc/Pets/a.pdf", L"bob"), "/sdc2/Ftp/bob/MyFiles/Doc/Pets/a.pdf"},
      {File(L"../../../sdb1/readme.txt"), "/sdb1/readme.txt"},
  };
  for (const Case& c : cases) {
    started.clear();
    d->launched.clear();
    w->m_currentViewType = 5;
    w->OpenCurrentDir(c.row);
    ASSERT_EQ(started.size(), 1u) << c.remote;
    const TransferRequest& r = started[0];
    EXPECT_EQ(r.owner, XFER_OWNER_DOCUMENT);
    EXPECT_EQ(r.remote, c.remote);
    // Documents go to the "opened" folder below the cache, which keeps them apart from files such
    // as lang.txt in the cache itself.
    EXPECT_EQ(r.local, cache + "/opened/" + CStringWToChar(c.row.name, 1).str());
    TransferId mine = nextId - 1;
    std::ofstream(r.local) << "fetched";
    // Another transfer's end with the same name is not this document's.
    End(mine + 50, CStringWToChar(c.row.name, 1).GetString(), kXferStateDone);
    // The launch happens on a timer tick, not in the message, so a tick has to pass before the
    // empty list means anything.
    t::FireTimer(w.get(), kTimerOpenFile);
    EXPECT_TRUE(d->launched.empty()) << c.remote;
    End(mine, CStringWToChar(c.row.name, 1).GetString(), kXferStateDone);
    t::FireTimer(w.get(), kTimerOpenFile);
    EXPECT_EQ(d->launched, std::vector<std::string>{r.local}) << c.remote;
    EXPECT_FALSE(w->HasTimer(kTimerOpenFile));
  }
  std::ifstream lang(cache + "/lang.txt");
  std::string kept((std::istreambuf_iterator<char>(lang)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "2") << "the program's own file is never replaced";
}

TEST_F(Opening, HostileNamesNeverReachATransferAndFailuresAreSaid) {
  // Owner ids and names with "|" or control characters, and ".." components.
  for (FileItem row : {File(L"MyFiles/Doc/a|dir/tmp/x.txt"), File(L"MyFiles/Doc/x.txt", L"b|dir/tmp"),
                       File(L"MyFiles/../../etc/x.txt"), File(L"MyFiles/Doc/x\x01.txt"), File(L"MyFiles/Doc/..")}) {
    row.name = GetFileNameFromPath(row.remotePath);
    // With ".." as the last part the name would be ".." too. An ordinary name is put in, so the
    // refusal has to come from the path.
    if (row.name == L"..") row.name = L"x.txt";
    started.clear();
    d->boxes.clear();
    w->OpenCurrentDir(row);
    Pump();
    EXPECT_TRUE(started.empty()) << CStringWToChar(row.remotePath, 1).GetString();
    EXPECT_EQ(d->boxes.size(), 1u);
  }
  // A failed fetch: "Download file fail!" after three ticks, nothing opened.
  d->boxes.clear();
  w->OpenCurrentDir(File(L"MyFiles/Doc/notes.txt"));
  End(nextId - 1, "notes.txt", kXferStateFailed);
  // The box comes only after the third tick with the file still not there.
  for (int i = 0; i < 3; ++i) t::FireTimer(w.get(), kTimerOpenFile);
  Pump();
  EXPECT_EQ(d->boxes, std::vector<std::wstring>{L"Download file fail!"});
  EXPECT_TRUE(d->launched.empty());
  // No road to the box: given up the same way, never waited for forever.
  SetTransferStarter([](const TransferRequest&) { return TransferId(0); });
  d->boxes.clear();
  // The starter returned 0, so there is no transfer whose end could be reported. The ticks alone
  // must lead to the failure box.
  w->OpenCurrentDir(File(L"MyFiles/Doc/notes.txt"));
  for (int i = 0; i < 3; ++i) t::FireTimer(w.get(), kTimerOpenFile);
  Pump();
  EXPECT_EQ(d->boxes, std::vector<std::wstring>{L"Download file fail!"});
  // No application takes it.
  SetTransferStarter([this](const TransferRequest& r) {
    // The recording starter is put back, because the next step needs the request's local path and
    // an id that moves on.
    started.push_back(r);
    return nextId++;
  });
  d->launcherAccepts = false;
  d->boxes.clear();
  w->OpenCurrentDir(File(L"MyFiles/Doc/notes.txt"));
  // Earlier requests are still in started, so the newest one is taken from the end.
  std::ofstream(started.back().local) << "x";
  End(nextId - 1, "notes.txt", kXferStateDone);
  t::FireTimer(w.get(), kTimerOpenFile);
  Pump();
  EXPECT_EQ(d->boxes, std::vector<std::wstring>{L"No useful apps were found!"});
}

// A folder of 100,000 rows pages in with timer 12, 1000 rows a page, to the
// end; between the ticks the window goes on serving the user (a queued call
// runs, a click on a tile opens it), and the tiles hold every row once, in
// order.
TEST_F(Views, AHundredThousandRowFolderPagesInToTheEndWhileTheWindowServes) {
  const int kRows = 100000;
  {
    DbBuilder b(CTreeViewSpace::FileDbPath());
    for (int i = 0; i < kRows; ++i) {
      char name[64];
      // Padded to six digits, so that sorting by name and counting give the same order.
      snprintf(name, sizeof name, "/Ftp/u1/MyFiles/Audio/s%06d.mp3", i);
      b.Add(name, 0);
    }
  }
  d->Show(20001);
  ASSERT_EQ(w->m_treeViewSpace.GetCount(), 1000);
  ASSERT_TRUE(w->HasTimer(kTimerPaging));
  auto* a = dynamic_cast<CTileAdapter*>(Adapter());
  ASSERT_TRUE(a);
  // The timer's own ticks may come while the loop is pumped: every step
  // must add whole pages.
  int ticks = 0, served = 0;
  // The limit of 200 ends the loop if the timer never stops; the checks below then fail and the
  // test does not hang.
  while (w->HasTimer(kTimerPaging) && ticks < 200) {
    size_t before = a->GetItems().size();
    t::FireTimer(w.get(), kTimerPaging);
    ++ticks;
    // Queued before the pump and counted after it: if a page kept the loop from running other
    // work, served would fall behind ticks.
    t::RunLater([&] { ++served; });
    t::Pump();
    size_t after = a->GetItems().size();
    // The tick after the last page finds nothing more and stops the timer.
    const bool whole = after > before && (after - before) % 1000 == 0;
    ASSERT_TRUE(whole || (after == before && !w->HasTimer(kTimerPaging)))
        << "tick " << ticks << ": " << before << " -> " << after;
  }
  EXPECT_EQ(a->GetItems().size() / 1000, 100u) << "a hundred pages";
  // The first page came with the view, so 99 ticks bring the rest and one more stops the timer.
  // Ticks the timer makes by itself during a pump only lower the number.
  EXPECT_LE(ticks, 100) << "at most a tick a page after the first, and the one that ends";
  EXPECT_EQ(served, ticks) << "each queued call ran between the ticks";
  ASSERT_EQ(a->GetItems().size(), static_cast<size_t>(kRows));
  const auto& rows = w->m_treeViewSpace.ItemList();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  // Samples 21 rows, from 0 to 99980, since comparing all of them would add little.
  for (size_t i = 0; i < rows.size(); i += 4999) EXPECT_EQ(a->GetItems()[i].remotePath, rows[i].remotePath) << i;
  // The first tile still opens as a user double-clicks it.
  ASSERT_TRUE(d->DoubleClick(rows[0].name));
  ASSERT_EQ(d->played.size(), 1u);
  EXPECT_EQ(d->played[0].first.size(), static_cast<size_t>(kRows)) << "the play list holds the whole folder";
}

// A view whose listing waited for a fresh file.db lists its own folder at
// its own depth when the copy arrives (the Video button after a backup);
// a folder opened in any private view leaves the private list alone.
TEST_F(Views, AListingThatWaitedForFileDbIsTheViewThatAskedAndPrivateFoldersStay) {
  CurrentDevice();
  w->OnFileTypeRadioSwitch(20005);
  // Goes down to depth 3 in My Space first, so that a depth, folder or path bar left over from
  // there would show in the checks after the fetch.
  w->OpenCurrentDir(RowNamed(L"Video"));
  w->OpenCurrentDir(RowNamed(CString(CStringA(kHostile[0]))));
  ASSERT_EQ(w->m_treeViewSpace.GetDepth(), 3);
  w->m_bRefreshFileDb = 1;  // as the end of a backup leaves it
  started.clear();
  d->Show(20000);
  ASSERT_EQ(started.size(), 1u) << "the copy is fetched first";
  // The copy has the same content as the present database, so differences in the listing can only
  // come from which folder and depth were chosen.
  fs::copy_file(CTreeViewSpace::FileDbPath(), started[0].local, fs::copy_options::overwrite_existing);
  w->SendMessageW(WM_USER + 9, reinterpret_cast<WPARAM>(CZuWndMgr::NewMessageText("file.db")),
                  MakeFileReturnParam(nextId - 1, kXferStateDone));
  EXPECT_EQ(w->m_selectedViewType, 0);
  EXPECT_EQ(w->m_treeViewSpace.GetCurrentFolder(), CString(L"MyFiles/Video"));
  EXPECT_EQ(w->m_treeViewSpace.GetDepth(), 2);
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 7);
  EXPECT_EQ(Bar(), std::vector<std::wstring>{L"Video"});
  for (int v = 13; v <= 17; ++v) {
    w->m_currentViewType = v;
    FileItem folder;
    folder.name = L"album";
    folder.isDirectory = 1;
    folder.remotePath = L"private_file/album";
    w->m_treeViewSpace.ItemList() = {folder};
    started.clear();
    w->OpenCurrentDir(0);
    // The row put in by hand is still there: opening the folder neither lists file.db over it nor
    // starts a transfer.
    ASSERT_EQ(w->m_treeViewSpace.GetCount(), 1) << "view " << v;
    EXPECT_EQ(w->m_treeViewSpace.ItemList()[0].name, CString(L"album")) << "view " << v;
    EXPECT_TRUE(started.empty()) << "view " << v;
  }
}

// A fresh file.db that another view asked for (the external disk fetches
// one) lists anew what is shown when it arrives: a category's root keeps
// its title, a folder its buttons, a search its result.
TEST_F(Views, AFreshFileDbFromAViewLeftKeepsTheBarAndTheSearchShown) {
  CurrentDevice();
  struct Case {
    const char* what;
    int view;
    const char* folder;     // opened below the view, or nullptr
    const wchar_t* search;  // searched, or nullptr
    // The expected buttons. A category's title is bare at its root and becomes " Video >" below
    // it, while the first button of My Space has no leading blank.
    std::vector<std::wstring> bar;
    int rows;
  } cases[] = {
      {"category root", 20000, nullptr, nullptr, {L"Video"}, 7},
      {"category folder", 20000, kHostile[1], nullptr, {L" Video >", L" Tom & \"Jerry\" 'q' >"}, 1},
      {"space folder", 20005, "Video", nullptr, {L"Space >", L" Video >"}, 7},
      {"space search", 20005, nullptr, L"v", {L"Space"}, 4},
  };
  for (const Case& c : cases) {
    started.clear();
    d->Show(20010);
    ASSERT_EQ(started.size(), 1u) << c.what;
    // Kept at once, because the switch and the folder opened next may start transfers of their own
    // and move nextId on.
    const TransferId fetch = nextId - 1;
    d->Show(c.view);
    if (c.folder) w->OpenCurrentDir(RowNamed(CString(CStringA(c.folder))));
    if (c.search) {
      Child(L"edit_search_content")->SetWindowText(c.search);
      w->OnSearch();
    }
    // Checked before the copy arrives as well, so a failure after it points to the arrival and not
    // to the way the view was set up.
    ASSERT_EQ(Bar(), c.bar) << c.what;
    ASSERT_EQ(w->m_treeViewSpace.GetCount(), c.rows) << c.what;
    fs::copy_file(CTreeViewSpace::FileDbPath(), started[0].local, fs::copy_options::overwrite_existing);
    w->SendMessageW(WM_USER + 9, reinterpret_cast<WPARAM>(CZuWndMgr::NewMessageText("file.db")),
                    MakeFileReturnParam(fetch, kXferStateDone));
    Pump();
    EXPECT_EQ(Bar(), c.bar) << c.what;
    EXPECT_EQ(w->m_treeViewSpace.GetCount(), c.rows) << c.what;
    EXPECT_EQ(w->m_bSearching, c.search ? 1 : 0) << c.what;
    // Empties the search box, so the text does not carry over into the next case.
    Child(L"edit_search_content")->SetWindowText(L"");
  }
}

// Leaving a view empties the thumbnail queue; a scroll of the tiles leaves
// a document's fetch alone (only the queue's own transfer is stopped).
TEST_F(Views, LeavingAViewStopsTheThumbnailsAndAScrollLeavesADocumentFetchAlone) {
  {
    DbBuilder b(CTreeViewSpace::FileDbPath());
    for (int i = 0; i < 30; ++i) b.Add("/Ftp/u1/MyFiles/Image/p" + std::to_string(i) + ".jpg", 0);
    b.Add("/Ftp/u1/MyFiles/Image/n.txt", 0);
  }
  CurrentDevice();
  d->Show(20002);
  ASSERT_FALSE(w->m_thumbQueue.IsThumbQueueEmpty()) << "the tiles' missing thumbnails are queued";
  for (int id : {20005, 20011, 20003, 20006, 20007, 20010, 20012, 20014}) {
    // The pictures are shown again before each switch, so every view starts from a filled queue
    // and has to empty it itself.
    d->Show(20002);
    ASSERT_FALSE(w->m_thumbQueue.IsThumbQueueEmpty());
    d->Show(id);
    EXPECT_TRUE(w->m_thumbQueue.IsThumbQueueEmpty()) << "view " << id;
  }
  d->Show(20002);
  started.clear();
  w->OpenCurrentDir(RowNamed(L"n.txt"));
  ASSERT_EQ(started.size(), 1u);
  // The document's own id, taken before the scrolling, which may start thumbnail transfers with
  // later ids.
  TransferId doc = nextId - 1;
  for (int i = 0; i < 3; ++i) {
    // The three messages carry 0 to 20, 10 to 30 and 20 to 40; the last goes past the 31 files
    // added to the folder. The timer fired after each one lets the scroll count as finished.
    w->SendMessageW(WM_USER + 19, 10 * i, 10 * i + 20);
    t::FireTimer(w.get(), kTimerScrollQuiet);
  }
  std::ofstream(started[0].local) << "x";
  w->SendMessageW(WM_USER + 9, reinterpret_cast<WPARAM>(CZuWndMgr::NewMessageText("n.txt")),
                  MakeFileReturnParam(doc, kXferStateDone));
  t::FireTimer(w.get(), kTimerOpenFile);
  // The document still opens when its transfer ends, so the scrolls did not drop the wait for it.
  EXPECT_EQ(d->launched, std::vector<std::string>{started[0].local});
}

// The context menu's "Open" opens the one selected row as a double click
// does; with two rows selected it opens nothing.
TEST_F(Opening, TheMenusOpenActsOnTheOneSelectedRow) {
  w->OnFileTypeRadioSwitch(20000);
  Adapter()->ToggleSel(RowNamed(L"v1.mp4"));
  w->SendMessageW(WM_COMMAND, MAKEWPARAM(30000, 0), 0);
  ASSERT_EQ(d->played.size(), 1u);
  EXPECT_EQ(d->played[0].second, L"MyFiles/Video/v1.mp4");
  // v1.mp4 is still selected, so this toggle makes it two rows, and the same command must leave
  // the number of plays at one.
  Adapter()->ToggleSel(RowNamed(L"v2.mp4"));
  w->SendMessageW(WM_COMMAND, MAKEWPARAM(30000, 0), 0);
  EXPECT_EQ(d->played.size(), 1u);
}
