// The journeys of a user through the whole program, on this binary's road
// to the emulated box (the LAN or the tunnel): the program's own start-up,
// then only what a user does.  JOURNEY_SUITE names the road (LanJourneys,
// TunnelJourneys).
#include <gtest/gtest.h>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DevicesListDlg.h"
#include "Journey.h"
#include "LoginDlg.h"
#include "MainDlg.h"
#include "RememberedAccounts.h"
#include "STestHarness.h"
#include "LanRouting.h"
#include "ZuCmd.h"

using namespace SOUI;
namespace t = SOUI::test;
using journey::Journey;
using journey::kErin;
using journey::kFinn;

namespace {

std::wstring W(const char* s) { return CharToCStringW(s, 1).GetString(); }

// First run, then sign-out and another user of the same box: the account
// that is not remembered goes through the scan login, the device list
// shows the box, a click opens the main window on My Space with the user's
// folders; after the sign-out the next user sees nothing of the first.
TEST(JOURNEY_SUITE, FirstRunThenAnotherUserOfTheSameBox) {
  Journey j(journey::TheRoad().Lan() ? "lan-first" : "tunnel-first");
  ASSERT_TRUE(j.Start());
  j.Picture(j.Login(), "login");
  EXPECT_TRUE(GetRememberedUsers().empty());

  ASSERT_TRUE(j.FirstSignIn(kErin));
  CDevicesListDlg* list = j.DevicesList();
  ASSERT_EQ(zunet_device_count(), 1);
  ASSERT_EQ(list->GetAdapter()->getCount(), 1);
  EXPECT_EQ(list->GetAdapter()->GetItem(0).deviceName, SStringW(L"Zova at home"));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();
  EXPECT_EQ(w->m_currentViewType, 5);  // My Space
  EXPECT_EQ(j.Listed(), (std::set<std::wstring>{L"Audio", L"BackUp", L"Doc", L"Image", L"Video"}));
  EXPECT_EQ(zuutilcpp_isLanDeviceFound() != 0, j.road().Lan());
  ASSERT_TRUE(t::PumpUntil([] { return !GetRememberedUsers().empty(); }));
  EXPECT_EQ(GetRememberedUsers()[0].userName, CString(L"erin@example.com"));
  j.Picture(w, "my_space");
  t::Click(w->FindChildByID(20003));
  ASSERT_TRUE(t::PumpUntil([&] { return j.Listed().count(W(kErin.ownFile)) == 1; }, 60000))
      << "Doc of erin lists " << j.Listed().size();

  // Sign-out, back to the login window, and the other account.
  ASSERT_TRUE(j.SignOut());
  EXPECT_EQ(zup2p_if_is_logged_in(), 0);
  EXPECT_TRUE(j.Listed().empty());
  ASSERT_TRUE(j.BackToLogin());
  ASSERT_TRUE(j.FirstSignIn(kFinn));
  ASSERT_TRUE(j.Connect());
  EXPECT_EQ(j.Listed(), (std::set<std::wstring>{L"Audio", L"BackUp", L"Doc", L"Image", L"Video"}));
  t::Click(w->FindChildByID(20003));
  ASSERT_TRUE(t::PumpUntil([&] { return j.Listed().count(W(kFinn.ownFile)) == 1; }, 60000));
  EXPECT_EQ(j.Listed().count(W(kErin.ownFile)), 0u);
  for (const auto& b : j.Boxes()) ADD_FAILURE() << "a message box: " << CStringWToChar(b.text.c_str(), 1).GetString();
}

}  // namespace
