// CMainDlg: the members that the views, the file commands, the private
// space, the queues, the offline downloads, the backup and the settings fill
// in.  Each is wired into the event map, the message map or the reply router
// already; until its part lands it logs (or does the least its callers here
// rely on, said at each).  Keep one block per part, so those parts can each
// replace their block.
#include "DataPaths.h"
#include "DeviceRequests.h"
#include "Log.h"
#include "MainCheckUpdateDlg.h"
#include "MainDlg.h"
#include "MainSettingDlg.h"
#include "MainVersionDlg.h"
#include "Utils.h"
#include "ZuCmd.h"

using namespace SOUI;

namespace {
void Todo(const char* what) { WriteLog(0, "CMainDlg", "%s", what); }

void SelectPage(CMainDlg* w, int page) {
  if (auto* tab = w->FindChildByName2<STabCtrl>(L"tab_file")) tab->SetCurSel(page);
}
}  // namespace

// ---- views and navigation ----
void CMainDlg::OnSelectAll() { Todo("OnSelectAll"); }
void CMainDlg::OnFileViewModeSwitch() {
  m_bTileMode = !m_bTileMode;
  ShowEmptyTips();
}
void CMainDlg::OnRefreshView() { Todo("OnRefreshView"); }
void CMainDlg::OnSearch() {
  m_bSearching = 1;
  Todo("OnSearch");
}
void CMainDlg::OnShowShareSpace() { Todo("OnShowShareSpace"); }
void CMainDlg::OnShowMyShare() { Todo("OnShowMyShare"); }
void CMainDlg::OnShowShareTabs() { Todo("OnShowShareTabs"); }
void CMainDlg::OnShowToolFtp() { m_ftpSamba.ShowFtpTab(); }
void CMainDlg::OnShowToolSmaba() { m_ftpSamba.ShowSambaTab(); }
void CMainDlg::OnShowBackupTask() { Todo("OnShowBackupTask"); }
void CMainDlg::OnShowBackupSetting() { Todo("OnShowBackupSetting"); }
void CMainDlg::OpenDocumentOfTimer(const CString& name) {
  WriteLog(0, "CMainDlg", "open the fetched %s", CStringWToChar(name, 1).GetString());
}
LRESULT CMainDlg::OnViewSelChangedMsg(UINT, WPARAM, LPARAM) { return 0; }
// WM_USER+19 of the tile view: wParam the first visible row, lParam the end.
LRESULT CMainDlg::OnTileViewScrollMoveMsg(UINT, WPARAM wParam, LPARAM lParam) {
  m_lastScrollTick = GetTickCount64();
  if (m_thumbQueue.OnTileScroll(m_currentViewType, static_cast<int>(wParam), static_cast<int>(lParam),
                                static_cast<int64_t>(m_lastScrollTick)))
    SetTimer(kTimerScrollQuiet, CThumbnailQueue::kScrollQuietMs);
  return 0;
}
// WM_USER+21 of the update check (the sender owns the buffer): a worker
// waits in this send, so the dialog runs from a posted message.
LRESULT CMainDlg::OnNewVersion(UINT, WPARAM wParam, LPARAM lParam) {
  if (CheckUpdateOfferClaim(m_hWnd, reinterpret_cast<const char*>(wParam), lParam))
    PostMessageW(kMsgRunUpdateDlg, 0, 0);
  return 0;
}
LRESULT CMainDlg::OnRunUpdateDlgMsg(UINT, WPARAM, LPARAM) {
  RunCheckUpdateDlg(m_hWnd);
  return 0;
}

// ---- views of the pages: what the timers and replies here rely on ----
void CMainDlg::ShowViewBtDownload() {
  static const wchar_t* const kTitle[] = {L"离线下载", L"Download", L"離線下載", L"Tải xuống ngoại tuyến"};
  int lang = GetLanguage();
  if (SWindow* b = FindChildByName(L"btn_download_navi_home")) b->SetWindowText(kTitle[lang >= 1 && lang <= 3 ? lang - 1 : 3]);
  m_bBtListRequested = 1;
  GetBTDownloadData();
  SelectPage(this, 3);
  SetTimer(kTimerBtList, 3000);
}
void CMainDlg::ShowViewBtDownloadOver() {
  if (m_currentViewType == 7) {
    ShowViewBtDownload();
    return;
  }
  static const wchar_t* const kTitle[] = {L"完成下载", L"Download Complete", L"完成下載", L"Hoàn tất tải xuống"};
  int lang = GetLanguage();
  if (SWindow* b = FindChildByName(L"btn_download_navi_home")) b->SetWindowText(kTitle[lang >= 1 && lang <= 3 ? lang - 1 : 3]);
  GetBTDownloadOverData();
  SelectPage(this, 3);
  SetTimer(kTimerBtOverList, 3000);
}
void CMainDlg::ShowViewBackup() { SelectPage(this, 1); }
void CMainDlg::ShowViewFtpSamba() {
  if (s_isBoxReachable()) zup2p_if_get_key_status();
  SelectPage(this, 2);
}

// ---- file commands ----
void CMainDlg::OnUploadFile() { Todo("OnUploadFile"); }
void CMainDlg::OnUploadFolder() { Todo("OnUploadFolder"); }
void CMainDlg::OnNewDir() { Todo("OnNewDir"); }
void CMainDlg::OnFileShare() { Todo("OnFileShare"); }
void CMainDlg::OnDownLoad() { Todo("OnDownLoad"); }
void CMainDlg::OnFileDelete() { Todo("OnFileDelete"); }
void CMainDlg::OnFileMove() { Todo("OnFileMove"); }
void CMainDlg::OnShareCancelShare() { Todo("OnShareCancelShare"); }
void CMainDlg::OnBtnRecycleClear() { Todo("OnBtnRecycleClear"); }
void CMainDlg::OnBtnRecycleRestore() { Todo("OnBtnRecycleRestore"); }
void CMainDlg::OnFileTileViewCtxMenu(EventArgs*) { Todo("OnFileTileViewCtxMenu"); }
void CMainDlg::OnFileTileViewPanelEvent(EventArgs*) {}
// The settings menu's dialogs (also reached as WM_COMMAND): the program's
// version, the box's firmware version and the settings dialog.
void CMainDlg::OnCommand(UINT, int id, HWND) {
  WriteLog(0, "CMainDlg", "OnCommand %d", id);
  switch (id) {
    case 70001: RunMainVersionDlg(m_hWnd, 1, GetAppFileVersion()); break;
    case 70002: RunMainVersionDlg(m_hWnd, 0, m_firmwareVersion); break;
    case 70003: RunMainSettingDlg(m_hWnd, g_userDbDir); break;
    default: break;
  }
}

// ---- FTP/Samba page: the apply starts timer 10 ----
void CMainDlg::OnBtnFtpSambaApply() {
  if (m_ftpSamba.OnBtnApply()) SetTimer(kTimerServiceStatus, CFtpSambaSettings::kStatusTimerMs);
}
void CMainDlg::OnBtnFtpSwitch() { m_ftpSamba.ToggleFtpSwitch(); }
void CMainDlg::OnBtnSmabaSwitch() { m_ftpSamba.ToggleSambaSwitch(); }
void CMainDlg::SetServiceParam(const char* text) { m_ftpSamba.OnReceiveFtpSambaParam(text); }

// ---- backup ----
void CMainDlg::OnBtnBackupTaskNow() { Todo("OnBtnBackupTaskNow"); }
void CMainDlg::OnBtnBackupSettingPathLocalAdd() { Todo("OnBtnBackupSettingPathLocalAdd"); }
void CMainDlg::OnBtnBackupSettingPathYunAdd() { Todo("OnBtnBackupSettingPathYunAdd"); }
void CMainDlg::OnBackupEntryStatusChanged(bool* complete) {
  if (complete) *complete = false;
}

// ---- thumbnails ----
void CMainDlg::OnThumbnailTransferStatus(LPARAM) {}

// ---- offline downloads: the list requests of timers 4 and 11 ----
void CMainDlg::OnBtnBTDownload() { Todo("OnBtnBTDownload"); }
void CMainDlg::OnBtnBTDownloadOverMove() { Todo("OnBtnBTDownloadOverMove"); }
void CMainDlg::OnBtnBTDownloadOverCopy() { Todo("OnBtnBTDownloadOverCopy"); }
void CMainDlg::OnBtnBTDownloadOverShare() { Todo("OnBtnBTDownloadOverShare"); }
void CMainDlg::OnBTDownloadListEvent(EventArgs*) {}
void CMainDlg::GetBTDownloadData() { zuutilcpp_jsonStringBTDownloadList(); }
void CMainDlg::GetBTDownloadOverData() { zuutilcpp_jsonStringBTOverDownloadList("./"); }

// ---- reply handlers of the other parts ----
// The database rebuild's confirmation fetches file.db again (the tunnel
// sign-in reaches My Space through it).
void CMainDlg::OnReceiveUpdateDBMsg(const char*) {
  if (m_currentViewType == 8) return;
  m_dbFetchRetries = 0;
  m_treeViewSpace.RefreshFileDB();
}
void CMainDlg::OnReceiveRenameFileMsg(const char*) { Todo("OnReceiveRenameFileMsg"); }
void CMainDlg::OnReceiveCancelShareMsg(const char*) { Todo("OnReceiveCancelShareMsg"); }
void CMainDlg::OnReceiveShareMsg(const char*) { Todo("OnReceiveShareMsg"); }
void CMainDlg::OnReceiveRemoveFilesMsg(const char*) { Todo("OnReceiveRemoveFilesMsg"); }
void CMainDlg::OnReceiveDeleteFilesMsg(const char*) { Todo("OnReceiveDeleteFilesMsg"); }
void CMainDlg::OnReceiveRecoverFilesMsg(const char*) { Todo("OnReceiveRecoverFilesMsg"); }
void CMainDlg::OnReceiveCreateDirMsg(const char*) { Todo("OnReceiveCreateDirMsg"); }
void CMainDlg::OnReceiveStorageListMsg(const char*) { Todo("OnReceiveStorageListMsg"); }
void CMainDlg::OnReceiveStorageFileListMsg(const char*) { Todo("OnReceiveStorageFileListMsg"); }
void CMainDlg::OnReceiveStorageCopyMsg(const char*) { Todo("OnReceiveStorageCopyMsg"); }
void CMainDlg::OnReceiveSpaceMoveFileMsg(const char*) { Todo("OnReceiveSpaceMoveFileMsg"); }
// The offline-download list reply frees the poll of timer 4.
void CMainDlg::OnReceiveBTDownloadFileListMsg(const char*) { m_bBtListRequested = 0; }
void CMainDlg::OnReceiveBTDownloadOverFileListMsg(const char*) { Todo("OnReceiveBTDownloadOverFileListMsg"); }
void CMainDlg::OnReceiveStrorageCPU(const char*) { Todo("OnReceiveStrorageCPU"); }
void CMainDlg::OnReceiveShareDirListMsg(const char*) { Todo("OnReceiveShareDirListMsg"); }

// ---- sign-out of the other parts ----
void CMainDlg::ResetPartsAtSignOut() {
  m_thumbQueue.Stop();
  m_ftpSamba.OnSignOut();
  for (TransferOwnerKind k : {XFER_OWNER_THUMBNAILS, XFER_OWNER_BACKUP, XFER_OWNER_DOCUMENT, XFER_OWNER_LONG_REPLY})
    transfer_stop_owner(k);
}
