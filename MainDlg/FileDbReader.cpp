#include "FileDbReader.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "DataPaths.h"

namespace filedb {

#define VT_FILE_COLUMNS "name, status, remotePath, size, addTime, createdTime, directory"
#define VT_DIRECT_CHILD "remotePath LIKE ?1 ESCAPE '\\' AND remotePath NOT LIKE ?2 ESCAPE '\\'"

const char* const kAllRows = "SELECT " VT_FILE_COLUMNS " FROM files_table";
const char* const kSharedRows =
    "SELECT user_id, " VT_FILE_COLUMNS " FROM files_table ORDER BY id DESC";
const char* const kFolderCount =
    "SELECT COUNT(*) FROM files_table WHERE status = 'normal' AND " VT_DIRECT_CHILD;
const char* const kFolderPage =
    "SELECT " VT_FILE_COLUMNS " FROM files_table WHERE status = 'normal' AND " VT_DIRECT_CHILD
    " ORDER BY id DESC LIMIT ?4 OFFSET ?3";
// A NULL status is not "normal" either, so IS NOT rather than <>.
const char* const kRecycleBin =
    "SELECT " VT_FILE_COLUMNS " FROM files_table WHERE status IS NOT 'normal'";
const char* const kTrashedFiles =
    "SELECT " VT_FILE_COLUMNS " FROM files_table WHERE status IS NOT 'normal' AND directory = 0";
const char* const kRecycleSearch =
    "SELECT " VT_FILE_COLUMNS " FROM files_table WHERE status IS NOT 'normal'"
    " AND name LIKE ?1 ESCAPE '\\'";
const char* const kSearchCount =
    "SELECT COUNT(*) FROM files_table WHERE status = 'normal'"
    " AND remotePath LIKE ?1 ESCAPE '\\' AND name LIKE ?2 ESCAPE '\\'";
const char* const kSearchRows =
    "SELECT " VT_FILE_COLUMNS " FROM files_table WHERE status = 'normal'"
    " AND name LIKE ?2 ESCAPE '\\' AND remotePath LIKE ?1 ESCAPE '\\'"
    " ORDER BY id DESC LIMIT ?4 OFFSET ?3";

#undef VT_DIRECT_CHILD
#undef VT_FILE_COLUMNS

std::string EscapeLike(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

static std::string Utf8(const CString& text) { return CStringA(text).GetString(); }

std::string ChildPattern(const CString& folder) { return "/FTP/%/" + EscapeLike(Utf8(folder)) + "/%"; }
std::string DeeperPattern(const CString& folder) { return "/FTP/%/" + EscapeLike(Utf8(folder)) + "/%/%"; }
std::string ContainsPattern(const CString& text) { return "%" + EscapeLike(Utf8(text)) + "%"; }

std::string LocalCopyPath(const char* name) {
  const char* cache = GetCacheDir();
  return cache && *cache ? std::string(cache) + "/" + name : std::string();
}

}  // namespace filedb

namespace {

// Diagnostic lines of the reader (the program's own, on standard output).
const char kOpenFailed[] = "打开数据库连接失败";
const char kStatementFailed[] = "查询语句有问题";

bool PathExists(const char* path) {
  struct stat st;
  return path && *path && ::stat(path, &st) == 0;
}

CString Widen(std::string_view text);

// One read-only connection and one prepared statement; closes both on scope exit.
class Query {
 public:
  // False (with the diagnostic line written) when the open, the prepare or a
  // bind fails.
  bool Open(const char* path, const char* sql, const DbValues& values) {
    // Read-only: a copy being replaced by a transfer is never written, and a
    // missing file is never created.
    int rc = sqlite3_open_v2(path, &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::printf("%s\n", kOpenFailed);
      std::fprintf(stderr, "-> filedb: open %s: %s\n", path, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
      return false;
    }
    // Each statement reads the table once; a small page cache spares every
    // short-lived connection from growing a fresh 2 MB one.
    sqlite3_exec(db_, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK || !stmt_ || !Bind(values)) {
      std::printf("%s\n", kStatementFailed);
      std::fprintf(stderr, "-> filedb: statement on %s: %s\n", path, sqlite3_errmsg(db_));
      return false;
    }
    return true;
  }
  // True while a row is ready; a step error ends the rows (and is reported),
  // keeping the rows read before it.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
      std::printf("%s\n", kStatementFailed);
      std::fprintf(stderr, "-> filedb: step: %s\n", sqlite3_errmsg(db_));
    }
    return false;
  }
  // A column's UTF-8 bytes, valid until the next step; empty for NULL.
  std::string_view View(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    if (!t) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, col));
  }
  CString Text(int col) const { return Widen(View(col)); }
  int Int(int col) const { return sqlite3_column_int(stmt_, col); }
  ~Query() {
    sqlite3_finalize(stmt_);
    sqlite3_close_v2(db_);
  }

 private:
  bool Bind(const DbValues& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      const DbValue& v = values[i];
      int idx = static_cast<int>(i) + 1;
      int rc = v.kind == DbValue::kInt
                   ? sqlite3_bind_int64(stmt_, idx, v.number)
                   : sqlite3_bind_text(stmt_, idx, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) return false;
    }
    return true;
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Wide text of UTF-8 bytes.  Most names and paths are ASCII, which widens
// byte for byte; any other text goes through the UTF-8 decoder.
CString Widen(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    CString s;
    std::copy(text.begin(), text.end(), s.GetBufferSetLength(static_cast<int>(text.size())));
    return s;
  }
  return CString(std::string(text).c_str());
}

// Builds a FileItem from the seven file.db columns starting at `first`.
// False when the row's remote path holds no `marker` ("MyFiles/" for file.db,
// "/MyFiles/" for shared.db); the kept path begins at that "MyFiles/".
bool ReadFileColumns(const Query& q, int first, std::string_view marker, FileItem& item) {
  std::string_view path = q.View(first + 2);
  size_t at = path.find(marker);
  if (at == std::string_view::npos) return false;
  if (marker[0] == '/') ++at;
  item.name = q.Text(first + 0);
  item.status = q.Text(first + 1);
  item.remotePath = Widen(path.substr(at));
  item.size = q.Text(first + 3);
  item.addTime = q.Text(first + 4);
  item.createdTime = q.Text(first + 5);
  item.isDirectory = q.Int(first + 6);
  return true;
}

enum class Placement {
  kFoldersFirst,          // folders, then files, each in arrival order
  kFoldersFirstReversed,  // folders, then files, each group reversed
  kInOrder,               // arrival order
};

bool ReadFileRows(const char* path, const char* sql, const DbValues& values, Placement placement,
                  std::vector<FileItem>& out) {
  if (!PathExists(path)) return false;
  out.clear();
  Query q;
  if (!sql || !q.Open(path, sql, values)) return false;
  std::vector<FileItem> folders, files;
  std::vector<FileItem>& folderList = placement == Placement::kInOrder ? out : folders;
  std::vector<FileItem>& fileList = placement == Placement::kInOrder ? out : files;
  while (q.Step()) {
    // Built in place at the end of its list; taken back when the row is dropped.
    std::vector<FileItem>& list = q.Int(6) != 0 ? folderList : fileList;
    if (!ReadFileColumns(q, 0, "MyFiles/", list.emplace_back())) list.pop_back();
  }
  if (placement == Placement::kFoldersFirstReversed) {
    std::reverse(folders.begin(), folders.end());
    std::reverse(files.begin(), files.end());
  }
  if (placement != Placement::kInOrder) {
    out = std::move(folders);
    out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  }
  return !out.empty();
}

}  // namespace

bool zuutilcpp_readAllFiles(const char* dbPath, std::vector<FileItem>& out) {
  return ReadFileRows(dbPath, filedb::kAllRows, {}, Placement::kFoldersFirstReversed, out);
}

bool zuutilcpp_queryFiles(const char* dbPath, const char* sql, const DbValues& values,
                          std::vector<FileItem>& out) {
  return ReadFileRows(dbPath, sql, values, Placement::kFoldersFirst, out);
}

bool zuutilcpp_queryFilesInOrder(const char* dbPath, const char* sql, const DbValues& values,
                                 std::vector<FileItem>& out) {
  return ReadFileRows(dbPath, sql, values, Placement::kInOrder, out);
}

int zuutilcpp_queryCount(const char* dbPath, const char* sql, const DbValues& values) {
  if (!PathExists(dbPath) || !sql) return 0;
  Query q;
  if (!q.Open(dbPath, sql, values)) return 0;
  return q.Step() ? q.Int(0) : 0;
}

bool zuutilcpp_readSharedFiles(const char* dbPath, std::vector<FileItem>& out) {
  if (!PathExists(dbPath)) return false;
  out.clear();
  Query q;
  if (!q.Open(dbPath, filedb::kSharedRows, {})) return false;
  while (q.Step()) {
    if (q.View(2) != "normal") continue;
    FileItem item;
    if (!ReadFileColumns(q, 1, "/MyFiles/", item)) continue;
    item.status.Empty();
    item.userId = q.Text(0);
    out.push_back(std::move(item));
  }
  return !out.empty();
}

std::vector<FileItem> zuutilcpp_getSharedFilesOfUser(const CString& user) {
  std::vector<FileItem> rows, mine;
  zuutilcpp_readSharedFiles(filedb::LocalCopyPath("shared.db").c_str(), rows);
  for (auto& r : rows)
    if (r.userId == user) mine.push_back(std::move(r));
  return mine;
}

void zuutilcpp_getDBDir(char* buffer, size_t size, const char* keptDir, const char* userId) {
  if (!buffer || size == 0) return;
  if (keptDir && *keptDir)
    std::snprintf(buffer, size, "%s", keptDir);
  else
    std::snprintf(buffer, size, "/sda1/Ftp/DB/%s", userId ? userId : "");
}

std::string zuutilcpp_dbDirFromReply(const char* value) {
  if (!value || std::strlen(value) <= 4) return std::string();
  return std::string(value + 4);
}

float zuutilcpp_ceilf(float value) { return std::ceil(value); }
