// Timer 4's poll gate, the row lookup, the finished sub-folder, the play list
// and the folder-chooser checks of the offline downloads.
#include <gtest/gtest.h>

#include "OfflineDownloads.h"

using namespace offline;

namespace {
BtTaskItem Row(const wchar_t* name, bool folder = false, const wchar_t* percent = L"100%") {
  BtTaskItem r;
  r.name = name;
  r.percent = percent;
  if (folder) r.folderMark = CString(static_cast<wchar_t>(1), 1);
  return r;
}
}  // namespace

// A lost reply must not stop the polling: after a few silent ticks the next
// request goes out; a reply frees the gate at once.
TEST(BtListPoll, LostReplyIsGivenUpAfterAFewTicks) {
  int mark = 0;
  EXPECT_TRUE(BtListPollDue(&mark));
  int silent = 0;
  while (!BtListPollDue(&mark)) ASSERT_LT(++silent, 10) << "polling stopped for good";
  EXPECT_EQ(silent, kPollTicksWithoutReply - 1);
  BtListPollAnswered(&mark);
  EXPECT_TRUE(BtListPollDue(&mark));
  EXPECT_FALSE(BtListPollDue(&mark));  // one request at a time while the reply is due
}

TEST(TaskAt, OutOfRangeGivesNoTaskNeverTheLast) {
  std::vector<BtTaskItem> rows{Row(L"a"), Row(L"b")};
  EXPECT_EQ(TaskAt(rows, 1), &rows[1]);
  for (long bad : {-1L, 2L, 1000L}) EXPECT_EQ(TaskAt(rows, bad), nullptr) << bad;
  EXPECT_EQ(TaskAt({}, 0), nullptr);
}

// Both forms come from one text: after entering, deleting and going home,
// the request and the view name the same folder.
TEST(FinishedSubFolder, NarrowAndWideFollowTogether) {
  FinishedSubFolder f;
  EXPECT_EQ(f.Request(), "./");
  ASSERT_TRUE(f.Enter("Séries"));
  ASSERT_TRUE(f.Enter("s01"));
  EXPECT_EQ(f.Request(), "./Séries/s01/");
  EXPECT_EQ(f.Wide(), CString(L"./Séries/s01/"));
  EXPECT_EQ(f.FilePath("e1.mkv"), "Séries/s01/e1.mkv");
  f.Home();
  EXPECT_TRUE(f.AtHome());
  EXPECT_EQ(f.Wide(), CString(L"./"));
  EXPECT_EQ(f.FilePath("x.mp4"), "x.mp4");
}

// Hostile folder names from the box never lead out of the download folder.
TEST(FinishedSubFolder, HostileNamesAreRefused) {
  FinishedSubFolder f;
  ASSERT_TRUE(f.Enter("in"));
  for (const char* bad : {"", ".", "..", "a/..", "/etc", "..\\x"}) {
    EXPECT_FALSE(f.Enter(bad)) << bad;
    EXPECT_EQ(f.Request(), "./in/") << bad;
  }
  // A folder whose request form would not fit its field is not entered,
  // and the folder stays as it was (never cut).
  const std::string before = f.Request();
  EXPECT_FALSE(f.Enter(std::string(kSubFolderField - before.size() - 1, 'x')));
  EXPECT_EQ(f.Request(), before);
  EXPECT_TRUE(f.Enter(std::string(kSubFolderField - before.size() - 2, 'x')));
  EXPECT_EQ(f.Request().size(), kSubFolderField - 1);
  // Odd but harmless names stay names.
  for (const char* ok : {"a|b", "<i>x<i>", "...", "tab\there"}) EXPECT_TRUE(IsPlainName(ok)) << ok;
}

// A finished row that names a path instead of one entry ("..", "a/b") is
// dropped before it can reach the play list, the selection or the
// sub-folder; odd but plain names stay.
TEST(FinishedRows, RowsNamingPathsAreDropped) {
  std::vector<BtTaskItem> rows{Row(L"a.mp4"), Row(L"../up.mp4"), Row(L".."), Row(L"x/y.mp3"), Row(L"b\\c.mp4"),
                               Row(L"", true), Row(L"dl", true), Row(L"<b>|x.mp4"), Row(L".", true)};
  EXPECT_EQ(DropUnsafeFinishedRows(&rows), 6);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, CString(L"a.mp4"));
  EXPECT_EQ(rows[1].name, CString(L"dl"));
  EXPECT_EQ(rows[2].name, CString(L"<b>|x.mp4"));
  FinishedSubFolder home;
  PlayList p = BuildPlayList(rows, 2, home);
  EXPECT_EQ(p.paths, (std::vector<std::string>{"MyFiles/.download/a.mp4", "MyFiles/.download/<b>|x.mp4"}));
}

// The play list holds the finished files in the rows' order and starts at the
// clicked one, whose entry is exactly the file the player opens; folders and
// rows below 100 % are not in it.
TEST(PlayList, StartsAtTheClickedFileInRowOrder) {
  FinishedSubFolder f;
  ASSERT_TRUE(f.Enter("dl"));
  std::vector<BtTaskItem> rows{Row(L"a.MKV"), Row(L"movies.mp4", true), Row(L"guitar.mp3"),
                               Row(L"b.mp4"), Row(L"half.mp4", false, L"37%"), Row(L"c.avi")};
  PlayList p = BuildPlayList(rows, 3, f);
  EXPECT_EQ(p.paths, (std::vector<std::string>{"MyFiles/.download/dl/a.MKV", "MyFiles/.download/dl/guitar.mp3",
                                               "MyFiles/.download/dl/b.mp4", "MyFiles/.download/dl/c.avi"}));
  ASSERT_EQ(p.start, 2);
  EXPECT_EQ(p.paths[2], "MyFiles/.download/dl/b.mp4");
  for (long notFinishedFile : {1L, 4L, 99L, -1L}) {
    PlayList none = BuildPlayList(rows, notFinishedFile, f);
    EXPECT_TRUE(none.paths.empty()) << notFinishedFile;
    EXPECT_EQ(none.start, -1) << notFinishedFile;
  }
}

TEST(PercentValue, NumberBeforeThePercentSign) {
  struct { const wchar_t* text; int want; } cases[] = {
      {L"37%", 37}, {L"100%", 100}, {L"", 0}, {L"%", 0}, {L"abc", 0}, {L"12.5%", 12}, {L"99999999999%", 100000}};
  for (auto& c : cases) EXPECT_EQ(PercentValue(c.text), c.want) << CStringA(c.text).GetString();
}

// The category comes from the kind (last extension, case ignored), never a
// substring of the name.
TEST(CategoryFolder, ByLastExtension) {
  struct { const char* name; bool copy; const char* want; } cases[] = {
      {"guitar.mp3", false, "Audio"}, {"my.doc.mp4", false, "Video"}, {"Photo.JPG", false, "Image"},
      {"notes.txt", true, "Doc"},     {"pack.ZIP", false, "Doc"},     {"pack.tar", true, "Doc"},
      {"pack.tar", false, "Image"},   {"mp4", false, "Image"},        {"a.mp4.torrent", false, "Image"}};
  for (auto& c : cases) EXPECT_STREQ(CategoryFolder(c.name, c.copy), c.want) << c.name;
}

TEST(ChooserAnswer, Table) {
  struct Case {
    OverCommand cmd;
    const wchar_t* key;
    bool intoPrivate;
    size_t targetLen;
    ChooserVerdict want;
  } cases[] = {
      {OverCommand::Move, L"", false, 5, ChooserVerdict::Cancel},  // never a move to the root
      {OverCommand::Copy, L"", true, 5, ChooserVerdict::Cancel},
      {OverCommand::Copy, L"k", true, 5, ChooserVerdict::CopyIntoPrivateRefused},
      {OverCommand::Move, L"k", true, 5, ChooserVerdict::Go},
      {OverCommand::Share, L"k", false, 5, ChooserVerdict::Go},
      {OverCommand::Copy, L"k", false, 63, ChooserVerdict::Go},
      {OverCommand::Copy, L"k", false, 64, ChooserVerdict::TooLong},  // refused, never cut
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckChooserAnswer(c.cmd, c.key, c.intoPrivate, "src", std::string(c.targetLen, 'x'), 64), c.want)
        << static_cast<int>(c.cmd) << " key=" << CStringA(c.key).GetString() << " len=" << c.targetLen;
}
