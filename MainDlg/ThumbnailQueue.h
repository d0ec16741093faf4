// CThumbnailQueue: fetches the missing thumbnails of the tiles the user is
// looking at, one at a time, as the transfer owner XFER_OWNER_THUMBNAILS.
//
// Entries (box path relative to the database folder, and the local file)
// come from GetThumbnailPaths (ThumbnailFile.h), so the model finds what the
// queue fetched.  The head is requested at once; the queue advances only
// when its own head's transfer ends (success or failure) -- a transfer of
// another owner never advances it, and Stop never touches another owner's
// transfer.  A request the transfer layer refuses (another owner's transfer
// in flight, no road to the box) stays at the head and is asked again when
// the layer reports a transfer end to the queue's sink, or on Retry.  When
// the queue runs empty after fetching, the drained handler runs (the main
// window renews the icons and redraws the tiles).
//
// Threads: every operation on the UI thread.  The transfer layer calls the
// sink on its worker threads: the sink only stores the event and calls the
// wake function (any thread), and the owner then calls OnTransferEvents on
// the UI thread (the main window posts a message to itself).
//
// Scrolling (WM_USER+19 from the tile view) goes through OnTileScroll: a
// scroll acts at once when more than 499 ms passed since the last scroll
// that acted; a scroll that did not act leaves a trailing request of its
// range, made by OnScrollQuiet when the caller's single-shot 500 ms timer
// fires after the last scroll.  So the tiles where a scroll stops always get
// their thumbnails.  A new range replaces the queue but lets the fetch in
// flight finish (a thumbnail is small); only Stop cuts a fetch short.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <climits>
#include <mutex>
#include <vector>

#include "FileItem.h"
#include "ThumbnailFile.h"
#include "TransferOwner.h"

class CTreeViewSpace;

class CThumbnailQueue {
 public:
  // What the queue asks of the transfer layer; by default the layer itself
  // (transfer_start, transfer_stop, transfer_owner_set_sink).
  struct Transport {
    std::function<TransferId(const TransferRequest&)> start;
    std::function<bool(TransferId)> stop;
    std::function<void(TransferSink)> setSink;
  };
  static Transport DefaultTransport();

  static constexpr int kScrollQuietMs = 500;

  CThumbnailQueue(CTreeViewSpace& model, Transport transport);
  explicit CThumbnailQueue(CTreeViewSpace& model);
  ~CThumbnailQueue();
  CThumbnailQueue(const CThumbnailQueue&) = delete;
  CThumbnailQueue& operator=(const CThumbnailQueue&) = delete;

  // Called from any thread when the sink stored an event.
  void SetWake(std::function<void()> wake);
  // Runs (UI thread) when the queue ran empty after its fetches.
  void SetOnDrained(std::function<void()> drained) { drained_ = std::move(drained); }
  // The box's database folder the entries are relative to (default: the
  // folder of zuutilcpp_getDBDir) and the signed-in user id (default:
  // zup2p_if_get_user); for tests and the main window.
  void SetDbFolder(const std::string& folder) { dbFolder_ = folder; }
  void SetUserId(const CString& user) { userId_ = user; }

  // Empties the queue and fills it from the rows first..end-1 of the
  // current view (11: the recycle bin from file.db; 13-17: the whole item
  // list); fetches the head.
  void DownloadThumbnails(int view, int first, int end);
  // Appends the image and video files of `rows` that lack a local
  // thumbnail (private form for views above 12); fetches the head.
  void DownloadThumbnailsImg(const std::vector<FileItem>& rows, int view, int first, int end);
  // Appends the trashed image and video files at positions first..end-1 of
  // the trashed files among `rows`; fetches the head.
  void DownloadRecycleImg(const std::vector<FileItem>& rows, int first, int end);
  // Empties the queue, queues the model's shared-folder rows; fetches.
  void DownloadShareDirThumbnails();
  // Reads the local shared.db, empties the queue and queues its rows (all
  // owners when `all`, else only the signed-in user's); fetches.
  void DownloadShareThumbnails(int all);
  // Drops the head and fetches the next one (the queue does this itself
  // when its head's transfer ends).
  void DownloadNextThumbnail();
  // Empties the queue and stops the queue's own transfer (only that one).
  void StopThumbsDownload();
  // The main window calls this at sign-out and at every view switch.
  void Stop() { StopThumbsDownload(); }
  bool IsThumbQueueEmpty() const { return queue_.empty(); }
  // Asks again for a head the transfer layer refused.
  void Retry();

  // Handles the events the sink stored (UI thread).
  void OnTransferEvents();

  // A WM_USER+19 of the tile view at time `nowMs`.  True when the caller
  // must (re)start its single-shot timer of kScrollQuietMs, which then
  // calls OnScrollQuiet.
  bool OnTileScroll(int view, int first, int end, int64_t nowMs);
  void OnScrollQuiet();

  // Renews, in place, the icons of the model's rows from the local
  // thumbnails: every row, or only the current folder's rows.
  void UpdateItemIcons(int view);
  void UpdateFolderIcons(int view);

  // For tests: the queued entries, head first, and the transfer in flight.
  struct Entry {
    CString boxEntry;
    CString localPath;
  };
  const std::deque<Entry>& Entries() const { return queue_; }
  TransferId InFlight() const { return inFlight_; }
  bool HeadRefused() const { return refused_; }

 private:
  void Append(const FileItem& row, ThumbnailForm form, const char* logFormat);
  void FetchHead();
  void Advance();
  void HandleEvent(const TransferEvent& e);
  std::string DbFolder() const;
  CString UserId() const;

  CTreeViewSpace& model_;
  Transport transport_;
  std::deque<Entry> queue_;
  TransferId inFlight_ = 0;
  CString inFlightLocal_;
  bool refused_ = false;
  bool fetched_ = false;  // something was requested since the queue last ran empty
  uint64_t tag_ = 0;
  std::string dbFolder_;
  CString userId_;
  std::function<void()> drained_;

  // Scroll throttle.
  int64_t lastActingScroll_ = INT64_MIN / 2;
  bool trailing_ = false;
  int trailingView_ = 0, trailingFirst_ = 0, trailingEnd_ = 0;

  // Filled by the sink on any thread.
  struct Inbox {
    std::mutex mu;
    std::vector<TransferEvent> events;
    std::function<void()> wake;
  };
  std::shared_ptr<Inbox> inbox_;
};
