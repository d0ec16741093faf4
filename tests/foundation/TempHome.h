// A temporary home folder for one test: HOME points at a fresh folder, the
// XDG variables are cleared (or set by the test), and everything is removed
// at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>

#include "mfc.h"

class TempHome {
 public:
  TempHome() {
    char tmpl[] = "/tmp/vt-home-XXXXXX";
    path_ = mkdtemp(tmpl);
    setenv("HOME", path_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  static void Write(const std::string& file, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static bool IsDir(const std::string& p) { return std::filesystem::is_directory(p); }

 private:
  std::string path_;
};

// Readable CString values in test failures.
inline void PrintTo(const CStringW& s, std::ostream* os) { *os << '"' << vt::WideToUtf8(s.GetString(), s.GetLength()) << '"'; }
inline void PrintTo(const CStringA& s, std::ostream* os) { *os << '"' << s.GetString() << '"'; }
