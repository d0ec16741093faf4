/*
 * Drives the real program through its windows against a test box, with clicks and typed text as a
 * user would. Start writes the box's configuration, starts the road, points the process at a home
 * folder of its own and then starts the program. FirstSignIn, Connect, SignOut and BackToLogin
 * each lead from one window to the next and rely on the step before having succeeded; they report
 * what went wrong as an AssertionResult. The remaining helpers disturb or question the box and
 * read what the windows show. The temporary folder is shared by box, program and helpers and lives
 * until the destructor.
 */
#include "Journey.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DevicesListDlg.h"
#include "LoginDlg.h"
#include "MainDlg.h"
#include "STestHarness.h"
#include "TileAdapter.h"
#include "Startup.h"
#include "ZuCmd.h"
#include "ZuWndMgr.h"
#include "tunnel_side.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

namespace journey {

namespace {

const Account kAccounts[] = {kErin, kFinn};

// The box's configuration: the journeys' accounts, each with a file of its
// own in Doc, and the services of the road, with the maker's update server
// beside the box.
std::string WriteBoxConfig(const std::string& dir, bool lan) {
  // Both lists are built in one pass, with a comma before each entry but the first. Values go into
  // the JSON unescaped, so account names, passwords and file names must not contain quotes or
  // backslashes.
  std::string users, media;
  for (const Account& a : kAccounts) {
    std::string local = dir + "/" + a.ownFile;
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // box can read it.
    std::ofstream(local) << "only " << a.user << " has this\n";
    if (!users.empty()) users += ", ", media += ", ";
    users += std::string(R"({"user_id": ")") + a.user + R"(", "password": ")" + a.password + R"(", "email": ")" +
             a.user + R"("})";
    media += std::string("\"sda1/Ftp/") + a.user + "/MyFiles/Doc/" + a.ownFile + "\": \"" + local + "\"";
  }
  std::string path = dir + "/box.json";
  // (An FTP password of letters and digits, as the FTP and Samba page takes it.)
  std::ofstream(path) << "{\"device\": {\"mac\": \"" << kMac << "\", \"room\": \"" << kRoom
                      << "\", \"fw_version\": \"" << kFirmware << "\", \"ftp_password\": \"FtpSecret2026\"},\n"
                      << " \"users\": [" << users << "],\n \"media\": {" << media << "},\n"
                      << " \"services\": " << (lan ? R"(["discovery", "json", "ftp", "http", "update"])" : R"(["json", "update"])")
                      // a download can be paused half-way
                      << ", \"ftp_bandwidth_kib\": 4096}\n";
  return path;
}

}  // namespace

Journey::Journey(std::string tag) : tag_(std::move(tag)) {}

// The order matters: the main window is closed while the program still exists, the program ends
// before the box it talks to, and the folder goes last because the others work in it.
Journey::~Journey() {
  if (CMainDlg* w = Main(); w && IsWindowVisible(w->m_hWnd)) w->OnClose();
  dialogs_.reset();
  program_.reset();
  road().Stop();
  if (!dir_.empty() && !getenv("VT_JOURNEY_KEEP")) fs::remove_all(dir_);  // kept for a look when asked
}

AssertionResult Journey::Start(const std::string& moreSettings) {
  if (geteuid() != 0) return AssertionFailure() << "the journeys need root for their network namespaces";
  std::string tmpl = "/tmp/vt-journey-" + tag_ + "-XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards. dir_ is
  // set only on success; otherwise it stays empty and the destructor deletes nothing.
  if (!mkdtemp(tmpl.data())) return AssertionFailure() << "no temporary folder";
  dir_ = tmpl;
  std::string error;
  // The configuration is written first, as an argument of the call. An empty result means failure,
  // with the reason in error.
  std::string settings = road().Start(dir_, WriteBoxConfig(dir_, road().Lan()), &error);
  if (settings.empty()) return AssertionFailure() << "the box did not start: " << error;

  // A home of the journey's own: the documents folder, the configuration
  // with the settings that point at the box, English as the UI language.
  home_ = dir_ + "/home";
  fs::create_directories(home_ + "/Documents");
  setenv("HOME", home_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (home_ + "/Documents").c_str(), 1);
  setenv("LANG", "en_US.UTF-8", 1);
  // Runs after the variables are set, so that the paths land in the journey's home. The variables
  // hold for the whole process and are not put back by the destructor.
  InitDataPaths();
  // Must be written before the program starts. Nothing is put between the two texts, so settings
  // has to end with a line break for moreSettings to begin on its own line.
  std::ofstream(std::string(GetConfigDir()) + "/settings.ini") << settings << moreSettings;
  std::ofstream(GetLangFilePath().GetString()) << "en";

  // Created before the program, so that it is in place for a dialog that opens during start-up.
  dialogs_ = std::make_unique<logintest::DialogScript>();
  program_ = std::make_unique<CProgram>();
  if (!program_->Start()) return AssertionFailure() << "the program's start-up failed";
  if (!IsWindowVisible(Login()->m_hWnd)) return AssertionFailure() << "no login window";
  return AssertionSuccess();
}

CLoginDlg* Journey::Login() const { return program_ ? program_->LoginDlg() : nullptr; }
CDevicesListDlg* Journey::DevicesList() const { return CZuWndMgr::GetInstance()->GetDevicesListDlg(); }
CMainDlg* Journey::Main() const { return CZuWndMgr::GetInstance()->GetMainDlg(); }

void Journey::Picture(SHostWnd* host, const std::string& name) const {
  // The variable must be set, since a std::string cannot be made from a null pointer. The pictures
  // go outside dir_ and so outlast the journey.
  std::string folder = std::string(getenv("VOSTREL_BINARY_DIR")) + "/tests/journeys_png";
  fs::create_directories(folder);
  t::SavePng(host, (folder + "/" + tag_ + "_" + name + ".png").c_str());
}

namespace {

// Replaces what an edit holds as a user does: a click into it, select all,
// erase, type (into the edit part of a combo box).
void Retype(SHostWnd* host, SWindow* edit, const wchar_t* text) {
  if (auto* combo = dynamic_cast<SComboView*>(edit)) edit = combo->GetEditCtrl();
  t::Click(edit);
  t::PressKey(host, 'A', MK_CONTROL);
  t::PressKey(host, VK_BACK);
  t::TypeText(edit, text);
}

std::string Phone(const std::string& png, const Account& a) {
  using tunnelside::Quote;
  // Blocks until the tool has ended, which is why FirstSignIn calls it from a second thread. Its
  // output is used only to explain failures.
  return tunnelside::Run(tunnelside::Tool("/tests/box/phone") + " --png " + Quote(png) + " --mac " + kMac +
                         " --room " + kRoom + " --name 'Zova at home' --user " + Quote(a.user) + " --password " +
                         Quote(a.password) + " --email " + Quote(a.user));
}

}  // namespace

AssertionResult Journey::FirstSignIn(const Account& a) {
  CLoginDlg* login = Login();
  SWindow* user = login->FindChildByName(L"login_username");
  SWindow* password = login->FindChildByName(L"login_password");
  if (!user || !password) return AssertionFailure() << "no account fields";
  Retype(login, user, CharToCStringW(a.user, 1));
  Retype(login, password, CharToCStringW(a.password, 1));
  if (logintest::TextOf(login, L"login_username") != CharToCStringW(a.user, 1).GetString())
    return AssertionFailure() << "the typed account is not in the field";

  std::string png = dir_ + "/scan-" + a.user + ".png", phoneSaid;
  bool scanned = false;
  // The handler runs while the click on btn_login below is still in progress, so the local
  // variables it captures by reference are alive.
  dialogs_->onDialog = [&](SHostDialog& d) {
    bool shown = t::PumpUntil(
        [&] { return logintest::TextOf(&d, L"device_qr_info").find(L"scan this QR code") != std::wstring::npos; });
    // Without the cancel the dialog would stay open and the click that opened it would not return.
    if (!shown) return d.EndDialog(IDCANCEL);
    Picture(&d, "scan_login");
    // The phone reads this picture, so it has to be saved before the thread starts.
    t::SavePng(&d, png.c_str());
    std::atomic<bool> done{false};
    std::thread phone([&] {
      phoneSaid = Phone(png, a);
      done = true;
    });
    // The window's messages are handled here while the phone works in its thread; a plain join
    // would freeze the dialog. Both must happen: the tool has ended and the dialog has closed by
    // itself.
    scanned = t::PumpUntil([&] { return done && !IsWindowVisible(d.m_hWnd); }, 60000);
    // Joined on the timeout path too, because the thread writes to variables of this function.
    // phoneSaid is read only after this.
    phone.join();
    if (!scanned) d.EndDialog(IDCANCEL);
  };
  t::Click(login->FindChildByName(L"btn_login"));
  // The handler refers to local variables and must not outlive this call.
  dialogs_->onDialog = nullptr;
  if (!scanned) return AssertionFailure() << "the scan-login dialog did not close after the phone: " << phoneSaid;
  CDevicesListDlg* list = DevicesList();
  if (!list || !IsWindowVisible(list->m_hWnd)) return AssertionFailure() << "no device list: " << phoneSaid;
  if (IsWindowVisible(login->m_hWnd)) return AssertionFailure() << "the login window is still shown";
  return AssertionSuccess();
}

AssertionResult Journey::Connect() {
  CDevicesListDlg* list = DevicesList();
  auto* lv = list->FindChildByName2<SMCListView>(L"mclv_devices_list");
  Picture(list, "device_list");
  if (!lv || !t::PumpUntil([&] { return lv->GetItemPanel(0) != nullptr; }, 5000))
    return AssertionFailure() << "the device list shows no box (" << list->GetAdapter()->getCount() << " rows, "
                              << zunet_device_count() << " boxes saved)";
  t::Click(lv->GetItemPanel(0));
  bool open = t::PumpUntil(
      [&] {
        CMainDlg* w = Main();
        // A visible window is not enough: the list must have rows. Each account has a file in Doc,
        // so an empty list means that it has not loaded yet.
        return w && IsWindowVisible(w->m_hWnd) && w->m_treeViewSpace.GetCount() > 0;
      },
      180000);
  if (!open)
    return AssertionFailure() << "the main window did not open on My Space (signed in " << zup2p_if_is_logged_in()
                              << ", tunnel " << zup2p_if_tunnel_state() << ")";
  return AssertionSuccess();
}

AssertionResult Journey::SignOut() {
  CMainDlg* w = Main();
  t::Click(w->FindChildByName(L"btn_close"));
  // Needs both conditions, as the two windows may change one after the other. The pointer is used
  // after the close, so this relies on the window being hidden and not destroyed.
  if (!t::PumpUntil([&] { return !IsWindowVisible(w->m_hWnd) && IsWindowVisible(DevicesList()->m_hWnd); }))
    return AssertionFailure() << "the device list did not come back";
  return AssertionSuccess();
}

AssertionResult Journey::BackToLogin() {
  CDevicesListDlg* list = DevicesList();
  t::Click(list->FindChildByName(L"btn_close"));
  if (!t::PumpUntil([&] { return IsWindowVisible(Login()->m_hWnd) && !IsWindowVisible(list->m_hWnd); }))
    return AssertionFailure() << "the login window did not come back";
  return AssertionSuccess();
}

bool Journey::Fault(const std::string& planJson) const {
  bool ok = false;
  // The plan is quoted to reach the tool as one argument, whatever spaces or quotes the JSON
  // contains.
  tunnelside::Run(tunnelside::Tool("/tests/box/boxctl") + " fault --dir " + tunnelside::Quote(road().BoxDir()) +
                      " --json " + tunnelside::Quote(planJson),
                  &ok);
  return ok;
}

std::string Journey::Control(const std::string& command) const {
  bool ok = false;
  std::string out = tunnelside::Run(tunnelside::Tool("/tests/box/boxctl") + " control --dir " +
                                        tunnelside::Quote(road().BoxDir()) + " " + tunnelside::Quote(command),
                                    &ok);
  // The prefix lets a caller tell a failed command from an answer, since both come back as text.
  return ok ? out : "FAILED: " + out;
}

void Journey::AddSettings(const std::string& ini) const {
  // Appends to the file from Start. The leading line break keeps the new text apart from a last
  // line that was not ended.
  std::ofstream(std::string(GetConfigDir()) + "/settings.ini", std::ios::app) << "\n" << ini << "\n";
}

bool Journey::Menu(SWindow* button, const wchar_t* item) const {
  bool found = false;
  // Set before the click, since the click opens the menu. The hook answers with the id of the item
  // whose text matches exactly, or 0 if there is none, and is removed afterwards because it refers
  // to local variables.
  SetMenuHook([&](const SMenu& menu) {
    for (const SMenu::Item& i : menu.Items())
      if (!i.separator && i.text == item) {
        found = true;
        return i.id;
      }
    return 0u;
  });
  t::Click(button);
  SetMenuHook(nullptr);
  return found;
}

// A set, so order and repeated names are lost. Without a main window the result is empty, the same
// as for an empty folder.
std::set<std::wstring> Journey::Listed() const {
  std::set<std::wstring> names;
  if (CMainDlg* w = Main())
    for (const FileItem& row : w->m_treeViewSpace.GetList()) names.insert(row.name.GetString());
  return names;
}

SItemPanel* TileOf(CMainDlg* w, const wchar_t* name) {
  auto* tv = w->FindChildByName2<STileView>(L"file_tile_view");
  auto* a = tv ? dynamic_cast<CTileAdapter*>(tv->GetAdapter()) : nullptr;
  if (!a) return nullptr;
  // The position in the adapter's items is also the index of the panel. The result can be null for
  // a listed name as well, if the view has no panel for it.
  for (size_t i = 0; i < a->GetItems().size(); ++i)
    if (a->GetItems()[i].name == name) return tv->GetItemPanel(static_cast<int>(i));
  return nullptr;
}

SWindow* Nav(CMainDlg* w, int id) {
  // These two ids are looked up by window name; the others are found by the id itself.
  if (id == 20005) return w->FindChildByName(L"iconbtn_my_space_set");
  if (id == 20010) return w->FindChildByName(L"iconbtn_storage");
  return w->FindChildByID(id);
}

// Counts only message boxes from index from on. A caller that notes the number of boxes before an
// action will not be answered by an older box with the same text. The count is read again on each
// try, since boxes arrive while waiting.
bool Said(const Journey& j, const std::wstring& text, size_t from) {
  return t::PumpUntil(
      [&] {
        for (size_t i = from; i < j.Boxes().size(); ++i)
          if (j.Boxes()[i].text == text) return true;
        return false;
      },
      60000);
}

}  // namespace journey
