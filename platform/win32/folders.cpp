// Special folders, the executable's path, the UI language, file attributes
// and the product version of the Win32 stand-in.
#include "win32.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mfc.h"

namespace vt {
namespace {

// Answers Win32 queries from POSIX calls and environment variables. The vt helpers work in UTF-8
// and mostly signal failure by an empty string or false, while the Win32-named functions convert
// wide strings and map results to their own return codes. A folder request runs from
// SHGetFolderPathW through GetSpecialFolderUtf8 to the home folder, taken from HOME or else the
// password database. Nothing is cached, so a changed environment shows at the next call.
std::string HomeDir() {
  const char* h = getenv("HOME");
  if (h && *h) return h;
  struct passwd* pw = getpwuid(getuid());
  return (pw && pw->pw_dir) ? pw->pw_dir : "";
}

std::string ConfigHome() {
  const char* x = getenv("XDG_CONFIG_HOME");
  if (x && x[0] == '/') return x;  // relative values are ignored, as XDG says
  std::string home = HomeDir();
  return home.empty() ? "" : home + "/.config";
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

}  // namespace

// Skips each line that is not a well-formed setting, so the result is empty when none is usable
// and the caller can fall back to its default.
std::string ParseUserDirsDocuments(const std::string& text, const std::string& home) {
  std::istringstream in(text);
  std::string line, result;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const char kKey[] = "XDG_DOCUMENTS_DIR";
    if (line.compare(0, sizeof(kKey) - 1, kKey) != 0) continue;
    std::string rest = Trim(line.substr(sizeof(kKey) - 1));
    // Requiring '=' directly after the key, blanks aside, rejects longer names that merely start
    // with it, such as XDG_DOCUMENTS_DIR2.
    if (rest.empty() || rest[0] != '=') continue;
    rest = Trim(rest.substr(1));
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') continue;
    std::string value = rest.substr(1, rest.size() - 2);
    std::string out;
    if (value.compare(0, 5, "$HOME") == 0) {
      // With home "/home/u", the value "$HOME/Docs" becomes "/home/u/Docs".
      out = home + value.substr(5);
    } else if (!value.empty() && value[0] == '/') {
      out = value;
    } else {
      continue;  // only "$HOME/..." or absolute paths are valid
    }
    // Backslash escapes ("\"" and "\\") as the file format allows.
    std::string un;
    for (size_t i = 0; i < out.size(); ++i) {
      // Steps over the backslash so that the next character is taken literally; a lone backslash
      // at the end is kept.
      if (out[i] == '\\' && i + 1 < out.size()) ++i;
      un += out[i];
    }
    while (un.size() > 1 && un.back() == '/') un.pop_back();
    // A documents folder equal to the home folder means "not set".
    if (un == home) continue;
    result = un;  // the last setting wins
  }
  return result;
}

std::string GetSpecialFolderUtf8(int csidl) {
  // The create flag is masked off because it shares the integer with the folder number;
  // SHGetFolderPathW acts on it separately.
  switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
      return ConfigHome();
    case CSIDL_PERSONAL: {
      std::string home = HomeDir();
      std::string cfg = ConfigHome();
      if (!cfg.empty()) {
        std::ifstream f(cfg + "/user-dirs.dirs", std::ios::binary);
        if (f) {
          std::stringstream ss;
          ss << f.rdbuf();
          std::string docs = ParseUserDirsDocuments(ss.str(), home);
          if (!docs.empty()) return docs;
        }
      }
      return home.empty() ? "" : home + "/Documents";
    }
    default:
      return "";
  }
}

// Creates every missing level from the top down, since mkdir makes only one. For "/a/b" it tries
// "/a", then "/a/b".
bool MakeDirs(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    // Doubled or trailing slashes give a part ending in '/', whose directory was already handled.
    if (part.empty() || part.back() == '/') continue;
    // EEXIST is accepted because parents usually exist already; the final stat catches a plain
    // file in the last place.
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string GetExePathUtf8() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return "";
  // readlink writes no terminator, so the length must come from its return value.
  return std::string(buf, static_cast<size_t>(n));
}

// Splits off encoding and modifier, then language and region: "pt_BR.UTF-8" gives "pt" and "BR",
// hence 1046. An unlisted region uses the language's row without region, so "en_NZ" gives 1033, as
// does an unknown language.
LANGID LanguageIdFromLocale(const char* locale) {
  if (!locale || !*locale) return 1033;
  std::string l(locale);
  l = l.substr(0, l.find_first_of(".@"));
  std::string lang = l.substr(0, l.find_first_of("_-"));
  // The size check matters when there is no separator: substr would then start past the end and
  // throw.
  std::string region = l.size() > lang.size() ? l.substr(lang.size() + 1) : "";
  for (auto& c : lang) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (auto& c : region) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  struct Row { const char* lang; const char* region; LANGID id; };
  // The first row of a language without region is its default.
  static const Row kRows[] = {
      {"zh", "CN", 2052}, {"zh", "TW", 1028}, {"zh", "HK", 3076}, {"zh", "SG", 4100}, {"zh", "MO", 5124},
      {"zh", "", 2052},   {"vi", "", 1066},   {"en", "US", 1033}, {"en", "GB", 2057}, {"en", "AU", 3081},
      {"en", "CA", 4105}, {"en", "", 1033},   {"de", "", 1031},   {"fr", "", 1036},   {"ja", "", 1041},
      {"ko", "", 1042},   {"es", "", 3082},   {"it", "", 1040},   {"ru", "", 1049},   {"pt", "BR", 1046},
      {"pt", "", 2070},   {"nl", "", 1043},   {"th", "", 1054},
  };
  const Row* fallback = nullptr;
  for (const auto& r : kRows) {
    if (lang != r.lang) continue;
    if (region == r.region) return r.id;
    if (!fallback && r.region[0] == 0) fallback = &r;
  }
  if (fallback) return fallback->id;
  for (const auto& r : kRows) {
    if (lang == r.lang) return r.id;
  }
  return 1033;
}

const char* GetVersionText() { return VOSTREL_VERSION_TEXT; }

}  // namespace vt

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (!path) return E_FAIL;
  // Emptied first, so that the failures below leave a valid empty string in the caller's buffer.
  path[0] = 0;
  std::string folder = vt::GetSpecialFolderUtf8(csidl);
  if (folder.empty()) return E_FAIL;
  if (csidl & CSIDL_FLAG_CREATE) vt::MakeDirs(folder);
  std::wstring w = vt::Utf8ToWide(folder.data(), folder.size());
  // A length equal to MAX_PATH is refused too, because the terminator needs the last place.
  if (w.size() >= MAX_PATH) return E_FAIL;
  wcscpy(path, w.c_str());
  return S_OK;
}

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  std::string p = vt::GetExePathUtf8();
  std::wstring w = vt::Utf8ToWide(p.data(), p.size());
  // A path that does not fit is not truncated: the call returns 0 and the buffer stays empty.
  if (w.empty() || w.size() >= size) return 0;
  wcscpy(buffer, w.c_str());
  return static_cast<DWORD>(w.size());
}

LANGID GetUserDefaultUILanguage() {
  // The order is the POSIX precedence for messages. The first non-empty variable decides, even if
  // its language is unknown and yields 1033.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(name);
    if (v && *v) return vt::LanguageIdFromLocale(v);
  }
  return 1033;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  if (!path || !*path) return INVALID_FILE_ATTRIBUTES;
  std::string p = vt::WideToUtf8(path, wcslen(path));
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  // Read-only means that owner, group and others all lack write permission: 0444 counts, 0644 does
  // not.
  if ((st.st_mode & 0222) == 0) a |= FILE_ATTRIBUTE_READONLY;
  // The normal attribute is reported only when no other one applies.
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  if (!path || !*path) return FALSE;
  std::string p = vt::WideToUtf8(path, wcslen(path));
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return FALSE;
  // Drops the file type bits and keeps the permissions, including set-id and sticky bits, for
  // chmod.
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~static_cast<mode_t>(0222);
    if (!S_ISDIR(st.st_mode)) mode &= ~static_cast<mode_t>(0111);
  } else {
    // Gives write permission back to the owner alone, so 0444 becomes 0644.
    mode |= 0200;
  }
  return chmod(p.c_str(), mode) == 0 ? TRUE : FALSE;
}

// Makes only the last level, unlike MakeDirs: a missing parent or an existing directory gives
// FALSE.
BOOL CreateDirectoryW(LPCWSTR path, void*) {
  if (!path || !*path) return FALSE;
  std::string p = vt::WideToUtf8(path, wcslen(path));
  return mkdir(p.c_str(), 0755) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileW(LPCWSTR path) {
  if (!path || !*path) return FALSE;
  std::string p = vt::WideToUtf8(path, wcslen(path));
  struct stat st;
  // lstat looks at a symbolic link itself, so a link to a directory can be deleted while a real
  // directory is refused.
  if (lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
  return unlink(p.c_str()) == 0 ? TRUE : FALSE;
}
