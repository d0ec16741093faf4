// The tunnel road: this process runs in a private network namespace
// (tests/zup2p/netns_main.cpp) with the box emulator's command service on
// the loopback only and the tunnel side in front of it (signalling server,
// coturn and the box end, tests/box/tunnel/tunnelctl): no discovery, no
// FTP, every request and file through the tunnel.
#include <unistd.h>

#include "Road.h"
#include "tunnel_side.h"

namespace journey {
namespace {

class TunnelRoad : public Road {
 public:
  std::string Start(const std::string& dir, const std::string& configPath, std::string* error) override {
    using tunnelside::Quote;
    using tunnelside::Tool;
    bool ok = false;
    tunnelside::Tunnelctl("net-setup", &ok);
    if (!ok) {
      *error = "no network for the tunnel side";
      return "";
    }
    dir_ = dir + "/box";
    run_ = dir + "/run";
    std::string pid = std::to_string(getpid());
    std::string box = tunnelside::Run(Tool("/tests/box/boxctl") + " start --here --dir " + Quote(dir_) + " --config " +
                                 Quote(configPath) + " --parent-pid " + pid,
                             &ok);
    if (!ok) {
      *error = box;
      return "";
    }
    std::string tunnel =
        tunnelside::Tunnelctl("start --dir " + Quote(run_) + " --box-dir " + Quote(dir_) + " --parent-pid " + pid, &ok);
    if (!ok) {
      *error = tunnel;
      return "";
    }
    started_ = true;
    return tunnelside::ProgramSettings(run_);
  }
  void Stop() override {
    if (!started_) return;
    started_ = false;
    tunnelside::Tunnelctl("stop --dir " + tunnelside::Quote(run_));
    tunnelside::Run(tunnelside::Tool("/tests/box/boxctl") + " stop --dir " + tunnelside::Quote(dir_));
  }
  std::string BoxDir() const override { return dir_; }
  bool Lan() const override { return false; }
  // The box's servers share this process's namespace.
  std::string ServerAddress() const override { return "127.0.0.1"; }

 private:
  std::string dir_, run_;
  bool started_ = false;
};

}  // namespace

Road& TheRoad() {
  static TunnelRoad road;
  return road;
}

}  // namespace journey
