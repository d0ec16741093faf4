// Remembered accounts on the login road against a real Secret Service
// (with_keyring.sh): an account is remembered once the box accepted it,
// the next start fills the fields and Sign in goes straight to the device
// list; a refused password never replaces the remembered one; the password
// of a chosen account is its own; "Delete account" leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "DeviceRegistry.h"
#include "DevicesListDlg.h"
#include "LoginDlg.h"
#include "LoginFixture.h"
#include "MainWindowLink.h"
#include "RememberedAccounts.h"
#include "STestHarness.h"
#include "ZuCmd.h"
#include "ZuNotify.h"
#include "DataPaths.h"

using namespace SOUI;
using namespace logintest;
namespace t = SOUI::test;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new Environment);


// Signs in with the typed account to its one box through the tunnel; the
// box answers with `line` (login success or failure).
void SignInThroughTheTunnel(CLoginDlg& login, const char* line) {
  CDevicesListDlg& list = login.DevicesList();
  t::Click(login.FindChildByName(L"btn_login"));
  ASSERT_TRUE(IsWindowVisible(list.m_hWnd));
  list.DoConnectDevice(0);
  zup2p_if_on_receive("zup2p_cmd_alive");
  t::PumpUntil([&] { return !list.IsConnectPending(); });
  std::thread tunnel([line] { zup2p_if_on_receive(line); });  // the tunnel thread
  t::PumpUntil([&] { return false; }, 300);
  tunnel.join();
  t::Pump();
}

TEST(RememberedAccount, RememberedOnlyOnceAcceptedAndFilledAtTheNextStart) {
  zunet_clear_devices();
  ASSERT_EQ(zunet_add_device("ROOM1", "MAC1", "Box", "lena@example.com", "Secret123", "lena@example.com"), 0);
  // A first sign-in that the box accepted, with "Remember password".
  ASSERT_EQ(SaveRememberedUser({L"bGVuYUBleGFtcGxlLmNvbQ==", L""}, false), 0);  // listed, no password yet
  {
    auto login = NewLoginWindow();
    ASSERT_TRUE(login);
    SetText(login.get(), L"login_username", L"lena@example.com");
    SetText(login.get(), L"login_password", L"Secret123");
    login->FindChildByName(L"login_remember_password")->SetCheck(TRUE);
    DialogScript dialogs;
    SignInThroughTheTunnel(*login, "zup2p_cmd_alive");  // not accepted yet
    EXPECT_TRUE(LookupRememberedPassword(L"lena@example.com").IsEmpty());
    zup2p_if_on_receive("zup2p_cmd_login_success");
    ASSERT_TRUE(t::PumpUntil([] { return !LookupRememberedPassword(L"lena@example.com").IsEmpty(); }));
    EXPECT_EQ(LookupRememberedPassword(L"lena@example.com"), CString(L"Secret123"));
    MainWindowLink::Hide();
    login->DestroyWindow();
  }
  // The next start fills the fields; a wrong password typed over them is
  // refused by the box and never replaces the remembered one.
  {
    zup2p_if_reset();
    zunet_set_current_index(-1);
    auto login = NewLoginWindow();
    ASSERT_TRUE(login);
    EXPECT_EQ(TextOf(login.get(), L"login_username"), L"lena@example.com");
    EXPECT_EQ(TextOf(login.get(), L"login_password"), L"Secret123");
    EXPECT_TRUE(login->FindChildByName(L"login_remember_password")->IsChecked());
    SetText(login.get(), L"login_password", L"Wrong1234");
    DialogScript dialogs;
    SignInThroughTheTunnel(*login, "zup2p_cmd_login_fail");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, L"Password is incorrect, Please retry.");
    EXPECT_TRUE(IsWindowVisible(login->m_hWnd));
    EXPECT_EQ(LookupRememberedPassword(L"lena@example.com"), CString(L"Secret123"));
    login->DestroyWindow();
  }
}

TEST(RememberedAccount, ChosenAccountsPasswordAndDeleteAccount) {
  for (const UserInfo& u : GetRememberedUsers()) DeleteRememberedUser(u.userName);
  for (const wchar_t* name : {L"bWlrZUBleGFtcGxlLmNvbQ==", L"bmluYUBleGFtcGxlLmNvbQ=="})
    ASSERT_EQ(SaveRememberedUser({name, L"U2VjcmV0MTIz"}, true), 0);  // mike@, nina@
  ASSERT_TRUE(RememberPassword(L"nina@example.com", L"NinaPass9"));
  auto login = NewLoginWindow();
  ASSERT_TRUE(login);
  auto* combo = login->FindChildByName2<SComboView>(L"login_username");
  ASSERT_TRUE(combo);
  std::vector<UserInfo> users = GetRememberedUsers();
  ASSERT_EQ(users.size(), 2u);
  int nina = users[0].userName == CString(L"nina@example.com") ? 0 : 1;
  // Markers for both accounts.
  for (const wchar_t* n : {L"mike@example.com", L"nina@example.com"}) {
    GetUserConfigDir(n);
    mkdir(CStringWToChar(CLoginDlg::GetRememberPwdDir(n), 1).GetString(), 0700);
  }
  combo->SetCurSel(nina);
  EXPECT_EQ(TextOf(login.get(), L"login_password"), L"NinaPass9");  // looked up by its name
  combo->SetCurSel(1 - nina);
  EXPECT_EQ(TextOf(login.get(), L"login_password"), L"Secret123");
  // "Delete account" empties the field and the box, whatever is left.
  SetText(login.get(), L"login_username", L"mike@example.com");
  t::Click(login->FindChildByName(L"delete_account"));
  ASSERT_EQ(GetRememberedUsers().size(), 1u);
  SetText(login.get(), L"login_username", L"nina@example.com");
  t::Click(login->FindChildByName(L"delete_account"));
  EXPECT_TRUE(GetRememberedUsers().empty());
  EXPECT_EQ(TextOf(login.get(), L"login_username"), L"");
  EXPECT_EQ(TextOf(login.get(), L"login_password"), L"");
  EXPECT_FALSE(login->FindChildByName(L"login_remember_password")->IsChecked());
  EXPECT_EQ(combo->GetAttribute(L"dropHeight"), SStringW(L"0"));
  EXPECT_TRUE(LookupRememberedPassword(L"nina@example.com").IsEmpty());
  login->DestroyWindow();
}

}  // namespace
