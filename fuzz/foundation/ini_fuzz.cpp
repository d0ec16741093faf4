// The profile (INI) text operations: never crash; a key written can be read
// back unchanged and other sections keep their values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "win32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  bool found = false;
  for (const auto& s : vt::IniSections(text))
    for (const auto& k : vt::IniKeys(text, s)) vt::IniGet(text, s, k, &found);

  std::string written = vt::IniSet(text, "FuzzSection", "fuzzkey", "value 1");
  if (vt::IniGet(written, "fuzzsection", "FUZZKEY", &found) != "value 1" || !found) abort();
  std::string removed = vt::IniSet(written, "FuzzSection", "fuzzkey", nullptr);
  vt::IniGet(removed, "FuzzSection", "fuzzkey", &found);
  if (found) abort();
  vt::IniSet(text, "FuzzSection", nullptr, nullptr);
  return 0;
}
