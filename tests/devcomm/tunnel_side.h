// What the tunnel-road tests share: the box's tunnel side driven with
// tests/box/tunnel/tunnelctl (signalling server, coturn and the box end in
// the test's network namespace), the program's settings that point at it,
// and the check that the program's tunnel is up and signed in.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "ZuCmd.h"

namespace tunnelside {

// A shell word holding `s` as it stands.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string Source() {
  const char* src = getenv("VOSTREL_SOURCE_DIR");
  return src ? src : ".";
}

// A tool of the source tree ("/tests/box/boxctl"), quoted.
inline std::string Tool(const std::string& rel) { return Quote(Source() + rel); }

// Runs the command with its error output; what it printed, and in *ok
// whether it ended well.
inline std::string Run(const std::string& cmd, bool* ok = nullptr) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  }
  int rc = p ? pclose(p) : -1;
  if (ok) *ok = rc == 0;
  return out;
}

// tunnelctl with the arguments (net-setup, start, stop, send, wait, ...).
inline std::string Tunnelctl(const std::string& args, bool* ok = nullptr) {
  return Run(Tool("/tests/box/tunnel/tunnelctl") + " " + args, ok);
}

// The program's [tunnel] settings for the tunnel side started in `run`.
inline std::string ProgramSettings(const std::string& run) {
  return "[tunnel]\nsignal_host = 127.0.0.2\nstun_host = 127.0.0.3\nturn_host = 127.0.0.3\n"
         "relay_user = zu001\nrelay_password = relay-secret\nca_file = " + run + "/certs/ca.zup2p\n";
}

inline bool TunnelUp() { return zup2p_if_tunnel_state() == ZUP2P_ALIVE && zup2p_if_is_logged_in() == 1; }

}  // namespace tunnelside
