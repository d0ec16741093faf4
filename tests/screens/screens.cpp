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
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DevicesListDlg.h"
#include "FileItem.h"
#include "LanBoxEnv.h"
#include "ListDevicesAdapter.h"
#include "LoginDlg.h"
#include "MainCheckUpdateDlg.h"
#include "MainSettingDlg.h"
#include "MainVersionDlg.h"
#include "MessageBox.h"
#include "SpaceDirSelDlg.h"
#include "SpaceNameDlg.h"
#include "SpacePassDlg.h"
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

// The layouts of the dialogs that are pictured here as layouts only (the
// set-up of a new box, the backup's folder choice, and the queue and the
// player, which scripts/screens also pictures at work).
const wchar_t* const kDialogs[][2] = {
    {L"LAYOUT:XML_LOGIN_SETTING", L"box_setup"},
    {L"LAYOUT:XML_DLG_BACKUP_TASK_SETTING_SELECT", L"backup_folder_choice"},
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
    // The dialogs the windows open, run as they run them, each pictured once
    // it shows and then cancelled.
    CString a, b;
    std::vector<FileItem> folders(3);
    const wchar_t* const paths[][2] = {{L"Trips", L"MyFiles/Trips"}, {L"Photos", L"MyFiles/Photos"}, {L"Music", L"MyFiles/Music"}};
    for (size_t i = 0; i < folders.size(); ++i) {
      folders[i].name = paths[i][0];
      folders[i].remotePath = paths[i][1];
      folders[i].isDirectory = 1;
      folders[i].depth = CString(paths[i][1]).Replace(L"/", L"/");
    }
    const struct {
      const char* name;
      std::function<void()> open;
    } runs[] = {
        {"settings", [] { RunMainSettingDlg(nullptr); }},
        {"versions", [] { RunMainVersionDlg(nullptr, 1, L"1.0.0.1"); }},
        {"update", [] { RunCheckUpdateDlg(nullptr); }},
        {"folder_choice", [&] { RunSpaceDirSelDlg(nullptr, 0, folders, &a); }},
        {"new_folder", [&] { RunSpaceNewDirDlg(nullptr, L"New folder", &a); }},
        {"rename", [&] { RunSpaceRenameDlg(nullptr, L"Trip to the sea 2026.mp4", &a); }},
        {"private_unlock", [&] { RunSpacePrivateLoginDlg(nullptr, &a); }},
        {"private_set_password", [&] { RunSpaceInputPassDlg(nullptr, &a); }},
        {"private_change_password", [&] { RunSpaceModPassDlg(nullptr, &a, &b); }},
        {"private_forgot_password", [&] { RunSpaceForgetPassDlg(nullptr, L"alice@example.com", &a, &b); }},
    };
    for (const auto& r : runs) {
      bool shot = false;
      SetModalHook([&](SHostDialog& d) {
        const bool box = d.FindChildByName(L"msgtext") != nullptr;
        if (!box && !shot) {
          t::PumpUntil([] { return false; }, 300);
          Shot(&d, r.name, language);
          shot = true;
        }
        d.EndDialog(box ? IDOK : IDCANCEL);
      });
      r.open();
      SetModalHook(nullptr);
      EXPECT_TRUE(shot) << r.name;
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
    // The box answers the discovery; its row says so at the list's next
    // refresh (timer 1): the picture waits for that row's status.
    t::PumpUntil([] { return zuutilcpp_isLanDeviceFound() != 0; }, 60000);
    const std::wstring away = DeviceStatusText(DeviceState::Disconnected, GetLanguage());
    EXPECT_TRUE(t::PumpUntil([&] {
      CListDevicesAdapter* rows = list.GetAdapter();
      return rows && rows->getCount() > 0 && std::wstring(rows->GetItem(0).status.GetString()) != away;
    }, 20000)) << "language " << language;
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
