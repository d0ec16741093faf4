// The login road on offscreen windows with the program's resources: the
// scan answer's checks, the device rows, the login window's checks, scan
// login over the real TLS set-up server, connecting on the LAN and through
// the tunnel without waiting on the UI thread, and the device list's
// commands.  The process runs in its own network namespace (the set-up
// servers' ports are fixed) and without a Secret Service.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceScanDlg.h"
#include "DevicesListDlg.h"
#include "LanRouting.h"
#include "ListDevicesAdapter.h"
#include "LoginDlg.h"
#include "LoginFixture.h"
#include "LoginSettingDlg.h"
#include "MainWindowLink.h"
#include "RememberedAccounts.h"
#include "STestHarness.h"
#include "ScanAnswer.h"
#include "SetupServers.h"
#include "ZuCmd.h"
#include "ZuNotify.h"
#include "ZuWndMgr.h"
#include "test_support.h"

using namespace SOUI;
using namespace logintest;
namespace t = SOUI::test;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// One TLS client sending text to the loopback port (trusting any
// certificate), retried until the server listens (at most 20 s).
bool SendTls(int port, const std::string& text) {
  for (int i = 0; i < 400; ++i) {
    int fd = zutest::ConnectLoopback(port);
    if (fd < 0) {
      usleep(50 * 1000);
      continue;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    bool ok = SSL_connect(ssl) == 1 && SSL_write(ssl, text.data(), static_cast<int>(text.size())) > 0;
    if (ok) {
      char buf[512];
      SSL_read(ssl, buf, sizeof buf);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fd);
    return ok;
  }
  return false;
}

// The box's set-up answer as it travels (base64).
std::string Base64(const std::string& plain) {
  char* b64 = zunet_base64_encode(reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
  std::string text = b64 ? b64 : "";
  free(b64);
  return text;
}

bool RegistryFileExists(const char* user) {
  char path[1024];
  return zunet_registry_path(user, path, sizeof path) && access(path, F_OK) == 0;
}



class LoginRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    zunet_clear_devices();
    zup2p_if_reset();
    zuutilcpp_set_lan_found(0, "");
    zunet_reset_server_state();
    MainWindowLink::ClearCalls();
  }
  void TearDown() override {
    zuutilcpp_set_lan_found(0, "");
    zunet_clear_devices();
  }
};

// ---- the scan answer ------------------------------------------------------------------

TEST(ScanAnswerChecks, FieldsAreCheckedBeforeTheyReachTheRegistry) {
  const std::string ok = "login_by_scan/A1B2C3D4E5F6/ROOM1/Box/carol@example.com/Secret123/carol@example.com";
  struct Case {
    std::string text;
    ScanAnswer::Result result;
    int field;
  } cases[] = {
      {ok, ScanAnswer::Ok, -1},
      {ok + "/ignored/too", ScanAnswer::Ok, -1},
      {"", ScanAnswer::Empty, -1},
      {"hello", ScanAnswer::NotScanLogin, -1},
      {"login_by_scan", ScanAnswer::Missing, ScanAnswer::Mac},
      // An empty field is missing; the later ones do not move up.
      {"login_by_scan/A1B2C3D4E5F6//Box/carol@example.com/Secret123/carol@example.com", ScanAnswer::Missing,
       ScanAnswer::RoomId},
      {"login_by_scan/A1B2C3D4E5F6/ROOM1/Box/carol@example.com/Secret123", ScanAnswer::Missing, ScanAnswer::Email},
      // Separators of the registry file, and fields too long, are refused.
      {"login_by_scan/A1B2/ROOM|1/Box/u/p/e", ScanAnswer::BadField, ScanAnswer::RoomId},
      {"login_by_scan/A1B2/ROOM1/Bo\nx/u/p/e", ScanAnswer::BadField, ScanAnswer::DeviceName},
      {"login_by_scan/" + std::string(32, 'M') + "/R/N/u/p/e", ScanAnswer::BadField, ScanAnswer::Mac},
      {"login_by_scan/M/R/" + std::string(128, 'n') + "/u/p/e", ScanAnswer::BadField, ScanAnswer::DeviceName},
      {"login_by_scan/" + std::string(31, 'M') + "/R/" + std::string(127, 'n') + "/u/p/e", ScanAnswer::Ok, -1},
      // The user name becomes a folder: one safe name only.
      {"login_by_scan/M/R/N/../p/e", ScanAnswer::BadUser, ScanAnswer::User},
      {"login_by_scan/M/R/N/./p/e", ScanAnswer::BadUser, ScanAnswer::User},
      {"login_by_scan/M/R/N/a\\b/p/e", ScanAnswer::BadUser, ScanAnswer::User},
  };
  for (const auto& c : cases) {
    ScanAnswer a = ParseScanAnswer(c.text);
    EXPECT_EQ(a.result, c.result) << c.text;
    EXPECT_EQ(a.field, c.field) << c.text;
  }
  ScanAnswer a = ParseScanAnswer(ok);
  EXPECT_EQ(a.mac(), "A1B2C3D4E5F6");
  EXPECT_EQ(a.roomId(), "ROOM1");
  EXPECT_EQ(a.deviceName(), "Box");
  EXPECT_EQ(a.user(), "carol@example.com");
  EXPECT_EQ(a.password(), "Secret123");
  EXPECT_EQ(a.email(), "carol@example.com");
}

// ---- device rows ------------------------------------------------------------------------

TEST(DeviceRows, AdapterRowsColumnsAndStatusTexts) {
  CListDevicesAdapter a;
  EXPECT_EQ(a.GetColumnName(0), SStringW(L"col_1"));
  EXPECT_EQ(a.GetColumnName(2), SStringW(L"col_3"));
  EXPECT_TRUE(a.GetItem(0).deviceName.IsEmpty());
  EXPECT_TRUE(a.GetItem(-1).roomId.IsEmpty());
  std::vector<DeviceListItem> rows(3);
  for (int i = 0; i < 3; ++i) rows[i].deviceName.Format(L"Box %d", i);
  a.SetItems(rows);
  EXPECT_EQ(a.getCount(), 3);
  EXPECT_EQ(a.GetItem(5).deviceName, SStringW(L"Box 2"));
  EXPECT_TRUE(a.GetItem(-1).deviceName.IsEmpty());  // GetItem(-1) is the empty row
  a.SetItems({});
  EXPECT_EQ(a.getCount(), 0);
  struct Case {
    int lang;
    const wchar_t* connected;
    const wchar_t* connecting;
  } cases[] = {{1, L" 已连接 ", L" 正在连接 ... "},
               {2, L" Connected ", L" Connecting ... "},
               {3, L" 已連接 ", L" 正在連接 ... "},
               {4, L"Đã kết nối", L"Đang kết nối ..."}};
  for (const auto& c : cases) {
    EXPECT_STREQ(DeviceStatusText(DeviceState::Connected, c.lang), c.connected);
    EXPECT_STREQ(DeviceStatusText(DeviceState::Connecting, c.lang), c.connecting);
  }
  EXPECT_STREQ(DeviceStatusText(DeviceState::Disconnected, 2), L" Disconnected ");
}

TEST(AccountList, NamesOutsideTheListAreEmpty) {
  SCobviewAdapter a({SStringW(L"one@example.com"), SStringW(L"two@example.com")});
  EXPECT_EQ(a.getCount(), 2);
  EXPECT_EQ(a.getItemDesc(1), SStringW(L"two@example.com"));
  EXPECT_TRUE(a.getItemDesc(2).IsEmpty());
  EXPECT_TRUE(a.getItemDesc(-1).IsEmpty());
}

// ---- the login window's checks ------------------------------------------------------------

TEST_F(LoginRoad, RefusedInputShowsItsMessageAndNothingElse) {
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  EXPECT_EQ(login->FindChildByName(L"login_username")->GetAttribute(L"dropHeight"), SStringW(L"0"));
  struct Case {
    const wchar_t* user;
    const wchar_t* password;
    const wchar_t* message;
  } cases[] = {
      {L"carol@example.com", L"", L"Name and Password Can't be empty！"},
      {L"carol@Example.com", L"Secret123", L"The mailbox format is incorrect!"},
      {L"carol@example.com", L"secret12", L"Password must contain uppercase and lowercase letters and numbers and 8-16 length!"},
      {L"carol@example.com", L"Secret1234567890X", L"Password must contain uppercase and lowercase letters and numbers and 8-16 length!"},
  };
  for (const auto& c : cases) {
    DialogScript dialogs;
    SetText(login.get(), L"login_username", c.user);
    SetText(login.get(), L"login_password", c.password);
    t::Click(login->FindChildByName(L"btn_login"));
    ASSERT_EQ(dialogs.boxes.size(), 1u) << c.message;
    EXPECT_EQ(dialogs.boxes[0].text, c.message);
    EXPECT_EQ(dialogs.boxes[0].caption, L"Tips");
    EXPECT_TRUE(IsWindowVisible(login->m_hWnd));
  }
  SavePng(login.get(), "login.png");
}

// ---- scan login over the set-up server -----------------------------------------------------

// The phone answers the scan-login dialog: the box is stored for the account
// the phone sent, the device list connects to the row where it was stored,
// and the account is remembered only when the box accepts it.
TEST_F(LoginRoad, ScanLoginStoresTheBoxAndConnectsToItsRow) {
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  CDevicesListDlg& list = login->DevicesList();
  // erin already has a box: the scanned one goes to the row after it.
  ASSERT_EQ(zunet_add_device("ROOM0", "000000000000", "Old box", "erin@example.com", "Secret123", "erin@example.com"), 0);
  zunet_clear_devices();
  const std::string answer =
      "login_by_scan/A1B2C3D4E5F6/ROOM1/Box One/erin@example.com/Secret123/erin@example.com";
  std::wstring code;
  {
    DialogScript dialogs;
    dialogs.onDialog = [&](SHostDialog& d) {
      code = static_cast<CScanCodeDlg&>(d).GetCodeText().GetString();
      t::PumpUntil([&] { return TextOf(&d, L"device_qr_info").find(L"scan this QR code") != std::wstring::npos; });
      SavePng(&d, "scan_login.png");
      std::thread phone([&] { SendTls(56789, answer); });
      bool closed = t::PumpUntil([&] { return !IsWindowVisible(d.m_hWnd); }, 30000);
      phone.join();
      if (!closed) d.EndDialog(IDCANCEL);
    };
    t::Click(login->FindChildByName(L"btn_scan_login"));
    EXPECT_TRUE(dialogs.boxes.empty());
  }
  EXPECT_FALSE(IsWindowVisible(login->m_hWnd));
  EXPECT_FALSE(code.empty());
  EXPECT_TRUE(IsWindowVisible(list.m_hWnd));
  EXPECT_EQ(list.GetUserName(), CString(L"erin@example.com"));
  ASSERT_EQ(zunet_device_count(), 2);
  EXPECT_EQ(zunet_get_current_index(), 1);  // the stored row, not row 0
  EXPECT_EQ(Statuses(list), (std::vector<std::wstring>{L" Disconnected ", L" Connecting ... "}));
  EXPECT_TRUE(GetRememberedUsers().empty());  // not before the box accepted it

  // The tunnel reports the box alive, then the login accepted.
  RequestLog requests;
  zup2p_if_on_receive("zup2p_cmd_alive");
  t::PumpUntil([&] { return !list.IsConnectPending(); });
  EXPECT_EQ(Statuses(list)[1], L" Connected ");
  SavePng(&list, "devices_list.png");
  zup2p_if_on_receive("zup2p_cmd_login_success");
  ASSERT_TRUE(t::PumpUntil([] { return !GetRememberedUsers().empty(); }));
  EXPECT_EQ(GetRememberedUsers()[0].userName, CString(L"erin@example.com"));
  EXPECT_TRUE(MainWindowLink::IsVisible());
  EXPECT_FALSE(IsWindowVisible(list.m_hWnd));
  login->DestroyWindow();
}

// A scan dialog cancelled before the phone answered takes its server with
// it: the dialog opened next gets a server of its own at once, and the old
// run's end never shows as the new dialog's answer ("No results").
TEST_F(LoginRoad, ACancelledScanDialogsServerDoesNotAnswerTheNextOne) {
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  zunet_clear_devices();
  const std::string answer =
      "login_by_scan/A1B2C3D4E5F6/ROOM1/Box Two/gina@example.com/Secret123/gina@example.com";
  int opened = 0;
  bool sawNoResults = false, phoneOk = false;
  DialogScript dialogs;
  dialogs.onDialog = [&](SHostDialog& d) {
    ++opened;
    t::PumpUntil([&] { return TextOf(&d, L"device_qr_info").find(L"scan this QR code") != std::wstring::npos; });
    if (opened == 1) {  // cancelled while the phone is still silent
      t::Click(d.FindChildByName(L"btn_close"));
      return;
    }
    std::atomic<bool> sent{false};
    std::thread phone([&] {
      phoneOk = SendTls(56789, answer);
      sent = true;
    });
    t::PumpUntil([&] {
      sawNoResults = sawNoResults || TextOf(&d, L"device_qr_info").find(L"No results") != std::wstring::npos;
      return sent.load() && zunet_device_count() == 1;
    }, 30000);
    phone.join();
    if (IsWindowVisible(d.m_hWnd)) d.EndDialog(IDCANCEL);
  };
  t::Click(login->FindChildByName(L"btn_scan_login"));
  ShowWindow(login->m_hWnd, SW_SHOWNORMAL);
  t::Click(login->FindChildByName(L"btn_scan_login"));
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(phoneOk);
  EXPECT_FALSE(sawNoResults);
  ASSERT_EQ(zunet_device_count(), 1);
  EXPECT_TRUE(dialogs.boxes.empty());
  login->DestroyWindow();
}

// Wrong answers of the phone are shown in the dialog, and nothing is stored.
TEST_F(LoginRoad, WrongScanAnswersAreShownAndNothingIsStored) {
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  struct Case {
    std::string answer;
    const wchar_t* shown;
    bool infoDlg;  // through the login button for a new account
  } cases[] = {
      {"garbage", L"Information format error!", false},
      {"login_by_scan/A1B2C3D4E5F6//Box/frank@example.com/Secret123/frank@example.com", L"Error: No device ID!", false},
      {"login_by_scan/A1B2C3D4E5F6/ROOM1/Box/../Secret123/frank@example.com", L"The device information is not valid",
       false},
      {"login_by_scan/A1B2C3D4E5F6/ROOM1/<b>|x</b>/frank@example.com/Secret123/f@e.com",
       L"The device information is not valid", false},
      // Another account than the one typed: refused by the login check.
      {"login_by_scan/A1B2C3D4E5F6/ROOM1/Box/mallory@example.com/Secret123/m@example.com", L"scan this QR code", true},
  };
  for (const auto& c : cases) {
    std::wstring shown;
    DialogScript dialogs;
    dialogs.onDialog = [&](SHostDialog& d) {
      t::PumpUntil([&] { return TextOf(&d, L"device_qr_info").find(L"scan this QR code") != std::wstring::npos; });
      std::thread phone([&] { SendTls(56789, c.answer); });
      t::PumpUntil([&] { return zunet_server_state() == 1 && (c.infoDlg ? !dialogs.boxes.empty() : true) &&
                                TextOf(&d, L"device_qr_info").find(c.shown) != std::wstring::npos; },
                   30000);
      phone.join();
      shown = TextOf(&d, L"device_qr_info");
      d.EndDialog(IDCANCEL);
    };
    if (c.infoDlg) {
      SetText(login.get(), L"login_username", L"frank@example.com");
      SetText(login.get(), L"login_password", L"Secret123");
      t::Click(login->FindChildByName(L"btn_login"));
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].text, L"The login user name and password are wrong, please log in again!");
    } else {
      t::Click(login->FindChildByName(L"btn_scan_login"));
    }
    EXPECT_NE(shown.find(c.shown), std::wstring::npos) << c.answer;
    EXPECT_EQ(shown.find(L"Secret123"), std::wstring::npos);
    EXPECT_FALSE(RegistryFileExists("frank@example.com")) << c.answer;
    EXPECT_FALSE(RegistryFileExists("mallory@example.com")) << c.answer;
    EXPECT_TRUE(IsWindowVisible(login->m_hWnd));
  }
  login->DestroyWindow();
}

// A box whose registry file cannot be written (a folder stands at its path)
// is reported as not saved, and the device list is not told of it.
TEST_F(LoginRoad, ABoxThatCannotBeSavedIsReportedNotSaved) {
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  CDevicesListDlg& list = login->DevicesList();
  GetUserConfigDir(L"olga@example.com");
  char path[1024];
  ASSERT_TRUE(zunet_registry_path("olga@example.com", path, sizeof path));
  ASSERT_EQ(mkdir(path, 0700), 0);
  std::wstring shown;
  {
    DialogScript dialogs;
    dialogs.onDialog = [&](SHostDialog& d) {
      t::PumpUntil([&] { return TextOf(&d, L"device_qr_info").find(L"scan this QR code") != std::wstring::npos; });
      std::thread phone([&] {
        SendTls(56789, "login_by_scan/A1B2C3D4E5F6/ROOM1/Box One/olga@example.com/Secret123/olga@example.com");
      });
      t::PumpUntil([&] { return TextOf(&d, L"device_qr_info").find(L"scan this QR code") == std::wstring::npos; },
                   30000);
      phone.join();
      shown = TextOf(&d, L"device_qr_info");
      d.EndDialog(IDCANCEL);
    };
    t::Click(login->FindChildByName(L"btn_scan_login"));
  }
  EXPECT_EQ(shown.find(L"Successful"), std::wstring::npos);
  EXPECT_NE(shown.find(L"Error: The device could not be saved!"), std::wstring::npos) << CStringWToChar(shown.c_str(), 1).GetString();
  EXPECT_FALSE(IsWindowVisible(list.m_hWnd));
  EXPECT_TRUE(IsWindowVisible(login->m_hWnd));
  rmdir(path);
  login->DestroyWindow();
}

// ---- connecting --------------------------------------------------------------------------

// On the LAN the sign-in request goes out through the sender and the UI
// thread goes on; timer 1 completes a pending connect once, not on every
// tick; a refused password shows its message and the login window again,
// and the account is not remembered.
TEST_F(LoginRoad, LanSignInIsAnsweredThroughTheReplyRouting) {
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  CDevicesListDlg& list = login->DevicesList();
  ASSERT_EQ(zunet_add_device("ROOM1", "A1B2C3D4E5F6", "Box", "gina@example.com", "Secret123", "gina@example.com"), 0);
  struct Case {
    const char* reply;
    bool accepted;
  } cases[] = {{"{\"check_user_login\":\"fail\"}", false}, {"{\"check_user_login\":\"success\"}", true}};
  for (const auto& c : cases) {
    zup2p_if_set_logged_in(0);
    zunet_set_current_index(-1);
    login->ShowWindow(SW_HIDE);
    list.SetLoginInfo(L"gina@example.com", L"Secret123");
    list.InitDevicesList();
    list.ShowWindow(SW_SHOWNORMAL);
    zuutilcpp_set_lan_found(0, "");
    RequestLog requests;
    list.DoConnectDevice(0);
    EXPECT_TRUE(list.IsConnectPending());
    EXPECT_EQ(Statuses(list)[0], L" Connecting ... ");
    t::FireTimer(&list, 1);  // the box is not found yet
    EXPECT_TRUE(requests.Builders().empty());
    zuutilcpp_set_lan_found(1, "127.0.0.1");
    t::FireTimer(&list, 1);
    t::FireTimer(&list, 1);
    auto sent = requests.Builders();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "zuutilcpp_jsonStringloginAsync"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "zuutilcpp_jsonStringlogin"), 0);
    DialogScript dialogs;
    std::atomic<bool> answered{false};
    std::thread box([&] {  // the LAN request thread
      zuutilcpp_onReceiveJsonReturnMsg(c.reply);
      answered = true;
    });
    t::PumpUntil([&] { return answered.load(); });
    box.join();
    if (c.accepted) {
      ASSERT_TRUE(t::PumpUntil([] { return !GetRememberedUsers().empty(); }));
      EXPECT_TRUE(MainWindowLink::IsVisible());
      EXPECT_TRUE(dialogs.boxes.empty());
    } else {
      ASSERT_TRUE(t::PumpUntil([&] { return !dialogs.boxes.empty(); }));
      EXPECT_EQ(dialogs.boxes[0].text, L"Password is incorrect, Please retry.");
      EXPECT_TRUE(IsWindowVisible(login->m_hWnd));
      EXPECT_FALSE(IsWindowVisible(list.m_hWnd));
      EXPECT_EQ(zunet_get_current_index(), -1);
      EXPECT_TRUE(GetRememberedUsers().empty());
    }
  }
  DeleteRememberedUser(L"gina@example.com");
  MainWindowLink::Hide();
  login->DestroyWindow();
}

// Through the tunnel the box drops every request before the tunnel's login:
// the list's timer asks the box's status (the private space's among it)
// only once the tunnel is signed in, then on each tick until it is answered.
TEST_F(LoginRoad, TunnelStatusIsAskedOnlyOnceTheTunnelIsSignedIn) {
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  CDevicesListDlg& list = login->DevicesList();
  ASSERT_EQ(zunet_add_device("ROOM1", "A1B2C3D4E5F6", "Box", "gina@example.com", "Secret123", "gina@example.com"), 0);
  zunet_set_current_index(0);
  zup2p_if_set_idevice("ROOM1", "gina@example.com", "Secret123", "gina@example.com");
  zuutilcpp_set_lan_found(0, "");
  zup2p_if_set_logged_in(0);
  zup2p_if_on_alive(ZUP2P_ALIVE);
  ASSERT_TRUE(zup2p_if_is_alive());
  RequestLog requests;
  auto asked = [&] {
    auto b = requests.Builders();
    return std::count(b.begin(), b.end(), "zup2p_if_get_key_status");
  };
  t::FireTimer(&list, 1);
  EXPECT_EQ(asked(), 0) << "the box would drop it before the tunnel's login";
  zup2p_if_set_logged_in(1);  // as "zup2p_cmd_login_success" sets it
  t::FireTimer(&list, 1);
  EXPECT_EQ(asked(), 1);
  zup2p_if_set_logged_in(0);
  zup2p_if_reset();
  login->DestroyWindow();
}

// Switch (the question), disconnect, delete (the question and the refusal),
// the information code, an empty registry, and closing the list.
TEST_F(LoginRoad, DeviceListCommands) {
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  CDevicesListDlg& list = login->DevicesList();
  ASSERT_EQ(zunet_add_device("ROOM1", "MAC1", "First", "hank@example.com", "Secret123", "h@example.com"), 0);
  ASSERT_EQ(zunet_add_device("ROOM2", "MAC2", "Second", "hank@example.com", "Secret123", "h@example.com"), 0);
  list.SetLoginInfo(L"hank@example.com", L"Secret123");
  list.InitDevicesList();
  login->ShowWindow(SW_HIDE);
  list.ShowWindow(SW_SHOWNORMAL);
  auto* lv = list.FindChildByName2<SMCListView>(L"mclv_devices_list");
  ASSERT_TRUE(lv);
  zunet_set_current_index(0);
  zuutilcpp_set_lan_found(1, "127.0.0.1");
  RequestLog requests;
  {
    DialogScript dialogs({IDCANCEL});
    lv->SetSel(1);
    list.SendMessageW(WM_COMMAND, kDevCmdConnect, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text.rfind(L"Already connected to another device!", 0), 0u);
    EXPECT_EQ(zunet_get_current_index(), 0);
  }
  {
    lv->SetSel(1);
    list.SendMessageW(WM_COMMAND, kDevCmdDisconnect, 0);  // not the current one
    EXPECT_EQ(zunet_get_current_index(), 0);
    lv->SetSel(0);
    zup2p_if_set_logged_in(1);
    list.SendMessageW(WM_COMMAND, kDevCmdDisconnect, 0);
    EXPECT_EQ(zunet_get_current_index(), -1);
    EXPECT_EQ(zup2p_if_is_logged_in(), 0);
  }
  {
    DialogScript dialogs({IDOK});
    lv->SetSel(1);
    list.SendMessageW(WM_COMMAND, kDevCmdDelete, 0);
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].text, L"Second\n");
    EXPECT_EQ(dialogs.boxes[0].caption, L"Confirm to delete device?");
    EXPECT_EQ(dialogs.boxes[1].text, L"Incorrect user name or password, the device cannot be deleted!");
    EXPECT_EQ(zunet_device_count(), 2);
  }
  EXPECT_NE(InfoCodeText(list, 1).find(L"Device name:Second"), std::wstring::npos);
  EXPECT_EQ(CZuWndMgr::GetInstance()->GetDeviceInfoDlg(), nullptr);
  // The status texts follow the UI language.
  EXPECT_EQ(StatusInEachLanguage(*login, list),
            (std::vector<std::wstring>{L" 未连接 ", L" 未連接 ", L"Không được kết nối", L" Disconnected "}));
  login->SetLanguage(40006);
  SavePng(&list, "devices_list_vt.png");
  login->SetLanguage(40001);
  // Another account without boxes sees no rows.
  list.SetLoginInfo(L"ivan@example.com", L"Secret123");
  list.InitDevicesList();
  EXPECT_EQ(list.GetAdapter()->getCount(), 0);
  // Closing the list returns to the login window.
  t::Click(list.FindChildByName(L"btn_close"));
  EXPECT_FALSE(IsWindowVisible(list.m_hWnd));
  EXPECT_TRUE(IsWindowVisible(login->m_hWnd));
  login->DestroyWindow();
}

// The tray icon brings the right window forward; its menu exits.
TEST_F(LoginRoad, TrayIconBringsTheRightWindowAndItsMenuExits) {
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  auto* tray = login->FindChildByName2<SShellNotifyIcon>(L"login_tray");
  ASSERT_TRUE(tray);
  CDevicesListDlg& list = login->DevicesList();
  login->ShowWindow(SW_HIDE);
  list.ShowWindow(SW_SHOWNORMAL);
  t::ActivateTrayIcon(tray);
  EXPECT_TRUE(IsWindowVisible(list.m_hWnd));
  list.ShowWindow(SW_HIDE);
  MainWindowLink::ClearCalls();
  t::ActivateTrayIcon(tray);
  auto calls = MainWindowLink::Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "BringToFront"), calls.end());
  MainWindowLink::Hide();
  UINT shown = 0;
  SetMenuHook([&](const SMenu& m) {
    for (const auto& it : m.Items()) shown = shown ? shown : it.id;
    return 40002u;
  });
  t::ActivateTrayIcon(tray, WM_RBUTTONUP);
  SetMenuHook(nullptr);
  t::Pump();
  EXPECT_EQ(shown, 40002u);
  EXPECT_FALSE(login->IsWindow());
}

// At start-up the main window's content is built after the first paint, so
// that it does not delay the login window; whatever needs the window before
// then builds it at once.  (First in the process: no window has painted.)
TEST_F(LoginRoad, AMainWindowBuiltAfterTheFirstPaintOrWhenNeededFirst) {
  auto built = [] {
    auto c = MainWindowLink::Calls();
    return std::count(c.begin(), c.end(), "Build");
  };
  {
    MainWindowLink::DeferBuildToFirstPaint();
    auto login = NewLoginWindow();
    ASSERT_TRUE(login);
    EXPECT_EQ(built(), 0);
    EXPECT_FALSE(MainWindowLink::IsVisible());  // asking for it builds it
    EXPECT_EQ(built(), 1);
    t::Pump();  // the login window paints: nothing is built twice
    EXPECT_EQ(built(), 1);
  }
  MainWindowLink::ClearCalls();
  MainWindowLink::DeferBuildToFirstPaint();
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  EXPECT_EQ(built(), 0);
  ASSERT_TRUE(t::PumpUntil([&] { return built() == 1; }));
  MainWindowLink::BringToFront();
  EXPECT_TRUE(MainWindowLink::IsVisible());
  MainWindowLink::Hide();
  // Without the deferral (every later device list) it is built at once.
  login.reset();
  MainWindowLink::ClearCalls();
  login = NewLoginWindow();
  EXPECT_EQ(built(), 1);
}

// The update check's notice (from its thread) and the settings command reach
// their dialogs through the seam, from the UI thread's queue.
TEST_F(LoginRoad, NewVersionAndSettingsOpenTheirDialogs) {
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  for (const char* name : {"", "VOSTREL-V9.0.0.1.msi"}) {
    MainWindowLink::ClearCalls();
    char buffer[1024] = {0};
    strncpy(buffer, name, sizeof buffer - 1);
    std::atomic<bool> sent{false};
    std::thread update([&] {
      login->SendMessageW(WM_USER + 21, reinterpret_cast<WPARAM>(buffer), 0);
      sent = true;
    });
    t::PumpUntil([&] {
      auto c = MainWindowLink::Calls();
      return sent && std::find_if(c.begin(), c.end(), [](const std::string& x) { return x.rfind("RunUpdate", 0) == 0; }) != c.end();
    });
    update.join();
    auto calls = MainWindowLink::Calls();
    std::string want = std::string("RunUpdateDialog ") + (*name ? "1" : "0");
    EXPECT_NE(std::find(calls.begin(), calls.end(), want), calls.end()) << name;
  }
  MainWindowLink::ClearCalls();
  login->SendMessageW(WM_COMMAND, MAKEWPARAM(40003, 0), 0);
  auto calls = MainWindowLink::Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "RunSettingsDialog"), calls.end());
  login->DestroyWindow();
}

// ---- LAN set-up --------------------------------------------------------------------------

TEST(LanSetupAnswer, FixedPositions) {
  auto a = CLoginSettingDlg::ParseBoxAnswer("0/A1B2C3D4E5F6/ROOM0001/10.77.0.2");
  EXPECT_EQ(a.kind, CLoginSettingDlg::BoxAnswer::Waiting);
  EXPECT_EQ(a.mac, "A1B2C3D4E5F6");
  EXPECT_EQ(a.roomId, "ROOM0001");
  EXPECT_EQ(a.address, "10.77.0.2");
  EXPECT_EQ(CLoginSettingDlg::ParseBoxAnswer("1/xx").kind, CLoginSettingDlg::BoxAnswer::Configured);
  EXPECT_EQ(CLoginSettingDlg::ParseBoxAnswer("FIND_ZOVA/x").kind, CLoginSettingDlg::BoxAnswer::Other);
  auto shortOne = CLoginSettingDlg::ParseBoxAnswer("0/A1B2");
  EXPECT_EQ(shortOne.mac, "A1B2");
  EXPECT_TRUE(shortOne.address.empty());
}

// The input checks, and answers on 10001 that are not a set-up answer of the
// box that sent them.
TEST_F(LoginRoad, LanSetupChecksInputAndTheAnswersSender) {
  struct Case {
    const wchar_t *name, *admin, *user, *password, *email;
    const wchar_t* message;
  } inputs[] = {
      {L"", L"admin", L"", L"", L"", L"请输入设备名称和管理员密码！"},
      {L"Box", L"admin", L"kim@example.com", L"Secret123", L"ab", L"请输入正确的用户参数！如果不创建用户，请设置用户名为空。"},
  };
  for (const auto& c : inputs) {
    CLoginSettingDlg dlg;
    DialogScript dialogs;
    dialogs.onDialog = [&](SHostDialog& d) {
      SubmitSetup(d, c.name, c.admin, c.user, c.password, c.email);
      EXPECT_TRUE(IsWindowVisible(d.m_hWnd)) << "OK does not end the dialog";
      d.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, c.message);
  }
  struct Answer {
    std::string decoded;
    const wchar_t* message;
  } answers[] = {
      {"1/A1B2C3D4E5F6/ROOM0001/127.0.0.1", L"Device is configued."},
      {"0/A1B2C3D4E5F6/ROOM0001/10.9.9.9", L"Message format error, please try again later!"},  // not its sender
      {"FIND_ZOVA/whatever", L"Message format error, please try again later!"},
  };
  for (const auto& a : answers) {
    CLoginSettingDlg dlg;
    CZuWndMgr::GetInstance()->SetLoginSettingDlg(&dlg);
    DialogScript dialogs({IDOK});  // the confirmation
    dialogs.onDialog = [&](SHostDialog& d) {
      SubmitSetup(d, L"Box", L"admin");
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].text.rfind(L"配置设备：\n设备名称：Box\n\n不创建新用户！", 0), 0u);
      std::string text = Base64(a.decoded);
      std::thread boxThread([&] { SendTls(10001, text); });
      t::PumpUntil([&] { return dialogs.boxes.size() >= 2; }, 30000);
      boxThread.join();
      d.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    CZuWndMgr::GetInstance()->SetLoginSettingDlg(nullptr);
    ASSERT_EQ(dialogs.boxes.size(), 2u) << a.decoded;
    EXPECT_EQ(dialogs.boxes[1].text, a.message) << a.decoded;
  }
}

// The box's set-up request (up to 10 s) waits on a worker: while the box
// has taken the connection and not answered, the dialog's thread goes on
// and nothing is shown; the connection dropped, the set-up-failed message.
TEST_F(LoginRoad, LanSetupRequestWaitsOffTheUiThread) {
  std::string pkiDir = std::string(GetConfigDir()) + "/pki";
  std::filesystem::create_directories(pkiDir);
  zutest::Pki pki(pkiDir);
  std::string settings = std::string(GetConfigDir()) + "/settings.ini";
  zutest::WriteFile(settings, "[box]\ntrusted_certificates = " + pki.caCert + "\n");
  int listener = zutest::ListenLoopback(12345);  // the box's request port, never answering
  ASSERT_GE(listener, 0);
  int held = -1;
  bool quietWhileHeld = false;
  CLoginSettingDlg dlg;
  CZuWndMgr::GetInstance()->SetLoginSettingDlg(&dlg);
  {
    DialogScript dialogs({IDOK});  // the confirmation
    dialogs.onDialog = [&](SHostDialog& d) {
      SubmitSetup(d, L"Box", L"admin");
      std::string text = Base64("0/A1B2C3D4E5F6/ROOM0001/127.0.0.1");
      std::thread boxThread([&] { SendTls(10001, text); });
      // Evaluated on the dialog's thread: it sees the held connection only
      // if the request is not running on it.
      t::PumpUntil([&] {
        pollfd pfd{listener, POLLIN, 0};
        if (poll(&pfd, 1, 0) == 1) held = accept(listener, nullptr, nullptr);
        return held >= 0;
      }, 30000);
      boxThread.join();
      quietWhileHeld = held >= 0 && dialogs.boxes.size() == 1 && IsWindowVisible(d.m_hWnd);
      if (held >= 0) close(held);
      t::PumpUntil([&] { return dialogs.boxes.size() >= 2; }, 30000);
      d.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    CZuWndMgr::GetInstance()->SetLoginSettingDlg(nullptr);
    EXPECT_TRUE(quietWhileHeld) << "held " << held << ", boxes " << dialogs.boxes.size();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, L"Configuration failed, please try again later!");
  }
  close(listener);
  unlink(settings.c_str());
}

}  // namespace
