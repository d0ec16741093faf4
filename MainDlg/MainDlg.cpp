// CMainDlg: construction, InitView, sign-out, the title bar and header, the
// timers, the wait indicator and the frame of the view switch.
#include "MainDlg.h"
#include "OfflineDownloads.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <cwchar>
#include <filesystem>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceRequests.h"
#include "FileKind.h"
#include "LanRouting.h"
#include "Log.h"
#include "MessageBox.h"
#include "STileViewEx.h"
#include "TileAdapter.h"
#include "UpdateCheck.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"

using namespace SOUI;

// Put back to -1 by the constructor and by OnClose, so the value of one sign-in does not carry
// over to the next.
int g_encryptSpaceStatus = -1;
char g_userDbDir[256] = {0};
char g_storageRoot[32] = "/sda1";
int g_backupDirPending = 0;
int g_backupEntryPending = 0;

std::function<void()> CMainDlg::s_onLoginAccepted;
// Replaceable hook. The timer branches that ask the box for something test it first and skip the
// tick when it answers false.
std::function<bool()> CMainDlg::s_isBoxReachable = [] { return zup2p_if_is_alive(); };
std::function<void(int)> CMainDlg::s_exitProgram = [](int code) {
  WriteLog(1, "CMainDlg", "the program ends with code %d", code);
  fflush(nullptr);
  _exit(code);
};

namespace {

// UpdateBtnByView walks this list and shows at most one entry. It never picks wnd_main_storage, so
// each view switch hides that one.
const wchar_t* const kStrips[] = {L"wnd_main_space",    L"wnd_main_myshare",  L"wnd_main_storage",
                                  L"wnd_main_btdownload", L"wnd_main_recycle", L"wnd_main_btdownloadover"};

// Numbers other than 1 to 3 fall to 40006, which is the Vietnamese column in ViewTitle.
int LanguageCmdOf(int language) {
  switch (language) {
    case 1: return 40000;
    case 2: return 40001;
    case 3: return 40005;
  }
  return 40006;
}

// Titles of the views by language command (40000, 40005, 40001, 40006).
const wchar_t* ViewTitle(int view, int languageCmd) {
  struct Row { int view; const wchar_t* t[4]; };
  static const Row rows[] = {
      {0, {L"视频", L"視頻", L"Video", L"Video"}},
      {1, {L"音乐", L"音樂", L"Music", L"Âm nhạc"}},
      {2, {L"图片", L"圖片", L"Image", L"hình ảnh"}},
      {3, {L"文档", L"文檔", L"Doc", L"Tài liệu"}},
      {4, {L"其他", L"其他", L"Other", L"Other"}},
      {5, {L"我的空间", L"我的空間", L"Space", L"Không gian của tôi"}},
      {10, {L"外部存储", L"外部存儲", L"Storage", L"Bộ nhớ ngoài"}},
      {11, {L"回收站", L"回收站", L"Recycle", L"Thùng rác"}},
  };
  // The column order differs from the numeric order of the commands: 40001 gives column 2, so view
  // 11 reads "Recycle". A view without a row gets an empty title, for which CreateNaviTitleBtn
  // makes no button.
  int col = languageCmd == 40000 ? 0 : languageCmd == 40005 ? 1 : languageCmd == 40001 ? 2 : 3;
  for (const auto& r : rows)
    if (r.view == view) return r.t[col];
  return L"";
}

// Gives null for a missing window, a window of another class and a view without a suitable
// adapter, so callers need a single test.
CTileAdapter* TileAdapterOf(SWindow* tiles) {
  auto* tv = tiles ? dynamic_cast<STileViewEx*>(tiles) : nullptr;
  return tv ? dynamic_cast<CTileAdapter*>(tv->GetAdapter()) : nullptr;
}

// The layout's "file_tile_view" is a "tileviewex", which start-up registers;
// a host that did not run start-up (tests) gets it here.
void EnsureTileViewClass() {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app) return;
  // Creating a throwaway window is the test for whether the class is registered. The probe is
  // deleted at once, and registration is skipped when it worked.
  if (SWindow* probe = app->CreateWindowByName(L"tileviewex")) {
    delete probe;
    return;
  }
  app->RegisterWindowClass<STileViewEx>();
}

}  // namespace

CMainDlg::CMainDlg() : SHostWnd(L"LAYOUT:XML_MAINWND") {
  // The class has to be known before the window is built from the layout, which names it.
  EnsureTileViewClass();
  m_languageCmd = LanguageCmdOf(GetLanguage());
  g_encryptSpaceStatus = -1;
}

CMainDlg::~CMainDlg() {
  // The backup page keeps a pointer to this window, so it is taken away before the window goes.
  m_treeViewBackup.SetMainDlg(nullptr);
  for (TransferOwnerKind k : {XFER_OWNER_DB_FETCH, XFER_OWNER_LONG_REPLY, XFER_OWNER_DOCUMENT})
    if (m_sinksInstalled) transfer_owner_set_sink(k, {});
  // Only the window that holds the slot clears it; another main window registered since then stays
  // reachable.
  if (CZuWndMgr::GetInstance()->GetMainDlg() == this) CZuWndMgr::GetInstance()->SetMainDlg(nullptr);
}

void CMainDlg::SetLoginDlg(CDevicesListDlg* devicesList, CLoginDlg* login) {
  m_pDevicesListDlg = devicesList;
  m_pLoginDlg = login;
}

// Both are used by OnClose, which refreshes the rows and shows this host again after sign-out.
// Either may be empty.
void CMainDlg::SetDevicesListHost(SHostWnd* host, std::function<void()> refreshRows) {
  m_devicesListHost = host;
  m_devicesListRefresh = std::move(refreshRows);
}

int CMainDlg::OnCreate(LPCREATESTRUCT) {
  SetMsgHandled(FALSE);  // the toolkit builds the window from its layout
  return 0;
}

BOOL CMainDlg::OnInitDialog(HWND, LPARAM) {
  DragAcceptFiles(m_hWnd, TRUE);  // dropped files are only looked at (WM_DROPFILES)
  InitView();
  return 0;
}

void CMainDlg::InitView() {
  if (m_languageCmd != 40000 && m_languageCmd != 40005)
    if (SWindow* logo = FindChildByName(L"main_logo")) logo->SetAttribute(L"skin", L"skin_caption_banner_en");
  CZuWndMgr::GetInstance()->SetMainDlg(this);
  // The lambda asks the manager at each call instead of capturing this, so it yields null once the
  // destructor has cleared the slot.
  ZuWindowPortSetHost(ZU_WND_MAIN, [] { return static_cast<SHostWnd*>(CZuWndMgr::GetInstance()->GetMainDlg()); });
  InstallTransferSinks();
  m_ftpSamba.BuildPage(FindChildByName(L"ftp_samba_host"));
  m_ftpSamba.SetMainDlg(this);
  m_treeViewBackup.BuildPage(FindChildByName(L"backup_host"));
  m_treeViewBackup.SetMainDlg(this);
  // Ending a run stops its timer and the indicator the timer kept blinking. The raised flag makes
  // the next file view fetch the database again instead of using the old copy.
  m_treeViewBackup.SetRunEndedHandler([this](bool) {
    KillTimer(kTimerBackup);
    UpdateWaitVisible(0);
    m_bRefreshFileDb = 1;
  });
  m_treeViewSpace.DeleteFileDB();
  STileViewEx::SetMainWindowLookup([] { return static_cast<SHostWnd*>(CZuWndMgr::GetInstance()->GetMainDlg()); });
  if (auto* tv = FindChildByName2<STileViewEx>(L"file_tile_view")) {
    auto* adapter = new CTileAdapter();
    tv->SetAdapter(adapter);
    // Drops the creator's reference; the view holds its own from SetAdapter on, and TileAdapterOf
    // finds the adapter there later.
    adapter->Release();
  }
  // The queue's sink only wakes the window; the events are handled here.
  HWND self = m_hWnd;
  // The handle is captured, not this, so a wake that comes late only posts to a window that no
  // longer exists.
  m_thumbQueue.SetWake([self] { ::PostMessageW(self, kMsgThumbEvents, 0, 0); });
  // Folder icons are updated in the rows first; RefreshTiles then hands those rows to the tiles.
  m_thumbQueue.SetOnDrained([this] {
    m_thumbQueue.UpdateFolderIcons(m_currentViewType);
    RefreshTiles();
  });
  ShowUserName();
  // Opens the current view through the same path as a click: view 5 becomes command 20005.
  if (zup2p_if_is_logged_in()) OnFileTypeRadioSwitch(m_currentViewType + 20000);
}

// Signs out and hides the window without destroying it, so each piece of per-user state must be
// reset by hand here. Timers and transfers stop first, then the connection is left, and only then
// are rows and local files cleared. A new per-user member needs its reset in this method too.
void CMainDlg::OnClose() {
  WriteLog(0, "CMainDlg", "OnClose");
  for (UINT_PTR id : {kTimerOpenFile, kTimerBtList, kTimerBackup, kTimerServiceStatus, kTimerBtOverList, kTimerPaging,
                      kTimerWait, kTimerScrollQuiet})
    KillTimer(id);
  m_thumbQueue.Stop();
  StopWait();
  // Transfers of the signed-in user: the database and reply fetches, the
  // document being opened, the thumbnails and a running backup.
  ResetPartsAtSignOut();
  m_treeViewSpace.StopDbFetches();
  for (TransferId* id : {&m_longReplyTransfer, &m_openFileTransfer}) {
    // The field is zeroed before the stop, so whatever runs during transfer_stop already sees no
    // transfer of this window.
    TransferId old = *id;
    *id = 0;
    if (old) transfer_stop(old);
  }
  ShowWindow(SW_HIDE);
  zup2p_if_leave_room();
  zunet_set_current_index(-1);
  zup2p_if_set_logged_in(0);

  // Nothing of this user stays for the next one: rows, pages, texts, the
  // local copies, the box's folder, the private space, the box's version.
  m_treeViewSpace.ClearList();
  m_treeViewSpace.ClearCategorySource();
  m_treeViewSpace.SetCurrentFolder(L"MyFiles");
  m_treeViewSpace.SetDepth(1);
  m_treeViewSpace.SetNextPage(0);
  m_treeViewSpace.m_openedFile.Empty();
  m_treeViewSpace.m_playedFile.Empty();
  m_treeViewSpace.m_shareOwner.Empty();
  m_treeViewSpace.m_shareDownloadDir.Empty();
  // Deleted after the fetches that write them were stopped. A file that does not exist only makes
  // remove fail, and the result is ignored.
  std::remove(CTreeViewSpace::FileDbPath().c_str());
  std::remove(CTreeViewSpace::SharedDbPath().c_str());
  std::remove(LongReplyPath().c_str());
  if (CTileAdapter* a = TileAdapterOf(FindChildByName(L"file_tile_view"))) {
    // The adapter has an item list apart from the tree view's, so ClearList alone would leave the
    // old user's tiles on show.
    a->SetItems({});
    a->notifyDataSetChanged();
  }
  // The next sign-in starts in view 5, as these fields choose what InitView opens.
  m_currentViewType = m_selectedViewType = 5;
  m_bPrivateUnlocked = 0;
  m_bSearching = 0;
  m_bRecycleClearing = 0;
  m_bUploadDirPending = 0;
  m_uploadFiles.clear();
  m_uploadTarget.Empty();
  g_backupDirPending = g_backupEntryPending = 0;
  m_copyPendingCount = 0;
  for (int& f : m_copyPending) f = 0;
  m_storageCopyCategory.Empty();
  m_bShareDownloadPending = false;
  m_bBtListRequested = 0;
  m_dbFetchRetries = 0;
  m_backupTicks = 0;
  m_bWaitSharedDb = 1;
  m_bRefreshFileDb = 0;
  m_bShareSpaceTab = 1;
  m_openFileState = 0;
  m_openFileIdleTicks = 0;
  m_openFileLocal.clear();
  m_longReplyPending = false;
  m_longReplyView = -1;
  m_forgetMail.Empty();
  m_selectedFinishedName.Empty();
  g_userDbDir[0] = 0;
  zuutilcpp_setDBDir("");
  snprintf(g_storageRoot, sizeof g_storageRoot, "%s", "/sda1");
  g_encryptSpaceStatus = -1;
  m_firmwareVersion.Empty();

  if (m_devicesListHost) {
    // Rows are refreshed before the host appears, so it does not come up with the old ones; its
    // timer 1 is then started again at five seconds.
    if (m_devicesListRefresh) m_devicesListRefresh();
    m_devicesListHost->ShowWindow(SW_SHOW);
    m_devicesListHost->SetTimer(1, 5000);
  }
}

void CMainDlg::OnKeyDown(UINT key, UINT, UINT) {
  // Compares only the low 16 bits with 13, the Enter key. The message is passed on in any case, so
  // focused controls still get it.
  if (static_cast<int16_t>(key) == 13) OnSearch();
  SetMsgHandled(FALSE);
}


// ---- title bar and header --------------------------------------------------------

void CMainDlg::OnBtnMin() { SendMessageW(WM_SYSCOMMAND, SC_MINIMIZE); }

// Shows "btn_restore" or "btn_max" for a maximised or restored window; false
// (nothing changed) when either button is missing.
static bool ShowMaxOrRestore(SHostWnd* w, bool maximised) {
  SWindow* max = w->FindChildByName(L"btn_max");
  SWindow* restore = w->FindChildByName(L"btn_restore");
  if (!max || !restore) return false;
  restore->SetVisible(maximised);
  max->SetVisible(!maximised);
  return true;
}

void CMainDlg::OnMaximize() {
  SendMessageW(WM_SYSCOMMAND, SC_MAXIMIZE);
  // m_visibleEnd changes only when both buttons exist; OnRestore sets 40 under the same condition.
  if (ShowMaxOrRestore(this, true)) m_visibleEnd = 100;
}

void CMainDlg::OnRestore() {
  SendMessageW(WM_SYSCOMMAND, SC_RESTORE);
  if (ShowMaxOrRestore(this, false)) m_visibleEnd = 40;
}

void CMainDlg::OnSize(UINT type, CSize size) {
  SetMsgHandled(FALSE);
  // 2 is maximised and 0 is restored. Minimising (1) leaves the buttons alone, so they still fit
  // the state the window comes back to.
  if (type == 2 || type == 0) ShowMaxOrRestore(this, type == 2);
  AdjustEmptyTipsLayout(size);
}

void CMainDlg::AdjustEmptyTipsLayout(CSize size) {
  SWindow* tab = FindChildByName(L"tab_file");
  CRect rc = tab ? tab->GetWindowRect() : CRect();
  // Centres a 200 by 200 picture on the given size, offset by the tab's corner. With the tab at
  // (200, 100) and a size of 1000 by 800, the picture goes to (500, 300) and the 400 wide tip to
  // (400, 512), 12 pixels below it; both are centred on x 600. Without a tab the offset is 0.
  int x = rc.left + size.cx / 2 - 200, y = rc.top + size.cy / 2 - 200;
  if (SWindow* img = FindChildByName(L"img_space_empty_bk")) img->Move(x, y, 200, 200);
  if (SWindow* tips = FindChildByName(L"drag_drop_tips")) tips->Move(x - 100, y + 212, 400, 20);
}

void CMainDlg::OnMainSetting() {
  SMenu menu;
  if (!menu.LoadMenu(L"menu_main_setting", L"Smenu")) return;
  POINT pt{0, 0};
  GetCursorPos(&pt);
  // TPM_RETURNCMD returns the chosen id instead of sending a command message; a dismissed menu
  // gives 0 and ends in the default branch.
  UINT cmd = menu.TrackPopupMenu(TPM_RETURNCMD, pt.x, pt.y, m_hWnd);
  switch (cmd) {
    case 70001:
    case 70002:
    case 70003: OnCommand(0, static_cast<int>(cmd), nullptr); break;  // the version and settings dialogs
    case 70004: OnClose(); break;
    case 70005: zuutilcpp_start_check_update(); break;
    default: break;
  }
}

// The header's user name is the account of the device being signed in to;
// it is set again by each accepted sign-in, on the LAN and through the
// tunnel alike, since the window outlives the account it was made for.
void CMainDlg::ShowUserName() {
  if (SWindow* name = FindChildByName(L"text_head_name"))
    name->SetWindowText(CharToCStringW(zup2p_if_get_user(), 1).GetString());
}

void CMainDlg::OnMainHeadDropList() {
  SWindow* name = FindChildByName(L"text_head_name");
  if (!name) return;
  SMenu menu;
  if (!menu.LoadMenu(L"menu_head_title", L"Smenu")) return;
  POINT pt{0, 0};
  GetCursorPos(&pt);
  UINT cmd = menu.TrackPopupMenu(TPM_RETURNCMD, pt.x, pt.y, m_hWnd);
  if (cmd == 101) WriteLog(0, "CMainDlg", "OnMainHeadDropList rename");  // the rename dialog
}

// ---- the wait indicator ------------------------------------------------------------

void CMainDlg::StartWait() {
  m_waitTicks = 0;
  UpdateWaitVisible(1);
  SetTimer(kTimerWait, 1500);
}

void CMainDlg::StopWait() {
  UpdateWaitVisible(0);
  KillTimer(kTimerWait);
}

void CMainDlg::UpdateWaitVisible(int show) {
  // Kept across calls: each call with show swaps which of the two pictures is visible, so the
  // blinking comes from repeated calls. Hiding leaves the phase as it is.
  static bool phase = true;
  SWindow* a = FindChildByName(L"setting_wait");
  SWindow* b = FindChildByName(L"setting_wait1");
  if (show) {
    if (a) a->SetVisible(phase, TRUE);
    if (b) b->SetVisible(!phase, TRUE);
    phase = !phase;
  } else {
    if (a) a->SetVisible(FALSE, TRUE);
    if (b) b->SetVisible(FALSE, TRUE);
  }
}

// ---- timers ---------------------------------------------------------------------------

void CMainDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    case kTimerOpenFile: TickOpenFile(); break;
    case kTimerBtList:
      // Reachability is tested first, so BtListPollDue is not consulted while the box cannot be
      // reached.
      if (s_isBoxReachable() && offline::BtListPollDue(&m_bBtListRequested)) GetBTDownloadData();
      break;
    case kTimerBackup:
      ++m_backupTicks;
      UpdateWaitVisible(1);
      m_treeViewBackup.OnTimerTick();
      break;
    case kTimerServiceStatus:
      // A retry that ends itself: the timer keeps firing until the box is reachable, asks once,
      // then is killed.
      if (s_isBoxReachable()) {
        zup2p_if_get_key_status();
        m_ftpSamba.OnStatusAsked();
        KillTimer(kTimerServiceStatus);
      }
      break;
    case kTimerBtOverList:
      if (s_isBoxReachable()) GetBTDownloadOverData();
      break;
    case kTimerPaging: TickPaging(); break;
    case kTimerWait: TickWait(); break;
    case kTimerScrollQuiet:
      // Windows timers repeat, so killing it here makes this a one-shot that reports the end of
      // scrolling once.
      KillTimer(kTimerScrollQuiet);
      m_thumbQueue.OnScrollQuiet();
      break;
    default: break;
  }
  // The base class gets each id, including those handled above, because the toolkit may have
  // timers of its own on this window.
  SHostWnd::OnTimer(id);
}

// Limits the wait. Tick n sees m_waitTicks at n - 1, so the test first holds at tick 22, about 33
// seconds after StartWait. The increment after StopWait does not matter, as StartWait sets the
// count to 0.
void CMainDlg::TickWait() {
  UpdateWaitVisible(1);
  if (m_waitTicks > 20) StopWait();
  ++m_waitTicks;
}

void CMainDlg::TickPaging() {
  // Taken before the tick loads more rows; it is both the size the tiles should have now and the
  // index of the first new row.
  const size_t before = m_treeViewSpace.ItemList().size();
  if (!m_treeViewSpace.OnPagingTick(m_currentViewType)) {
    KillTimer(kTimerPaging);
    // 0 stands for no further page, the value the view switch tests before starting this timer.
    // There is no return here, because rows may still have to be shown.
    m_treeViewSpace.SetNextPage(0);
  }
  // The tiles that already show the earlier pages get only the new page
  // (copying the whole list every tick grows with the square of the pages).
  const FileRowList& rows = m_treeViewSpace.ItemList();
  CTileAdapter* a = m_bTileMode ? TileAdapterOf(FindChildByName(L"file_tile_view")) : nullptr;
  // Appending is right only if the tiles hold exactly the rows from before the tick. With 200
  // shown and 300 loaded, rows 200 to 299 are added. Starting from 0 rows takes the full path
  // through ShowEmptyTips, which also has to hide the empty picture.
  if (a && before > 0 && a->GetItems().size() == before && rows.size() >= before) {
    if (rows.size() > before) {
      a->AppendItems(rows, before);
      a->notifyDataSetChanged();
    }
    return;
  }
  ShowEmptyTips();
}

// Texts of the plain boxes of timer 2.
static CString OpenFileText(bool noApp) {
  switch (GetLanguage()) {
    case 1: return noApp ? L"没有找到有用的应用程序!" : L"下载文件失败!";
    case 2: return noApp ? L"No useful apps were found!" : L"Download file fail!";
    case 3: return noApp ? L"沒有找到有用的應用程序!" : L"下載文件失敗!";
  }
  return noApp ? L"Không tìm thấy ứng dụng hữu ích nào!" : L"Không tải xuống được tệp!";
}

void CMainDlg::TickOpenFile() {
  CString& opened = m_treeViewSpace.m_openedFile;
  // An empty name means no document is awaited, so a tick that comes after the cleanup below does
  // nothing.
  if (opened.IsEmpty()) return;
  CStringA narrow = CStringWToChar(opened, 1);
  int kind = GetFileKind(narrow);
  char ext[kFileExtensionCapacity];
  GetFileExtension(narrow, ext);
  bool gif = strcasecmp(ext, ".gif") == 0;
  // Only the end of the document's own transfer counts, never another
  // transfer's last status line.
  if (m_openFileState == kXferStateDone) {
    if (kind == kFileKindImage || kind == kFileKindDocument) {
      // opened refers to the member itself, so the name is copied before it is emptied. All
      // waiting state is cleared before the document is opened, so another tick meanwhile cannot
      // open it twice.
      CString name = opened;
      opened.Empty();
      KillTimer(kTimerOpenFile);
      m_openFileIdleTicks = 0;
      m_openFileTransfer = 0;
      m_openFileState = 0;
      if (!OpenDocumentOfTimer(name)) PostInfoBox(OpenFileText(true), MB_OK);
    }
    return;
  }
  if (m_openFileState == kXferStateFailed && (kind == kFileKindDocument || gif)) {
    // Two failed ticks are let pass, the count going 0, 1, 2, and the third reports the failure.
    // If the state turns to done in between, the branch above takes over.
    if (m_openFileIdleTicks < 2) {
      ++m_openFileIdleTicks;
      return;
    }
    opened.Empty();
    KillTimer(kTimerOpenFile);
    m_openFileIdleTicks = 0;
    m_openFileTransfer = 0;
    m_openFileState = 0;
    PostInfoBox(OpenFileText(false), MB_OK);
  }
}

// The box's text waits in the window (freed with it when the message never
// comes); the posted message only says that one is waiting.
void CMainDlg::PostInfoBox(const CString& text, UINT type) {
  // Queued before posting, so the handler finds an entry for each message. If the post fails, the
  // entry just added is taken back, which keeps entries and messages in step.
  m_pendingInfoBoxes.emplace_back(text, type);
  if (!PostMessageW(kMsgShowInfo, 0, 0)) m_pendingInfoBoxes.pop_back();
}

LRESULT CMainDlg::OnShowInfoMsg(UINT, WPARAM, LPARAM) {
  if (m_pendingInfoBoxes.empty()) return 0;
  CString copy = m_pendingInfoBoxes.front().first;
  const UINT type = m_pendingInfoBoxes.front().second;
  // Removed before the box is shown: a modal box runs a message loop, and a second kMsgShowInfo
  // handled inside it must find the next entry, not this one.
  m_pendingInfoBoxes.pop_front();
  CString caption = TipsCaption(GetLanguage());
  // kInfoBoxTips is a flag of this window, not of the message box. It selects the caption and is
  // masked out of the type passed on.
  ShowMessageBox(m_hWnd, copy.GetString(), (type & kInfoBoxTips) ? caption.GetString() : nullptr, type & ~kInfoBoxTips);
  return 0;
}

// ---- the view switch's frame ----------------------------------------------------------

void CMainDlg::UpdateBtnByView(int view) {
  // Starts from disabled in every view; EnableSpaceCommands turns the buttons on again where they
  // apply.
  for (const wchar_t* n : {L"btn_tb_space_new_dir", L"btn_tb_space_upload", L"btn_tb_space_move"})
    if (SWindow* w = FindChildByName(n)) w->EnableWindow(FALSE, TRUE);
  // Stays null for views such as 8, 9 and 10, and for view 6 unless m_bShareSpaceTab is 0; the
  // loop below then hides all strips.
  const wchar_t* strip = nullptr;
  if (view <= 5 || (view >= 13 && view <= 17)) strip = L"wnd_main_space";
  else if (view == 6 && m_bShareSpaceTab == 0) strip = L"wnd_main_myshare";
  else if (view == 7) strip = L"wnd_main_btdownload";
  else if (view == 11) strip = L"wnd_main_recycle";
  else if (view == 12) strip = L"wnd_main_btdownloadover";
  for (const wchar_t* n : kStrips)
    if (SWindow* w = FindChildByName(n)) w->SetVisible(strip && wcscmp(n, strip) == 0, TRUE);
  if (SWindow* tabs = FindChildByName(L"wnd_share_tabs")) tabs->SetVisible(view == 6, TRUE);
}

void CMainDlg::ResetNaviPathBar() {
  SWindow* bar = FindChildByName(L"btn_navi_home_window");
  if (!bar) return;
  while (SWindow* c = bar->GetWindow(GSW_FIRSTCHILD)) bar->DestroyChild(c);
  bar->Invalidate();
}

void CMainDlg::CreateNaviTitleBtn(const FileItem& item) {
  SWindow* bar = FindChildByName(L"btn_navi_home_window");
  if (!bar || item.name.IsEmpty()) return;
  // The width is estimated from the character count, with wider characters for the two Chinese
  // languages: "Space" gives 5 * 9 + 28 = 73 and a title of four Chinese characters 4 * 15 + 28 =
  // 88.
  int width = item.name.GetLength() * 9 + 28;
  if (m_languageCmd == 40000 || m_languageCmd == 40005) width = item.name.GetLength() * 15 + 28;
  CString xml;
  xml.Format(L"<iconbtn pos=\"[10,0,@%d,@30\" skin=\"skin_share_btn_bk\" class=\"cls_filetype_btn\"/>", width);
  if (SWindow* b = bar->CreateChildren(xml.GetString())) b->SetWindowText(item.name.GetString());
}

void CMainDlg::UpdateTitleView(int view) {
  WriteLog(0, "CMainDlg", "UpdateTitleView EnumTreeViewType=%d", view);
  ResetNaviPathBar();
  FileItem title;
  title.name = ViewTitle(view, m_languageCmd);
  CreateNaviTitleBtn(title);
}

// Clears away the view being left before the new one loads. Timers and the thumbnail queue stop
// first, so none of their work lands in the new view's rows. kTimerOpenFile and
// kTimerServiceStatus are left running, so a document being opened survives a change of view.
void CMainDlg::PrepareViewSwitch(int t) {
  UpdateBtnByView(t);
  for (UINT_PTR id : {kTimerBtList, kTimerBackup, kTimerPaging, kTimerBtOverList, kTimerScrollQuiet}) KillTimer(id);
  m_thumbQueue.Stop();
  StopWait();
  m_bSearching = 0;
  if (auto* tab = FindChildByName2<STabCtrl>(L"tab_file")) tab->SetCurSel(0);
  if (SWindow* all = FindChildByName(L"space_select_all")) all->SetCheck(FALSE);
  if (SWindow* up = FindChildByName(L"btn_tb_space_upload_folder")) up->EnableWindow(FALSE, TRUE);
  // The view list marks the chosen view.
  if (SWindow* side = FindChildByName(L"main_side")) {
    for (SWindow* c = side->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
      int id = c->GetID();
      // Most buttons match by id, view 2 by 20002 for instance. Views 5 and 10 are also matched by
      // name, and views 14 to 17 mark the button 20013.
      bool mine = id == 20000 + t || (t == 5 && wcscmp(c->GetName(), L"iconbtn_my_space_set") == 0) ||
                  (t == 10 && wcscmp(c->GetName(), L"iconbtn_storage") == 0) || (t > 13 && t <= 17 && id == 20013);
      c->SetCheck(mine);
    }
  }
  m_treeViewSpace.SetCurrentFolder(L"MyFiles");
  m_treeViewSpace.ClearList();
  ClearTileSelection();
  ShowEmptyTips();  // the tiles of the view left never stand for the new one's rows
  UpdateTitleView(t);
}

// Takes ids 20000 to 20017 and ignores others. The question about a running backup comes before
// any state changes, so a refusal leaves the old view untouched. Views that need the file database
// either load from the copy at hand or request a new one and return, leaving the rows to its
// arrival.
void CMainDlg::OnFileTypeRadioSwitch(int id) {
  int t = id - 20000;
  if (t < 0 || t > 17) return;
  // Leaving the backup view during a run asks first; the user may keep it.
  if (m_currentViewType == 8 && t != 8 && !m_treeViewBackup.AskLeave()) return;
  // Saved before m_currentViewType is overwritten, because EnterPrivateView needs the view that
  // was left.
  int previous = m_currentViewType;
  if (t < 13) m_bPrivateUnlocked = 0;  // the private space asks again when entered anew
  PrepareViewSwitch(t);
  ResetFileCommands();  // a storage copy or shared-folder download in flight ends here
  m_selectedViewType = t;
  m_currentViewType = t;
  if (t <= 3) {
    static const wchar_t* const kCategory[] = {L"Video", L"Audio", L"Image", L"Doc"};
    if (!m_treeViewSpace.HasFileDB() || m_bRefreshFileDb) {
      // The category waits for its copy of the database (m_currentViewType
      // keeps the category until it arrives).
      m_bRefreshFileDb = 0;
      m_treeViewSpace.RefreshFileDB();
      return;
    }
    // A category is shown as a folder of view 5: t = 2 loads "MyFiles/Image" at depth 2.
    // m_selectedViewType still holds 2, so the chosen category is not lost.
    m_currentViewType = 5;
    CString folder = CString(L"MyFiles/") + kCategory[t];
    m_treeViewSpace.SetCurrentFolder(folder);
    m_treeViewSpace.SetDepth(2);
    m_treeViewSpace.LoadFolder(5);
    // The first page is already loaded; TickPaging fetches the others every 500 ms, which keeps
    // the window responsive during long lists.
    if (m_treeViewSpace.GetNextPage() != 0) SetTimer(kTimerPaging, 500);
    ShowEmptyTips();
    EnableSpaceCommands();
    UpdateTitleView(t);  // the category's bar holds its title only
    return;
  }
  switch (t) {
    case 4:
    case 5:
    case 11:
      m_treeViewSpace.SetDepth(1);
      // Views 4 and 11 share the loading below but keep the buttons that PrepareViewSwitch
      // disabled.
      if (t == 5) EnableSpaceCommands();
      if (!m_treeViewSpace.HasFileDB() || m_bRefreshFileDb) {
        // Lowered when the request is made, so the next switch can use the copy that arrives.
        m_bRefreshFileDb = 0;
        m_treeViewSpace.RefreshFileDB();
        ShowEmptyTips();
        return;
      }
      m_treeViewSpace.LoadFolder(t);
      if (m_treeViewSpace.GetNextPage() != 0) SetTimer(kTimerPaging, 500);
      ShowEmptyTips();
      return;
    case 6:
      // Always a fresh copy; the first visit waits for it, later ones show
      // the remembered tab at once from the old copy.
      m_treeViewSpace.RefreshSharedDB();
      if (m_bWaitSharedDb || !m_treeViewSpace.HasSharedDB()) m_bWaitSharedDb = 0;
      else OnShowShareTabs();
      return;
    case 7: ShowViewBtDownload(); return;
    case 8: ShowViewBackup(); return;
    case 9: ShowViewFtpSamba(); return;
    case 10: m_treeViewSpace.RefreshFileDB(); return;
    case 12: ShowViewBtDownloadOver(); return;
    default: EnterPrivateView(previous, t); return;  // 13-17
  }
}

void CMainDlg::EnableSpaceCommands() {
  // Nothing is uploaded into or moved out of the backup folders.
  bool backup = m_treeViewSpace.GetCurrentFolder().Find(L"MyFiles/BackUp") >= 0;
  for (const wchar_t* n : {L"btn_tb_space_new_dir", L"btn_tb_space_upload"})
    if (SWindow* w = FindChildByName(n)) w->EnableWindow(TRUE, TRUE);
  for (const wchar_t* n : {L"btn_tb_space_upload_folder", L"btn_tb_space_move"})
    if (SWindow* w = FindChildByName(n)) w->EnableWindow(!backup, TRUE);
}

// Replaces the whole list, which is needed when rows change or vanish; TickPaging appends instead
// when rows were only added.
void CMainDlg::RefreshTiles() {
  if (CTileAdapter* a = TileAdapterOf(FindChildByName(L"file_tile_view"))) {
    a->SetItems(m_treeViewSpace.ItemList());
    a->notifyDataSetChanged();
  }
}

void CMainDlg::RequestVisibleThumbnails() {
  auto* tv = FindChildByName2<STileViewEx>(L"file_tile_view");
  // Hidden tiles request nothing, so the queue is not filled for pictures nobody sees.
  if (!tv || !tv->IsVisible(TRUE)) return;
  int end = tv->GetVisibleEnd();
  if (end > 0) m_thumbQueue.DownloadThumbnails(m_currentViewType, tv->GetFirstVisible(), end);
}

LRESULT CMainDlg::OnBackupEventsMsg(UINT, WPARAM, LPARAM) {
  m_treeViewBackup.OnPostedEvents();
  return 0;
}

// The window's end of the queue's wake: the events are handled here, in the window's own thread,
// where rows and tiles may be touched.
LRESULT CMainDlg::OnThumbEventsMsg(UINT, WPARAM, LPARAM) {
  m_thumbQueue.OnTransferEvents();
  return 0;
}

void CMainDlg::ShowTileMode() {
  if (SWindow* tiles = FindChildByName(L"file_tile_view")) tiles->SetVisible(TRUE, TRUE);
  RefreshTiles();
  RequestVisibleThumbnails();
}

// The order matters. The pictures are hidden and the tiles filled first, even with no rows, so the
// adapter drops those of the previous view; the empty case then overrides visibility. View 11
// counts as empty while m_bRecycleClearing is set, though its rows may still be in the list.
void CMainDlg::ShowEmptyTips() {
  SWindow* img = FindChildByName(L"img_space_empty_bk");
  SWindow* tips = FindChildByName(L"drag_drop_tips");
  SWindow* tiles = FindChildByName(L"file_tile_view");
  if (img) img->SetVisible(FALSE, TRUE);
  if (tips) tips->SetVisible(FALSE, TRUE);
  if (m_bTileMode) ShowTileMode();
  else if (tiles) tiles->SetVisible(FALSE, TRUE);
  if (m_treeViewSpace.GetCount() == 0 || (m_currentViewType == 11 && m_bRecycleClearing)) {
    if (tiles) tiles->SetVisible(FALSE, TRUE);
    if (img) img->SetVisible(TRUE, TRUE);
    if (tips) tips->SetVisible(TRUE, TRUE);
  }
}

// Index -1 selects no tile. Outside tile mode nothing is touched.
void CMainDlg::SetFileTileSelNone() {
  if (!m_bTileMode) return;
  if (auto* tv = FindChildByName2<STileViewEx>(L"file_tile_view")) tv->SetSel(-1, FALSE);
}
