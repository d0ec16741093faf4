// The LAN road: the box emulator in namespaces of its own on a veth link;
// this process enters the program's namespace.
#include <unistd.h>

#include "Road.h"
#include "boxlab.h"

namespace journey {
namespace {

class LanRoad : public Road {
 public:
  std::string Start(const std::string& dir, const std::string& configPath, std::string* error) override {
    std::string ns = "vtjn" + std::to_string(getpid() % 100000);
    dir_ = dir + "/box";
    if (!box_.Start(dir_, ns, ns + "a", configPath) || !vtbox::EnterNetns(box_.AppNetns())) {
      *error = box_.Error();
      return "";
    }
    return "[box]\ntrusted_certificates = " + box_.Get("ca") + "\n[ftp]\npassword = " + box_.Get("ftp.password") +
           "\n";
  }
  void Stop() override { box_.Stop(); }
  std::string BoxDir() const override { return dir_; }
  bool Lan() const override { return true; }
  std::string ServerAddress() const override { return box_.Get("box_ip"); }

 private:
  vtbox::Box box_;
  std::string dir_;
};

}  // namespace

Road& TheRoad() {
  static LanRoad road;
  return road;
}

}  // namespace journey
