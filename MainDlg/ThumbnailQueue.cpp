/*
 * Fetches missing thumbnails from the box one at a time and chooses the icons the tiles show. A
 * view change or scroll refills the queue, FetchHead starts the first entry, and the entry leaves
 * the queue when its transfer ends, which starts the next. Transfer events only enter a locked
 * inbox and call the wake function; OnTransferEvents must then be called to handle them. The queue
 * and the in-flight marks have no lock, so their methods belong on one thread.
 */
#include "ThumbnailQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FileDbReader.h"
#include "FileKind.h"
#include "FileListModel.h"
#include "LanRouting.h"
#include "Log.h"
#include "Validators.h"
#include "ZuCmd.h"

namespace {

// Append leaves out an entry whose box path is longer than this.
constexpr size_t kMaxTransferText = 1023;  // bytes of a text handed to the transfer layer
const char kTag[] = "CTreeViewSpace";
const wchar_t kNormal[] = L"normal";
const wchar_t kInTrash[] = L"inTrash";

bool IsImageOrVideo(const FileItem& row) {
  if (row.isDirectory == 1) return false;
  int kind = GetFileKind(CStringA(row.name).GetString());
  return kind == kFileKindImage || kind == kFileKindVideo;
}

bool HasLocalFile(const CString& path) { return IsFileExist(path.GetString()); }

// Inside `top` at any depth.
bool IsBelow(const CString& path, const CString& top) {
  // The character after the prefix must be a slash, so "/a/bc" is not below "/a/b", and a path is
  // not below itself.
  const auto& p = path.str();
  const auto& t = top.str();
  return p.size() > t.size() && p.compare(0, t.size(), t) == 0 && p[t.size()] == L'/';
}

int Slashes(const CString& s) { return static_cast<int>(std::count(s.str().begin(), s.str().end(), L'/')); }

// The thumbnail when it exists locally, else the big icon of the kind.
void SetFileIcons(FileItem& row) {
  CString local = GetLocalThumbnailPath(row);
  // The icon text is either a local file path or a skin name.
  row.bigIcon = !local.IsEmpty() && HasLocalFile(local) ? local : GetBigFileIconSkin(row.name);
}

const wchar_t* NamedFolderIcon(const CString& name) {
  static const struct {
    const wchar_t* name;
    const wchar_t* icon;
  } kNamed[] = {
      {L"BackUp", L"skin_file_icon_b_backupfoldertype"}, {L"Doc", L"skin_file_icon_b_docfoldertype"},
      {L"Audio", L"skin_file_icon_b_musicfoldertype"},   {L"Video", L"skin_file_icon_b_videofoldertype"},
      {L"Image", L"skin_file_icon_b_imgfoldertype"},
  };
  for (const auto& n : kNamed)
    if (name == n.name) return n.icon;
  return L"skin_file_icon_b_foldertype";
}

}  // namespace

CThumbnailQueue::CThumbnailQueue(CTreeViewSpace& model, Transport transport)
    : model_(model), transport_(std::move(transport)), inbox_(std::make_shared<Inbox>()) {
  if (transport_.setSink) {
    // The sink holds the inbox weakly, so an event that arrives after the queue is destroyed finds
    // no inbox and is dropped instead of touching freed memory.
    std::weak_ptr<Inbox> weak = inbox_;
    transport_.setSink([weak](const TransferEvent& e) {
      auto inbox = weak.lock();
      if (!inbox) return;
      std::function<void()> wake;
      {
        std::lock_guard<std::mutex> lk(inbox->mu);
        inbox->events.push_back(e);
        // Copied under the lock but called after it is released, so the wake function may itself
        // enter OnTransferEvents or SetWake without a deadlock.
        wake = inbox->wake;
      }
      if (wake) wake();
    });
  }
}

CThumbnailQueue::~CThumbnailQueue() {
  // The sink is removed before the stop, so the end of the stopped transfer is not reported to a
  // queue that is going away.
  if (transport_.setSink) transport_.setSink(TransferSink());
  if (inFlight_ && transport_.stop) transport_.stop(inFlight_);
}

void CThumbnailQueue::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lk(inbox_->mu);
  inbox_->wake = std::move(wake);
}

std::string CThumbnailQueue::DbFolder() const {
  if (!dbFolder_.empty()) return dbFolder_;
  char buf[128] = {};
  zuutilcpp_getDBDir(buf);
  return buf;
}

CString CThumbnailQueue::UserId() const {
  if (!userId_.IsEmpty()) return userId_;
  const char* u = zup2p_if_get_user();
  return CString(u ? u : "");
}

// Queues a row only if it is an image or video whose thumbnail is not on disk yet. It starts
// nothing: callers append all their rows and then call FetchHead. The same thumbnail may be queued
// twice; HandleEvent removes both entries when it ends.
void CThumbnailQueue::Append(const FileItem& row, ThumbnailForm form, const char* logFormat) {
  if (!IsImageOrVideo(row)) return;
  auto paths = GetThumbnailPaths(row, form);
  if (!paths) return;  // a name that would leave the thumbnail folder
  if (HasLocalFile(paths->localPath)) return;
  const std::string remote = DbFolder() + "/" + CStringA(paths->boxEntry).GetString();
  if (remote.size() > kMaxTransferText) return;
  WriteLog(0, kTag, logFormat, CStringA(paths->boxEntry).GetString());
  queue_.push_back({paths->boxEntry, paths->localPath});
}

void CThumbnailQueue::FetchHead() {
  // One at a time: a fetch in flight is let finish (a thumbnail is small;
  // stopping and starting one per scroll step costs more than it saves),
  // and its end asks for the head.  Only Stop cuts it short.
  if (queue_.empty() || inFlight_) return;
  // The head stays in the queue while it is fetched, and HandleEvent removes it at the end.
  const Entry& head = queue_.front();
  MakeThumbnailFolder(head.localPath);
  TransferRequest r;
  r.owner = XFER_OWNER_THUMBNAILS;
  r.kind = XFER_DOWNLOAD;
  r.road = XFER_ROAD_AUTO;
  r.remote = DbFolder() + "/" + CStringA(head.boxEntry).GetString();
  r.local = CStringA(head.localPath).GetString();
  r.tag = ++tag_;
  TransferId id = transport_.start ? transport_.start(r) : 0;
  if (id == 0) {
    // A missing start function counts as a refusal too. The entry stays at the head, so nothing is
    // lost.
    refused_ = true;  // asked again when a transfer ends, or on Retry
    return;
  }
  refused_ = false;
  fetched_ = true;
  inFlight_ = id;
  // Remembered apart from the queue, because a scroll may refill the queue before this transfer
  // ends.
  inFlightLocal_ = head.localPath;
}

void CThumbnailQueue::Retry() {
  if (refused_ && !inFlight_) FetchHead();
}

// Replaces the waiting entries with those of the new range, while a transfer already in flight
// goes on. The rows come from the trash, the private list, the model's rows or the file database,
// depending on the view and on what the model holds.
void CThumbnailQueue::DownloadThumbnails(int view, int first, int end) {
  WriteLog(0, kTag, "DownloadThumbnails viewType=%d  startPos = %d, endPos= %d", view, first, end);
  queue_.clear();
  refused_ = false;
  first = std::max(0, first);
  if (view == CTreeViewSpace::kViewRecycleBin) {
    std::vector<FileItem> rows = model_.QueryTrashFiles();
    if (!rows.empty()) DownloadRecycleImg(rows, first, end);
    else FetchHead();
    return;
  }
  // The private views queue their whole list; the range is only logged.
  if (view >= 13 && view <= 17) {
    DownloadThumbnailsImg(model_.GetList(), view, first, end);
    return;
  }
  std::vector<FileItem> rows;
  const FileRowList& shown = model_.ItemList();
  const CString& folder = model_.GetCurrentFolder();
  // The rows on screen are the model's rows of that range, unless the model
  // still holds another folder (the main window asks before it loads).
  if (first < static_cast<int>(shown.size()) &&
      (folder.IsEmpty() || IsBelow(shown.Text(first, FileRowList::kRemotePath), folder))) {
    const int stop = std::min(end, static_cast<int>(shown.size()));
    for (int i = first; i < stop; ++i) rows.push_back(shown[i]);
  } else if (end > first) {
    // Reads one page by offset and row count: first 40 and end 60 ask for 20 rows from row 40.
    // Rows that are not "normal" are dropped afterwards, so fewer may remain.
    zuutilcpp_queryFiles(CTreeViewSpace::FileDbPath().c_str(), filedb::kFolderPage,
                         {filedb::ChildPattern(folder), filedb::DeeperPattern(folder), first, end - first}, rows);
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const FileItem& r) { return r.status != kNormal; }),
               rows.end());
  }
  if (!rows.empty()) DownloadThumbnailsImg(rows, view, first, end);
  else FetchHead();
}

// Expects rows already cut to the range; first and end only go to the log.
void CThumbnailQueue::DownloadThumbnailsImg(const std::vector<FileItem>& rows, int view, int first, int end) {
  int count = 0;
  for (const auto& r : rows) count += IsImageOrVideo(r);
  WriteLog(0, kTag, "DownloadThumbnailsImg astrNewData count = %d  startPos = %d, endPos= %d", count, first, end);
  for (const auto& r : rows)
    Append(r, view > 12 ? kThumbnailPrivate : ThumbnailFormOf(r), "DownloadThumbnailsImg pszFileName=%s");
  FetchHead();
}

void CThumbnailQueue::DownloadRecycleImg(const std::vector<FileItem>& rows, int first, int end) {
  // The range counts trashed files only, so folders are filtered out first: with a folder, A and
  // B, the range 0 to 1 means A.
  std::vector<const FileItem*> trashed;
  for (const auto& r : rows)
    if (r.isDirectory != 1 && r.status == kInTrash) trashed.push_back(&r);
  const int stop = std::min(static_cast<int>(trashed.size()), end);
  for (int i = std::max(0, first); i < stop; ++i)
    Append(*trashed[i], kThumbnailOwn, "DownloadRecycleImg  pszFileName=%s");
  FetchHead();
}

void CThumbnailQueue::DownloadShareDirThumbnails() {
  queue_.clear();
  refused_ = false;
  for (const auto& r : model_.ItemList()) Append(r, kThumbnailShared, "DownloadShareThumbnails  pszFileName=%s");
  FetchHead();
}

void CThumbnailQueue::DownloadShareThumbnails(int all) {
  std::vector<FileItem> rows;
  zuutilcpp_readSharedFiles(CTreeViewSpace::SharedDbPath().c_str(), rows);
  queue_.clear();
  refused_ = false;
  const CString me = UserId();
  for (const auto& r : rows) {
    if (!IsImageOrVideo(r)) continue;
    auto paths = GetThumbnailPaths(r, kThumbnailShared);
    if (!paths || HasLocalFile(paths->localPath)) continue;
    // With `all` zero, another owner's missing thumbnail is logged but not queued.
    if (all || r.userId == me) Append(r, kThumbnailShared, "DownloadShareThumbnails  pszFileName=%s");
    else WriteLog(0, kTag, "DownloadShareThumbnails  pszFileName=%s", CStringA(paths->boxEntry).GetString());
  }
  FetchHead();
}

// Gives up the head entry without waiting for it. If a transfer is in flight, the next one starts
// only when that ends.
void CThumbnailQueue::DownloadNextThumbnail() {
  if (queue_.empty()) return;
  queue_.pop_front();
  Advance();
}

void CThumbnailQueue::Advance() {
  if (!queue_.empty()) {
    FetchHead();
    return;
  }
  // The drained callback runs once per run of fetches, and not if no transfer was started. The
  // flag is cleared before the call so that a callback which starts new downloads keeps its own
  // mark.
  if (fetched_ && !inFlight_) {
    fetched_ = false;
    if (drained_) drained_();
  }
}

void CThumbnailQueue::StopThumbsDownload() {
  queue_.clear();
  refused_ = false;
  fetched_ = false;
  trailing_ = false;
  if (inFlight_) {
    TransferId id = inFlight_;
    // Cleared before the stop, so a late end event of this transfer no longer matches and cannot
    // advance a newer queue.
    inFlight_ = 0;
    if (transport_.stop) transport_.stop(id);
  }
  WriteLog(0, kTag, "StopThumbsDownload");
}

void CThumbnailQueue::OnTransferEvents() {
  std::vector<TransferEvent> events;
  {
    std::lock_guard<std::mutex> lk(inbox_->mu);
    // Taking the whole batch under the lock lets the events be handled without it; those arriving
    // meanwhile wait for the next call.
    events.swap(inbox_->events);
  }
  for (const auto& e : events) HandleEvent(e);
}

void CThumbnailQueue::HandleEvent(const TransferEvent& e) {
  if (e.kind == XFER_EVT_RETRY) {  // the layer is free again after refusing us
    Retry();
    return;
  }
  const bool final = e.kind == XFER_EVT_DONE || e.kind == XFER_EVT_FAILED;
  if (!final) return;
  if (e.owner != XFER_OWNER_THUMBNAILS || inFlight_ == 0 || e.id != inFlight_) {
    // Another transfer ended (one we stopped, or another owner's): a head
    // that was refused may go now.
    Retry();
    return;
  }
  // Must be cleared before Advance, since FetchHead does nothing while a transfer is in flight. A
  // failed entry is dropped like a finished one and is tried again only after a refill.
  inFlight_ = 0;
  if (e.kind == XFER_EVT_FAILED && e.reason != "already_exists" && !e.local.empty())
    std::remove(e.local.c_str());  // no half thumbnail is taken for a whole one
  // That entry is done, wherever a refill (a scroll) has put it meanwhile.
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [this](const Entry& q) { return q.localPath == inFlightLocal_; }),
               queue_.end());
  Advance();
}

// Acts at once when kScrollQuietMs has passed since the last scroll that acted. Otherwise it keeps
// only the newest range and returns true, meaning OnScrollQuiet has to be called later to load it.
// Parked scrolls do not move the time mark, so steady scrolling still loads once per period.
bool CThumbnailQueue::OnTileScroll(int view, int first, int end, int64_t nowMs) {
  if (nowMs - lastActingScroll_ > kScrollQuietMs - 1) {
    lastActingScroll_ = nowMs;
    trailing_ = false;
    DownloadThumbnails(view, first, end);
    return false;
  }
  trailing_ = true;
  trailingView_ = view;
  trailingFirst_ = first;
  trailingEnd_ = end;
  return true;
}

void CThumbnailQueue::OnScrollQuiet() {
  if (!trailing_) return;
  trailing_ = false;
  DownloadThumbnails(trailingView_, trailingFirst_, trailingEnd_);
}

void CThumbnailQueue::UpdateItemIcons(int) {
  FileRowList& rows = model_.ItemList();
  for (size_t i = 0; i < rows.size(); ++i) {
    // Folders all get the plain icon here; the icons by folder name come from UpdateFolderIcons.
    if (rows.IsDirectory(i) == 1) {
      rows.SetText(i, FileRowList::kBigIcon, L"skin_file_icon_b_foldertype");
    } else {
      FileItem row = rows[i];
      SetFileIcons(row);
      rows.SetText(i, FileRowList::kBigIcon, row.bigIcon);
    }
  }
}

void CThumbnailQueue::UpdateFolderIcons(int) {
  const CString& folder = model_.GetCurrentFolder();
  const CString prefix = folder + L"/";
  FileRowList& rows = model_.ItemList();
  for (size_t i = 0; i < rows.size(); ++i) {
    FileItem row = rows[i];
    row.depth = Slashes(row.remotePath);
    // Only normal rows directly in the current folder get a new icon: for "/a", "/a/b.jpg" leaves
    // "b.jpg" and passes, while "/a/b/c.jpg" leaves "b/c.jpg" and fails.
    if (row.depth == model_.GetDepth() && row.status == kNormal &&
        (folder.IsEmpty() || (IsBelow(row.remotePath, folder) && row.remotePath.Mid(prefix.GetLength()).Find(L'/') < 0))) {
      if (row.isDirectory == 1) {
        row.bigIcon = NamedFolderIcon(row.name);
      } else {
        SetFileIcons(row);
      }
    }
    // Written back for every row, because the depth was recomputed even where the icon stays.
    rows.Set(i, row);
  }
}
