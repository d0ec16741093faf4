// The first three bytes choose level, version, mask and auto-extend; the rest
// is the text.  A built symbol must have the size of its version and a mask
// of 0-7; a refused text must leave the previous symbol alone.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "QrEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static QrEncoder qr;
  const int level = data[0] & 3;
  const int version = data[1] % 42 - 1;  // -1 (refused) to 40
  const int mask = data[2] % 10 - 2;     // -2 (refused) to 7
  const bool extend = data[0] & 4;
  const int before = qr.GetModuleCount();
  // NUL-terminated, so that a length of 0 (take the text up to its NUL) is safe
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  const bool ok = qr.EncodeData(level, version, extend, mask, text.c_str(), static_cast<int>(text.size()));
  if (ok) {
    if (qr.GetModuleCount() != 4 * qr.GetVersion() + 17 || qr.GetMask() < 0 || qr.GetMask() > 7) abort();
    if (version > 0 && !extend && qr.GetVersion() != version) abort();
  } else if (qr.GetModuleCount() != before) {
    abort();
  }
  return 0;
}
