// List files (one entry a line): any bytes read without a fault; entries
// read back from a file the program wrote are the list it wrote (when each
// entry fits a line: undecodable bytes read as U+FFFD, which may outgrow it).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../FuzzSupport.h"
#include "DataPaths.h"
#include "Utils.h"

namespace {
std::string g_file, g_again;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = fuzz::ScratchFolder("listfile_fuzz");
  g_file = folder + "/list.txt";
  g_again = folder + "/again.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(g_file, data, size);

  CStringArray list;
  if (!LoadStringListFile(list, g_file.c_str(), false)) abort();
  bool fits = true;
  for (const CString& entry : list) fits &= !entry.IsEmpty() && CStringWToChar(entry, 1).GetLength() <= 254;
  if (fits) {
    CStringArray again;
    if (!SaveStringListFile(list, g_again.c_str()) || !LoadStringListFile(again, g_again.c_str(), false)) abort();
    if (again.GetSize() != list.GetSize()) abort();
    for (int i = 0; i < list.GetSize(); i++)
      if (again[i] != list[i]) abort();
  }
  CStringArray existing;
  LoadStringListFile(existing, g_file.c_str(), true);
  if (existing.GetSize() > list.GetSize()) abort();
  return 0;
}
