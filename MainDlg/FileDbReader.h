// Reader of the local copies of the box's file databases (file.db, shared.db).
//
// The box keeps its catalogue in two SQLite databases (table files_table) and
// the program fetches copies into the cache folder; this module is the only
// code that opens them.  Every call opens its own read-only connection, runs
// one fixed statement with its values bound as parameters, turns the rows into
// FileItem records and closes the connection.  It never writes, and it never
// creates a database that is missing.  UI thread only; no state of its own.
//
// Paths are UTF-8 texts naming a local database file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FileItem.h"

// One value bound to a statement placeholder (?1, ?2, ... in order).
struct DbValue {
  enum Kind { kText, kInt };
  Kind kind = kText;
  std::string text;   // UTF-8
  int64_t number = 0;

  DbValue(const char* t) : kind(kText), text(t ? t : "") {}
  DbValue(std::string t) : kind(kText), text(std::move(t)) {}
  DbValue(const CString& t) : kind(kText), text(CStringA(t).GetString()) {}
  DbValue(int n) : kind(kInt), number(n) {}
  DbValue(int64_t n) : kind(kInt), number(n) {}
};
using DbValues = std::vector<DbValue>;

// The fixed statements.  Each selects the seven file.db columns
//   name, status, remotePath, size, addTime, createdTime, directory
// (or, for the counts, one count).  LIKE patterns are built by the helpers
// below and always use '\' as their escape character.
namespace filedb {
extern const char* const kAllRows;          // no parameters; table order
extern const char* const kSharedRows;       // user_id + the seven; id descending
// ?1 child pattern, ?2 deeper pattern of the folder (direct children only).
extern const char* const kFolderCount;
// ?1 child, ?2 deeper, ?3 offset, ?4 limit; id descending.
extern const char* const kFolderPage;       // also the visible-range query
extern const char* const kRecycleBin;       // no parameters; table order
extern const char* const kTrashedFiles;     // no parameters; table order
extern const char* const kRecycleSearch;    // ?1 contains pattern of the text
// ?1 child pattern of the folder, ?2 contains pattern of the text.
extern const char* const kSearchCount;
// ?1 child, ?2 contains, ?3 offset, ?4 limit; id descending.
extern const char* const kSearchRows;

// Escapes "\", "%" and "_" so that LIKE matches them literally.
std::string EscapeLike(const std::string& text);
// "/FTP/%/" + folder + "/%": every row at any depth below the folder.
std::string ChildPattern(const CString& folder);
// "/FTP/%/" + folder + "/%/%": rows two or more levels below the folder.
std::string DeeperPattern(const CString& folder);
// "%" + text + "%".
std::string ContainsPattern(const CString& text);

// The local copy `name` ("file.db", "shared.db") in the cache folder; empty
// while the data paths are not built, so that nothing is read from or
// deleted in the root folder.
std::string LocalCopyPath(const char* name);
}  // namespace filedb

// All rows of a file.db copy: folders first, then files, each group in the
// reverse of the table's order.  True when at least one row was kept.  A
// missing file returns false and leaves `out` as it was; otherwise `out` is
// emptied first.
bool zuutilcpp_readAllFiles(const char* dbPath, std::vector<FileItem>& out);

// Runs `sql` (the seven file.db columns) with `values` bound.  Folders first
// in the statement's order, then files in the statement's order.  Rows whose
// remotePath holds no "MyFiles/" are dropped; the others are cut to begin at
// it.  Result and `out` as for zuutilcpp_readAllFiles.
bool zuutilcpp_queryFiles(const char* dbPath, const char* sql, const DbValues& values,
                          std::vector<FileItem>& out);
// As zuutilcpp_queryFiles, every row in the statement's order.
bool zuutilcpp_queryFilesInOrder(const char* dbPath, const char* sql, const DbValues& values,
                                 std::vector<FileItem>& out);

// The integer in the first column of the first row; 0 when the file is
// missing, the open or the statement fails, or there is no row.
int zuutilcpp_queryCount(const char* dbPath, const char* sql, const DbValues& values);

// The rows of a shared.db copy whose status is exactly "normal" and whose
// remotePath holds "/MyFiles/", newest id first; owner in userId, status left
// empty, remotePath from that "MyFiles/" on.
bool zuutilcpp_readSharedFiles(const char* dbPath, std::vector<FileItem>& out);

// The rows of the cache folder's shared.db (as zuutilcpp_readSharedFiles)
// whose owner equals `user` exactly.
std::vector<FileItem> zuutilcpp_getSharedFilesOfUser(const CString& user);

// The box's database folder: `keptDir` (the "user_db_dir" reply without its
// leading "/mnt", kept by the main window) when not empty, else
// "/sda1/Ftp/DB/" + `userId`.  Writes at most size-1 bytes and a NUL.
void zuutilcpp_getDBDir(char* buffer, size_t size, const char* keptDir, const char* userId);
// The folder text to keep from a "user_db_dir" reply value: the value
// without its first four characters ("/mnt"); empty for a shorter value.
std::string zuutilcpp_dbDirFromReply(const char* value);

// Single-precision ceiling; the file-list model's page count.
float zuutilcpp_ceilf(float value);
