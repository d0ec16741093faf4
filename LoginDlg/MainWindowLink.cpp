#include "MainWindowLink.h"


#include <atomic>
#include <memory>
#include <thread>

#include "DevicesListDlg.h"
#include "Log.h"
#include "LoginDlg.h"
#include "MainCheckUpdateDlg.h"
#include "MainDlg.h"
#include "MainSettingDlg.h"
#include "ZuCmd.h"
#include "ZuNotify.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"

using namespace SOUI;

namespace {

std::vector<std::string> g_calls;
std::function<void()> g_accepted;

void Record(const std::string& what) { g_calls.push_back(what); }

// The main window, created with the device list window and kept for the
// whole run (hidden or shown).
std::unique_ptr<CMainDlg> g_main;
// Start-up: the window is built after the first paint (or when first needed).
// The window port asks for the window from worker threads too: only the UI
// thread builds it.
bool g_deferBuild = false;
std::atomic<bool> g_buildPending{false};
std::atomic<std::thread::id> g_uiThread;

void BuildMainWindow() {
  g_buildPending = false;
  if (!g_main || g_main->IsWindow()) return;
  Record("Build");
  // A top-level window of its own: it outlives a closed device list until
  // Destroy tears it down with its whole window tree.
  if (g_main->Create(nullptr, 0, 0, 0, 0)) g_main->SendMessageW(WM_INITDIALOG, 0, 0);
  else WriteLog(3, "MainWindowLink", "the main window cannot be built from uires");
}

SHostWnd* MainHost() {
  if (g_buildPending && std::this_thread::get_id() == g_uiThread) BuildMainWindow();
  return g_main && g_main->IsWindow() ? g_main.get() : nullptr;
}

}  // namespace

namespace MainWindowLink {

void Create(SHostWnd* owner) {
  Record("Create");
  if (!g_main) g_main = std::make_unique<CMainDlg>();
  auto* list = dynamic_cast<CDevicesListDlg*>(owner);
  g_main->SetLoginDlg(list, list ? list->GetLoginDlg() : nullptr);
  g_main->SetDevicesListHost(owner, [list] {
    if (list) list->InitDevicesList();
  });
  CMainDlg::s_onLoginAccepted = [] { NotifyLoginAccepted(); };
  g_uiThread = std::this_thread::get_id();
  if (!g_main->IsWindow()) {
    if (g_deferBuild) {
      g_buildPending = true;
      AddFirstPaintHook([] {
        if (g_buildPending) BuildMainWindow();
      });
    } else {
      BuildMainWindow();
    }
  }
  g_deferBuild = false;
  ZuWindowPortSetHost(ZU_WND_MAIN, MainHost);
}

void DeferBuildToFirstPaint() { g_deferBuild = true; }

void Destroy() {
  Record("Destroy");
  g_buildPending = false;
  CMainDlg::s_onLoginAccepted = nullptr;
  ZuWindowPortSetHost(ZU_WND_MAIN, nullptr);
  if (g_main && g_main->IsWindow()) g_main->DestroyWindow();
  g_main.reset();
}

void SetLanguage(int languageCmd) { Record("SetLanguage " + std::to_string(languageCmd)); }

void InitView() { Record("InitView"); }

void SendLoginStarted() {
  Record("LoginStarted");
  if (SHostWnd* h = MainHost()) h->SendMessageW(WM_USER + 3, 0, 0);
}

void BringToFront() {
  Record("BringToFront");
  if (SHostWnd* h = MainHost()) {
    h->ShowWindow(SW_SHOWNORMAL);
    h->SetForegroundWindow();
  }
}

bool IsVisible() {
  SHostWnd* h = MainHost();
  return h && IsWindowVisible(h->m_hWnd);
}

void Hide() {
  Record("Hide");
  if (SHostWnd* h = MainHost()) h->ShowWindow(SW_HIDE);
}

void SetLoginAcceptedHandler(std::function<void()> handler) { g_accepted = std::move(handler); }

void NotifyLoginAccepted() {
  Record("LoginAccepted");
  if (g_accepted) g_accepted();
}

void RunSettingsDialog() {
  Record("RunSettingsDialog");
  CZuWndMgr::GetInstance()->SetMainSettingDlg(nullptr);
}

void RunUpdateDialog(bool newVersion, const std::wstring& version, const std::string& installerName) {
  Record(std::string("RunUpdateDialog ") + (newVersion ? "1" : "0"));
  CZuWndMgr::GetInstance()->SetCheckUpdateDlg(nullptr);
}

std::vector<std::string> Calls() { return g_calls; }
void ClearCalls() { g_calls.clear(); }

}  // namespace MainWindowLink
