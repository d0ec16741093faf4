// What the main window's tunnel end-to-end tests share: shell commands of
// the tunnel side (tests/box/tunnel/tunnelctl), the program's settings for
// it, the application on the program's resources, and the sign-in of an
// account through the tunnel until My Space is listed.  The test process
// runs in a private network namespace (tests/zup2p/netns_main.cpp).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "DeviceRegistry.h"
#include "MainDlg.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "TunnelStart.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "tunnel_side.h"

namespace tunlab {

// The command's output; "FAILED: " and the output when it ended badly.
inline std::string Shell(const std::string& cmd) {
  bool ok = false;
  std::string out = tunnelside::Run(cmd, &ok);
  return ok ? out : "FAILED: " + out;
}

inline std::string Source() { return tunnelside::Source(); }
inline std::string Tunnelctl() { return Source() + "/tests/box/tunnel/tunnelctl"; }

// The program's settings for the tunnel side started in `run`.
inline std::string Settings(const std::string& run) { return tunnelside::ProgramSettings(run); }

inline void StartApp() {
  std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
  SOUI::RegisterCustomControls(SOUI::test::StartApp(uires.c_str(), "en"));
  SetLanguage(2);
  InstallZuWindowPort();
}

// The device as the current one, connected through the tunnel; true once
// the window is shown with My Space listed (three minutes at most).
inline bool SignInThroughTunnel(CMainDlg& w, const char* room, const char* mac, const char* name, const char* user,
                                const char* password, const char* email) {
  zup2p_if_reset();
  zunet_clear_devices();
  if (zunet_add_device(room, mac, name, user, password, email) != 0) return false;
  zunet_set_current_index(0);
  if (zunet_start() != 0) return false;
  zunet_connect_current_device();
  return SOUI::test::PumpUntil([&] { return IsWindowVisible(w.m_hWnd) && w.m_treeViewSpace.GetCount() > 0; }, 180000);
}

// The window made and initialised as the device list makes it.
inline bool OpenWindow(CMainDlg& w) {
  if (!w.Create(nullptr, 0, 0, 0, 0)) return false;
  w.SendMessageW(WM_INITDIALOG, 0, 0);
  return true;
}

// alice, the tunnel side's seeded account, signed in through the tunnel
// with My Space listed.
inline ::testing::AssertionResult SignInAlice(CMainDlg& w) {
  if (SignInThroughTunnel(w, "ZV000001", "A1B2C3D4E5F6", "ZovaBox", "alice", "alice-pass", "alice@example.com"))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "tunnel " << zup2p_if_tunnel_state();
}

}  // namespace tunlab

namespace tunlab {

// The emulated box (its JSON service only, no LAN discovery; `boxConfig`
// merged over "services") and the box's tunnel side in front of it, in
// `dir`/box and `dir`/run; "" when both run, else what failed.
inline std::string StartBoxBehindTunnel(const std::string& dir, const std::string& boxConfig = R"({"services": ["json"]})") {
  std::string net = Shell(Tunnelctl() + " net-setup");
  if (net.rfind("FAILED", 0) == 0) return net;
  { std::ofstream(dir + "/box.json") << boxConfig; }
  std::string pid = std::to_string(getpid());
  std::string box = Shell(Source() + "/tests/box/boxctl start --here --dir '" + dir + "/box' --config '" + dir +
                          "/box.json' --parent-pid " + pid);
  if (box.rfind("FAILED", 0) == 0) return box;
  std::string ready = Shell(Tunnelctl() + " start --dir '" + dir + "/run' --box-dir '" + dir + "/box' --parent-pid " + pid);
  return ready.rfind("FAILED", 0) == 0 ? ready : std::string();
}

inline void StopBoxBehindTunnel(const std::string& dir) {
  Shell(Tunnelctl() + " stop --dir '" + dir + "/run'");
  Shell(Source() + "/tests/box/boxctl stop --dir '" + dir + "/box'");
}

}  // namespace tunlab
