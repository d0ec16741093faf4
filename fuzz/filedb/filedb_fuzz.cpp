// The reader of the box's file databases, on copies as a damaged or hostile
// box could send them.  Byte 0 chooses: odd, the rest is the database file
// itself; even, the rest gives the rows of a well-formed files_table (texts
// of any bytes, any column types) and the folder and search texts.  Every
// fixed statement runs; every kept row's path begins at "MyFiles/".
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../FuzzSupport.h"
#include "DataPaths.h"
#include "FileDbReader.h"

namespace {

std::string g_db;

void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// One column value: text, integer, real, blob or NULL.
void BindAny(sqlite3_stmt* st, int i, FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: {
      std::string t = in.ConsumeRandomLengthString(300);
      sqlite3_bind_text(st, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    }
    case 1: sqlite3_bind_int64(st, i, in.ConsumeIntegral<int64_t>()); break;
    case 2: sqlite3_bind_double(st, i, in.ConsumeFloatingPoint<double>()); break;
    case 3: {
      std::string t = in.ConsumeRandomLengthString(64);
      sqlite3_bind_blob(st, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    }
    default: sqlite3_bind_null(st, i);
  }
}

bool BuildRows(FuzzedDataProvider& in) {
  sqlite3* db = nullptr;
  if (sqlite3_open(g_db.c_str(), &db) != SQLITE_OK) return false;
  Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
  Exec(db, "CREATE TABLE files_table (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT, name TEXT,"
           " status TEXT, remotePath TEXT, size TEXT, addTime TEXT, createdTime TEXT, directory INTEGER)");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO files_table (user_id, name, status, remotePath, size, addTime, createdTime,"
                     " directory) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                     -1, &st, nullptr);
  Exec(db, "BEGIN");
  const int rows = in.ConsumeIntegralInRange<int>(0, 40);
  for (int r = 0; r < rows && in.remaining_bytes() > 0; r++) {
    sqlite3_reset(st);
    BindAny(st, 1, in);
    BindAny(st, 2, in);
    if (in.ConsumeBool()) sqlite3_bind_text(st, 3, "normal", -1, SQLITE_STATIC);
    else BindAny(st, 3, in);
    // Mostly paths of the usual shape, so that rows get through the filters.
    if (in.ConsumeBool()) {
      std::string p = "/FTP/u1/MyFiles/" + in.ConsumeRandomLengthString(200);
      sqlite3_bind_text(st, 4, p.data(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
    } else {
      BindAny(st, 4, in);
    }
    for (int c = 5; c <= 8; c++) BindAny(st, c, in);
    sqlite3_step(st);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(st);
  sqlite3_close(db);
  return true;
}

void CheckRows(const std::vector<FileItem>& rows) {
  for (const FileItem& f : rows)
    if (f.remotePath.Left(8) != L"MyFiles/") abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_db = fuzz::ScratchFolder("filedb_fuzz", true) + "/file.db";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  unlink(g_db.c_str());
  FuzzedDataProvider in(data + 1, size - 1);
  std::string folder = "MyFiles", text = "a";
  if (data[0] & 1) {
    fuzz::WriteFile(g_db, data + 1, size - 1);
  } else {
    folder = in.ConsumeRandomLengthString(100);
    text = in.ConsumeRandomLengthString(100);
    if (!BuildRows(in)) return 0;
  }
  const char* path = g_db.c_str();
  const CString wideFolder = CharToCStringW(folder.c_str(), 1), wideText = CharToCStringW(text.c_str(), 1);
  const std::string child = filedb::ChildPattern(wideFolder), deeper = filedb::DeeperPattern(wideFolder);
  const std::string contains = filedb::ContainsPattern(wideText);

  std::vector<FileItem> rows;
  zuutilcpp_readAllFiles(path, rows);
  CheckRows(rows);
  zuutilcpp_queryFiles(path, filedb::kFolderPage, {child, deeper, 0, 50}, rows);
  CheckRows(rows);
  zuutilcpp_queryFilesInOrder(path, filedb::kSearchRows, {child, contains, 1, 20}, rows);
  CheckRows(rows);
  for (const char* sql : {filedb::kRecycleBin, filedb::kTrashedFiles}) {
    zuutilcpp_queryFilesInOrder(path, sql, {}, rows);
    CheckRows(rows);
  }
  zuutilcpp_queryFiles(path, filedb::kRecycleSearch, {contains}, rows);
  CheckRows(rows);
  zuutilcpp_queryCount(path, filedb::kFolderCount, {child, deeper});
  zuutilcpp_queryCount(path, filedb::kSearchCount, {child, contains});
  if (zuutilcpp_readSharedFiles(path, rows)) CheckRows(rows);
  return 0;
}
