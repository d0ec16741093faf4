// The phone app's scan-login answer, as the LAN set-up server received it:
//   "login_by_scan/<mac>/<room id>/<device name>/<user>/<password>/<e-mail>"
// It is split at every "/"; an empty field counts as missing (the later
// fields keep their places).  Text after the sixth field is ignored.  Every
// field is checked before it may reach the registry file: no "|", CR or LF
// (the file's separators), not longer than its limit (refused, not cut), and
// the user name must be one safe folder name (it becomes the user's folder).
#pragma once

#include <string>

struct ScanAnswer {
  enum Result {
    Ok,
    Empty,         // nothing received
    NotScanLogin,  // does not begin with "login_by_scan"
    Missing,       // a field is missing: `field` says which
    BadField,      // a field holds a separator or is too long: `field`
    BadUser,       // the user name cannot be a folder name
  };
  // Field numbers (0 MAC address ... 5 e-mail address).
  enum Field { Mac, RoomId, DeviceName, User, Password, Email, FieldCount };

  Result result = Empty;
  int field = -1;
  std::string fields[FieldCount];

  const std::string& mac() const { return fields[Mac]; }
  const std::string& roomId() const { return fields[RoomId]; }
  const std::string& deviceName() const { return fields[DeviceName]; }
  const std::string& user() const { return fields[User]; }
  const std::string& password() const { return fields[Password]; }
  const std::string& email() const { return fields[Email]; }
};

// Limits in bytes: 31 for the MAC address, 127 for the others.
constexpr size_t kScanMacLimit = 31;
constexpr size_t kScanFieldLimit = 127;

ScanAnswer ParseScanAnswer(const std::string& text);
