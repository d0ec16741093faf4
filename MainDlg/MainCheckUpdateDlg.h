// The update dialog: says whether a newer version of the program exists and,
// when the user upgrades, downloads its installer, checks it and starts it;
// the program then ends with exit code 1 so that the installer can replace
// it.
//
// Opening.  The update check (src/UpdateCheck.h) sends WM_USER+21 to the
// login window and then to the main window, wParam the installer name
// (UTF-8, empty when the program is up to date), lParam the check's number.
// Each of the two windows, in its WM_USER+21 handler, calls
// CheckUpdateOfferClaim with its own handle: the name is kept, and the
// answer says whether this window offers the dialog for this check (it is
// visible and no window offered it yet).  A window that claims it posts
// itself a message and runs RunCheckUpdateDlg from there, never from the
// WM_USER+21 handler itself (a worker waits in that SendMessageW).
//
// The download.  WM_USER+22 starts the download thread (one for the whole
// program at a time); it reports with WM_USER+23 (progress, wParam the
// percent as a narrow text, lParam the download's ticket) and WM_USER+24
// (the end, wParam an InstallerOutcome valid during the call, lParam the
// ticket) to the dialog registered in CZuWndMgr.  The dialog takes only the
// reports of the ticket it started; closing it cancels its download, which
// then leaves no file behind.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "InstallerDownload.h"
#include "soui.h"

// The installer name of the last WM_USER+21 (UI thread).
extern CString g_newInstallerName;

// From a WM_USER+21 handler: keeps `nameUtf8` as the installer name and
// returns true when the window `receiver` is to offer the dialog for check
// number `checkId` (0: a check without a number, offered whenever visible).
bool CheckUpdateOfferClaim(HWND receiver, const char* nameUtf8, LPARAM checkId);
// Runs the update dialog modally for the kept installer name, owned by
// `owner`, and clears the dialog's registry slot when it returns.
INT_PTR RunCheckUpdateDlg(HWND owner);

// What the dialog does when the installer has passed its check: starts it,
// then ends the program.  Tests replace the ending.
using InstallerExitHook = void (*)(int code);
void SetInstallerExitHook(InstallerExitHook hook);

class CMainCheckUpdateDlg : public SOUI::SHostDialog {
 public:
  CMainCheckUpdateDlg() : SHostDialog(L"LAYOUT:XML_MAIN_CHKUPDATE") {}
  ~CMainCheckUpdateDlg() override;

  // Set by the opener before DoModal.
  CString m_versionText;  // the running program's version
  int m_newVersion = 0;   // 1 when the installer name is not empty

  // The ticket of the running download (0: none).
  uint64_t Ticket() const { return m_ticket; }

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam);
  int OnCreate(LPCREATESTRUCT cs);
  LRESULT OnStartDownload(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnDownloadProgress(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnDownloadFinished(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnFinishPosted(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnBtnOk();
  void OnCancel() override;

  EVENT_MAP_BEGIN()
    EVENT_ID_COMMAND(IDOK, OnBtnOk)
  EVENT_MAP_END()

  BEGIN_MSG_MAP_EX(CMainCheckUpdateDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MESSAGE_HANDLER_EX(WM_USER + 22, OnStartDownload)
    MESSAGE_HANDLER_EX(WM_USER + 23, OnDownloadProgress)
    MESSAGE_HANDLER_EX(WM_USER + 24, OnDownloadFinished)
    MESSAGE_HANDLER_EX(kMsgFinishPosted, OnFinishPosted)
    MSG_WM_CREATE(OnCreate)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    REFLECT_NOTIFICATIONS_EX()
  END_MSG_MAP()

 private:
  static constexpr UINT kMsgFinishPosted = WM_USER + 124;
  void ShowFailure(InstallerFailure failure);
  void CancelDownload();

  uint64_t m_ticket = 0;
  std::shared_ptr<std::atomic<bool>> m_cancel;
  InstallerOutcome m_outcome;
};
