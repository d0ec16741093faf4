// CMainDlg: the members that the views, the file commands, the private
// space, the queues, the offline downloads, the backup and the settings fill
// in.  Each is wired into the event map, the message map or the reply router
// already; until its part lands it logs (or does the least its callers here
// rely on, said at each).  Keep one block per part, so those parts can each
// replace their block.
#include "DataPaths.h"
#include "DeviceRequests.h"
#include "Log.h"
#include "BackupCommands.h"
#include "MainCheckUpdateDlg.h"
#include "MainDlg.h"
#include "MainSettingDlg.h"
#include "MainVersionDlg.h"
#include "Utils.h"
#include "ZuCmd.h"

using namespace SOUI;

namespace {

void SelectPage(CMainDlg* w, int page) {
  if (auto* tab = w->FindChildByName2<STabCtrl>(L"tab_file")) tab->SetCurSel(page);
}
}  // namespace

// ---- views and navigation ----
// (select-all, the tile/list switch, the path bar, the context menu and the
// double click: MainDlgViews.cpp)
// Refresh asks for the view's own data: the offline, finished-download,
// backup and FTP/Samba pages never fetch file.db (its arrival would list
// My Space over them), nor does the private space.
void CMainDlg::OnRefreshView() {
  switch (m_currentViewType) {
    case 6: m_treeViewSpace.RefreshSharedDB(); return;
    case 7: GetBTDownloadData(); return;
    case 8: ShowViewBackup(); return;
    case 9: ShowViewFtpSamba(); return;
    case 10: zuutilcpp_jsonStringStorageList("MyFiles"); return;
    case 12: GetBTDownloadOverData(); return;
    case 13: case 14: case 15: case 16: case 17:
      if (m_bPrivateUnlocked) zuutilcpp_jsonStringMap("get_encrypt_space_files", "now", {});
      return;
    default: m_dbFetchRetries = 0; m_treeViewSpace.RefreshFileDB(); return;
  }
}
CString CMainDlg::SearchText() {
  SWindow* edit = FindChildByName(L"edit_search_content");
  return edit ? CString(edit->GetWindowText(TRUE).GetString()) : CString();
}
// Search: My Space and the other database views search the box's copy; the
// share view and the private space filter the rows they show by name.
void CMainDlg::OnSearch() {
  m_bSearching = 1;
  CString text = SearchText();
  if (text.IsEmpty()) return;
  ClearTileSelection();
  int v = m_currentViewType;
  if (v == 6) {
    OnShowShareTabs();
    if (m_treeViewSpace.FilterByName(text)) ShowEmptyTips();
  } else if (v < 13) {
    KillTimer(kTimerPaging);
    m_treeViewSpace.SearchByName(text, v);
    if (m_treeViewSpace.GetNextPage() != 0) SetTimer(kTimerPaging, 500);
    ShowEmptyTips();
  } else if (m_treeViewSpace.FilterByName(text)) {
    ShowEmptyTips();
  }
}
// The share view's tabs: the share space (a folder per owner) and my
// shares (the signed-in user's rows), both read from the local shared.db;
// without a copy the fresh one shows the tab when it arrives.
void CMainDlg::ShowShareTab(int shareSpace) {
  m_bShareSpaceTab = shareSpace;
  if (SWindow* b = FindChildByName(L"btn_show_share_space"))
    b->SetAttribute(L"font", shareSpace ? L"underline:1,bold:1,adding:-1" : L"bold:1,adding:-1");
  if (SWindow* b = FindChildByName(L"btn_show_my_share"))
    b->SetAttribute(L"font", shareSpace ? L"bold:1,adding:-1" : L"underline:1,bold:1,adding:-1");
  if (!m_treeViewSpace.HasSharedDB()) {
    m_bWaitSharedDb = 0;
    m_treeViewSpace.RefreshSharedDB();
    return;
  }
  ClearTileSelection();
  m_treeViewSpace.LoadSharedList(shareSpace ? CString() : CString(CStringA(zup2p_if_get_user())));
  ShowEmptyTips();
  UpdateBtnByView(6);
}
void CMainDlg::OnShowShareSpace() { ShowShareTab(1); }
void CMainDlg::OnShowMyShare() { ShowShareTab(0); }
void CMainDlg::OnShowShareTabs() { ShowShareTab(m_bShareSpaceTab); }
void CMainDlg::OnShowToolFtp() { m_ftpSamba.ShowFtpTab(); }
void CMainDlg::OnShowToolSmaba() { m_ftpSamba.ShowSambaTab(); }
void CMainDlg::OnShowBackupTask() { m_treeViewBackup.OnBtnBackupTask(); }
void CMainDlg::OnShowBackupSetting() { m_treeViewBackup.OnBtnBackupSetting(); }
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
  ResetFinishedView();
  GetBTDownloadOverData();
  SelectPage(this, 3);
  SetTimer(kTimerBtOverList, 3000);
}
void CMainDlg::ShowViewBackup() {
  SelectPage(this, 1);
  m_treeViewBackup.ShowBackupTab();
}
void CMainDlg::ShowViewFtpSamba() {
  if (s_isBoxReachable()) zup2p_if_get_key_status();
  SelectPage(this, 2);
}

// ---- file commands ----
// ---- FTP/Samba page: the apply starts timer 10 ----
void CMainDlg::OnBtnFtpSambaApply() {
  if (m_ftpSamba.OnBtnApply()) SetTimer(kTimerServiceStatus, CFtpSambaSettings::kStatusTimerMs);
}
void CMainDlg::OnBtnFtpSwitch() { m_ftpSamba.ToggleFtpSwitch(); }
void CMainDlg::OnBtnSmabaSwitch() { m_ftpSamba.ToggleSambaSwitch(); }
void CMainDlg::SetServiceParam(const char* text) { m_ftpSamba.OnReceiveFtpSambaParam(text); }

// ---- backup ----
void CMainDlg::OnBtnBackupTaskNow() {
  if (BackupTaskNow(m_treeViewBackup, [this](int v) { UpdateWaitVisible(v); })) {
    m_backupTicks = 0;
    SetTimer(kTimerBackup, 1000);
  }
}
void CMainDlg::OnBtnBackupSettingPathLocalAdd() { BackupChooseLocalFolder(this, m_treeViewBackup); }
void CMainDlg::OnBtnBackupSettingPathYunAdd() { BackupChooseBoxFolder(this, m_treeViewBackup); }
void CMainDlg::OnBackupEntryStatusChanged(bool* complete) {
  if (complete) *complete = false;
}

// ---- thumbnails ----
void CMainDlg::OnThumbnailTransferStatus(LPARAM) {}

// ---- offline downloads: in MainDlgOffline.cpp ----

// ---- reply handlers of the other parts ----
// The database rebuild's confirmation fetches file.db again (the tunnel
// sign-in reaches My Space through it).
void CMainDlg::OnReceiveUpdateDBMsg(const char*) {
  if (m_currentViewType == 8 && !m_treeViewBackup.OnBackupComplete()) return;  // not during a run
  m_dbFetchRetries = 0;
  m_treeViewSpace.RefreshFileDB();
}

// ---- sign-out of the other parts ----
void CMainDlg::ResetPartsAtSignOut() {
  m_treeViewBackup.OnSignOut();
  m_thumbQueue.Stop();
  m_ftpSamba.OnSignOut();
  ResetFileCommands();
  for (TransferOwnerKind k : {XFER_OWNER_THUMBNAILS, XFER_OWNER_BACKUP, XFER_OWNER_DOCUMENT, XFER_OWNER_LONG_REPLY})
    transfer_stop_owner(k);
}
