// The sign-in chain of the main window through the tunnel: the box's tunnel
// side (tests/box/tunnel, tunnelctl: signalling server, coturn, the box end
// over a file tree) in this process's private namespace; the program's
// tunnel thread joins the room, logs in ("zup2p_cmd_login_success" reaches
// the window as WM_USER+11), the database folder and the rebuild's answer
// fetch file.db through the tunnel, and My Space is listed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "DataPaths.h"
#include "DbFixture.h"
#include "DeviceRegistry.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "TunnelLab.h"
#include "TunnelStart.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "devcomm_support.h"
#include "test_support.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

using tunlab::Shell;
using tunlab::Tunnelctl;

TEST(SignInThroughTheTunnel, LoginSuccessToMySpace) {
  ASSERT_TRUE(zutest::InPrivateNetwork());
  char tmpl[] = "/tmp/vt-mainwnd-tunnel-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // The box's tree: carol's files and her database.
  std::string root = dir + "/tree";
  fs::create_directories(root + "/sda1/Ftp/carol/MyFiles/Image");
  fs::create_directories(root + "/sda1/Ftp/DB/carol");
  {
    DbBuilder db(root + "/sda1/Ftp/DB/carol/file.db");
    for (const char* f : {"BackUp", "Doc", "Audio", "Video", "Image"}) db.Add(std::string("/Ftp/carol/MyFiles/") + f, 1, "normal", "carol");
    db.Add("/Ftp/carol/MyFiles/Image/tunnel-photo.jpg", 0, "normal", "carol");
  }
  ASSERT_EQ(Shell(Tunnelctl() + " net-setup").rfind("FAILED", 0), std::string::npos);
  std::string ready = Shell(Tunnelctl() + " start --dir '" + dir + "/run' --room ZV000009 --tree '" + root +
                          "' --account carol:carol-pass:carol@example.com --parent-pid " + std::to_string(getpid()));
  ASSERT_EQ(ready.rfind("FAILED", 0), std::string::npos) << ready;

  devtest::PrivateHome home(tunlab::Settings(dir + "/run"));
  tunlab::StartApp();

  CMainDlg w;
  ASSERT_TRUE(w.Create(nullptr, 0, 0, 0, 0));
  w.SendMessageW(WM_INITDIALOG, 0, 0);
  bool listed = tunlab::SignInThroughTunnel(w, "ZV000009", "0A0B0C0D0E0F", "TunnelBox", "carol", "carol-pass",
                                            "carol@example.com");
  EXPECT_TRUE(listed) << "tunnel " << zup2p_if_tunnel_state() << ", rows " << w.m_treeViewSpace.GetCount();
  if (listed) {
    EXPECT_EQ(zuutilcpp_isLanDeviceFound(), 0) << "no LAN here: all of it came through the tunnel";
    EXPECT_EQ(w.m_currentViewType, 5);
    EXPECT_STREQ(g_userDbDir, "/sda1/Ftp/DB/carol");
    // The window was made before the device was chosen: the header names
    // the account that signed in, beside its menu arrow.
    ASSERT_TRUE(w.FindChildByName(L"text_head_name"));
    EXPECT_EQ(std::wstring(w.FindChildByName(L"text_head_name")->GetWindowText(TRUE).GetString()), L"carol");
    w.OnFileTypeRadioSwitch(20002);
    ASSERT_EQ(w.m_treeViewSpace.GetCount(), 1);
    EXPECT_EQ(w.m_treeViewSpace.GetList()[0].name, L"tunnel-photo.jpg");
  }
  w.OnClose();
  w.DestroyWindow();
  Shell(Tunnelctl() + " stop --dir '" + dir + "/run'");
  fs::remove_all(dir);
}

}  // namespace
