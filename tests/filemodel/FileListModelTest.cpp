// The file list model over real file.db / shared.db copies built in a
// scratch cache folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "DataPaths.h"
#include "DbFixture.h"
#include "FileDbReader.h"
#include "FileKind.h"
#include "FileListModel.h"
#include "ThumbnailFile.h"

namespace fs = std::filesystem;

namespace {

// One scratch home per test process (the data paths are fixed once),
// removed when the process ends.
std::string g_home;
// Runs from atexit, where an escaping exception would end the process abnormally, hence the
// error_code form. It is registered after g_home was constructed and therefore runs before g_home
// is destroyed.
void RemoveScratchHome() {
  std::error_code ec;
  fs::remove_all(g_home, ec);
}
// A filled g_home marks the work as done: the first call makes the folder, registers its removal
// and fixes the data paths, and later calls just return the name.
const std::string& ScratchHome() {
  if (g_home.empty()) {
    char tmpl[] = "/tmp/vt_filemodel_XXXXXX";
    g_home = mkdtemp(tmpl);
    std::atexit(RemoveScratchHome);
    UseScratchHome(g_home);
  }
  return g_home;
}

std::vector<std::wstring> Names(const std::vector<FileItem>& rows) {
  std::vector<std::wstring> n;
  for (const auto& r : rows) n.push_back(r.name.str());
  return n;
}
using NameList = std::vector<std::wstring>;
// What the depth-2 folder list keeps of the model's rows: the first row and
// the folder rows (all the folder chooser reads).
NameList ChooserNames(const std::vector<FileItem>& rows) {
  // For rows sub, b.jpg, a.mp4 this gives sub alone, since the first row is also the folder. For a
  // folder with nothing but files it gives the newest file.
  NameList n;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i].isDirectory == 1) n.push_back(rows[i].name.str());
  return n;
}

// model_ is new for each test, but the databases, the thumbnail folder, the language and
// g_folderList belong to the whole process. SetUp puts those back, so that no test depends on what
// ran before it.
class FileListModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: the paths cleared below lie in the data folders that this call sets up.
    ScratchHome();
    // Both copies are removed, not emptied. A test that builds none therefore starts with missing
    // databases, which the tests of that case rely on.
    fs::remove(CTreeViewSpace::FileDbPath());
    fs::remove(CTreeViewSpace::SharedDbPath());
    fs::remove_all(GetUploadingThuDir());
    fs::create_directories(GetUploadingThuDir());
    SetLanguage(2);
    g_folderList.clear();
  }
  // Sets where the model stands. The tests follow it with LoadFolder or SearchByName to get the
  // rows.
  void Open(const wchar_t* folder, int depth) {
    model_.SetCurrentFolder(folder);
    model_.SetDepth(depth);
  }
  // A folder of `n` files, file_0 (oldest) .. file_{n-1} (newest).
  void FillFolder(const std::string& folder, int n, const std::string& stem = "file_") {
    // DbBuilder removes an existing file first, so this replaces the whole file.db instead of
    // adding to it. The rows are committed when b goes out of scope at the end of the function.
    DbBuilder b(CTreeViewSpace::FileDbPath());
    for (int i = 0; i < n; ++i) b.Add("/Ftp/u1/" + folder + "/" + stem + std::to_string(i) + ".jpg", 0);
  }

  CTreeViewSpace model_;
};

// Eight rows go in and five come out: the folder Other, the loose file and the file inside Video
// are not shown at the root. The database is built once, and the loop loads it again under each
// language.
TEST_F(FileListModelTest, RootShowsOnlyTheFixedFoldersNamedInTheUiLanguage) {
  {
    DbBuilder b(CTreeViewSpace::FileDbPath());
    for (const char* f : {"BackUp", "Doc", "Audio", "Video", "Image", "Other"}) b.Add(std::string("/Ftp/u1/MyFiles/") + f, 1);
    b.Add("/Ftp/u1/MyFiles/loose.txt", 0).Add("/Ftp/u1/MyFiles/Video/a.mp4", 0);
  }
  struct Case {
    int language;
    NameList names;  // newest first: Image, Video, Audio, Doc, BackUp
  } cases[] = {
      {1, {L"我的图片", L"我的视频", L"我的音乐", L"我的文档", L"我的备份"}},
      {2, {L"My Pictures", L"My Videos", L"My Music", L"My Documents", L"My Backup"}},
      {3, {L"我的圖片", L"我的影片", L"我的音樂", L"我的文件", L"我的備份"}},
      {4, {L"Hình ảnh của tôi", L"Video của tôi", L"Âm nhạc của tôi", L"Tài liệu của tôi", L"Bản sao lưu của tôi"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    SetLanguage(c.language);
    Open(L"MyFiles", 1);
    model_.LoadFolder(5);
    auto rows = model_.GetList();
    // The name stays the database's own in all four languages; the translated text goes to
    // displayName alone, so paths do not depend on the language.
    EXPECT_EQ(Names(rows), (NameList{L"Image", L"Video", L"Audio", L"Doc", L"BackUp"}));
    NameList shown;
    for (const auto& r : rows) shown.push_back(r.displayName.str());
    EXPECT_EQ(shown, c.names);
  }
  // The icons are checked once, on the rows left by the last language.
  auto rows = model_.GetList();
  const wchar_t* icons[] = {L"skin_file_icon_b_imgfoldertype", L"skin_file_icon_b_videofoldertype",
                            L"skin_file_icon_b_musicfoldertype", L"skin_file_icon_b_docfoldertype",
                            L"skin_file_icon_b_backupfoldertype"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].bigIcon, icons[i]);
    EXPECT_EQ(rows[i].depth, 1);
  }
}

TEST_F(FileListModelTest, FolderShowsItsNormalDirectChildrenWithIcons) {
  {
    DbBuilder b(CTreeViewSpace::FileDbPath());
    // The paths differ in one point each. /FTP/ and /ftp/ still count as the box's prefix, but the
    // folder "video" is not "Video". VideoX merely begins with the same letters, deep.mp4 is one
    // level too deep, and the statuses "inTrash" and "Normal" are both not "normal". That leaves
    // a.mp4, sub and b.jpg.
    b.Add("/Ftp/u1/MyFiles/Video/a.mp4", 0)
        .Add("/FTP/u1/MyFiles/Video/sub", 1)
        .Add("/Ftp/u1/MyFiles/Video/sub/deep.mp4", 0)
        .Add("/Ftp/u1/MyFiles/Video/t.mp4", 0, "inTrash")
        .Add("/Ftp/u1/MyFiles/Video/n.mp4", 0, "Normal")
        .Add("/Ftp/u1/MyFiles/VideoX/x.mp4", 0)
        .Add("/Ftp/u1/MyFiles/video/lower.mp4", 0)
        .Add("/ftp/u1/MyFiles/Video/b.jpg", 0);
  }
  // The thumbnail of b.jpg in this folder, and one of a b.jpg elsewhere that
  // must not be taken for it.
  const std::string video = std::string(GetUploadingThuDir()) + "/MyFiles/Video";
  fs::create_directories(video);
  { std::ofstream(video + "/thumbnail_b.jpg") << "bmp"; }
  { std::ofstream(std::string(GetUploadingThuDir()) + "/thumbnail_a.mp4") << "bmp"; }
  Open(L"MyFiles/Video", 2);
  model_.LoadFolder(5);
  auto rows = model_.GetList();
  // Folders come first, then the files from newest to oldest: b.jpg was added after a.mp4.
  ASSERT_EQ(Names(rows), (NameList{L"sub", L"b.jpg", L"a.mp4"}));
  EXPECT_EQ(rows[0].bigIcon, L"skin_file_icon_b_foldertype");
  // The thumbnail file holds three letters and no picture, so the row gets its path because the
  // file exists and not because of its content.
  EXPECT_EQ(rows[1].bigIcon, CString(video.c_str()) + L"/thumbnail_b.jpg");
  EXPECT_EQ(rows[1].bigIcon, GetLocalThumbnailPath(rows[1]));
  // thumbnail_a.mp4 lies at the top of the thumbnail folder and not below MyFiles/Video, so this
  // row keeps the icon of its type.
  EXPECT_EQ(rows[2].bigIcon, L"skin_file_icon_b_videotype");
  EXPECT_EQ(rows[2].remotePath, L"MyFiles/Video/a.mp4");
  EXPECT_EQ(rows[2].depth, 2);
  // An ordinary folder's rows have no translated name, unlike those of the root.
  EXPECT_TRUE(rows[2].displayName.IsEmpty());
  EXPECT_EQ(Names(g_folderList), NameList{L"sub"}) << "depth 2 keeps the first row and the folders";

  Open(L"MyFiles/Video/sub", 3);
  model_.LoadFolder(5);
  EXPECT_EQ(Names(model_.GetList()), (NameList{L"deep.mp4"}));
  EXPECT_EQ(Names(g_folderList), NameList{L"sub"}) << "only depth 2 replaces it";
}

// Thumbnails are found the same way whether the thumbnail folder is small
// (read as a whole) or holds more entries than the list has rows.
TEST_F(FileListModelTest, ThumbnailsAreFoundInSmallAndLargeThumbnailFolders) {
  FillFolder("MyFiles/Image", 300);
  const std::string thumbs = GetUploadingThuDir();
  // With 0 extra files the folder's thumbnails are 10 entries against 300 rows; with 500 extra
  // they are 510, more than the rows. Both sides of the comparison are thus covered with the same
  // expected result.
  for (int extra : {0, 500}) {
    SCOPED_TRACE(extra);
    fs::remove_all(thumbs);
    fs::create_directories(thumbs);
    const std::string image = thumbs + "/MyFiles/Image";
    fs::create_directories(image);
    // These belong to file_0, file_7 and so on up to file_63. The files written one folder higher
    // are for file_1, file_8 up to file_64, so the two sets share no name and a lookup in the
    // wrong folder would show.
    for (int i = 0; i < 10; ++i) std::ofstream(image + "/thumbnail_file_" + std::to_string(i * 7) + ".jpg") << "b";
    for (int i = 0; i < extra; ++i) std::ofstream(image + "/thumbnail_other_" + std::to_string(i) + ".jpg") << "b";
    // Same names in the folder above: another folder's files.
    for (int i = 0; i < 10; ++i) std::ofstream(thumbs + "/thumbnail_file_" + std::to_string(i * 7 + 1) + ".jpg") << "b";
    Open(L"MyFiles/Image", 2);
    model_.LoadFolder(5);
    auto rows = model_.GetList();
    ASSERT_EQ(rows.size(), 300u);
    int withThumbnail = 0;
    for (const auto& r : rows) {
      // No slash is added between the parts: the name from MakeThumbnailName already starts with
      // one.
      CString thumb = CString(thumbs.c_str()) + L"/MyFiles/Image" + MakeThumbnailName(r.name);
      // The expectation is read from the disk, so each of the 300 rows is checked, with and
      // without a thumbnail.
      bool expected = fs::exists(CStringA(thumb).GetString());
      EXPECT_EQ(r.bigIcon, expected ? thumb : CString(L"skin_file_icon_b_imgtype")) << CStringA(r.name).GetString();
      withThumbnail += expected;
    }
    // Guards the loop above: if the path were put together wrongly here, no file would be found
    // and rows without thumbnails would still look right.
    EXPECT_EQ(withThumbnail, 10);
  }
}

// LoadFolder reads the first page and each tick one more. With 2500 rows the counts are 1000, then
// 2000 and 2500, and both ticks return true. The third tick finds no further page, adds nothing,
// returns false and sets the next page to 0. With exactly 1000 rows there is one page and no tick
// is needed.
TEST_F(FileListModelTest, LargeFolderPagesOnAsTheTimerCallsIt) {
  struct Case {
    int rows, pages, nextAfterLoad;
    std::vector<int> countAfterTick;  // until the tick that stops the timer
  } cases[] = {
      {2500, 3, 1, {2000, 2500, 2500}},
      {1000, 1, 0, {}},
      {1001, 2, 1, {1001, 1001}},
      {0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    fs::remove(CTreeViewSpace::FileDbPath());
    // With 0 rows this still creates the database and its table, so that case is an empty folder
    // and not a missing copy.
    FillFolder("MyFiles/Image", c.rows);
    Open(L"MyFiles/Image", 2);
    model_.LoadFolder(5);
    EXPECT_EQ(model_.GetCount(), std::min(c.rows, 1000));
    EXPECT_EQ(model_.GetTotalRows(), c.rows);
    EXPECT_EQ(model_.GetPageCount(), c.pages);
    EXPECT_EQ(model_.GetNextPage(), c.nextAfterLoad);
    for (size_t t = 0; t < c.countAfterTick.size(); ++t) {
      bool more = model_.OnPagingTick(5);
      EXPECT_EQ(more, t + 1 < c.countAfterTick.size()) << "tick " << t;
      EXPECT_EQ(model_.GetCount(), c.countAfterTick[t]) << "tick " << t;
    }
    EXPECT_EQ(model_.GetNextPage(), 0);
    EXPECT_FALSE(model_.OnPagingTick(5)) << "an idle timer appends nothing";
    auto rows = model_.GetList();
    EXPECT_EQ(static_cast<int>(rows.size()), c.rows);
    // The set finds rows read twice, and the name check finds gaps between pages. For 2500 rows,
    // index 0 must be file_2499 and index 2499 must be file_0.
    std::set<std::wstring> unique;
    for (size_t i = 0; i < rows.size(); ++i) {
      unique.insert(rows[i].name.str());
      EXPECT_EQ(rows[i].name, L"file_" + std::to_wstring(c.rows - 1 - i) + L".jpg") << "newest first, no gap";
    }
    EXPECT_EQ(static_cast<int>(unique.size()), c.rows);
    EXPECT_EQ(Names(g_folderList), ChooserNames(rows)) << "the folder list follows every page";
  }
}

// Paging at depth 2 appends each page to the folder list; a folder list that
// was replaced between two pages (another folder's rows, an empty one) is
// made again from the model's whole list, never extended with a page of its own.
TEST_F(FileListModelTest, TheFolderListGetsEachPageAndIsMadeWholeWhenReplacedBetweenPages) {
  {
    // Every 50th row a folder, so that each page brings folders of its own.
    DbBuilder b(CTreeViewSpace::FileDbPath());
    for (int i = 0; i < 4500; ++i) b.Add("/Ftp/u1/MyFiles/Image/row_" + std::to_string(i), i % 50 == 0 ? 1 : 0);
  }
  FileItem other;
  other.name = L"elsewhere";
  other.remotePath = L"MyFiles/Video/elsewhere";
  const struct {
    const char* what;
    std::vector<FileItem> replacement;
  } cases[] = {{"a list of another folder", {other}}, {"an empty list", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The 4500 rows make five pages. The load brings 1000 rows, the first tick 2000, the tick
    // after the mark 3000, the tick after the replacement 4000, and the closing loop the rest.
    Open(L"MyFiles/Image", 2);
    model_.LoadFolder(5);
    ASSERT_TRUE(model_.OnPagingTick(5));
    EXPECT_EQ(Names(g_folderList), ChooserNames(model_.GetList()));
    // The rows of earlier pages are not copied again: a mark on one stays.
    g_folderList[5].displayName = L"mark";
    // The mark exists in the folder list and not in the model's rows, so building the list again
    // from the model would wipe it.
    ASSERT_TRUE(model_.OnPagingTick(5));
    EXPECT_EQ(g_folderList[5].displayName, L"mark");
    EXPECT_EQ(Names(g_folderList), ChooserNames(model_.GetList()));
    // Stands for other code changing the shared list between two timer ticks. Adding just the next
    // page to it would mix two folders or lose the folders of the first three pages.
    g_folderList = c.replacement;
    ASSERT_TRUE(model_.OnPagingTick(5));
    EXPECT_EQ(Names(g_folderList), ChooserNames(model_.GetList())) << "made whole again";
    // The work is in the condition: ticks are made until one returns false.
    while (model_.OnPagingTick(5)) {
    }
    ASSERT_EQ(model_.GetCount(), 4500);
    EXPECT_EQ(Names(g_folderList), ChooserNames(model_.GetList()));
  }
}

// The 2500 rows leave page 1 pending when the view changes. Were it kept, the next tick would ask
// for a page in the recycle bin, which is loaded in one go and has none.
TEST_F(FileListModelTest, SwitchToTheRecycleBinWhilePagingLeavesNothingPending) {
  {
    DbBuilder b(CTreeViewSpace::FileDbPath());
    for (int i = 0; i < 2500; ++i) b.Add("/Ftp/u1/MyFiles/Image/p" + std::to_string(i) + ".jpg", 0);
    b.Add("/Ftp/u1/MyFiles/gone.jpg", 0, "inTrash");
  }
  Open(L"MyFiles/Image", 2);
  model_.LoadFolder(5);
  ASSERT_EQ(model_.GetNextPage(), 1);
  Open(L"MyFiles", 1);
  model_.ClearList();
  model_.LoadFolder(CTreeViewSpace::kViewRecycleBin);
  EXPECT_EQ(model_.GetNextPage(), 0);
  EXPECT_FALSE(model_.OnPagingTick(CTreeViewSpace::kViewRecycleBin));
  // Forces the state that the load has just cleared. The list must still hold gone.jpg once, so
  // LoadFolderPage itself has to refuse this view.
  model_.SetNextPage(1);  // even a stray tick does not append the bin again
  model_.LoadFolderPage(CTreeViewSpace::kViewRecycleBin);
  EXPECT_EQ(Names(model_.GetList()), (NameList{L"gone.jpg"}));
}

TEST_F(FileListModelTest, RecycleBinShowsOnlyTheTopMostTrashedItems) {
  {
    DbBuilder b(CTreeViewSpace::FileDbPath());
    // b.jpg is added before its folder A, so a parent may come after its child and one pass in row
    // order would not do. A also begins the names AB and ABC.jpg without containing them, so a
    // path counts as inside A only when a slash follows. The folder old is top-most because Doc
    // itself is not in the bin.
    b.Add("/Ftp/u1/MyFiles/A/b.jpg", 0, "inTrash")
        .Add("/Ftp/u1/MyFiles/A", 1, "inTrash")
        .Add("/Ftp/u1/MyFiles/A/sub", 1, "inTrash")
        .Add("/Ftp/u1/MyFiles/A/sub/e.jpg", 0, "inTrash")
        .Add("/Ftp/u1/MyFiles/c.jpg", 0, "inTrash")
        .Add("/Ftp/u1/MyFiles/AB", 1, "inTrash")
        .Add("/Ftp/u1/MyFiles/AB/d.jpg", 0, "inTrash")
        .Add("/Ftp/u1/MyFiles/ABC.jpg", 0, "inTrash")
        .Add("/Ftp/u1/MyFiles/Doc/old", 1, "inTrash")
        .Add("/Ftp/u1/MyFiles/Doc/old/f.txt", 0, "inTrash")
        .Add("/Ftp/u1/MyFiles/other.jpg", 0, "deleted")
        .Add("/Ftp/u1/MyFiles/live.jpg", 0);
  }
  Open(L"MyFiles", 1);
  model_.LoadFolder(CTreeViewSpace::kViewRecycleBin);
  auto rows = model_.GetList();
  // Folders first, then files, both with rising ids (2, 6, 9 and 5, 8). This is the opposite of a
  // normal folder, which shows the newest first.
  EXPECT_EQ(Names(rows), (NameList{L"A", L"AB", L"old", L"c.jpg", L"ABC.jpg"}));
  for (const auto& r : rows) {
    EXPECT_EQ(r.bigIcon, r.isDirectory ? CString(L"skin_file_icon_b_foldertype") : GetBigFileIconSkin(r.name));
  }
  // Six files have the status "inTrash": b, e, c, d, ABC and f.txt. The seventh has another
  // status, so this query takes in more than the view loaded above. Do not use one to predict the
  // count of the other.
  EXPECT_EQ(model_.QueryTrashFiles().size(), 7u) << "every trashed file, folders left out";
  model_.SearchByName(L"jpg", CTreeViewSpace::kViewRecycleBin);
  // The name filter runs before the top-most rule, so a trashed parent hides its files only if it
  // is among the hits. other.jpg matches the text but stays out because of its status.
  EXPECT_EQ(Names(model_.GetList()), (NameList{L"b.jpg", L"e.jpg", L"c.jpg", L"d.jpg", L"ABC.jpg"}))
      << "the folders are not found, so their files are top-most";
}

TEST_F(FileListModelTest, SearchFindsFilesAtAnyDepthBelowTheFolder) {
  {
    DbBuilder b(CTreeViewSpace::FileDbPath());
    // One row for each reason to be left out: a folder whose name matches, a file in another
    // folder, a trashed file and a name without the text. "JPG" finds a.jpg and b.JPG alike, so
    // case does not count.
    b.Add("/Ftp/u1/MyFiles/Image/a.jpg", 0)
        .Add("/Ftp/u1/MyFiles/Image/x/y/b.JPG", 0)
        .Add("/Ftp/u1/MyFiles/Image/jpg", 1)
        .Add("/Ftp/u1/MyFiles/Doc/c.jpg", 0)
        .Add("/Ftp/u1/MyFiles/Image/t.jpg", 0, "inTrash")
        .Add("/Ftp/u1/MyFiles/Image/d.png", 0);
  }
  Open(L"MyFiles/Image", 2);
  model_.SearchByName(L"JPG", 5);
  auto rows = model_.GetList();
  ASSERT_EQ(Names(rows), (NameList{L"b.JPG", L"a.jpg"}));
  EXPECT_EQ(rows[0].remotePath, L"MyFiles/Image/x/y/b.JPG");
  EXPECT_EQ(rows[0].bigIcon, L"skin_file_icon_b_imgtype");
  EXPECT_EQ(model_.GetNextPage(), 0);
}

// The folder load leaves page 1 pending on purpose. If the search kept it, the next tick would
// append folder rows to the hits. The total still reports all 3500 matches, so it can be larger
// than the number of rows held.
TEST_F(FileListModelTest, SearchReadsAtMost3000RowsAndLeavesNoPagePending) {
  FillFolder("MyFiles/Image", 3500, "match_");
  Open(L"MyFiles/Image", 2);
  model_.LoadFolder(5);
  ASSERT_EQ(model_.GetNextPage(), 1);
  model_.SearchByName(L"match", 5);
  EXPECT_EQ(model_.GetCount(), 3000);
  EXPECT_EQ(model_.GetTotalRows(), 3500);
  EXPECT_EQ(model_.GetNextPage(), 0);
  EXPECT_FALSE(model_.OnPagingTick(5));
  EXPECT_EQ(model_.GetCount(), 3000) << "no folder page is mixed into the result";
  EXPECT_EQ(model_.GetList().front().name, L"match_3499.jpg");
}

// SetUp has removed both copies and this test builds none before the first checks. Loading then
// gives zeros throughout and no pending page, so the timer has nothing to do.
TEST_F(FileListModelTest, MissingDatabaseGivesAnEmptyIdleList) {
  Open(L"MyFiles/Image", 2);
  EXPECT_FALSE(model_.HasFileDB());
  model_.LoadFolder(5);
  EXPECT_EQ(model_.GetCount(), 0);
  EXPECT_EQ(model_.GetTotalRows(), 0);
  EXPECT_EQ(model_.GetPageCount(), 0);
  EXPECT_EQ(model_.GetNextPage(), 0);
  EXPECT_FALSE(fs::exists(CTreeViewSpace::FileDbPath())) << "a missing copy is never created";
  model_.LoadSharedList(L"");
  EXPECT_EQ(model_.GetCount(), 0);

  FillFolder("MyFiles/Image", 1);
  EXPECT_TRUE(model_.HasFileDB());
  model_.DeleteFileDB();
  EXPECT_FALSE(model_.HasFileDB());
  model_.DeleteFileDB();  // a missing copy only logs
}

// An empty owner asks for the root of the share space: one made-up folder row per user, named by
// the user id. The three rows of u1 become one, and u3 gets none because its single row is in the
// trash. A given owner lists that user's own rows instead.
TEST_F(FileListModelTest, ShareSpaceRootGroupsRowsByOwner) {
  {
    DbBuilder b(CTreeViewSpace::SharedDbPath());
    b.Add("/Ftp/u1/MyFiles/Image/a.jpg", 0, "normal", "u1")
        .Add("/Ftp/u1/MyFiles/Image/b.jpg", 0, "normal", "u1")
        .Add("/Ftp/u2/MyFiles/Doc/c.txt", 0, "normal", "u2")
        .Add("/Ftp/u1/MyFiles/Video", 1, "normal", "u1")
        .Add("/Ftp/u3/MyFiles/gone.jpg", 0, "inTrash", "u3");
  }
  ASSERT_TRUE(model_.HasSharedDB());
  model_.LoadSharedList(L"");
  auto rows = model_.GetList();
  ASSERT_EQ(Names(rows), (NameList{L"u1", L"u2"}));
  for (const auto& r : rows) {
    EXPECT_EQ(r.isDirectory, 1);
    EXPECT_EQ(r.bigIcon, L"skin_file_icon_b_foldertype");
  }
  model_.LoadSharedList(L"u1");
  rows = model_.GetList();
  ASSERT_EQ(Names(rows), (NameList{L"Video", L"b.jpg", L"a.jpg"}));
  EXPECT_EQ(rows[0].bigIcon, L"skin_file_icon_b_foldertype");
  EXPECT_EQ(rows[1].bigIcon, L"skin_file_icon_b_imgtype");
  EXPECT_EQ(rows[1].userId, L"u1");
  model_.LoadSharedList(L"U1");
  EXPECT_EQ(model_.GetCount(), 0) << "owners match exactly";

  // Takes no model and no path, and the model's list is empty at this point, so the rows come from
  // the shared copy itself.
  auto mine = zuutilcpp_getSharedFilesOfUser(L"u2");
  ASSERT_EQ(Names(mine), (NameList{L"c.txt"}));
  EXPECT_EQ(mine[0].remotePath, L"MyFiles/Doc/c.txt");
}

// An index is valid from 0 to the count less one. With two rows, 2 is the first one past the end,
// and on a model that has loaded nothing even 0 gives no row.
TEST_F(FileListModelTest, GetItemOutOfRangeReturnsNoRow) {
  EXPECT_FALSE(model_.GetItem(0).has_value());
  FillFolder("MyFiles/Image", 2);
  Open(L"MyFiles/Image", 2);
  model_.LoadFolder(5);
  ASSERT_EQ(model_.GetCount(), 2);
  for (int bad : {-1, 2, 1000}) EXPECT_FALSE(model_.GetItem(bad).has_value()) << bad;
  ASSERT_TRUE(model_.GetItem(1).has_value());
  EXPECT_EQ(model_.GetItem(1)->name, L"file_0.jpg");
}

TEST_F(FileListModelTest, ListingRepliesBuildRowsAndCategoryViews) {
  auto entry = [](wchar_t flag, const wchar_t* name, const wchar_t* folder) {
    DirEntryStrings e;
    // Makes a text of one character whose code is the flag, 1 or 0, and not the digit "1" or "0".
    e.isDirectory = CString(flag, 1);
    e.fileName = name;
    e.folder = folder;
    return e;
  };
  model_.BuildStorageList({entry(1, L"USB", L"sdb1/photos"), entry(0, L"a.mp4", L"sdb1/photos")});
  auto rows = model_.GetList();
  ASSERT_EQ(rows.size(), 2u);
  // A folder's path is its parent and its name. A file's path in the storage list gets ../../../
  // in front as well, so the two kinds of row cannot be treated alike.
  EXPECT_EQ(rows[0].remotePath, L"sdb1/photos/USB");
  EXPECT_EQ(rows[0].bigIcon, L"skin_file_icon_b_foldertype");
  EXPECT_EQ(rows[1].remotePath, L"../../../sdb1/photos/a.mp4");
  EXPECT_EQ(rows[1].bigIcon, L"skin_file_icon_b_videotype");
  EXPECT_TRUE(model_.GetCategorySource().empty());

  // Private rows get no such prefix. The first entry is a folder with a video's name, to tell the
  // folder flag from the file extension.
  model_.BuildPrivateList({entry(1, L"trip.mp4", L"private_file"), entry(0, L"a.mp4", L"private_file"),
                           entry(0, L"b.jpg", L"private_file/x"), entry(0, L"c.pdf", L"private_file"),
                           entry(0, L"d.bin", L"private_file"), entry(0, L"e.mp3", L"private_file")});
  rows = model_.GetList();
  EXPECT_EQ(rows[0].isDirectory, 1);
  EXPECT_EQ(rows[0].bigIcon, L"skin_file_icon_b_foldertype") << "a folder shows the folder icon, not a type icon";
  EXPECT_EQ(rows[2].remotePath, L"private_file/x/b.jpg");
  struct Category {
    int view;
    NameList names;
  } categories[] = {{13, {L"b.jpg"}}, {14, {L"b.jpg"}}, {15, {L"trip.mp4", L"a.mp4"}}, {16, {L"e.mp3"}},
                    {17, {L"c.pdf", L"d.bin"}}, {12, {}}};
  // The views are applied one after the other without building the list again. They must therefore
  // filter the kept source and not the rows on show: view 13 leaves b.jpg alone, yet 15 finds two
  // others afterwards. View 15 goes by the name, so the folder trip.mp4 is in it.
  for (const auto& c : categories) {
    model_.FilterByCategory(c.view);
    EXPECT_EQ(Names(model_.GetList()), c.names) << c.view;
  }

  FileItem shared;
  shared.isDirectory = 1;
  shared.name = L"sub";
  shared.userId = L"u7";
  // On input remotePath is the parent folder; building the list appends the name, giving
  // u7/MyFiles/Image/sub.
  shared.remotePath = L"u7/MyFiles/Image";
  FileItem file = shared;
  file.isDirectory = 0;
  file.name = L"p.jpg";
  model_.BuildShareDirList({shared, file});
  rows = model_.GetList();
  EXPECT_EQ(rows[0].remotePath, L"u7/MyFiles/Image/sub");
  EXPECT_EQ(rows[0].bigIcon, L"skin_file_icon_b_foldertype");
  EXPECT_EQ(rows[1].userId, L"u7");
  EXPECT_EQ(rows[1].bigIcon, L"skin_file_icon_b_imgtype");
  // The build also replaces the category source: two rows now, not the six of the private list.
  EXPECT_EQ(model_.GetCategorySource().size(), 2u);

  CStringArray paths;
  // The folder is left out, and the collected path gets ../ in front, which the row's own path
  // does not have.
  model_.CollectPathsOfType(2, paths);
  ASSERT_EQ(paths.GetSize(), 1);
  EXPECT_EQ(paths[0], L"../u7/MyFiles/Image/p.jpg");

  // An empty text is refused with false and leaves the rows as they are. "P.J" matches inside
  // p.jpg whatever the case, and sub drops out.
  EXPECT_FALSE(model_.FilterByName(L""));
  EXPECT_EQ(model_.GetCount(), 2);
  EXPECT_TRUE(model_.FilterByName(L"P.J"));
  EXPECT_EQ(Names(model_.GetList()), (NameList{L"p.jpg"}));
}

}  // namespace
