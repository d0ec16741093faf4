// Profile (INI) functions with the Windows rules.
#include <gtest/gtest.h>

#include <thread>

#include "TempHome.h"
#include "mfc.h"
#include "win32.h"

namespace {

// Googletest builds a new fixture object for each test, so home_ is new too and names such as
// s.ini can be reused without carrying content over.
class Profile : public ::testing::Test {
 protected:
  // Only works out the wide name that the W functions take. A test that needs content puts it
  // there with TempHome::Write first.
  std::wstring File(const char* name) {
    std::string p = home_ / name;
    return vt::Utf8ToWide(p.data(), p.size());
  }
  // Reads one value and also checks that the returned count equals the text's length without its
  // NUL. The size argument is what the function is told the buffer holds, so a small one tests
  // cutting. Lists of names don't fit here, because wcslen stops at the first NUL.
  CString Get(const wchar_t* s, const wchar_t* k, const wchar_t* def, const std::wstring& f, DWORD size = 260) {
    // The # filling keeps a call that writes nothing from passing as an empty result.
    std::vector<wchar_t> buf(size + 1, L'#');
    DWORD n = GetPrivateProfileStringW(s, k, def, buf.data(), size, f.c_str());
    EXPECT_EQ(n, wcslen(buf.data()));
    return CString(buf.data());
  }
  TempHome home_;
};

struct ReadCase {
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* expect;
};

// One text holds many reading rules: a byte order mark before the first line, both line endings,
// blanks around key and value, two kinds of quotes, and a second section that differs from the
// first only in case.
const char kSample[] =
    "\xEF\xBB\xBF; comment\r\n"
    "[Backup]\r\n"
    "  LocalPath  =  /home/u/Pictures  \r\n"
    "Remote=\"MyFiles/BackUp\"\r\n"
    "empty=\r\n"
    "[backup]\r\n"
    "LocalPath=second section loses\r\n"
    "[Other]\n"
    "k='quoted'\n"
    "x=a=b\n";

class ProfileRead : public Profile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileRead, Table) {
  auto f = File("s.ini");
  TempHome::Write(home_ / "s.ini", kSample);
  // The default has two trailing blanks, yet the rows for missing keys expect plain "def", so
  // blanks at the end of a default must be dropped.
  EXPECT_EQ(Get(GetParam().section, GetParam().key, L"def  ", f), CString(GetParam().expect));
}

// Names match without regard to case or outer blanks, and one pair of quotes is taken off. A key
// that is present but empty gives empty text, not the default. "x=a=b" splits at the first equals
// sign, giving "a=b".
INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead,
                         ::testing::Values(ReadCase{L"Backup", L"LocalPath", L"/home/u/Pictures"},
                                           ReadCase{L"BACKUP", L"localpath", L"/home/u/Pictures"},
                                           ReadCase{L" Backup ", L" LocalPath ", L"/home/u/Pictures"},
                                           ReadCase{L"Backup", L"Remote", L"MyFiles/BackUp"},
                                           ReadCase{L"Backup", L"empty", L""},
                                           ReadCase{L"Backup", L"missing", L"def"},
                                           ReadCase{L"Nope", L"LocalPath", L"def"},
                                           ReadCase{L"Other", L"k", L"quoted"},
                                           ReadCase{L"Other", L"x", L"a=b"},
                                           ReadCase{L"Other", L"; comment", L"def"}));

TEST_F(Profile, MissingFileGivesDefault) {
  EXPECT_EQ(Get(L"s", L"k", L"fallback", File("none.ini")), CString(L"fallback"));
  // A null default counts as empty text.
  EXPECT_EQ(Get(L"s", L"k", nullptr, File("none.ini")), CString(L""));
}

TEST_F(Profile, WriteCreatesFileSectionAndKey) {
  auto f = File("new.ini");
  ASSERT_TRUE(WritePrivateProfileStringW(L"Backup", L"LocalPath", L"/p/\x6587", f.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Backup", L"Remote", L"MyFiles/B", f.c_str()));
  // Matches the existing section and key despite the case. The line is replaced where it stands
  // and takes the new key spelling, while the header keeps its old one, so the file shows
  // LOCALPATH under [Backup], still ahead of Remote.
  ASSERT_TRUE(WritePrivateProfileStringW(L"backup", L"LOCALPATH", L"/q", f.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Second", L"n", L"1", f.c_str()));
  EXPECT_EQ(TempHome::Read(home_ / "new.ini"), "[Backup]\nLOCALPATH=/q\nRemote=MyFiles/B\n[Second]\nn=1\n");
  EXPECT_EQ(Get(L"Backup", L"localpath", L"", f), CString(L"/q"));
}

TEST_F(Profile, WriteKeepsOtherLinesAndDeletes) {
  auto f = File("s.ini");
  TempHome::Write(home_ / "s.ini", "; keep me\n[A]\nk=1\n\n[B]\nm=2\n");
  // A new key goes after the section's last filled line, so j lands below k=1 and the blank line
  // still separates it from [B].
  ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"j", L"new", f.c_str()));
  EXPECT_EQ(TempHome::Read(home_ / "s.ini"), "; keep me\n[A]\nk=1\nj=new\n\n[B]\nm=2\n");
  // A null value deletes the key, and a null key deletes the whole section with its header. The
  // blank line above [B] belongs to A and so stays.
  ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"k", nullptr, f.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"B", nullptr, nullptr, f.c_str()));
  EXPECT_EQ(TempHome::Read(home_ / "s.ini"), "; keep me\n[A]\nj=new\n\n");
}

TEST_F(Profile, WriteRefusesTextsThatWouldMakeLines) {
  auto f = File("s.ini");
  // Written as is, this value would add a section header and a key of its own to the file.
  EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"k", L"x\n[Evil]\nk=1", f.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringW(L"A]\n[B", L"k", L"v", f.c_str()));
  // A key containing an equals sign would be read back as key "k" with a value starting "1=".
  EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"k=1", L"v", f.c_str()));
  // Missing parent folders are not created, so the write fails.
  EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"k", L"v", File("no/dir/s.ini").c_str()));
  EXPECT_FALSE(std::filesystem::exists(home_ / "s.ini"));
}

// A null section lists the section names and a null key lists the keys of one section. Each name
// ends with a NUL and one more NUL closes the list. The repeated [one] is neither listed again nor
// merged, so its key c never shows up.
TEST_F(Profile, ListsAndSmallBuffers) {
  auto f = File("s.ini");
  TempHome::Write(home_ / "s.ini", "[One]\na=1\nbb=2\n[Two]\n[one]\nc=3\n");
  wchar_t buf[64];
  DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 64, f.c_str());
  // The count includes each name's NUL but not the closing one: "One" and "Two" give 8. Comparing
  // n + 1 characters checks the closing NUL too, and the explicit 9 is needed because the literal
  // contains NULs.
  EXPECT_EQ(std::wstring(buf, n + 1), std::wstring(L"One\0Two\0\0", 9));
  n = GetPrivateProfileStringW(L"one", nullptr, L"", buf, 64, f.c_str());
  EXPECT_EQ(std::wstring(buf, n + 1), std::wstring(L"a\0bb\0\0", 6));
  n = GetPrivateProfileStringW(L"One", nullptr, L"", buf, 4, f.c_str());
  // With room for 4, a cut list returns size minus 2, which leaves space for both NULs.
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(std::wstring(buf, 4), std::wstring(L"a\0\0\0", 4));  // cut, ended by two NULs
  // A size of 1 has room for the NUL alone. A single value needs just one NUL, so size 4 below
  // keeps three characters of "abcdef".
  EXPECT_EQ(Get(L"One", L"bb", L"", f, 1), CString(L""));
  TempHome::Write(home_ / "s.ini", "[S]\nv=abcdef\n");
  EXPECT_EQ(Get(L"S", L"v", L"", f, 4), CString(L"abc"));
}

struct IntCase {
  const char* value;  // null: key missing
  UINT expect;
};

class ProfileInt : public Profile, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ProfileInt, Table) {
  auto f = File("i.ini");
  std::string text = "[S]\n";
  // A null value leaves the line out, while an empty one writes "n=". The first must give the
  // default 77 and the second 0.
  if (GetParam().value) text += std::string("n=") + GetParam().value + "\n";
  TempHome::Write(home_ / "i.ini", text);
  EXPECT_EQ(GetPrivateProfileIntW(L"S", L"n", 77, f.c_str()), GetParam().expect);
}

// Reading stops at the first character that doesn't fit, so "12abc" gives 12 and "abc" gives 0
// rather than the default. A minus sign wraps into the unsigned result, and 0x switches to
// hexadecimal: 0x1F is 31.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileInt,
                         ::testing::Values(IntCase{"42", 42}, IntCase{" 42 ", 42}, IntCase{"12abc", 12},
                                           IntCase{"-3", static_cast<UINT>(-3)}, IntCase{"0x1F", 31},
                                           IntCase{"abc", 0}, IntCase{"", 0}, IntCase{nullptr, 77}));

// Four threads add 25 keys each to one section of one file. If two writers could both read the old
// file and then store it back, the later one would wipe out the other's key, so each update must
// be done as a whole.
TEST_F(Profile, ConcurrentWritersLoseNothing) {
  auto f = File("c.ini");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // The thread number is part of the key, so no two threads write the same one and all 100
        // must be found afterwards.
        std::wstring key = L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i);
        WritePrivateProfileStringW(L"S", key.c_str(), L"v", f.c_str());
      }
    });
  // All writers must be finished before reading starts. They also use f by reference, so it has to
  // outlive them.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i) {
      std::wstring key = L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i);
      EXPECT_EQ(Get(L"S", key.c_str(), L"", f), CString(L"v"));
    }
}

TEST_F(Profile, SpecialFolders) {
  wchar_t path[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), S_OK);
  EXPECT_EQ(vt::WideToUtf8(path, wcslen(path)), home_ / ".config");
  // The create flag is combined with the folder id, and the call then makes the folder as well as
  // naming it.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  EXPECT_EQ(vt::WideToUtf8(path, wcslen(path)), home_ / "Documents");
  EXPECT_TRUE(TempHome::IsDir(home_ / "Documents"));
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7777, nullptr, 0, path), E_FAIL);
  // The 300-character folder name alone exceeds MAX_PATH, which is 260. The call must fail and
  // leave empty text, not a cut path that names some other place.
  std::string longHome = home_.path() + "/" + std::string(300, 'h');
  setenv("HOME", longHome.c_str(), 1);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), E_FAIL);
  EXPECT_STREQ(path, L"");
}

TEST(ModulePath, IsThisExecutable) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  ASSERT_GT(n, 0u);
  // The link in /proc is resolved first, since the function returns the executable's real path.
  EXPECT_EQ(vt::WideToUtf8(path, n), std::filesystem::canonical("/proc/self/exe").string());
  wchar_t tiny[4];
  // A buffer that is too small gives 0 and empty text, never the start of the path.
  EXPECT_EQ(GetModuleFileNameW(nullptr, tiny, 4), 0u);
  EXPECT_STREQ(tiny, L"");
}

}  // namespace

namespace {

TEST(CodePage, WholeTextOrNothing) {
  wchar_t w[8];
  // A null buffer of size 0 asks for the length needed. With -1 the input runs to its NUL, which
  // is counted: "a", one character made of three bytes, and the NUL give 3.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xE6\x96\x87", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\xE6\x96\x87", -1, w, 8), 3);
  EXPECT_STREQ(w, L"a\x6587");
  // Marks the buffer to show that the failing call below writes nothing: "abcdef" needs 7 places
  // and only 4 are offered.
  wmemset(w, L'#', 8);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, w, 4), 0);
  EXPECT_EQ(w[0], L'#');
  char n[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\x6587", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\x6587", -1, n, 3, nullptr, nullptr), 0);  // would cut the character
  // An explicit length of 1 converts the first character alone and leaves out the x.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\x6587x", 1, n, 8, nullptr, nullptr), 3);  // no NUL counted
  EXPECT_EQ(std::string(n, 3), "\xE6\x96\x87");
}

}  // namespace

namespace {

TEST(FileCalls, AttributesFoldersAndDeletes) {
  TempHome home;
  auto W = [&](const char* rel) {
    std::string p = home / rel;
    return vt::Utf8ToWide(p.data(), p.size());
  };
  // The steps build on each other: the folder made here is needed by the second create, the
  // attribute check and the refused delete.
  EXPECT_TRUE(CreateDirectoryW(W("d").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(W("d").c_str(), nullptr));       // exists
  EXPECT_FALSE(CreateDirectoryW(W("x/y/z").c_str(), nullptr));   // parents are not made
  EXPECT_EQ(GetFileAttributesW(W("d").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  TempHome::Write(home / "f", "x");
  EXPECT_EQ(GetFileAttributesW(W("f").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(SetFileAttributesW(W("f").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(W("f").c_str()), FILE_ATTRIBUTE_READONLY);
  // Setting the normal attribute is how read-only is cleared again.
  EXPECT_TRUE(SetFileAttributesW(W("f").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(W("f").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(W("none").c_str()), INVALID_FILE_ATTRIBUTES);
  // Folders are refused here, and deleting a file a second time fails as well.
  EXPECT_FALSE(DeleteFileW(W("d").c_str()));
  EXPECT_TRUE(DeleteFileW(W("f").c_str()));
  EXPECT_FALSE(DeleteFileW(W("f").c_str()));
}

}  // namespace
