// The update check's answer: the HTTP response, its body and the version
// file's first line.  The decision names either nothing or an installer
// of the expected form that is newer than the running version; the HTTP
// body is a part of the response.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string response(reinterpret_cast<const char*>(data), size);
  const std::string body = zuupdate_http_body(response);
  if (body.size() > response.size()) abort();
  if (!body.empty() && response.find(body) == std::string::npos) abort();
  for (const std::string* text : {&body, &response}) {
    for (const char* local : {"1.0.0.1", "0.0.0.0", "4294967295.0.0.0"}) {
      const std::string name = zuupdate_newer_installer(*text, local);
      if (name.empty()) continue;
      unsigned got[4], have[4];
      if (!zuupdate_parse_installer(name.c_str(), got)) abort();
      if (!zuupdate_parse_version(local, have) || zuupdate_compare(got, have) <= 0) abort();
      if (name.size() > 124 || name.find_first_of("\r\n/\\") != std::string::npos) abort();
    }
  }
  unsigned v[4];
  std::string line = response.substr(0, response.find('\n'));
  if (zuupdate_parse_installer(line.c_str(), v) && line.rfind("VOSTREL-V", 0) != 0) abort();
  return 0;
}
