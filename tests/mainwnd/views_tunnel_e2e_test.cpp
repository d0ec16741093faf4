// The views through the tunnel, as a user drives them: the emulated box
// (JSON service only, no LAN discovery) behind the box's tunnel side, in
// this process's private network namespace.  The window signs in through
// the tunnel; the categories, folders and the path bar, the share space
// with a folder the box lists, the recycle bin, the external disk, search,
// the context menu and files opened by kind (a document fetched with the
// tunnel's file get and handed to the desktop's application).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DataPaths.h"
#include "LanRouting.h"
#include "TunnelLab.h"
#include "devcomm_support.h"
#include "test_support.h"
#include "views_driver.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

TEST(ViewsThroughTheTunnel, EveryViewAndFilesOpenedByKind) {
  ASSERT_TRUE(zutest::InPrivateNetwork());
  char tmpl[] = "/tmp/vt-views-tunnel-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string failed = tunlab::StartBoxBehindTunnel(dir);
  ASSERT_EQ(failed, "");
  const fs::path mine = fs::path(dir) / "box/root/sda1/Ftp/alice/MyFiles";
  std::ofstream(mine / "Doc" / "archive.rar") << "Rar!";

  devtest::PrivateHome home(tunlab::Settings(dir + "/run"));
  tunlab::StartApp();
  CMainDlg w;
  ASSERT_TRUE(tunlab::OpenWindow(w));
  viewsdrive::Driver d(w);
  ASSERT_TRUE(tunlab::SignInAlice(w));
  EXPECT_EQ(zuutilcpp_isLanDeviceFound(), 0) << "everything goes through the tunnel";

  // Titles and strips of the file views.
  struct Case {
    int id;
    const wchar_t* title;
    const wchar_t* strip;
  } cases[] = {{20000, L"Video", L"wnd_main_space"}, {20003, L"Doc", L"wnd_main_space"},
               {20005, L"Space", L"wnd_main_space"}, {20011, L"Recycle", L"wnd_main_recycle"},
               {20010, L"Storage", nullptr}};
  for (const Case& c : cases) {
    d.Show(c.id);
    ASSERT_FALSE(d.Bar().empty()) << c.id;
    EXPECT_EQ(d.Bar()[0], c.title) << c.id;
    if (c.strip) EXPECT_TRUE(d.Visible(c.strip)) << c.id;
  }
  // The video category, into Trips and 2021 and back through the path bar.
  d.Show(20000);
  ASSERT_TRUE(d.WaitNames({L"Trips", L"clip.mp4"}));
  ASSERT_TRUE(d.DoubleClick(L"Trips"));
  ASSERT_TRUE(d.WaitNames({L"2021", L"beach.mp4"}));
  ASSERT_TRUE(d.DoubleClick(L"2021"));
  ASSERT_TRUE(d.WaitNames({L"hill.mkv"}));
  t::Click(d.Child(L"childBtn_0"));
  ASSERT_TRUE(d.WaitNames({L"Trips", L"clip.mp4"}));
  EXPECT_EQ(d.ContextMenu({}, L"clip.mp4"), viewsdrive::Driver::Template(L"menu_tray"));
  // The share space: bob's folder Pets is listed by the box.
  d.Show(20006);
  ASSERT_TRUE(d.WaitNames({L"alice", L"bob"}));
  ASSERT_TRUE(d.DoubleClick(L"bob"));
  ASSERT_TRUE(d.WaitNames({L"Pets", L"cat.jpg"}));
  ASSERT_TRUE(d.DoubleClick(L"Pets"));
  ASSERT_TRUE(d.WaitNames({L"dog.png"}));
  t::Click(d.Child(L"btn_show_my_share"));
  ASSERT_TRUE(d.WaitNames({L"Trips"}));
  // The recycle bin and the external disk.
  d.Show(20011);
  ASSERT_TRUE(d.WaitNames({L"old.txt"}));
  EXPECT_EQ(d.ContextMenu({}, L"old.txt"), viewsdrive::Driver::Template(L"menu_tray_recycle"));
  d.Show(20010);
  ASSERT_TRUE(d.WaitNames({L"Photos", L"readme.txt"}));
  ASSERT_TRUE(d.DoubleClick(L"Photos"));
  ASSERT_TRUE(d.WaitNames({L"usb1.jpg"}));
  // Search in My Space.
  d.Show(20005);
  t::TypeText(d.Child(L"edit_search_content"), L"sky");
  t::Click(d.Child(L"btn_navi_search"));
  ASSERT_TRUE(d.WaitNames({L"sky.png"}));
  // Files by kind: a song to the player, a document fetched through the
  // tunnel and opened, a RAR archive refused.
  d.Show(20001);
  ASSERT_TRUE(d.WaitNames({L"song.mp3", L"tone.wav"}));
  ASSERT_TRUE(d.DoubleClick(L"tone.wav"));
  ASSERT_TRUE(t::PumpUntil([&] { return !d.played.empty(); }, 10000));
  EXPECT_EQ(d.played[0].second, L"MyFiles/Audio/tone.wav");
  d.Show(20003);
  ASSERT_TRUE(d.WaitNames({L"archive.rar", L"notes.txt"}));
  ASSERT_TRUE(d.DoubleClick(L"notes.txt"));
  ASSERT_TRUE(d.WaitLaunched(120000));
  EXPECT_EQ(fs::path(d.launched[0]).parent_path(), fs::path(GetCacheDir()) / "opened");
  std::ifstream in(d.launched[0]);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "shopping list\n");
  ASSERT_TRUE(d.DoubleClick(L"archive.rar"));
  EXPECT_TRUE(d.Said(L"Opening this type of file is not supported!"));

  w.OnClose();
  w.DestroyWindow();
  tunlab::StopBoxBehindTunnel(dir);
  fs::remove_all(dir);
}

}  // namespace
