// Pictures of the program's windows for its documentation (scripts/screens
// builds and runs this; it is no test of ctest).  Against the box emulator
// in its own namespaces (root), in each of the four UI languages:
//   - every dialog's layout as the program shows it (its texts in the
//     language, its own size), and the message box;
//   - the main window signed in to the emulated box, in each of its views,
//     once the thumbnails of the listed pictures have had time to arrive.
// The pictures go to VT_SHOT_DIR as <what>_<language>.png.  With
// VT_SCREEN_CONFIG (a larger offscreen screen) the main window is
// maximised first and its pictures are named <what>_full_<language>.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "DevicesListDlg.h"
#include "LanBoxEnv.h"
#include "LoginDlg.h"
#include "MessageBox.h"
#include "UiTexts.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

// The environment: the screen configuration before the application starts.
struct ScreenEnv : lanbox::Env {
  ScreenEnv() : lanbox::Env("vtsc") {}
  void SetUp() override {
    if (const char* cfg = getenv("VT_SCREEN_CONFIG"))
      setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + cfg).c_str(), 1);
    lanbox::Env::SetUp();
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new ScreenEnv);

const char* const kCodes[] = {"", "cn", "en", "tw", "vt"};

void UseLanguage(int number) {
  ::SetLanguage(number);
  t::InstallLanguage(kCodes[number]);
}

std::string ShotDir() {
  const char* d = getenv("VT_SHOT_DIR");
  std::string dir = d ? d : "screens";
  fs::create_directories(dir);
  return dir;
}
bool FullScreen() { return getenv("VT_SCREEN_CONFIG") != nullptr; }

void Shot(SHostWnd* host, const std::string& what, int language) {
  std::string path = ShotDir() + "/" + what + "_" + kCodes[language] + ".png";
  EXPECT_TRUE(t::SavePng(host, path.c_str())) << path;
}

// The LAN discovery, once for the process (it runs as long as the program).
void StartDiscovery() {
  static bool started = false;
  if (!started) zuutilcpp_start_checklocal_thread();
  started = true;
}

// Every dialog layout of the program, by the name the window files give it.
const wchar_t* const kDialogs[][2] = {
    {L"LAYOUT:XML_LOGIN_SETTING", L"box_setup"},
    {L"LAYOUT:XML_MAIN_SETTING", L"settings"},
    {L"LAYOUT:XML_MAIN_VERSION", L"versions"},
    {L"LAYOUT:XML_MAIN_CHKUPDATE", L"update"},
    {L"LAYOUT:XML_DLG_BACKUP_TASK_SETTING_SELECT", L"backup_folder_choice"},
    {L"LAYOUT:XML_DLG_SPACE_DIRSEL", L"folder_choice"},
    {L"LAYOUT:XML_DLG_SPACE_NEWDIR", L"new_folder"},
    {L"LAYOUT:XML_DLG_SPACE_RENAME", L"rename"},
    {L"LAYOUT:XML_DLG_SPACE_PRIVATE_LOGIN", L"private_unlock"},
    {L"LAYOUT:XML_DLG_SPACE_INPUT_PASS", L"private_set_password"},
    {L"LAYOUT:XML_DLG_SPACE_MOD_PASS", L"private_change_password"},
    {L"LAYOUT:XML_DLG_SPACE_FORGET_PASS", L"private_forgot_password"},
    {L"LAYOUT:XML_DLG_VIDEOPLAY", L"player"},
    {L"LAYOUT:XML_DLG_DOWNLOAD", L"queue"},
};

TEST(Screens, EveryDialogInEveryLanguage) {
  if (FullScreen()) GTEST_SKIP() << "dialogs keep their own size";
  for (int language = 1; language <= 4; ++language) {
    UseLanguage(language);
    for (const auto& d : kDialogs) {
      auto host = t::ShowHost<SHostWnd>(d[0]);
      ASSERT_TRUE(host) << CStringWToChar(d[0], 1).GetString();
      t::Pump();
      Shot(host.get(), CStringWToChar(d[1], 1).GetString(), language);
      host->DestroyWindow();
    }
    // A message box as the program shows one (a question, with its text).
    SetModalHook([&](SHostDialog& d) {
      t::Pump();
      Shot(&d, "message_box", language);
      d.EndDialog(IDOK);
    });
    ShowMessageBox(nullptr,
                   ByLanguage(L"备份设置无法保存，仍使用原来的设置。",
                              L"The backup setting could not be saved; the previous setting is kept.",
                              L"備份設定無法儲存，仍使用原來的設定。",
                              L"Không thể lưu cài đặt sao lưu; cài đặt trước đó được giữ lại."),
                   TipsCaption(), 48);
    SetModalHook(nullptr);
  }
}

// The login window as it opens, and the device list of a signed-in account
// with the emulated box (found on the LAN) and a second box that is away.
TEST(Screens, LoginAndDeviceListInEveryLanguage) {
  if (FullScreen()) GTEST_SKIP() << "these windows keep their own size";
  StartDiscovery();
  for (int language = 1; language <= 4; ++language) {
    UseLanguage(language);
    auto login = std::make_unique<CLoginDlg>();
    ASSERT_TRUE(login->Create(nullptr, 0, 0, 0, 0));
    login->SendMessageW(WM_INITDIALOG, 0, 0);
    login->ShowWindow(SW_SHOWNORMAL);
    t::Pump();
    Shot(login.get(), "login", language);
    // Signing in with an account that is not remembered: the scan-login
    // dialog with its QR code for the phone app (cancelled here).
    login->FindChildByName(L"login_username")->SetWindowTextW(L"erin@example.com");
    login->FindChildByName(L"login_password")->SetWindowTextW(L"Secret123");
    SetModalHook([&](SHostDialog& d) {
      if (d.FindChildByName(L"msgtext")) {
        d.EndDialog(IDOK);
        return;
      }
      t::PumpUntil([&] { return !d.FindChildByName(L"device_qr_info")->GetWindowText().IsEmpty(); });
      Shot(&d, "scan_login", language);
      d.EndDialog(IDCANCEL);
    });
    t::Click(login->FindChildByName(L"btn_login"));
    SetModalHook(nullptr);
    t::Pump();
    lanbox::UseAccount("alice", "alice-pass", "alice@example.com");
    ASSERT_EQ(zunet_add_device("ZV000002", "A1B2C3D4E5F7", "Garage box", "alice", "alice-pass", "alice@example.com"), 0);
    CDevicesListDlg& list = login->DevicesList();
    list.SetLoginInfo(L"alice", L"alice-pass");
    list.InitDevicesList();
    login->ShowWindow(SW_HIDE);
    list.ShowWindow(SW_SHOWNORMAL);
    // The box answers the discovery; its row says so at the list's next refresh.
    t::PumpUntil([] { return zuutilcpp_isLanDeviceFound() != 0; }, 60000);
    t::PumpUntil([] { return false; }, 3000);
    Shot(&list, "devices_list", language);
    list.ShowWindow(SW_HIDE);
    login->DestroyWindow();
  }
}

// The main window's views: the radio command of each and its picture name.
const struct {
  int command;
  const char* name;
} kViews[] = {
    {20005, "main_my_space"},   {20002, "main_images"},   {20000, "main_videos"},   {20001, "main_music"},
    {20003, "main_documents"},  {20006, "main_shared"},   {20007, "main_offline"},  {20012, "main_finished"},
    {20008, "main_backup"},     {20009, "main_ftp_samba"}, {20010, "main_usb"},     {20011, "main_recycle_bin"},
};

TEST(Screens, MainWindowInEveryViewAndLanguage) {
  StartDiscovery();
  for (int language = 1; language <= 4; ++language) {
    UseLanguage(language);
    lanbox::UseAccount("alice", "alice-pass", "alice@example.com");
    SHostWnd devicesList;  // the device list that a sign-out shows again
    devicesList.SetResId(L"LAYOUT:XML_DEVICES_LIST");
    ASSERT_TRUE(devicesList.Create(nullptr));
    CMainDlg w;
    ASSERT_TRUE(w.Create(nullptr, 0, 0, 0, 0));
    w.SetDevicesListHost(&devicesList, [] {});
    w.SendMessageW(WM_INITDIALOG, 0, 0);
    w.ShowWindow(SW_SHOWNORMAL);
    if (FullScreen()) w.OnMaximize();
    ASSERT_TRUE(lanbox::SignIn(w)) << "language " << language;
    for (const auto& v : kViews) {
      w.OnFileTypeRadioSwitch(v.command);
      // The view's listing and its thumbnails come from the box: let them.
      t::PumpUntil([] { return false; }, v.command == 20002 || v.command == 20005 ? 6000 : 2500);
      Shot(&w, std::string(v.name) + (FullScreen() ? "_full" : ""), language);
    }
    w.OnClose();
    w.DestroyWindow();
    devicesList.DestroyWindow();
  }
}

}  // namespace
