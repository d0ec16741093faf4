#include "MainWindowLink.h"

#include <cjson/cJSON.h>

#include <memory>
#include <cstring>

#include "Log.h"
#include "ZuCmd.h"
#include "ZuNotify.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"

using namespace SOUI;

namespace {

std::vector<std::string> g_calls;
std::function<void()> g_accepted;

void Record(const std::string& what) { g_calls.push_back(what); }

// The main window's stand-in: a host without a layout that takes the
// sign-in replies the way the main window does.
class MainStandIn : public SHostWnd {
 public:
  MainStandIn() : SHostWnd(nullptr) {}

 protected:
  // WM_USER+8: a JSON reply of the box (a new buffer, freed here).
  LRESULT OnJsonReply(UINT, WPARAM wp, LPARAM) {
    std::unique_ptr<char[]> text(reinterpret_cast<char*>(wp));
    if (!text) return 0;
    cJSON* root = cJSON_Parse(text.get());
    cJSON* st = root ? cJSON_GetObjectItemCaseSensitive(root, "check_user_login") : nullptr;
    if (root && st) {
      std::string status = cJSON_IsString(st) ? st->valuestring : "";
      Record("LoginReply " + status);
      if (status == "success") {
        zup2p_if_set_logged_in(1);
        if (zunotify_registered(ZU_WND_DEVICES_LIST) && zunotify_port() && zunotify_port()->show)
          zunotify_port()->show(ZU_WND_DEVICES_LIST, false);
        ShowWindow(SW_SHOWNORMAL);
        Record("Show");
        NotifyAccepted();
      } else {
        zup2p_if_set_logged_in(0);
        zuutilcpp_onLoginFail();
      }
    }
    cJSON_Delete(root);
    return 0;
  }
  // WM_USER+11: the tunnel's reply line (a new buffer, freed here).
  LRESULT OnTunnelReply(UINT, WPARAM wp, LPARAM) {
    std::unique_ptr<char[]> text(reinterpret_cast<char*>(wp));
    if (text && strncmp(text.get(), "zup2p_cmd_login_success", 23) == 0) {
      Record("TunnelLoginSuccess");
      NotifyAccepted();
    }
    return 0;
  }
  LRESULT OnLoginStarted(UINT, WPARAM, LPARAM) { return 0; }
  LRESULT OnAcceptedPosted(UINT, WPARAM, LPARAM) {
    MainWindowLink::NotifyLoginAccepted();
    return 0;
  }

  BEGIN_MSG_MAP_EX(MainStandIn)
    MESSAGE_HANDLER_EX(WM_USER + 8, OnJsonReply)
    MESSAGE_HANDLER_EX(WM_USER + 11, OnTunnelReply)
    MESSAGE_HANDLER_EX(WM_USER + 3, OnLoginStarted)
    MESSAGE_HANDLER_EX(kAcceptedMsg, OnAcceptedPosted)
    CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()

 private:
  static constexpr UINT kAcceptedMsg = WM_USER + 30;
  // Replies arrive through SendMessageW from worker threads; the login road
  // goes on from the UI thread's queue, so nothing modal runs inside them.
  void NotifyAccepted() { PostMessageW(kAcceptedMsg, 0, 0); }
};

std::unique_ptr<MainStandIn> g_main;

SHostWnd* MainHost() { return g_main && g_main->IsWindow() ? g_main.get() : nullptr; }

}  // namespace

namespace MainWindowLink {

void Create(SHostWnd* owner) {
  Record("Create");
  if (!g_main) g_main = std::make_unique<MainStandIn>();
  if (!g_main->IsWindow()) g_main->Create(owner ? owner->m_hWnd : nullptr, 0, 0, 0, 0);
  ZuWindowPortSetHost(ZU_WND_MAIN, MainHost);
}

void Destroy() {
  Record("Destroy");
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
