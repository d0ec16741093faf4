/*
 * Splits the received text into fields first and judges them afterwards, in field order, stopping
 * at the first one that fails. A refused answer still carries the fields that were split, so
 * callers must look at the result before using them. The folder-name test on the user runs last.
 */
#include "ScanAnswer.h"

#include "RememberedAccounts.h"
#include "DataPaths.h"

ScanAnswer ParseScanAnswer(const std::string& text) {
  ScanAnswer a;
  if (text.empty()) return a;
  static const char kMarker[] = "login_by_scan";
  if (text.compare(0, sizeof kMarker - 1, kMarker) != 0) {
    a.result = ScanAnswer::NotScanLogin;
    return a;
  }
  // Fields follow the marker, each introduced by "/".
  size_t pos = sizeof kMarker - 1;
  for (int i = 0; i < ScanAnswer::FieldCount; ++i) {
    if (pos >= text.size() || text[pos] != '/') break;
    size_t end = text.find('/', pos + 1);
    a.fields[i] = text.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
    pos = end == std::string::npos ? text.size() : end;
  }
  for (int i = 0; i < ScanAnswer::FieldCount; ++i) {
    const std::string& f = a.fields[i];
    if (f.empty()) {
      a.result = ScanAnswer::Missing;
      a.field = i;
      return a;
    }
    size_t limit = i == ScanAnswer::Mac ? kScanMacLimit : kScanFieldLimit;
    // The explicit length 4 keeps the NUL in the set; without it the string would end before it.
    if (f.size() > limit || f.find_first_of(std::string("|\r\n\0", 4)) != std::string::npos) {
      a.result = ScanAnswer::BadField;
      a.field = i;
      return a;
    }
  }
  if (!IsSafeUserName(CharToCStringW(a.user().c_str(), 1))) {
    a.result = ScanAnswer::BadUser;
    a.field = ScanAnswer::User;
    return a;
  }
  a.result = ScanAnswer::Ok;
  return a;
}
