/*
 * Drives the login windows without a user. A modal hook answers dialogs while a test clicks, and a
 * request sink notes what the windows would have sent. StartEnvironment must run before a window
 * is made, and StopEnvironment removes the folder it created. Hook and sink are process-wide, so
 * one DialogScript and one RequestLog should live at a time. Waits pump the UI loop, since the
 * windows and the test share a thread.
 */
#include "LoginFixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "DataPaths.h"
#include "DevicesListDlg.h"
#include "LoginDlg.h"
#include "DeviceRequestsPrivate.h"
#include "RememberedAccounts.h"
#include "STestHarness.h"
#include "Startup.h"
#include "ZuWindowPort.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace logintest {

namespace {
fs::path g_home;
// Guards g_requests, because requests may be built on threads other than the test's.
std::mutex g_reqMu;
std::vector<std::string> g_requests;
}  // namespace

void StartEnvironment() {
  // The process id keeps test programs running side by side out of each other's folder.
  g_home = fs::temp_directory_path() / ("vt_login_" + std::to_string(getpid()));
  fs::create_directories(g_home / "Documents");
  // These must be set before InitDataPaths and InitConfigFiles run, or the user's real home could
  // be used; the 1 overwrites inherited values.
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (g_home / "Documents").c_str(), 1);
  InitDataPaths();
  InitConfigFiles();
  std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
  SApplication* app = t::StartApp(uires.c_str(), "en");
  RegisterProgramControls(app);  // the QR control among them
  ::SetLanguage(2);
  InstallZuWindowPort();
}

void StopEnvironment() { fs::remove_all(g_home); }

std::unique_ptr<CLoginDlg> NewLoginWindow() {
  auto w = std::make_unique<CLoginDlg>();
  if (!w->Create(nullptr, 0, 0, 0, 0)) return nullptr;
  w->SendMessageW(WM_INITDIALOG, 0, 0);
  w->ShowWindow(SW_SHOWNORMAL);
  return w;
}

DialogScript::DialogScript(std::vector<int> answers) : answers_(std::move(answers)) {
  // The hook captures this and reads onDialog at call time, so a test may set onDialog after
  // construction.
  SetModalHook([this](SHostDialog& d) {
    // A child named msgtext is what marks a dialog as a message box.
    if (SWindow* text = d.FindChildByName(L"msgtext")) {
      boxes.push_back({text->GetWindowText().GetString(), TextOf(&d, L"msgtitle")});
      int answer = IDOK;
      // With answers {IDCANCEL}, a first box gets IDCANCEL and a second gets IDOK.
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.erase(answers_.begin());
      }
      d.EndDialog(answer);
      return;
    }
    if (onDialog) onDialog(d);
    else d.EndDialog(IDCANCEL);
  });
}

// Clears the hook instead of restoring an earlier one, so scripts must not be nested; InfoCodeText
// creates its own.
DialogScript::~DialogScript() { SetModalHook(nullptr); }

RequestLog::RequestLog() {
  std::lock_guard<std::mutex> lk(g_reqMu);
  g_requests.clear();
  zureq_set_sink(&RequestLog::Sink);
}

RequestLog::~RequestLog() { zureq_set_sink(nullptr); }

// Only the builder name is kept; the text is dropped.
void RequestLog::Sink(const char* builder, const char* text) {
  std::lock_guard<std::mutex> lk(g_reqMu);
  g_requests.push_back(builder);
}

std::vector<std::string> RequestLog::Builders() {
  std::lock_guard<std::mutex> lk(g_reqMu);
  return g_requests;
}

void SavePng(SHostWnd* host, const char* name) {
  fs::path dir = fs::path(getenv("VOSTREL_WORKDIR")) / ".." / "tests" / "login_png";
  fs::create_directories(dir);
  t::SavePng(host, (dir / name).c_str());
}

std::wstring InfoCodeText(CDevicesListDlg& list, int row) {
  std::wstring info;
  DialogScript dialogs;
  dialogs.onDialog = [&](SHostDialog& d) {
    t::PumpUntil([&] { return !TextOf(&d, L"device_qr_info").empty(); });
    info = TextOf(&d, L"device_qr_info");
    d.EndDialog(IDCANCEL);
  };
  // The command carries no row, so the selection has to be set first.
  list.FindChildByName2<SMCListView>(L"mclv_devices_list")->SetSel(row);
  list.SendMessageW(WM_COMMAND, kDevCmdInfoCode, 0);
  return info;
}

std::vector<std::wstring> Statuses(CDevicesListDlg& list) {
  std::vector<std::wstring> out;
  CListDevicesAdapter* a = list.GetAdapter();
  for (int i = 0; a && i < a->getCount(); ++i) out.push_back(a->GetItem(i).status.GetString());
  return out;
}

bool ClickRow(CDevicesListDlg& list, int row) {
  auto* lv = list.FindChildByName2<SMCListView>(L"mclv_devices_list");
  if (!lv || !t::PumpUntil([&] { return lv->GetItemPanel(row) != nullptr; }, 2000)) return false;
  t::Click(lv->GetItemPanel(row));
  return true;
}

std::vector<std::wstring> StatusInEachLanguage(CLoginDlg& login, CDevicesListDlg& list) {
  std::vector<std::wstring> out;
  for (int cmd : {40000, 40005, 40006, 40001}) {
    login.SetLanguage(cmd);
    std::vector<std::wstring> rows = Statuses(list);
    // An empty list still adds an entry, which keeps four results in language order.
    out.push_back(rows.empty() ? std::wstring() : rows[0]);
  }
  return out;
}

void AnswerWithPhone(SHostDialog& d, const std::string& png,
                     const std::function<std::string(const std::string& png)>& phone, std::string* said,
                     std::function<bool()> until) {
  t::PumpUntil([&] { return TextOf(&d, L"device_qr_info").find(L"scan this QR code") != std::wstring::npos; });
  t::SavePng(&d, png.c_str());
  std::atomic<bool> done{false};
  std::thread th([&] {
    *said = phone(png);
    done = true;
  });
  if (!until) until = [&] { return !IsWindowVisible(d.m_hWnd); };
  // until is tested only after the phone is done, so *said is complete by then.
  bool ended = t::PumpUntil([&] { return done && until(); }, 60000);
  // Joined even after a timeout, because the thread uses this function's locals by reference.
  th.join();
  // A custom until can hold with the dialog still open, as when a refusal box was shown; it is
  // cancelled here so the modal loop ends.
  if (!ended || IsWindowVisible(d.m_hWnd)) d.EndDialog(IDCANCEL);
}

void SubmitSetup(SHostDialog& d, const wchar_t* name, const wchar_t* admin, const wchar_t* user,
                 const wchar_t* password, const wchar_t* email) {
  SetText(&d, L"edit_setting_device_name", name);
  SetText(&d, L"edit_setting_admin_password", admin);
  SetText(&d, L"edit_setting_username", user);
  SetText(&d, L"edit_setting_password", password);
  SetText(&d, L"edit_setting_email", email);
  t::Click(d.FindChildByName(L"btn_setting_ok"));
}

std::wstring TextOf(SWindow* root, const wchar_t* name) {
  SWindow* w = root ? root->FindChildByName(name) : nullptr;
  return w ? std::wstring(w->GetWindowText().GetString()) : std::wstring();
}

void SetText(SWindow* root, const wchar_t* name, const wchar_t* text) {
  if (SWindow* w = root ? root->FindChildByName(name) : nullptr) w->SetWindowTextW(text);
}

}  // namespace logintest
