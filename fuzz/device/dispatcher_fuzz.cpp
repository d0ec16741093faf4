// The receive dispatcher, through which every text from the box passes:
// any text is routed without a fault, with a window port that records what
// would reach the windows (each text terminated) and no box to send to
// (requests are dropped).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZuCmd.h"
#include "ZuNotify.h"

namespace {

bool Yes(ZuWnd) { return true; }
void Show(ZuWnd, bool) {}
LRESULT Send(ZuWnd, UINT, WPARAM, LPARAM) { return 0; }
LRESULT SendText(ZuWnd, UINT, const char* text) {
  if (!text) abort();
  (void)strlen(text);
  return 0;
}
void Log(int, const char*, const char* text) { (void)strlen(text); }

const ZuWindowPort kPort = {Yes, Yes, Show, Send, SendText, Log};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zunotify_set_port(&kPort);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Several texts in one input, split at NULs as the message server delivers them.
  std::string all(reinterpret_cast<const char*>(data), size);
  zup2p_if_reset();
  for (size_t at = 0; at <= all.size();) {
    size_t end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    std::string one = all.substr(at, end - at);
    zup2p_if_on_receive(one.c_str());
    at = end + 1;
  }
  return 0;
}
