// The sign-in chain of the main window against the box emulator on the LAN:
// the discovery finds the box and sends "check_user_login", the window asks
// for the database folder, fetches file.db over FTPS through the transfer
// owner, and lists My Space; sign-out brings the device list back; the next
// user signs in and sees only their own rows.
//
// The box runs in its own namespace; the process enters the program's
// namespace before any thread starts (in the environment's set-up, before
// the application).  Needs root (ip netns), as CI runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceRequests.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "TileAdapter.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "LanBoxEnv.h"
#include "boxlab.h"
#include "devcomm_support.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

using lanbox::g_box;
using lanbox::g_dir;
const auto* g_env = ::testing::AddGlobalTestEnvironment(new lanbox::Env("vtmw"));

using lanbox::SignIn;
using lanbox::UseAccount;

// The names the window lists after switching to a view.
std::set<std::string> Listed(CMainDlg& w) {
  std::set<std::string> names;
  for (const FileItem& row : w.m_treeViewSpace.GetList()) names.insert(CStringWToChar(row.name, 1).GetString());
  return names;
}

TEST(SignInOnTheLan, CheckUserLoginToMySpaceThenSignOutAndTheNextUser) {
  SHostWnd devicesList;  // the device list window as the sign-out shows it
  devicesList.SetResId(L"LAYOUT:XML_MESSAGEBOX");
  ASSERT_TRUE(devicesList.Create(nullptr));
  CMainDlg w;
  ASSERT_TRUE(w.Create(nullptr, 0, 0, 0, 0));
  int refreshed = 0;
  w.SetDevicesListHost(&devicesList, [&] { ++refreshed; });

  UseAccount("alice", "alice-pass", "alice@example.com");
  w.SendMessageW(WM_INITDIALOG, 0, 0);
  EXPECT_FALSE(fs::exists(CTreeViewSpace::FileDbPath()));
  devicesList.ShowWindow(SW_SHOW);

  // The discovery finds the box; the sign-in runs to My Space.
  zuutilcpp_start_checklocal_thread();
  ASSERT_TRUE(SignIn(w)) << "signed in " << zup2p_if_is_logged_in() << ", rows " << w.m_treeViewSpace.GetCount();
  EXPECT_TRUE(IsWindowVisible(w.m_hWnd));
  EXPECT_FALSE(IsWindowVisible(devicesList.m_hWnd));
  EXPECT_STREQ(g_userDbDir, "/sda1/Ftp/DB/alice");
  EXPECT_STREQ(g_storageRoot, "/sda1");
  EXPECT_EQ(w.m_currentViewType, 5);
  EXPECT_EQ(Listed(w), (std::set<std::string>{"Audio", "BackUp", "Doc", "Image", "Video"}));
  auto* tv = w.FindChildByName2<STileView>(L"file_tile_view");
  ASSERT_TRUE(tv);
  EXPECT_EQ(static_cast<int>(tv->GetAdapter()->getCount()), w.m_treeViewSpace.GetCount());
  EXPECT_TRUE(tv->IsVisible(TRUE));
  fs::create_directories(std::string(getenv("VOSTREL_BINARY_DIR")) + "/tests/mainwnd_png");
  t::SavePng(&w, (std::string(getenv("VOSTREL_BINARY_DIR")) + "/tests/mainwnd_png/main_signed_in_alice.png").c_str());
  w.OnFileTypeRadioSwitch(20002);
  EXPECT_EQ(Listed(w), (std::set<std::string>{"photo.jpg", "sky.png"}));

  // Sign-out: the device list is back, nothing of alice stays.
  w.OnClose();
  EXPECT_FALSE(IsWindowVisible(w.m_hWnd));
  EXPECT_TRUE(IsWindowVisible(devicesList.m_hWnd));
  EXPECT_TRUE(devicesList.HasTimer(1));
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(zup2p_if_is_logged_in(), 0);
  EXPECT_EQ(w.m_treeViewSpace.GetCount(), 0);
  EXPECT_STREQ(g_userDbDir, "");
  EXPECT_FALSE(fs::exists(CTreeViewSpace::FileDbPath()));

  // Bob, on the same box: the device list signs in again (the login request
  // waits for its reply, so it runs off the UI thread as the list's does).
  UseAccount("bob", "bob-pass", "bob@example.com");
  ASSERT_TRUE(SignIn(w));
  EXPECT_STREQ(g_userDbDir, "/sda1/Ftp/DB/bob");
  w.OnFileTypeRadioSwitch(20002);
  EXPECT_EQ(Listed(w), (std::set<std::string>{"cat.jpg", "Pets"}));
  // Nothing of alice's anywhere in bob's lists.
  for (int view : {20000, 20001, 20003, 20005}) {
    w.OnFileTypeRadioSwitch(view);
    for (const std::string& n : Listed(w))
      for (const char* alices : {"photo.jpg", "sky.png", "clip.mp4", "song.mp3", "notes.txt", "Trips"})
        EXPECT_NE(n, alices) << "view " << view;
  }
  w.OnClose();
  w.DestroyWindow();
  devicesList.DestroyWindow();
}

}  // namespace
