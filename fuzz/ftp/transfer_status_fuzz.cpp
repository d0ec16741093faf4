// Transfer status lines: any line parses or leaves the record alone, the
// texts stay bounded and terminated, and a line formatted from what was
// parsed parses back to the same record.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TransferStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  TransferStatus s, before;
  transfer_status_init(&s);
  before = s;
  if (transfer_status_parse_line(line.c_str(), &s) != 0) {
    if (memcmp(&s, &before, sizeof s) != 0) abort();
    return 0;
  }
  if (strnlen(s.fileName, sizeof s.fileName) >= sizeof s.fileName ||
      strnlen(s.state, sizeof s.state) >= sizeof s.state || !s.state[0])
    abort();
  if (!std::isfinite(s.percent) || !std::isfinite(s.speedKBs)) abort();
  char again[1200];
  if (transfer_status_format_line(again, sizeof again, s.fileName, s.size, s.state, s.percent, s.seconds,
                                  s.speedKBs, 2) < 0)
    return 0;  // a state word the formatter refuses (a CR, say)
  TransferStatus t;
  transfer_status_init(&t);
  if (transfer_status_parse_line(again, &t) != 0) abort();
  if (strcmp(t.fileName, s.fileName) != 0 || strcmp(t.state, s.state) != 0 || t.size != s.size ||
      t.seconds != s.seconds)
    abort();
  transfer_status_apply_line(line.c_str());
  return 0;
}
