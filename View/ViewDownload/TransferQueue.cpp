/*
 * Runs a queue of transfers one row at a time on the window's own thread. Two parallel vectors
 * hold what the list shows and what the engine needs per row, and rows are tracked by key because
 * indexes shift. IssueRow hands a row's request to the transfer layer; the layer's events pass
 * through a locked mailbox to HandleTransferEvent, and OnFlightEnded then finishes, retries or
 * gives up the row. User actions never replace a running transfer directly: they ask for a stop,
 * park a key in m_pendingKey and wait for the end event. OnTimer picks up parked and retried rows
 * and breaks stalls.
 */
#include "TransferQueue.h"

#include <cwchar>

#include "DataPaths.h"
#include "FileKind.h"
#include "Log.h"
#include "MessageBox.h"
#include "TransferQueueAdapter.h"
#include "UiTexts.h"
#include "ZuCmd.h"
#include "TunnelStart.h"

using namespace SOUI;

CTransferQueueDlg::CTransferQueueDlg(TransferOwnerKind owner, UINT_PTR timerId)
    : SHostDialog(L"LAYOUT:XML_DLG_DOWNLOAD"), m_owner(owner), m_timerId(timerId),
      m_mailbox(std::make_shared<Mailbox>()) {}

// The sink goes first, so the ends caused by the two stops are not posted to a window that is
// being destroyed. After OnClose both ids are 0 and nothing is stopped twice.
CTransferQueueDlg::~CTransferQueueDlg() {
  RemoveSink();
  if (m_flightId) transfer_stop(m_flightId);
  if (m_followUpId) transfer_stop(m_followUpId);
}

// ---------------------------------------------------------------- rows

void CTransferQueueDlg::AppendQueueItem(const TransferQueueItem& item) {
  // Both vectors grow together; every index is used for both. Keys count up from 1 and are not
  // reused, which leaves 0 free to mean "no row". The list is not redrawn here.
  m_rows.push_back(item);
  Entry e;
  e.key = m_nextKey++;
  m_entries.push_back(e);
}

// Does not stop a transfer of the erased row. The flight stays recorded until its end event, where
// its key no longer finds a row and the queue moves on.
void CTransferQueueDlg::EraseQueueItem(int index) {
  if (index >= 0 && index < GetCount()) {
    m_rows.erase(m_rows.begin() + index);
    m_entries.erase(m_entries.begin() + index);
  }
  RefreshList();
}

// An index out of range, negative ones included, gives the last row; only an empty queue gives a
// blank item. Callers cannot tell a bad index from the result.
TransferQueueItem CTransferQueueDlg::GetQueueItem(int index) const {
  if (m_rows.empty()) return TransferQueueItem();
  if (index < 0 || index >= GetCount()) return m_rows.back();
  return m_rows[static_cast<size_t>(index)];
}

// Compares the last path segment only, so for "a/x.jpg" and "b/x.jpg" the name "x.jpg" finds
// whichever row stands first.
int CTransferQueueDlg::FindQueueItemByName(const CString& name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetFileNameFromPath(m_rows[static_cast<size_t>(i)].path) == name) return i;
  return -1;
}

CString CTransferQueueDlg::GetFileIconSkin(const CString& path, bool folder) {
  // Tested before the extension, so a folder called "trip.jpg" still gets the folder icon.
  if (folder) return L"skin_file_icon_s_foldertype";
  // A file is drawn by its kind; a file of no known kind is still a file.
  switch (GetFileKind(CStringWToChar(path, 1))) {
    case kFileKindVideo: return L"skin_file_icon_s_videotype";
    case kFileKindAudio: return L"skin_file_icon_s_musictype";
    case kFileKindImage: return L"skin_file_icon_s_imgtype";
    case kFileKindDocument: return L"skin_file_icon_s_doctype";
    default: return L"skin_file_icon_s_othertype";
  }
}

void CTransferQueueDlg::SetItemStatus(int index, const CString& text, int state) {
  // Callers pass IndexOfKey results straight in; this check turns the -1 of a vanished row into a
  // no-op.
  if (index < 0 || index >= GetCount()) return;
  m_rows[static_cast<size_t>(index)].statusText = text;
  m_rows[static_cast<size_t>(index)].state = state;
  RefreshRow(index);
}

void CTransferQueueDlg::SetOtherItemsStatus(int index, const CString& text, int state) {
  // The index only names the row to spare, yet when it is out of range no row at all is changed.
  if (index < 0 || index >= GetCount()) return;
  for (int i = 0; i < GetCount(); ++i) {
    TransferQueueItem& r = m_rows[static_cast<size_t>(i)];
    // A row given up keeps its failed words.
    if (i == index || r.state == kRowStateFailed) continue;
    // Rows that already show this text and state are skipped, which spares a long queue a redraw
    // per row.
    if (r.statusText == text && r.state == state) continue;
    r.statusText = text;
    r.state = state;
    RefreshRow(i);
  }
}

void CTransferQueueDlg::SetItemProgress(int index, float percent) {
  if (index < 0 || index >= GetCount()) return;
  TransferQueueItem& r = m_rows[static_cast<size_t>(index)];
  // The cast cuts, it does not round: 42.87 is stored as 42 while the text reads "42.87%".
  r.percent = static_cast<int32_t>(percent);
  r.progressText.Format(L"%.2f%%", percent);
  r.statusText = BusyWords();
  r.state = 1;
  RefreshRow(index);
}

void CTransferQueueDlg::InitListAdapter() {
  SMCListView* list = FindChildByName2<SMCListView>(L"mclv_dlg_download_list_view");
  if (!list) return;
  auto* adapter = new CListDownloadDlgAdapter();
  adapter->SetItems(m_rows);
  adapter->SetOwner(this);
  list->SetAdapter(adapter);
  // The list keeps its own reference from SetAdapter; this gives up the one that came with new.
  adapter->Release();
}

void CTransferQueueDlg::RefreshList() {
  SMCListView* list = FindChildByName2<SMCListView>(L"mclv_dlg_download_list_view");
  if (!list) return;
  auto* adapter = dynamic_cast<CListDownloadDlgAdapter*>(list->GetAdapter());
  if (!adapter) return;
  adapter->SetItems(m_rows);
  adapter->notifyDataSetChanged();
}

void CTransferQueueDlg::RefreshRow(int index) {
  SMCListView* list = FindChildByName2<SMCListView>(L"mclv_dlg_download_list_view");
  if (!list) return;
  auto* adapter = dynamic_cast<CListDownloadDlgAdapter*>(list->GetAdapter());
  if (!adapter) return;
  // A different count means rows were added or erased since the adapter was last filled, so the
  // index could point at another row there. The whole list is then loaded again.
  if (adapter->getCount() != GetCount()) {
    RefreshList();
    return;
  }
  adapter->SetItem(index, m_rows[static_cast<size_t>(index)]);
  adapter->notifyItemDataChanged(index);
}

int CTransferQueueDlg::IndexOfKey(uint64_t key) const {
  // Key 0 stands for "none" in m_flightKey and m_pendingKey, so looking up an unset key gives -1.
  if (!key) return -1;
  for (int i = 0; i < GetCount(); ++i)
    if (m_entries[static_cast<size_t>(i)].key == key) return i;
  return -1;
}

uint64_t CTransferQueueDlg::KeyOf(int index) const {
  return index >= 0 && index < GetCount() ? m_entries[static_cast<size_t>(index)].key : 0;
}

int CTransferQueueDlg::Tries(int index) const {
  return index >= 0 && index < GetCount() ? m_entries[static_cast<size_t>(index)].tries : 0;
}

CString CTransferQueueDlg::FailedWords() const {
  return ByLanguage(L"失败", L"Failed", L"失敗", L"Thất bại");
}

CString CTransferQueueDlg::ConfirmCaption() const {
  return ByLanguage(L" 请确认 ", L" Please Confirm ", L" 請確認 ", L"Vui lòng xác nhận");
}

// ---------------------------------------------------------------- the sink

void CTransferQueueDlg::InstallSink() {
  {
    std::lock_guard<std::mutex> lk(m_mailbox->lock);
    m_mailbox->wnd = m_hWnd;
  }
  // The callback holds only a weak reference. If it is called after the window object has gone,
  // lock() yields null and the event is dropped, with no window pointer touched.
  std::weak_ptr<Mailbox> box = m_mailbox;
  transfer_owner_set_sink(m_owner, [box](const TransferEvent& e) {
    std::shared_ptr<Mailbox> b = box.lock();
    if (!b) return;
    HWND wnd;
    {
      std::lock_guard<std::mutex> lk(b->lock);
      b->events.push_back(e);
      wnd = b->wnd;
    }
    // Posted outside the lock. Each event posts one message, but the first handled message empties
    // the mailbox, so later ones may find nothing to do.
    if (wnd) ::PostMessageW(wnd, kMsgQueueEvent, 0, 0);
  });
}

void CTransferQueueDlg::RemoveSink() {
  // A callback already under way may still take the lock after this; it then finds no window and
  // posts nothing.
  transfer_owner_set_sink(m_owner, nullptr);
  std::lock_guard<std::mutex> lk(m_mailbox->lock);
  m_mailbox->wnd = nullptr;
  m_mailbox->events.clear();
}

LRESULT CTransferQueueDlg::OnQueueEventMsg(UINT, WPARAM, LPARAM) {
  for (;;) {
    TransferEvent e;
    {
      // Held only to take one event out. Handling it can start or stop transfers or open a message
      // box, and a sink call made meanwhile needs this same non-recursive lock.
      std::lock_guard<std::mutex> lk(m_mailbox->lock);
      if (m_mailbox->events.empty()) break;
      e = std::move(m_mailbox->events.front());
      m_mailbox->events.pop_front();
    }
    HandleTransferEvent(e);
    // Handling an event can close the dialog; what is left in the mailbox must not act on it.
    if (m_closing) break;
  }
  return 0;
}

// ---------------------------------------------------------------- opening

void CTransferQueueDlg::OpenQueue(bool startHead) {
  // Needs an existing window handle, and comes before the first start so that no event of the head
  // row is missed.
  InstallSink();
  SetTimer(m_timerId, 5000, nullptr);
  InitListAdapter();
  if (startHead && !m_rows.empty()) DoStart(0);
  else if (m_rows.empty() && !m_leftOut.empty()) ShowDoneAndClose();  // nothing to move, only names to tell
}

// ---------------------------------------------------------------- issuing

void CTransferQueueDlg::IssueRow(uint64_t key) {
  // Folder rows and rows that cannot move are finished in this loop, one
  // after the other: a long run of them never nests handlers.
  for (int guard = 0; guard < 1000000; ++guard) {
    // Looked up anew on each turn, since finished rows are erased below. Every turn that continues
    // has erased a row or marked it failed, and NextRunnableKey skips failed rows, so the loop
    // runs out of rows.
    int i = IndexOfKey(key);
    if (i < 0) return;
    if (m_flightId || m_stopping) {
      m_pendingKey = key;  // once the layer has told the end of the flight
      return;
    }
    Entry& en = m_entries[static_cast<size_t>(i)];
    m_bTransferOn = true;
    CString why;
    int local = CompleteWithoutTransfer(i, &why);
    // A request is built once and kept; retries send the stored one. A refusal by BuildRequest
    // joins the -1 path of CompleteWithoutTransfer.
    if (local == 0 && !en.built) {
      if (BuildRequest(i, &en.request, &why))
        en.built = true;
      else
        local = -1;
    }
    if (local != 0) {
      if (local > 0) {
        // Erased without a redraw, so a run of folder rows does not reload the list each time.
        // RefreshRow notices the changed count at the next row update, or RefreshList below
        // catches up. The reference en is invalid from here on.
        m_rows.erase(m_rows.begin() + i);
        m_entries.erase(m_entries.begin() + i);
      } else {
        WriteLog(0, LogTag(), "row %d cannot be moved: %s", i, CStringWToChar(why, 1).GetString());
        MarkFailed(i, why);
      }
      key = NextRunnableKey();
      if (!key) {
        RefreshList();
        ShowDoneAndClose();
        return;
      }
      continue;
    }
    // Owner and tag are set on a copy; the stored request stays as it was built.
    TransferRequest req = en.request;
    req.owner = m_owner;
    req.tag = en.key;
    // Counted before the start and taken back if the layer refuses: a row at 1 goes to 2 and
    // returns to 1, so an unreachable box uses up no tries.
    en.tries++;
    en.started = false;
    if (req.kind == XFER_DOWNLOAD) {
      // The tunnel receives only into folders named to it.
      std::string folder = req.local.substr(0, req.local.find_last_of('/'));
      // The part before the last slash: "D:/Photos/a.jpg.part" gives "D:/Photos". This relies on
      // forward slashes in the local path, and must precede transfer_start.
      if (!folder.empty()) zunet_allow_receive_folder(folder.c_str());
    }
    // The id is stored before any event of this transfer can be handled, because events wait in
    // the mailbox until this thread returns to its message loop.
    m_flightId = transfer_start(req);
    m_ticks = 0;
    if (m_flightId) {
      m_flightKey = en.key;
      m_bRetry = false;
    } else {
      // No road to the box: tried again once it is reachable.
      en.tries--;
      m_flightKey = 0;
      m_bRetry = true;
      m_pendingKey = key;
    }
    WriteLog(0, LogTag(), "issue %s -> %s id=%llu", req.remote.c_str(), req.local.c_str(),
             static_cast<unsigned long long>(m_flightId));
    SetOthersWaiting(IndexOfKey(key));
    SetItemStatus(IndexOfKey(key), BusyWords(), 1);
    return;
  }
}

uint64_t CTransferQueueDlg::NextRunnableKey() const {
  // Searches from the head, not from the row that just ended: if the user starts the third row
  // first, the first waiting row follows it. Failed rows stay in the queue to be named at the end.
  for (int i = 0; i < GetCount(); ++i)
    if (m_rows[static_cast<size_t>(i)].state != kRowStateFailed) return m_entries[static_cast<size_t>(i)].key;
  return 0;
}

void CTransferQueueDlg::IssueNext() {
  if (m_flightId || m_stopping) return;
  uint64_t key = NextRunnableKey();
  if (key)
    IssueRow(key);
  else
    ShowDoneAndClose();
}

TransferId CTransferQueueDlg::StartFollowUp(const TransferRequest& request) {
  TransferRequest req = request;
  req.owner = m_owner;
  // No row has key 0, so a follow-up can't be taken for a row. Only one id is remembered; starting
  // another before the first has ended would make the first one's events be ignored.
  req.tag = 0;
  m_followUpId = transfer_start(req);
  return m_followUpId;
}

void CTransferQueueDlg::StopFlight() {
  if (!m_flightId || m_stopping) return;
  // The flight id stays set as well: until the end event arrives, IssueRow only parks keys, which
  // keeps two transfers from overlapping.
  m_stopping = true;
  if (!transfer_stop(m_flightId)) {
    // Already over: its end event is on its way or was handled.
    m_stopping = false;
  }
}

void CTransferQueueDlg::MarkFailed(int index, const CString& why) {
  if (index < 0 || index >= GetCount()) return;
  TransferQueueItem& r = m_rows[static_cast<size_t>(index)];
  r.state = kRowStateFailed;
  r.statusText = FailedWords();
  r.failReason = why;
  RefreshRow(index);
}

CString CTransferQueueDlg::PathReason() {
  return ByLanguage(L"路径过长或无效", L"the path is too long or not valid", L"路徑過長或無效",
                    L"đường dẫn quá dài hoặc không hợp lệ");
}

namespace {
// A box name as a message may show it: each control character as "\xNN",
// so that the user sees which name it is and no line of the list breaks.
CString VisibleName(const CString& name) {
  CString out;
  for (int i = 0; i < name.GetLength(); ++i) {
    wchar_t c = name[i];
    if (c < 0x20 || c == 0x7f) {
      wchar_t esc[8];
      // A tab becomes "\x09". Only values below 0x80 come here, so two digits always do and the
      // text needs 5 of the 8 characters.
      swprintf(esc, 8, L"\\x%02X", static_cast<unsigned>(c));
      out += esc;
    } else {
      out += CString(c, 1);
    }
  }
  return out;
}
}  // namespace

void CTransferQueueDlg::FinishRow(int index) {
  if (index < 0 || index >= GetCount()) return;
  WriteLog(0, LogTag(), "row done: %s", CStringWToChar(m_rows[static_cast<size_t>(index)].path, 1).GetString());
  EraseQueueItem(index);
  // A paused queue stops here until a row is started again.
  if (m_bTransferOn) IssueNext();
}

void CTransferQueueDlg::ShowDoneAndClose() {
  if (m_closing) return;
  // Gives a line such as "beach.jpg (the path is too long or not valid)", or the bare name when
  // the transfer itself failed and left no reason.
  auto line = [](const CString& name, const CString& reason) {
    return L"\n" + VisibleName(name) + (reason.IsEmpty() ? CString() : L" (" + reason + L")");
  };
  bool anyFailed = false;
  CString failed;
  for (const TransferQueueItem& r : m_rows)
    if (r.state == kRowStateFailed) {
      anyFailed = true;
      failed += line(GetFileNameFromPath(r.path), r.failReason);
    }
  if (!anyFailed && !m_rows.empty()) return;  // rows wait (paused or added)
  // Left-out names count as failures: even if every row went well, the failed text is shown and
  // OnAllDone is not called.
  for (const auto& [name, reason] : m_leftOut) failed += line(name, reason);
  anyFailed = anyFailed || !m_leftOut.empty();
  m_finished = true;
  if (!anyFailed) OnAllDone();
  // OnAllDone is an override's code and may have closed the window.
  if (m_closing) return;
  CString text = anyFailed ? FailedListText() + failed : DoneText();
  ShowMessageBox(m_hWnd, text, TipsCaption(), anyFailed ? 48 : 32);
  OnClose();
}

// ---------------------------------------------------------------- events

void CTransferQueueDlg::HandleTransferEvent(const TransferEvent& e) {
  // Returns before m_ticks is reset, so a transfer that reports nothing but retries still runs
  // into the stall limit.
  if (e.kind == XFER_EVT_RETRY) return;
  if (e.id != m_flightId || !m_flightId) {
    if (m_followUpId && e.id == m_followUpId) {
      // Cleared before OnOtherEvent, so the handler sees no follow-up running and may finish the
      // row or start another.
      if (e.kind == XFER_EVT_DONE || e.kind == XFER_EVT_FAILED) m_followUpId = 0;
      m_ticks = 0;
      OnOtherEvent(e);
    }
    return;  // not the window's row transfer: nothing may change
  }
  m_ticks = 0;
  m_bRetry = false;
  // Is -1 when the row was deleted while it ran; the flight is still followed to its end.
  int i = IndexOfKey(m_flightKey);
  switch (e.kind) {
    case XFER_EVT_STARTED:
      if (i >= 0) m_entries[static_cast<size_t>(i)].started = true;
      return;
    case XFER_EVT_PROGRESS:
      if (i >= 0) {
        m_entries[static_cast<size_t>(i)].started = true;
        SetItemProgress(i, e.status.percent);
      }
      return;
    default:
      // Every remaining kind ends the flight; OnFlightEnded treats anything but a done event as a
      // failure.
      OnFlightEnded(e);
  }
}

void CTransferQueueDlg::OnFlightEnded(const TransferEvent& e) {
  // Key and stop flag are copied and the members cleared first, because the branches below call
  // IssueRow, which would merely park the key while a flight or stop is recorded.
  const uint64_t key = m_flightKey;
  const bool wasStopping = m_stopping;
  m_flightId = 0;
  m_flightKey = 0;
  m_stopping = false;
  int i = IndexOfKey(key);
  if (e.kind == XFER_EVT_DONE) {
    WriteLog(0, LogTag(), "OnFileStatusChanged file success");
    if (i >= 0) {
      // The index is looked up again since OnRowTransferred may have changed the rows. When it
      // returns false the row stays until the window calls FinishRow.
      if (OnRowTransferred(i, e)) FinishRow(IndexOfKey(key));
    } else if (m_bTransferOn) {
      IssueNext();
    }
    return;
  }
  WriteLog(0, LogTag(), "OnFileStatusChanged file fail (%s)", e.reason.c_str());
  if (m_pendingKey && m_pendingKey != key) {
    // The user started another row meanwhile: that one goes now.
    if (i >= 0 && m_rows[static_cast<size_t>(i)].state != kRowStateFailed) SetItemStatus(i, WaitingWords(), 0);
    // Example: A runs and the user starts C. DoStart parks C and stops A; A's end arrives here, A
    // waits again and C is issued without waiting for a tick.
    uint64_t next = m_pendingKey;
    m_pendingKey = 0;
    if (m_bTransferOn) IssueRow(next);
    return;
  }
  m_pendingKey = 0;
  if (i < 0) {  // the row was removed while it ran
    if (m_bTransferOn) IssueNext();
    return;
  }
  if (wasStopping || e.reason == "stopped") {
    // Paused, or stopped by the watchdog: the watchdog's retry re-issues.
    if (m_bTransferOn) {
      // Only when the queue is on: after a pause the row just waits. The stopped run keeps its
      // count, but a stop by itself never marks the row failed.
      m_bRetry = true;
      m_pendingKey = key;
    }
    SetItemStatus(i, WaitingWords(), 0);
    return;
  }
  // Asked before the retry rules, so an override can alter the request and have the row go out
  // now, not at the next tick.
  if (OnRowFailedSpecial(i, e)) {
    IssueRow(key);
    return;
  }
  Entry& en = m_entries[static_cast<size_t>(i)];
  if (e.reason == "lost") en.tries = std::max(0, en.tries - 1);  // the box went away: not the row's fault
  // With a limit of 3, plain failures at counts 1 and 2 are retried and the one at 3 gives the row
  // up. A "lost" at 3 was lowered to 2 just above, so that row is tried again.
  if (en.tries >= kMaxTries) {
    MarkFailed(i, CString());
    IssueNext();
    return;
  }
  // Tried again with the same request at the next tick (once reachable).
  SetItemStatus(i, WaitingWords(), 0);
  m_bRetry = true;
  m_pendingKey = key;
}

// ---------------------------------------------------------------- actions

void CTransferQueueDlg::DoStart(int index) {
  if (index < 0 || index >= GetCount()) return;
  WriteLog(0, LogTag(), "DoStart index = %d", index);
  uint64_t key = KeyOf(index);
  if (m_rows[static_cast<size_t>(index)].state == kRowStateFailed) {
    // Started again by the user: a fresh set of tries.
    m_rows[static_cast<size_t>(index)].state = 0;
    m_entries[static_cast<size_t>(index)].tries = 0;
  }
  m_bTransferOn = true;
  m_bRetry = false;
  m_ticks = 0;
  if (m_flightId) {
    // Also reached when a paused row is started before its stop has ended. The queue is on again
    // by now, so the "stopped" end schedules the row for the next tick.
    if (m_flightKey == key) return;  // already running
    // The running transfer is stopped; this row goes once its end is known.
    SetOthersWaiting(index);
    // Must be set before the end event is handled; OnFlightEnded compares it with the ended row's
    // key to choose what runs next.
    m_pendingKey = key;
    StopFlight();
    SetItemStatus(index, BusyWords(), 1);
    return;
  }
  m_pendingKey = 0;
  IssueRow(key);
}

void CTransferQueueDlg::DoSuspend(int index) {
  if (index < 0 || index >= GetCount()) return;
  WriteLog(0, LogTag(), "DoSuspend index = %d, on = %d", index, m_bTransferOn ? 1 : 0);
  if (!m_bTransferOn) return;
  // Pauses the whole queue, whichever row was given; the index only decides which row gets the
  // waiting words. Switched off before the stop, so the end event does not schedule a retry.
  m_bTransferOn = false;
  m_ticks = 0;
  m_bRetry = false;
  m_pendingKey = 0;
  StopFlight();
  if (m_followUpId) transfer_stop(m_followUpId);
  SetItemStatus(index, WaitingWords(), 0);
}

void CTransferQueueDlg::DoDelete(int index) {
  if (index < 0 || index >= GetCount()) return;
  CString name = GetFileNameFromPath(m_rows[static_cast<size_t>(index)].path);
  // Taken before the question, whose message loop lets events finish or erase rows; index and
  // running state are both worked out again afterwards.
  uint64_t key = KeyOf(index);
  bool running = m_flightId && m_flightKey == key;
  CString question = (running ? RunningQuestion() : RemoveQuestion()) + L"\n\n" + name;
  if (ShowMessageBox(m_hWnd, question, ConfirmCaption(), 33) != IDOK) return;
  index = IndexOfKey(key);  // rows may have moved while the box was open
  if (index < 0) return;
  running = m_flightId && m_flightKey == key;
  // In flight in the transfer layer counts as started even before its first
  // event reached this window: bytes may be on the box already.
  bool started = running && (m_entries[static_cast<size_t>(index)].started || transfer_in_flight() == m_flightId);
  if (running) {
    StopFlight();
    OnRunningRowRemoved(index, started);
  }
  WriteLog(0, LogTag(), "OnFileDeleted index = %d", index);
  // Done before the erase, while the index still names the row to spare. If that row was running,
  // its end event finds no row and issues the next one.
  SetOthersWaiting(index);
  EraseQueueItem(index);
}

// ---------------------------------------------------------------- messages

LRESULT CTransferQueueDlg::OnDeviceConnected(UINT, WPARAM wParam, LPARAM) {
  // The box is back: a row that waits for a road goes at the next tick.  A
  // transfer in flight is never issued a second time here.
  if (wParam && IsTransferOn() && !m_flightId && m_pendingKey) m_bRetry = true;
  return 0;
}

void CTransferQueueDlg::OnTimer(UINT_PTR id) {
  if (id != m_timerId) {
    SetMsgHandled(FALSE);
    return;
  }
  if (!IsTransferOn()) return;
  if (m_flightId) {
    if (++m_ticks >= kStallTicks) {
      // No event for 200 s: stopped, and issued again once it has ended.
      m_ticks = 0;
      WriteLog(0, LogTag(), "no status for %d ticks: the transfer is issued again", kStallTicks);
      // Parking the flight's own key keeps OnFlightEnded out of its "another row was started"
      // branch, so this same row is scheduled again.
      m_pendingKey = m_flightKey;
      StopFlight();
    }
    return;
  }
  // The row that started the follow-up is not finished yet; issuing now could send it a second
  // time.
  if (m_followUpId) return;
  if (!m_bRetry && !m_pendingKey) {
    if (++m_ticks >= kStallTicks) {
      m_ticks = 0;
      // The queue is on but nothing runs or is parked: after the same number of quiet ticks it is
      // pushed on, and with no key set IssueNext picks the row.
      m_bRetry = true;
    }
    if (!m_bRetry) return;
  }
  // Key and retry flag are left as they are, so each later tick asks again until the box answers.
  if (!zup2p_if_is_alive()) return;
  uint64_t key = m_pendingKey;
  m_pendingKey = 0;
  m_bRetry = false;
  // The parked row may have been deleted meanwhile; its key then finds nothing and the queue
  // continues from the head.
  if (IndexOfKey(key) >= 0)
    IssueRow(key);
  else
    IssueNext();
}

void CTransferQueueDlg::OnCommand(UINT notifyCode, int id, HWND) {
  if (notifyCode != 0) return;
  SMCListView* list = FindChildByName2<SMCListView>(L"mclv_dlg_download_list_view");
  // Without a list or selection this is -1, which the three row actions ignore.
  int sel = list ? list->GetSel() : -1;
  switch (id) {
    case 30000: DoStart(sel); break;
    case 30001: DoSuspend(sel); break;
    case 30002: DoDelete(sel); break;
    case 30003: OnAddCommand(); break;
    default: SetMsgHandled(FALSE);
  }
}

void CTransferQueueDlg::OnListContextMenu(EventArgs* e) {
  auto* ctx = static_cast<EventCtxMenu*>(e);
  SMCListView* list = FindChildByName2<SMCListView>(L"mclv_dlg_download_list_view");
  if (!list) return;
  CPoint pt = ctx->pt;
  SItemPanel* panel = list->HitTest(pt);
  int row = panel ? list->RowOfPanel(panel) : -1;
  SMenu menu;
  if (row >= 0) {
    // The menu's commands come back through OnCommand, which acts on the selected row, so the row
    // under the pointer has to be selected first.
    list->SetSel(row, FALSE);
    menu.LoadMenu(L"smenu:menu_dlg_download");
  } else {
    menu.LoadMenu(L"smenu:menu_dlg_download_nosel");
  }
  POINT screen = ctx->pt;
  ::ClientToScreen(m_hWnd, &screen);
  menu.TrackPopupMenu(0, screen.x, screen.y, m_hWnd);
}

void CTransferQueueDlg::OnClose() {
  if (m_closing) return;
  // Set first, so a second close request or a late event does nothing. The sink is removed before
  // the stops, and the ids are zeroed for the destructor.
  m_closing = true;
  KillTimer(m_timerId);
  RemoveSink();
  if (m_flightId) transfer_stop(m_flightId);
  if (m_followUpId) transfer_stop(m_followUpId);
  m_flightId = m_followUpId = 0;
  WriteLog(0, LogTag(), "OnClose");
  // The dialog result is the same for a finished queue and a cancelled one; Finished() tells them
  // apart.
  EndDialog(IDCANCEL);
}
