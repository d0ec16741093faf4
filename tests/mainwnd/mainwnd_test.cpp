// The main window offscreen: its layout (no overlaps, PNGs at 1024x640 and
// full screen), the reply router as a table, the sign-in and status replies,
// the database fetches and their retries, the long-reply file, the timers
// driven tick by tick, and the sign-out reset.
#include <gtest/gtest.h>

#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <pugixml.hpp>
#include <set>
#include <fstream>

#include "DbFixture.h"
#include "FileKind.h"
#include "LanRouting.h"
#include "MainWndFixture.h"
#include "MessageBox.h"
#include "ReplyRouter.h"
#include "SRadioEx.h"
#include "TileAdapter.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;
using mwtest::SendText;

namespace {

// Registered from a namespace-scope initializer because the environment has to be known to gtest
// before RUN_ALL_TESTS starts; gtest takes ownership and deletes it, so the pointer is not to be
// freed here.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new mwtest::AppEnv);
using mwtest::PngDir;

// True when the two rectangles share some area. Edges that merely touch do not count: spans 0-10
// and 10-20 give left 10 and right 10, which is an empty rectangle. The result is written to out
// even when it is empty, so a caller has to look at the return value first.
bool Intersect(const CRect& a, const CRect& b, CRect* out) {
  CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
  if (out) *out = r;
  return !r.IsRectEmpty();
}

// Visible children of `parent` that overlap each other or leave it.
void CollectLayoutFaults(SWindow* parent, std::vector<std::string>& faults) {
  // Hidden and zero-sized children are left out, since pages and buttons that share one place and
  // are shown in turn would otherwise be reported as overlapping.
  std::vector<SWindow*> kids;
  for (SWindow* c = parent->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
    if (c->IsVisible(FALSE) && !c->GetWindowRect().IsRectEmpty()) kids.push_back(c);
  CRect box = parent->GetWindowRect();
  // A control without a name is reported as its id and text, for example #20011/Recycle, so that a
  // failure message still points at one control.
  auto label = [](SWindow* c) {
    std::wstring n = c->GetName();
    if (n.empty()) n = L"#" + std::to_wstring(c->GetID()) + L"/" + std::wstring(c->GetWindowText(TRUE).GetString());
    return std::string(CStringWToChar(n.c_str(), 1).GetString());
  };
  for (size_t i = 0; i < kids.size(); ++i) {
    CRect a = kids[i]->GetWindowRect();
    CRect in;
    // A child lies inside its parent exactly when cutting it to the parent's box changes nothing.
    // With a box of 0-100, a child at 90-110 is cut to 90-100, differs from itself and is
    // reported; a child wholly outside fails the first half of the condition.
    if (!Intersect(a, box, &in) || in != a) faults.push_back(label(kids[i]) + " leaves " + label(parent));
    // Starting at i + 1 compares each pair of siblings once and no child with itself, so one
    // overlap gives one message.
    for (size_t j = i + 1; j < kids.size(); ++j) {
      CRect b = kids[j]->GetWindowRect(), x;
      if (Intersect(a, b, &x)) faults.push_back(label(kids[i]) + " overlaps " + label(kids[j]));
    }
    // The insides of the lists are their own (item panels).
    if (!dynamic_cast<STileView*>(kids[i]) && !kids[i]->IsClass(L"mclistview")) CollectLayoutFaults(kids[i], faults);
  }
}

// ---- layout -------------------------------------------------------------------------

struct Layout : mwtest::Window {};

// One test body serves two screen sizes, chosen by the environment and not by a parameter: a run
// with VT_SCREEN_CONFIG set checks the maximised window, a run without it the 1024 wide one. A
// single run therefore covers one of the two.
TEST_F(Layout, NoOverlapsOnAnyPageAtTheLayoutSizeAndMaximised) {
  const bool big = getenv("VT_SCREEN_CONFIG") != nullptr;
  if (big) w->OnMaximize();
  // Maximising has to be worked through by the message loop before the rectangle is read, because
  // the width expected below and the empty page's layout further down both come from it.
  t::Pump();
  CRect rc = w->GetWindowRect();
  if (big) EXPECT_GE(rc.Width(), 1900) << "maximised on a 1920 x 1080 screen";
  else EXPECT_EQ(rc.Width(), 1024);
  // Each page of the tabs with a few rows in the tiles.
  auto* tv = w->FindChildByName2<STileView>(L"file_tile_view");
  ASSERT_TRUE(tv);
  auto* adapter = dynamic_cast<CTileAdapter*>(tv->GetAdapter());
  ASSERT_TRUE(adapter);
  // The names mix the five fixed folders with a picture, a text, a document and a song, and one
  // name is long enough to put pressure on the tile's text area.
  std::vector<FileItem> rows;
  for (const wchar_t* n : {L"BackUp", L"Doc", L"Audio", L"Video", L"Image", L"holiday-with-a-long-name-2025.jpg",
                           L"notes.txt", L"report.pdf", L"song.mp3"}) {
    FileItem f;
    f.name = n;
    // A name without a dot counts as a folder here, so BackUp gets the folder icon and notes.txt
    // the one chosen from its extension.
    f.isDirectory = wcschr(n, L'.') == nullptr;
    f.bigIcon = f.isDirectory ? L"skin_file_icon_b_foldertype" : GetBigFileIconSkin(n);
    rows.push_back(f);
  }
  // The adapter's rows and the view's tiles are separate: the new rows are announced with
  // notifyDataSetChanged so that the view builds its tiles before the pages are measured.
  adapter->SetItems(rows);
  adapter->notifyDataSetChanged();
  if (SWindow* n = Child(L"text_head_name")) n->SetWindowText(L"alice@example.com");
  w->UpdateTitleView(5);
  auto* tab = w->FindChildByName2<STabCtrl>(L"tab_file");
  ASSERT_TRUE(tab);
  const char* names[] = {"files", "backup", "ftp", "downloads"};
  // The pages are measured one after another in the same window, so a fault in the shared frame
  // shows up under each page's trace. Pumping after the selection lets the new page be laid out
  // before its rectangles are read.
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE(names[page]);
    tab->SetCurSel(page);
    t::Pump();
    std::vector<std::string> faults;
    CollectLayoutFaults(w.get(), faults);
    // Faults are added as non-fatal failures, so one run lists them all and still writes the
    // picture that shows them.
    for (const auto& f : faults) ADD_FAILURE() << f;
    std::string png = PngDir() + "/main_" + (big ? "full_" : "1024_") + names[page] + ".png";
    EXPECT_TRUE(t::SavePng(w.get(), png.c_str()));
  }
  // The empty folder.
  tab->SetCurSel(0);
  // Both the tile adapter and the window's own list are emptied, so no leftover row in either can
  // keep the tiles showing when the empty picture is asked for.
  adapter->SetItems({});
  w->m_treeViewSpace.ClearList();
  w->ShowEmptyTips();
  // The size passed is the one read at the start of the test, so the picture is placed for the
  // maximised window in the big run and for 1024 wide in the other.
  w->AdjustEmptyTipsLayout(CSize(rc.Width(), rc.Height()));
  t::Pump();
  EXPECT_TRUE(Visible(L"img_space_empty_bk"));
  EXPECT_FALSE(Visible(L"file_tile_view"));
  EXPECT_TRUE(t::SavePng(w.get(), (PngDir() + "/main_" + (big ? "full" : "1024") + "_empty.png").c_str()));
}

TEST_F(Layout, PicturesInTheOtherLanguages) {
  for (const char* lang : {"cn", "vt", "tw"}) {
    ASSERT_TRUE(t::InstallLanguage(lang));
    w->SendMessageW(WM_USER + 1001, 0, 0);  // re-translate
    w->UpdateTitleView(5);
    t::Pump();
    EXPECT_TRUE(t::SavePng(w.get(), (PngDir() + "/main_1024_" + lang + ".png").c_str()));
  }
  // English is put back and the window translated again, because other tests compare English texts
  // such as the title Space and the message Download file fail!
  ASSERT_TRUE(t::InstallLanguage("en"));
  w->SendMessageW(WM_USER + 1001, 0, 0);
}


TEST_F(Layout, EveryTextOfTheWindowInTheFourLanguages) {
  // VOSTREL_WORKDIR must be set before the test runs: a std::string cannot be built from the null
  // pointer getenv returns for a missing variable.
  std::string res = std::string(getenv("VOSTREL_WORKDIR")) + "/uires/";
  std::set<std::string> texts;
  std::vector<std::string> files = {res + "xml/dlg_main.xml"};
  // The directory is read in no particular order, which does not matter because the texts are
  // gathered in a set; a text used in several layouts is also looked up just once.
  for (const auto& e : fs::directory_iterator(res + "xml"))
    if (e.path().filename().string().rfind("menu_", 0) == 0 && e.path().filename() != "menu_login_lang.xml")
      files.push_back(e.path().string());
  for (const auto& f : files) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(f.c_str())) << f;
    // The XPath selects the elements at any depth, so texts in nested windows and submenus are
    // found without walking the tree by hand.
    for (const pugi::xpath_node& x : doc.select_nodes("//*")) {
      pugi::xml_node n = x.node();
      // child_value gives the first text child of the element. The trailing line break and
      // indentation before a nested element are trimmed off, since they are not part of the text
      // that the language files list as src.
      std::string own = n.child_value();
      while (!own.empty() && isspace(static_cast<unsigned char>(own.back()))) own.pop_back();
      // An element counts as having a text of its own when the text comes before any child
      // element; containers whose first child is another element add nothing.
      if (!own.empty() && n.first_child().type() == pugi::node_pcdata) texts.insert(own);
      for (const char* a : {"tip", "cueText"})
        if (*n.attribute(a).value()) texts.insert(n.attribute(a).value());
    }
  }
  // Guards the loop below against passing for nothing: if the layouts moved or their structure
  // changed, an empty set would agree with any language file.
  ASSERT_GT(texts.size(), 50u);
  for (const char* lang : {"cn", "en", "tw", "vt"}) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((res + "lang/" + lang + ".xml").c_str()));
    std::set<std::string> have;
    // The lookup key is the source text itself, so English needs its entries too. Changing the
    // wording in a layout, even by one character, makes the key miss in all four files until they
    // follow.
    for (pugi::xml_node s : doc.child("language").children("string")) have.insert(s.attribute("src").value());
    for (const auto& text : texts) EXPECT_TRUE(have.count(text)) << lang << ": \"" << text << "\"";
  }
}

TEST_F(Layout, EnterSearchesViewButtonsSwitchAndMinimiseIsThisWindows) {
  // Enter in the search edit starts the search, and the edit still gets it.
  SWindow* edit = Child(L"edit_search_content");
  // The text is typed into the edit but Return is sent to the window, so the key takes the
  // window's own route; the two checks after it show that the search began and that the typed text
  // survived.
  t::TypeText(edit, L"abc");
  t::PressKey(w.get(), VK_RETURN);
  EXPECT_EQ(w->m_bSearching, 1);
  EXPECT_EQ(edit->GetWindowText(), L"abc");
  // Command events of ids 20000-20017 switch; the view list's buttons are such.
  t::Click(w->FindChildByID(20011));
  // The view type is the command id less 20000, so 20011 selects view 11; the out-of-range ids
  // further down are judged against the same mapping.
  EXPECT_EQ(w->m_selectedViewType, 11);
  EXPECT_TRUE(Visible(L"wnd_main_recycle"));
  EXPECT_EQ(w->m_bSearching, 0) << "the view switch ends a search";
  // My Space and storage are reached by control name here, the other views of this test by command
  // id; both ways have to end in the same view switch.
  t::Click(Child(L"iconbtn_storage"));
  EXPECT_EQ(w->m_selectedViewType, 10);
  t::Click(w->FindChildByID(20012));
  EXPECT_EQ(w->FindChildByName2<STabCtrl>(L"tab_file")->GetCurSel(), 3);
  EXPECT_TRUE(w->HasTimer(kTimerBtOverList));
  t::Click(Child(L"iconbtn_my_space_set"));
  EXPECT_EQ(w->m_selectedViewType, 5);
  EXPECT_FALSE(w->HasTimer(kTimerBtOverList)) << "the view switch stops the finished-downloads poll";
  // The two ids next to the range 20000-20017 on either side: a handler that only subtracted 20000
  // would select view -1 or 18, while the view has to stay 5.
  for (int outside : {19999, 20018}) {
    w->OnFileTypeRadioSwitch(outside);
    EXPECT_EQ(w->m_selectedViewType, 5);
  }
  t::Click(Child(L"btn_tb_myshare_share_detail"));  // consumed, nothing happens
  EXPECT_EQ(w->m_selectedViewType, 5);
  t::Click(Child(L"btn_min"));
  EXPECT_TRUE(w->IsIconic()) << "the main window's own minimise";
  w->ShowWindow(SW_SHOWNORMAL);
}

// The tag line under the name reads on the blue header: white, and tall
// enough (at least 8 rows of ink) to be read.
TEST_F(Layout, TheTagLineUnderTheNameReadsOnTheHeader) {
  // Pixels can be read only from a frame that has been drawn, so the window is rendered once
  // before the scan.
  t::RenderFrame(w.get());
  // The scan leaves out the top 22 rows and the left 36 columns of the logo, so the large name
  // above the tag line cannot supply the ink being counted.
  CRect logo = Child(L"main_logo")->GetWindowRect();
  int white = 0, firstRow = -1, lastRow = -1;
  for (int y = logo.top + 22; y < logo.bottom; ++y) {
    for (int x = logo.left + 36; x < logo.right; ++x) {
      COLORREF c = t::PixelAt(w.get(), x, y);
      // The red channel alone tells ink from background: the header has red 0x2F, well under 0x90,
      // while white and the blended edges of the letters lie above it.
      if (GetRValue(c) > 0x90) {  // ink: the header itself is #2F7CF6
        if (firstRow < 0) firstRow = y;
        lastRow = y;
      }
      if (GetRValue(c) >= 0xF0 && GetGValue(c) >= 0xF0 && GetBValue(c) >= 0xF0) ++white;
    }
  }
  // Strictly white pixels and rows of ink are checked separately: pale grey letters would reach
  // the height but not the 60 white pixels, and a thin white line would reach the pixels but not
  // the height.
  EXPECT_GE(white, 60);
  // Without any ink both rows stay at -1 and the height comes out as -1 - -1 + 1 = 1, so an empty
  // tag line fails here as well.
  EXPECT_GE(lastRow - firstRow + 1, 8);
}

TEST_F(Layout, TheLogoFollowsTheLanguageAndDroppedFilesAreOnlyPrinted) {
  EXPECT_EQ(Child(L"main_logo")->GetAttribute(L"skin"), L"skin_caption_banner_en");
  CMainDlg chinese;
  // The language is chosen before the dialog is created and initialised, as the banner's skin is
  // expected to be right straight after WM_INITDIALOG.
  chinese.SetLanguage(40000);
  ASSERT_TRUE(chinese.Create(nullptr, 0, 0, 0, 0));
  chinese.SendMessageW(WM_INITDIALOG, 0, 0);
  EXPECT_EQ(chinese.FindChildByName(L"main_logo")->GetAttribute(L"skin"), L"skin_caption_banner_cn");
  chinese.DestroyWindow();
  w->InitView();  // the registry's main window again

  // The process id in the folder name keeps test processes running side by side from sharing or
  // deleting each other's files.
  fs::path d = fs::temp_directory_path() / ("vt_mw_drop_" + std::to_string(getpid()));
  fs::create_directories(d / "folder");
  std::vector<std::wstring> paths;
  for (const char* f : {"a.txt", "b.jpg", "c.pdf"}) {
    std::ofstream(d / f) << "x";
    paths.push_back((d / f).wstring());
  }
  paths.push_back((d / "folder").wstring());
  // Compared as a difference, so transfers recorded before the drop do not matter.
  size_t before = started.size();
  // The capture spans the drop and the pump after it, because the output is complete only once the
  // window has handled the message. The text is compared exactly, so the lines must come in the
  // order of the dropped paths: three files, then the folder.
  testing::internal::CaptureStdout();
  t::DropFiles(w.get(), paths, POINT{400, 300});
  t::Pump();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "is not dir.\nis not dir.\nis not dir.\nis dir.\n");
  EXPECT_EQ(started.size(), before) << "nothing is uploaded";
  fs::remove_all(d);
}

TEST_F(Layout, EveryNamedControlOfTheWindowExists) {
  for (const wchar_t* n :
       {L"file_tile_view", L"tab_file", L"edit_search_content", L"btn_navi_home_window", L"setting_wait",
        L"setting_wait1", L"img_space_empty_bk", L"drag_drop_tips", L"main_logo", L"text_head_name",
        L"btn_head_droplist", L"btn_main_setting", L"btn_min", L"btn_max", L"btn_restore", L"btn_close",
        L"iconbtn_my_space_set", L"iconbtn_storage", L"space_select_all", L"btn_navi_left_wnd", L"btn_navi_refresh",
        L"btn_navi_search", L"wnd_main_space", L"wnd_main_myshare", L"wnd_main_storage", L"wnd_main_btdownload",
        L"wnd_main_recycle", L"wnd_main_btdownloadover", L"btn_tb_space_upload", L"btn_tb_space_upload_folder",
        L"btn_tb_space_new_dir", L"btn_tb_space_share", L"btn_tb_space_download", L"btn_tb_space_delete",
        L"btn_tb_space_move", L"btn_show_share_space", L"btn_show_my_share", L"btn_tb_myshare_cancel_share",
        L"btn_tb_myshare_share_detail", L"btn_tool_ftp", L"btn_ftp_switch", L"btn_ftp_apply", L"btn_tool_smaba",
        L"btn_smaba_switch", L"btn_smaba_apply", L"edit_tool_ftp_password", L"edit_tool_smaba_password",
        L"txt_tool_ftp_lan", L"txt_tool_smaba_lan", L"window_navi_ftp", L"window_navi_sambaftp",
        L"window_navi_wait", L"btn_backup_task", L"btn_backup_setting", L"btn_backup_task_now",
        L"btn_backup_setting_path_local_add", L"btn_backup_setting_path_yun_add", L"edit_backup_setting_path_local",
        L"edit_backup_setting_path_yun", L"text_backup_task_start_backup", L"btn_tb_bt_download",
        L"btn_tb_bt_downloadover_move", L"btn_tb_bt_downloadover_copy", L"btn_tb_bt_downloadover_share",
        L"btn_download_navi_home", L"mclv_download_list_view", L"btn_tb_recycle_clear", L"btn_tb_recycle_restore"})
    EXPECT_TRUE(Child(n)) << CStringWToChar(n, 1).GetString();
  // The view buttons raise commands 20000-20017 (some by name: My Space, storage).
  int ids = 0;
  // Each id that finds a control adds 1. The bound is 12 and not 18 because some views have no
  // button under their command id.
  for (int id = 20000; id <= 20017; ++id) ids += w->FindChildByID(id) != nullptr;
  EXPECT_GE(ids, 12);
  for (const wchar_t* m : {L"menu_main_setting", L"menu_head_title", L"menu_tray", L"menu_tray_folder", L"menu_tray_pri",
                           L"menu_tray_search", L"menu_tray_share", L"menu_tray_recycle", L"menu_tray_storage",
                           L"menu_tray_storage_folder", L"menu_tray_storage_selmuli", L"menu_tray_selmuli",
                           L"menu_tray_selmuli_file", L"menu_tray_selmuli_file_pri", L"menu_tray_selmuli_file_search"}) {
    SMenu menu;
    EXPECT_TRUE(menu.LoadMenu(m, L"Smenu")) << CStringWToChar(m, 1).GetString();
  }
}

TEST_F(Layout, SettingsMenuSignsOutAndMaximiseSwapsTheButtons) {
  // The hook takes the place of the user at the popup menu: it receives the loaded menu, counts
  // the entries that are not separators and returns the id to be treated as chosen, 70004 for
  // signing out.
  SetMenuHook([](const SMenu& m) {
    std::vector<UINT> ids;
    for (const auto& it : m.Items())
      if (!it.separator) ids.push_back(it.id);
    EXPECT_EQ(ids.size(), 5u);
    return 70004u;
  });
  // Set to signed in beforehand, so that the 0 read after the click is the menu command's work and
  // not the starting state.
  zup2p_if_set_logged_in(1);
  t::Click(Child(L"btn_main_setting"));
  // The hook is process-wide and would answer the next menu too, so it is taken away as soon as
  // the click returns.
  SetMenuHook(nullptr);
  EXPECT_FALSE(IsWindowVisible(w->m_hWnd));
  EXPECT_EQ(zup2p_if_is_logged_in(), 0);

  w->ShowWindow(SW_SHOWNORMAL);
  t::Click(Child(L"btn_max"));
  // The value follows the window state, 100 when maximised and 40 when restored, and has to change
  // together with the swap of the two buttons.
  EXPECT_EQ(w->m_visibleEnd, 100);
  EXPECT_TRUE(Visible(L"btn_restore"));
  EXPECT_FALSE(Visible(L"btn_max"));
  t::Click(Child(L"btn_restore"));
  EXPECT_EQ(w->m_visibleEnd, 40);
  EXPECT_TRUE(Visible(L"btn_max"));
  // A minimised size changes neither button.
  w->SendMessageW(WM_SIZE, 1, MAKELPARAM(1024, 640));
  EXPECT_TRUE(Visible(L"btn_max"));
  EXPECT_FALSE(Visible(L"btn_restore"));
}

// ---- the reply router ------------------------------------------------------------------

TEST(ReplyRouter, FirstTopLevelKeyInTableOrder) {
  // Each reply is paired with the route it must take. The refused ones are expected as None,
  // although the router itself reports them with a null row.
  struct Case {
    const char* reply;
    ReplyRoute route;
  } cases[] = {
      {R"({"check_user_login":"success"})", ReplyRoute::CheckUserLogin},
      {R"({"update_user_database":"MyFiles"})", ReplyRoute::UpdateUserDatabase},
      {R"({"user_db_dir":"/mnt/sda1/Ftp/DB/alice","get_user_db_dir":"success"})", ReplyRoute::UserDbDir},
      // A listing whose file names are other replies' keys is a listing.
      {R"({"get_share_directory_file":"success","file_list":[{"file_name":"check_user_login","is_directory":0},
          {"file_name":"rename_file"}]})", ReplyRoute::ShareDirectoryFile},
      {R"({"encrypt_space_file_list":[{"name":"remove_files"}],"current_directory":"/mnt/sda1/private_file"})",
       ReplyRoute::EncryptSpaceFileList},
      // A reset also carries the set-password status; it is a reset.
      {R"({"set_encrypt_space_pwd":"x","reset_encrypt_space_pwd":"success"})", ReplyRoute::ResetEncryptSpacePwd},
      {R"({"set_encrypt_space_pwd":"success"})", ReplyRoute::SetEncryptSpacePwd},
      // Two keys: the table's order decides, not the text's.
      {R"({"user_db_dir":"/mnt/x","check_user_login":"success"})", ReplyRoute::CheckUserLogin},
      {R"({"msg_type":"file"})", ReplyRoute::MsgType},
      {R"({"download_status":"success","items":[]})", ReplyRoute::DownloadStatus},
      {R"({"make_directory":"success"})", ReplyRoute::MakeDirectory},
      // Keys only inside values, nested, or no JSON: dropped.
      {R"({"result":"check_user_login"})", ReplyRoute::None},
      {R"({"data":{"rename_file":"fail"}})", ReplyRoute::None},
      {R"(["check_user_login"])", ReplyRoute::None},
      {R"(check_user_login success)", ReplyRoute::None},
      {"", ReplyRoute::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // RouteReply returns a null pointer when no top-level key is known, so the row is tested
    // before its route is read.
    const ReplyRouteRow* row = RouteReply(c.reply);
    EXPECT_EQ(row ? row->route : ReplyRoute::None, c.route);
  }
}

TEST(ReplyRouter, TheTableKeepsItsOrderAndItsStepsAroundTheHandlers) {
  size_t n = 0;
  const ReplyRouteRow* rows = ReplyRouteTable(&n);
  // Fatal on purpose: the loop below indexes the expected names with the table's length, and a
  // longer table would read past the end of that array.
  ASSERT_EQ(n, 27u);
  const char* order[] = {"check_user_login", "update_user_database", "rename_file", "cancel_shared_status",
                         "add_share_status", "remove_files", "delete_files", "recover_files", "make_directory",
                         "get_usb_disk_status", "get_usb_directory_file", "app_copy_file", "app_move_file",
                         "move_out_encrypt_space", "move_into_encrypt_space", "download_status",
                         "get_download_file_result", "user_db_dir", "hard_disk_space", "reset_encrypt_space_pwd",
                         "set_encrypt_space_pwd", "login_encrypt_space", "change_encrypt_space_pwd",
                         "forget_encrypt_space_pwd", "encrypt_space_file_list", "get_share_directory_file", "msg_type"};
  // The order is part of the behaviour, since a reply with two known keys goes to the row that
  // comes first. A new row therefore needs a deliberate place, for example reset_encrypt_space_pwd
  // ahead of set_encrypt_space_pwd.
  for (size_t i = 0; i < n; ++i) EXPECT_STREQ(rows[i].key, order[i]);
  // Rows are looked up by key and returned by value. A key missing from the table gives a default
  // row, so the true expectations below fail on it instead of reading a stray pointer.
  auto row = [&](const char* key) {
    for (size_t i = 0; i < n; ++i)
      if (strcmp(rows[i].key, key) == 0) return rows[i];
    return ReplyRouteRow{};
  };
  EXPECT_TRUE(row("delete_files").stopWaitBefore && row("delete_files").selNoneAfter);
  EXPECT_TRUE(row("app_copy_file").stopWaitBefore && !row("app_copy_file").selNoneAfter);
  EXPECT_FALSE(row("check_user_login").stopWaitBefore);
  EXPECT_TRUE(row("user_db_dir").echoAfter && row("get_download_file_result").echoAfter);
}

// A fixture under a name of its own: gtest does not let TEST and TEST_F share one suite name, and
// ReplyRouter is already used with TEST.
struct Router : mwtest::Window {};

TEST_F(Router, AListingThatNamesTheSignInIsNoSignIn) {
  zup2p_if_set_logged_in(1);
  SendText(w.get(), WM_USER + 8,
           R"({"get_share_directory_file":"success","file_list":[{"file_name":"check_user_login"}]})");
  EXPECT_EQ(zup2p_if_is_logged_in(), 1) << "a file name is never a sign-in answer";
  // Here the key and its quotes stand inside a string value as escaped JSON. A plain text search
  // would find it; a search among the top-level keys finds just note.
  SendText(w.get(), WM_USER + 8, R"({"note":"{\"check_user_login\":\"fail\"}"})");
  EXPECT_EQ(zup2p_if_is_logged_in(), 1);
}

TEST_F(Router, MakeDirectoryServesThePendingRequestsInTurn) {
  // The reply does not say which request it answers, so the three pending flags are served in a
  // fixed order, one for each reply: 1,1,1 becomes 0,1,1, then 0,0,1, then 0,0,0. Clearing more
  // than one at a time would start a step whose folder has not been confirmed yet.
  g_backupDirPending = 1;
  g_backupEntryPending = 1;
  w->m_bUploadDirPending = 1;
  SendText(w.get(), WM_USER + 8, R"({"make_directory":"success"})");
  EXPECT_EQ(g_backupDirPending, 0);
  EXPECT_EQ(g_backupEntryPending, 1);
  EXPECT_EQ(w->m_bUploadDirPending, 1);
  SendText(w.get(), WM_USER + 8, R"({"make_directory":"success"})");
  EXPECT_EQ(g_backupEntryPending, 0);
  EXPECT_EQ(w->m_bUploadDirPending, 1);
  SendText(w.get(), WM_USER + 8, R"({"make_directory":"success"})");
  EXPECT_EQ(w->m_bUploadDirPending, 0);
}

TEST_F(Router, RemoveFilesEndsTheRecycleClearingAndTextsLongerThanABufferArriveWhole) {
  w->m_bRecycleClearing = 1;
  // The padding puts the closing quote and brace beyond 5000 bytes. A reply cut short before them
  // is no longer JSON, would be routed nowhere, and the clearing flag would stay 1.
  std::string big = R"({"remove_files":"success","pad":")" + std::string(5000, 'x') + R"("})";
  SendText(w.get(), WM_USER + 8, big);
  EXPECT_EQ(w->m_bRecycleClearing, 0) << "the key follows 5000 bytes' worth of reply: routed whole";
}

// ---- sign-in and status replies ---------------------------------------------------------

struct SignIn : mwtest::Window {};

TEST_F(SignIn, CheckUserLoginSuccessSwitchesToMySpaceAndAsksForTheDatabaseFolder) {
  TunnelAlive();
  CurrentDevice();
  // The window is hidden and another view is set first, so that the visible window and view 5
  // checked below can only come from the sign-in reply.
  w->ShowWindow(SW_HIDE);
  w->m_currentViewType = 7;
  SendText(w.get(), WM_USER + 8, R"({"check_user_login":"success"})");
  EXPECT_EQ(zup2p_if_is_logged_in(), 1);
  EXPECT_EQ(w->m_currentViewType, 5);
  EXPECT_EQ(w->m_selectedViewType, 5);
  EXPECT_TRUE(IsWindowVisible(w->m_hWnd));
  // The sign-in must ask for the database folder once: the fetch of file.db starts from the answer
  // to this request, so without it My Space would have nothing to list.
  EXPECT_EQ(Written("get_user_db_dir"), 1);
  // The view switch's frame: title, toolbar strip, first page.
  SWindow* bar = Child(L"btn_navi_home_window");
  ASSERT_TRUE(bar && bar->GetWindow(GSW_FIRSTCHILD));
  EXPECT_EQ(bar->GetWindow(GSW_FIRSTCHILD)->GetWindowText(), L"Space");
  EXPECT_TRUE(Visible(L"wnd_main_space"));
  EXPECT_FALSE(Visible(L"wnd_main_btdownload"));
  EXPECT_EQ(w->FindChildByName2<STabCtrl>(L"tab_file")->GetCurSel(), 0);
}

TEST_F(SignIn, TheLoginRoadHearsOfAnAcceptedAccountFromTheLoopOnly) {
  int accepted = 0;
  // The callback is static and shared by all main windows. It counts calls in a local variable,
  // which is why it has to be cleared again at the end of the test.
  CMainDlg::s_onLoginAccepted = [&] { ++accepted; };
  SendText(w.get(), WM_USER + 8, R"({"check_user_login":"fail"})");
  SendText(w.get(), WM_USER + 8, R"({"check_user_login":"success"})");
  EXPECT_EQ(accepted, 0) << "not inside the sender's wait";
  SendText(w.get(), WM_USER + 11, "zup2p_cmd_login_success");
  // Two of the three messages are acceptances, the reply with success and the tunnel's login
  // message; the refused reply adds nothing. Both calls wait in the message loop, so the count
  // reaches 2 only by pumping.
  EXPECT_TRUE(t::PumpUntil([&] { return accepted == 2; }));
  CMainDlg::s_onLoginAccepted = nullptr;
}

TEST_F(SignIn, RefusedAndDeletedAccounts) {
  zup2p_if_set_logged_in(1);
  SendText(w.get(), WM_USER + 8, R"({"check_user_login":"fail"})");
  EXPECT_EQ(zup2p_if_is_logged_in(), 0);
  // A refusal signs the user out but leaves the program running, unlike the none answer below,
  // which ends it.
  EXPECT_TRUE(exits.empty());

  // "none": the box shows from the window's own loop, then the program ends.
  std::wstring shown;
  // The hook notes the message text and closes the dialog at once; without it the modal box would
  // wait for a click that never comes.
  SetModalHook([&](SHostDialog& dlg) {
    if (SWindow* text = dlg.FindChildByName(L"msgtext")) shown = text->GetWindowText().GetString();
    dlg.EndDialog(IDOK);
  });
  SendText(w.get(), WM_USER + 8, R"({"check_user_login":"none"})");
  EXPECT_TRUE(exits.empty()) << "nothing modal inside the sender's wait";
  // SendText returns before the box is shown, so the test has to run the loop until the recorded
  // exit appears. Fatal, because the checks after it read the results of that exit.
  ASSERT_TRUE(t::PumpUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<int>{1});
  EXPECT_EQ(shown, AccountDeletedText(2).GetString());
}

TEST_F(SignIn, TunnelLoginSuccessIsAPrefixAndAsksForARebuild) {
  TunnelAlive();
  // Starts from another view, so that view 5 afterwards shows the switch was made.
  w->m_currentViewType = 11;
  SendText(w.get(), WM_USER + 11, "zup2p_cmd_login_success|extra");
  EXPECT_EQ(w->m_currentViewType, 5);
  EXPECT_EQ(Written("update_user_database"), 1);
  SendText(w.get(), WM_USER + 11, "zup2p_cmd_login_fail");
  // Written counts what was sent since the last look: the request seen above is gone from the
  // record, so 0 here means the failed login asked for nothing.
  EXPECT_EQ(Written("update_user_database"), 0);
}

TEST_F(SignIn, DatabaseFolderFromTheReplyOnlyWhenItIsASafeBoxPath) {
  CurrentDevice();
  // The rows run in order against the same two globals, so each refused path is expected to leave
  // the values of the last accepted one, /sda1/DB and /sda1. Moving or removing an accepted row
  // changes what the following rows must expect.
  struct Case {
    const char* value;
    bool accepted;
    const char* dir;   // g_userDbDir afterwards
    const char* root;  // g_storageRoot afterwards
  } cases[] = {
      {"/mnt/sdb1/Ftp/DB/alice", true, "/sdb1/Ftp/DB/alice", "/sdb1"},
      {"/mnt/sda1/DB", true, "/sda1/DB", "/sda1"},  // shorter: nothing of the longer stays
      {"/mnt/../etc", false, "/sda1/DB", "/sda1"},
      {"/mnt/sda1/../../x", false, "/sda1/DB", "/sda1"},
      {"/mnt/sda1|dir/tmp", false, "/sda1/DB", "/sda1"},
      {"/mnt/sda1/a\nb", false, "/sda1/DB", "/sda1"},
      {"/sda1/Ftp/DB/alice", false, "/sda1/DB", "/sda1"},
      {"/mntx/y", false, "/sda1/DB", "/sda1"},
      {"", true, "", "/sda1"},  // empty: the fallback folder, the root stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Cleared for each row, so started[0] below is this row's fetch and the count is 1 or 0.
    started.clear();
    std::string reply = std::string(R"({"get_user_db_dir":"success","user_db_dir":")") + c.value + "\"}";
    // A raw line break is not allowed inside a JSON string. It is written as the escape \n, so the
    // reply still parses and the path check receives the decoded line break; otherwise the row
    // would be refused for the wrong reason. The loop ends because the replacement contains no
    // line break itself.
    for (size_t p = reply.find('\n'); p != std::string::npos; p = reply.find('\n')) reply.replace(p, 1, "\\n");
    SendText(w.get(), WM_USER + 8, reply);
    EXPECT_STREQ(g_userDbDir, c.dir);
    EXPECT_STREQ(g_storageRoot, c.root);
    ASSERT_EQ(started.size(), c.accepted ? 1u : 0u);
    if (c.accepted) {
      // With an empty folder in the reply the fetch uses the storage root and the current user's
      // name: /sda1 plus /Ftp/DB/alice.
      std::string folder = *c.dir ? c.dir : "/sda1/Ftp/DB/alice";
      EXPECT_EQ(started[0].remote, folder + "/file.db");
      EXPECT_EQ(started[0].owner, XFER_OWNER_DB_FETCH);
      EXPECT_NE(started[0].local, CTreeViewSpace::FileDbPath()) << "fetched into a name of its own";
    }
  }
}

TEST_F(SignIn, StatusReplies) {
  CurrentDevice();
  TunnelAlive();
  // A bare host window plays the devices list; its layout does not matter, as the test looks only
  // at its timer 1.
  SHostWnd list;
  list.SetResId(L"LAYOUT:XML_MESSAGEBOX");
  ASSERT_TRUE(list.Create(nullptr));
  list.SetTimer(1, 5000);
  w->SetDevicesListHost(&list, nullptr);
  struct Case {
    const char* reply;
    bool ends;
    bool accepted;  // the devices list's timer stops, the storage use is asked for
  } cases[] = {
      {"not json at all", false, false},
      {R"({"hdd_status":"success","fw_version":"1.2.3"})", false, false},  // no account state
      {R"({"hdd_status":"fail","user_authority":"none"})", false, false},   // a refused setting
      {R"({"hdd_status":"success","fw_version":"9.9.9","device_name":"Box|1\r\nA","encrypt_space_status":1,
          "user_authority":"pass"})", false, true},
      {R"({"hdd_status":"success","encrypt_space_status":1,"user_authority":"blocked"})", true, false},
  };
  SetModalHook([](SHostDialog& d) { d.EndDialog(IDOK); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Exits, written requests and the list's timer are set back for each row, because an accepted
    // reply stops the timer and would make the rows after it look accepted too.
    exits.clear();
    writes->Take();
    list.SetTimer(1, 5000);
    SendText(w.get(), WM_USER + 13, c.reply);
    // A row that ends the program is waited for up to 5 seconds and stops at the first exit. For
    // the others the loop runs 50 ms, to give an unexpected exit the chance to show up.
    t::PumpUntil([&] { return !exits.empty(); }, c.ends ? 5000 : 50);
    EXPECT_EQ(!exits.empty(), c.ends);
    EXPECT_EQ(!list.HasTimer(1), c.accepted);
    EXPECT_EQ(Written("get_storage_info") == 1, c.accepted);
  }
  // The second row brings 1.2.3 without any account state and the fourth 9.9.9 with one: the
  // version is taken even from a reply that does not accept the account, and a later one does not
  // replace it.
  EXPECT_EQ(w->m_firmwareVersion, L"1.2.3") << "the first version stays";
  EXPECT_EQ(g_encryptSpaceStatus, 1);
  DeviceRecord rec = zunet_get_current_device();
  EXPECT_STREQ(rec.deviceName, "Box1A") << "no separator or line break reaches the registry";
  list.DestroyWindow();
}

TEST(DeviceName, KeptWithoutSeparatorsAndCutAtACharacter) {
  EXPECT_EQ(SanitizeDeviceName("a|b\rc\nd"), "abcd");
  EXPECT_EQ(SanitizeDeviceName("|\r\n"), "");
  // 254 bytes of x and two characters of 2 bytes make 258. Cutting at 255 would keep the first
  // byte of a character alone, so the cut moves back to 254 and the name stays valid UTF-8.
  std::string longName(254, 'x');
  longName += "\xC3\xA9\xC3\xA9";  // two-byte characters across the 255-byte limit
  std::string kept = SanitizeDeviceName(longName.c_str());
  EXPECT_EQ(kept.size(), 254u);
}

// ---- database fetches -------------------------------------------------------------------

struct Fetch : mwtest::Window {
  // A file.db of the box with `rows` files in MyFiles (and the fixed folders).
  void BoxDatabase(const std::string& path, int rows, const std::string& user = "u1") {
    // The parent folder is made first, since the path may lie in a directory that no earlier step
    // has created.
    fs::create_directories(fs::path(path).parent_path());
    DbBuilder b(path);
    for (const char* f : {"BackUp", "Doc", "Audio", "Video", "Image"})
      b.Add("/Ftp/" + user + "/MyFiles/" + f, 1, "normal", user);
    // The files all go into Doc, so the root of MyFiles lists the five folders whatever the number
    // of rows. The user's name at the start of each file name lets a test tell whose row it is
    // looking at.
    for (int i = 0; i < rows; ++i)
      b.Add("/Ftp/" + user + "/MyFiles/Doc/" + user + "-file" + std::to_string(i) + ".txt", 0, "normal", user);
  }
  void Arrive(TransferId id, LPARAM state, const char* name = "file.db") {
    // The name travels as an allocated message text in WPARAM and is handed over with the message,
    // so it is not used or freed here. SendMessageW returns after the window has handled the end,
    // which lets callers check the result on the next line.
    char* text = CZuWndMgr::NewMessageText(name);
    w->SendMessageW(WM_USER + 9, reinterpret_cast<WPARAM>(text), MakeFileReturnParam(id, state));
  }
};

TEST_F(Fetch, AWholeCopyReplacesTheLocalOneAndListsMySpace) {
  CurrentDevice();
  zup2p_if_set_logged_in(1);
  SendText(w.get(), WM_USER + 8, R"({"check_user_login":"success"})");
  SendText(w.get(), WM_USER + 8, R"({"user_db_dir":"/mnt/sda1/Ftp/DB/u1"})");
  // Fatal, because the steps below index started[0]. The fetch is recorded rather than performed,
  // so the test itself supplies the file that the transfer would have brought.
  ASSERT_EQ(started.size(), 1u);
  BoxDatabase(started[0].local, 3);
  // Ids are handed out in rising order, so nextId - 1 is the id of the transfer started last; the
  // window accepts an end only under the id it is waiting for.
  Arrive(nextId - 1, kXferStateDone);
  EXPECT_TRUE(fs::exists(CTreeViewSpace::FileDbPath()));
  // The fetched copy is gone from its own name because it was moved into place; a partly fetched
  // file thus never stands under the name that the lists are read from.
  EXPECT_FALSE(fs::exists(started[0].local));
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 5) << "the root of My Space: its five folders";
  auto* a = dynamic_cast<CTileAdapter*>(w->FindChildByName2<STileView>(L"file_tile_view")->GetAdapter());
  ASSERT_TRUE(a);
  // The tiles show what the adapter holds, not what the window's list holds, so the two counts
  // have to agree.
  EXPECT_EQ(a->getCount(), w->m_treeViewSpace.GetCount());
  EXPECT_TRUE(Visible(L"file_tile_view"));
  EXPECT_FALSE(Visible(L"img_space_empty_bk"));
  for (const wchar_t* b : {L"btn_tb_space_upload", L"btn_tb_space_new_dir", L"btn_tb_space_move"})
    EXPECT_FALSE(Child(b)->IsDisabled(TRUE)) << "My Space listed after the sign-in takes its commands";
}

// A transfer's end posted from the transfer's thread arrives with its name;
// ends still waiting when the window goes are freed with it (the sanitizer
// suite's leak check sees the rest).
TEST_F(Fetch, EndsPostedFromAnotherThreadArriveByNameAndWaitingOnesGoWithTheWindow) {
  CurrentDevice();
  zup2p_if_set_logged_in(1);
  SendText(w.get(), WM_USER + 8, R"({"check_user_login":"success"})");
  SendText(w.get(), WM_USER + 8, R"({"user_db_dir":"/mnt/sda1/Ftp/DB/u1"})");
  ASSERT_EQ(started.size(), 1u);
  BoxDatabase(started[0].local, 3);
  // Copied before the thread starts, so the thread does not read the fixture's counter.
  const TransferId id = nextId - 1;
  // The thread is joined before anything is pumped: the post has to return without waiting for the
  // window's thread, or the join would hang.
  std::thread([&] { EXPECT_TRUE(w->PostTransferEnd("file.db", MakeFileReturnParam(id, kXferStateDone))); }).join();
  // Only the pump delivers the posted end. The five folders appear once the copy has been moved
  // and read.
  ASSERT_TRUE(SOUI::test::PumpUntil([&] { return w->m_treeViewSpace.GetCount() == 5; }, 10000));
  // The ids belong to no known transfer and nothing is pumped afterwards, so these ends are still
  // in the queue when the test finishes.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(w->PostTransferEnd("shared.db", MakeFileReturnParam(id + 100, kXferStateDone)));
  // TearDown destroys the window with the three ends never served.
}

TEST_F(Fetch, FailuresAreRetriedThreeTimesWhileABoxIsCurrentAndStaleEndsAreIgnored) {
  CurrentDevice();
  w->m_treeViewSpace.RefreshFileDB();
  ASSERT_EQ(started.size(), 1u);
  // The end of a stopped older fetch is not this fetch's.
  Arrive(42, kXferStateFailed);
  // Id 42 is not the one awaited, so its failure neither starts a fetch nor counts as a retry.
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(w->m_dbFetchRetries, 0);
  // Each failure starts a new fetch under a new id, which is why nextId - 1 is worked out again in
  // each round. After round 1 there are 2 starts and 1 retry, after round 3 there are 4 starts and
  // 3 retries.
  for (int i = 1; i <= 3; ++i) {
    Arrive(nextId - 1, kXferStateFailed);
    EXPECT_EQ(w->m_dbFetchRetries, i);
    EXPECT_EQ(started.size(), 1u + i);
  }
  Arrive(nextId - 1, kXferStateFailed);
  EXPECT_EQ(w->m_dbFetchRetries, 3);
  EXPECT_EQ(started.size(), 4u) << "a fourth failure fetches nothing";
  // Without a current box the count starts again and nothing is fetched.
  w->m_dbFetchRetries = 0;
  w->m_treeViewSpace.RefreshFileDB();
  // The box goes away while the fetch is under way. Its end is still the awaited one, so it is the
  // missing box, not a wrong id, that keeps the retry from starting.
  zunet_set_current_index(-1);
  size_t before = started.size();
  Arrive(nextId - 1, kXferStateFailed);
  EXPECT_EQ(w->m_dbFetchRetries, 0);
  EXPECT_EQ(started.size(), before);
  // A "done" without a whole copy to move counts as failed, never as an empty list.
  EXPECT_FALSE(fs::exists(CTreeViewSpace::FileDbPath()));
}

TEST_F(Fetch, ProgramFilesAreMatchedByOwnerNeverInsideAUserFileName) {
  CurrentDevice();
  w->m_treeViewSpace.RefreshFileDB();
  size_t before = started.size();
  // A thumbnail that happens to be called like the database arrives by the
  // legacy road while the database fetch is still in flight under its id.
  char* text = CZuWndMgr::NewMessageText("my-file.db.jpg");
  // An LPARAM of 0 carries no transfer id or state, so the file name is all there is to go by.
  // Since it merely contains file.db, treating it as the database would count a failure or start
  // another fetch.
  w->SendMessageW(WM_USER + 9, reinterpret_cast<WPARAM>(text), 0);
  EXPECT_EQ(started.size(), before);
  EXPECT_EQ(w->m_dbFetchRetries, 0);
}

// ---- long replies ------------------------------------------------------------------

TEST_F(Fetch, LongRepliesOneAtATimeReadWholeAndDroppedForAnotherView) {
  CurrentDevice();
  TunnelAlive();
  w->m_currentViewType = 5;
  SendText(w.get(), WM_USER + 8, R"({"msg_type":"file"})");
  EXPECT_TRUE(started.empty()) << "My Space fetches no long reply";

  w->m_currentViewType = 7;
  // Marks the list request as outstanding, as a poll of view 7 would; the flag going back to 0
  // below shows that the fetched reply really reached its handler.
  w->m_bBtListRequested = 1;
  SendText(w.get(), WM_USER + 8, R"({"msg_type":"file"})");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].owner, XFER_OWNER_LONG_REPLY);
  EXPECT_EQ(started[0].remote, "/sda1/Ftp/DB/alice/nasmessage.txt");
  SendText(w.get(), WM_USER + 8, R"({"msg_type":"file"})");
  // A second fetch would write the same remote reply again while the first is being read, so an
  // announcement during a running fetch starts nothing.
  EXPECT_EQ(started.size(), 1u) << "one fetch at a time";
  // Over a megabyte: read whole, routed by its key, deleted.
  {
    std::ofstream out(started[0].local, std::ios::binary);
    // The padding alone is 1,100,000 bytes, more than 1,048,576, and the list follows it, so a
    // reader with a buffer of one megabyte would lose the end and the JSON would not parse.
    out << R"({"download_status":"success","pad":")" << std::string(1100000, 'p') << R"(","items":[]})";
  }
  Arrive(nextId - 1, kXferStateDone, "nasmessage.txt");
  EXPECT_EQ(w->m_bBtListRequested, 0);
  EXPECT_FALSE(fs::exists(started[0].local));

  // A reply fetched for view 7 arriving in view 12 is dropped.
  w->m_bBtListRequested = 1;
  SendText(w.get(), WM_USER + 8, R"({"msg_type":"file"})");
  ASSERT_EQ(started.size(), 2u);
  { std::ofstream(started[1].local) << R"({"download_status":"success","items":[]})"; }
  w->m_currentViewType = 12;
  Arrive(nextId - 1, kXferStateDone, "nasmessage.txt");
  // The flag staying 1 proves the reply was not routed, while the file is deleted all the same so
  // that dropped replies do not pile up.
  EXPECT_EQ(w->m_bBtListRequested, 1);
  EXPECT_FALSE(fs::exists(started[1].local));

  // A failed fetch frees the poll and the wait indicator.
  w->m_currentViewType = 7;
  SendText(w.get(), WM_USER + 8, R"({"msg_type":"file"})");
  w->StartWait();
  // No file is written for this one: a failure must release the fetch by itself, or later
  // announcements would be held back by one that can no longer finish.
  Arrive(nextId - 1, kXferStateFailed, "nasmessage.txt");
  EXPECT_EQ(w->m_bBtListRequested, 0);
  EXPECT_FALSE(w->HasTimer(kTimerWait));
  SendText(w.get(), WM_USER + 8, R"({"msg_type":"file"})");
  // The four starts are the first announcement in view 7, the one overtaken by view 12, the failed
  // one and this one.
  EXPECT_EQ(started.size(), 4u) << "the next announcement is fetched";
}

// ---- timers -----------------------------------------------------------------------------

struct Timers : Fetch {};

TEST_F(Timers, WaitIndicatorBlinksAndGoesOnTheTwentySecondTick) {
  w->StartWait();
  ASSERT_TRUE(w->HasTimer(kTimerWait));
  // Which picture comes first is not fixed, so the test remembers the state before each tick and
  // expects the opposite after it.
  bool aBefore = Visible(L"setting_wait");
  for (int tick = 1; tick <= 22; ++tick) {
    SCOPED_TRACE(tick);
    t::FireTimer(w.get(), kTimerWait);
    // Ticks 1 to 21 swap the pictures and keep the timer; tick 22 stops it and hides both, so a
    // request that gets no answer cannot leave the indicator on for good.
    if (tick < 22) {
      EXPECT_TRUE(w->HasTimer(kTimerWait));
      EXPECT_NE(Visible(L"setting_wait"), Visible(L"setting_wait1")) << "one picture at a time";
      EXPECT_NE(Visible(L"setting_wait"), aBefore) << "the phases alternate";
      aBefore = Visible(L"setting_wait");
    } else {
      EXPECT_FALSE(w->HasTimer(kTimerWait));
      EXPECT_FALSE(Visible(L"setting_wait"));
      EXPECT_FALSE(Visible(L"setting_wait1"));
    }
  }
  w->StartWait();
  EXPECT_EQ(w->m_waitTicks, 0) << "a new wait counts from 0";
}

TEST_F(Timers, PagingAppendsAPageATickAndStopsAfterTheLast) {
  // The database is written straight to the local name, so the view can be opened without a
  // sign-in or a fetch. With 2500 documents the list needs more than two pages of 1000.
  BoxDatabase(CTreeViewSpace::FileDbPath(), 2500);
  w->OnFileTypeRadioSwitch(20003);  // the documents: MyFiles/Doc
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 1000);
  // The first page is loaded by the view switch itself and the rest by the timer, so the window
  // can show rows before the whole folder has been read.
  EXPECT_TRUE(w->HasTimer(kTimerPaging));
  struct Step {
    int rows;
    bool timer;
  } steps[] = {{2000, true}, {2500, true}, {2500, false}};  // the last tick finds the page past the end empty
  for (const auto& s : steps) {
    t::FireTimer(w.get(), kTimerPaging);
    EXPECT_EQ(w->m_treeViewSpace.GetCount(), s.rows);
    EXPECT_EQ(w->HasTimer(kTimerPaging), s.timer);
  }
  // The page number is back at 0, so the next folder starts with its first page.
  EXPECT_EQ(w->m_treeViewSpace.GetNextPage(), 0);
}

TEST_F(Timers, PollsOfTheBoxOnlyWhileReachable) {
  bool reachable = false;
  // The replacement reads a local variable by reference, so the usual check has to be put back
  // before the test returns.
  CMainDlg::s_isBoxReachable = [&] { return reachable; };
  TunnelAlive();  // requests go out through the recorded tunnel writer
  struct Tick {
    UINT_PTR timer;
    bool reachable;
    const char* request;  // written this tick (null: nothing)
    bool stillRunning;
  } ticks[] = {
      {kTimerBtList, false, nullptr, true},
      {kTimerBtList, true, "download_status", true},
      {kTimerBtList, true, nullptr, true},  // the list request is outstanding
      {kTimerBtOverList, false, nullptr, true},
      {kTimerBtOverList, true, "get_download_file", true},
      {kTimerBtOverList, true, "get_download_file", true},
      {kTimerServiceStatus, false, nullptr, true},
      {kTimerServiceStatus, true, "idevice_key_get_status", false},
  };
  // All three timers are armed once and the table fires them by hand. Whatever was written before
  // is thrown away, so the first row sees just its own request.
  for (UINT_PTR id : {kTimerBtList, kTimerBtOverList, kTimerServiceStatus}) w->SetTimer(id, 1000);
  writes->Take();
  int n = 0;
  for (const auto& tk : ticks) {
    SCOPED_TRACE(++n);
    reachable = tk.reachable;
    t::FireTimer(w.get(), tk.timer);
    // Take empties the record, so each row is judged by what its own tick wrote. The
    // finished-downloads poll asks again on each reachable tick, while the list poll waits for its
    // answer.
    auto got = writes->Take();
    if (tk.request) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_NE(got[0].find(tk.request), std::string::npos) << got[0];
    } else {
      EXPECT_TRUE(got.empty());
    }
    // The status timer is the one that ends after its request was sent; an unreachable box leaves
    // it running, so the question is put again on a later tick.
    EXPECT_EQ(w->HasTimer(tk.timer), tk.stillRunning);
  }
  // The list reply frees the poll.
  SendText(w.get(), WM_USER + 8, R"({"download_status":"success","items":[]})");
  t::FireTimer(w.get(), kTimerBtList);
  EXPECT_EQ(Written("download_status"), 1);
  CMainDlg::s_isBoxReachable = [] { return zup2p_if_is_alive(); };
}

TEST_F(Timers, BackupTicksCountAndBlink) {
  w->SetTimer(kTimerBackup, 1000);
  // Shows one of the two pictures first, since the blinking is judged by setting_wait changing
  // from tick to tick.
  w->UpdateWaitVisible(1);
  bool before = Visible(L"setting_wait");
  for (int i = 1; i <= 3; ++i) {
    t::FireTimer(w.get(), kTimerBackup);
    EXPECT_EQ(w->m_backupTicks, i);
    EXPECT_NE(Visible(L"setting_wait"), before);
    before = Visible(L"setting_wait");
  }
  EXPECT_TRUE(w->HasTimer(kTimerBackup)) << "the end of the backup stops it, not the timer";
}

TEST_F(Timers, OpenFileWaitsForItsOwnTransfer) {
  std::wstring shown;
  SetModalHook([&](SHostDialog& dlg) {
    if (SWindow* text = dlg.FindChildByName(L"msgtext")) shown = text->GetWindowText().GetString();
    dlg.EndDialog(IDOK);
  });
  // Each row gives the transfer states seen before successive ticks. Two failed ticks leave the
  // window waiting and the third gives up, which the second and third rows show with the same
  // file.
  struct Case {
    const wchar_t* file;
    std::vector<LPARAM> states;  // the document's own transfer state before each tick (0: none yet)
    bool opened;
    bool givenUp;
  } cases[] = {
      {L"report.pdf", {kXferStateProgress, kXferStateDone}, true, false},
      {L"report.pdf", {kXferStateFailed, kXferStateFailed, kXferStateFailed}, false, true},
      {L"report.pdf", {kXferStateFailed, kXferStateFailed}, false, false},
      {L"anim.gif", {kXferStateFailed, kXferStateFailed, kXferStateFailed}, false, true},  // the same limit
      {L"photo.jpg", {kXferStateDone}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CStringWToChar(c.file, 1).GetString());
    shown.clear();
    // All the waiting state is set afresh, because a row that neither opens nor gives up leaves
    // its file, its count and its timer behind.
    w->m_treeViewSpace.m_openedFile = c.file;
    w->m_openFileTransfer = 77;
    w->m_openFileState = 0;
    w->m_openFileIdleTicks = 0;
    w->SetTimer(kTimerOpenFile, 1000);
    // Another owner's transfer ending changes nothing.
    Arrive(78, kXferStateDone, "thumbnail_x.jpg");
    t::FireTimer(w.get(), kTimerOpenFile);
    // The end just sent has id 78, not 77, so it must not count as the document's arrival and the
    // file is still being waited for.
    EXPECT_FALSE(w->m_treeViewSpace.m_openedFile.IsEmpty());
    for (LPARAM s : c.states) {
      // The name sent is report.pdf for all rows, even those waiting for anim.gif or photo.jpg:
      // the id 77 decides, not the name.
      Arrive(77, s, "report.pdf");
      t::FireTimer(w.get(), kTimerOpenFile);
    }
    // The message box comes from the loop, so a given-up row is pumped until its text is seen; for
    // the others 20 ms is allowed in which a wrong box would appear.
    t::PumpUntil([&] { return !shown.empty(); }, c.givenUp ? 5000 : 20);
    // The file name is emptied both when the document is opened and when the wait is given up, so
    // the message text is what tells the two apart.
    bool done = w->m_treeViewSpace.m_openedFile.IsEmpty();
    EXPECT_EQ(done, c.opened || c.givenUp);
    EXPECT_EQ(w->HasTimer(kTimerOpenFile), !(c.opened || c.givenUp));
    EXPECT_EQ(shown == L"Download file fail!", c.givenUp);
  }
}

// ---- sign-out ---------------------------------------------------------------------------

TEST_F(Fetch, SignOutForgetsTheUserAndTheNextUserSeesOnlyTheirOwnRows) {
  SHostWnd list;
  list.SetResId(L"LAYOUT:XML_MESSAGEBOX");
  ASSERT_TRUE(list.Create(nullptr));
  int refreshed = 0;
  // The second argument is the list's refresh callback, counted here so the test can see that
  // signing out calls it exactly once.
  w->SetDevicesListHost(&list, [&] { ++refreshed; });
  CurrentDevice("u1");
  zup2p_if_set_logged_in(1);
  SendText(w.get(), WM_USER + 8, R"({"check_user_login":"success"})");
  // The first user's folder is on sdb1, so the storage root has really changed and its return to
  // /sda1 after the sign-out can be seen.
  SendText(w.get(), WM_USER + 8, R"({"user_db_dir":"/mnt/sdb1/Ftp/DB/u1"})");
  BoxDatabase(started.back().local, 2500, "u1");
  Arrive(nextId - 1, kXferStateDone);
  ASSERT_GT(w->m_treeViewSpace.GetCount(), 0);
  // Fills the firmware version and the encrypted space status, which would otherwise have their
  // reset values from the start and prove nothing below.
  SendText(w.get(), WM_USER + 13, R"({"hdd_status":"success","fw_version":"1.0","encrypt_space_status":1,"user_authority":"pass"})");
  for (UINT_PTR id : {kTimerOpenFile, kTimerBtList, kTimerBackup, kTimerServiceStatus, kTimerBtOverList, kTimerWait})
    w->SetTimer(id, 1000);
  // The pending flags and counters get values other than their resting ones, so each zero expected
  // after the sign-out is the work of the reset. A field added to the window's per-user state
  // should be set here and checked below.
  w->m_bUploadDirPending = 1;
  w->m_copyPendingCount = 2;
  w->m_copyPending[1] = 1;
  w->m_bRecycleClearing = 1;
  w->m_bPrivateUnlocked = 1;
  w->m_dbFetchRetries = 2;
  g_backupEntryPending = 1;

  // Closing the main window signs out and hides it but does not destroy it, so the same object can
  // be inspected here and used again for the next user.
  w->OnClose();
  EXPECT_FALSE(IsWindowVisible(w->m_hWnd));
  for (UINT_PTR id : {kTimerOpenFile, kTimerBtList, kTimerBackup, kTimerServiceStatus, kTimerBtOverList, kTimerPaging,
                      kTimerWait})
    EXPECT_FALSE(w->HasTimer(id)) << id;
  EXPECT_EQ(zup2p_if_is_logged_in(), 0);
  EXPECT_EQ(zunet_get_current_index(), -1);
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 0);
  EXPECT_EQ(w->m_treeViewSpace.GetNextPage(), 0);
  EXPECT_EQ(w->m_treeViewSpace.GetCurrentFolder(), L"MyFiles");
  EXPECT_EQ(w->m_bUploadDirPending, 0);
  EXPECT_EQ(w->m_copyPendingCount, 0);
  EXPECT_EQ(w->m_copyPending[1], 0);
  EXPECT_EQ(w->m_bRecycleClearing, 0);
  EXPECT_EQ(w->m_bPrivateUnlocked, 0);
  EXPECT_EQ(w->m_dbFetchRetries, 0);
  EXPECT_EQ(g_backupEntryPending, 0);
  EXPECT_STREQ(g_userDbDir, "");
  EXPECT_STREQ(g_storageRoot, "/sda1");
  EXPECT_EQ(g_encryptSpaceStatus, -1);
  EXPECT_TRUE(w->m_firmwareVersion.IsEmpty());
  // The local database goes as well: left in place, it would let the next user's views list the
  // first user's files before the new fetch has ended.
  EXPECT_FALSE(fs::exists(CTreeViewSpace::FileDbPath()));
  EXPECT_EQ(refreshed, 1);
  // The devices list takes over again: it becomes visible and its timer runs, which an accepted
  // sign-in had stopped.
  EXPECT_TRUE(IsWindowVisible(list.m_hWnd));
  EXPECT_TRUE(list.HasTimer(1));
  auto* a = dynamic_cast<CTileAdapter*>(w->FindChildByName2<STileView>(L"file_tile_view")->GetAdapter());
  EXPECT_EQ(a->getCount(), 0);

  // The next user: fetched from their own folder, only their rows.
  started.clear();
  CurrentDevice("u2");
  // The window is prepared again before the second sign-in, as it is being reused after the close.
  w->InitView();
  SendText(w.get(), WM_USER + 8, R"({"check_user_login":"success"})");
  SendText(w.get(), WM_USER + 8, R"({"user_db_dir":"/mnt/sda1/Ftp/DB/u2"})");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].remote, "/sda1/Ftp/DB/u2/file.db");
  // Just 2 documents against the first user's 2500, so leftover rows would show in the count as
  // well as in the names.
  BoxDatabase(started[0].local, 2, "u2");
  Arrive(nextId - 1, kXferStateDone);
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 5);
  w->OnFileTypeRadioSwitch(20003);
  // The root again lists five folders for either user, so it is the documents view, with its 2
  // rows, that tells the two databases apart.
  EXPECT_EQ(w->m_treeViewSpace.GetCount(), 2);
  for (const FileItem& row : w->m_treeViewSpace.GetList())
    EXPECT_EQ(CStringWToChar(row.name, 1).Find("u1-"), -1) << CStringWToChar(row.name, 1).GetString();
  EXPECT_FALSE(w->HasTimer(kTimerPaging)) << "no page of the first user is pending";
  list.DestroyWindow();
}

}  // namespace
