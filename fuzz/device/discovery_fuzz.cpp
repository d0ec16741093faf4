// Discovery and LAN set-up answers ("mac/name/ip"): the parser on a copy of
// exactly the input's size, and the counting of answers against a current
// device.  Parsed fields fit their widths and the MAC address is the
// device's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DeviceRegistry.h"
#include "LanRouting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(malloc(size + 1));
  memcpy(text, data, size);
  text[size] = 0;
  char mac[16], name[64], ip[20];
  if (zufind_parse(text, "00:11:22:33:44", mac, name, ip) == 1) {
    if (strcmp(mac, "00:11:22:33:44") != 0 || strnlen(name, sizeof name) >= sizeof name ||
        strnlen(ip, sizeof ip) >= sizeof ip)
      abort();
  }
  free(text);

  std::string answer(reinterpret_cast<const char*>(data), size);
  zuutilcpp_discovery_reset();
  zuutilcpp_countFindReply(answer.c_str(), "192.168.1.20", false);
  zuutilcpp_countFindReply(answer.c_str(), nullptr, true);
  ZuDiscoveryState s = zuutilcpp_discovery_state();
  if (s.replyCount < 0 || s.lanAddress.size() >= 20) abort();
  return 0;
}
