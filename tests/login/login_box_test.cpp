// Against the box emulator on the LAN, as a user would: a first sign-in
// with an account that is not remembered goes through the scan-login dialog,
// whose QR code a scripted phone (tests/box/phone) reads from the window's
// picture and answers on the set-up server; the box is saved, the device
// list connects once the LAN discovery has found it, "check_user_login" is
// answered by the box and the main window opens; only then is the account
// remembered.  A phone answering for another account is refused.
//
// The box runs in its own namespace; this process moves into the program's
// namespace before any thread starts.  Needs root (ip netns), as CI runs.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DevicesListDlg.h"
#include "LanRouting.h"
#include "LoginDlg.h"
#include "LoginFixture.h"
#include "LoginSettingDlg.h"
#include "ZuWndMgr.h"
#include "MainWindowLink.h"
#include "RememberedAccounts.h"
#include "STestHarness.h"
#include "ZuCmd.h"
#include "boxlab.h"

using namespace SOUI;
using namespace logintest;
namespace t = SOUI::test;

namespace {

const char* kUser = "erin@example.com";
const char* kPassword = "Secret123";

std::string Phone(const std::string& png, vtbox::Box& box, const char* answer) {
  std::string cmd = std::string(VT_BOX_DIR) + "/phone --png '" + png + "' --mac '" + box.Get("mac") + "' --room '" +
                    box.Get("room") + "' --name 'Zova at home' --user " + kUser + " --password " + kPassword +
                    " --email " + kUser + " --answer " + answer;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// One box for the whole binary (a box not configured yet, so that the LAN
// set-up can configure it); the process is in the program's namespace
// before any thread starts.
vtbox::Box* g_box = nullptr;
std::string g_dir;

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(geteuid(), 0u) << "the end-to-end test needs root for its network namespaces";
    char tmpl[] = "/tmp/vt-login-box-XXXXXX";
    g_dir = mkdtemp(tmpl);
    std::string ns = "vtlg" + std::to_string(getpid() % 100000);
    std::string config = g_dir + "/config.json";
    std::ofstream(config) << R"({"device": {"configured": false},
                                 "users": [{"user_id": "erin@example.com", "password": "Secret123",
                                            "email": "erin@example.com"},
                                           {"user_id": "alice", "password": "alice-pass",
                                            "email": "alice@example.com"}]})";
    g_box = new vtbox::Box();
    ASSERT_TRUE(g_box->Start(g_dir + "/box", ns, ns + "a", config)) << g_box->Error();
    ASSERT_TRUE(vtbox::EnterNetns(g_box->AppNetns()));
    StartEnvironment();
    std::ofstream ini(std::string(GetConfigDir()) + "/settings.ini");
    ini << "[box]\ntrusted_certificates = " << g_box->Get("ca") << "\n";
    ini.close();
    zunet_clear_devices();
    zup2p_if_reset();
    zuutilcpp_start_checklocal_thread();
  }
  void TearDown() override {
    if (g_box) g_box->Stop();
    StopEnvironment();
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

TEST(LoginWithTheBox, ScanLoginOnTheLanThenTheMainWindow) {
  ASSERT_TRUE(g_box);
  vtbox::Box& box = *g_box;
  std::string dir = g_dir;

  auto login = std::make_unique<CLoginDlg>();
  ASSERT_TRUE(login->Create(nullptr, 0, 0, 0, 0));
  login->SendMessageW(WM_INITDIALOG, 0, 0);
  login->ShowWindow(SW_SHOWNORMAL);
  CDevicesListDlg& list = login->DevicesList();

  // First a phone answering for another account than the one typed.
  SetText(login.get(), L"login_username", L"erin@example.com");
  SetText(login.get(), L"login_password", L"Secret123");
  std::string png = dir + "/scan.png";
  std::string phoneSaid;
  {
    DialogScript dialogs;
    dialogs.onDialog = [&](SHostDialog& d) {
      AnswerWithPhone(
          d, png, [&](const std::string& p) { return Phone(p, box, "other"); }, &phoneSaid,
          [&] { return !dialogs.boxes.empty(); });
    };
    t::Click(login->FindChildByName(L"btn_login"));
    ASSERT_EQ(dialogs.boxes.size(), 1u) << phoneSaid;
    EXPECT_EQ(dialogs.boxes[0].text, L"The login user name and password are wrong, please log in again!");
  }
  EXPECT_NE(phoneSaid.find("\"sent_to\": \"10.77.0.1:56789\""), std::string::npos) << phoneSaid;
  EXPECT_NE(phoneSaid.find("login_by_scan/56789/["), std::string::npos) << phoneSaid;  // read from the picture
  EXPECT_EQ(zunet_device_count(), 0);

  // Now the account's own answer: the box is saved and the list shows it.
  {
    DialogScript dialogs;
    dialogs.onDialog = [&](SHostDialog& d) {
      AnswerWithPhone(d, png, [&](const std::string& p) { return Phone(p, box, "ok"); }, &phoneSaid);
    };
    t::Click(login->FindChildByName(L"btn_login"));
    EXPECT_TRUE(dialogs.boxes.empty());
  }
  ASSERT_TRUE(IsWindowVisible(list.m_hWnd)) << phoneSaid;
  EXPECT_FALSE(IsWindowVisible(login->m_hWnd));
  ASSERT_EQ(zunet_device_count(), 1);
  EXPECT_STREQ(zunet_get_selected_device().mac, "");  // nothing selected by the scan
  ASSERT_EQ(list.GetAdapter()->getCount(), 1);
  EXPECT_EQ(list.GetAdapter()->GetItem(0).deviceName, SStringW(L"Zova at home"));
  EXPECT_EQ(list.GetAdapter()->GetItem(0).status, SStringW(L" Disconnected "));

  // A click connects; the discovery finds the box, timer 1 signs in, the
  // box answers "check_user_login" and the main window opens.
  ASSERT_TRUE(ClickRow(list, 0));
  EXPECT_EQ(zunet_get_current_index(), 0);
  EXPECT_EQ(list.GetAdapter()->GetItem(0).status, SStringW(L" Connecting ... "));
  ASSERT_TRUE(t::PumpUntil([] { return MainWindowLink::IsVisible(); }, 180000));
  EXPECT_EQ(zup2p_if_is_logged_in(), 1);
  EXPECT_FALSE(IsWindowVisible(list.m_hWnd));
  ASSERT_TRUE(t::PumpUntil([] { return !GetRememberedUsers().empty(); }));
  EXPECT_EQ(GetRememberedUsers()[0].userName, CString(L"erin@example.com"));
  EXPECT_EQ(list.GetAdapter()->GetItem(0).status, SStringW(L" Connected "));

  MainWindowLink::Hide();
  login->DestroyWindow();
}

// The LAN set-up dialog against the box: the "Z-OVA?" probe, the box's TLS
// answer on 10001, "config_device" on 12345.
TEST(LoginWithTheBox, LanSetUpOfANewBox) {
  ASSERT_TRUE(g_box);
  vtbox::Box& box = *g_box;
  struct Case {
    const char* fault;
    const wchar_t* message;
  } cases[] = {
      {R"({"setup": {"status": "1"}})", L"Device is configued."},
      {R"({"setup": {"ip": "10.77.0.99"}})", L"Message format error, please try again later!"},  // not its sender
      {"{}", L"Configuration successful!\n\nDevice address: "},
      // Configured now, the box refuses a second set-up even when its
      // answer says it waits for one.
      {R"({"setup": {"status": "0"}})", L"Configuration failed, please try again later!"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(box.Fault(c.fault));
    CLoginSettingDlg dlg;
    CZuWndMgr::GetInstance()->SetLoginSettingDlg(&dlg);
    DialogScript dialogs({IDOK});  // the confirmation
    dialogs.onDialog = [&](SHostDialog& d) {
      SubmitSetup(d, L"Zova upstairs", L"admin-new", L"nora@example.com", L"Secret123", L"nora@example.com");
      t::SavePng(&d, (g_dir + "/setup.png").c_str());
      t::PumpUntil([&] { return dialogs.boxes.size() >= 2; }, 60000);
      d.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    CZuWndMgr::GetInstance()->SetLoginSettingDlg(nullptr);
    ASSERT_EQ(dialogs.boxes.size(), 2u) << c.fault;
    EXPECT_EQ(dialogs.boxes[1].text.rfind(c.message, 0), 0u) << c.fault << " shown: " << CStringWToChar(dialogs.boxes[1].text.c_str(), 1).GetString();
    if (dialogs.boxes[1].text.rfind(L"Configuration successful", 0) == 0)
      EXPECT_NE(dialogs.boxes[1].text.find(CharToCStringW(box.Get("mac").c_str(), 1).GetString()), std::wstring::npos);
  }
  // The new user's box went into that user's own registry.
  zunet_load_devices("nora@example.com", "Secret123");
  ASSERT_EQ(zunet_device_count(), 1);
  EXPECT_EQ(std::string(zunet_get_current_device().mac), "");
  DeviceRecord r;
  ASSERT_TRUE(zunet_get_device(0, &r));
  EXPECT_EQ(std::string(r.mac), box.Get("mac"));
  EXPECT_EQ(std::string(r.deviceName), "Zova upstairs");
  ASSERT_TRUE(box.Fault("{}"));
}

}  // namespace
