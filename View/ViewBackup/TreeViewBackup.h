// The backup view of the main window (view 8): its task page (the two
// backup paths, the status and "btn_backup_task_now") and its settings page
// (the local folder and the box folder), the paths remembered in
// "backconfig.ini", and the backup run that copies the local folder, entry
// by entry, below the box folder.
//
// What the main window does with its one CTreeViewBackup:
// - once its window exists: BuildPage(the window that holds the page),
//   which creates the page's controls there from "LAYOUT:XML_PAGE_BACKUP";
// - at every sign-in SetMainDlg(this) (it installs the backup's transfer
//   sink, XFER_OWNER_BACKUP); at sign-out OnSignOut() (a run is cancelled
//   exactly as when the view is left) and, when the window goes,
//   SetMainDlg(nullptr);
// - the view switch to 8 calls ShowBackupTab(); leaving view 8 calls
//   AskLeave() first and stays in view 8 when it returns false (the user
//   kept the run);
// - "btn_backup_task" / "btn_backup_setting" call OnBtnBackupTask /
//   OnBtnBackupSetting; the three buttons of the page go to the functions of
//   BackupCommands.h;
// - its message map routes kMsgBackupEvents to OnPostedEvents() (the sink
//   posts it from the transfer threads);
// - a "make_directory" reply, while WaitsForFolderReply() is true, goes to
//   OnMakeDirectoryReply and is no ordinary folder reply;
// - its timer 8 (1000 ms, running while a run goes) calls OnTimerTick()
//   after its own work: each entry's watchdog counts those ticks;
// - SetRunEndedHandler: called once at the end of every run (completed,
//   failed or cancelled), so that the window kills timer 8, hides the wait
//   indicator and marks file.db for a fresh fetch.
//
// One entry is out at a time.  Files and, on the LAN, folders go through
// the transfer layer (TransferOwner.h); through the tunnel a folder is the
// "make_directory" request and the run goes on at its reply.  Only the end
// of the current entry's own transfer moves the run on.  An entry that gets
// no word for kWatchdogTicks ticks is tried again, up to kTries in all, then
// counted as failed.  The run's end names what failed.
//
// UI thread only, except the sink, which only queues the event and posts.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FolderList.h"
#include "TransferOwner.h"
#include "mfc.h"
#include "soui.h"

class CTreeViewBackup {
 public:
  static constexpr UINT kMsgBackupEvents = WM_USER + 230;
  static constexpr int kWatchdogTicks = 60;
  static constexpr int kTries = 2;
  static constexpr int kFailedNamesShown = 3;

  CTreeViewBackup() = default;
  ~CTreeViewBackup();
  CTreeViewBackup(const CTreeViewBackup&) = delete;
  CTreeViewBackup& operator=(const CTreeViewBackup&) = delete;

  bool BuildPage(SOUI::SWindow* parent);
  void SetMainDlg(SOUI::SHostWnd* owner);
  void SetRunEndedHandler(std::function<void(bool complete)> handler) { m_onRunEnded = std::move(handler); }

  // Settings.
  void ShowBackupTab();
  void OnBtnBackupTask();
  void OnBtnBackupSetting();
  void ResetTabButtonFonts();
  void InitBackupTab();
  // Stores and shows a changed path (empty: unchanged).  A path that cannot
  // be stored is reported; the old setting stays.  False then.
  bool UpdateBackupConfig(const CString& local, const CString& box);

  // Run.
  int StartBackup();
  // True while no run goes (the main window's test whether one runs).
  bool OnBackupComplete() const { return !m_running; }
  // Cancel: stops the transfer that is out, drops the entries, "File backup
  // failed", the button enabled.
  void OnBackupFailed();
  // Leaving the view: true when it may be left (no run, or the user chose
  // to cancel it, which is then done).
  bool AskLeave();
  void OnSignOut();
  bool WaitsForFolderReply() const { return m_running && m_folderReplyPending; }
  // The reply to the entry folder request (the whole JSON text).
  void OnMakeDirectoryReply(const char* text);
  void OnPostedEvents();
  // One event of the backup's transfers, on the UI thread (what
  // OnPostedEvents hands on; only the current step's own transfer counts).
  void OnTransferEvent(const TransferEvent& e);
  void OnTimerTick();

  // The run's state, for the owner and tests.
  bool Running() const { return m_running; }
  int Stopped() const { return m_stopped; }
  int EntriesLeft() const { return static_cast<int>(m_entries.GetSize()); }
  int FailedCount() const { return static_cast<int>(m_failed.size()); }
  const std::vector<CString>& FailedEntries() const { return m_failed; }
  const CString& TargetFolder() const { return m_targetFolder; }
  static CString ConfigPath();
  // Tests: where the run's transfers go (empty: transfer_start/transfer_stop).
  using Starter = std::function<TransferId(const TransferRequest&)>;
  using Stopper = std::function<bool(TransferId)>;
  static void SetTransferHooks(Starter start, Stopper stop);

 private:
  class PageRoot;
  SOUI::SWindow* Find(const wchar_t* name) const;
  void SetText(const wchar_t* name, const CString& text) const;
  void ShowPage(int page);
  void Refuse(const wchar_t* text) const;
  enum StepKind { kStepHelperFolder, kStepEntryFolder, kStepEntryFile, kStepThumbnail };
  // One transfer or request of the run: the box folders before entry 0, the
  // head entry, its thumbnail's folders and its thumbnail.
  struct Step {
    StepKind kind;
    std::string remote;        // FTP path on the box
    std::string local;         // the file sent
    std::string tunnelFolder;  // a folder asked for through the tunnel ("BackUp/Photos/sub")
  };
  void AddHeadStep();
  void AddThumbnailSteps(const CString& localPath, const CString& rel);
  bool SendStep(const Step& step);
  void StepResult(bool ok, const char* reason);
  void Advance();
  void FinishRun();
  void StopOut();
  std::string BoxPathOf(const CString& localPath) const;  // /sda1/Ftp/<user>/<T>/<R>
  CString RelativeOf(const CString& localPath) const;      // R

  SOUI::SHostWnd* m_owner = nullptr;
  PageRoot* m_root = nullptr;
  int m_tabPage = 0;
  int m_stopped = 0;
  CString m_targetFolder;  // T
  CString m_localFolder;   // L, without its trailing separator
  ErgodicFileArray m_entries;
  int m_total = 0;
  bool m_running = false;
  // The entry that is out: its transfer (0 none), the thumbnail step, the
  // folder request through the tunnel, the watchdog.
  TransferId m_out = 0;
  std::deque<Step> m_steps;  // of the head entry; front is out
  bool m_folderReplyPending = false;
  int m_idleTicks = 0;
  int m_tries = 0;
  std::vector<CString> m_failed;
  std::function<void(bool)> m_onRunEnded;

  std::mutex m_lock;  // the sink's queue
  std::deque<TransferEvent> m_events;
  HWND m_postTo = nullptr;
};
