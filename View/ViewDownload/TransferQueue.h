// The queue core that the download window (CDownloadDlg) and the upload
// window (CUploadDlg) share: the rows, the row operations, the list adapter
// wiring, and the one road every transfer of a queue takes, the transfer
// layer (src/TransferOwner.h) under the window's own owner.
//
// How a row moves:
// - A row is issued as one transfer request; the window remembers the id of
//   the transfer in flight and the row (by a key that never changes while
//   rows come and go, not by its index or its file name).  Only events of
//   that id change the row: a line of another file is never its end.
// - At most one transfer of the window is outstanding.  A row started while
//   another is in flight waits until the layer has reported the end of the
//   one in flight (a stopped FTP job ends only with its own last line).
// - A done event ends the row (the window checks that the file is whole
//   first); a failed one is retried at the next watchdog tick with the same
//   request (the same local path), at most kMaxTries times, after which the
//   row is marked failed and the queue goes on with the next row.  A road
//   that went away ("lost") is not counted: the row is re-issued once the box
//   is reachable again.
// - With no event for kStallTicks ticks the transfer is stopped and, once its
//   end is known, re-issued.
// - When no row is left to run the window closes; with failed rows it names
//   them instead of saying that everything went well.
//
// Events reach the window from the layer's sink on any thread: the sink
// copies the event into the window's mailbox and posts a message; the
// window's loop handles it.  No box or dialog ever runs inside a sender.
// UI thread for everything else.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TransferOwner.h"
#include "mfc.h"
#include "soui.h"

// Long names in the open dialog (always so here; kept for the callers' flags).
#ifndef OFN_LONGNAMES
#define OFN_LONGNAMES 0x00200000
#endif

// One row of a queue (fields in the order of the row record).
struct TransferQueueItem {
  int32_t spare = 0;
  int32_t percent = 0;     // integer part of the last percent
  int32_t state = 0;       // 0 waiting, 1 active, 2 failed (given up)
  int32_t folderFlag = 0;  // 1 folder (download window only)
  CString iconSkin;
  CString path;            // download: box path below the user's folder; upload: local path
  CString subFolder;       // never set
  CString statusText;
  CString spare2;
  CString progressText;    // "%0", then "%.2f%%"
  CString spare3;
  CString failReason;      // why a failed row could not be moved ("" when its transfer failed)
};

// The state value of a row that was given up after its retries.
constexpr int32_t kRowStateFailed = 2;

class CListDownloadDlgAdapter;

class CTransferQueueDlg : public SOUI::SHostDialog {
 public:
  static constexpr int kMaxTries = 3;      // issues of one row before it is marked failed
  static constexpr int kStallTicks = 40;   // watchdog ticks (5 s) without an event
  static constexpr UINT kMsgQueueEvent = WM_USER + 230;  // posted by the sink

  CTransferQueueDlg(TransferOwnerKind owner, UINT_PTR timerId);
  ~CTransferQueueDlg() override;

  // ---- Row operations (UI thread) ----
  void AppendQueueItem(const TransferQueueItem& item);
  void EraseQueueItem(int index);
  TransferQueueItem GetQueueItem(int index) const;
  int FindQueueItemByName(const CString& name) const;
  // The small icon of a row: the folder icon for a folder, else the kind of the file.
  static CString GetFileIconSkin(const CString& path, bool folder);
  bool IsTransferOn() const { return m_bTransferOn && !m_rows.empty(); }
  void SetItemStatus(int index, const CString& text, int state);
  void SetOtherItemsStatus(int index, const CString& text, int state);
  void SetOthersWaiting(int index) { SetOtherItemsStatus(index, WaitingWords(), 0); }
  void SetItemProgress(int index, float percent);
  void InitListAdapter();
  // The whole queue into the adapter (rows added or removed).
  void RefreshList();
  int GetCount() const { return static_cast<int>(m_rows.size()); }
  const std::vector<TransferQueueItem>& Rows() const { return m_rows; }

  // ---- Queue actions (row buttons, menu) ----
  void DoStart(int index);
  void DoSuspend(int index);
  void DoDelete(int index);

  // Handlers, public so that tests can drive them as the loop would.
  LRESULT OnDeviceConnected(UINT, WPARAM wParam, LPARAM);
  // Legacy status notice (WM_USER+6 / +7): the window's transfers report
  // through the transfer layer's sink, so the process-wide line is not read.
  LRESULT OnLegacyFileStatus(UINT, WPARAM, LPARAM) { return 0; }
  LRESULT OnQueueEventMsg(UINT, WPARAM, LPARAM);
  void OnTimer(UINT_PTR id);
  void OnCommand(UINT notifyCode, int id, HWND wndCtl);
  void OnClose();
  // One event of the window's owner, as the loop hands it (tests call it).
  void HandleTransferEvent(const TransferEvent& e);

  // A name that never became a row, and why; named in the closing list.
  void AddLeftOut(const CString& name, const CString& reason) { m_leftOut.push_back({name, reason}); }

  // Whether the window's transfer is outstanding, and the row key of it.
  TransferId FlightId() const { return m_flightId; }
  int Tries(int index) const;
  // Closes without asking (after the last row); tests read the result.
  bool Finished() const { return m_finished; }

 protected:
  // ---- What a window adds ----
  virtual CString WaitingWords() const = 0;
  virtual CString BusyWords() const = 0;
  virtual CString FailedWords() const;
  virtual CString RemoveQuestion() const = 0;
  virtual CString RunningQuestion() const = 0;
  virtual CString ConfirmCaption() const;
  virtual CString DoneText() const = 0;
  virtual CString FailedListText() const = 0;
  // The reason of a row whose path is too long or not valid here.
  static CString PathReason();
  virtual const char* LogTag() const = 0;
  // Builds the request of row i (false: the row cannot be moved; it is
  // marked failed, and `why`, a reason in the UI language, is shown beside
  // its name when the queue ends).
  virtual bool BuildRequest(int index, TransferRequest* request, CString* why) = 0;
  // Row i that needs no transfer (a folder row of a download): 1 done at
  // once, -1 failed (`why` says why), 0 it needs its transfer.  Runs in the
  // issuing loop, never from a nested handler.
  virtual int CompleteWithoutTransfer(int index, CString* why) { return 0; }
  // A done event of row i: true to finish the row now; false when the
  // window issued a follow-up of its own (a thumbnail) and finishes the row
  // itself later with FinishRow.
  virtual bool OnRowTransferred(int index, const TransferEvent& e) { return true; }
  // A failure event of row i ("already_exists"...): true when the window
  // changed the row's request and wants it issued again at once, uncounted.
  virtual bool OnRowFailedSpecial(int index, const TransferEvent& e) { return false; }
  // An event of a transfer that is not a row's own (a follow-up).
  virtual void OnOtherEvent(const TransferEvent& e) {}
  // The last row is done (before the message box): the upload window tells
  // the main window.
  virtual void OnAllDone() {}
  // A confirmed removal of the running row i, after its transfer was
  // stopped: the upload window has the box delete what arrived.
  virtual void OnRunningRowRemoved(int index, bool started) {}
  // Command 30003.
  virtual void OnAddCommand() = 0;

  // Opening: registers the sink, the timer, the adapter; starts the head
  // unless `startHead` is false (the window starts it later).
  void OpenQueue(bool startHead = true);
  // Marks row i given up (its retries are over, or it cannot move).
  void MarkFailed(int index, const CString& why);
  // Removes row i and goes on with the next row that can run.
  void FinishRow(int index);
  // Issues the next runnable row (head first) unless one is outstanding.
  void IssueNext();
  uint64_t NextRunnableKey() const;
  // Starts (or re-issues) the row with this key.
  void IssueRow(uint64_t key);
  // Index of the row with a key; -1 when gone.
  int IndexOfKey(uint64_t key) const;
  uint64_t KeyOf(int index) const;
  // Starts a follow-up transfer of the window's own (the thumbnail of the
  // row in flight); its events go to OnOtherEvent.  0 when refused.
  TransferId StartFollowUp(const TransferRequest& request);
  bool FollowUpRunning() const { return m_followUpId != 0; }
  // The row currently issued (key), 0 none.
  uint64_t FlightKey() const { return m_flightKey; }
  TransferOwnerKind Owner() const { return m_owner; }
  void ShowDoneAndClose();
  // Refreshes one row in the list (progress lines: no copy of the queue).
  void RefreshRow(int index);

  std::vector<TransferQueueItem> m_rows;
  std::vector<std::pair<CString, CString>> m_leftOut;  // name, reason
  // Parallel to the rows: each row's key, its transfer request as first
  // built (re-issued unchanged), its issue count and whether it started.
  struct Entry {
    uint64_t key = 0;
    bool built = false;
    TransferRequest request;
    int tries = 0;
    bool started = false;  // a STARTED event came for its latest transfer
  };
  std::vector<Entry> m_entries;
  bool m_bTransferOn = false;
  bool m_bRetry = false;
  int m_ticks = 0;

 private:
  struct Mailbox {
    std::mutex lock;
    std::deque<TransferEvent> events;
    HWND wnd = nullptr;
  };
  void InstallSink();
  void RemoveSink();
  void StopFlight();
  void OnFlightEnded(const TransferEvent& e);
  void OnListContextMenu(SOUI::EventArgs* e);
  void OnBtnClose() { OnClose(); }
  void OnBtnMin() { SendMessageW(WM_SYSCOMMAND, SC_MINIMIZE, 0); }

  TransferOwnerKind m_owner;
  UINT_PTR m_timerId;
  std::shared_ptr<Mailbox> m_mailbox;
  uint64_t m_nextKey = 1;
  TransferId m_flightId = 0;
  uint64_t m_flightKey = 0;
  TransferId m_followUpId = 0;
  bool m_stopping = false;   // a stop of the flight was asked for
  uint64_t m_pendingKey = 0; // issued once the flight has ended
  bool m_finished = false;
  bool m_closing = false;

 protected:
  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnBtnClose)
    EVENT_NAME_COMMAND(L"btn_min", OnBtnMin)
    EVENT_NAME_HANDLER(L"mclv_dlg_download_list_view", SOUI::EVT_CTXMENU, OnListContextMenu)
  EVENT_MAP_END()

  BEGIN_MSG_MAP_EX(CTransferQueueDlg)
    MESSAGE_HANDLER_EX(WM_USER + 1, OnDeviceConnected)
    MESSAGE_HANDLER_EX(kMsgQueueEvent, OnQueueEventMsg)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_COMMAND(OnCommand)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    REFLECT_NOTIFICATIONS_EX()
  END_MSG_MAP()
};
