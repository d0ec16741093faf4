// The file commands of the main window against the box emulator on the LAN,
// as a user drives them: the window signs in, the tiles are selected, the
// name dialogs and the folder chooser are answered, and the box's own file
// tree is checked after each reply's message.  Needs root (ip netns).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceRequests.h"
#include "FileCommands.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "SpaceDirSelDlg.h"
#include "TileAdapter.h"
#include "TreeViewAdapter.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "LanBoxEnv.h"
#include "boxlab.h"
#include "devcomm_support.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new lanbox::Env("vtmw-mainwnd"));
using lanbox::g_box;
using lanbox::g_dir;
using lanbox::SignIn;
using lanbox::UseAccount;

FileItem Row(const wchar_t* remotePath, int dir = 0, const wchar_t* user = L"") {
  FileItem r;
  r.remotePath = remotePath;
  CString p = remotePath;
  r.name = p.Mid(p.ReverseFind(L'/') + 1);
  r.isDirectory = dir;
  r.userId = user;
  r.status = L"normal";
  return r;
}

// The window signed in as alice, the dialogs answered through the modal hook.
class FilesOnTheBox : public ::testing::Test {
 protected:
  std::unique_ptr<CMainDlg> w;
  std::vector<std::wstring> boxes;
  std::wstring typedName, chosenKey;
  CString pickFolder;

  void SetUp() override {
    UseAccount("alice", "alice-pass", "alice@example.com");
    w = std::make_unique<CMainDlg>();
    ASSERT_TRUE(w->Create(nullptr, 0, 0, 0, 0));
    w->SendMessageW(WM_INITDIALOG, 0, 0);
    zuutilcpp_start_checklocal_thread();
    ASSERT_TRUE(SignIn(*w));
    filecmd::RecordedDownloads().clear();
    filecmd::s_pickLocalFolder = [this] { return pickFolder; };
    SetModalHook([this](SHostDialog& d) {
      if (SWindow* text = d.FindChildByName(L"msgtext")) {
        boxes.push_back(text->GetWindowText().GetString());
        d.EndDialog(IDOK);
        return;
      }
      if (SWindow* edit = d.FindChildByName(L"edit_rename")) {
        edit->SetWindowTextW(typedName.c_str());
        t::Click(d.FindChildByID(IDOK));
        if (!d.IsEnded()) d.EndDialog(IDCANCEL);
        return;
      }
      if (auto* dlg = dynamic_cast<CSpaceDirSelDlg*>(&d)) {
        auto* tv = d.FindChildByName2<STreeView>(L"tree_view");
        HSTREEITEM node = dlg->GetAdapter() ? dlg->GetAdapter()->NodeOf(chosenKey.c_str()) : 0;
        SItemPanel* panel = node && tv ? tv->GetItemPanelOf(node) : nullptr;
        if (SWindow* txt = panel ? panel->FindChildByName(L"txt_red") : nullptr) {
          t::Click(txt);
          t::Click(d.FindChildByID(IDOK));
        }
        if (!d.IsEnded()) d.EndDialog(IDCANCEL);
        return;
      }
      d.EndDialog(IDCANCEL);
    });
  }
  void TearDown() override {
    SetModalHook(nullptr);
    filecmd::s_pickLocalFolder = [] { return CString(); };
    w->OnClose();
    w->DestroyWindow();
    w.reset();
  }
  CTileAdapter* Tiles() {
    auto* tv = w->FindChildByName2<STileViewEx>(L"file_tile_view");
    return tv ? dynamic_cast<CTileAdapter*>(tv->GetAdapter()) : nullptr;
  }
  void Show(int view, const wchar_t* folder, std::vector<FileItem> rows, std::vector<int> sel) {
    w->m_currentViewType = view;
    w->m_treeViewSpace.SetCurrentFolder(folder);
    w->m_treeViewSpace.ItemList() = rows;
    ASSERT_TRUE(Tiles());
    Tiles()->SetItems(rows);
    Tiles()->ClearSel();
    for (int i : sel) Tiles()->ToggleSel(i);
  }
  void Menu(int id) { w->SendMessageW(WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  // The box's own tree.
  static fs::path Mine(const std::string& rel) { return fs::path(g_box->Get("root")) / "sda1/Ftp/alice/MyFiles" / rel; }
  bool Said(const wchar_t* text) {
    bool said = t::PumpUntil([&] { return std::find(boxes.begin(), boxes.end(), text) != boxes.end(); }, 60000);
    for (const auto& b : boxes)
      if (!said) ADD_FAILURE() << "shown instead: " << CStringWToChar(b.c_str(), 1).GetString();
    boxes.clear();
    return said;
  }
};

TEST_F(FilesOnTheBox, NewFolderRenameMoveCopyDeleteRestoreShare) {
  // New folder in Video.
  Show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/clip.mp4")}, {});
  typedName = L"Holiday";
  w->OnNewDir();
  ASSERT_TRUE(Said(L"Create folder successfully!"));
  EXPECT_TRUE(fs::is_directory(Mine("Video/Holiday")));
  // Rename it.
  Show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/clip.mp4"), Row(L"MyFiles/Video/Holiday", 1)}, {1});
  typedName = L"Summer";
  Menu(30001);
  ASSERT_TRUE(Said(L"Rename succeeded！"));
  EXPECT_TRUE(fs::is_directory(Mine("Video/Summer")));
  EXPECT_FALSE(fs::exists(Mine("Video/Holiday")));
  // Move clip.mp4 into it with the folder chooser.
  g_folderList = {Row(L"MyFiles/Video/Summer", 1), Row(L"MyFiles/Video/Trips", 1)};
  Show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/clip.mp4"), Row(L"MyFiles/Video/Summer", 1)}, {0, 1});
  chosenKey = L"MyFiles/Video/Summer";
  w->OnFileMove();
  ASSERT_TRUE(Said(L"Move succeeded！"));
  EXPECT_TRUE(fs::exists(Mine("Video/Summer/clip.mp4")));
  EXPECT_FALSE(fs::exists(Mine("Video/clip.mp4")));
  // Copy it on into Trips.
  Show(1, L"MyFiles/Video/Summer", {Row(L"MyFiles/Video/Summer/clip.mp4")}, {0});
  chosenKey = L"MyFiles/Video/Trips";
  boxes.clear();
  g_folderList = {Row(L"MyFiles/Video/Summer", 1), Row(L"MyFiles/Video/Trips", 1)};
  Menu(30007);
  ASSERT_TRUE(Said(L"Start copy,need some time, Please check back later."));
  EXPECT_TRUE(fs::exists(Mine("Video/Trips/clip.mp4")));
  EXPECT_TRUE(fs::exists(Mine("Video/Summer/clip.mp4")));
  // To the recycle bin and back, then for good.
  Show(1, L"MyFiles/Video/Trips", {Row(L"MyFiles/Video/Trips/clip.mp4")}, {0});
  w->OnFileDelete();
  ASSERT_TRUE(Said(L"Delete successful!"));
  Show(11, L"MyFiles", {Row(L"MyFiles/Video/Trips/clip.mp4")}, {0});
  w->OnBtnRecycleRestore();
  ASSERT_TRUE(Said(L"Recovery was successful!"));
  Show(11, L"MyFiles", {Row(L"MyFiles/Video/Trips/clip.mp4")}, {0});
  w->OnBtnRecycleClear();
  ASSERT_TRUE(Said(L"Delete successful!"));
  EXPECT_FALSE(fs::exists(Mine("Video/Trips/clip.mp4")));
  // Share and stop sharing.
  Show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/Summer", 1)}, {0});
  w->OnFileShare();
  ASSERT_TRUE(Said(L"Share succeeded！"));
  // The shared folder downloads from the share space.
  fs::path local = fs::path(getenv("HOME")) / "downloads";
  fs::create_directories(local);
  pickFolder = CharToCStringW((local.string() + "/").c_str(), 1);
  Show(6, L"alice", {Row(L"MyFiles/Video/Summer", 1, L"alice")}, {0});
  Menu(30003);
  ASSERT_TRUE(t::PumpUntil([] { return !filecmd::RecordedDownloads().empty(); }, 60000));
  const auto& h = filecmd::RecordedDownloads()[0];
  ASSERT_EQ(h.items.size(), 1u);
  EXPECT_EQ(std::wstring(h.items[0].remotePath.GetString()), L"/MyFiles/Video/Summer/clip.mp4");
  EXPECT_TRUE(fs::is_directory(local / "Summer"));
  Show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/Summer", 1)}, {0});
  w->OnShareCancelShare();
  ASSERT_TRUE(Said(L"Cancel sharing successfully!"));
}

TEST_F(FilesOnTheBox, StorageCopyChainsVideoImageDoc) {
  fs::path disk = fs::path(g_box->Get("root")) / "sdb1";
  for (const char* n : {"film.mp4", "pic.jpg", "list.zip"}) {
    std::ofstream(disk / n) << "data";
  }
  Show(10, L"/sdb1", {Row(L"/sdb1/film.mp4"), Row(L"/sdb1/pic.jpg"), Row(L"/sdb1/list.zip")}, {0, 1, 2});
  Menu(30005);
  ASSERT_TRUE(Said(L"Start copy,need some time, Please check back later."));
  EXPECT_TRUE(fs::exists(Mine("Video/film.mp4")));
  EXPECT_TRUE(fs::exists(Mine("Image/pic.jpg")));
  EXPECT_TRUE(fs::exists(Mine("Doc/list.zip")));
  // A file of the storage view renamed in its own folder form.
  w->m_currentViewType = 10;
  FileItem r;
  r.name = L"pic.jpg";
  r.remotePath = L"../../..//sdb1/pic.jpg";
  w->m_treeViewSpace.SetCurrentFolder(L"/sdb1");
  Tiles()->SetItems({r});
  Tiles()->ClearSel();
  Tiles()->ToggleSel(0);
  typedName = L"pic2.jpg";
  Menu(30001);
  ASSERT_TRUE(Said(L"Rename succeeded！"));
  EXPECT_TRUE(fs::exists(disk / "pic2.jpg"));
}

}  // namespace
