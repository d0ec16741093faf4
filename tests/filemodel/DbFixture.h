// Builds real SQLite copies of the box's databases (table files_table, the
// same in file.db and shared.db) for the file-model tests and the benchmark.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

class DbBuilder {
 public:
  explicit DbBuilder(const std::string& path) {
    std::filesystem::remove(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot create " + path);
    Exec("CREATE TABLE files_table (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT, name TEXT,"
         " status TEXT, remotePath TEXT, size TEXT, addTime TEXT, createdTime TEXT, directory INTEGER)");
    Exec("BEGIN");
    if (sqlite3_prepare_v2(db_,
                           "INSERT INTO files_table (user_id, name, status, remotePath, size, addTime,"
                           " createdTime, directory) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                           -1, &insert_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~DbBuilder() { Close(); }

  // One row; `path` is the full box path ("/Ftp/u1/MyFiles/..."), `name`
  // defaults to its last component.
  DbBuilder& Add(const std::string& path, int directory, const std::string& status = "normal",
                 const std::string& user = "u1", std::string name = std::string()) {
    if (name.empty()) name = path.substr(path.rfind('/') + 1);
    sqlite3_reset(insert_);
    Bind(1, user);
    Bind(2, name);
    Bind(3, status);
    Bind(4, path);
    Bind(5, "1024");
    Bind(6, "2026-01-02 03:04:05");
    Bind(7, "2025-12-31 23:59:59");
    sqlite3_bind_int(insert_, 8, directory);
    if (sqlite3_step(insert_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    return *this;
  }
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string e = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(e);
    }
  }
  void Close() {
    if (!db_) return;
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    Exec("COMMIT");
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  void Bind(int i, const std::string& v) { sqlite3_bind_text(insert_, i, v.c_str(), -1, SQLITE_TRANSIENT); }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

#include <cstdlib>

#include "DataPaths.h"

// Points the program's data folders at `home` (HOME, no XDG overrides) and
// builds them; the cache folder is then <home>/Documents/Vostrel-cache.
// Once per process: the data paths are fixed at start-up.
inline void UseScratchHome(const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  if (!InitDataPaths()) throw std::runtime_error("cannot build the data paths under " + home);
}
