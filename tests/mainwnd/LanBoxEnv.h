// The test environment of the main window's end-to-end tests on the LAN: the
// box emulator in its own namespaces (the process enters the program's
// namespace before any thread starts), a private home that trusts the box's
// certificate, the FTP environment, and the application with the program's
// resources in English.  Needs root (ip netns).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "boxlab.h"
#include "devcomm_support.h"

namespace lanbox {

inline vtbox::Box* g_box = nullptr;
inline std::string g_dir;

// `tag` names the temporary folder and the namespaces (a few letters).
class Env : public ::testing::Environment {
 public:
  explicit Env(std::string tag) : tag_(std::move(tag)) {}
  void SetUp() override {
    ASSERT_EQ(geteuid(), 0u) << "the end-to-end test needs root for its network namespaces";
    std::string tmpl = "/tmp/vt-" + tag_ + "-box-XXXXXX";
    g_dir = mkdtemp(tmpl.data());
    std::string ns = tag_ + std::to_string(getpid() % 100000);
    g_box = new vtbox::Box;
    ASSERT_TRUE(g_box->Start(g_dir + "/box", ns, ns + "a")) << g_box->Error();
    ASSERT_TRUE(vtbox::EnterNetns(g_box->AppNetns()));
    home_ = std::make_unique<devtest::PrivateHome>("[box]\ntrusted_certificates = " + g_box->Get("ca") + "\n");
    ftpPassword_ = g_box->Get("ftp.password");
    ca_ = g_box->Get("ca");
    ftpEnv_ = FtpEnvironment{ftpPassword_.c_str(), ca_.c_str(), 21, zuutilcpp_getLanDeviceIpText,
                             [] { return zuutilcpp_isLanDeviceFound() != 0; }, zup2p_if_on_file_status, nullptr};
    ftp_set_environment(&ftpEnv_);
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    RegisterCustomControls(SOUI::test::StartApp(uires.c_str(), "en"));
    SetLanguage(2);
    InstallZuWindowPort();
  }
  void TearDown() override {
    zunet_set_current_index(-1);
    if (g_box) g_box->Stop();
    delete g_box;
    g_box = nullptr;
    home_.reset();
  }

 private:
  std::string tag_;
  std::unique_ptr<devtest::PrivateHome> home_;
  std::string ftpPassword_, ca_;
  FtpEnvironment ftpEnv_;
};

}  // namespace lanbox
