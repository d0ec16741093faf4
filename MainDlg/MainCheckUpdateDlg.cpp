/*
 * Runs the modal update dialog and the detached thread that fetches the installer for it. The UI
 * thread starts a download under a fresh ticket and a shared cancel flag; the thread sends its
 * progress and one final outcome back synchronously, and the dialog drops reports that carry
 * another ticket. The final outcome is copied and handled from a posted message, so the thread is
 * released before the installer is started. A successful zuinstaller_try_begin must be paired with
 * zuinstaller_end, on the path where no thread could be created as well.
 */
#include "MainCheckUpdateDlg.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "DataPaths.h"
#include "Log.h"
#include "UiTexts.h"
#include "Utils.h"
#include "ZuWndMgr.h"

using namespace SOUI;

CString g_newInstallerName;

namespace {

const char kTag[] = "CMainCheckUpdateDlg";

// Incremented before use, so the first download gets ticket 1 and 0 stays free to mean that none
// is running.
std::atomic<uint64_t> g_lastTicket{0};
std::atomic<LPARAM> g_lastOfferedCheck{0};

// _exit runs no atexit handlers or static destructors and leaves stdio buffers unwritten, so they
// are flushed by hand first.
void ExitAtOnce(int code) {
  fflush(nullptr);
  _exit(code);
}
std::atomic<InstallerExitHook> g_exitHook{&ExitAtOnce};

// The download thread: owns its copies; reports to whichever update dialog
// is registered at the moment of each report, tagged with its ticket.
void DownloadThread(std::string name, std::string folder, uint64_t ticket,
                    std::shared_ptr<std::atomic<bool>> cancel) {
  // Lives in the thread's frame. The reports are sent, not posted, so the pointer passed in wParam
  // stays valid until the dialog's handler has returned.
  char progressText[1024] = {0};
  auto report = [&](UINT msg, WPARAM wParam) {
    CMainCheckUpdateDlg* dlg = CZuWndMgr::GetInstance()->GetCheckUpdateDlg();
    if (dlg) dlg->SendMessageW(msg, wParam, static_cast<LPARAM>(ticket));
  };
  // The thread's own shared_ptr keeps the flag alive for this raw pointer, even after the dialog
  // has dropped its reference.
  InstallerOutcome outcome = zuinstaller_download(name, folder, cancel.get(), [&](int percent) {
    snprintf(progressText, sizeof progressText, "%d", percent);
    report(WM_USER + 23, reinterpret_cast<WPARAM>(progressText));
  });
  WriteLog(outcome.failure == INSTALLER_OK ? 0 : 1, kTag, "installer download: %s",
           outcome.failure == INSTALLER_OK ? "verified" : outcome.detail.c_str());
  // The end is reported before the download is over, so that once another
  // download may begin, this one has told all it will tell.
  report(WM_USER + 24, reinterpret_cast<WPARAM>(&outcome));
  zuinstaller_end();
}

}  // namespace

void SetInstallerExitHook(InstallerExitHook hook) { g_exitHook.store(hook ? hook : &ExitAtOnce); }

// The name is kept before any test, so a refused window updates it too. Example for check 7: a
// hidden login window gets false and records nothing, the visible main window then gets true and
// records 7, and a further offer of 7 is refused.
bool CheckUpdateOfferClaim(HWND receiver, const char* nameUtf8, LPARAM checkId) {
  g_newInstallerName = CharToCStringW(nameUtf8 ? nameUtf8 : "", 1);
  if (!receiver || !IsWindowVisible(receiver)) return false;
  if (checkId != 0) {
    if (g_lastOfferedCheck.load() == checkId) return false;
    g_lastOfferedCheck.store(checkId);
  }
  return true;
}

INT_PTR RunCheckUpdateDlg(HWND owner) {
  CMainCheckUpdateDlg dlg;
  // Both fields must be set before DoModal, because OnInitDialog chooses its texts from them.
  dlg.m_newVersion = g_newInstallerName.IsEmpty() ? 0 : 1;
  dlg.m_versionText = GetAppFileVersion();
  INT_PTR result = dlg.DoModal(owner);
  CZuWndMgr::GetInstance()->SetCheckUpdateDlg(nullptr);
  return result;
}

CMainCheckUpdateDlg::~CMainCheckUpdateDlg() {
  CancelDownload();
  // The slot is cleared only while it still holds this dialog, so the registration of a later one
  // survives.
  if (CZuWndMgr::GetInstance()->GetCheckUpdateDlg() == this) CZuWndMgr::GetInstance()->SetCheckUpdateDlg(nullptr);
}

int CMainCheckUpdateDlg::OnCreate(LPCREATESTRUCT) {
  CZuWndMgr::GetInstance()->SetCheckUpdateDlg(this);
  // Marks the message as not handled, so that it also reaches SHostDialog through the message
  // map's chain.
  SetMsgHandled(FALSE);
  return 0;
}

BOOL CMainCheckUpdateDlg::OnInitDialog(HWND, LPARAM) {
  if (SWindow* info = FindChildByName(L"version_info")) {
    if (m_newVersion) {
      CString text = ByLanguage(L"发现新版本", L"Discover New Version", L"發現新版本", L"Khám phá phiên bản mới");
      info->SetWindowTextW(text + g_newInstallerName);
      if (SWindow* ok = FindChildByName(L"btn_ok"))
        ok->SetWindowTextW(ByLanguage(L"升级", L"upgrade", L"升級", L"Nâng cấp"));
    } else {
      CString text = ByLanguage(L"当前已经是最新版本", L"Currently the latest version", L"當前已經係最新版本",
                                L"Hiện đã là phiên bản mới nhất");
      info->SetWindowTextW(text + m_versionText);
    }
  }
  if (SWindow* prog = FindChildByName(L"prog_test")) prog->SetVisible(FALSE, TRUE);
  return 0;
}

void CMainCheckUpdateDlg::OnBtnOk() {
  if (!m_newVersion) {
    EndDialog(IDOK);
    return;
  }
  if (SWindow* prog = FindChildByName(L"prog_test")) prog->SetVisible(TRUE, TRUE);
  if (SWindow* info = FindChildByName(L"version_info"))
    info->SetWindowTextW(ByLanguage(L"下载中", L"Downloading...", L"下載中", L"Đang tải xuống"));
  if (SWindow* detail = FindChildByName(L"update_detail")) detail->SetWindowTextW(L"");
  SendMessageW(WM_USER + 22, 0, 0);
}

LRESULT CMainCheckUpdateDlg::OnStartDownload(UINT, WPARAM, LPARAM) {
  // Stays disabled while the download runs; the busy branch below and ShowFailure enable it again.
  if (SWindow* ok = FindChildByName(L"btn_ok")) ok->EnableWindow(FALSE, TRUE);
  if (m_ticket != 0) return 0;  // this dialog's download is running
  // Can fail even though this dialog has no download: a cancelled thread of an earlier dialog
  // holds the slot until it reaches zuinstaller_end.
  if (!zuinstaller_try_begin()) {
    if (SWindow* detail = FindChildByName(L"update_detail"))
      detail->SetWindowTextW(Translated(L"Another download of the installer is still running."));
    if (SWindow* ok = FindChildByName(L"btn_ok")) ok->EnableWindow(TRUE, TRUE);
    return 0;
  }
  // Set before the thread exists, so even its first report finds the matching ticket.
  m_ticket = ++g_lastTicket;
  m_cancel = std::make_shared<std::atomic<bool>>(false);
  if (SProgress* prog = FindChildByName2<SProgress>(L"prog_test")) prog->SetValue(0);
  std::string name = CStringWToChar(g_newInstallerName, 1).GetString();
  // The thread constructor throws when no thread can be created. Nobody else would then release
  // the slot, so it is given back here and the ticket is cleared for another try.
  try {
    std::thread(DownloadThread, name, std::string(GetDownloadDir()), m_ticket, m_cancel).detach();
  } catch (...) {
    zuinstaller_end();
    m_ticket = 0;
    ShowFailure(INSTALLER_START_FAILED);
  }
  return 0;
}

LRESULT CMainCheckUpdateDlg::OnDownloadProgress(UINT, WPARAM wParam, LPARAM lParam) {
  // With m_ticket 3, a late report of download 2 is ignored; with m_ticket 0 every report is.
  if (m_ticket == 0 || static_cast<uint64_t>(lParam) != m_ticket || !wParam) return 0;
  int percent = atoi(reinterpret_cast<const char*>(wParam));
  if (SProgress* prog = FindChildByName2<SProgress>(L"prog_test")) prog->SetValue(percent);
  return 0;
}

LRESULT CMainCheckUpdateDlg::OnDownloadFinished(UINT, WPARAM wParam, LPARAM lParam) {
  // Sent from the download thread: copy, post, return.
  if (m_ticket == 0 || static_cast<uint64_t>(lParam) != m_ticket || !wParam) return 0;
  // wParam points into the download thread's frame, so the outcome is copied before this handler
  // lets the thread go on.
  m_outcome = *reinterpret_cast<const InstallerOutcome*>(wParam);
  m_ticket = 0;
  m_cancel.reset();
  PostMessageW(kMsgFinishPosted, 0, 0);
  return 0;
}

LRESULT CMainCheckUpdateDlg::OnFinishPosted(UINT, WPARAM, LPARAM) {
  // A local copy, since a verified installer that does not start is turned into
  // INSTALLER_START_FAILED below.
  InstallerOutcome outcome = m_outcome;
  if (outcome.failure == INSTALLER_OK) {
    std::string why;
    if (zuinstaller_start(outcome.path, &why)) {
      WriteLog(0, kTag, "installer started: %s", outcome.path.c_str());
      // The default hook does not return; the return below is reached only with a hook that does.
      g_exitHook.load()(1);
      return 0;
    }
    WriteLog(1, kTag, "installer not started: %s", why.c_str());
    outcome.failure = INSTALLER_START_FAILED;
  }
  ShowFailure(outcome.failure);
  return 0;
}

void CMainCheckUpdateDlg::ShowFailure(InstallerFailure failure) {
  const wchar_t* why = L"The update failed.";
  switch (failure) {
    case INSTALLER_BAD_NAME: why = L"The installer's name is not valid."; break;
    case INSTALLER_NO_SERVER: why = L"The update server cannot be reached."; break;
    case INSTALLER_HTTP_STATUS: why = L"The update server does not offer the installer."; break;
    case INSTALLER_INCOMPLETE: why = L"The download broke off."; break;
    case INSTALLER_WRITE_FAILED: why = L"The installer cannot be saved in the download folder."; break;
    case INSTALLER_NO_KEY: why = L"No key to check the installer is configured."; break;
    case INSTALLER_NO_SIGNATURE: why = L"The installer has no signature."; break;
    case INSTALLER_BAD_SIGNATURE: why = L"The installer's signature is not valid."; break;
    case INSTALLER_START_FAILED: why = L"The installer could not be started."; break;
    default: break;
  }
  if (SWindow* info = FindChildByName(L"version_info")) info->SetWindowTextW(Translated(L"The update failed."));
  if (SWindow* detail = FindChildByName(L"update_detail")) detail->SetWindowTextW(Translated(why));
  if (SWindow* prog = FindChildByName(L"prog_test")) prog->SetVisible(FALSE, TRUE);
  // The user may try again.
  if (SWindow* ok = FindChildByName(L"btn_ok")) ok->EnableWindow(TRUE, TRUE);
}

// Raises the flag before dropping the reference; the thread still holds its own. Clearing the
// ticket makes later reports strangers to this dialog. OnCancel and the destructor both come here,
// and a second call changes nothing.
void CMainCheckUpdateDlg::CancelDownload() {
  if (m_cancel) m_cancel->store(true);
  m_cancel.reset();
  m_ticket = 0;
}

void CMainCheckUpdateDlg::OnCancel() {
  CancelDownload();
  SHostDialog::OnCancel();
}
