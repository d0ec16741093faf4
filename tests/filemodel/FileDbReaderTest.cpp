// The database reader against real SQLite files built here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DbFixture.h"
#include "FileDbReader.h"

namespace fs = std::filesystem;

namespace {

// Works in a fresh temporary folder per test. db_ is just a path in it: the file does not exist
// until a DbBuilder creates it. The builder holds one transaction open and commits it in its
// destructor, so the tests end the builder's scope before they read; a reader opened earlier would
// not see the rows.
class FileDbReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vt_filedb_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    db_ = dir_ + "/file.db";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::vector<std::wstring> Names(const std::vector<FileItem>& rows) {
    std::vector<std::wstring> n;
    for (const auto& r : rows) n.push_back(r.name.str());
    return n;
  }

  std::string dir_, db_;
};

// The rows get the ids 1 to 5 in the order they are added. queryFiles puts folders before files
// and keeps rising ids within both groups (2, 5, 1, 4); readAllFiles also puts folders first but
// with falling ids (5, 2, 4, 1); queryFilesInOrder does not regroup (1, 2, 4, 5). Row 3 lies
// outside MyFiles and is in none of them.
TEST_F(FileDbReaderTest, RowsBecomeItemsInTheReaderOrders) {
  {
    DbBuilder b(db_);
    b.Add("/Ftp/u1/MyFiles/Doc/A", 0)
        .Add("/Ftp/u1/MyFiles/Doc/B", 1)
        .Add("/Ftp/u1/Other/skipped.mp4", 0)
        .Add("/Ftp/u1/MyFiles/Doc/C", 0)
        .Add("/Ftp/u1/MyFiles/Doc/D", 1);
  }
  std::vector<FileItem> rows;
  ASSERT_TRUE(zuutilcpp_queryFiles(db_.c_str(), filedb::kAllRows, {}, rows));
  EXPECT_EQ(Names(rows), (std::vector<std::wstring>{L"B", L"D", L"A", L"C"}));
  // The same vector is passed again: a successful read replaces its rows and does not append to
  // them.
  ASSERT_TRUE(zuutilcpp_readAllFiles(db_.c_str(), rows));
  EXPECT_EQ(Names(rows), (std::vector<std::wstring>{L"D", L"B", L"C", L"A"}));
  ASSERT_TRUE(zuutilcpp_queryFilesInOrder(db_.c_str(), filedb::kAllRows, {}, rows));
  EXPECT_EQ(Names(rows), (std::vector<std::wstring>{L"A", L"B", L"C", L"D"}));

  // These are the rows of the last, ungrouped read, so index 0 is A and index 1 is B. The path
  // starts at MyFiles, without the box's /Ftp/u1/ prefix. The user id stays empty here although
  // the table holds "u1", and icon and depth are not the reader's to fill.
  const FileItem& a = rows[0];
  EXPECT_EQ(a.remotePath, L"MyFiles/Doc/A");
  EXPECT_EQ(a.status, L"normal");
  EXPECT_EQ(a.size, L"1024");
  EXPECT_EQ(a.addTime, L"2026-01-02 03:04:05");
  EXPECT_EQ(a.createdTime, L"2025-12-31 23:59:59");
  EXPECT_EQ(a.isDirectory, 0);
  EXPECT_EQ(rows[1].isDirectory, 1);
  EXPECT_TRUE(a.userId.IsEmpty());
  EXPECT_TRUE(a.bigIcon.IsEmpty());
  EXPECT_EQ(a.depth, 0);
}

TEST_F(FileDbReaderTest, TextIsUtf8AndNullReadsEmpty) {
  {
    DbBuilder b(db_);
    b.Add("/Ftp/u1/MyFiles/我的视频/Tài liệu.mp4", 0);
    // Add() binds text to its columns, so NULLs need a statement of their own. The columns left
    // out here, such as status and size, become NULL as well.
    b.Exec("INSERT INTO files_table (name, remotePath, directory) VALUES (NULL, '/Ftp/u1/MyFiles/n', NULL)");
  }
  std::vector<FileItem> rows;
  ASSERT_TRUE(zuutilcpp_queryFilesInOrder(db_.c_str(), filedb::kAllRows, {}, rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, L"Tài liệu.mp4");
  EXPECT_EQ(rows[0].remotePath, L"MyFiles/我的视频/Tài liệu.mp4");
  EXPECT_TRUE(rows[1].name.IsEmpty());
  EXPECT_TRUE(rows[1].status.IsEmpty());
  EXPECT_TRUE(rows[1].size.IsEmpty());
  EXPECT_EQ(rows[1].isDirectory, 0);
}

TEST_F(FileDbReaderTest, SharedRowsKeepOnlyNormalRowsBelowSlashMyFiles) {
  std::string shared = dir_ + "/shared.db";
  {
    DbBuilder b(shared);
    // Rows 1 and 5 pass. Row 2 has another status, row 3 shows that the status is compared with
    // case, and row 4 has no slash before MyFiles/. The extra /x in row 1 shows that the text
    // ahead of /MyFiles/ is free.
    b.Add("/x/Ftp/u7/MyFiles/a.jpg", 0, "normal", "u7")
        .Add("/Ftp/u1/MyFiles/trashed.jpg", 0, "inTrash", "u1")
        .Add("/Ftp/u1/MyFiles/case.jpg", 0, "Normal", "u1")
        .Add("MyFiles/noslash.jpg", 0, "normal", "u1")
        .Add("/Ftp/u2/MyFiles/Video", 1, "normal", "u2");
  }
  std::vector<FileItem> rows;
  ASSERT_TRUE(zuutilcpp_readSharedFiles(shared.c_str(), rows));
  ASSERT_EQ(Names(rows), (std::vector<std::wstring>{L"Video", L"a.jpg"}));  // newest id first
  EXPECT_EQ(rows[0].userId, L"u2");
  EXPECT_EQ(rows[0].isDirectory, 1);
  EXPECT_EQ(rows[1].remotePath, L"MyFiles/a.jpg");
  EXPECT_EQ(rows[1].userId, L"u7");
  // The table says "normal", but the shared read does not hand the status on.
  EXPECT_TRUE(rows[1].status.IsEmpty());

  // The same path without a slash before MyFiles/ is read from file.db.
  { DbBuilder(db_).Add("MyFiles/noslash.jpg", 0); }
  ASSERT_TRUE(zuutilcpp_queryFiles(db_.c_str(), filedb::kAllRows, {}, rows));
  EXPECT_EQ(rows[0].remotePath, L"MyFiles/noslash.jpg");
}

TEST_F(FileDbReaderTest, MissingOrBrokenDatabaseIsNeverCreatedOrChanged) {
  // Two blank rows make it visible whether a failing call touches the caller's list.
  std::vector<FileItem> rows(2);
  const std::string missing = dir_ + "/none/file.db";
  EXPECT_FALSE(zuutilcpp_readAllFiles(missing.c_str(), rows));
  EXPECT_FALSE(zuutilcpp_queryFiles(missing.c_str(), filedb::kAllRows, {}, rows));
  EXPECT_FALSE(zuutilcpp_readSharedFiles(missing.c_str(), rows));
  EXPECT_EQ(zuutilcpp_queryCount(missing.c_str(), "SELECT 5", {}), 0);
  EXPECT_EQ(rows.size(), 2u) << "a missing copy leaves the list as it was";
  EXPECT_FALSE(fs::exists(dir_ + "/none"));

  // A folder exists but is no database; a file of garbage is no database.
  EXPECT_FALSE(zuutilcpp_queryFiles(dir_.c_str(), filedb::kAllRows, {}, rows));
  // Unlike a missing path, a path that exists but cannot be read as a database empties the list.
  EXPECT_TRUE(rows.empty());
  { std::ofstream(db_) << "this is not a database, just text that is long enough to be a header....."; }
  auto before = fs::file_size(db_);
  EXPECT_FALSE(zuutilcpp_queryFiles(db_.c_str(), filedb::kAllRows, {}, rows));
  // A failed count is 0 too, so a caller cannot tell it from a real count of nothing.
  EXPECT_EQ(zuutilcpp_queryCount(db_.c_str(), filedb::kFolderCount, {"a", "b"}), 0);
  EXPECT_EQ(fs::file_size(db_), before);
}

TEST_F(FileDbReaderTest, ConnectionsAreReadOnly) {
  { DbBuilder(db_).Add("/Ftp/u1/MyFiles/a.jpg", 0); }
  // With the file writable for its owner, the refusals below come from the way the reader opens it
  // and not from file permissions.
  chmod(db_.c_str(), 0644);
  std::vector<FileItem> rows;
  // A writing statement handed to the reader fails instead of changing the copy.
  EXPECT_FALSE(zuutilcpp_queryFiles(db_.c_str(),
                                    "DELETE FROM files_table RETURNING name, status, remotePath, size,"
                                    " addTime, createdTime, directory",
                                    {}, rows));
  // Had the insert run, the answer would be 7. The count of 1 after it shows that neither the
  // DELETE nor the INSERT changed the table.
  EXPECT_EQ(zuutilcpp_queryCount(db_.c_str(), "INSERT INTO files_table (name) VALUES ('x') RETURNING 7", {}), 0);
  EXPECT_EQ(zuutilcpp_queryCount(db_.c_str(), "SELECT COUNT(*) FROM files_table", {}), 1);
  // SQLite puts these files beside a database it writes to, so their absence shows that no write
  // was left half done.
  EXPECT_FALSE(fs::exists(db_ + "-journal"));
  EXPECT_FALSE(fs::exists(db_ + "-wal"));
}

// The two rows have ids 1 and 2. Sorted downwards the first value is 2, so later rows are ignored;
// no matching row and a statement that does not compile both give 0.
TEST_F(FileDbReaderTest, CountIsTheFirstColumnOfTheFirstRow) {
  { DbBuilder(db_).Add("/Ftp/u1/MyFiles/a.jpg", 0).Add("/Ftp/u1/MyFiles/b.jpg", 0); }
  EXPECT_EQ(zuutilcpp_queryCount(db_.c_str(), "SELECT COUNT(*) FROM files_table", {}), 2);
  EXPECT_EQ(zuutilcpp_queryCount(db_.c_str(), "SELECT id FROM files_table ORDER BY id DESC", {}), 2);
  EXPECT_EQ(zuutilcpp_queryCount(db_.c_str(), "SELECT id FROM files_table WHERE name = ?1", {"zzz"}), 0);
  EXPECT_EQ(zuutilcpp_queryCount(db_.c_str(), "SELECT id FROM files_table WHERE name = ?1", {"b.jpg"}), 2);
  EXPECT_EQ(zuutilcpp_queryCount(db_.c_str(), "SELEC nonsense", {}), 0);
}

// Folder and search texts with quotes, "%", "_" and "\" are values, never SQL,
// and match only themselves.
TEST_F(FileDbReaderTest, FolderAndSearchTextsMatchLiterally) {
  {
    DbBuilder b(db_);
    // Several names are near twins: a_b and axb, 100% and 1000, back\slash and backXslash. If "_",
    // "%" or "\" acted as a pattern character, the twin's file would be counted too.
    for (const char* folder : {"it's", "a_b", "axb", "100%", "1000", "x' OR '1'='1", "back\\slash", "backXslash"}) {
      std::string f = std::string("/Ftp/u1/MyFiles/") + folder;
      b.Add(f, 1).Add(f + "/in " + folder + ".txt", 0);
    }
  }
  struct Case {
    const wchar_t* folder;
    int children;
  } cases[] = {{L"MyFiles/it's", 1}, {L"MyFiles/a_b", 1},       {L"MyFiles/100%", 1},
               {L"MyFiles/x' OR '1'='1", 1}, {L"MyFiles/back\\slash", 1}, {L"MyFiles/nothing'", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << CStringA(c.folder).GetString());
    // The count and the page statement get the same two patterns, so both must agree on the
    // folder's direct children.
    DbValues child{filedb::ChildPattern(c.folder), filedb::DeeperPattern(c.folder)};
    EXPECT_EQ(zuutilcpp_queryCount(db_.c_str(), filedb::kFolderCount, child), c.children);
    std::vector<FileItem> rows;
    zuutilcpp_queryFiles(db_.c_str(), filedb::kFolderPage, {child[0], child[1], 0, 1000}, rows);
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.children));
    if (c.children) {
      // Position 0 means that the row's path begins with the folder asked for.
      EXPECT_EQ(rows[0].remotePath.Find(c.folder), 0);
    }
  }

  struct Search {
    const wchar_t* text;
    int hits;  // files and folders whose name contains the text, below MyFiles
  } searches[] = {{L"'", 4}, {L"_", 2}, {L"%", 2}, {L"\\", 2}, {L"' OR '1'='1", 2}, {L"A_B", 2}, {L"zz'z", 0}};
  // A folder's file repeats the folder's name, so a text found in one folder name gives 2 hits.
  // The single quote is in two folder names and gives 4. "A_B" finds a_b in spite of the case but
  // still not axb.
  for (const auto& s : searches) {
    SCOPED_TRACE(testing::Message() << CStringA(s.text).GetString());
    EXPECT_EQ(zuutilcpp_queryCount(db_.c_str(), filedb::kSearchCount,
                                   {filedb::ChildPattern(L"MyFiles"), filedb::ContainsPattern(s.text)}),
              s.hits);
  }
}

TEST(FileDbDir, KeptFolderOrTheUsersDefault) {
  char buf[256];
  zuutilcpp_getDBDir(buf, sizeof buf, "", "u1");
  EXPECT_STREQ(buf, "/sda1/Ftp/DB/u1");
  zuutilcpp_getDBDir(buf, sizeof buf, nullptr, "u1");
  EXPECT_STREQ(buf, "/sda1/Ftp/DB/u1");
  // The reply's leading /mnt is cut off. A reply too short to hold it, such as "/mn", gives an
  // empty text, which getDBDir answers with the user's default folder.
  std::string kept = zuutilcpp_dbDirFromReply("/mnt/sda1/Ftp/DB/u1");
  EXPECT_EQ(kept, "/sda1/Ftp/DB/u1");
  zuutilcpp_getDBDir(buf, sizeof buf, kept.c_str(), "u1");
  EXPECT_STREQ(buf, "/sda1/Ftp/DB/u1");
  EXPECT_EQ(zuutilcpp_dbDirFromReply(""), "");
  EXPECT_EQ(zuutilcpp_dbDirFromReply("/mn"), "");
  char small[8];
  // Eight bytes hold seven characters and the terminator, so a longer path is cut and still ends
  // properly.
  zuutilcpp_getDBDir(small, sizeof small, "/sda1/Ftp/DB/u1", "u1");
  EXPECT_STREQ(small, "/sda1/F");
}

// A started page counts as a whole one: 1001 rows give 1.001, so 2 pages. The float divisor
// matters, as integer division would already have cut 1001 / 1000 to 1.
TEST(FileDbCeil, PageCounts) {
  EXPECT_EQ(zuutilcpp_ceilf(0 / 1000.0f), 0.0f);
  EXPECT_EQ(zuutilcpp_ceilf(1000 / 1000.0f), 1.0f);
  EXPECT_EQ(zuutilcpp_ceilf(1001 / 1000.0f), 2.0f);
  EXPECT_EQ(zuutilcpp_ceilf(2500 / 1000.0f), 3.0f);
}

}  // namespace
