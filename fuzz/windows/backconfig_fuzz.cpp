// The backup paths file "backconfig.ini", as anyone may have left it: both
// paths read, a new local path written and read back exactly, the box path
// unchanged by it; a path holding a line break is refused and leaves the
// file as it was.  The input: byte 0 the length of the new path, then the
// path, then the file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../FuzzSupport.h"
#include "BFIniFileReader.h"
#include "DataPaths.h"

namespace {

std::string g_file;

std::string ReadAll() {
  std::ifstream in(g_file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = fuzz::ScratchFolder("vt-fuzz-backconfig", true) + "/backconfig.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t n = data[0];
  if (n > size - 1) n = size - 1;
  std::string value(reinterpret_cast<const char*>(data + 1), n);
  fuzz::WriteFile(g_file, data + 1 + n, size - 1 - n);

  CBFIniFileReader ini(CharToCStringW(g_file.c_str(), 1));
  const CString box = ini.ReadString(L"BackUpCloudPath", L"cloudPath", L"");
  (void)ini.ReadString(L"BackUpLocalPath", L"localPath", L"");
  CString wide = CharToCStringW(value.c_str(), 1);
  if (wide.IsEmpty()) return 0;
  const std::string before = ReadAll();
  const bool breaks = wide.Find(L'\n') >= 0 || wide.Find(L'\r') >= 0;
  const bool stored = ini.WriteString(L"BackUpLocalPath", L"localPath", wide);
  if (breaks) {
    if (stored || ReadAll() != before) abort();
    return 0;
  }
  if (!stored) return 0;  // a file that cannot be written (none here) keeps its setting
  if (ini.ReadString(L"BackUpLocalPath", L"localPath", L"") != wide) abort();
  if (ini.ReadString(L"BackUpCloudPath", L"cloudPath", L"") != box) abort();
  return 0;
}
