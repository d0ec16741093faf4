// The file commands through the tunnel: the emulated box (json only, no
// LAN discovery) in this process's private namespace, the box's tunnel side
// forwarding to it (tunnelctl --box-dir); the window signs in through the
// tunnel, and the new folder, rename, move and the storage copy chain are
// checked in the box's tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "FileCommands.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "SRadioEx.h"
#include "TunnelStart.h"
#include "STestHarness.h"
#include "SpaceDirSelDlg.h"
#include "TileAdapter.h"
#include "TreeViewAdapter.h"
#include "ZuCmd.h"
#include "TunnelLab.h"
#include "ZuWindowPort.h"
#include "devcomm_support.h"
#include "test_support.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

using tunlab::Shell;
std::string Tool(const char* rel) { return tunlab::Source() + rel; }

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

TEST(FilesThroughTheTunnel, NewFolderRenameMoveAndStorageCopy) {
  ASSERT_TRUE(zutest::InPrivateNetwork());
  char tmpl[] = "/tmp/vt-filecmds-tunnel-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ASSERT_EQ(Shell(Tool("/tests/box/tunnel/tunnelctl") + " net-setup").rfind("FAILED", 0), std::string::npos);
  { std::ofstream(dir + "/box.json") << R"({"services": ["json"]})"; }
  std::string boxOut = Shell(Tool("/tests/box/boxctl") + " start --here --dir '" + dir + "/box' --config '" + dir +
                             "/box.json' --parent-pid " + std::to_string(getpid()));
  ASSERT_EQ(boxOut.rfind("FAILED", 0), std::string::npos) << boxOut;
  std::string ready = Shell(Tool("/tests/box/tunnel/tunnelctl") + " start --dir '" + dir + "/run' --box-dir '" + dir +
                            "/box' --parent-pid " + std::to_string(getpid()));
  ASSERT_EQ(ready.rfind("FAILED", 0), std::string::npos) << ready;
  const fs::path root = fs::path(dir) / "box" / "root";
  ASSERT_TRUE(fs::is_directory(root / "sda1/Ftp/alice/MyFiles")) << root;

  devtest::PrivateHome home(tunlab::Settings(dir + "/run"));
  tunlab::StartApp();

  std::vector<std::wstring> boxes;
  std::wstring typedName, chosenKey;
  SetModalHook([&](SHostDialog& d) {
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

  CMainDlg w;
  ASSERT_TRUE(w.Create(nullptr, 0, 0, 0, 0));
  w.SendMessageW(WM_INITDIALOG, 0, 0);
  zup2p_if_reset();
  zunet_clear_devices();
  ASSERT_EQ(zunet_add_device("ZV000001", "A1B2C3D4E5F6", "ZovaBox", "alice", "alice-pass", "alice@example.com"), 0);
  zunet_set_current_index(0);
  ASSERT_EQ(zunet_start(), 0);
  zunet_connect_current_device();
  ASSERT_TRUE(t::PumpUntil([&] { return IsWindowVisible(w.m_hWnd) && w.m_treeViewSpace.GetCount() > 0; }, 180000))
      << "tunnel " << zup2p_if_tunnel_state();
  EXPECT_EQ(zuutilcpp_isLanDeviceFound(), 0) << "everything goes through the tunnel";

  auto tiles = [&] {
    auto* tv = w.FindChildByName2<STileViewEx>(L"file_tile_view");
    return tv ? dynamic_cast<CTileAdapter*>(tv->GetAdapter()) : nullptr;
  };
  auto show = [&](int view, const wchar_t* folder, std::vector<FileItem> rows, std::vector<int> sel) {
    w.m_currentViewType = view;
    w.m_treeViewSpace.SetCurrentFolder(folder);
    w.m_treeViewSpace.ItemList() = rows;
    tiles()->SetItems(rows);
    tiles()->ClearSel();
    for (int i : sel) tiles()->ToggleSel(i);
  };
  auto said = [&](const wchar_t* text) {
    bool ok = t::PumpUntil([&] { return std::find(boxes.begin(), boxes.end(), text) != boxes.end(); }, 60000);
    for (const auto& b : boxes)
      if (!ok) ADD_FAILURE() << "shown instead: " << CStringWToChar(b.c_str(), 1).GetString();
    boxes.clear();
    return ok;
  };
  // A confirmed change asks for a rebuild, whose answer fetches file.db
  // again: the next command waits until that fetch is over, as the user sees
  // the list refreshed before acting again.
  auto settle = [&] {
    auto fetch = [&] { return w.m_treeViewSpace.CurrentDbFetch(CTreeViewSpace::kFetchTagFileDb); };
    t::PumpUntil([&] { return fetch() != 0; }, 5000);
    EXPECT_TRUE(t::PumpUntil([&] { return fetch() == 0; }, 60000));
  };
  const fs::path mine = root / "sda1/Ftp/alice/MyFiles";
  ASSERT_TRUE(tiles());

  show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/clip.mp4")}, {});
  typedName = L"Tunnelled";
  w.OnNewDir();
  ASSERT_TRUE(said(L"Create folder successfully!"));
  EXPECT_TRUE(fs::is_directory(mine / "Video/Tunnelled"));
  settle();

  show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/clip.mp4"), Row(L"MyFiles/Video/Tunnelled", 1)}, {1});
  typedName = L"Far";
  w.SendMessageW(WM_COMMAND, MAKEWPARAM(30001, 0), 0);
  ASSERT_TRUE(said(L"Rename succeeded！"));
  EXPECT_TRUE(fs::is_directory(mine / "Video/Far"));
  settle();

  show(1, L"MyFiles/Video", {Row(L"MyFiles/Video/clip.mp4")}, {0});
  g_folderList = {Row(L"MyFiles/Video/Far", 1), Row(L"MyFiles/Video/Trips", 1)};
  chosenKey = L"MyFiles/Video/Far";
  w.OnFileMove();
  ASSERT_TRUE(said(L"Move succeeded！"));
  EXPECT_TRUE(fs::exists(mine / "Video/Far/clip.mp4"));
  settle();

  for (const char* n : {"t.mp4", "t.jpg", "t.txt"}) std::ofstream(root / "sdb1" / n) << "data";
  show(10, L"/sdb1", {Row(L"/sdb1/t.mp4"), Row(L"/sdb1/t.jpg"), Row(L"/sdb1/t.txt")}, {0, 1, 2});
  w.SendMessageW(WM_COMMAND, MAKEWPARAM(30005, 0), 0);
  ASSERT_TRUE(said(L"Start copy,need some time, Please check back later."));
  EXPECT_TRUE(fs::exists(mine / "Video/t.mp4"));
  EXPECT_TRUE(fs::exists(mine / "Image/t.jpg"));
  EXPECT_TRUE(fs::exists(mine / "Doc/t.txt"));

  SetModalHook(nullptr);
  w.OnClose();
  w.DestroyWindow();
  Shell(Tool("/tests/box/tunnel/tunnelctl") + " stop --dir '" + dir + "/run'");
  Shell(Tool("/tests/box/boxctl") + " stop --dir '" + dir + "/box'");
  fs::remove_all(dir);
}

}  // namespace
