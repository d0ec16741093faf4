// CTreeViewSpace's fetches of the box's databases (file.db, shared.db).
#include <sys/stat.h>

#include <cstdio>

#include "DataPaths.h"
#include "FileListModel.h"
#include "LanRouting.h"
#include "Log.h"

namespace {

TransferStarter& Starter() {
  static TransferStarter starter;
  return starter;
}

std::string FetchDir() { return std::string(GetCacheDir()) + "/dbfetch"; }

TransferId Fetch(uint64_t tag, const char* name, const char* remoteTail, TransferId* current) {
  if (*current) {
    // The caller's id is zeroed before the stop, so an end reported during the stop no longer
    // matches it.
    TransferId old = *current;
    *current = 0;  // its end, "stopped", is no longer this fetch's
    transfer_stop(old);
  }
  std::string dir = FetchDir();
  // The result is ignored because the folder usually exists already. Only the last level is made,
  // so the cache folder must be there.
  mkdir(dir.c_str(), 0700);
  std::string fetched = CTreeViewSpace::FetchedDbPath(name);
  // Drops what an earlier fetch left under this name, so old bytes do not pass for the new
  // fetch's.
  std::remove(fetched.c_str());
  char db[128];
  zuutilcpp_getDBDir(db);
  TransferRequest req;
  req.owner = XFER_OWNER_DB_FETCH;
  req.kind = XFER_DOWNLOAD;
  req.road = XFER_ROAD_AUTO;
  // The tail may climb: "/sda1/Ftp/DB/u1" with "/../SHARED/shared.db" leads to
  // "/sda1/Ftp/DB/SHARED/shared.db".
  req.remote = std::string(db) + remoteTail;
  req.local = fetched;
  req.tag = tag;
  *current = StartOwnedTransfer(req);
  WriteLog(0, "CTreeViewSpace", "fetch %s from %s: transfer %llu", name, req.remote.c_str(),
           static_cast<unsigned long long>(*current));
  return *current;
}

}  // namespace

void SetTransferStarter(TransferStarter starter) { Starter() = std::move(starter); }

TransferId StartOwnedTransfer(const TransferRequest& request) {
  // An installed starter replaces the transfer layer entirely, and its return value is kept as the
  // transfer id.
  if (Starter()) return Starter()(request);
  return transfer_start(request);
}

std::string CTreeViewSpace::FetchedDbPath(const char* name) { return FetchDir() + "/" + name; }

TransferId CTreeViewSpace::RefreshFileDB() { return Fetch(kFetchTagFileDb, "file.db", "/file.db", &m_fileDbFetch); }

TransferId CTreeViewSpace::RefreshSharedDB() {
  return Fetch(kFetchTagSharedDb, "shared.db", "/../SHARED/shared.db", &m_sharedDbFetch);
}

// Takes a tag, not an id, so the caller must already have matched the end to the current fetch.
// Any tag other than the file.db one counts as shared.db.
bool CTreeViewSpace::EndDbFetch(uint64_t tag, bool success) {
  (tag == kFetchTagFileDb ? m_fileDbFetch : m_sharedDbFetch) = 0;
  if (!success) return false;
  const char* name = tag == kFetchTagFileDb ? "file.db" : "shared.db";
  std::string fetched = FetchedDbPath(name);
  std::string local = tag == kFetchTagFileDb ? FileDbPath() : SharedDbPath();
  // The download went to its own folder, so the local copy stays whole until this rename replaces
  // it in one step; if the rename fails, the old copy remains.
  if (std::rename(fetched.c_str(), local.c_str()) != 0) {
    WriteLog(2, "CTreeViewSpace", "the fetched %s cannot replace the local copy", name);
    return false;
  }
  return true;
}

void CTreeViewSpace::StopDbFetches() {
  // Goes through pointers so that the members themselves are cleared, each before its transfer is
  // stopped.
  for (TransferId* id : {&m_fileDbFetch, &m_sharedDbFetch}) {
    TransferId old = *id;
    *id = 0;
    if (old) transfer_stop(old);
  }
}
