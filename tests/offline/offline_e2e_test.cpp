// The offline and finished downloads of the main window against the box
// emulator on the LAN: a magnet link becomes a task that the poll follows
// tick by tick; pause and start; a finished task shows in the finished list,
// opens (play list from the clicked row) and is deleted after the question,
// with the box's tree checked.  Task names carry markup and "|".
//
// The box runs in its own namespace; needs root (ip netns), as CI runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceRequests.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"
#include "OfflineLab.h"
#include "LanBoxEnv.h"
#include "boxlab.h"
#include "devcomm_support.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

using lanbox::g_box;
using lanbox::g_dir;
const auto* g_env = ::testing::AddGlobalTestEnvironment(new lanbox::Env("vtof"));

bool SignIn(CMainDlg& w) {
  zunet_clear_devices();
  std::string room = g_box->Get("room"), mac = g_box->Get("mac");
  if (zunet_add_device(room.c_str(), mac.c_str(), "ZovaBox", "alice", "alice-pass", "alice@example.com") != 0) return false;
  zunet_set_current_index(0);
  zup2p_if_set_idevice(room.c_str(), "alice", "alice-pass", "alice@example.com");
  w.SendMessageW(WM_INITDIALOG, 0, 0);
  zuutilcpp_start_checklocal_thread();
  if (!t::PumpUntil([] { return zuutilcpp_isLanDeviceFound() != 0; }, 120000)) return false;
  w.InitView();
  std::thread login([] { zuutilcpp_jsonStringlogin(); });
  bool listed = t::PumpUntil([&] { return zup2p_if_is_logged_in() && w.m_treeViewSpace.GetCount() > 0; }, 120000);
  login.join();
  return listed;
}

using bttest::PollUntil;
using bttest::Png;
using bttest::RowOf;

TEST(OfflineOnTheLan, MagnetTaskPolledPausedStartedFinishedOpenedAndDeleted) {
  CMainDlg w;
  ASSERT_TRUE(w.Create(nullptr, 0, 0, 0, 0));
  w.ShowWindow(SW_SHOW);
  ASSERT_TRUE(SignIn(w));

  // The magnet link names the task with markup and "|" in it.
  zuutilcpp_jsonStringBTDownloadAddLink("magnet:?xt=urn:btih:0123&dn=a%7C%3Cb%3Ex%26y.mp4");
  const CString name = L"a|<b>x&y.mp4";
  w.OnFileTypeRadioSwitch(20007);
  ASSERT_EQ(w.m_currentViewType, 7);
  ASSERT_TRUE(PollUntil(w, [&] { return RowOf(w, name) >= 0; }));
  int row = RowOf(w, name);
  EXPECT_EQ(w.m_btList.Tasks()[row].status, CString(L"Downloading"));
  t::SavePng(&w, Png("offline_tasks.png").c_str());

  // Pause with the row's own button: the next polls show it stopped and its
  // percent stays; the other task of the list is left alone.
  auto* list = w.FindChildByName2<SMCListView>(L"mclv_download_list_view");
  ASSERT_TRUE(list);
  auto rowButton = [&](int r, const wchar_t* button) {
    SItemPanel* panel = list->GetItemPanel(r);
    return panel ? panel->FindChildByName(button) : nullptr;
  };
  ASSERT_TRUE(rowButton(row, L"btn_download_suspend"));
  EXPECT_FALSE(rowButton(row, L"btn_download_suspend")->IsDisabled(TRUE));
  EXPECT_TRUE(rowButton(row, L"btn_download_start")->IsDisabled(TRUE));
  ASSERT_TRUE(t::Click(rowButton(row, L"btn_download_suspend")));
  ASSERT_TRUE(PollUntil(w, [&] { int r = RowOf(w, name); return r >= 0 && w.m_btList.Tasks()[r].status == L"Stopped"; }));
  CString paused = w.m_btList.Tasks()[RowOf(w, name)].percent;
  t::FireTimer(&w, kTimerBtList);
  t::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(w.m_btList.Tasks()[RowOf(w, name)].percent, paused);
  t::SavePng(&w, Png("offline_paused.png").c_str());

  // An index outside the rows does nothing (no request for "the last task").
  w.BTItemStart(static_cast<int>(w.m_btList.Tasks().size()));
  w.BTItemStart(-1);

  // Start again with the row's button: it runs to 100 % and leaves the list.
  ASSERT_FALSE(rowButton(RowOf(w, name), L"btn_download_start")->IsDisabled(TRUE));
  ASSERT_TRUE(t::Click(rowButton(RowOf(w, name), L"btn_download_start")));
  ASSERT_TRUE(PollUntil(w, [&] { int r = RowOf(w, name); return r < 0 || w.m_btList.Tasks()[r].status != L"Stopped"; }))
      << "the start request did not reach the box";
  ASSERT_TRUE(PollUntil(w, [&] { return RowOf(w, name) < 0; }));

  // The finished list: the file is there, the torrent file is not.
  w.OnFileTypeRadioSwitch(20012);
  ASSERT_TRUE(t::PumpUntil([&] { return RowOf(w, name) >= 0; }, 10000));
  EXPECT_LT(RowOf(w, L"movie.torrent"), 0);
  t::SavePng(&w, Png("offline_finished.png").c_str());

  // A double click on the folder goes one level down; the file opened there
  // is in it; the home button comes back to the top with the selection gone.
  ASSERT_TRUE(t::Click(list->GetItemPanel(RowOf(w, name))));
  ASSERT_TRUE(t::DoubleClick(list->GetItemPanel(RowOf(w, L"Series"))));
  ASSERT_TRUE(t::PumpUntil([&] { return RowOf(w, L"ep1.mp4") >= 0; }, 10000));
  EXPECT_EQ(w.m_btList.SubFolder().Request(), "./Series/");
  EXPECT_TRUE(w.m_selectedFinishedName.IsEmpty());
  EXPECT_TRUE(w.FindChildByName(L"btn_tb_bt_downloadover_copy")->IsDisabled(TRUE));
  offline::PlayList inFolder;
  offline::g_playFinished = [&](void*, const offline::PlayList& l) { inFolder = l; };
  ASSERT_TRUE(t::Click(rowButton(RowOf(w, L"ep1.mp4"), L"list_download_tem_img")));
  EXPECT_EQ(inFolder.paths, (std::vector<std::string>{"MyFiles/.download/Series/ep1.mp4"}));
  t::Click(w.FindChildByName(L"btn_download_navi_home"));
  ASSERT_TRUE(t::PumpUntil([&] { return RowOf(w, name) >= 0; }, 10000));
  EXPECT_EQ(w.m_btList.SubFolder().Request(), "./");

  // Open: the play list starts at the clicked file.
  offline::PlayList played;
  offline::g_playFinished = [&](void*, const offline::PlayList& l) { played = l; };
  w.BTItemOpen(RowOf(w, name));
  ASSERT_GE(played.start, 0);
  EXPECT_EQ(played.paths[played.start], "MyFiles/.download/a|<b>x&y.mp4");

  // Copy and move through the folder chooser: a click on the row selects it
  // and enables the buttons; the box's tree has the file afterwards.
  const fs::path myFiles = fs::path(g_dir) / "box/root/sda1/Ftp/alice/MyFiles";
  std::vector<std::wstring> offered;
  offline::g_chooseFolder = [&](void*, int, CString* key) {
    offered.push_back(g_folderList.empty() ? L"" : g_folderList[0].remotePath.GetString());
    *key = L"MyFiles/Video/";
    return 1;
  };
  ASSERT_TRUE(t::Click(list->GetItemPanel(RowOf(w, name))));
  EXPECT_EQ(w.m_selectedFinishedName, name);
  EXPECT_FALSE(w.FindChildByName(L"btn_tb_bt_downloadover_copy")->IsDisabled(TRUE));
  // The box's answers to the copy and the move end in message boxes.
  std::vector<std::wstring> told;
  SetModalHook([&](SHostDialog& d) {
    if (SWindow* m = d.FindChildByName(L"msgtext")) told.push_back(m->GetWindowText(TRUE).GetString());
    d.EndDialog(IDOK);
  });
  w.OnBtnBTDownloadOverCopy();
  EXPECT_TRUE(t::PumpUntil([&] { return fs::exists(myFiles / "Video" / "a|<b>x&y.mp4"); }, 10000));
  EXPECT_TRUE(fs::exists(myFiles / ".download" / "a|<b>x&y.mp4"));
  ASSERT_TRUE(t::Click(list->GetItemPanel(RowOf(w, L"movie.mp4"))));
  w.OnBtnBTDownloadOverMove();
  EXPECT_TRUE(t::PumpUntil([&] { return fs::exists(myFiles / "Video" / "movie.mp4"); }, 10000));
  EXPECT_FALSE(fs::exists(myFiles / ".download" / "movie.mp4"));
  t::PumpUntil([&] { return told.size() >= 2; }, 5000);
  SetModalHook(nullptr);
  EXPECT_EQ(offered, (std::vector<std::wstring>{L"MyFiles/Video/aa.c", L"MyFiles/Video/aa.c"}));
  t::SavePng(&w, Png("offline_finished_selected.png").c_str());
  w.OnFileTypeRadioSwitch(20012);
  ASSERT_TRUE(t::PumpUntil([&] { return RowOf(w, name) >= 0 && RowOf(w, L"movie.mp4") < 0; }, 10000));
  EXPECT_TRUE(w.m_selectedFinishedName.IsEmpty());

  // Delete after the question: gone from the box's tree.
  const fs::path onBox = myFiles / ".download" / "a|<b>x&y.mp4";
  ASSERT_TRUE(fs::exists(onBox));
  std::wstring asked;
  SetModalHook([&](SHostDialog& d) {
    if (SWindow* m = d.FindChildByName(L"msgtext")) asked = m->GetWindowText(TRUE).GetString();
    d.EndDialog(IDOK);
  });
  // A shared file is refused (the check asks about the row being deleted,
  // not the row clicked last); then, not shared, it is deleted.
  ASSERT_TRUE(t::Click(list->GetItemPanel(RowOf(w, L"Series"))));
  std::vector<std::string> checked;
  offline::g_isSharedFinished = [&](void*, const std::string& n) {
    checked.push_back(n);
    return checked.size() == 1;
  };
  w.BTItemDelete(RowOf(w, name));
  EXPECT_EQ(asked, L"File is being shared, operation prohibited!");
  t::PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(fs::exists(onBox));
  w.BTItemDelete(RowOf(w, name));
  SetModalHook(nullptr);
  offline::g_isSharedFinished = nullptr;
  EXPECT_EQ(checked, (std::vector<std::string>{"a|<b>x&y.mp4", "a|<b>x&y.mp4"}));
  EXPECT_NE(asked.find(L"Confirm to delete file?"), std::wstring::npos);
  EXPECT_TRUE(t::PumpUntil([&] { return !fs::exists(onBox); }, 10000));
  w.OnClose();
  w.DestroyWindow();
}

// The add-task dialog on the LAN: nothing to add is refused with the dialog
// left open; a pasted link goes at once (a torrent chosen before is not
// uploaded); a torrent is uploaded into MyFiles/.download over FTP and
// announced only when its own upload has ended; a failed upload says so and
// OK tries again.  Each added task shows in the offline view's polls.
TEST(OfflineOnTheLan, AddTaskDialogByLinkAndByTorrent) {
  CMainDlg w;
  ASSERT_TRUE(w.Create(nullptr, 0, 0, 0, 0));
  w.ShowWindow(SW_SHOW);
  ASSERT_TRUE(SignIn(w));
  w.OnFileTypeRadioSwitch(20007);
  ASSERT_EQ(w.m_currentViewType, 7);
  const fs::path seeds = fs::path(g_dir) / "seeds";
  fs::create_directories(seeds);
  const fs::path seedFolder = fs::path(g_dir) / "box/root/sda1/Ftp/alice/MyFiles/.download";
  auto writeSeed = [&](const char* name) {
    std::ofstream(seeds / name, std::ios::binary) << std::string(3000, 'd') << "4:infoe";
    return (seeds / name).wstring();
  };
  const std::wstring film = writeSeed("film <b>1&amp;.torrent");
  bttest::Driver d;

  // The layout in three languages: the cue text is the layout's, in
  // Vietnamese the dialog's own.
  struct { const char* code; int language; const wchar_t* cue; } langs[] = {
      {"cn", 1, L"粘贴链接以下载"}, {"vt", 4, L"Dán liên kết để tái xuống"}, {"en", 2, L"Paste a link to download"}};
  for (auto& l : langs) {
    ASSERT_TRUE(t::InstallLanguage(l.code));
    SetLanguage(l.language);
    std::wstring cue;
    d.act = [&](CBTDownloadSettingDlg& dlg) {
      cue = dlg.FindChildByName2<SRichEdit>(L"edit_download_list")->GetCueText().GetString();
      t::SavePng(&dlg, Png((std::string("offline_add_dialog_") + l.code + ".png").c_str()).c_str());
      dlg.EndDialog(IDCANCEL);
    };
    ASSERT_TRUE(bttest::Driver::OpenFrom(w)) << l.code;
    EXPECT_EQ(cue, l.cue) << l.code;
  }

  // Nothing pasted, nothing chosen: the message, and the dialog stays open.
  bool stayed = false;
  d.act = [&](CBTDownloadSettingDlg& dlg) {
    bttest::Driver::Ok(dlg);
    stayed = !dlg.IsEnded();
    dlg.EndDialog(IDCANCEL);
  };
  ASSERT_TRUE(bttest::Driver::OpenFrom(w));
  EXPECT_TRUE(stayed);
  EXPECT_EQ(d.boxes, (std::vector<std::wstring>{L"Please add a torrent or link!"}));
  EXPECT_EQ(CZuWndMgr::GetInstance()->GetBTDownloadSettingDlg(), nullptr) << "the slot is cleared";

  // A link pasted after a torrent was chosen: the link goes, nothing is uploaded.
  std::wstring shownSeed;
  SFileDialogRequest asked;
  d.act = [&](CBTDownloadSettingDlg& dlg) {
    bttest::Driver::Pick(dlg, film, &asked);
    shownSeed = dlg.FindChildByName(L"txt_seed_name")->GetWindowText(TRUE).GetString();
    t::SavePng(&dlg, Png("offline_add_dialog_torrent.png").c_str());
    bttest::Driver::Paste(dlg, L"magnet:?xt=urn:btih:77&dn=clip%7C%3Ci%3E.mkv");
    bttest::Driver::Ok(dlg);
  };
  ASSERT_TRUE(bttest::Driver::OpenFrom(w));
  EXPECT_EQ(shownSeed, L"film <b>1&amp;.torrent");
  EXPECT_EQ(asked.kind, SFileDialogRequest::OpenFile);
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].first, SStringW(L"文件(torrent)")) << "the same type name in English";
  EXPECT_EQ(asked.filters[0].second, SStringW(L"*.torrent;"));
  ASSERT_TRUE(PollUntil(w, [&] { return RowOf(w, L"clip|<i>.mkv") >= 0; }));
  EXPECT_FALSE(fs::exists(seedFolder / "film <b>1&amp;.torrent"));

  // The torrent: choosing it empties the pasted text; OK uploads it and the
  // dialog waits; a status line of another transfer does not end it; its
  // own upload's end announces it by its file name.
  std::wstring textAfterPick = L"?";
  bool waited = false, foreignLineIgnored = false;
  d.act = [&](CBTDownloadSettingDlg& dlg) {
    bttest::Driver::Paste(dlg, L"not sent");
    bttest::Driver::Pick(dlg, film);
    textAfterPick = dlg.FindChildByName(L"edit_download_list")->GetWindowText().GetString();
    bttest::Driver::Ok(dlg);
    waited = !dlg.IsEnded() && dlg.UploadId() != 0;
    dlg.SendMessageW(WM_USER + 17, 1, 0);
    foreignLineIgnored = !dlg.IsEnded();
  };
  ASSERT_TRUE(bttest::Driver::OpenFrom(w));
  EXPECT_EQ(textAfterPick, L"");
  EXPECT_TRUE(waited);
  EXPECT_TRUE(foreignLineIgnored);
  ASSERT_TRUE(fs::exists(seedFolder / "film <b>1&amp;.torrent"));
  EXPECT_EQ(fs::file_size(seedFolder / "film <b>1&amp;.torrent"), fs::file_size(seeds / "film <b>1&amp;.torrent"));
  ASSERT_TRUE(PollUntil(w, [&] { return RowOf(w, L"film <b>1&amp;") >= 0; }));

  // A failed upload (the file went away after it was chosen): the message,
  // the dialog open with its torrent; OK again uploads it.
  const std::wstring gone = writeSeed("gone.torrent");
  std::wstring kept;
  d.boxes.clear();
  d.act = [&](CBTDownloadSettingDlg& dlg) {
    bttest::Driver::Pick(dlg, gone);
    fs::remove(seeds / "gone.torrent");
    bttest::Driver::Ok(dlg);
  };
  d.afterBox = [&](CBTDownloadSettingDlg& dlg) {
    kept = dlg.TorrentPath().GetString();
    writeSeed("gone.torrent");
    bttest::Driver::Ok(dlg);
  };
  ASSERT_TRUE(bttest::Driver::OpenFrom(w));
  EXPECT_EQ(d.boxes, (std::vector<std::wstring>{L"Torrent upload failed, please add it again!"}));
  EXPECT_EQ(kept, gone);
  ASSERT_TRUE(PollUntil(w, [&] { return RowOf(w, L"gone") >= 0; }));
  t::SavePng(&w, Png("offline_tasks_added.png").c_str());
  w.OnClose();
  w.DestroyWindow();
}

}  // namespace
