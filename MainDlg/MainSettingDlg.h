// The settings dialog: the download folder, the clearing of the local cache
// and the list of the users who share files on the box.
//
// Opened modally from the main window's settings menu (command 70003) and
// from the login window's command 40003, through RunMainSettingDlg.  It sends
// no device request; its only traffic with the box is the fetch of the box's
// shared-files database when the shared-users page is shown.
//
// WM_USER+12 (the tunnel library's answer to a new home folder, "1" or "0",
// wParam a 1024-byte text the handler frees) comes from the tunnel thread by
// SendMessageW: the handler copies the text, posts it to the dialog and
// returns; the message box runs from the posted message.  UI thread only
// otherwise.
#pragma once

#include <string>
#include <vector>

#include "FileItem.h"
#include "ShareUserListAdapter.h"
#include "soui.h"

// Command ids of the dialog's two page buttons.
enum : int { kSettingTabBase = 80000, kSettingTabShare = 80001 };

// Runs the settings dialog modally, owned by `owner` (null: no owner), and
// clears the settings slot of CZuWndMgr when it returns.  `boxDbDir` is the
// box's database folder as the main window keeps it (the "user_db_dir" reply
// without "/mnt"; null or empty: "/sda1/Ftp/DB/<user>").  Returns the
// dialog's end code (1 OK, 2 cancel), which the openers may ignore.
INT_PTR RunMainSettingDlg(HWND owner, const char* boxDbDir = nullptr);

// --- What the dialog does, without a window (tests call these too) ---

// Makes `folder` the download folder: the folder must exist (it is created
// when missing) and be writable; then "download-path" in the configuration
// folder is replaced by the folder as UTF-8 without a line break (written
// whole to a temporary file and renamed over the old one), and only then
// does SetDownloadDir take it.  False with nothing changed and `error` set
// on any failure (an English sentence that the language documents translate).
bool SaveDownloadFolder(const CString& folder, std::string* error);

// Deletes the cache's own files lying directly in `cacheDir`: regular files
// whose name ends with ".cache", and regular files of the document kind
// (GetFileKind) except "lang.txt".  Sub-folders, links (never followed) and
// every other file stay.  The names that could not be deleted go to
// `failed`; returns the number deleted, -1 when the folder cannot be opened.
int ClearCacheFolder(const char* cacheDir, std::vector<std::string>* failed);

// One row per distinct owner of `rows` (exact comparison), in the order of
// each owner's first row, labelled in `language` (GetLanguage numbers).
std::vector<ShareUserItem> SharedUsersFromRows(const std::vector<FileItem>& rows, int language);

// The box path of the shared-files database as the file-list model fetches
// it: the database folder followed by "/../SHARED/shared.db".
std::string SharedDbRemotePath(const char* boxDbDir, const char* userId);

// Starts fetching the box's shared.db into the cache folder's copy when a
// user is signed in and the box is reachable, through the transfer owner of
// the database fetches (queued behind a transfer in flight, never beside
// it).  Returns true when a fetch was started or queued.
bool StartSharedDbFetch(const char* boxDbDir);

class CMainSettingDlg : public SOUI::SHostDialog {
 public:
  CMainSettingDlg();
  ~CMainSettingDlg() override;

  // The box's database folder for the shared-files fetch (see
  // RunMainSettingDlg).  Before DoModal.
  void SetBoxDbDir(const char* dir) { m_boxDbDir = dir ? dir : ""; }

  void SelectTab(int id);
  void InitShareUserList();
  std::vector<ShareUserItem> GetSharedUsers();

  void OnOK() override { EndDialog(IDOK); }
  void OnBtnCancel() { EndDialog(IDCANCEL); }
  void OnBtnSettingBaseOk();
  void OnBtnClearCache();
  void OnBtnBrowseDownloadPath();

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam);
  LRESULT OnReceiveSetPathReturnMsg(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnShowSetPathResult(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnTabCommand(int id) { SelectTab(id); }

  EVENT_MAP_BEGIN()
    EVENT_ID_COMMAND(IDOK, OnOK)
    EVENT_ID_COMMAND_RANGE(kSettingTabBase, kSettingTabShare, OnTabCommand)
    EVENT_NAME_COMMAND(L"btn_setting_cancel", OnBtnCancel)
    EVENT_NAME_COMMAND(L"btn_setting_ok", OnBtnSettingBaseOk)
    EVENT_NAME_COMMAND(L"btn_setting_base_clear_cache", OnBtnClearCache)
    EVENT_NAME_COMMAND(L"btn_setting_base_download_path", OnBtnBrowseDownloadPath)
  EVENT_MAP_END()

  BEGIN_MSG_MAP_EX(CMainSettingDlg)
    MESSAGE_HANDLER_EX(WM_USER + 12, OnReceiveSetPathReturnMsg)
    MESSAGE_HANDLER_EX(kMsgShowSetPathResult, OnShowSetPathResult)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    REFLECT_NOTIFICATIONS_EX()
  END_MSG_MAP()

 private:
  // Posted by OnReceiveSetPathReturnMsg to itself; the text waits in
  // m_setPathResults.
  static constexpr UINT kMsgShowSetPathResult = WM_USER + 112;
  void ShowTabButtons(int page);

  std::string m_boxDbDir;
  std::vector<std::string> m_setPathResults;
};
