// The private space against the box emulator on the LAN, the dialogs
// answered through the modal hook as a user would: alice, who has no
// password, sets one (the folder chooser then offers "Encrypted space"),
// moves a picture in and out, is refused a wrong password, changes it, asks
// for the forgotten one (the code read from the box's transcript) and resets
// it; the listing also arrives as a long reply (nasmessage.txt) with hostile
// names; leaving the views and signing out lock the space again.  No
// password or code appears in the program's output or in any file it wrote.
//
// Needs root (ip netns), as CI runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceRequests.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "SControls.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "SpaceDirSelDlg.h"
#include "TreeViewAdapter.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "LanBoxEnv.h"
#include "PrivateDriver.h"
#include "boxlab.h"
#include "devcomm_support.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

using privtest::Driver;
using privtest::FilesHolding;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new lanbox::Env("vtpr-private"));
using lanbox::g_box;
using lanbox::g_dir;
using lanbox::g_home;
using lanbox::UseAccount;

// The device list's sign-in on the LAN, then the box's status (which
// carries "encrypt_space_status").
bool SignIn(CMainDlg& w) {
  if (!lanbox::SignIn(w)) return false;
  zup2p_if_get_key_status();
  return t::PumpUntil([] { return g_encryptSpaceStatus != -1; }, 60000);
}

std::set<std::wstring> Names(CMainDlg& w) {
  std::set<std::wstring> n;
  for (const FileItem& r : w.m_treeViewSpace.GetList()) n.insert(r.name.GetString());
  return n;
}

std::string MailedCode() { return privtest::MailedCode(g_box->Get("transcript")); }

const std::wstring kOk = L"Configuration successful!\n\n";
const std::wstring kWrong = L"Password is incorrect, Please retry.";
const std::wstring kMoved = L"Move succeeded！";

const std::string kFirst = "731946", kChanged = "582047", kReset = "604918";

// The whole journey (its output is captured by the caller).
void Journey() {
  {
    CMainDlg w;
    ASSERT_TRUE(w.Create(nullptr, 0, 0, 0, 0));
    UseAccount("alice", "alice-pass", "alice@example.com");
    w.SendMessageW(WM_INITDIALOG, 0, 0);
    zuutilcpp_start_checklocal_thread();
    ASSERT_TRUE(SignIn(w));
    ASSERT_EQ(g_encryptSpaceStatus, 0) << "alice has no password yet";
    std::vector<FileItem> folders = g_folderList;
    Driver d;

    // No password: the set-password dialog, then the status says 1.
    d.answers.push_back({{{L"input_pass", CharToCStringW(kFirst.c_str(), 1).GetString()},
                          {L"input_pass2", CharToCStringW(kFirst.c_str(), 1).GetString()}}});
    w.OnFileTypeRadioSwitch(20013);
    ASSERT_TRUE(d.BoxShown(kOk));
    ASSERT_TRUE(t::PumpUntil([] { return g_encryptSpaceStatus == 1; }, 60000));
    EXPECT_EQ(w.m_bPrivateUnlocked, 1);
    // The folder chooser now offers the encrypted space.
    std::wstring firstKey;
    {
      SetModalHook([&](SHostDialog& dlg) {
        if (auto* a = dynamic_cast<CSpaceDirSelDlg&>(dlg).GetAdapter(); a && a->getCount() > 0)
          firstKey = a->KeyOf(a->Position2Item(0)).GetString();
        dlg.EndDialog(IDCANCEL);
      });
      CString key;
      RunSpaceDirSelDlg(w.m_hWnd, g_encryptSpaceStatus, folders, &key);
    }
    Driver d2;  // the hook again
    EXPECT_EQ(firstKey, L"private_file");

    // A picture in: its listing follows the rebuilt database.
    const char* in[] = {"photo.jpg"};
    zuutilcpp_jsonStringPrivateSpaceMoveTo(nullptr, "/mnt/sda1/Ftp/alice/MyFiles/Image", in, 1);
    ASSERT_TRUE(d2.BoxShown(kMoved));
    EXPECT_TRUE(t::PumpUntil([&] { return Names(w).count(L"photo.jpg") == 1; }, 60000));
    ASSERT_FALSE(w.m_treeViewSpace.GetList().empty());
    EXPECT_EQ(std::wstring(w.m_treeViewSpace.GetList()[0].remotePath.GetString()), L"private_file/photo.jpg");
    // The listing as a long reply, with hostile names among the padding.
    std::string extra = R"({"json": [{"match": "get_encrypt_space_files", "extra_entries": [)";
    for (int i = 0; i < 60; ++i) extra += "\"many-" + std::to_string(i) + ".jpg\",";
    extra += R"("..", ".", "", "up/../x.jpg", "a|b.jpg", "<i>m</i>.jpg", "line\nbreak.jpg"]}]})";
    ASSERT_TRUE(g_box->Fault(extra));
    zuutilcpp_jsonStringMap("get_encrypt_space_files", "now", {});
    ASSERT_TRUE(t::PumpUntil([&] { return Names(w).count(L"many-59.jpg") == 1; }, 60000)) << "the long reply is fetched";
    std::set<std::wstring> names = Names(w);
    for (const wchar_t* bad : {L"..", L".", L"", L"up/../x.jpg", L"<i>m</i>.jpg"}) EXPECT_EQ(names.count(bad), 0u) << bad;
    EXPECT_EQ(names.count(L"a|b.jpg"), 1u) << "a name the box may hold";
    ASSERT_TRUE(g_box->Fault("{}"));
    // Within the private views no dialog; the audio view shows no picture.
    d2.dialogs.clear();
    w.OnFileTypeRadioSwitch(20016);
    EXPECT_TRUE(d2.dialogs.empty());
    EXPECT_EQ(Names(w).count(L"photo.jpg"), 0u);
    // ... and out again.
    w.OnFileTypeRadioSwitch(20014);
    const char* out[] = {"private_file/photo.jpg"};
    d2.boxes.clear();
    zuutilcpp_jsonStringPrivateSpaceMoveOut(nullptr, "/mnt/sda1/Ftp/alice/MyFiles/Image", out, 1);
    ASSERT_TRUE(d2.BoxShown(kMoved));
    EXPECT_TRUE(t::PumpUntil([&] { return Names(w).count(L"photo.jpg") == 0 && Names(w).count(L"many-1.jpg") == 0; }, 60000));
    EXPECT_TRUE(fs::exists(g_dir + "/box/root/sda1/Ftp/alice/MyFiles/Image/photo.jpg"));

    // Leaving the views locks; a wrong password is refused.
    w.OnFileTypeRadioSwitch(20005);
    EXPECT_EQ(w.m_bPrivateUnlocked, 0);
    d2.boxes.clear();
    d2.answers.push_back({{{L"input_pass", L"000000"}}});
    w.OnFileTypeRadioSwitch(20013);
    ASSERT_TRUE(d2.BoxShown(kWrong));
    EXPECT_EQ(w.m_bPrivateUnlocked, 0);
    // The change dialog from the unlock dialog.
    d2.boxes.clear();
    d2.answers.push_back({{}, L"mod_pass"});
    d2.answers.push_back({{{L"old_pass", CharToCStringW(kFirst.c_str(), 1).GetString()},
                           {L"new_pass", CharToCStringW(kChanged.c_str(), 1).GetString()},
                           {L"new_pass2", CharToCStringW(kChanged.c_str(), 1).GetString()}}});
    w.OnFileTypeRadioSwitch(20013);
    ASSERT_TRUE(d2.BoxShown(kOk));
    EXPECT_EQ(w.m_bPrivateUnlocked, 1);

    // Forgotten: the dialog opens at once and shows where the code went.
    w.OnFileTypeRadioSwitch(20005);
    d2.boxes.clear();
    std::wstring mail;
    Driver::Answer forget;
    forget.whileOpen = [&](SHostDialog& dlg) {
      t::PumpUntil([&] { return std::wstring(dlg.FindChildByName(L"email")->GetWindowText(TRUE).GetString()) != L""; }, 60000);
      mail = dlg.FindChildByName(L"email")->GetWindowText(TRUE).GetString();
      std::wstring code = CharToCStringW(MailedCode().c_str(), 1).GetString();
      dlg.FindChildByName(L"verify_code")->SetWindowTextW(L"");
      t::TypeText(dlg.FindChildByName(L"verify_code"), code.c_str());
    };
    forget.typed = {{L"pass", CharToCStringW(kReset.c_str(), 1).GetString()},
                    {L"pass2", CharToCStringW(kReset.c_str(), 1).GetString()}};
    d2.answers.push_back({{}, L"forget_pass"});
    d2.answers.push_back(forget);
    w.OnFileTypeRadioSwitch(20013);
    EXPECT_EQ(mail, L"alice@example.com");
    EXPECT_EQ(w.m_forgetDlg, nullptr);
    ASSERT_TRUE(d2.BoxShown(kOk));
    EXPECT_EQ(w.m_bPrivateUnlocked, 1);
    // The reset password opens the space; the changed one no longer does.
    w.OnFileTypeRadioSwitch(20005);
    d2.boxes.clear();
    d2.answers.push_back({{{L"input_pass", CharToCStringW(kChanged.c_str(), 1).GetString()}}});
    w.OnFileTypeRadioSwitch(20013);
    ASSERT_TRUE(d2.BoxShown(kWrong));
    d2.answers.push_back({{{L"input_pass", CharToCStringW(kReset.c_str(), 1).GetString()}}});
    w.OnFileTypeRadioSwitch(20015);
    ASSERT_TRUE(t::PumpUntil([&] { return w.m_bPrivateUnlocked == 1; }, 60000));

    // Signed out and in: asked again before any row.
    w.OnClose();
    EXPECT_EQ(w.m_bPrivateUnlocked, 0);
    UseAccount("alice", "alice-pass", "alice@example.com");
    ASSERT_TRUE(SignIn(w));
    EXPECT_EQ(g_encryptSpaceStatus, 1);
    size_t rowsWhenAsked = 99;
    Driver::Answer again;
    again.whileOpen = [&](SHostDialog&) { rowsWhenAsked = w.m_treeViewSpace.GetCount(); };
    again.cancel = true;
    d2.dialogs.clear();
    d2.answers.push_back(again);
    w.OnFileTypeRadioSwitch(20014);
    EXPECT_EQ(d2.dialogs, std::vector<std::wstring>{L"LAYOUT:XML_DLG_SPACE_PRIVATE_LOGIN"});
    EXPECT_EQ(rowsWhenAsked, 0u);
    EXPECT_EQ(w.m_treeViewSpace.GetCount(), 0);
    w.OnClose();
    w.DestroyWindow();
  }
}

// `text` with each secret replaced, to be shown after a failure.
std::string Masked(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets)
    for (size_t at; !s.empty() && (at = text.find(s)) != std::string::npos;) text.replace(at, s.size(), "<secret>");
  return text;
}

TEST(PrivateSpaceOnTheLan, SetUnlockMoveChangeForgetResetAndLockAgain) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Journey();
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  std::string code = MailedCode();
  EXPECT_EQ(code.size(), 6u);
  for (const std::string& secret : {kFirst, kChanged, kReset, code}) {
    if (secret.empty()) continue;
    EXPECT_EQ(out.find(secret), std::string::npos) << "standard output holds a secret";
    EXPECT_EQ(err.find(secret), std::string::npos) << "standard error holds a secret";
    EXPECT_TRUE(FilesHolding(g_home->root, secret).empty()) << FilesHolding(g_home->root, secret)[0];
  }
  EXPECT_NE(out.find("\"encrypt_space_pwd\":\t\"***\""), std::string::npos) << "the requests were logged, redacted";
  if (HasFailure()) {
    std::vector<std::string> secrets = {kFirst, kChanged, kReset, code};
    std::string tail = Masked(out, secrets);
    if (tail.size() > 20000) tail = tail.substr(tail.size() - 20000);
    std::cout << "---- captured output (secrets masked) ----\n" << tail << "\n---- stderr ----\n"
              << Masked(err.size() > 20000 ? err.substr(err.size() - 20000) : err, secrets) << std::endl;
  }
}

}  // namespace
