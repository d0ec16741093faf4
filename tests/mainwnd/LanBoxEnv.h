// The test environment of the end-to-end tests on the LAN: the box emulator
// in its own namespaces (the process enters the program's namespace before
// any thread starts), a private home that trusts the box's certificate, the
// FTP environment, and the application with the program's resources in
// English; an account as the current device, and the device list's sign-in
// run until My Space is listed.  Needs root (ip netns).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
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
#include "boxlab.h"
#include "devcomm_support.h"

namespace lanbox {

inline vtbox::Box* g_box = nullptr;
inline std::string g_dir;
inline std::unique_ptr<devtest::PrivateHome> g_home;

// `tag` names the temporary folder and, by its first four letters, the
// namespaces.  Without `windowPort` the windows' port is left to the test.
class Env : public ::testing::Environment {
 public:
  explicit Env(std::string tag, bool windowPort = true) : tag_(std::move(tag)), windowPort_(windowPort) {}
  void SetUp() override {
    ASSERT_EQ(geteuid(), 0u) << "the end-to-end test needs root for its network namespaces";
    std::string tmpl = "/tmp/vt-" + tag_ + "-box-XXXXXX";
    g_dir = mkdtemp(tmpl.data());
    std::string ns = tag_.substr(0, 4) + std::to_string(getpid() % 100000);
    g_box = new vtbox::Box;
    ASSERT_TRUE(g_box->Start(g_dir + "/box", ns, ns + "a")) << g_box->Error();
    ASSERT_TRUE(vtbox::EnterNetns(g_box->AppNetns()));
    g_home = std::make_unique<devtest::PrivateHome>("[box]\ntrusted_certificates = " + g_box->Get("ca") + "\n");
    ftpPassword_ = g_box->Get("ftp.password");
    ca_ = g_box->Get("ca");
    ftpEnv_ = FtpEnvironment{ftpPassword_.c_str(), ca_.c_str(), 21, zuutilcpp_getLanDeviceIpText,
                             [] { return zuutilcpp_isLanDeviceFound() != 0; }, zup2p_if_on_file_status, nullptr};
    ftp_set_environment(&ftpEnv_);
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    SOUI::RegisterCustomControls(SOUI::test::StartApp(uires.c_str(), "en"));
    SetLanguage(2);
    if (windowPort_) InstallZuWindowPort();
  }
  void TearDown() override {
    zunet_set_current_index(-1);
    if (g_box) g_box->Stop();
    delete g_box;
    g_box = nullptr;
    g_home.reset();
  }

 private:
  std::string tag_;
  bool windowPort_;
  std::string ftpPassword_, ca_;
  FtpEnvironment ftpEnv_;
};

inline void UseAccount(const char* user, const char* password, const char* email) {
  zunet_clear_devices();
  std::string room = g_box->Get("room"), mac = g_box->Get("mac");
  ASSERT_EQ(zunet_add_device(room.c_str(), mac.c_str(), "ZovaBox", user, password, email), 0);
  zunet_set_current_index(0);
  zup2p_if_set_idevice(room.c_str(), user, password, email);
}

// What the device list's sign-in does once the box is reached on the LAN:
// "check_user_login" (its reply is waited for, so off the UI thread), then
// the chain runs in the window until My Space is listed.
inline bool SignIn(CMainDlg& w) {
  namespace t = SOUI::test;
  if (!t::PumpUntil([] { return zuutilcpp_isLanDeviceFound() != 0; }, 120000)) return false;
  w.InitView();
  std::thread login([] { zuutilcpp_jsonStringlogin(); });
  bool listed = t::PumpUntil([&] { return zup2p_if_is_logged_in() && w.m_treeViewSpace.GetCount() > 0; }, 120000);
  login.join();
  return listed;
}

}  // namespace lanbox
