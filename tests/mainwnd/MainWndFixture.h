// The main window on offscreen windows with the program's resources: a
// private home, the window created and initialised as start-up does, the
// transfers it starts recorded, and the tunnel's writes recorded (the
// requests the window sends while the tunnel counts as alive).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "ZuCmd.h"
#include "ZuWndMgr.h"
#include "devcomm_support.h"
#include "soui.h"

namespace mwtest {

// The application with the program's resources, English UI (a screen
// configuration from VT_SCREEN_CONFIG when given).
class AppEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char* cfg = getenv("VT_SCREEN_CONFIG"))
      setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + cfg).c_str(), 1);
    devtest::PrivateHome home;  // data paths before the application
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    SOUI::RegisterCustomControls(SOUI::test::StartApp(uires.c_str(), "en"));
    SetLanguage(2);
  }
};

// Where the tests save pictures of the window.
inline std::string PngDir() {
  std::string d = std::string(getenv("VOSTREL_BINARY_DIR")) + "/tests/mainwnd_png";
  std::filesystem::create_directories(d);
  return d;
}

// Sends a text message to the window as a worker would (a new buffer the
// handler frees).
inline LRESULT SendText(CMainDlg* w, UINT msg, const std::string& text) {
  return CZuWndMgr::SendTextMessage(w, msg, text.c_str());
}

struct Window : ::testing::Test {
  std::unique_ptr<devtest::PrivateHome> home;
  std::unique_ptr<devtest::WriteLog> writes;
  std::unique_ptr<CMainDlg> w;
  std::vector<TransferRequest> started;
  TransferId nextId = 100;
  std::vector<int> exits;

  void SetUp() override {
    home = std::make_unique<devtest::PrivateHome>();
    writes = std::make_unique<devtest::WriteLog>();
    zup2p_if_reset();
    zunet_clear_devices();
    zuutilcpp_setDBDir("");
    g_userDbDir[0] = 0;
    snprintf(g_storageRoot, sizeof g_storageRoot, "/sda1");
    SetTransferStarter([this](const TransferRequest& r) {
      started.push_back(r);
      return nextId++;
    });
    CMainDlg::s_exitProgram = [this](int code) { exits.push_back(code); };
    w = std::make_unique<CMainDlg>();
    ASSERT_TRUE(w->Create(nullptr, 0, 0, 0, 0));
    w->SendMessageW(WM_INITDIALOG, 0, 0);
    w->ShowWindow(SW_SHOWNORMAL);
  }
  void TearDown() override {
    SOUI::SetModalHook(nullptr);
    w->DestroyWindow();
    w.reset();
    SetTransferStarter({});
    zup2p_if_reset();
    writes.reset();
    home.reset();
  }

  // The tunnel is up (requests go to the recorded writer).
  void TunnelAlive() { zup2p_if_on_alive(ZUP2P_ALIVE); }
  // Requests written since the last call whose text holds `needle`.
  int Written(const std::string& needle) {
    int n = 0;
    for (const auto& s : writes->Take())
      if (s.find(needle) != std::string::npos) ++n;
    return n;
  }
  void Pump() { SOUI::test::Pump(); }
  SOUI::SWindow* Child(const wchar_t* name) { return w->FindChildByName(name); }
  bool Visible(const wchar_t* name) {
    SOUI::SWindow* c = Child(name);
    return c && c->IsVisible(TRUE);
  }
  // A box for alice as the current device.
  void CurrentDevice(const char* user = "alice") {
    zunet_add_device("ZV000001", "A1B2C3D4E5F6", "ZovaBox", user, "pw", "a@example.com");
    zunet_set_current_index(0);
    zup2p_if_set_idevice("ZV000001", user, "pw", "a@example.com");
  }
};

}  // namespace mwtest
