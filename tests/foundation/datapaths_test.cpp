// Data paths under a temporary home, conversions, first lines, the UI
// language id of the locale.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "DataPaths.h"
#include "TempHome.h"
#include "win32.h"

namespace {

// TempHome comes first because it points HOME at an empty folder and clears both XDG variables,
// which leaves InitDataPaths with its fallbacks, .config and Documents under the home.
TEST(DataPaths, FirstRunCreatesFoldersUnderXdgLocations) {
  TempHome home;
  ASSERT_TRUE(InitDataPaths());
  EXPECT_EQ(GetConfigDir(), home / ".config/Vostrel/config");
  EXPECT_EQ(GetDownloadDir(), home / "Documents/Vostrel");
  EXPECT_EQ(GetCacheDir(), home / "Documents/Vostrel-cache");
  EXPECT_EQ(GetCmdResultFile(), home / "Documents/Vostrel-cache/vostrel_cmd_resualt.txt");
  EXPECT_EQ(GetVirtualRemoteDir(), home / "Documents/Vostrel-cache/VirtualRemoteDir");
  EXPECT_EQ(GetUploadingThuDir(), home / "Documents/Vostrel-cache/UploadingThu");
  // The pair is the download folder and then the cache folder, joined by '|'.
  EXPECT_EQ(GetP2pHomeArg(), home / "Documents/Vostrel|" + home.path() + "/Documents/Vostrel-cache");
  for (const char* d : {GetConfigDir(), GetDownloadDir(), GetCacheDir(), GetUploadingThuDir()})
    EXPECT_TRUE(TempHome::IsDir(d)) << d;
  // InitDataPaths names this folder but does not make it, unlike the four checked above.
  EXPECT_FALSE(TempHome::IsDir(GetVirtualRemoteDir()));
  // The default is written without a line break.
  EXPECT_EQ(TempHome::Read(home / ".config/Vostrel/config/download-path"), home / "Documents/Vostrel");
  EXPECT_EQ(GetConfigDirAnsi(false), CStringA(GetConfigDir()));
  EXPECT_EQ(GetAppDataDir(), CharToCStringW((home / ".config/Vostrel").c_str(), 1));
}

// user-dirs.dirs is looked up in XDG_CONFIG_HOME, so the variable and the file must both be in
// place before InitDataPaths runs. The comment line in it is skipped, and $HOME becomes the
// temporary home.
TEST(DataPaths, HonoursXdgConfigHomeAndUserDirs) {
  TempHome home;
  std::string cfg = home / "cfg";
  setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
  TempHome::Write(cfg + "/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  ASSERT_TRUE(InitDataPaths());
  EXPECT_EQ(GetConfigDir(), cfg + "/Vostrel/config");
  EXPECT_EQ(GetDownloadDir(), home / "Dokumente/Vostrel");
  EXPECT_EQ(GetCacheDir(), home / "Dokumente/Vostrel-cache");
}

struct DownloadPathCase {
  const char* name;
  // A function rather than a text, because the home's path is known only once the test has made
  // its TempHome.
  std::string (*content)(const TempHome&);  // text of "download-path"
  bool expectChosen;                        // the file's folder is used
};

class DownloadPathFile : public ::testing::TestWithParam<DownloadPathCase> {};

// InitDataPaths succeeds in every case: an unusable entry falls back to the default folder and is
// not an error. Only picked is created here, so an entry such as gone points at nothing.
TEST_P(DownloadPathFile, ChosenOrDefaultAndFileKept) {
  TempHome home;
  std::filesystem::create_directories(home / "picked");
  std::string file = home / ".config/Vostrel/config/download-path";
  std::string content = GetParam().content(home);
  TempHome::Write(file, content);
  ASSERT_TRUE(InitDataPaths());
  if (GetParam().expectChosen)
    EXPECT_EQ(GetDownloadDir(), home / "picked");
  else
    EXPECT_EQ(GetDownloadDir(), home / "Documents/Vostrel");
  EXPECT_EQ(TempHome::Read(file), content);  // never rewritten when present
  EXPECT_TRUE(TempHome::IsDir(home / "Documents/Vostrel"));  // the default exists whatever the file says
}

// Only the text before the first line feed counts, and it is taken literally: in crlf the carriage
// return stays, so the name matches no folder. In too_long the 300 extra slashes would still lead
// to picked on disk, so it is the length that rules the entry out.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadPathFile,
    ::testing::Values(
        DownloadPathCase{"existing", [](const TempHome& h) { return h / "picked"; }, true},
        DownloadPathCase{"first_line_only", [](const TempHome& h) { return h / "picked\nother"; }, true},
        DownloadPathCase{"removed", [](const TempHome& h) { return h / "gone"; }, false},
        DownloadPathCase{"crlf", [](const TempHome& h) { return h / "picked\r\n"; }, false},
        DownloadPathCase{"empty", [](const TempHome&) { return std::string(); }, false},
        DownloadPathCase{"too_long", [](const TempHome& h) { return h / "picked" + std::string(300, '/'); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataPaths, TooLongHomeIsRefusedNotCut) {
  TempHome home;
  // 200 bytes of three-byte characters: every folder would exceed 255 bytes.
  std::string deep = home.path() + "/";
  for (int i = 0; i < 70; ++i) deep += "\xE6\x96\x87";
  std::filesystem::create_directories(deep);
  setenv("HOME", deep.c_str(), 1);
  // A refused start leaves all three getters with an empty string, neither a shortened path nor
  // one from an earlier successful call.
  EXPECT_FALSE(InitDataPaths());
  EXPECT_STREQ(GetConfigDir(), "");
  EXPECT_STREQ(GetDownloadDir(), "");
  EXPECT_STREQ(GetCacheDir(), "");
}

// The limit is on UTF-8 bytes, not characters: each \x6587 takes three, so 84 of them after /tmp/
// make 257 and are refused, while 83 make 254 and fit. After the refusal the folder in use is
// unchanged.
TEST(DataPaths, SetDownloadDirRefusesTooLong) {
  TempHome home;
  ASSERT_TRUE(InitDataPaths());
  std::string before = GetDownloadDir();
  CString tooLong = L"/tmp/";
  for (int i = 0; i < 84; ++i) tooLong += L"\x6587";  // 5 + 252 bytes
  EXPECT_FALSE(SetDownloadDir(tooLong));
  EXPECT_EQ(GetDownloadDir(), before);
  EXPECT_FALSE(SetDownloadDir(L""));
  CString fits = L"/tmp/";
  for (int i = 0; i < 83; ++i) fits += L"\x6587";  // 254 bytes
  EXPECT_TRUE(SetDownloadDir(fits));
  EXPECT_EQ(CharToCStringW(GetDownloadDir(), 1), fits);
  // The tunnel home pair keeps the start-up folder.
  EXPECT_EQ(std::string(GetP2pHomeArg()).substr(0, before.size()), before);
}

// One thread switches between two folders while another keeps reading. The paths differ in length
// and letters, so a mixture of old and new bytes would equal neither and be counted.
TEST(DataPaths, ReaderSeesWholeDownloadFolders) {
  TempHome home;
  ASSERT_TRUE(InitDataPaths());
  const CString a = L"/srv/aaaaaaaaaaaaaaaa", b = L"/data/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  // Set before the reader starts, otherwise it could rightly see the start-up folder and count it
  // as bad.
  SetDownloadDir(a);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      CString seen = CharToCStringW(GetDownloadDir(), 1);
      if (seen != a && seen != b) ++bad;
    }
  });
  for (int i = 0; i < 2000; ++i) SetDownloadDir(i % 2 ? a : b);
  // The reader loops until this is set, so it must come before join; bad is checked after join,
  // when it can no longer change.
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

TEST(Conversions, NullAndMultibyte) {
  EXPECT_TRUE(CharToCStringW(nullptr, 1).IsEmpty());
  EXPECT_TRUE(CStringWToChar(nullptr, 0).IsEmpty());
  CStringA narrow = CStringWToChar(L"\x4E2D\x6587.txt", 1);
  EXPECT_EQ(narrow.GetLength(), 3 + 3 + 4);
  EXPECT_EQ(CharToCStringW(narrow, 1), CString(L"\x4E2D\x6587.txt"));
  EXPECT_EQ(CharToCStringW("Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t", 0), CString(L"Ti\x1EBFng Vi\x1EC7t"));
  // The result is kept across another conversion to show that later calls do not change it, as
  // they would change text in a shared buffer.
  CStringA ansi = GetConfigDirAnsi(false);
  CStringWToChar(L"other text", 0);
  EXPECT_EQ(ansi, CStringA(GetConfigDir()));
}

struct FirstLineCase {
  const char* name;
  const char* bytes;  // null: no file
  size_t size;
  int capacity;
  const char* stored;
  // Length of the stored line in bytes; a missing file, an empty line and a line that does not fit
  // all give 0.
  int result;
};

class FirstLine : public ::testing::TestWithParam<FirstLineCase> {};

TEST_P(FirstLine, StoresWholeLineOrNothing) {
  TempHome home;
  std::string file = home / "f.txt";
  const auto& c = GetParam();
  if (c.bytes) TempHome::Write(file, std::string(c.bytes, c.size));
  char buf[64];
  // Filled with x, the buffer compares equal only if ReadFirstLine writes the terminator itself,
  // even when it stores nothing.
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(ReadFirstLine(file.c_str(), buf, c.capacity), c.result);
  EXPECT_STREQ(buf, c.stored);
}

// A line needs its length plus one byte: with capacity 3, vt fits with or without a line feed
// after it, but cnx does not. In utf8_not_cut the first three-byte character alone would fit into
// 5, yet the line is dropped whole. Only a line feed ends a line, so cr_kept has length 2.
INSTANTIATE_TEST_SUITE_P(Cases, FirstLine,
                         ::testing::Values(FirstLineCase{"lang", "vt", 2, 3, "vt", 2},
                                           FirstLineCase{"lang_lf", "vt\n", 3, 3, "vt", 2},
                                           FirstLineCase{"missing", nullptr, 0, 3, "", 0},
                                           FirstLineCase{"too_long", "cnx", 3, 3, "", 0},
                                           FirstLineCase{"utf8_not_cut", "\xE6\x96\x87\xE6\x96\x87", 6, 5, "", 0},
                                           FirstLineCase{"cr_kept", "a\r\nb", 4, 64, "a\r", 2},
                                           FirstLineCase{"empty_first", "\nabc", 4, 64, "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Paths, IsPathExist) {
  TempHome home;
  TempHome::Write(home / "f", "x");
  EXPECT_TRUE(IsPathExist(CharToCStringW((home / "f").c_str(), 1)));
  EXPECT_TRUE(IsPathExist(CharToCStringW(home.path().c_str(), 1)));
  EXPECT_FALSE(IsPathExist(CharToCStringW((home / "nope").c_str(), 1)));
  EXPECT_FALSE(IsPathExist(L""));
  EXPECT_FALSE(IsPathExist(nullptr));
}

TEST(Paths, WorkDirIsBesideTheExecutablesFolder) {
  // Test executables live in <build>/tests, the working folder in <build>/Vostrel.
  const char* expect = getenv("VOSTREL_WORKDIR");
  if (!expect) GTEST_SKIP() << "run under ctest";
  EXPECT_EQ(std::filesystem::weakly_canonical(GetWorkDir().GetString()),
            std::filesystem::weakly_canonical(expect));
}

TEST(Language, SetAndGet) {
  // Expects the starting value, so no earlier test in the same process may call SetLanguage.
  EXPECT_EQ(GetLanguage(), 0);
  SetLanguage(4);
  EXPECT_EQ(GetLanguage(), 4);
}

struct LocaleCase {
  const char* locale;
  LANGID id;
};

class LocaleId : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleId, Maps) { EXPECT_EQ(vt::LanguageIdFromLocale(GetParam().locale), GetParam().id) << GetParam().locale; }

// The encoding after the dot and the modifier after @ play no part, and zh alone gives the same id
// as zh_CN. Null, empty, C, POSIX and unknown locales all give 1033, the id of en_US.
INSTANTIATE_TEST_SUITE_P(Cases, LocaleId,
                         ::testing::Values(LocaleCase{"zh_CN.UTF-8", 2052}, LocaleCase{"zh_TW.UTF-8", 1028},
                                           LocaleCase{"zh_HK", 3076}, LocaleCase{"zh", 2052},
                                           LocaleCase{"vi_VN.UTF-8", 1066}, LocaleCase{"vi", 1066},
                                           LocaleCase{"en_US.UTF-8", 1033}, LocaleCase{"en_GB.UTF-8", 2057},
                                           LocaleCase{"de_DE@euro", 1031}, LocaleCase{"C", 1033},
                                           LocaleCase{"POSIX", 1033}, LocaleCase{"", 1033},
                                           LocaleCase{"xx_YY", 1033}, LocaleCase{nullptr, 1033}));

// The three variables start with different locales and are removed from the strongest down:
// LC_ALL, LC_MESSAGES, LANG. With none left the id is 1033.
TEST(Language, EnvironmentPrecedence) {
  setenv("LANG", "vi_VN.UTF-8", 1);
  setenv("LC_MESSAGES", "zh_TW.UTF-8", 1);
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  EXPECT_EQ(GetUserDefaultUILanguage(), 2052);
  unsetenv("LC_ALL");
  EXPECT_EQ(GetUserDefaultUILanguage(), 1028);
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(GetUserDefaultUILanguage(), 1066);
  unsetenv("LANG");
  EXPECT_EQ(GetUserDefaultUILanguage(), 1033);
}

struct UserDirsCase {
  const char* name;
  const char* text;
  const char* expect;
};

class UserDirs : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirs, Parses) { EXPECT_EQ(vt::ParseUserDirsDocuments(GetParam().text, "/h"), GetParam().expect); }

// Spaces around the key and the equals sign are ignored, those inside the quotes are kept, and a
// trailing slash is dropped. An unquoted or relative value gives an empty result, and so does an
// entry naming the home itself. Of two valid entries the later one counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDirs,
    ::testing::Values(UserDirsCase{"home_relative", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/h/Docs"},
                      UserDirsCase{"absolute", "XDG_DOCUMENTS_DIR=\"/data/docs/\"", "/data/docs"},
                      UserDirsCase{"spaces", "  XDG_DOCUMENTS_DIR = \"$HOME/My Docs\"  ", "/h/My Docs"},
                      UserDirsCase{"home_itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"", ""},
                      UserDirsCase{"relative_ignored", "XDG_DOCUMENTS_DIR=\"docs\"", ""},
                      UserDirsCase{"unquoted_ignored", "XDG_DOCUMENTS_DIR=$HOME/Docs", ""},
                      UserDirsCase{"comment", "#XDG_DOCUMENTS_DIR=\"$HOME/x\"", ""},
                      UserDirsCase{"other_key", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"", ""},
                      UserDirsCase{"last_wins", "XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"", "/h/b"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
