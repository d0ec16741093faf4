// The log writer: line format, file place, limits, escapes, outside text and
// many threads at once.  The whole executable shares one temporary home,
// since the log file is fixed by the run's first line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "Log.h"
#include "TempHome.h"

namespace {

TempHome* g_home = nullptr;

class LogHome : public ::testing::Environment {
 public:
  void SetUp() override { g_home = new TempHome(); }
  void TearDown() override { delete g_home; }
};
const auto* kEnv = ::testing::AddGlobalTestEnvironment(new LogHome);

std::vector<std::string> Lines() {
  std::vector<std::string> out;
  std::stringstream in(TempHome::Read(GetLogFilePath()));
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Writes a line with a unique marker and returns the lines holding it.
std::vector<std::string> LinesWith(const std::string& marker) {
  std::vector<std::string> hits;
  for (auto& l : Lines())
    if (l.find(marker) != std::string::npos) hits.push_back(l);
  return hits;
}

const char* kPrefix = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} foundation_log_tests\[\d+:\d+\] )";

TEST(Log, LineFormatAndFilePlace) {
  WriteLog(0, "CMainDlg", "OnBtnRecycleClear finish %d", 7);
  WriteLog(3, "CDownloadDlg", "state=%s", "bad");
  std::string path = GetLogFilePath();
  std::regex place(g_home->path() + R"(/Documents/foundation_log_tests/ToolVostrelLog/)"
                   R"(ToolVostrelLogFile_\d{4}-\d{2}-\d{2}_\d{2}\.\d{2}\.\d{2}\.\d{3}\.log)");
  EXPECT_TRUE(std::regex_match(path, place)) << path;
  auto a = LinesWith("OnBtnRecycleClear finish 7");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(std::regex_match(a[0], std::regex(kPrefix + std::string("<DEUBG> CMainDlg OnBtnRecycleClear finish 7"))))
      << a[0];
  std::string pid = "[" + std::to_string(getpid()) + ":";
  EXPECT_NE(a[0].find(pid), std::string::npos);
  auto b = LinesWith("state=bad");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(std::regex_match(b[0], std::regex(kPrefix + std::string("<ERROR> CDownloadDlg state=bad")))) << b[0];
  // The same file for the whole run; a removed file is made again.
  std::filesystem::remove(path);
  WriteLog(1, "T", "again");
  EXPECT_EQ(GetLogFilePath(), path);
  EXPECT_EQ(LinesWith("<INFO> T again").size(), 1u);
}

TEST(Log, LengthLimits) {
  std::string f1023 = "L1023" + std::string(1018, 'a');
  std::string f1024 = "L1024" + std::string(1019, 'a');
  const char* fmt1023 = f1023.c_str();
  const char* fmt1024 = f1024.c_str();
  WriteLog(0, "T", fmt1023, 0);
  WriteLog(0, "T", fmt1024, 0);
  EXPECT_EQ(LinesWith("L1023").size(), 1u);
  EXPECT_EQ(LinesWith("L1024").size(), 0u);
  std::string big(1020, 'b');
  WriteLog(0, "T", "LongMsg%s", big.c_str());   // 1027 characters: not written
  WriteLog(0, "T", "FitMsg%s", big.c_str() + 3);  // 1023: written
  EXPECT_EQ(LinesWith("LongMsg").size(), 0u);
  EXPECT_EQ(LinesWith("FitMsg").size(), 1u);
  WriteLog(0, nullptr, "NullTag");
  EXPECT_EQ(LinesWith("NullTag").size(), 0u);
}

struct DecodeCase {
  const char* in;
  const char* out;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, Table) {
  char buf[128];
  strcpy(buf, GetParam().in);
  EXPECT_TRUE(DecodeLogFormat(buf));
  EXPECT_STREQ(buf, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, Decode,
                         ::testing::Values(DecodeCase{"a%3A%20%25s", "a: %s"}, DecodeCase{"%2526", "%26"},
                                           DecodeCase{"%09d", "\td"}, DecodeCase{"%3a%2b", "%3a%2b"},
                                           DecodeCase{"%26%2B%2C%2F%3B%3D%3F%40", "&+,/;=?@"},
                                           DecodeCase{"%23%3C%3E%22%0A", "#<>\"\n"}, DecodeCase{"plain", "plain"},
                                           DecodeCase{"%2", "%2"}, DecodeCase{"", ""}));

TEST(Log, DecodeNull) { EXPECT_FALSE(DecodeLogFormat(nullptr)); }

TEST(Log, ReplaceAllRefusesOverflow) {
  char buf[8] = "aXbXc";
  EXPECT_TRUE(ReplaceAll(buf, sizeof buf, buf, "X", "YY"));
  EXPECT_STREQ(buf, "aYYbYYc");
  EXPECT_FALSE(ReplaceAll(buf, sizeof buf, buf, "Y", "ZZ"));
  EXPECT_STREQ(buf, "aYYbYYc");
}

TEST(Log, DecodesFormatNeverArguments) {
  // "%25s" decodes to "%s": the argument itself stays as it is.
  WriteLog(0, "T", "Args %25s", "x%3Ay%n%s%25");
  auto l = LinesWith("Args ");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NE(l[0].find("Args x%3Ay%n%s%25"), std::string::npos) << l[0];
}

TEST(Log, DecodingThatChangesConversionsIsNotApplied) {
  // "%20d" is a width to the compiler; decoded it would leave " d %s" and
  // read the int as a string.
  WriteLog(0, "T", "Width%20d %s", 5, "abc");
  auto l = LinesWith("Width");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NE(l[0].find("Width                   5 abc"), std::string::npos) << l[0];
  // "%25d" decodes to "%d": the same conversion, so it is applied.
  WriteLog(0, "T", "Pct%25d", 9);
  EXPECT_EQ(LinesWith("Pct9").size(), 1u);
}

TEST(Log, ThreadsNeverInterleave) {
  constexpr int kThreads = 8, kLines = 300;
  std::vector<std::thread> threads;
  std::string pad(200, 'p');
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &pad] {
      for (int i = 0; i < kLines; ++i) WriteLog(0, "Worker", "mt t=%d i=%d %s end", t, i, pad.c_str());
    });
  for (auto& th : threads) th.join();
  std::map<int, int> perThread;
  std::regex whole(kPrefix + std::string(R"(<DEUBG> Worker mt t=(\d) i=\d+ p{200} end)"));
  for (auto& l : LinesWith(" mt t=")) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, whole)) << l;
    ++perThread[std::stoi(m[1])];
  }
  ASSERT_EQ(perThread.size(), static_cast<size_t>(kThreads));
  for (auto& [t, n] : perThread) EXPECT_EQ(n, kLines) << "thread " << t;
}

}  // namespace
