// What the fuzz targets of the windows share: a scratch home with the
// program's data paths inside it and the application on the program's
// resources (offscreen, English), made once per process; every dialog that
// would run modally is ended at once, so no input can hold the fuzzer.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "../FuzzSupport.h"
#include "DataPaths.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "soui.h"

// Qt's font database loads fontconfig, whose caches live for the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace fuzz {

// The working folder of the build tree beside fuzz-bin/ (VOSTREL_WORKDIR wins).
inline std::string WorkDir() {
  if (const char* w = getenv("VOSTREL_WORKDIR")) return w;
  char exe[PATH_MAX] = {0};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) abort();
  std::string dir(exe, static_cast<size_t>(n));
  dir.resize(dir.rfind('/'));           // .../fuzz-bin
  dir.resize(dir.rfind('/'));           // the build tree
  return dir + "/Vostrel";
}

// The scratch home (once), the data paths in it and the application.
inline const std::string& StartWindows(const char* name) {
  static std::string home;
  if (!home.empty()) return home;
  home = ScratchFolder(name);
  PointHomeAt(home);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!InitDataPaths()) abort();
  std::string uires = WorkDir() + "/uires";
  SOUI::SApplication* app = SOUI::test::StartApp(uires.c_str(), "en");
  if (!app) abort();
  SOUI::RegisterCustomControls(app);
  ::SetLanguage(2);
  SOUI::SetModalHook([](SOUI::SHostDialog& d) { d.EndDialog(IDOK); });
  return home;
}

}  // namespace fuzz
