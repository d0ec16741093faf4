// Encoders, list files, file creation, the cached-file opener, BMP files,
// addresses and the version text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "DataPaths.h"
#include "TempHome.h"
#include "Utils.h"
#include "win32.h"

namespace {

// The input is a std::string so that it can hold a NUL byte, as the row with FF 00 does.
struct B64Case {
  std::string bytes;
  const char* text;
};

class Base64 : public ::testing::TestWithParam<B64Case> {};

// Checks the exact text first and then the way back, so an error shared by encoder and decoder
// cannot hide. The encoder's result comes from malloc and belongs to the caller, hence the free at
// the end.
TEST_P(Base64, EncodesAndDecodesBack) {
  const auto& c = GetParam();
  char* enc = Base64EncodeAlloc(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
  ASSERT_NE(enc, nullptr);
  EXPECT_STREQ(enc, c.text);
  std::string back;
  EXPECT_TRUE(Base64Decode(enc, strlen(enc), &back));
  EXPECT_EQ(back, c.bytes);
  free(enc);
}

// The first three rows cover each padding length: one byte gives two equals signs, two bytes give
// one, three give none. FB FF splits into the six-bit values 62, 63 and 60, which is "+/8" and
// covers both special characters.
INSTANTIATE_TEST_SUITE_P(Table, Base64,
                         ::testing::Values(B64Case{"a", "YQ=="}, B64Case{"ab", "YWI="}, B64Case{"abc", "YWJj"},
                                           B64Case{"foobar", "Zm9vYmFy"}, B64Case{std::string("\xff\x00", 2), "/wA="},
                                           B64Case{"\xfb\xff", "+/8="},
                                           B64Case{"00:11:22:33:44:55", "MDA6MTE6MjI6MzM6NDQ6NTU="}));

// A null pointer or a zero length gives null rather than an empty string, so callers must check
// the result before using it.
TEST(Base64, EmptyInputGivesNull) {
  const unsigned char b = 'x';
  EXPECT_EQ(Base64EncodeAlloc(nullptr, 3), nullptr);
  EXPECT_EQ(Base64EncodeAlloc(&b, 0), nullptr);
}

TEST(Base64, DecodeRefusesMalformed) {
  // Starts filled so that the first refusal shows the output being cleared and not left as it was.
  std::string out = "junk";
  // Covers a lone character, incomplete or surplus padding, a foreign character, padding at the
  // front, text after padding, and a line break. Leaving padding out completely is accepted below,
  // but half of it, as in "YQ=", is not.
  for (const char* bad : {"Y", "YQ=", "Y*==", "=YQ=", "YQ==YQ==", "YQ===", "Zm9v\nYmFy"}) {
    EXPECT_FALSE(Base64Decode(bad, strlen(bad), &out)) << bad;
    EXPECT_TRUE(out.empty());
  }
  EXPECT_TRUE(Base64Decode("YQ", 2, &out));  // padding may be left out
  EXPECT_EQ(out, "a");
}

struct UrlCase {
  const wchar_t* path;
  const wchar_t* encoded;
};

class UrlPath : public ::testing::TestWithParam<UrlCase> {};

// Every byte except the slash becomes a lower-case escape, even letters and dots. The work is done
// on UTF-8 bytes, so one character outside ASCII can become several escapes.
TEST_P(UrlPath, EncodesEveryByteAndDecodesBack) {
  CString enc = UrlEncodePath(GetParam().path);
  EXPECT_EQ(enc, CString(GetParam().encoded));
  CStringA narrow = CStringWToChar(enc, 1);
  std::string back;
  ASSERT_TRUE(UrlDecodePath(narrow, narrow.GetLength(), &back));
  EXPECT_EQ(CharToCStringW(back.c_str(), 1), CString(GetParam().path));
}

// Slashes survive at the start, at the end and when doubled, so the decoded path is exactly the
// one put in.
INSTANTIATE_TEST_SUITE_P(Table, UrlPath,
                         ::testing::Values(UrlCase{L"Video/a b.mp4", L"%56%69%64%65%6f/%61%20%62%2e%6d%70%34"},
                                           UrlCase{L"a\tb", L"%61%09%62"}, UrlCase{L"a/", L"%61/"},
                                           UrlCase{L"/a", L"/%61"}, UrlCase{L"a//b", L"%61//%62"},
                                           UrlCase{L"\x6587", L"%e6%96%87"}, UrlCase{L"", L""}));

TEST(UrlPath, LengthLimitAndBadEscapes) {
  // The limit is 2511 characters, which encode to 7533. One more gives empty text, so a caller
  // never receives a cut path that names a different file.
  CString fits(L'a', 2511), tooLong(L'a', 2512);
  EXPECT_EQ(UrlEncodePath(fits).GetLength(), 2511 * 3);
  EXPECT_TRUE(UrlEncodePath(tooLong).IsEmpty());
  std::string out;
  // An escape needs two hexadecimal digits after the percent sign. Text that ends too early is
  // refused just like wrong digits.
  for (const char* bad : {"%", "%4", "%zz", "a%g1"}) EXPECT_FALSE(UrlDecodePath(bad, strlen(bad), &out)) << bad;
  // A plus sign stays a plus and does not turn into a blank, as it would in form data.
  EXPECT_TRUE(UrlDecodePath("%41%2f+", 7, &out));
  EXPECT_EQ(out, "A/+");
}

// A one-character line is a real name (a box file called "a"): kept.
TEST(ListFile, KeepsOneCharacterLinesSkipsEmpty) {
  TempHome home;
  std::string f = home / "list.txt";
  TempHome::Write(f, "a\nbc\n\n\xE6\x96\x87\nd\r\n");
  CStringArray list;
  // Loading replaces what the list held, so this entry must be gone afterwards.
  list.Add(L"old");
  ASSERT_TRUE(LoadStringListFile(list, f.c_str(), false));
  ASSERT_EQ(list.GetSize(), 4);
  EXPECT_EQ(list[0], CString(L"a"));
  EXPECT_EQ(list[1], CString(L"bc"));
  EXPECT_EQ(list[2], CString(L"\x6587"));
  // Only the line feed is taken off. A carriage return stays part of the name.
  EXPECT_EQ(list[3], CString(L"d\r"));
}

TEST(ListFile, LongLineSkippedWholeReadingGoesOn) {
  TempHome home;
  std::string f = home / "list.txt";
  // 254 characters is the longest line that is kept. The one with 255 is dropped whole: were it
  // split, its rest would appear as another entry. The last line has no line feed and still
  // counts.
  TempHome::Write(f, std::string(254, 'x') + "\n" + std::string(255, 'y') + "\nlast");
  CStringArray list;
  ASSERT_TRUE(LoadStringListFile(list, f.c_str(), false));
  ASSERT_EQ(list.GetSize(), 2);
  EXPECT_EQ(list[0].GetLength(), 254);
  EXPECT_EQ(list[1], CString(L"last"));
}

TEST(ListFile, ExistingOnlyAndMissingFile) {
  TempHome home;
  std::string f = home / "list.txt";
  TempHome::Write(home / "there", "");
  // The slash operator binds tighter than the plus, so this builds two lines: one path that exists
  // and one that doesn't.
  TempHome::Write(f, home / "there\n" + home.path() + "/gone\n");
  CStringArray list;
  ASSERT_TRUE(LoadStringListFile(list, f.c_str(), true));
  ASSERT_EQ(list.GetSize(), 1);
  EXPECT_EQ(list[0], CString((home / "there").c_str()));
  list.Add(L"kept");
  // When the file can't be opened, the list keeps its two entries. It is emptied only when loading
  // works.
  EXPECT_FALSE(LoadStringListFile(list, (home / "none").c_str(), false));
  EXPECT_EQ(list.GetSize(), 2);
}

TEST(ListFile, SaveWritesLineFeedsBetweenOnly) {
  TempHome home;
  std::string f = home / "lang.txt";
  // Empty entries at the start are dropped, but one between two others is kept as an empty line.
  // No line feed follows the last entry, and an empty list still writes an empty file.
  struct {
    std::vector<const wchar_t*> entries;
    std::string bytes;
  } cases[] = {{{L"en"}, "en"},
               {{L"", L"", L"a", L"b"}, "a\nb"},
               {{L"a", L"", L"b"}, "a\n\nb"},
               {{L"\x4E2D"}, "\xE4\xB8\xAD"},
               {{}, ""}};
  for (const auto& c : cases) {
    CStringArray list;
    for (auto* e : c.entries) list.Add(e);
    // The cases share one file, so each save must also replace the longer content left by an
    // earlier one.
    ASSERT_TRUE(SaveStringListFile(list, f.c_str()));
    EXPECT_EQ(TempHome::Read(f), c.bytes);
  }
  EXPECT_FALSE(SaveStringListFile(CStringArray(), (home / "no/such/dir/f").c_str()));
}

TEST(CreateFile, MakesFoldersAndEmptiesExisting) {
  TempHome home;
  // Mixes both separators and doubles one. They all split the path, giving the folders m, a and b
  // and the file c.txt.
  CString path = CharToCStringW((home / "m/a\\b//c.txt").c_str(), 1);
  ASSERT_TRUE(CreateFileWithDirs(path));
  EXPECT_TRUE(TempHome::IsDir(home / "m/a/b"));
  // Gives the file content so that the second call can be seen to empty it.
  TempHome::Write(home / "m/a/b/c.txt", "data");
  ASSERT_TRUE(CreateFileWithDirs(path));
  EXPECT_EQ(TempHome::Read(home / "m/a/b/c.txt"), "");
}

// A name ending with a separator is a folder: the folders are made, no file.
TEST(CreateFile, TrailingSeparatorMakesOnlyTheFolders) {
  TempHome home;
  ASSERT_TRUE(CreateFileWithDirs(CharToCStringW((home / "m/a\\b/").c_str(), 1)));
  EXPECT_TRUE(TempHome::IsDir(home / "m/a/b"));
  ASSERT_TRUE(CreateFileWithDirs(CharToCStringW((home / "m/a/b/").c_str(), 1)));  // already there
  std::filesystem::create_directories(home / "mirror");
  CString folder = CharToCStringW((home / "mirror").c_str(), 1);
  // The first name comes again at the end, because a folder that already exists counts as success.
  for (const wchar_t* name : {L"Video/holiday/", L"Doc\\old\\", L"Video/holiday/"}) {
    SCOPED_TRACE(CStringWToChar(CString(name), 1).str());
    EXPECT_TRUE(CreateFileWithDirs(folder, name));
  }
  EXPECT_TRUE(TempHome::IsDir(home / "mirror/Video/holiday"));
  EXPECT_TRUE(TempHome::IsDir(home / "mirror/Doc/old"));
  EXPECT_TRUE(std::filesystem::is_empty(home / "mirror/Video/holiday"));
  // The ban on parent segments also holds for names that make only folders.
  EXPECT_FALSE(CreateFileWithDirs(folder, L"../up/"));
  EXPECT_FALSE(std::filesystem::exists(home / "up"));
}

TEST(CreateFile, RefusesParentSegmentsAndLongPaths) {
  TempHome home;
  std::filesystem::create_directories(home / "base");
  EXPECT_FALSE(CreateFileWithDirs(CharToCStringW((home / "base/../escaped").c_str(), 1)));
  EXPECT_FALSE(std::filesystem::exists(home / "escaped"));
  // 256 is one more than the 255 bytes that common Linux file systems allow for a single name.
  std::string longPath = home / std::string(256, 'x');
  EXPECT_FALSE(CreateFileWithDirs(CharToCStringW(longPath.c_str(), 1)));
  EXPECT_FALSE(CreateFileWithDirs(CString()));
}

struct BoxNameCase {
  const wchar_t* name;
  bool ok;
  const char* rel;  // the file made below the folder
};

class BoxName : public ::testing::TestWithParam<BoxNameCase> {};

// Uses the form with a folder and a name relative to it. The name may go down into subfolders,
// which are created, but may not leave the folder.
TEST_P(BoxName, StaysBelowTheFolder) {
  TempHome home;
  std::filesystem::create_directories(home / "mirror");
  CString folder = CharToCStringW((home / "mirror").c_str(), 1);
  EXPECT_EQ(CreateFileWithDirs(folder, GetParam().name), GetParam().ok);
  if (GetParam().ok) {
    EXPECT_TRUE(std::filesystem::is_regular_file(home / "mirror/" + GetParam().rel));
  }
  // Nothing appeared outside the folder.
  for (auto& e : std::filesystem::directory_iterator(home.path()))
    EXPECT_EQ(e.path().filename(), "mirror") << e.path();
}

// Two dots are refused only as a whole segment, so "..a/b.." is a plain name. Backslashes count as
// separators here too, otherwise "a\..\..\x" would pass as one odd file name. Names starting with
// a separator or a drive letter, and the empty name, are refused.
INSTANTIATE_TEST_SUITE_P(Table, BoxName,
                         ::testing::Values(BoxNameCase{L"a.txt", true, "a.txt"},
                                           BoxNameCase{L"Video/x/b.mp4", true, "Video/x/b.mp4"},
                                           BoxNameCase{L"Doc\\c.pdf", true, "Doc/c.pdf"},
                                           BoxNameCase{L"..a/b..", true, "..a/b.."},
                                           BoxNameCase{L"../x", false, ""}, BoxNameCase{L"a/../../x", false, ""},
                                           BoxNameCase{L"a\\..\\..\\x", false, ""}, BoxNameCase{L"..", false, ""},
                                           BoxNameCase{L"/etc/x", false, ""}, BoxNameCase{L"\\x", false, ""},
                                           BoxNameCase{L"C:x", false, ""}, BoxNameCase{L"", false, ""}));

// Links planted in the tree below the folder are never followed: neither a
// linked folder on the way (the file would be made elsewhere) nor a link as
// the file itself (the file it names would be emptied).
TEST(CreateFile, NeverFollowsLinksPlantedBelowTheFolder) {
  // The accepted rows show that ordinary names beside the links still work, including doubled and
  // mixed separators and a folder that doesn't exist yet.
  struct Row {
    const wchar_t* name;
    bool ok;
  } rows[] = {
      {L"linked-dir/new.txt", false}, {L"linked-dir/deeper/new.txt", false}, {L"sub/linked-file", false},
      {L"linked-file", false},        {L"dangling", false},                  {L"sub/x/fresh.txt", true},
      {L"sub//y\\z.txt", true},   {L"linked-dir/made/", false},          {L"sub/newdir/", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(CStringWToChar(CString(r.name), 1).str());
    // The tree is built anew for each row, so nothing made by one row can change the outcome of
    // the next.
    TempHome home;
    std::filesystem::create_directories(home / "mirror/sub");
    std::filesystem::create_directories(home / "outside");
    TempHome::Write(home / "outside/secret", "keep me");
    std::filesystem::create_directory_symlink(home / "outside", home / "mirror/linked-dir");
    std::filesystem::create_symlink(home / "outside/secret", home / "mirror/linked-file");
    std::filesystem::create_symlink(home / "outside/secret", home / "mirror/sub/linked-file");
    // The target doesn't exist, so opening this link for creation would make a new file in the
    // outside folder. A check that only looks for existing targets would miss it.
    std::filesystem::create_symlink(home / "outside/made", home / "mirror/dangling");
    CString folder = CharToCStringW((home / "mirror").c_str(), 1);
    EXPECT_EQ(CreateFileWithDirs(folder, r.name), r.ok);
    EXPECT_EQ(TempHome::Read(home / "outside/secret"), "keep me");
    // Counts whatever is in the outside folder besides the secret file. Any entry there means a
    // link was followed.
    size_t outside = 0;
    for (auto& e : std::filesystem::directory_iterator(home / "outside")) outside += e.path().filename() != "secret";
    EXPECT_EQ(outside, 0u);
  }
  // A link as the last name of a whole path is not emptied either.
  TempHome home;
  TempHome::Write(home / "secret", "keep me");
  std::filesystem::create_symlink(home / "secret", home / "link");
  EXPECT_FALSE(CreateFileWithDirs(CharToCStringW((home / "link").c_str(), 1)));
  EXPECT_EQ(TempHome::Read(home / "secret"), "keep me");
}

// A desktop whose default application for PDF and MP4 files writes the
// path it was given to a marker file.
class CachedOpen : public ::testing::Test {
 protected:
  // The environment is set before InitDataPaths runs, so that whatever is looked up from then on
  // points into the temporary home.
  void SetUp() override {
    std::string data = home_ / "data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
    setenv("XDG_CONFIG_HOME", (home_ / "cfg").c_str(), 1);
    marker_ = home_ / "opened";
    // The shell gets the path from %f as $0 and appends it to the marker with a line feed. The
    // file also claims the desktop-entry and shell-script types, so launching one of the refused
    // kinds would leave a trace instead of failing quietly.
    TempHome::Write(data + "/applications/vt-open.desktop",
                    "[Desktop Entry]\nType=Application\nName=vt-open\nExec=sh -c 'echo \"$0\" >> " + marker_ +
                        "' %f\nMimeType=application/pdf;video/mp4;application/x-desktop;application/x-shellscript;\n");
    TempHome::Write(home_ / "cfg/mimeapps.list",
                    "[Default Applications]\napplication/pdf=vt-open.desktop\nvideo/mp4=vt-open.desktop\n"
                    "application/x-desktop=vt-open.desktop\napplication/x-shellscript=vt-open.desktop\n");
    ASSERT_TRUE(InitDataPaths());
  }
  // The handler runs in another process, so its output arrives some time after the call returns.
  // Waiting for the line feed avoids taking a half-written line. After 20 seconds the result is
  // empty, which makes the comparison fail rather than hang.
  std::string WaitForMarker() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      std::string t = TempHome::Read(marker_);
      if (!t.empty() && t.back() == '\n') return t;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }
  TempHome home_;
  std::string marker_;
};

TEST_F(CachedOpen, OpensKnownKindReadOnly) {
  std::string cached = std::string(GetCacheDir()) + "/x.pdf";
  TempHome::Write(cached, "%PDF-1.4\n");
  // Only the last segment of the box path is used: the file is looked up directly in the cache
  // folder as x.pdf.
  ASSERT_TRUE(OpenCachedFile("MyFiles/Doc/x.pdf"));
  EXPECT_EQ(WaitForMarker(), cached + "\n");
  struct stat st;
  ASSERT_EQ(stat(cached.c_str(), &st), 0);
  // The mask covers the write and execute bits of owner, group and others. None may be left once
  // the file has been handed to the other program.
  EXPECT_EQ(st.st_mode & 0333, 0u);
}

TEST_F(CachedOpen, RefusesUnknownKindsAndMissingFiles) {
  // These files exist and are executable, so the refusal can only come from the kind given by the
  // name. "tool" has no extension at all.
  for (const char* name : {"evil.desktop", "run.sh", "tool", "a.exe"}) {
    std::string cached = std::string(GetCacheDir()) + "/" + name;
    TempHome::Write(cached, "#!/bin/sh\n");
    chmod(cached.c_str(), 0755);
    EXPECT_FALSE(OpenCachedFile((std::string("MyFiles/") + name).c_str())) << name;
  }
  EXPECT_FALSE(OpenCachedFile("MyFiles/Doc/missing.pdf"));
  // The last segment here is the parent folder, which would lead out of the cache.
  EXPECT_FALSE(OpenCachedFile("MyFiles/.."));
  EXPECT_FALSE(OpenCachedFile(""));
  EXPECT_FALSE(OpenCachedFile(nullptr));
  // A link in the cache is not followed.
  std::string target = home_ / "real.pdf";
  TempHome::Write(target, "%PDF-1.4\n");
  // Both the link and its target have the accepted pdf extension, so being a link is the only
  // reason to refuse.
  std::filesystem::create_symlink(target, std::string(GetCacheDir()) + "/link.pdf");
  EXPECT_FALSE(OpenCachedFile("link.pdf"));
  EXPECT_EQ(TempHome::Read(marker_), "");
}

TEST(Bitmap, Writes24BitBottomUp) {
  TempHome home;
  // 3 x 2: top row red, green, blue; bottom row white, black, grey.
  const uint32_t px[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
  HBITMAP bmp = vt::CreateBitmapFromPixels(3, 2, px);
  std::string f = home / "t.bmp";
  ASSERT_TRUE(SaveBitmapToFile(bmp, CString(f.c_str())));
  // Saving doesn't take the bitmap over, so the caller still deletes it.
  DeleteObject(bmp);
  std::string b = TempHome::Read(f);
  // Header numbers are stored lowest byte first. The step through uint8_t keeps bytes of 0x80 and
  // above from being extended as negative numbers.
  auto le32 = [&](size_t o) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[o])) | static_cast<uint32_t>(static_cast<uint8_t>(b[o + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[o + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[o + 3])) << 24;
  };
  const size_t row = 12;  // 9 bytes padded to 4
  // The headers take 14 + 40 = 54 bytes and the two rows 24, so the file has 78 bytes.
  ASSERT_EQ(b.size(), 54 + 2 * row);
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(le32(2), 54 + 2 * row);
  EXPECT_EQ(le32(10), 54u);
  EXPECT_EQ(le32(14), 40u);
  EXPECT_EQ(le32(18), 3u);
  // A positive height is what marks the rows as stored from the bottom up.
  EXPECT_EQ(le32(22), 2u);
  EXPECT_EQ(b[28], 24);
  // First stored row is the bottom one: white, black, grey as B, G, R.
  EXPECT_EQ(b.substr(54, 9), std::string("\xFF\xFF\xFF\x00\x00\x00\x80\x80\x80", 9));
  // The top row comes second. Red is stored as 00 00 FF because blue goes first. The explicit
  // length of 9 is needed as the text contains NULs.
  EXPECT_EQ(b.substr(54 + row, 9), std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00", 9));
  EXPECT_FALSE(SaveBitmapToFile(nullptr, CString(f.c_str())));
}

TEST(LocalIp, MatchesTheUpNonLoopbackInterfaces) {
  // What the ip tool lists as up IPv4 addresses, loopback left out.
  FILE* p = popen("ip -4 -o addr show up 2>/dev/null | awk '$2 != \"lo\" {split($4, a, \"/\"); print a[1]}'", "r");
  ASSERT_NE(p, nullptr);
  std::vector<CString> expect;
  char line[64];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // Addresses starting with 127. are skipped even on other interfaces, because the function
    // leaves them out by address as well.
    if (!s.empty() && s.rfind("127.", 0) != 0) expect.push_back(CString(s.c_str()));
  }
  ASSERT_EQ(pclose(p), 0) << "the ip tool (iproute2) is needed";
  auto got = GetLocalIpList();
  // The tool and the function may list the addresses in different orders, so sorted lists are
  // compared.
  std::sort(expect.begin(), expect.end());
  // A copy is sorted because got must keep its own order: the single address is expected to be the
  // first of the unsorted list, or empty when there is none.
  auto sorted = got;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expect);
  for (auto& a : got) EXPECT_NE(a.Left(4), CString(L"127."));
  EXPECT_EQ(GetLocalIp(), got.empty() ? CString() : got.front());
}

TEST(Version, FourPartsOfTheProjectVersion) {
  CString v = GetAppFileVersion();
  EXPECT_EQ(v, CString(VOSTREL_VERSION_TEXT));
  int parts = 0;
  // Counts the dots, and three of them separate four parts.
  for (int i = 0; i < v.GetLength(); ++i) parts += v[i] == L'.';
  EXPECT_EQ(parts, 3);
}

}  // namespace

namespace {

// Run by local_ip_netns.sh inside a namespace it has set up.
TEST(LocalIp, DISABLED_InPrivateNamespace) {
  // Googletest skips names starting with DISABLED_ unless told to run them, so the variable is
  // needed only then. It holds addresses separated by blanks, at least one, in the order expected.
  // Nothing is sorted here, so this test also fixes the order of the list.
  const char* expect = getenv("VT_EXPECT_IPS");
  ASSERT_NE(expect, nullptr);
  std::vector<CString> want;
  std::stringstream in(expect);
  std::string a;
  while (in >> a) want.push_back(CString(a.c_str()));
  EXPECT_EQ(GetLocalIpList(), want);
  EXPECT_EQ(GetLocalIp(), want.front());
}

}  // namespace
