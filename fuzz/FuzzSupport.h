// Small helpers shared by the fuzz targets: scratch folders under /tmp, the
// input written as a file, and the environment of a scratch home.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace fuzz {

// A new folder "/tmp/<name>.XXXXXX" (/dev/shm when fast is set and writable);
// aborts when none can be made.
inline std::string ScratchFolder(const char* name, bool fast = false) {
  const char* base = fast && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/" + name + ".XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  return pattern;
}

// Creates or truncates the file with the bytes; aborts when it cannot.
inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

// HOME at the folder without XDG overrides, so that the program's data paths
// (InitDataPaths) are built inside it.
inline void PointHomeAt(const std::string& folder) {
  setenv("HOME", folder.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
}

}  // namespace fuzz
