// CMainDlg: the window in which a signed-in user works with the box.
//
// Built from "LAYOUT:XML_MAINWND"; it exists for the whole run and is shown
// after a sign-in, hidden again at sign-out (a close never destroys it).
// Everything reaches it through three doors:
// - the event map (_HandleEvent): control events -> the command handlers;
// - the message map (ProcessWindowMessage): the program's WM_USER+n
//   messages, sent by worker threads with SendMessageW, and the standard
//   messages;
// - the timer handler (OnTimer): timers 2, 4, 8, 10, 11, 12 and 13.
//
// The handlers live in several files so that the work on the views, the file
// commands, the private space, the queues, the offline downloads, the backup
// and the settings can go on side by side:
//   MainDlg.cpp         construction, InitView, sign-out, title bar, timers,
//                       the wait indicator, the view switch's frame
//   MainDlgReplies.cpp  the reply router's dispatch, the transfer ends, the
//                       long-reply file, sign-in and box status replies
//   MainDlgHooks.cpp    the members the other parts of the window fill in
//                       (each one a logging stub until then)
// ReplyRouter.h holds the routing table itself.
//
// Threads: UI thread only.  A message sent from a worker thread (LAN
// request, tunnel, FTP) waits until its handler returns, so no handler
// reached that way shows a modal box or dialog: it copies what it needs,
// posts a private message to the window and returns; the box runs from that
// posted message.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FileCommands.h"
#include "FileListModel.h"
#include "MainDlgUpload.h"
#include "BTDownloadList.h"
#include "FtpSambaSettings.h"
#include "ThumbnailQueue.h"
#include "TreeViewBackup.h"
#include "ReplyRouter.h"
#include "TransferOwner.h"
#include "soui.h"

class CDevicesListDlg;
class CSpaceForgetPassDlg;
class CLoginDlg;

// The private-space status of the box: -1 not known yet, 0 no password,
// 1 a password is set.  Written by the status reply.
extern int g_encryptSpaceStatus;
// The box's folder of the user's database (the "user_db_dir" reply without
// "/mnt"; empty until the reply) and the first component of the box's disk
// path ("/sda1" at start).  UI thread.
extern char g_userDbDir[256];
extern char g_storageRoot[32];
// The backup's pending folder requests (set by the backup when it asks the
// box for a folder through the tunnel, cleared by the "make_directory"
// routing).
extern int g_backupDirPending;
extern int g_backupEntryPending;

// Window messages of the main window (WM_USER + n).
enum : UINT {
  kMsgRefreshRemoteFile = WM_USER + 3,
  kMsgJsonReturn = WM_USER + 8,
  kMsgFileReturn = WM_USER + 9,  // wParam the name; lParam 0, or (id << 2) | state
  kMsgViewSelChanged = WM_USER + 10,
  kMsgBtnOpReturn = WM_USER + 11,
  kMsgUpdateStatus = WM_USER + 13,
  kMsgDeviceLoginFail = WM_USER + 16,
  kMsgTileScrollMove = WM_USER + 19,
  kMsgNewVersion = WM_USER + 21,
  // Posted by the window to itself: the boxes that must not run inside a
  // worker's SendMessageW.  wParam a new wchar_t[] text (freed by the
  // handler), lParam the box type; kMsgAccountDeleted ends the program.
  kMsgShowInfo = WM_USER + 200,
  kMsgAccountDeleted = WM_USER + 201,
  // Posted on an accepted sign-in; runs s_onLoginAccepted from the loop.
  kMsgLoginAccepted = WM_USER + 202,
  kMsgRunUpdateDlg = WM_USER + 203,  // posted by WM_USER+21: the update dialog runs from here
  kMsgThumbEvents = WM_USER + 204,   // posted by the thumbnail queue's sink (any thread)
  // Posted by the shared-folder listing: the download window opens from here,
  // after the reply handler (and the tunnel thread waiting on it) returned.
  kMsgRunShareDownload = WM_USER + 205,
  // Private space: a reply's box (wParam the box, lParam its type), shown
  // from the window's loop after the reply handler returned.
  kMsgPrivateSpaceBox = WM_USER + 220,
};

// The state carried by a WM_USER+9 that the transfer layer's sink posted.
enum : LPARAM { kXferStateProgress = 1, kXferStateDone = 2, kXferStateFailed = 3 };
inline LPARAM MakeFileReturnParam(TransferId id, LPARAM state) { return static_cast<LPARAM>(id << 2) | state; }

// Timers of the main window.
enum : UINT_PTR {
  kTimerOpenFile = 2,
  kTimerBtList = 4,
  kTimerBackup = 8,
  kTimerServiceStatus = 10,
  kTimerBtOverList = 11,
  kTimerPaging = 12,
  kTimerWait = 13,
  kTimerScrollQuiet = 14,  // single-shot: the thumbnails where a scroll stopped
};

class CMainDlg : public SOUI::SHostWnd {
 public:
  // What the upload and download commands need of this window.
  MainTransferContext TransferContext();
  CMainDlg();
  ~CMainDlg() override;

  // Given by the device list window before the first sign-in.
  void SetLoginDlg(CDevicesListDlg* devicesList, CLoginDlg* login);
  void SetLanguage(int languageCmd) { m_languageCmd = languageCmd; }
  int GetLanguageCmd() const { return m_languageCmd; }
  // The device list as a window (shown again at sign-out; its timer 1 is
  // started then and stopped by the first accepted status reply) and the
  // refresh of its rows.  Set by the device list window with SetLoginDlg.
  void SetDevicesListHost(SOUI::SHostWnd* host, std::function<void()> refreshRows);

  // At creation and at every sign-in: registers the window, gives the model
  // its owner, deletes the local file.db, new adapters, the user name.
  void InitView();
  void ShowUserName();
  // Sign-out: everything of the signed-in user is stopped and forgotten, and
  // the device list comes back.
  void OnClose();

  // Title bar and header.
  void OnBtnMin();
  void OnMaximize();
  void OnRestore();
  void OnMainSetting();
  void OnMainHeadDropList();
  void AdjustEmptyTipsLayout(SOUI::CSize size);

  // The wait indicator ("setting_wait" / "setting_wait1", timer 13).
  void StartWait();
  void StopWait();
  void UpdateWaitVisible(int show);

  // The view switch (ids 20000-20017) and what it shows.
  void OnFileTypeRadioSwitch(int id);
  void OnBtnMySpace() { OnFileTypeRadioSwitch(20005); }
  void OnBtnStorage() { OnFileTypeRadioSwitch(20010); }
  void UpdateBtnByView(int view);
  void UpdateTitleView(int view);
  void ResetNaviPathBar();
  // The frame of a view switch: toolbar strip, timers, page, title, the
  // checked view button; no listing.  The sign-in replies use it for view 5.
  void PrepareViewSwitch(int view);
  void CreateNaviTitleBtn(const FileItem& item);
  void DrawNaviPathBar(const CString& path);
  // A path button: opens the folder it stands for (MainDlgViews.cpp).
  bool OnChildBtnClick(SOUI::EventArgs* e);
  // Copies of the model's rows selected in the tile view (refused indices
  // left out); GetSelectFileList without folders.
  std::vector<FileItem> GetSelectList();
  std::vector<FileItem> GetSelectFileList();
  // The tile view's selection emptied (the list was replaced).
  void ClearTileSelection();
  // Opens the model's row (a copy of `item`): a folder is listed (one level
  // deeper in the database views, through the box's listing in the share
  // and storage views); a video, song or picture plays with the others of
  // its kind; a document or a GIF is fetched and opened; anything else says
  // it cannot be opened.  The index form refuses an index the model lacks.
  void OpenCurrentDir(int index);
  void OpenCurrentDir(FileItem item);
  // The fetch of a document to be opened (timer 2 opens it).
  void FetchDocument(const FileItem& item);
  // The local file of the document being fetched (below <cache>/opened/).
  std::string m_openFileLocal;
  // How a fetched document is handed to the desktop (its default
  // application; false when none took it) and how files are played (the
  // player, modal).  Tests replace them.
  static std::function<bool(const std::string& localPath)> s_openWithDesktop;
  static std::function<void(HWND owner, const CStringArray& paths, const CString& start)> s_playFiles;
  // What the path buttons stand for: the folder and its depth, by index.
  struct NaviButton { CString path; int depth; };
  std::vector<NaviButton> m_naviButtons;
  void ShowEmptyTips();
  void ShowTileMode();
  // The My Space strip's commands once a folder of My Space is listed.
  void EnableSpaceCommands();
  void SetFileTileSelNone();

  // Replies (MainDlgReplies.cpp).
  LRESULT OnRefreshRemoteFileMsg(UINT, WPARAM, LPARAM);
  LRESULT OnReceiveJsonReturnMsg(UINT, WPARAM wParam, LPARAM);
  LRESULT OnReceiveFileReturnMsg(UINT, WPARAM wParam, LPARAM lParam);
  LRESULT OnReceiveBtnOpReturnMsg(UINT, WPARAM wParam, LPARAM);
  LRESULT OnReceiveUpdateStatusMsg(UINT, WPARAM wParam, LPARAM);
  LRESULT OnDeviceLoginFailMsg(UINT, WPARAM, LPARAM);
  LRESULT OnShowInfoMsg(UINT, WPARAM wParam, LPARAM lParam);
  LRESULT OnAccountDeletedMsg(UINT, WPARAM wParam, LPARAM lParam);
  LRESULT OnLoginAcceptedMsg(UINT, WPARAM, LPARAM);
  // One reply text, routed by its first top-level key (also the text of a
  // long reply read from its file; `fromFile` then ignores "msg_type").
  void DispatchReply(const std::string& text, bool fromFile = false);
  // One end (or progress step) of a transfer: name, and the state
  // kXferState* (0: read the process-wide status line, legacy senders) and
  // the transfer (0 when the sender does not say).
  void OnFileTransferStatus(const std::string& name, LPARAM state, TransferId id = 0);
  void OnReceiveLoginMsg(const char* reply);
  void OnReceiveGetDBPathMsg(const char* reply);
  void OnReceiveDownloadMsgFile(const char* reply);

  // Told (from the window's own loop, never inside a worker's send) when
  // the box accepted the account: "check_user_login" success on the LAN, the
  // tunnel's login success.  The login road remembers the account then.
  static std::function<void()> s_onLoginAccepted;
  // Reachability of the box (LAN or tunnel); tests may replace it.
  static std::function<bool()> s_isBoxReachable;
  // How the program ends at once (account deleted): flushes the log and
  // output, then _exit(code).  Tests replace it.
  static std::function<void(int)> s_exitProgram;

  // State read by tests and by the other parts of the window.
  int m_currentViewType = 5;
  int m_selectedViewType = 5;
  CString m_storageCopyCategory;
  int m_bShareSpaceTab = 1;
  int m_bTileMode = 1;
  CDevicesListDlg* m_pDevicesListDlg = nullptr;
  CLoginDlg* m_pLoginDlg = nullptr;
  CTreeViewSpace m_treeViewSpace;
  CFtpSambaSettings m_ftpSamba;  // the page of view 9
  CTreeViewBackup m_treeViewBackup;  // the page of view 8 and the backup run
  CThumbnailQueue m_thumbQueue{m_treeViewSpace};  // the tiles' missing thumbnails
  int m_languageCmd = 40001;
  CString m_firmwareVersion;
  bool m_bShareDownloadPending = false;
  int m_bWaitSharedDb = 1;
  int m_bRefreshFileDb = 0;
  int m_dbFetchRetries = 0;
  int m_backupTicks = 0;
  int m_bBtListRequested = 0;
  uint64_t m_lastScrollTick = 0;
  int m_visibleStart = 0;
  int m_visibleEnd = 40;
  // The storage-copy plan: categories (0 Video, 1 Audio, 2 Image, 3 Doc) still to copy.
  int m_copyPendingCount = 0;
  int m_copyPending[4] = {0, 0, 0, 0};
  int m_waitTicks = 0;
  int m_bRecycleClearing = 0;
  int m_bSearching = 0;
  int m_bPrivateUnlocked = 0;
  CString m_forgetMail;
  // Upload state: the files and target of a folder upload, and its pending
  // "make_directory".
  std::vector<CString> m_uploadFiles;
  CString m_uploadTarget;
  int m_bUploadDirPending = 0;
  CString m_selectedFinishedName;
  // The document being fetched to be opened (timer 2): its transfer, and
  // that transfer's state as its owner's events reported it.
  TransferId m_openFileTransfer = 0;
  LPARAM m_openFileState = 0;
  int m_openFileIdleTicks = 0;
  // The long reply being fetched (one at a time) and the view it is for.
  TransferId m_longReplyTransfer = 0;
  int m_longReplyView = -1;
  bool m_longReplyPending = false;

  // Local file of a fetched long reply (its own folder in the cache).
  static std::string LongReplyPath();

  // ---- Members the other parts of the window fill in (MainDlgHooks.cpp) ----
  // Views and navigation.
  void OnSelectAll();
  void OnFileViewModeSwitch();
  void OnRefreshView();
  void OnSearch();
  CString SearchText();  // the search box's text
  void OnShowShareSpace();
  void OnShowMyShare();
  void OnShowShareTabs();
  void ShowShareTab(int shareSpace);
  void OnShowToolFtp();
  void OnShowToolSmaba();
  void OnShowBackupTask();
  void OnShowBackupSetting();
  void ShowViewBtDownload();
  void ShowViewBtDownloadOver();
  void ShowViewBackup();
  void ShowViewFtpSamba();
  // Hands the fetched document to the desktop; false when no application
  // took it.
  bool OpenDocumentOfTimer(const CString& name);
  LRESULT OnViewSelChangedMsg(UINT, WPARAM, LPARAM);
  LRESULT OnTileViewScrollMoveMsg(UINT, WPARAM wParam, LPARAM lParam);
  LRESULT OnNewVersion(UINT, WPARAM wParam, LPARAM);
  LRESULT OnRunUpdateDlgMsg(UINT, WPARAM, LPARAM);
  LRESULT OnThumbEventsMsg(UINT, WPARAM, LPARAM);
  LRESULT OnBackupEventsMsg(UINT, WPARAM, LPARAM);
  // Thumbnails of the visible tiles (the tile view's visible range).
  void RequestVisibleThumbnails();
  // File commands.
  void OnUploadFile();
  void OnUploadFolder();
  void OnNewDir();
  void OnFileShare();
  void OnDownLoad();
  void OnFileDelete();
  void OnFileMove();
  void OnShareCancelShare();
  void OnShareDetail() {}
  void OnBtnRecycleClear();
  void OnBtnRecycleRestore();
  void OnFileTileViewCtxMenu(SOUI::EventArgs* e);
  void OnFileTileViewPanelEvent(SOUI::EventArgs* e);
  void OnCommand(UINT notifyCode, int id, HWND wndCtl);
  // FTP/Samba page.
  void OnBtnFtpSambaApply();
  void OnBtnFtpSwitch();
  void OnBtnSmabaSwitch();
  void SetServiceParam(const char* text);
  // Backup.
  void OnBtnBackupTaskNow();
  void OnBtnBackupSettingPathLocalAdd();
  void OnBtnBackupSettingPathYunAdd();
  void OnBackupEntryStatusChanged(bool* complete);
  // Thumbnails: a transfer that is no program file ended (or moved on).
  void OnThumbnailTransferStatus(LPARAM state);
  // Offline downloads.
  void OnBtnBTDownload();
  void OnBtnBTDownloadOverMove();
  void OnBtnBTDownloadOverCopy();
  void OnBtnBTDownloadOverShare();
  void OnBTDownloadListEvent(SOUI::EventArgs* e);
  void GetBTDownloadData();
  void GetBTDownloadOverData();
  // Row actions of the offline and finished lists (a row index outside the
  // rows does nothing), the finished-file delete, and the view-12 entry's
  // reset of the sub-folder and the selection.
  void BTItemStart(int row);
  void BTItemSuspend(int row);
  void BTItemDelete(int row);
  void BTItemOpen(int row);
  void DeleteBTDownloadFile(const std::string& path);
  void ResetFinishedView();
  CBTDownloadList& BtList();
  CBTDownloadList m_btList;
  // Reply handlers of the other parts.
  void OnReceiveUpdateDBMsg(const char* reply);
  void OnReceiveRenameFileMsg(const char* reply);
  void OnReceiveCancelShareMsg(const char* reply);
  void OnReceiveShareMsg(const char* reply);
  void OnReceiveRemoveFilesMsg(const char* reply);
  void OnReceiveDeleteFilesMsg(const char* reply);
  void OnReceiveRecoverFilesMsg(const char* reply);
  void OnReceiveCreateDirMsg(const char* reply);
  void OnReceiveStorageListMsg(const char* reply);
  void OnReceiveStorageFileListMsg(const char* reply);
  void OnReceiveStorageCopyMsg(const char* reply);
  void OnReceiveSpaceMoveFileMsg(const char* reply);
  void OnReceivePriMoveOutMsg(const char* reply);
  void OnReceiveMoveIntoPriMsg(const char* reply);
  void OnReceiveBTDownloadFileListMsg(const char* reply);
  void OnReceiveBTDownloadOverFileListMsg(const char* reply);
  void OnReceiveStrorageCPU(const char* reply);
  void OnReceivePriSpaceResetMsg(const char* reply);
  void OnReceiveSetPwd(const char* reply);
  void OnReceivePriSpaceLoginMsg(const char* reply);
  void OnReceiveModPwd(const char* reply);
  void OnReceiveForgetPwd(const char* reply);
  void OnReceivePriFileListMsg(const char* reply);
  void OnReceiveShareDirListMsg(const char* reply);
  // ---- File commands (MainDlgFiles.cpp) ----
  // The one selected row (none with no row or several).
  std::optional<FileItem> GetSingleSelected();
  std::optional<int> GetSingleSelectedIndex();
  bool FindSharedInSelect();
  void DeleteFileList(const std::vector<FileItem>& items);
  void RecycleDelete();
  void MoveIntoPrivateSpace(const char* destination);
  void SpaceImgMove(const char* destination);
  void SpaceImgCopy(const char* destination);
  void PrivateSpaceMoveTo(const char* destination);
  void StorageCopy();
  void StorageCopyTo(int category);
  void ResetFileCommands();
  LRESULT OnRunShareDownloadMsg(UINT, WPARAM, LPARAM);
  filecmd::StorageCopyPlan m_storageCopyPlan;
  CString m_shareDownloadFolder;             // the folder whose listing opens the download
  filecmd::DownloadHandoff m_shareDownload;  // what the posted kMsgRunShareDownload hands over

  // Sign-out of the other parts: stops the thumbnail queue, a running
  // backup and the other transfers the window owns.
  void ResetPartsAtSignOut();

  // ---- Private space (MainDlgPrivate.cpp) ----
  // The view switch's branch for the views 13-17 (`previous` the view shown
  // before): the password dialogs by the box's status, or the listing kept.
  void EnterPrivateView(int previous, int view);
  LRESULT OnPrivateSpaceBoxMsg(UINT, WPARAM wParam, LPARAM lParam);
  // The forgot-password dialog while it runs (the forget reply updates its
  // address); null otherwise.
  CSpaceForgetPassDlg* m_forgetDlg = nullptr;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnSize(UINT type, SOUI::CSize size);
  void OnTimer(UINT_PTR id);
  void OnDropFiles(HANDLE drop);

  void OnHostClose() override { OnClose(); }

  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_NAME_COMMAND(L"btn_min", OnBtnMin)
    EVENT_NAME_COMMAND(L"btn_max", OnMaximize)
    EVENT_NAME_COMMAND(L"btn_restore", OnRestore)
    EVENT_NAME_COMMAND(L"btn_main_setting", OnMainSetting)
    EVENT_NAME_COMMAND(L"iconbtn_my_space_set", OnBtnMySpace)
    EVENT_NAME_COMMAND(L"space_select_all", OnSelectAll)
    EVENT_NAME_COMMAND(L"iconbtn_storage", OnBtnStorage)
    EVENT_NAME_COMMAND(L"btn_navi_left_wnd", OnFileViewModeSwitch)
    EVENT_NAME_COMMAND(L"btn_navi_refresh", OnRefreshView)
    EVENT_NAME_COMMAND(L"btn_head_droplist", OnMainHeadDropList)
    EVENT_NAME_COMMAND(L"btn_navi_search", OnSearch)
    EVENT_NAME_COMMAND(L"btn_tb_space_upload", OnUploadFile)
    EVENT_NAME_COMMAND(L"btn_tb_space_upload_folder", OnUploadFolder)
    EVENT_NAME_COMMAND(L"btn_tb_space_new_dir", OnNewDir)
    EVENT_NAME_COMMAND(L"btn_tb_space_share", OnFileShare)
    EVENT_NAME_COMMAND(L"btn_tb_space_download", OnDownLoad)
    EVENT_NAME_COMMAND(L"btn_tb_space_delete", OnFileDelete)
    EVENT_NAME_COMMAND(L"btn_tb_space_move", OnFileMove)
    EVENT_NAME_COMMAND(L"btn_show_share_space", OnShowShareSpace)
    EVENT_NAME_COMMAND(L"btn_show_my_share", OnShowMyShare)
    EVENT_NAME_COMMAND(L"btn_tb_myshare_cancel_share", OnShareCancelShare)
    EVENT_NAME_COMMAND(L"btn_tb_myshare_share_detail", OnShareDetail)
    EVENT_NAME_COMMAND(L"btn_tool_ftp", OnShowToolFtp)
    EVENT_NAME_COMMAND(L"btn_ftp_switch", OnBtnFtpSwitch)
    EVENT_NAME_COMMAND(L"btn_ftp_apply", OnBtnFtpSambaApply)
    EVENT_NAME_COMMAND(L"btn_tool_smaba", OnShowToolSmaba)
    EVENT_NAME_COMMAND(L"btn_smaba_switch", OnBtnSmabaSwitch)
    EVENT_NAME_COMMAND(L"btn_smaba_apply", OnBtnFtpSambaApply)
    EVENT_NAME_COMMAND(L"btn_backup_task", OnShowBackupTask)
    EVENT_NAME_COMMAND(L"btn_backup_setting", OnShowBackupSetting)
    EVENT_NAME_COMMAND(L"btn_backup_task_now", OnBtnBackupTaskNow)
    EVENT_NAME_COMMAND(L"btn_backup_setting_path_local_add", OnBtnBackupSettingPathLocalAdd)
    EVENT_NAME_COMMAND(L"btn_backup_setting_path_yun_add", OnBtnBackupSettingPathYunAdd)
    EVENT_NAME_COMMAND(L"btn_tb_bt_download", OnBtnBTDownload)
    EVENT_NAME_COMMAND(L"btn_tb_bt_downloadover_move", OnBtnBTDownloadOverMove)
    EVENT_NAME_COMMAND(L"btn_tb_bt_downloadover_copy", OnBtnBTDownloadOverCopy)
    EVENT_NAME_COMMAND(L"btn_tb_bt_downloadover_share", OnBtnBTDownloadOverShare)
    EVENT_NAME_COMMAND(L"btn_download_navi_home", ShowViewBtDownloadOver)
    EVENT_NAME_COMMAND(L"btn_tb_recycle_clear", OnBtnRecycleClear)
    EVENT_NAME_COMMAND(L"btn_tb_recycle_restore", OnBtnRecycleRestore)
    EVENT_NAME_HANDLER(L"file_tile_view", SOUI::EVT_CTXMENU, OnFileTileViewCtxMenu)
    EVENT_NAME_HANDLER(L"file_tile_view", SOUI::EVT_OFPANEL, OnFileTileViewPanelEvent)
    EVENT_NAME_HANDLER(L"mclv_download_list_view", SOUI::EVT_OFPANEL, OnBTDownloadListEvent)
    EVENT_ID_COMMAND_RANGE(20000, 20017, OnFileTypeRadioSwitch)
  EVENT_MAP_END()

  BEGIN_MSG_MAP_EX(CMainDlg)
    MESSAGE_HANDLER_EX(kMsgRefreshRemoteFile, OnRefreshRemoteFileMsg)
    MESSAGE_HANDLER_EX(kMsgJsonReturn, OnReceiveJsonReturnMsg)
    MESSAGE_HANDLER_EX(kMsgFileReturn, OnReceiveFileReturnMsg)
    MESSAGE_HANDLER_EX(kMsgDeviceLoginFail, OnDeviceLoginFailMsg)
    MESSAGE_HANDLER_EX(kMsgBtnOpReturn, OnReceiveBtnOpReturnMsg)
    MESSAGE_HANDLER_EX(kMsgViewSelChanged, OnViewSelChangedMsg)
    MESSAGE_HANDLER_EX(kMsgUpdateStatus, OnReceiveUpdateStatusMsg)
    MESSAGE_HANDLER_EX(kMsgNewVersion, OnNewVersion)
    MESSAGE_HANDLER_EX(kMsgTileScrollMove, OnTileViewScrollMoveMsg)
    MESSAGE_HANDLER_EX(kMsgShowInfo, OnShowInfoMsg)
    MESSAGE_HANDLER_EX(kMsgAccountDeleted, OnAccountDeletedMsg)
    MESSAGE_HANDLER_EX(kMsgLoginAccepted, OnLoginAcceptedMsg)
    MESSAGE_HANDLER_EX(kMsgRunUpdateDlg, OnRunUpdateDlgMsg)
    MESSAGE_HANDLER_EX(kMsgThumbEvents, OnThumbEventsMsg)
    MESSAGE_HANDLER_EX(CTreeViewBackup::kMsgBackupEvents, OnBackupEventsMsg)
    MESSAGE_HANDLER_EX(kMsgRunShareDownload, OnRunShareDownloadMsg)
    MESSAGE_HANDLER_EX(kMsgPrivateSpaceBox, OnPrivateSpaceBoxMsg)
    MSG_WM_CREATE(OnCreate)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_KEYDOWN(OnKeyDown)
    MSG_WM_SIZE(OnSize)
    MSG_WM_COMMAND(OnCommand)
    MSG_WM_TIMER(OnTimer)
    MSG_WM_DROPFILES(OnDropFiles)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    REFLECT_NOTIFICATIONS_EX()
  END_MSG_MAP()

 private:
  // Posts a box for the UI loop to show (never inside a worker's send);
  // `type` | kInfoBoxTips shows it with the caption "Tips".
  static constexpr UINT kInfoBoxTips = 0x40000000;
  void PostInfoBox(const CString& text, UINT type);
  std::deque<std::pair<CString, UINT>> m_pendingInfoBoxes;  // texts of posted kMsgShowInfo
 public:
  // A transfer's end for WM_USER+9 from any thread: its name waits in the
  // window (freed with it when the message never comes) and the posted
  // message (wParam 0) says that one is waiting.  False when the window is
  // gone.
  bool PostTransferEnd(const std::string& name, LPARAM param);

 private:
  std::mutex m_postedEndsLock;
  std::deque<std::string> m_postedEnds;
  // The sinks of the window's transfers (any thread): post WM_USER+9.
  void InstallTransferSinks();
  void OnDbFetchEnded(uint64_t tag, bool done);
  void OnLongReplyEnded(bool done);
  void TickOpenFile();
  void TickPaging();
  void TickWait();
  // Shows the list of the model in the tiles.
  void RefreshTiles();
  SOUI::SHostWnd* m_devicesListHost = nullptr;
  std::function<void()> m_devicesListRefresh;
  bool m_sinksInstalled = false;
};

// The text of the message *account deleted* for a language (1-4) and its
// caption.
CString AccountDeletedText(int language);
CString TipsCaption(int language);
// A device name from the box as the registry may keep it: without "|", CR,
// LF and NUL, cut to at most 255 bytes at a UTF-8 boundary; empty when
// nothing is left.
std::string SanitizeDeviceName(const char* name);
// Whether a "user_db_dir" value may be used: "/mnt" followed by an absolute
// path without "..", "|", NUL or control characters, short enough for
// g_userDbDir.
bool IsAcceptableUserDbDir(const char* value);
