/*
 * Runs the settings dialog: saves the download folder, clears the local cache, lists the users in
 * the shared database and reports storage path results. The work sits in free functions that take
 * their inputs as arguments, while the dialog's handlers read the controls, call them and turn the
 * outcome into message boxes. RunMainSettingDlg shows the dialog modally, and CZuWndMgr holds a
 * pointer to it from OnInitDialog until it ends. Storage path results take two steps: one handler
 * takes over the text and queues it in m_setPathResults, and a posted message then shows it.
 */
#include "MainSettingDlg.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "DataPaths.h"
#include "FileDbReader.h"
#include "FileKind.h"
#include "FtpJob.h"
#include "LanRouting.h"
#include "Log.h"
#include "MessageBox.h"
#include "ShellHelpers.h"
#include "TransferOwner.h"
#include "UiTexts.h"
#include "ZuCmd.h"
#include "ZuWndMgr.h"

using namespace SOUI;


namespace {

const char kTag[] = "CMainSettingDlg";

const wchar_t* SetPathSuccessText() {
  return ByLanguage(L"设置路径成功！", L"Set the path successfully!", L"設定位址成功！", L"Đặt đường dẫn thành công!");
}

const wchar_t* SharedUsersLabel(int language) {
  switch (language) {
    case 1: return L"被分享用户";
    case 2: return L"the shared users";
    case 3: return L"被分享用戶";
    default: return L"Người dùng được chia sẻ";
  }
}

// mkdir -p of an absolute folder.
bool MakeFolders(const std::string& path) {
  // Relative paths are refused here, so nothing is ever created below the process's working
  // directory.
  if (path.empty() || path[0] != '/') return false;
  // The loop runs one past the last character so that the full path is made as well: "/a/b" gives
  // mkdir "/a" at i = 2 and "/a/b" at i = 4.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // EEXIST also comes back when the name belongs to a plain file, so only this check proves that
  // the path is a folder.
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  // The size test must come first: for a name shorter than the tail the unsigned subtraction would
  // wrap around.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

// ---- what the dialog does --------------------------------------------------------------

bool SaveDownloadFolder(const CString& folder, std::string* error) {
  // Each refusal leaves its reason in `error`, which may be null. OnBtnSettingBaseOk shows that
  // text to the user, so the reasons are worded for the user and not just for the log.
  auto fail = [&](const std::string& reason) {
    if (error) *error = reason;
    return false;
  };
  std::string path = CStringWToChar(folder, 1).GetString();
  if (path.empty()) return fail("The folder is empty.");
  // A length equal to the capacity is refused too, which leaves room for the terminating NUL.
  if (path.size() >= static_cast<size_t>(kDataPathCapacity)) return fail("The folder path is too long.");
  if (path[0] != '/') return fail("The folder must be a full path.");
  if (!MakeFolders(path)) return fail("The folder cannot be created.");
  // Creating files in a folder takes both write and search permission on it.
  if (access(path.c_str(), W_OK | X_OK) != 0) return fail("The folder is not writable.");
  std::string configDir = GetConfigDir();
  if (configDir.empty()) return fail("The setting could not be written.");
  std::string target = configDir + "/download-path";
  // The temporary file lies beside the target, so the rename stays on one file system and replaces
  // the old setting in one step. A failure before it leaves the old setting intact.
  std::string temp = target + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("The setting could not be written.");
  bool ok = write(fd, path.data(), path.size()) == static_cast<ssize_t>(path.size());
  // The call stands left of && so that it runs even after a failed write; the same order below
  // makes sure the descriptor is closed.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return fail("The setting could not be written.");
  }
  // The running program switches folders only after the file is in place, so a failed write leaves
  // the previous folder in use.
  if (!SetDownloadDir(folder)) return fail("The folder path is too long.");
  return true;
}

// Returns the number of files deleted, or -1 when the folder cannot be opened. Names that could
// not be removed go to `failed`, which may be null.
int ClearCacheFolder(const char* cacheDir, std::vector<std::string>* failed) {
  if (!cacheDir || !cacheDir[0]) return -1;
  // The folder itself is opened without following a link, and every entry is
  // examined and removed relative to it, so nothing outside it is touched.
  int dfd = open(cacheDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return -1;
  DIR* dir = fdopendir(dfd);
  if (!dir) {
    // fdopendir takes over the descriptor only when it succeeds, so here it still has to be closed
    // by hand.
    close(dfd);
    return -1;
  }
  // Names are gathered first and deleted afterwards, so the folder does not change while readdir
  // is walking it.
  std::vector<std::string> doomed;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    // Links and subfolders are passed over, among them the "opened" folder that FetchDocument
    // downloads into.
    if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    bool cacheFile = EndsWith(name, ".cache");
    // "lang.txt" is kept although its kind may match a document.
    bool document = GetFileKind(name.c_str()) == kFileKindDocument && name != "lang.txt";
    if (cacheFile || document) doomed.push_back(name);
  }
  int deleted = 0;
  for (const std::string& name : doomed) {
    if (unlinkat(dfd, name.c_str(), 0) == 0) {
      ++deleted;
    } else if (failed) {
      failed->push_back(name);
    }
  }
  closedir(dir);  // closes dfd
  return deleted;
}

// Gives one item per user id, in order of first appearance: rows of users A, B, A give A, B.
std::vector<ShareUserItem> SharedUsersFromRows(const std::vector<FileItem>& rows, int language) {
  std::vector<ShareUserItem> out;
  for (const FileItem& row : rows) {
    bool known = false;
    for (const ShareUserItem& u : out)
      if (u.userId == row.userId) {
        known = true;
        break;
      }
    if (known) continue;
    ShareUserItem item;
    item.userId = row.userId;
    item.label = SharedUsersLabel(language);
    out.push_back(item);
  }
  return out;
}

// The shared database lies in a SHARED folder next to the database folder: for "/x/db" the result
// is "/x/db/../SHARED/shared.db".
std::string SharedDbRemotePath(const char* boxDbDir, const char* userId) {
  char dir[1024] = {0};
  zuutilcpp_getDBDir(dir, sizeof dir, boxDbDir ? boxDbDir : "", userId ? userId : "");
  return std::string(dir) + "/../SHARED/shared.db";
}

// True means only that a transfer was started, not that the copy has arrived.
bool StartSharedDbFetch(const char* boxDbDir) {
  std::string user = zup2p_if_user();
  std::string local = filedb::LocalCopyPath("shared.db");
  if (user.empty() || local.empty()) return false;
  std::string remote = SharedDbRemotePath(boxDbDir, user.c_str());
  TransferRequest req;
  req.owner = XFER_OWNER_DB_FETCH;
  req.kind = XFER_DOWNLOAD;
  req.remote = remote;
  req.local = local;
  return transfer_start(req) != 0;
}

// ---- the dialog ---------------------------------------------------------------------------

INT_PTR RunMainSettingDlg(HWND owner, const char* boxDbDir) {
  CMainSettingDlg dlg;
  dlg.SetBoxDbDir(boxDbDir);
  INT_PTR result = dlg.DoModal(owner);
  CZuWndMgr::GetInstance()->SetMainSettingDlg(nullptr);
  return result;
}

CMainSettingDlg::CMainSettingDlg() : SHostDialog(L"LAYOUT:XML_MAIN_SETTING") {}

// The comparison keeps this destructor from clearing the slot when it already holds another
// dialog.
CMainSettingDlg::~CMainSettingDlg() {
  // The slot never outlives the dialog, whoever ran it.
  if (CZuWndMgr::GetInstance()->GetMainSettingDlg() == this) CZuWndMgr::GetInstance()->SetMainSettingDlg(nullptr);
}

BOOL CMainSettingDlg::OnInitDialog(HWND, LPARAM) {
  CZuWndMgr::GetInstance()->SetMainSettingDlg(this);
  if (SWindow* edit = FindChildByName(L"edit_setting_base_download_path"))
    edit->SetWindowTextW(CharToCStringW(GetDownloadDir(), 1));
  ShowTabButtons(0);
  return 0;
}

void CMainSettingDlg::ShowTabButtons(int page) {
  // The shown page's button is drawn as the selected one.
  SWindow* base = FindChildByID(kSettingTabBase);
  SWindow* share = FindChildByID(kSettingTabShare);
  if (base) base->SetCheck(page == 0);
  if (share) share->SetCheck(page == 1);
}

// The user list is built anew each time the share tab is chosen; ids other than the two tabs
// change nothing.
void CMainSettingDlg::SelectTab(int id) {
  STabCtrl* tab = FindChildByName2<STabCtrl>(L"tab_setting_file");
  if (!tab) return;
  if (id == kSettingTabBase) {
    tab->SetCurSel(0);
    ShowTabButtons(0);
  } else if (id == kSettingTabShare) {
    tab->SetCurSel(1);
    ShowTabButtons(1);
    InitShareUserList();
  }
}

void CMainSettingDlg::InitShareUserList() {
  SMCListView* view = FindChildByName2<SMCListView>(L"setting_share_user_list_view");
  if (!view) return;
  CShareUserListAdapter* adapter = new CShareUserListAdapter();
  adapter->SetItems(GetSharedUsers());
  view->SetAdapter(adapter);
  // Gives up the reference from `new`; the view holds its own from SetAdapter, so the adapter
  // lives as long as the view uses it.
  adapter->Release();
}

std::vector<ShareUserItem> CMainSettingDlg::GetSharedUsers() {
  // The result is ignored on purpose of the flow below: the list is read from whatever local copy
  // exists, even when no fetch could start.
  StartSharedDbFetch(m_boxDbDir.c_str());
  std::vector<FileItem> rows;
  std::string local = filedb::LocalCopyPath("shared.db");
  if (!local.empty()) zuutilcpp_readSharedFiles(local.c_str(), rows);
  return SharedUsersFromRows(rows, GetLanguage());
}

void CMainSettingDlg::OnBtnBrowseDownloadPath() {
  CString folder = SelectFolder();
  if (folder.IsEmpty()) return;
  // Only the edit box changes here; the folder is saved when OnBtnSettingBaseOk reads it back.
  if (SWindow* edit = FindChildByName(L"edit_setting_base_download_path")) edit->SetWindowTextW(folder);
}

void CMainSettingDlg::OnBtnSettingBaseOk() {
  SWindow* edit = FindChildByName(L"edit_setting_base_download_path");
  if (!edit) return;
  CString folder = edit->GetWindowText(TRUE);
  folder.Trim();
  if (folder.IsEmpty()) return;
  WriteLog(0, kTag, "OnBtnSettingBaseOk filePath = %s", CStringWToChar(folder, 0).GetString());
  std::string error;
  if (!SaveDownloadFolder(folder, &error)) {
    WriteLog(1, kTag, "download folder not saved: %s", error.c_str());
    CString text = Translated(L"The download folder could not be set:");
    text += L"\n";
    text += Translated(CharToCStringW(error.c_str(), 1));
    ShowMessageBox(m_hWnd, text, TipsCaption(), 48);
    return;
  }
  ShowMessageBox(m_hWnd, SetPathSuccessText(), nullptr, 48);
}

void CMainSettingDlg::OnBtnClearCache() {
  std::vector<std::string> failed;
  int deleted = ClearCacheFolder(GetCacheDir(), &failed);
  if (deleted < 0 || !failed.empty()) {
    WriteLog(1, kTag, "cache clearing: %d deleted, %zu left", deleted, failed.size());
    CString text = Translated(L"Some cache files could not be deleted:");
    // At most five names are shown to keep the box small; the log line above has the full count.
    for (size_t i = 0; i < failed.size() && i < 5; ++i) {
      text += L"\n";
      text += CharToCStringW(failed[i].c_str(), 1);
    }
    // With -1 no names were collected, so this text replaces the heading built above.
    if (deleted < 0) text = Translated(L"The cache folder could not be opened.");
    ShowMessageBox(m_hWnd, text, TipsCaption(), 48);
    return;
  }
  ShowMessageBox(m_hWnd,
                 ByLanguage(L"本地缓存文件清除成功！", L"Clean local cache successfully.", L"本機暫存文件清除成功！",
                            L"Tệp bộ nhớ đệm cục bộ đã được xóa thành công!"),
                 TipsCaption(), 64);
}

// Takes ownership of the new[] buffer in wParam and frees it. No box is shown here, because a
// modal box would hold up the sending thread until the user closed it. Each stored text gets one
// posted message, so OnShowSetPathResult takes exactly one entry per call.
LRESULT CMainSettingDlg::OnReceiveSetPathReturnMsg(UINT, WPARAM wParam, LPARAM) {
  // Sent from the tunnel thread: copy, post, return.
  char* buffer = reinterpret_cast<char*>(wParam);
  std::string text = buffer ? buffer : "";
  delete[] buffer;
  WriteLog(0, kTag, "OnReceiveSetPathReturnMsg msg=%s", text.c_str());
  if (text.empty()) return 0;
  m_setPathResults.push_back(text);
  PostMessageW(kMsgShowSetPathResult, 0, 0);
  return 0;
}

LRESULT CMainSettingDlg::OnShowSetPathResult(UINT, WPARAM, LPARAM) {
  if (m_setPathResults.empty()) return 0;
  std::string text = m_setPathResults.front();
  // Removed before any box opens: the box runs its own message loop, and a second result arriving
  // meanwhile would otherwise find this entry still at the front.
  m_setPathResults.erase(m_setPathResults.begin());
  // Texts other than "1" and "0" are dropped without a box; they appear only in the log.
  if (text == "1") {
    ShowMessageBox(m_hWnd, SetPathSuccessText(), nullptr, 48);
  } else if (text == "0") {
    ShowMessageBox(m_hWnd, Translated(L"The storage folder could not be set."), TipsCaption(), 48);
  }
  return 0;
}
