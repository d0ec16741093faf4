// The private space through the tunnel: the box emulator (its JSON service
// only) and the tunnel side in front of it (tunnelctl --box-dir) in this
// process's private namespace, so every request and reply, and the long
// listing in nasmessage.txt, travel through the tunnel.  Alice sets a
// password, the listing arrives, a wrong password is refused, the forgotten
// one is reset with the mailed code, and no secret reaches the program's
// output or files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceRequests.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "PrivateDriver.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "TunnelLab.h"
#include "TunnelStart.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "devcomm_support.h"
#include "test_support.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;
using privtest::Driver;

namespace {

using tunlab::Shell;
using tunlab::Source;

// A set drops duplicates, so count() on the result is 0 or 1, which the checks below compare
// against.
std::set<std::wstring> Names(CMainDlg& w) {
  std::set<std::wstring> n;
  for (const FileItem& r : w.m_treeViewSpace.GetList()) n.insert(r.name.GetString());
  return n;
}

using privtest::MailedCode;

// Two different passwords, so the search for leaks can tell the old from the new. Neither equals
// the "000000" typed later as the wrong one.
const std::string kPin = "419273", kNewPin = "860531";

// Returns void because the ASSERT macros leave the function with a plain return. A failed step
// therefore ends only the journey: `*code` stays empty and the caller still collects the output
// and stops the servers.
void Journey(const std::string& dir, std::string* code) {
  std::string boxDir = dir + "/box";
  { std::ofstream(dir + "/box.json") << R"({"services": ["json"]})"; }
  std::string box = Shell(Source() + "/tests/box/boxctl start --here --dir '" + boxDir + "' --config '" + dir +
                          "/box.json' --parent-pid " + std::to_string(getpid()));
  // rfind with position 0 can match only at the very start, so "FAILED" further inside the text
  // does not count.
  ASSERT_EQ(box.rfind("FAILED", 0), std::string::npos) << box;
  std::string ready = Shell(Source() + "/tests/box/tunnel/tunnelctl start --dir '" + dir + "/run' --box-dir '" + boxDir +
                            "' --parent-pid " + std::to_string(getpid()));
  ASSERT_EQ(ready.rfind("FAILED", 0), std::string::npos) << ready;

  // Declared outside the window's block, so home.root can still be searched once the window is
  // gone.
  devtest::PrivateHome home(tunlab::Settings(dir + "/run"));
  tunlab::StartApp();
  {
    CMainDlg w;
    ASSERT_TRUE(tunlab::OpenWindow(w));
    ASSERT_TRUE(tunlab::SignInAlice(w));
    EXPECT_EQ(zuutilcpp_isLanDeviceFound(), 0) << "no LAN here";
    zup2p_if_get_key_status();
    ASSERT_TRUE(t::PumpUntil([] { return g_encryptSpaceStatus == 0; }, 60000));

    Driver d;
    std::wstring pin = CharToCStringW(kPin.c_str(), 1).GetString(), newPin = CharToCStringW(kNewPin.c_str(), 1).GetString();
    // Queued before the switch, because the switch brings up the dialog that takes this answer.
    d.answers.push_back({{{L"input_pass", pin}, {L"input_pass2", pin}}});
    w.OnFileTypeRadioSwitch(20013);
    ASSERT_TRUE(d.BoxShown(L"Configuration successful!\n\n"));
    ASSERT_TRUE(t::PumpUntil([] { return g_encryptSpaceStatus == 1; }, 60000));

    // A long listing (nasmessage.txt fetched through the tunnel) with
    // hostile names.
    std::string extra = R"({"json": [{"match": "get_encrypt_space_files", "extra_entries": [)";
    // Entries run from t-0.png to t-59.png, each followed by a comma, so the three hostile names
    // can be appended directly.
    for (int i = 0; i < 60; ++i) extra += "\"t-" + std::to_string(i) + ".png\",";
    extra += R"("..", "a/b.png", "x|y.png"]}]})";
    // The JSON holds double quotes but no single quote, so the single quotes carry it through the
    // shell unchanged.
    ASSERT_EQ(Shell(Source() + "/tests/box/boxctl fault --dir '" + boxDir + "' --json '" + extra + "'").rfind("FAILED", 0),
              std::string::npos);
    zuutilcpp_jsonStringMap("get_encrypt_space_files", "now", {});
    // Waiting for t-59.png first gives the two absence checks below their meaning: against the old
    // listing they would pass trivially.
    ASSERT_TRUE(t::PumpUntil([&] { return Names(w).count(L"t-59.png") == 1; }, 60000));
    EXPECT_EQ(Names(w).count(L".."), 0u);
    EXPECT_EQ(Names(w).count(L"a/b.png"), 0u);
    EXPECT_EQ(Names(w).count(L"x|y.png"), 1u);
    Shell(Source() + "/tests/box/boxctl fault --dir '" + boxDir + "' --clear");

    // Leave, come back with a wrong password, then forget and reset.
    w.OnFileTypeRadioSwitch(20005);
    d.answers.push_back({{{L"input_pass", L"000000"}}});
    w.OnFileTypeRadioSwitch(20014);
    ASSERT_TRUE(d.BoxShown(L"Password is incorrect, Please retry."));
    EXPECT_EQ(w.m_bPrivateUnlocked, 0);
    std::wstring mail;
    Driver::Answer forget;
    std::string transcript = boxDir + "/transcript.jsonl";
    // Runs while the reset dialog is open. It captures by reference, so mail and transcript must
    // outlive the switch that triggers it. The code is read only after the email field has filled,
    // and the field is emptied first so that the typed digits stand alone.
    forget.whileOpen = [&](SHostDialog& dlg) {
      t::PumpUntil([&] { return !std::wstring(dlg.FindChildByName(L"email")->GetWindowText(TRUE).GetString()).empty(); },
                   60000);
      mail = dlg.FindChildByName(L"email")->GetWindowText(TRUE).GetString();
      dlg.FindChildByName(L"verify_code")->SetWindowTextW(L"");
      t::TypeText(dlg.FindChildByName(L"verify_code"), CharToCStringW(MailedCode(transcript).c_str(), 1).GetString());
    };
    forget.typed = {{L"pass", newPin}, {L"pass2", newPin}};
    // The success text expected below was already shown when the first password was set, so the
    // old record must not satisfy the new check.
    d.boxes.clear();
    // Two dialogs, answered in order: the password prompt is left through forget_pass, then the
    // reset dialog takes the code and the new password.
    d.answers.push_back({{}, L"forget_pass"});
    d.answers.push_back(forget);
    w.OnFileTypeRadioSwitch(20014);
    EXPECT_EQ(mail, L"alice@example.com");
    ASSERT_TRUE(d.BoxShown(L"Configuration successful!\n\n"));
    EXPECT_EQ(w.m_bPrivateUnlocked, 1);
    *code = MailedCode(transcript);
    w.OnClose();
    w.DestroyWindow();
  }
  // Files the program wrote: its home.
  for (const std::string& secret : {kPin, kNewPin, *code})
    if (!secret.empty()) {
      EXPECT_TRUE(privtest::FilesHolding(home.root, secret).empty()) << "a file holds a secret";
    }
}

TEST(PrivateSpaceThroughTheTunnel, SetListWrongForgetReset) {
  ASSERT_TRUE(zutest::InPrivateNetwork());
  ASSERT_EQ(Shell(Source() + "/tests/box/tunnel/tunnelctl net-setup").rfind("FAILED", 0), std::string::npos);
  char tmpl[] = "/tmp/vt-private-tunnel-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // Capture starts after the assertions above, so their early return cannot leave it running.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string code;
  Journey(dir, &code);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code.size(), 6u);
  std::vector<std::string> secrets = {kPin, kNewPin, code};
  for (const std::string& s : secrets) {
    // An empty string is found at position 0 of any text and would be reported as a leak.
    if (s.empty()) continue;
    EXPECT_EQ(out.find(s), std::string::npos) << "standard output holds a secret";
    EXPECT_EQ(err.find(s), std::string::npos) << "standard error holds a secret";
  }
  // Masking comes before the cut to the last 15000 characters, so the cut cannot leave half a
  // secret unmasked. The replacement contains no digits, so the search for a numeric secret ends.
  if (HasFailure()) {
    for (std::string* text : {&out, &err}) {
      for (const std::string& s : secrets)
        for (size_t at; !s.empty() && (at = text->find(s)) != std::string::npos;) text->replace(at, s.size(), "<secret>");
      if (text->size() > 15000) *text = text->substr(text->size() - 15000);
    }
    std::cout << "---- captured output (secrets masked) ----\n" << out << "\n---- stderr ----\n" << err << std::endl;
  }
  // Stopped in the reverse order of starting, and before the directory holding both of their
  // folders is removed.
  Shell(Source() + "/tests/box/tunnel/tunnelctl stop --dir '" + dir + "/run'");
  Shell(Source() + "/tests/box/boxctl stop --dir '" + dir + "/box'");
  fs::remove_all(dir);
}

}  // namespace
