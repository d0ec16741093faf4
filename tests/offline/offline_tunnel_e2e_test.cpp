// The offline downloads through the tunnel: the emulated box (json only, no
// LAN discovery) behind the box's tunnel side in this process's private
// namespace.  A magnet link and a torrent are added with the add-task
// dialog (the torrent put through the tunnel); the offline view follows the
// tasks poll by poll; a task is paused and started with its own row's
// buttons, one deleted after the question; the finished file is opened
// (its play list) and deleted after the question, checked in the box's tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DataPaths.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "OfflineDownloads.h"
#include "OfflineLab.h"
#include "STestHarness.h"
#include "TunnelLab.h"
#include "ZuCmd.h"
#include "devcomm_support.h"
#include "test_support.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

using bttest::Driver;
using bttest::PollUntil;
using bttest::RowOf;

std::wstring Text(SWindow* w) { return w ? std::wstring(w->GetWindowText(TRUE).GetString()) : L"<missing>"; }

TEST(OfflineThroughTheTunnel, AddFollowPauseStartDeleteAndOpen) {
  ASSERT_TRUE(zutest::InPrivateNetwork());
  char tmpl[] = "/tmp/vt-offline-tunnel-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string boxDir = dir + "/box";
  const std::string started = tunlab::StartBoxBehindTunnel(dir);
  ASSERT_EQ(started, "");
  const fs::path downloads = fs::path(boxDir) / "root/sda1/Ftp/alice/MyFiles/.download";

  devtest::PrivateHome home(tunlab::Settings(dir + "/run"));
  tunlab::StartApp();
  CMainDlg w;
  ASSERT_TRUE(tunlab::OpenWindow(w));
  ASSERT_TRUE(tunlab::SignInAlice(w));
  ASSERT_EQ(zuutilcpp_isLanDeviceFound(), 0) << "everything goes through the tunnel";
  w.OnFileTypeRadioSwitch(20007);
  ASSERT_EQ(w.m_currentViewType, 7);

  // Add a magnet link and a torrent with the dialog.
  const std::wstring clip = L"clip <i>&amp;.mkv";
  const fs::path seed = fs::path(dir) / "seeds" / "season one.torrent";
  fs::create_directories(seed.parent_path());
  { std::ofstream(seed, std::ios::binary) << std::string(70000, 's'); }
  Driver d;
  d.act = [&](CBTDownloadSettingDlg& dlg) {
    Driver::Paste(dlg, L"magnet:?xt=urn:btih:99&dn=clip%20%3Ci%3E%26amp%3B.mkv");
    Driver::Ok(dlg);
  };
  ASSERT_TRUE(Driver::OpenFrom(w));
  bool waited = false;
  d.act = [&](CBTDownloadSettingDlg& dlg) {
    Driver::Pick(dlg, seed.wstring());
    Driver::Ok(dlg);
    waited = !dlg.IsEnded();
  };
  ASSERT_TRUE(Driver::OpenFrom(w));
  EXPECT_TRUE(waited) << "the dialog waits for the put";
  ASSERT_TRUE(fs::exists(downloads / "season one.torrent"));
  EXPECT_EQ(fs::file_size(downloads / "season one.torrent"), fs::file_size(seed));
  EXPECT_TRUE(d.boxes.empty());

  // Poll by poll: the percent moves a quarter each time; speed and status
  // words as the row shows them.
  auto* list = w.FindChildByName2<SMCListView>(L"mclv_download_list_view");
  ASSERT_TRUE(list);
  auto cell = [&](const std::wstring& name, const wchar_t* control) -> SWindow* {
    int r = RowOf(w, name.c_str());
    SItemPanel* panel = r >= 0 ? list->GetItemPanel(r) : nullptr;
    return panel ? panel->FindChildByName(control) : nullptr;
  };
  ASSERT_TRUE(PollUntil(w, [&] { return RowOf(w, clip.c_str()) >= 0 && RowOf(w, L"season one") >= 0; }, 10000));
  // Paused half-way: a poll already on its way when the button is pressed
  // may still move it a quarter, never to the end.  (On a busy machine a
  // second poll may come before the first look at the row.)
  const std::wstring first = Text(cell(clip, L"col_2"));
  ASSERT_TRUE(first == L"25%" || first == L"50%") << CStringWToChar(first.c_str(), 1).GetString();
  if (first == L"25%")
    ASSERT_TRUE(PollUntil(w, [&] { return Text(cell(clip, L"col_2")) != first; }, 10000));
  EXPECT_EQ(Text(cell(clip, L"col_2")), L"50%") << "a quarter a poll";
  EXPECT_EQ(Text(cell(clip, L"col_3")), L"512KB/s");
  EXPECT_EQ(Text(cell(clip, L"col_5")), L"Downloading");
  t::SavePng(&w, bttest::Png("offline_tunnel_tasks.png").c_str());

  // Pause with the row's own button: stopped, the percent stays; start
  // with its own button: it runs on to the end and leaves the list.
  SWindow* pause = cell(clip, L"btn_download_suspend");
  ASSERT_TRUE(pause);
  EXPECT_TRUE(cell(clip, L"btn_download_start")->IsDisabled(TRUE));
  ASSERT_TRUE(t::Click(pause));
  ASSERT_TRUE(PollUntil(w, [&] { return Text(cell(clip, L"col_5")) == L"Paused"; }, 10000));
  const std::wstring held = Text(cell(clip, L"col_2"));
  ASSERT_TRUE(PollUntil(w, [&] { return RowOf(w, L"season one") < 0; }, 10000)) << "the other task ran on";
  EXPECT_EQ(Text(cell(clip, L"col_2")), held);
  ASSERT_TRUE(t::Click(cell(clip, L"btn_download_start")));
  ASSERT_TRUE(PollUntil(w, [&] { return RowOf(w, clip.c_str()) < 0; }, 10000));

  // Delete a task after the question: Cancel keeps it, OK deletes it.
  ASSERT_GE(RowOf(w, L"linux.iso"), 0);
  d.boxAnswer = IDCANCEL;
  ASSERT_TRUE(t::Click(cell(L"linux.iso", L"btn_download_delete")));
  ASSERT_EQ(d.boxes.size(), 1u);
  EXPECT_NE(d.boxes[0].find(L"Remove from list?"), std::wstring::npos);
  d.boxAnswer = IDOK;
  ASSERT_TRUE(t::Click(cell(L"linux.iso", L"btn_download_delete")));
  ASSERT_TRUE(PollUntil(w, [&] { return RowOf(w, L"linux.iso") < 0; }, 10000));

  // The finished file: opened from its icon with the play list starting at
  // it, then deleted after the question.
  w.OnFileTypeRadioSwitch(20012);
  ASSERT_TRUE(t::PumpUntil([&] { return RowOf(w, clip.c_str()) >= 0; }, 20000));
  offline::PlayList played;
  offline::g_playFinished = [&](void*, const offline::PlayList& l) { played = l; };
  ASSERT_TRUE(t::Click(cell(clip, L"list_download_tem_img")));
  offline::g_playFinished = nullptr;
  ASSERT_GE(played.start, 0);
  EXPECT_EQ(played.paths[played.start], "MyFiles/.download/clip <i>&amp;.mkv");
  for (const std::string& p : played.paths) EXPECT_EQ(p.rfind("MyFiles/.download/", 0), 0u) << p;
  t::SavePng(&w, bttest::Png("offline_tunnel_finished.png").c_str());
  ASSERT_TRUE(fs::exists(downloads / "clip <i>&amp;.mkv"));
  d.boxes.clear();
  ASSERT_TRUE(t::Click(cell(clip, L"btn_download_delete")));
  ASSERT_EQ(d.boxes.size(), 1u);
  EXPECT_NE(d.boxes[0].find(L"Confirm to delete file?"), std::wstring::npos);
  EXPECT_TRUE(t::PumpUntil([&] { return !fs::exists(downloads / "clip <i>&amp;.mkv"); }, 20000));
  EXPECT_TRUE(fs::exists(downloads / "movie.mp4")) << "only the row's own file";
  w.OnClose();
  w.DestroyWindow();
}

}  // namespace
