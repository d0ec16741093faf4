// The device registry file ("<config>/<user>/vostrel.cfg") as anything may
// have left it: loaded, saved and loaded again (the same records), and its
// base64 decoder on its own with exact-size buffers.  The loader reads a
// record only while 21 bytes are left, which every real record has (its MAC
// address alone is 12); the round trip is checked for such records.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../FuzzSupport.h"
#include "DataPaths.h"
#include "DeviceRegistry.h"

namespace {
std::string g_file;

std::vector<std::string> Records() {
  std::vector<std::string> all;
  for (int i = 0; i < kMaxDevices; i++) {
    DeviceRecord r;
    if (!zunet_get_device(i, &r)) continue;
    for (const char* f : {r.mac, r.deviceName, r.roomId, r.user, r.email})
      if (strnlen(f, 256) >= 256) abort();
    all.push_back(std::string(r.mac) + "|" + r.deviceName + "|" + r.roomId + "|" + r.user + "|" + r.email);
  }
  return all;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PointHomeAt(fuzz::ScratchFolder("registry_fuzz"));
  if (!InitDataPaths()) abort();
  char path[1024];
  if (!zunet_registry_path("fuzzer", path, sizeof path)) abort();
  g_file = path;
  std::string folder = g_file.substr(0, g_file.rfind('/'));
  mkdir(folder.c_str(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::vector<char> out(size / 4 * 3 + 4);
    char* text = static_cast<char*>(malloc(size ? size : 1));
    memcpy(text, data, size);
    size_t n = zunet_base64_decode(out.data(), out.size(), text, size);
    if (n >= out.size()) abort();
    free(text);
  }
  fuzz::WriteFile(g_file, data, size);
  zunet_load_devices("fuzzer", "pw");
  std::vector<std::string> first = Records();
  if (first.size() > static_cast<size_t>(kMaxDevices)) abort();
  bool real = true;
  for (const std::string& r : first) real &= r.size() + 2 >= 21;  // "|" of the password and "\n"
  zunet_save_devices("fuzzer");
  zunet_load_devices("fuzzer", "pw");
  if (real && Records() != first) abort();
  zunet_clear_devices();
  return 0;
}
