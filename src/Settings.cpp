// Settings from the shipped and the user's settings.ini.
#include "Settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "DataPaths.h"
#include "win32.h"

namespace {

// A file that cannot be opened counts as a missing key. The result is the found flag and not
// whether the text is empty.
bool Lookup(const std::string& file, const char* section, const char* key, std::string* value) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  bool found = false;
  *value = vt::IniGet(ss.str(), section, key, &found);
  return found;
}

}  // namespace

std::string GetShippedSettingsFile() { return std::string(GetWorkDir().GetString()) + "/settings.ini"; }

// Returns an empty path when no folder can be determined; GetSettingFrom then skips the user's
// file.
std::string GetUserSettingsFile() {
  std::string config = GetConfigDir();
  if (config.empty()) {
    // Before InitDataPaths: the same folder, worked out from the environment.
    std::string appData = vt::GetSpecialFolderUtf8(CSIDL_APPDATA);
    if (appData.empty()) return "";
    config = appData + "/Vostrel/config";
  }
  return config + "/settings.ini";
}

// The first file that has the key wins. A null section or key goes straight to the default.
std::string GetSettingFrom(const std::string& shippedFile, const std::string& userFile, const char* section,
                           const char* key, const char* def) {
  if (section && key) {
    std::string v;
    if (!userFile.empty() && Lookup(userFile, section, key, &v)) return v;
    if (!shippedFile.empty() && Lookup(shippedFile, section, key, &v)) return v;
  }
  return def ? def : "";
}

std::string GetSetting(const char* section, const char* key, const char* def) {
  return GetSettingFrom(GetShippedSettingsFile(), GetUserSettingsFile(), section, key, def);
}

// The whole text must be a number: "8080" gives 8080, while "80x" leaves a rest after the digits
// and gives def. A missing key comes back as an empty text because the default passed is null, so
// it also gives def.
int GetSettingInt(const char* section, const char* key, int def) {
  std::string v = GetSetting(section, key, nullptr);
  if (v.empty()) return def;
  char* end = nullptr;
  long n = strtol(v.c_str(), &end, 10);
  if (!end || *end != 0) return def;
  return static_cast<int>(n);
}
