// The views against the box emulator on the LAN, as a user drives them:
// every view button, the categories, folders opened and left through the
// path bar (box names that are markup shown as text), the share space by
// owner and my shares, the recycle bin, the external disk and its folders,
// search, select-all, tile and list presentation, the context menu by view
// and selection, and files opened by kind (a document fetched over FTP and
// handed to the desktop's application).  Needs root (ip netns).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "LanBoxEnv.h"
#include "views_driver.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new lanbox::Env("vtvw-views"));
using lanbox::g_box;

// A folder name from the box that is markup, an entity and quotes.
const char* const kHostile = "<b x=\"1\">&amp; 'q'";

class ViewsOnTheBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::path mine = fs::path(g_box->Get("root")) / "sda1/Ftp/alice/MyFiles";
    fs::create_directories(mine / "Video" / kHostile / "inner");
    std::ofstream(mine / "Video" / kHostile / "inner" / "deep.mp4") << "v";
    std::ofstream(mine / "Doc" / "archive.rar") << "Rar!";
    std::ofstream(mine / "Doc" / "lang.txt") << "not the program's";
  }
  std::unique_ptr<CMainDlg> w;
  std::unique_ptr<viewsdrive::Driver> d;
  void SetUp() override {
    lanbox::UseAccount("alice", "alice-pass", "alice@example.com");
    w = std::make_unique<CMainDlg>();
    ASSERT_TRUE(w->Create(nullptr, 0, 0, 0, 0));
    w->SendMessageW(WM_INITDIALOG, 0, 0);
    zuutilcpp_start_checklocal_thread();
    ASSERT_TRUE(lanbox::SignIn(*w));
    d = std::make_unique<viewsdrive::Driver>(*w);
  }
  void TearDown() override {
    d.reset();
    w->OnClose();
    w->DestroyWindow();
    w.reset();
  }
};

TEST_F(ViewsOnTheBox, EveryViewButtonShowsItsTitleStripAndEmptyTipsInFourLanguages) {
  // Strips: 0 none, 1 space, 2 myshare, 3 btdownload, 4 recycle, 5 btdownloadover.
  static const wchar_t* const kStrip[] = {nullptr, L"wnd_main_space", L"wnd_main_myshare", L"wnd_main_btdownload",
                                          L"wnd_main_recycle", L"wnd_main_btdownloadover"};
  struct Case {
    int view, strip;
    const wchar_t* title[4];  // 40000, 40005, 40001, 40006
  } cases[] = {
      {0, 1, {L"视频", L"視頻", L"Video", L"Video"}},
      {1, 1, {L"音乐", L"音樂", L"Music", L"Âm nhạc"}},
      {2, 1, {L"图片", L"圖片", L"Image", L"hình ảnh"}},
      {3, 1, {L"文档", L"文檔", L"Doc", L"Tài liệu"}},
      {4, 1, {L"其他", L"其他", L"Other", L"Other"}},
      {5, 1, {L"我的空间", L"我的空間", L"Space", L"Không gian của tôi"}},
      {6, 0, {}},
      {7, 3, {}},
      {8, 0, {}},
      {9, 0, {}},
      {10, 0, {L"外部存储", L"外部存儲", L"Storage", L"Bộ nhớ ngoài"}},
      {11, 4, {L"回收站", L"回收站", L"Recycle", L"Thùng rác"}},
      {12, 5, {}},
      {13, 1, {}}, {14, 1, {}}, {15, 1, {}}, {16, 1, {}}, {17, 1, {}},
  };
  struct Lang {
    int cmd;
    const char* code;
    const wchar_t* empty;
  } langs[] = {{40000, "cn", L"此文件夹为空"}, {40005, "tw", L"此資料夾為空"}, {40001, "en", L"This folder is empty"},
               {40006, "vt", L"Thư mục này trống"}};
  for (int l = 0; l < 4; ++l) {
    ASSERT_TRUE(t::InstallLanguage(langs[l].code));
    w->SetLanguage(langs[l].cmd);
    for (const Case& c : cases) {
      d->Show(20000 + c.view);
      std::string what = std::string(langs[l].code) + " view " + std::to_string(c.view);
      EXPECT_EQ(w->m_selectedViewType, c.view) << what;
      for (int s = 1; s < 6; ++s) EXPECT_EQ(d->Visible(kStrip[s]), s == c.strip) << what << " strip " << s;
      std::vector<std::wstring> bar = d->Bar();
      if (c.title[0]) {
        ASSERT_FALSE(bar.empty()) << what;
        EXPECT_EQ(bar[0], c.title[l]) << what;
      } else if (c.view < 13) {  // the private views show their folder instead
        EXPECT_TRUE(bar.empty()) << what << ": no title";
      }
    }
    // An empty listing says so in the UI language.
    d->Show(20005);
    d->Child(L"edit_search_content")->SetWindowText(L"nothing-is-called-this");
    t::Click(d->Child(L"btn_navi_search"));
    ASSERT_TRUE(t::PumpUntil([&] { return d->Visible(L"img_space_empty_bk"); }, 30000));
    EXPECT_TRUE(d->Visible(L"drag_drop_tips"));
    EXPECT_EQ(std::wstring(d->Child(L"drag_drop_tips")->GetWindowText().GetString()), langs[l].empty);
    EXPECT_FALSE(d->Visible(L"file_tile_view"));
  }
  ASSERT_TRUE(t::InstallLanguage("en"));
  w->SetLanguage(40001);
}

TEST_F(ViewsOnTheBox, CategoriesFoldersAndThePathBarWithMarkupNames) {
  struct Category {
    int id;
    std::vector<std::wstring> rows;
  } cats[] = {
      {20000, {L"Trips", CharToCStringW(kHostile, 1).GetString(), L"clip.mp4"}},
      {20001, {L"song.mp3", L"tone.wav"}},
      {20002, {L"photo.jpg", L"sky.png"}},
      {20003, {L"archive.rar", L"lang.txt", L"notes.txt"}},
  };
  for (auto& c : cats) {
    std::sort(c.rows.begin(), c.rows.end());
    d->Show(c.id);
    EXPECT_TRUE(d->WaitNames(c.rows)) << c.id;
    EXPECT_EQ(w->m_currentViewType, 5);
    EXPECT_EQ(w->m_selectedViewType, c.id - 20000);
  }
  // Into Trips and 2021, and back through the path bar.
  d->Show(20000);
  ASSERT_TRUE(d->DoubleClick(L"Trips"));
  ASSERT_TRUE(d->WaitNames({L"2021", L"beach.mp4"}));
  ASSERT_TRUE(d->DoubleClick(L"2021"));
  ASSERT_TRUE(d->WaitNames({L"hill.mkv"}));
  EXPECT_EQ(d->Bar(), (std::vector<std::wstring>{L" Video >", L" Trips >", L" 2021 >"}));
  EXPECT_EQ(w->m_treeViewSpace.GetDepth(), 4);
  t::Click(d->Child(L"childBtn_1"));
  ASSERT_TRUE(d->WaitNames({L"2021", L"beach.mp4"}));
  t::Click(d->Child(L"childBtn_0"));
  ASSERT_TRUE(d->WaitNames({L"Trips", CharToCStringW(kHostile, 1).GetString(), L"clip.mp4"}));
  // The markup name is a button's text, never controls of its own.
  ASSERT_TRUE(d->DoubleClick(CharToCStringW(kHostile, 1)));
  ASSERT_TRUE(d->WaitNames({L"inner"}));
  std::vector<std::wstring> bar = d->Bar();
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[1], L" " + std::wstring(CharToCStringW(kHostile, 1).GetString()) + L" >");
  EXPECT_EQ(d->Child(L"b"), nullptr);
  // My Space from its root button: the fixed folders, no menu at the root.
  d->Show(20005);
  ASSERT_TRUE(t::PumpUntil([&] { return w->m_treeViewSpace.GetCount() >= 5; }, 30000));
  EXPECT_EQ(d->Bar(), std::vector<std::wstring>{L"Space"});
  EXPECT_TRUE(d->ContextMenu({}, L"Video").empty()) << "the root of My Space shows no menu";
  t::Click(d->Child(L"btn_navi_left_wnd"));
  EXPECT_FALSE(d->Visible(L"file_tile_view"));
  EXPECT_TRUE(w->GetSelectList().empty());
  t::Click(d->Child(L"btn_navi_left_wnd"));
  EXPECT_TRUE(d->Visible(L"file_tile_view"));
  EXPECT_TRUE(t::SavePng(w.get(), (std::string(getenv("VOSTREL_BINARY_DIR")) + "/tests/mainwnd_png/views_e2e_space.png").c_str()));
}

TEST_F(ViewsOnTheBox, ShareSpaceRecycleBinStorageAndSearch) {
  // The share space: a folder per owner; bob's shares; a folder inside
  // listed by the box.
  d->Show(20006);
  ASSERT_TRUE(d->WaitNames({L"alice", L"bob"}));
  ASSERT_TRUE(d->DoubleClick(L"bob"));
  ASSERT_TRUE(d->WaitNames({L"Pets", L"cat.jpg"}));
  ASSERT_TRUE(d->DoubleClick(L"Pets"));
  ASSERT_TRUE(d->WaitNames({L"dog.png"}));
  t::Click(d->Child(L"btn_show_my_share"));
  ASSERT_TRUE(d->WaitNames({L"Trips"}));
  EXPECT_TRUE(d->Visible(L"wnd_main_myshare"));
  // Search in the share space: the owners whose name holds the text.
  t::Click(d->Child(L"btn_show_share_space"));
  ASSERT_TRUE(d->WaitNames({L"alice", L"bob"}));
  t::TypeText(d->Child(L"edit_search_content"), L"bo");
  t::Click(d->Child(L"btn_navi_search"));
  ASSERT_TRUE(d->WaitNames({L"bob"}));
  // The recycle bin.
  d->Show(20011);
  ASSERT_TRUE(d->WaitNames({L"old.txt"}));
  // The external disk and its folder, with the storage root button.
  d->Show(20010);
  ASSERT_TRUE(d->WaitNames({L"Photos", L"readme.txt"}));
  ASSERT_TRUE(d->DoubleClick(L"Photos"));
  ASSERT_TRUE(d->WaitNames({L"usb1.jpg"}));
  EXPECT_EQ(d->Bar(), (std::vector<std::wstring>{L"Storage >", L" sdb1 >", L" Photos >"}));
  t::Click(d->Child(L"childBtn_0"));
  ASSERT_TRUE(d->WaitNames({L"Photos", L"readme.txt"}));
  d->Show(20005);
  t::Click(d->Child(L"iconbtn_storage"));
  ASSERT_TRUE(d->WaitNames({L"Photos", L"readme.txt"}));
  // Search in My Space: files of the whole space.
  d->Show(20005);
  ASSERT_TRUE(t::PumpUntil([&] { return w->m_treeViewSpace.GetCount() >= 5; }, 30000));
  d->Child(L"edit_search_content")->SetWindowText(L"");
  t::TypeText(d->Child(L"edit_search_content"), L"clip");
  t::Click(d->Child(L"btn_navi_search"));
  ASSERT_TRUE(d->WaitNames({L"clip.mp4"}));
  EXPECT_EQ(w->m_bSearching, 1);
}

TEST_F(ViewsOnTheBox, SelectAllAndTheContextMenuByViewAndSelection) {
  d->Show(20000);
  ASSERT_TRUE(d->WaitNames({L"Trips", CharToCStringW(kHostile, 1).GetString(), L"clip.mp4"}));
  t::Click(d->Child(L"space_select_all"));
  std::vector<FileItem> sel = w->GetSelectList();
  ASSERT_EQ(sel.size(), 1u) << "files only";
  EXPECT_EQ(sel[0].name, CString(L"clip.mp4"));
  t::Click(d->Child(L"space_select_all"));
  EXPECT_TRUE(w->GetSelectList().empty());
  // The menu by view and selection: {view, rows selected, tile clicked, template}.
  struct Case {
    int id;
    std::vector<std::wstring> wait;
    std::vector<const wchar_t*> selected;
    const wchar_t* clicked;
    const wchar_t* menu;  // nullptr: none
  } cases[] = {
      {20000, {}, {}, L"clip.mp4", L"menu_tray"},
      {20000, {}, {}, L"Trips", L"menu_tray_folder"},
      {20000, {}, {L"Trips", L"clip.mp4"}, L"clip.mp4", L"menu_tray_selmuli"},
      {20000, {}, {}, nullptr, nullptr},
      {20003, {}, {L"notes.txt", L"lang.txt"}, L"notes.txt", L"menu_tray_selmuli_file"},
      {20006, {L"alice", L"bob"}, {}, L"bob", L"menu_tray_share"},
      {20006, {L"alice", L"bob"}, {L"alice", L"bob"}, L"bob", nullptr},
      {20011, {L"old.txt"}, {}, L"old.txt", L"menu_tray_recycle"},
      {20010, {L"Photos", L"readme.txt"}, {}, L"readme.txt", L"menu_tray_storage"},
      {20010, {L"Photos", L"readme.txt"}, {}, L"Photos", L"menu_tray_storage_folder"},
      {20010, {L"Photos", L"readme.txt"}, {L"Photos", L"readme.txt"}, L"readme.txt", nullptr},
  };
  for (const Case& c : cases) {
    d->Show(c.id);
    ASSERT_TRUE(d->WaitDbFetches()) << c.id;
    if (!c.wait.empty()) ASSERT_TRUE(d->WaitNames(c.wait)) << c.id;
    else ASSERT_TRUE(t::PumpUntil([&] { return w->m_treeViewSpace.GetCount() > 0; }, 30000));
    std::vector<std::wstring> got = d->ContextMenu(c.selected, c.clicked);
    std::vector<std::wstring> want = c.menu ? viewsdrive::Driver::Template(c.menu) : std::vector<std::wstring>{};
    EXPECT_EQ(got, want) << c.id << " " << (c.clicked ? CStringWToChar(c.clicked, 1).GetString() : "(space)");
  }
  // Search results in My Space get the search menus.
  d->Show(20005);
  ASSERT_TRUE(t::PumpUntil([&] { return w->m_treeViewSpace.GetCount() >= 5; }, 30000));
  t::TypeText(d->Child(L"edit_search_content"), L"t");
  t::Click(d->Child(L"btn_navi_search"));
  ASSERT_TRUE(t::PumpUntil([&] { return d->Row(L"notes.txt") >= 0; }, 30000));
  EXPECT_EQ(d->ContextMenu({}, L"notes.txt"), viewsdrive::Driver::Template(L"menu_tray_search"));
}

TEST_F(ViewsOnTheBox, FilesOpenByKind) {
  // A song: the player with the songs of the folder.
  d->Show(20001);
  ASSERT_TRUE(d->WaitNames({L"song.mp3", L"tone.wav"}));
  ASSERT_TRUE(d->DoubleClick(L"song.mp3"));
  ASSERT_TRUE(t::PumpUntil([&] { return !d->played.empty(); }, 10000));
  EXPECT_EQ(d->played[0].first.size(), 2u);
  EXPECT_EQ(d->played[0].second, L"MyFiles/Audio/song.mp3");
  // A document: fetched over FTP into a folder of its own, then opened.
  d->Show(20003);
  ASSERT_TRUE(d->WaitNames({L"archive.rar", L"lang.txt", L"notes.txt"}));
  ASSERT_TRUE(d->DoubleClick(L"notes.txt"));
  ASSERT_TRUE(d->WaitLaunched());
  fs::path opened = d->launched[0];
  EXPECT_EQ(opened.parent_path(), fs::path(GetCacheDir()) / "opened");
  std::ifstream in(opened);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "shopping list\n");
  // A box file named like the program's own: only in its own folder.
  d->launched.clear();
  std::ofstream(std::string(GetCacheDir()) + "/lang.txt") << "2";
  ASSERT_TRUE(d->DoubleClick(L"lang.txt"));
  ASSERT_TRUE(d->WaitLaunched());
  std::ifstream lang(std::string(GetCacheDir()) + "/lang.txt");
  std::string kept((std::istreambuf_iterator<char>(lang)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "2");
  // A RAR archive: not supported.
  ASSERT_TRUE(d->DoubleClick(L"archive.rar"));
  EXPECT_TRUE(d->Said(L"Opening this type of file is not supported!"));
}

}  // namespace
