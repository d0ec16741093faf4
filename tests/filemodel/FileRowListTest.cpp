// The compact row list of the file views: every text comes back exactly,
// across page ends, and copies sharing pages never see each other's changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileRowList.h"

namespace {

void ExpectSame(const FileItem& want, const FileItem& got, size_t i) {
  SCOPED_TRACE("row " + std::to_string(i));
  EXPECT_EQ(got.isDirectory, want.isDirectory);
  EXPECT_EQ(got.depth, want.depth);
  EXPECT_EQ(got.userId.str(), want.userId.str());
  EXPECT_EQ(got.bigIcon.str(), want.bigIcon.str());
  EXPECT_EQ(got.name.str(), want.name.str());
  EXPECT_EQ(got.displayName.str(), want.displayName.str());
  EXPECT_EQ(got.remotePath.str(), want.remotePath.str());
  EXPECT_EQ(got.size.str(), want.size.str());
  EXPECT_EQ(got.status.str(), want.status.str());
  EXPECT_EQ(got.addTime.str(), want.addTime.str());
  EXPECT_EQ(got.createdTime.str(), want.createdTime.str());
}

// Names as the box may send them, and wide values that are no Unicode at
// all (a lone surrogate, past U+10FFFF, the top of the range).
const std::vector<std::wstring> kNames = {
    L"",
    L"..",
    L"/",
    L"a|b",
    L"<b>x</b>&amp;",
    std::wstring(L"tab\tnl\ncr\rbell\x07") + std::wstring(1, L'\0') + L"nul",
    L"中文 Tiếng Việt",
    L"\U0001F600 emoji",
    std::wstring(1, static_cast<wchar_t>(0xD800)) + L"lone",
    std::wstring(1, static_cast<wchar_t>(0x110000)),
    std::wstring(1, static_cast<wchar_t>(0x7FFFFFFF)),
    std::wstring(1, static_cast<wchar_t>(-1)),
    std::wstring(70000, L'x'),
};

// Row i: its texts cycle through the hostile names and through more
// statuses and icons than the list recalls, so that a repeat found among
// the recent texts is never taken for another text.
FileItem Row(size_t i) {
  FileItem r;
  r.isDirectory = static_cast<int>(i % 3 == 0);
  r.depth = static_cast<int>(i % 7) - 1;
  r.name = CString(kNames[i % kNames.size()] + std::to_wstring(i));
  r.remotePath = CString(L"MyFiles/Doc/" + kNames[(i + 1) % kNames.size()]);
  r.userId = i % 2 ? CString() : CString(L"bob");
  r.bigIcon = CString(L"skin_" + std::to_wstring(i % 9));
  r.displayName = CString(kNames[(i + 5) % kNames.size()]);
  r.size = CString(std::to_wstring(i % 5));
  r.status = CString(L"st" + std::to_wstring(i % 6));
  r.addTime = CString(L"2026-01-0" + std::to_wstring(i % 4));
  r.createdTime = r.addTime;
  return r;
}

std::vector<FileItem> Rows(size_t n) {
  std::vector<FileItem> v;
  for (size_t i = 0; i < n; ++i) v.push_back(Row(i));
  return v;
}

constexpr size_t kMany = FileRowList::kPageRows * 2 + 5;

TEST(FileRowList, EveryTextComesBackAcrossPages) {
  const std::vector<FileItem> want = Rows(kMany);
  const FileRowList list(want);
  ASSERT_EQ(list.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ExpectSame(want[i], list[i], i);
    EXPECT_EQ(list.Text(i, FileRowList::kName).str(), want[i].name.str());
    EXPECT_EQ(list.IsDirectory(i), want[i].isDirectory);
  }
  size_t i = 0;
  for (const FileItem& r : list) ExpectSame(want[i], r, i), ++i;
  EXPECT_EQ(i, want.size());
  const std::vector<FileItem> back = list.ToVector();
  ASSERT_EQ(back.size(), want.size());
  ExpectSame(want.back(), back.back(), want.size() - 1);
}

TEST(FileRowList, CopiesKeepTheirOwnRows) {
  const std::vector<FileItem> want = Rows(kMany);
  FileRowList model(want);
  const FileRowList tiles = model;  // shares every page

  FileItem changed = Row(7);
  changed.bigIcon = L"/cache/thumb/a.jpg";
  changed.name = L"renamed";
  changed.depth = 42;
  model.Set(1, changed);
  model.SetText(FileRowList::kPageRows + 3, FileRowList::kStatus, L"inTrash");
  model.SetDepth(kMany - 1, 9);
  model.push_back(Row(0));

  ASSERT_EQ(tiles.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ExpectSame(want[i], tiles[i], i);
  ExpectSame(changed, model[1], 1);
  EXPECT_EQ(model.Text(FileRowList::kPageRows + 3, FileRowList::kStatus).str(), L"inTrash");
  EXPECT_EQ(model.Depth(kMany - 1), 9);
  ExpectSame(Row(0), model.back(), model.size() - 1);

  // Cut inside a page while a copy holds it, then grown again.
  FileRowList cut = model;
  cut.resize(FileRowList::kPageRows + 1);
  cut.push_back(Row(3));
  cut.resize(cut.size() + 2);
  ASSERT_EQ(cut.size(), FileRowList::kPageRows + 4);
  ExpectSame(Row(3), cut[FileRowList::kPageRows + 1], FileRowList::kPageRows + 1);
  ExpectSame(FileItem(), cut.back(), cut.size() - 1);
  ExpectSame(want[FileRowList::kPageRows + 1], model[FileRowList::kPageRows + 1], FileRowList::kPageRows + 1);
  EXPECT_EQ(model.size(), want.size() + 1);

  cut.clear();
  EXPECT_TRUE(cut.empty());
  EXPECT_EQ(model.size(), want.size() + 1);
}

}  // namespace
