// Validators, text utilities, the scan-login texts and the file-list checks.
#include <gtest/gtest.h>

#include "DeviceRegistry.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AccountsFixture.h"
#include "Validators.h"

namespace {

struct TextCase {
  const wchar_t* text;
  bool expected;
};

// Uses EXPECT, not ASSERT, so one wrong row does not hide those after it, and prints the row's
// text because the failure itself would only show two booleans.
void CheckTable(bool (*check)(const CString&), const std::vector<TextCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(check(c.text), c.expected) << CStringA(c.text).GetString();
}

// Only the ASCII digits count. The last row holds two full-width digits, which a locale-aware or
// Unicode digit test might accept, and signs and spaces are refused as well.
TEST(Validators, Number) {
  CheckTable(IsNumber, {{L"0", true}, {L"0123456789", true}, {L"", false}, {L"-1", false}, {L"+1", false},
                        {L"1 2", false}, {L" 1", false}, {L"12a", false}, {L"\uff11\uff12", false}});
}

// Letters and digits of ASCII only: accented letters, the underscore and the hyphen are all
// refused, and so is empty text.
TEST(Validators, AlphaNumeric) {
  CheckTable(IsAlphaNumeric, {{L"abcXYZ019", true}, {L"a", true}, {L"", false}, {L"a_b", false},
                              {L"\u00e9t\u00e9", false}, {L"ab cd", false}, {L"ab-cd", false}});
}

TEST(Validators, EmailAddress) {
  CheckTable(IsEmailAddress, {
      {L"user@example.com", true},
      {L"A.b-c_D9@x1.cn", true},         // one label and a two-letter ending
      {L"user@mail.com.cn", true},       // three-letter and two-letter ending
      {L"user@Example.com", false},      // upper case in the domain
      {L"user@mail.example.com", false}, // two labels before a three-letter ending
      {L" user@example.com", false},     // text before
      {L"user@example.com ", false},     // text after
      {L"user@example.c", false},
      {L"user@example.info", false},
      {L"@example.com", false},
      {L"us er@example.com", false},
      {L"\u00fcser@example.com", false},
      {L"", false},
  });
  // Over-long input is refused without running the pattern.
  std::wstring huge(200000, L'a');
  EXPECT_FALSE(IsEmailAddress((huge + L"@example.com").c_str()));
  // "@example.com" has 12 characters, so 242 letters before it make an address of exactly 254, the
  // longest accepted. One more letter gives 255 and is refused.
  std::wstring longest(254 - 12, L'a');
  EXPECT_TRUE(IsEmailAddress((longest + L"@example.com").c_str()));
  EXPECT_FALSE(IsEmailAddress((longest + L"a@example.com").c_str()));
}

// A password needs an upper-case letter, a lower-case letter and a digit within 8 to 16. The upper
// limit is measured in UTF-8 bytes: "Ab1" with seven accented letters is 3 + 7 * 2 = 17 and fails.
TEST(Validators, StrongPassword) {
  CheckTable(IsStrongPassword, {
      {L"Abcdefg1", true},                 // exactly 8
      {L"Abcdefghijklmn12", true},         // exactly 16
      {L"Abcdef1", false},                 // 7
      {L"Abcdefghijklmn123", false},       // 17
      {L"abcdefg1", false},                // no upper case
      {L"ABCDEFG1", false},                // no lower case
      {L"Abcdefgh", false},                // no digit
      {L"Abcd\nfg1", false},               // "." takes no line break
      {L"Ab1\u00e9\u00e9\u00e9\u00e9\u00e9", true},   // 13 bytes of UTF-8
      {L"Ab1\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false},  // 10 characters but 17 bytes
      {L"", false},
  });
  EXPECT_FALSE(IsStrongPassword(std::wstring(100000, L'A').c_str()));
}

TEST(Validators, IllegalFileNameCharsAndThumbnailNames) {
  // One name for each of the nine refused characters, so a failure prints exactly which one was
  // let through.
  for (const wchar_t* bad : {L"a\\b", L"a/b", L"a:b", L"a*b", L"a?b", L"a\"b", L"a<b", L"a>b", L"a|b"})
    EXPECT_TRUE(HasIllegalFileNameChar(bad)) << CStringA(bad).GetString();
  EXPECT_FALSE(HasIllegalFileNameChar(L"Holiday photos (2023) #1.jpg"));
  EXPECT_FALSE(HasIllegalFileNameChar(L""));
  // A full path is accepted as well as a bare name. The match is case-sensitive and needs the
  // underscore, so "thumbnail" alone is not enough.
  CheckTable(IsThumbnailName, {{L"", false}, {L"thumbnail_a.jpg", true}, {L"/cache/UploadingThu/thumbnail_b.png", true},
                               {L"Thumbnail_a.jpg", false}, {L"thumbnail", false}});
}

TEST(TextUtilities, CountSubString) {
  EXPECT_EQ(CountSubString("MyFiles/Video/a.mp4", "/"), 2);
  // Matches may overlap: "aa" is found in "aaaa" at positions 0, 1 and 2, which makes 3 and not 2.
  EXPECT_EQ(CountSubString("aaaa", "aa"), 3);
  EXPECT_EQ(CountSubString("", "/"), 0);
  // An empty search text counts as 0, not as a match at every position, and a null text counts as
  // 0 too.
  EXPECT_EQ(CountSubString("abc", ""), 0);
  EXPECT_EQ(CountSubString(nullptr, "/"), 0);
}

TEST(TextUtilities, SplitCStringSkipsEmptyPiecesAndAppends) {
  CStringArray out;
  out.Add(L"kept");
  SplitCString(L"|a||b|", L"|", out);
  // Three items: the one already in the array and the two pieces "a" and "b". The empty pieces at
  // both ends and between the double bars are dropped.
  ASSERT_EQ(out.GetSize(), 3);
  EXPECT_EQ(out[0], L"kept");
  EXPECT_EQ(out[1], L"a");
  EXPECT_EQ(out[2], L"b");
  CStringArray multi;
  // The separator is matched as a whole: the four hyphens give one empty piece, which is dropped,
  // and the single hyphen at the end stays part of "c-".
  SplitCString(L"a--b----c-", L"--", multi);
  ASSERT_EQ(multi.GetSize(), 3);
  EXPECT_EQ(multi[2], L"c-");
  CStringArray none;
  SplitCString(L"", L"|", none);
  SplitCString(L"||", L"|", none);
  EXPECT_EQ(none.GetSize(), 0);
}

TEST(TextUtilities, WideToAnsiAllocHoldsTheWholeText) {
  // The Chinese character takes three bytes of UTF-8 and "x" one, so the text fills bytes 0 to 3
  // and everything from byte 4 on must be zero. The caller owns the buffer and releases it with
  // free.
  char* small = WideToAnsiAlloc(L"\u4e2dx", 255);
  ASSERT_NE(small, nullptr);
  EXPECT_STREQ(small, "\xe4\xb8\xadx");
  for (int i = 4; i < 256; ++i) ASSERT_EQ(small[i], 0) << i;  // zeroed room of minSize + 1
  free(small);
  // 1000 accented letters become 2000 bytes, far more than the 255 asked for, so the second
  // argument is a minimum and not a limit.
  std::wstring big(1000, L'\u00e9');
  char* large = WideToAnsiAlloc(big.c_str(), 255);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(strlen(large), 2000u);
  free(large);
  // A null text still gives an allocated, empty string, which has to be freed like the others.
  char* empty = WideToAnsiAlloc(nullptr, 255);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  free(empty);
}

using FileUtilities = AccountsTest;

TEST_F(FileUtilities, ReadFileContentJoinsLinesAndStopsAtAnOverlongLine) {
  const std::string dir = Config();
  struct Case { const char* name; std::string bytes; std::wstring expected; };
  // The longest line that is read whole. In the last case two more bytes follow it: the 1,023,999
  // are kept, and both "yz" and the next line are missing from the result.
  const std::string almost(1023999, 'x');
  const Case cases[] = {
      {"lines", "line1\r\nline2\n\nlast", L"line1\rline2last"},
      {"UTF-8", "\xe4\xb8\xad\xe6\x96\x87\n\xc3\xa9", L"\u4e2d\u6587\u00e9"},
      {"ends with a line feed", "a\nb\n", L"ab"},
      {"empty", "", L""},
      {"line of 1,023,999 bytes is whole", almost + "\nnext", std::wstring(1023999, L'x') + L"next"},
      {"line of 1,024,000 bytes stops reading", almost + "yz\nnext", std::wstring(1023999, L'x')},
  };
  // In the first case only the line feeds are removed; the carriage return after "line1" stays in
  // the text, so callers that read Windows line ends will still see it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir + "/reply.txt", c.bytes);
    CString text = readfilecontent(CharToCStringW((dir + "/reply.txt").c_str(), 1));
    // Compared inside EXPECT_TRUE so that a mismatch prints just the length and not two texts of a
    // million characters.
    EXPECT_TRUE(text.str() == c.expected) << text.GetLength();
  }
  EXPECT_TRUE(readfilecontent(CharToCStringW((dir + "/missing.txt").c_str(), 1)).IsEmpty());
  EXPECT_TRUE(readfilecontent(L"").IsEmpty());
  EXPECT_TRUE(IsFileExist(CharToCStringW(dir.c_str(), 1)));  // a folder counts
  EXPECT_FALSE(IsFileExist(CharToCStringW((dir + "/missing.txt").c_str(), 1)));
  EXPECT_FALSE(IsFileExist(nullptr));
  EXPECT_FALSE(IsFileExist(L""));
}

TEST(ScanLoginTexts, Texts) {
  EXPECT_EQ(MakeScanLoginText("192.168.1.2", 56789), L"login_by_scan/192.168.1.2/56789");
  // The head takes 14 characters, the address 250 and the port with its slash 6, together 270. The
  // answer is an empty text, since a shortened address would send the scanner to the wrong place.
  EXPECT_TRUE(MakeScanLoginText(std::string(250, '1').c_str(), 56789).IsEmpty());  // never cut
  EXPECT_EQ(MakeScanLoginListText({L"192.168.1.20", L"10.0.0.7"}, 56789),
            L"login_by_scan/56789/[192.168.1.20,10.0.0.7]");
  EXPECT_EQ(MakeScanLoginListText({L"10.0.0.7"}, 56789), L"login_by_scan/56789/[10.0.0.7]");
  EXPECT_EQ(MakeDeviceInfoText("00:11:22:33:44:55", "room-0042", "Zova Living"),
            L"MDA6MTE6MjI6MzM6NDQ6NTUvcm9vbS0wMDQyL1pvdmEgTGl2aW5n");
  // The device text follows the same rule: if the parts are too long, the result is empty and not
  // a cut one.
  EXPECT_TRUE(MakeDeviceInfoText(std::string(600, 'a').c_str(), std::string(600, 'b').c_str(), "c").IsEmpty());
}

TEST(ScanLoginTexts, WithoutAddressesTheSelectedBoxIsDescribed) {
  // The device list is shared by the whole process, so it is emptied before the test, to make the
  // indexes start at 0, and again at the end for the tests that follow.
  zunet_clear_devices();
  ASSERT_EQ(zunet_add_device("room-1", "AA:BB", "first", "u1", "pw", "a@b.c") >= 0, true);
  ASSERT_EQ(zunet_add_device("room-0042", "00:11:22:33:44:55", "Zova Living", "u1", "pw", "a@b.c") >= 0, true);
  // The index counts from 0, so 1 selects the second box added, "room-0042". Picking the second
  // shows that the selection is used and not simply the first entry.
  zunet_set_selected_index(1);
  const CString expect = MakeDeviceInfoText("00:11:22:33:44:55", "room-0042", "Zova Living");
  EXPECT_EQ(MakeScanLoginText(nullptr, 1), expect);
  EXPECT_EQ(MakeScanLoginListText({}, 56789), expect);
  zunet_clear_devices();
}

TEST(ScanLoginTexts, AddressesThatDoNotFitAreLeftOut) {
  // 20 addresses of 15 characters: the head "login_by_scan/56789/[" and "]"
  // leave room for 14 of them in 255 bytes.
  std::vector<CString> many(20, CString(L"192.168.100.200"));
  // The head has 21 characters and the bracket 1. Fourteen addresses with 13 commas add 210 + 13,
  // which makes 245; a fifteenth with its comma would bring it to 261.
  CString text = MakeScanLoginListText(many, 56789);
  EXPECT_LE(text.GetLength(), 255);
  EXPECT_EQ(text.Right(1), L"]");
  int commas = 0;
  // Each comparison adds 0 or 1. Commas stand only between addresses, so 13 of them mean 14
  // addresses.
  for (wchar_t c : text.str()) commas += c == L',';
  EXPECT_EQ(commas, 13);
  // One entry too long to fit is left out; later ones still get in.
  std::vector<CString> mixed = {L"10.0.0.1", CString(std::wstring(240, L'9')), L"10.0.0.2"};
  EXPECT_EQ(MakeScanLoginListText(mixed, 56789), L"login_by_scan/56789/[10.0.0.1,10.0.0.2]");
}

TEST_F(FileUtilities, FileListChecks) {
  const std::string local = Config() + "/a.txt";
  // Five bytes on disk, which is what the "5" in the rows below is compared with.
  Write(local, "12345");
  const CString localPath = CharToCStringW(local.c_str(), 1);
  auto row = [](const wchar_t* name, const wchar_t* remote, const wchar_t* size) {
    FileItem item;
    item.name = name;
    item.remotePath = remote;
    item.size = size;
    return item;
  };
  const std::vector<FileItem> rows = {row(L"b.txt", L"MyFiles/Doc/b.txt", L"5"),
                                      row(L"a.txt", L"MyFiles/Doc/a.txt", L"6"),
                                      row(L"a.txt", L"MyFiles/Other/a.txt", L"5")};
  // Only the last part of the local path is compared with the names. Both slash and backslash end
  // a folder, as the next check shows, and the case of letters matters.
  EXPECT_TRUE(IsFileNameInList(rows, localPath));
  EXPECT_TRUE(IsFileNameInList(rows, L"C:\\dir\\a.txt"));
  EXPECT_FALSE(IsFileNameInList(rows, L"/x/A.txt"));
  EXPECT_TRUE(IsFileInListDir(rows, localPath, L"MyFiles/Doc"));
  // The folder must be the row's own parent: "MyFiles" lies above "MyFiles/Doc" but does not
  // count.
  EXPECT_FALSE(IsFileInListDir(rows, localPath, L"MyFiles"));
  EXPECT_TRUE(IsFileInListSize(rows, localPath));  // the third row has the size
  const std::vector<FileItem> otherSize = {row(L"a.txt", L"MyFiles/Doc/a.txt", L"6")};
  EXPECT_FALSE(IsFileInListSize(otherSize, localPath));  // same name, other size: uploaded again
  // A size that is not made up purely of digits, or is too large for a number, must never equal
  // the file's size. Reading just the leading digits of "5x" would wrongly give 5.
  for (const wchar_t* bad : {L"5x", L"", L" 5", L"-5", L"99999999999999999999999"}) {
    const std::vector<FileItem> odd = {row(L"a.txt", L"", bad)};
    EXPECT_FALSE(IsFileInListSize(odd, localPath)) << CStringA(bad).GetString();
  }
  EXPECT_FALSE(IsFileNameInList({}, localPath));
}

}  // namespace
