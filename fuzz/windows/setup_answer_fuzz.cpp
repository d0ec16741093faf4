// What the LAN set-up servers receive: the phone app's scan-login answer
// and the base64 answer of a box waiting for its set-up.  A scan answer
// taken as good holds only fields that the registry file can store and a
// user name that is one folder name; a box answer's fields keep their
// widths.  Byte 0 chooses the answer kind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DeviceRegistry.h"
#include "LoginSettingDlg.h"
#include "ScanAnswer.h"

namespace {

void CheckScan(const std::string& text) {
  ScanAnswer a = ParseScanAnswer(text);
  if (a.result != ScanAnswer::Ok) {
    if ((a.result == ScanAnswer::Missing || a.result == ScanAnswer::BadField) &&
        (a.field < 0 || a.field >= ScanAnswer::FieldCount))
      abort();
    return;
  }
  for (int i = 0; i < ScanAnswer::FieldCount; ++i) {
    const std::string& f = a.fields[i];
    if (f.empty() || f.find_first_of("|\r\n") != std::string::npos) abort();
    if (f.size() > (i == ScanAnswer::Mac ? kScanMacLimit : kScanFieldLimit)) abort();
  }
  const std::string& u = a.user();
  if (u == "." || u == ".." || u.find_first_of("/\\") != std::string::npos || u.find('\0') != std::string::npos) abort();
  if (text.rfind("login_by_scan", 0) != 0) abort();
}

void CheckBox(const std::string& text) {
  char decoded[256] = {0};
  zunet_base64_decode(decoded, sizeof decoded, text.c_str(), text.size());
  if (strnlen(decoded, sizeof decoded) >= sizeof decoded) abort();
  CLoginSettingDlg::BoxAnswer a = CLoginSettingDlg::ParseBoxAnswer(decoded);
  if (a.kind == CLoginSettingDlg::BoxAnswer::Other) return;
  if (a.mac.size() > 12 || a.roomId.size() > 8 || a.address.size() > 255) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) CheckBox(text);
  else CheckScan(text);
  return 0;
}
