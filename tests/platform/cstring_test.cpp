// The MFC string stand-in: Windows-style formats and the conversions.
#include <gtest/gtest.h>

#include "mfc.h"

// In a wide format %s takes wide text and %S narrow text, while the C library's own wide printf
// reads %s as narrow, so a format passed on unchanged would misread its arguments.
TEST(CStringFormat, WindowsConversionsBecomeTheCLibraryOnes) {
  struct Case { const wchar_t* format; std::wstring expect; };
  CString w;
  w.Format(L"%s|%d|%S", L"\u4e2d\u6587", 42, "narrow");
  EXPECT_EQ(w.str(), L"\u4e2d\u6587|42|narrow");
  // The width of 5 pads 3.14 to " 3.14", which is where the space after "xy" comes from.
  w.Format(L"%c%C%5.2f%%", L'x', 'y', 3.14159);
  EXPECT_EQ(w.str(), L"xy 3.14%");
  w.Format(L"%I64d %I64u %ls", static_cast<long long>(-5), static_cast<unsigned long long>(7), L"w");
  EXPECT_EQ(w.str(), L"-5 7 w");
  CStringA a;
  // In a narrow format %S takes wide text and writes it as UTF-8: U+00E9 becomes the bytes c3 a9.
  a.Format("%s=%S", "k", L"\u00e9");
  EXPECT_EQ(a.str(), "k=\xc3\xa9");
}

TEST(CStringFormat, LongOutputIsWhole) {
  std::wstring big(5000, L'a');
  CString w;
  w.Format(L"[%s]", big.c_str());
  EXPECT_EQ(w.GetLength(), 5002);
}

TEST(CStringConvert, Utf8RoundTripAndInvalidBytes) {
  CStringA a(L"\u4e2d\U0001F600z");
  EXPECT_EQ(a.GetLength(), 3 + 4 + 1);
  CString back(a);
  EXPECT_EQ(back.str(), L"\u4e2d\U0001F600z");
  // Neither byte starts a complete sequence: ff is never valid in UTF-8 and c3 lacks its second
  // byte. Each gives its own U+FFFD.
  CString bad("\xff\xc3");
  EXPECT_EQ(bad.str(), L"\xFFFD\xFFFD");
}

TEST(CStringEdit, FindMidReplaceTokenize) {
  CString s(L"a|bb||c");
  EXPECT_EQ(s.Find(L'|'), 1);
  EXPECT_EQ(s.Find(L"||"), 4);
  EXPECT_EQ(s.ReverseFind(L'|'), 5);
  EXPECT_EQ(s.Mid(2, 2).str(), L"bb");
  EXPECT_EQ(s.Mid(100).str(), L"");
  EXPECT_EQ(s.Right(1).str(), L"c");
  int pos = 0;
  std::vector<std::wstring> toks;
  // The loop ends on pos, not on an empty token; the empty piece between the two bars is skipped.
  for (CString t = s.Tokenize(L"|", pos); pos != -1; t = s.Tokenize(L"|", pos)) toks.push_back(t.str());
  EXPECT_EQ(toks, (std::vector<std::wstring>{L"a", L"bb", L"c"}));
  EXPECT_EQ(s.Replace(L"|", L"--"), 3);
  EXPECT_EQ(s.str(), L"a--bb----c");
  CString t(L"  x y \r\n");
  EXPECT_EQ(t.Trim().str(), L"x y");
  EXPECT_EQ(CString(L"AbC").CompareNoCase(L"abc"), 0);
}

TEST(CStringBuffer, ReleaseBufferTakesLengthToNul) {
  CString s;
  wchar_t* p = s.GetBuffer(10);
  wcscpy(p, L"hey");
  // Without an argument the length is found by scanning for the NUL, so the text must be
  // terminated first.
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 3);
}
