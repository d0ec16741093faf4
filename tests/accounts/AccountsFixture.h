// One temporary home for the whole test process (the data paths and the log
// file are fixed once per run), and a fixture that starts every case with an
// empty configuration folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../foundation/TempHome.h"
#include "DataPaths.h"
#include "Log.h"
#include "RememberedAccounts.h"
#include "Utils.h"

// Standard base64 of `s`, and an account as SaveRememberedUser takes it.
inline std::string B64(const std::string& s) {
  char* e = Base64EncodeAlloc(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  std::string r = e ? e : "";
  free(e);
  return r;
}

inline UserInfo Encoded(const std::string& name, const std::string& password) {
  return UserInfo{CString(B64(name).c_str()), CString(B64(password).c_str())};
}

class AccountsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempHome>();
    ASSERT_TRUE(InitDataPaths());
  }
  void TearDown() override { home_.reset(); }
  static TempHome& Home() { return *home_; }

 private:
  static inline std::unique_ptr<TempHome> home_;
};

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(Config(), ec);
    std::filesystem::create_directories(Config());
    WriteLog(0, "AccountsTest", "---- %s", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    logStart_ = TempHome::Read(GetLogFilePath()).size();
  }
  static std::string Config() { return GetConfigDir(); }
  static std::string AccountsFile() { return Config() + "/userinfolst.xml"; }
  static std::string Read(const std::string& file) { return TempHome::Read(file); }
  static void Write(const std::string& file, const std::string& bytes) { TempHome::Write(file, bytes); }
  // What the log got since the case started.
  std::string NewLog() const { return TempHome::Read(GetLogFilePath()).substr(logStart_); }

 private:
  size_t logStart_ = 0;
};
