// What the main window's tunnel end-to-end tests share: shell commands of
// the tunnel side (tests/box/tunnel/tunnelctl), the program's settings for
// it, the application on the program's resources, and the sign-in of an
// account through the tunnel until My Space is listed.  The test process
// runs in a private network namespace (tests/zup2p/netns_main.cpp).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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

// The box emulator (its json service alone, no LAN discovery) in
// `dir`/box, and the box's tunnel side in `dir`/run forwarding to it; both
// end with this process.  Empty when both are up, else what went wrong.
inline std::string StartBoxBehindTunnel(const std::string& dir) {
  const std::string boxDir = dir + "/box", parent = " --parent-pid " + std::to_string(getpid());
  std::string out = Shell(Tunnelctl() + " net-setup");
  if (out.rfind("FAILED", 0) == 0) return out;
  if (FILE* f = fopen((dir + "/box.json").c_str(), "w")) {
    fputs(R"({"services": ["json"]})", f);
    fclose(f);
  }
  out = Shell(Source() + "/tests/box/boxctl start --here --dir '" + boxDir + "' --config '" + dir + "/box.json'" + parent);
  if (out.rfind("FAILED", 0) == 0) return out;
  out = Shell(Tunnelctl() + " start --dir '" + dir + "/run' --box-dir '" + boxDir + "'" + parent);
  return out.rfind("FAILED", 0) == 0 ? out : std::string();
}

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

}  // namespace tunlab
