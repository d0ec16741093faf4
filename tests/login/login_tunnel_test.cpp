// The login road through the tunnel, as a user would: the box is reachable
// only through the signalling server and coturn (tests/box/tunnel,
// tunnelctl), never on the LAN.  A first sign-in with an account that is not
// remembered goes through the scan-login dialog, whose QR code the scripted
// phone (tests/box/phone) reads from the window's picture and answers on
// 56789; the device list shows the box, a click connects and the main window
// opens once the box's tunnel end has accepted the login; only then is the
// account remembered (a real Secret Service: with_keyring.sh).  Then the
// device list's commands, the next start with the remembered account, and a
// refused password.
//
// The process runs in a private network namespace (tests/zup2p/netns_main.cpp)
// where the tunnel side runs too; needs root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DataPaths.h"
#include "DbFixture.h"
#include "DeviceRegistry.h"
#include "DevicesListDlg.h"
#include "LanRouting.h"
#include "LoginDlg.h"
#include "LoginFixture.h"
#include "MainWindowLink.h"
#include "RememberedAccounts.h"
#include "STestHarness.h"
#include "Startup.h"
#include "ZuCmd.h"
#include "ZuWndMgr.h"
#include "test_support.h"
#include "tunnel_side.h"

using namespace SOUI;
using namespace logintest;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

const char* kUser = "erin@example.com";
const char* kPassword = "Secret123";
const wchar_t* kUserW = L"erin@example.com";
const wchar_t* kPasswordW = L"Secret123";
const char* kRoom = "ZV000021";
const char* kMac = "0A0B0C0D0E21";
const int kTunnelMs = 180000;  // joining the room, ICE and the relay

std::string g_dir;


// The box's tunnel side with erin's account and her tree, then the program's
// settings pointing at it and the tunnel thread started as start-up does.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(geteuid(), 0u) << "the tunnel road needs root for its network namespace";
    ASSERT_TRUE(zutest::InPrivateNetwork());
    char tmpl[] = "/tmp/vt-login-tunnel-XXXXXX";
    g_dir = mkdtemp(tmpl);
    std::string root = g_dir + "/tree";
    std::string home = std::string("/sda1/Ftp/") + kUser;
    fs::create_directories(root + home + "/MyFiles/Image");
    fs::create_directories(root + "/sda1/Ftp/DB/" + kUser);
    {
      DbBuilder db(root + "/sda1/Ftp/DB/" + kUser + "/file.db");
      for (const char* f : {"BackUp", "Doc", "Audio", "Video", "Image"}) db.Add(home + "/MyFiles/" + f, 1, "normal", kUser);
      db.Add(home + "/MyFiles/Image/through-the-tunnel.jpg", 0, "normal", kUser);
    }
    bool ok = false;
    std::string out = tunnelside::Tunnelctl("net-setup", &ok);
    ASSERT_TRUE(ok) << out;
    out = tunnelside::Tunnelctl("start --dir " + tunnelside::Quote(g_dir + "/run") + " --room " + kRoom + " --tree " +
                                    tunnelside::Quote(root) + " --account " + kUser + ":" + kPassword + ":" + kUser +
                                    " --parent-pid " + std::to_string(getpid()),
                                &ok);
    ASSERT_TRUE(ok) << out;
    StartEnvironment();
    std::ofstream(std::string(GetConfigDir()) + "/settings.ini") << tunnelside::ProgramSettings(g_dir + "/run");
    zunet_clear_devices();
    zup2p_if_reset();
    StartTunnelThread();
    StartLanDiscoveryThread();  // finds nothing: there is no LAN to the box
  }
  void TearDown() override {
    if (!g_dir.empty()) {
      tunnelside::Tunnelctl("stop --dir " + tunnelside::Quote(g_dir + "/run"));
      fs::remove_all(g_dir);
    }
    StopEnvironment();
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

// What the scripted phone printed after answering the scan dialog's QR code
// (read from `png`) for erin's box with `password`; `mac`, `room` and `name`
// name another box.
std::string Phone(const std::string& png, const char* password, const char* mac = kMac, const char* room = kRoom,
                  const char* name = "Zova far away") {
  return tunnelside::Run(tunnelside::Tool("/tests/box/phone") + " --png " + tunnelside::Quote(png) + " --mac " + mac +
                         " --room " + room + " --name " + tunnelside::Quote(name) + " --user " + kUser +
                         " --password " + password + " --email " + kUser);
}

void Command(CDevicesListDlg& list, int row, int cmd) {
  list.FindChildByName2<SMCListView>(L"mclv_devices_list")->SetSel(row);
  list.SendMessageW(WM_COMMAND, cmd, 0);
}

// The device list back in front, as after signing out of the main window.
void BackToTheList(CDevicesListDlg& list) {
  MainWindowLink::Hide();
  list.ShowWindow(SW_SHOWNORMAL);
}

// Leaves the room and forgets the signed-in state, as a new start has it.
void SignOut(CDevicesListDlg& list) {
  BackToTheList(list);
  Command(list, zunet_get_current_index(), kDevCmdDisconnect);
  t::PumpUntil([] { return zup2p_if_tunnel_state() != ZUP2P_ALIVE; }, 30000);
}

TEST(LoginThroughTheTunnel, FirstSignInByScanThenTheListsCommands) {
  for (const UserInfo& u : GetRememberedUsers()) DeleteRememberedUser(u.userName);
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  CDevicesListDlg& list = login->DevicesList();
  SetText(login.get(), L"login_username", kUserW);
  SetText(login.get(), L"login_password", kPasswordW);
  login->FindChildByName(L"login_remember_password")->SetCheck(TRUE);

  // Not remembered: the scan-login dialog, answered by the phone.
  std::string png = g_dir + "/scan.png", phoneSaid;
  {
    DialogScript dialogs;
    dialogs.onDialog = [&](SHostDialog& d) {
      AnswerWithPhone(d, png, [](const std::string& p) { return Phone(p, kPassword); }, &phoneSaid);
    };
    t::Click(login->FindChildByName(L"btn_login"));
    EXPECT_TRUE(dialogs.boxes.empty());
  }
  EXPECT_NE(phoneSaid.find(":56789\""), std::string::npos) << phoneSaid;
  ASSERT_TRUE(IsWindowVisible(list.m_hWnd)) << phoneSaid;
  EXPECT_FALSE(IsWindowVisible(login->m_hWnd));
  ASSERT_EQ(list.GetAdapter()->getCount(), 1);
  EXPECT_EQ(list.GetAdapter()->GetItem(0).deviceName, SStringW(L"Zova far away"));
  EXPECT_EQ(Statuses(list), std::vector<std::wstring>{L" Disconnected "});

  // A click connects through the tunnel; nothing is remembered before the
  // box's tunnel end has accepted the login, and the main window opens then.
  ASSERT_TRUE(ClickRow(list, 0));
  EXPECT_EQ(Statuses(list), std::vector<std::wstring>{L" Connecting ... "});
  EXPECT_TRUE(LookupRememberedPassword(kUserW).IsEmpty());
  ASSERT_TRUE(t::PumpUntil([] { return MainWindowLink::IsVisible(); }, kTunnelMs))
      << "tunnel " << zup2p_if_tunnel_state();
  EXPECT_TRUE(tunnelside::TunnelUp());
  EXPECT_EQ(zuutilcpp_isLanDeviceFound(), 0) << "no LAN here: all of it came through the tunnel";
  EXPECT_FALSE(IsWindowVisible(list.m_hWnd));
  ASSERT_TRUE(t::PumpUntil([] { return !LookupRememberedPassword(kUserW).IsEmpty(); }));
  EXPECT_EQ(LookupRememberedPassword(kUserW), CString(kPasswordW));

  // The list again: its status in the four languages.
  BackToTheList(list);
  EXPECT_EQ(StatusInEachLanguage(*login, list),
            (std::vector<std::wstring>{L" 已连接 ", L" 已連接 ", L"Đã kết nối", L" Connected "}));
  SavePng(&list, "devices_list_tunnel.png");

  // A second box of the account (a room no box serves), added with the
  // list's scan-code button and the phone.
  {
    DialogScript dialogs;
    dialogs.onDialog = [&](SHostDialog& d) {
      AnswerWithPhone(
          d, png, [](const std::string& p) { return Phone(p, kPassword, "0A0B0C0D0E99", "ZV000099", "Other box"); },
          &phoneSaid);
    };
    t::Click(list.FindChildByName(L"btn_exit_login"));
    EXPECT_TRUE(dialogs.boxes.empty()) << phoneSaid;
  }
  ASSERT_EQ(list.GetAdapter()->getCount(), 2) << phoneSaid;
  EXPECT_EQ(list.GetAdapter()->GetItem(1).deviceName, SStringW(L"Other box"));
  t::Click(list.FindChildByName(L"btn_refresh"));
  EXPECT_EQ(Statuses(list), (std::vector<std::wstring>{L" Connected ", L" Disconnected "}));
  EXPECT_NE(InfoCodeText(list, 1).find(L"Device name:Other box"), std::wstring::npos);
  {
    // Switching through the tunnel: the other row connects (no question: the
    // box is not on the LAN), and is left again with Disconnect.
    DialogScript dialogs;
    ASSERT_TRUE(ClickRow(list, 1));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(zunet_get_current_index(), 1);
    EXPECT_EQ(Statuses(list), (std::vector<std::wstring>{L" Disconnected ", L" Connecting ... "}));
    Command(list, 1, kDevCmdDisconnect);
    EXPECT_EQ(zunet_get_current_index(), -1);
    EXPECT_EQ(zup2p_if_is_logged_in(), 0);
    EXPECT_EQ(Statuses(list), (std::vector<std::wstring>{L" Disconnected ", L" Disconnected "}));
  }
  {
    // Delete asks first: Cancel keeps the box, OK removes it from the file.
    DialogScript dialogs({IDCANCEL, IDOK});
    Command(list, 1, kDevCmdDelete);
    EXPECT_EQ(zunet_device_count(), 2);
    Command(list, 1, kDevCmdDelete);
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, L"Other box\n");
    EXPECT_EQ(zunet_device_count(), 1);
    zunet_load_devices(kUser, kPassword);
    EXPECT_EQ(zunet_device_count(), 1);
    EXPECT_EQ(list.GetAdapter()->getCount(), 1);
  }
  // Back to the first box through the tunnel.
  ASSERT_TRUE(ClickRow(list, 0));
  ASSERT_TRUE(t::PumpUntil([] { return MainWindowLink::IsVisible(); }, kTunnelMs))
      << "tunnel " << zup2p_if_tunnel_state();
  EXPECT_TRUE(tunnelside::TunnelUp());
  SignOut(list);
  login->DestroyWindow();
}

// The next start: the remembered account fills the fields and Sign in goes
// straight to the device list; a wrong password typed over it is refused
// by the box, brings the login window back and is never remembered.
TEST(LoginThroughTheTunnel, RememberedAccountAndARefusedPassword) {
  if (LookupRememberedPassword(kUserW).IsEmpty()) GTEST_SKIP() << "needs the first sign-in";
  struct Case {
    const wchar_t* password;
    bool accepted;
  } cases[] = {{L"Wrong1234x", false}, {nullptr, true}};
  for (const auto& c : cases) {
    zunet_clear_devices();
    zunet_set_current_index(-1);
    auto login = NewLoginWindow();
    ASSERT_TRUE(login);
    CDevicesListDlg& list = login->DevicesList();
    EXPECT_EQ(TextOf(login.get(), L"login_username"), kUserW);
    EXPECT_EQ(TextOf(login.get(), L"login_password"), kPasswordW);
    if (c.password) SetText(login.get(), L"login_password", c.password);
    DialogScript dialogs;
    t::Click(login->FindChildByName(L"btn_login"));
    ASSERT_TRUE(IsWindowVisible(list.m_hWnd)) << "no scan dialog for a remembered account";
    ASSERT_EQ(list.GetAdapter()->getCount(), 1);
    ASSERT_TRUE(ClickRow(list, 0));
    if (c.accepted) {
      ASSERT_TRUE(t::PumpUntil([] { return MainWindowLink::IsVisible(); }, kTunnelMs))
          << "tunnel " << zup2p_if_tunnel_state();
      EXPECT_TRUE(dialogs.boxes.empty());
      EXPECT_EQ(Statuses(list), std::vector<std::wstring>{L" Connected "});
      SignOut(list);
    } else {
      ASSERT_TRUE(t::PumpUntil([&] { return !dialogs.boxes.empty(); }, kTunnelMs))
          << "tunnel " << zup2p_if_tunnel_state();
      EXPECT_EQ(dialogs.boxes[0].text, L"Password is incorrect, Please retry.");
      EXPECT_TRUE(IsWindowVisible(login->m_hWnd));
      EXPECT_FALSE(IsWindowVisible(list.m_hWnd));
      EXPECT_FALSE(MainWindowLink::IsVisible());
      EXPECT_EQ(zunet_get_current_index(), -1);
      EXPECT_EQ(LookupRememberedPassword(kUserW), CString(kPasswordW));
    }
    login->DestroyWindow();
  }
}

// The login window's scan-code button: the phone's account signs in, to the
// row where the box is stored, without typing anything.
TEST(LoginThroughTheTunnel, ScanLoginButtonSignsInWithThePhonesAccount) {
  zunet_clear_devices();
  zunet_set_current_index(-1);
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  CDevicesListDlg& list = login->DevicesList();
  SetText(login.get(), L"login_username", L"");
  SetText(login.get(), L"login_password", L"");
  std::string png = g_dir + "/autologin.png", phoneSaid;
  {
    DialogScript dialogs;
    dialogs.onDialog = [&](SHostDialog& d) {
      AnswerWithPhone(d, png, [](const std::string& p) { return Phone(p, kPassword); }, &phoneSaid);
    };
    t::Click(login->FindChildByName(L"btn_scan_login"));
    EXPECT_TRUE(dialogs.boxes.empty()) << phoneSaid;
  }
  ASSERT_TRUE(IsWindowVisible(list.m_hWnd) || MainWindowLink::IsVisible()) << phoneSaid;
  EXPECT_EQ(list.GetUserName(), CString(kUserW));
  int row = zunet_find_device(kMac);
  ASSERT_GE(row, 0);
  EXPECT_EQ(zunet_get_current_index(), row);
  ASSERT_TRUE(t::PumpUntil([] { return MainWindowLink::IsVisible(); }, kTunnelMs))
      << "tunnel " << zup2p_if_tunnel_state();
  EXPECT_TRUE(tunnelside::TunnelUp());
  SignOut(list);
  login->DestroyWindow();
}

}  // namespace
