// The name dialogs and the private-space password dialogs, driven as a user
// would: typing into the edits, OK, Cancel, Esc and the named buttons, with
// the message boxes each refusal shows; and their pictures in the four
// languages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DialogsFixture.h"
#include "SControls.h"
#include "SpaceNameDlg.h"
#include "SpacePassDlg.h"
#include "Validators.h"

using namespace SOUI;
using namespace dlgtest;
namespace fs = std::filesystem;

namespace dlgtest {
// The first call creates the environment and hands it to gtest, which owns and deletes it; callers
// must not. The function-local static is needed because two test files call this from their own
// static initialisers, whose order across files is not fixed. Whichever comes first registers it,
// and the other gets the same pointer.
Env* TheEnv() {
  static Env* env = static_cast<Env*>(::testing::AddGlobalTestEnvironment(new Env));
  return env;
}
}  // namespace dlgtest

namespace {

// Registers the environment before main runs. It is also read below, where the search for leaked
// passwords walks the tree under its home directory.
[[maybe_unused]] Env* const g_env = TheEnv();

// This one text serves twice in language 2: as the cue inside the empty unlock edit and as the
// message when a password breaks the digit rule.
const wchar_t* const kCurrentPassword = L"Please enter your current password,4-6 digit";  // box A
const wchar_t* const kMismatch = L"The password does not match, please re-enter it";     // box M
// The message ends with the refused characters themselves. The test in four languages relies on
// that ending being the same in each.
const wchar_t* const kBadName = L"The name of the file cannot contain the following characters:\\/:*?\"<>|";

// The language is process-wide and some tests here change it, so each test starts again from
// language 2, which the constants above are written in.
class PassDialogs : public ::testing::Test {
 protected:
  void SetUp() override { UseLanguage(2); }
};

// ---- the password rule ----------------------------------------------------------------

TEST(PasswordRule, FourToSixAsciiDigits) {
  struct Case {
    const wchar_t* text;
    bool ok;
  } cases[] = {
      {L"1234", true},     {L"123456", true},   {L"0000", true},
      {L"", false},        {L"123", false},     {L"1234567", false},
      {L"12a4", false},    {L" 1234", false},   {L"1234 ", false},
      {L"12-4", false},    {L"１２３４", false},  // full-width digits
      {L"١٢٣٤", false},    // Arabic-Indic digits
      {L"12\n34", false},  {L"12\t4", false},
  };
  // Length and character set are both checked strictly: 4 to 6 characters, each from '0' to '9'.
  // Digits of other scripts, which a Unicode-aware digit test could let through, are refused, and
  // so is a space or line break at the start, middle or end; nothing is trimmed first.
  for (const Case& c : cases) EXPECT_EQ(IsPrivateSpacePassword(c.text), c.ok) << CStringA(c.text).GetString();
}

TEST(PasswordRule, WipeLeavesNothing) {
  CString secret = L"917263";
  WipeSecret(secret);
  EXPECT_TRUE(secret.IsEmpty());
  // Wiping a string that holds nothing must work too, since a cancelled dialog leaves its caller
  // with an empty one.
  CString empty;
  WipeSecret(empty);
  EXPECT_TRUE(empty.IsEmpty());
}

// ---- unlock --------------------------------------------------------------------------

TEST_F(PassDialogs, UnlockRefusesWhatIsNoPasswordAndKeepsTheText) {
  // Each attempt is typed into the same open dialog; the refused ones show
  // box A and leave the text in the edit.
  const wchar_t* refused[] = {L"123", L"1234567", L"12a4", L" 1234", L""};
  // The starting text shows that the result really is replaced: only "4821" may be in it at the
  // end.
  CString password = L"stale";
  INT_PTR code = 0;
  std::vector<Box> boxes = Drive([&] { code = RunSpacePrivateLoginDlg(nullptr, &password); }, [&](SHostDialog& d) {
    auto* edit = d.FindChildByName2<SEdit>(L"input_pass");
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->IsPassword()) << "the password is masked";
    EXPECT_EQ(std::wstring(edit->GetCueText().GetString()), kCurrentPassword);
    // All five attempts go through one open dialog, so the test also shows that a refusal neither
    // ends it nor spoils the next try. The last attempt is the empty text.
    for (const wchar_t* text : refused) {
      Retype(&d, L"input_pass", text);
      ClickOk(d);
      EXPECT_TRUE(StillOpen(d)) << "refused: " << CStringA(text).GetString();
      EXPECT_EQ(Text(&d, L"input_pass"), text) << "the typed text stays";
    }
    Retype(&d, L"input_pass", L"4821");
    ClickOk(d);
  });
  // One box for each refused text and none for the accepted one, so five in all.
  ASSERT_EQ(boxes.size(), std::size(refused));
  for (const Box& b : boxes) {
    EXPECT_EQ(b.text, kCurrentPassword);
    EXPECT_EQ(b.caption, L"Tips");
    EXPECT_EQ(b.type, static_cast<unsigned>('!'));
  }
  EXPECT_EQ(code, IDOK);
  EXPECT_EQ(std::wstring(password), L"4821");
}

// Enter has to take the same way as the OK button, with the same code and the same password handed
// back.
TEST_F(PassDialogs, UnlockEnterIsOk) {
  CString password;
  INT_PTR code = 0;
  Drive([&] { code = RunSpacePrivateLoginDlg(nullptr, &password); }, [&](SHostDialog& d) {
    Retype(&d, L"input_pass", L"654321");
    t::PressKey(&d, VK_RETURN);
  });
  EXPECT_EQ(code, IDOK);
  EXPECT_EQ(std::wstring(password), L"654321");
}

// The two buttons end the dialog with their own codes, 12 and 13, by which the caller can tell
// them from OK and Cancel. The edit holds "12a", which OK would refuse, and yet no box appears:
// the digit rule belongs to OK alone.
TEST_F(PassDialogs, UnlockChangeAndForgotEndItWhateverTheEditHolds) {
  struct Case {
    const wchar_t* button;
    INT_PTR code;
  } cases[] = {{L"mod_pass", 12}, {L"forget_pass", 13}};
  for (const Case& c : cases) {
    CString password = L"stale";
    INT_PTR code = 0;
    std::vector<Box> boxes = Drive([&] { code = RunSpacePrivateLoginDlg(nullptr, &password); }, [&](SHostDialog& d) {
      Retype(&d, L"input_pass", L"12a");  // not a password: not read
      t::Click(d.FindChildByName(c.button));
    });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(password.IsEmpty()) << "no password leaves with " << c.code;
  }
}

// Cancel, Esc and the close button end every password dialog with IDCANCEL,
// handing back nothing even after a valid text was typed.
TEST_F(PassDialogs, EveryWayOutButOkHandsBackNothing) {
  enum Way { kCancelButton, kEscape, kCloseButton };
  for (Way way : {kCancelButton, kEscape, kCloseButton}) {
    // One routine serves all four dialogs. The list names the edits of each of them, and those the
    // open dialog lacks are skipped. "4821" is valid in all the password edits, so an empty result
    // is due to the way out and not to a refusal.
    auto leave = [&](SHostDialog& d) {
      for (const wchar_t* e : {L"input_pass", L"input_pass2", L"old_pass", L"new_pass", L"new_pass2", L"verify_code",
                               L"pass", L"pass2"})
        if (d.FindChildByName(e)) Retype(&d, e, L"4821");
      if (way == kCancelButton) t::Click(d.FindChildByName(L"btn_pass_cancel"));
      else if (way == kEscape) t::PressKey(&d, VK_ESCAPE);
      else t::Click(d.FindChildByName(L"btn_close"));
    };
    CString a = L"x", b = L"y";
    EXPECT_EQ(Drive([&] { EXPECT_EQ(RunSpacePrivateLoginDlg(nullptr, &a), IDCANCEL); }, leave).size(), 0u);
    EXPECT_TRUE(a.IsEmpty());
    // The previous run emptied the string, so it is filled again; otherwise the next check would
    // pass without the dialog doing anything. The second string still holds its first value here,
    // because the one-password dialogs never receive it.
    a = L"x";
    Drive([&] { EXPECT_EQ(RunSpaceInputPassDlg(nullptr, &a), IDCANCEL); }, leave);
    EXPECT_TRUE(a.IsEmpty());
    a = L"x";
    Drive([&] { EXPECT_EQ(RunSpaceModPassDlg(nullptr, &a, &b), IDCANCEL); }, leave);
    EXPECT_TRUE(a.IsEmpty() && b.IsEmpty());
    a = L"x", b = L"y";
    Drive([&] { EXPECT_EQ(RunSpaceForgetPassDlg(nullptr, L"u@x.org", &a, &b), IDCANCEL); }, leave);
    EXPECT_TRUE(a.IsEmpty() && b.IsEmpty());
  }
}

// ---- first password, change, forgot: the rules as one table ------------------------------

// One attempt in a dialog: what is typed into which edit, and the box it
// brings (none: the dialog ends with 1).
struct Attempt {
  // Pairs of edit name and text, typed in this order. The order matters beyond typing: the check
  // of the forgot dialog takes the new password from the second pair.
  std::vector<std::pair<const wchar_t*, const wchar_t*>> typed;
  const wchar_t* box;  // nullptr: accepted
};

// The attempts run one after another in a single open dialog, so just the last one may be an
// accepted one.
struct DialogRules {
  const char* dialog;
  std::vector<Attempt> attempts;
};

// Gives the three dialogs one signature for the table. A name other than "input" or "mod" opens
// the forgot dialog. The "input" dialog has one result, so the second string stays as it was.
INT_PTR RunByName(const std::string& dialog, CString* first, CString* second) {
  if (dialog == "input") return RunSpaceInputPassDlg(nullptr, first);
  if (dialog == "mod") return RunSpaceModPassDlg(nullptr, first, second);
  return RunSpaceForgetPassDlg(nullptr, L"owner@example.org", first, second);
}

TEST_F(PassDialogs, RulesOfTheSetChangeAndForgotDialogs) {
  // The rows fix the order of the checks as well as their outcome. "12" against "34" is both too
  // short and different, and the expected box is the mismatch; the digit rule is reached once the
  // two texts agree, as with "12" twice. In the forgot dialog a missing code brings the mismatch
  // box even though both passwords are equal and valid.
  const DialogRules table[] = {
      {"input",
       {
           {{{L"input_pass", L"12"}, {L"input_pass2", L"34"}}, kMismatch},  // differ: M before any length check
           {{{L"input_pass", L"1234"}, {L"input_pass2", L"12345"}}, kMismatch},
           {{{L"input_pass", L"12"}, {L"input_pass2", L"12"}}, kCurrentPassword},
           {{{L"input_pass", L"12ab"}, {L"input_pass2", L"12ab"}}, kCurrentPassword},
           {{{L"input_pass", L"1234567"}, {L"input_pass2", L"1234567"}}, kCurrentPassword},
           {{{L"input_pass", L"2468"}, {L"input_pass2", L"2468"}}, nullptr},
       }},
      {"mod",
       {
           {{{L"old_pass", L"1111"}, {L"new_pass", L"12"}, {L"new_pass2", L"21"}}, kMismatch},
           {{{L"old_pass", L"1111"}, {L"new_pass", L"999"}, {L"new_pass2", L"999"}}, kCurrentPassword},
           // The old password is the box's to check: even empty it passes.
           {{{L"old_pass", L""}, {L"new_pass", L"5678"}, {L"new_pass2", L"5678"}}, nullptr},
       }},
      {"forget",
       {
           {{{L"verify_code", L""}, {L"pass", L"5678"}, {L"pass2", L"5678"}}, kMismatch},  // no code
           {{{L"verify_code", L"RC-1"}, {L"pass", L"5678"}, {L"pass2", L"8765"}}, kMismatch},
           {{{L"verify_code", L"RC-1"}, {L"pass", L"56"}, {L"pass2", L"56"}}, kCurrentPassword},
           {{{L"verify_code", L"RC-73X9"}, {L"pass", L"135790"}, {L"pass2", L"135790"}}, nullptr},
       }},
  };
  for (const DialogRules& rules : table) {
    SCOPED_TRACE(rules.dialog);
    CString first = L"stale", second = L"stale";
    INT_PTR code = 0;
    // A failed ASSERT inside the lambda leaves the lambda alone, and the test would go on.
    // Counting the attempts lets the check after the run notice that some were never made.
    size_t done = 0;
    std::vector<Box> boxes = Drive([&] { code = RunByName(rules.dialog, &first, &second); }, [&](SHostDialog& d) {
      for (const Attempt& a : rules.attempts) {
        for (const auto& [edit, text] : a.typed) {
          // The code edit is left out because its text is shown in the clear; the test of the
          // forgot dialog's address checks that.
          if (std::wstring(edit) != L"verify_code") {
            auto* e = d.FindChildByName2<SEdit>(edit);
            ASSERT_TRUE(e) << CStringA(edit).GetString();
            EXPECT_TRUE(e->IsPassword()) << CStringA(edit).GetString() << " is masked";
          }
          Retype(&d, edit, text);
        }
        ClickOk(d);
        ++done;
        // After an accepted attempt the dialog has ended, so its edits are looked at only when a
        // box was expected.
        if (a.box) {
          ASSERT_TRUE(StillOpen(d)) << "attempt " << done << " is refused";
          for (const auto& [edit, text] : a.typed) EXPECT_EQ(Text(&d, edit), text) << "texts stay";
        }
      }
    });
    ASSERT_EQ(done, rules.attempts.size());
    // The boxes must match the refused attempts in number and in order. For "input" that is two
    // mismatch boxes, then three about the digit rule, and nothing for the sixth attempt.
    std::vector<std::wstring> expected;
    for (const Attempt& a : rules.attempts)
      if (a.box) expected.push_back(a.box);
    std::vector<std::wstring> shown;
    for (const Box& b : boxes) {
      shown.push_back(b.text);
      EXPECT_EQ(b.caption, L"Tips");
      // The kind of box goes with the message: 'i' for a mismatch, '!' for a password that breaks
      // the digit rule.
      EXPECT_EQ(b.type, static_cast<unsigned>(b.text == kMismatch ? 'i' : '!')) << CStringA(b.text.c_str()).GetString();
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(code, IDOK);
    const Attempt& last = rules.attempts.back();
    std::string dialog = rules.dialog;
    if (dialog == "input") {
      EXPECT_EQ(std::wstring(first), L"2468");
    } else if (dialog == "mod") {
      EXPECT_EQ(std::wstring(first), L"") << "old password as typed";
      EXPECT_EQ(std::wstring(second), L"5678");
    } else {
      // The results come back in another order than the typing: the code is typed first but
      // returned second, after the new password.
      EXPECT_EQ(std::wstring(first), last.typed[1].second) << "new password";
      EXPECT_EQ(std::wstring(second), L"RC-73X9") << "code";
    }
  }
}

TEST_F(PassDialogs, ForgotShowsTheAddressAndTakesALaterOne) {
  // The dialog object is used directly, not through its Run function, because the test has to call
  // SetEmail on it while it is open.
  CSpaceForgetPassDlg dlg;
  // Set before DoModal, so the address is there as soon as the dialog shows.
  dlg.m_email = L"owner@example.org";
  INT_PTR code = 0;
  Drive([&] { code = dlg.DoModal(nullptr); }, [&](SHostDialog& d) {
    EXPECT_EQ(Text(&d, L"email"), L"owner@example.org");
    EXPECT_FALSE(d.FindChildByName2<SEdit>(L"verify_code")->IsPassword()) << "the mailed code is read off a mail";
    // The box's answer arrives while the dialog is open.
    dlg.SetEmail(L"<b>new</b>@example.org");
    // The tags must appear letter for letter; were the address read as markup, they would vanish
    // from the text.
    EXPECT_EQ(Text(&d, L"email"), L"<b>new</b>@example.org") << "shown as text";
    t::PressKey(&d, VK_ESCAPE);
  });
  EXPECT_EQ(code, IDCANCEL);
  // Leaving with Esc hands back neither a password nor a code in the members that the Run
  // function's caller would receive.
  EXPECT_TRUE(dlg.m_newPassword.IsEmpty());
  EXPECT_TRUE(dlg.m_code.IsEmpty());
}

// The texts each dialog shows, in the four languages.
TEST_F(PassDialogs, CueTextsAndBoxesInFourLanguages) {
  struct Lang {
    int number;
    // a is expected as the cue for the current password and again as the digit-rule box, n and c
    // are the cues for the new password and its repetition, v is the cue for the code, m is the
    // mismatch box and tips the caption of both boxes.
    const wchar_t *a, *n, *c, *v, *m, *tips;
  } langs[] = {
      {1, L"请输入当前密码,4-6位数字", L"请输入新密码,4-6位数字", L"请确认新密码", L"验证码已发至用户邮箱",
       L"密码不一致，请重新输入", L"提示"},
      {2, kCurrentPassword, L"Please enter a new passcode,4-6 digit", L"Please confirm the new password",
       L"The verification code has been sent to the user's mailbox", kMismatch, L"Tips"},
      {3, L"請輸入目前的密碼,4-6位數位", L"請輸入密碼,4-6位數位", L"請確認新密碼", L"驗證碼已發至使用者信箱",
       L"密碼不一致，請重新輸入", L"提示"},
      {4, L"Vui lòng nhập mật khẩu hiện tại,4-6 chữ số", L"Vui lòng nhập mật khẩu mới,4-6 chữ số",
       L"Vui lòng xác nhận mật khẩu mới", L"Mã xác minh đã được gửi đến hộp thư của người dùng",
       L"Mật khẩu không nhất quán, vui lòng nhập lại", L"Mẹo"},
  };
  // An edit that is not there gives the text "<missing>", so the comparison fails with a readable
  // value instead of following a null pointer.
  auto cue = [](SHostDialog& d, const wchar_t* name) {
    auto* e = d.FindChildByName2<SEdit>(name);
    return e ? std::wstring(e->GetCueText().GetString()) : L"<missing>";
  };
  for (const Lang& l : langs) {
    SCOPED_TRACE(l.number);
    // Set before the dialogs open, so that each of the four is created in the language under test.
    UseLanguage(l.number);
    CString p, q;
    // The single digit "1" is too short and brings the first of the two boxes checked below. Esc
    // then ends the dialog, so no password is returned.
    std::vector<Box> boxes = Drive([&] { RunSpacePrivateLoginDlg(nullptr, &p); }, [&](SHostDialog& d) {
      EXPECT_EQ(cue(d, L"input_pass"), l.a);
      Retype(&d, L"input_pass", L"1");
      ClickOk(d);
      t::PressKey(&d, VK_ESCAPE);
    });
    Drive([&] { RunSpaceInputPassDlg(nullptr, &p); }, [&](SHostDialog& d) {
      EXPECT_EQ(cue(d, L"input_pass"), l.n);
      EXPECT_EQ(cue(d, L"input_pass2"), l.c);
      t::PressKey(&d, VK_ESCAPE);
    });
    Drive([&] { RunSpaceModPassDlg(nullptr, &p, &q); }, [&](SHostDialog& d) {
      EXPECT_EQ(cue(d, L"old_pass"), l.a);
      EXPECT_EQ(cue(d, L"new_pass"), l.n);
      EXPECT_EQ(cue(d, L"new_pass2"), l.c);
      t::PressKey(&d, VK_ESCAPE);
    });
    std::vector<Box> more = Drive([&] { RunSpaceForgetPassDlg(nullptr, L"a@b.cn", &p, &q); }, [&](SHostDialog& d) {
      EXPECT_EQ(cue(d, L"verify_code"), l.v);
      EXPECT_EQ(cue(d, L"pass"), l.n);
      EXPECT_EQ(cue(d, L"pass2"), l.c);
      ClickOk(d);  // empty code: M
      t::PressKey(&d, VK_ESCAPE);
    });
    // Joined in this order, index 0 is the unlock dialog's box and index 1 the forgot dialog's.
    // The two runs between them open and leave without pressing OK.
    boxes.insert(boxes.end(), more.begin(), more.end());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, l.a);
    EXPECT_EQ(boxes[1].text, l.m);
    for (const Box& b : boxes) EXPECT_EQ(b.caption, l.tips);
  }
  UseLanguage(2);
}

// Everything the dialogs were given passes through no log, no output and
// no file of the program.
TEST_F(PassDialogs, NoPasswordOrCodeReachesALogOutputOrFile) {
  // Long, unusual texts are used so that a hit in the output or in a file is very unlikely to be
  // chance.
  const std::wstring pin = L"917263", newPin = L"552817", code = L"RC73X9Q";
  // Both streams are captured before the first dialog opens, so that whatever is printed while
  // typing, refusing or accepting is part of the search.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CString a, b;
  Drive([&] { RunSpacePrivateLoginDlg(nullptr, &a); }, [&](SHostDialog& d) {
    // The extra digit makes seven, which is refused. The refused text still contains the valid
    // one, so the later search would find it as well if it were written somewhere.
    Retype(&d, L"input_pass", pin + L"0");  // refused first
    ClickOk(d);
    Retype(&d, L"input_pass", pin);
    ClickOk(d);
  });
  // Proves that the typed text really passed through the dialog; without this a clean search would
  // mean nothing.
  EXPECT_EQ(std::wstring(a), pin);
  WipeSecret(a);
  Drive([&] { RunSpaceModPassDlg(nullptr, &a, &b); }, [&](SHostDialog& d) {
    Retype(&d, L"old_pass", pin);
    Retype(&d, L"new_pass", newPin);
    Retype(&d, L"new_pass2", newPin);
    ClickOk(d);
  });
  Drive([&] { RunSpaceForgetPassDlg(nullptr, L"u@x.org", &a, &b); }, [&](SHostDialog& d) {
    Retype(&d, L"verify_code", code);
    Retype(&d, L"pass", newPin);
    Retype(&d, L"pass2", newPin);
    ClickOk(d);
  });
  // The second string held the new password after the change dialog, so this also shows that the
  // forgot dialog replaced it with the code.
  EXPECT_EQ(std::wstring(b), code);
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  for (const std::wstring& secret : {pin, newPin, code}) {
    std::string s = CStringA(secret.c_str()).GetString();
    EXPECT_EQ(out.find(s), std::string::npos) << "output holds " << s;
    // Walks the whole tree under the test's home directory, whatever the files are called, so a
    // file that the program starts to write there later is covered without a change here.
    for (const auto& f : fs::recursive_directory_iterator(g_env->home->root)) {
      if (!f.is_regular_file()) continue;
      // Binary mode leaves the bytes as they are, so the search works on databases and other files
      // that are not text.
      std::ifstream in(f.path(), std::ios::binary);
      std::stringstream all;
      all << in.rdbuf();
      EXPECT_EQ(all.str().find(s), std::string::npos) << f.path() << " holds " << s;
    }
  }
}

// ---- name dialogs ---------------------------------------------------------------------

TEST(BoxFileName, WhatTheBoxCanHoldAsOneName) {
  // The limit counts bytes in UTF-8, not characters. 255 letters 'a' are 255 bytes and pass, 256
  // fail; 85 three-byte characters are also 255 bytes and pass, while 86 make 258 and fail, though
  // far fewer than 255 characters.
  std::wstring longest(255, L'a'), tooLong(256, L'a');
  std::wstring wideLongest, wideTooLong;  // 85 and 86 three-byte characters
  for (int i = 0; i < 85; ++i) wideLongest += L'文';
  wideTooLong = wideLongest + L'文';
  struct Case {
    // A std::wstring rather than a pointer, so that the case with a NUL in the middle can be
    // written with its full length of 3.
    std::wstring name;
    bool ok;
  } cases[] = {
      {L"Trip 2026", true}, {L"报告.txt", true}, {L".hidden", true}, {L"a..b", true}, {L"...", true},
      {L" a ", true}, {longest, true}, {wideLongest, true},
      {L"", false}, {L".", false}, {L"..", false}, {L"   ", false}, {L"\u3000\u00A0 ", false},
      {L"a/b", false}, {L"/", false}, {L"a\\b", false}, {L"a|b", false}, {L"<b>x</b>", false},
      {L"a:b", false}, {L"a*b", false}, {L"a?b", false}, {L"a\"b", false},
      {std::wstring(L"a\0b", 3), false}, {L"a\tb", false}, {L"a\nb", false}, {L"a\rb", false},
      {L"a\x7F", false}, {L"a\x85", false}, {L"\x1B[31m", false},
      {tooLong, false}, {wideTooLong, false},
  };
  // "." and ".." are refused as whole names, yet "..." and "a..b" pass. Spaces around a name are
  // kept, but a name made of nothing but spaces is refused, including the ideographic and the
  // no-break space. Control characters are refused in both ranges, as "\x7F" and "\x85" show.
  for (const Case& c : cases)
    EXPECT_EQ(IsValidBoxFileName(CString(c.name)), c.ok) << CStringA(CString(c.name)).GetString();
}

TEST(NameDialogs, BadNamesAreRefusedInTheOpenDialog) {
  UseLanguage(2);
  const wchar_t* hostile[] = {L"", L".", L"..", L"   ", L"a/b", L"/", L"a|b", L"<i>x</i>", L"a\\b"};
  // Both dialogs use the same edit name and must follow the same rule, so one body tests the two
  // and only the opening call and the preset differ.
  for (bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "rename" : "new folder");
    CString name = L"stale";
    INT_PTR code = 0;
    // Captures by reference, so the result code and the name set inside the modal call are seen by
    // the checks after Drive returns.
    auto run = [&] {
      code = rename ? RunSpaceRenameDlg(nullptr, L"holiday.mp4", &name)
                    : RunSpaceNewDirDlg(nullptr, L"New Directory", &name);
    };
    std::vector<Box> boxes = Drive(run, [&](SHostDialog& d) {
      EXPECT_EQ(Text(&d, L"edit_rename"), rename ? L"holiday.mp4" : L"New Directory") << "the preset name";
      for (const wchar_t* bad : hostile) {
        Retype(&d, L"edit_rename", bad);
        ClickOk(d);
        ASSERT_TRUE(StillOpen(d)) << CStringA(bad).GetString();
        EXPECT_EQ(Text(&d, L"edit_rename"), bad);
      }
      // Control characters cannot be typed; a pasted one arrives as text.
      d.FindChildByName(L"edit_rename")->SetWindowTextW(L"tab\there");
      // Enter instead of the button, which shows that the key cannot get past the check either.
      t::PressKey(&d, VK_RETURN);
      ASSERT_TRUE(StillOpen(d));
      Retype(&d, L"edit_rename", L"Trip <2026>");
      ClickOk(d);
      Retype(&d, L"edit_rename", L"Trip 2026");
      ClickOk(d);
    });
    // Nine texts from the list, the pasted tab and "Trip <2026>" make eleven refusals. The final
    // "Trip 2026" shows no box.
    EXPECT_EQ(boxes.size(), std::size(hostile) + 2);
    for (const Box& b : boxes) {
      EXPECT_EQ(b.text, kBadName);
      // Unlike the password boxes, which are captioned "Tips", this one comes without a caption.
      EXPECT_EQ(b.caption, L"") << "no caption";
      EXPECT_EQ(b.type, static_cast<unsigned>('i'));
    }
    EXPECT_EQ(code, IDOK);
    EXPECT_EQ(std::wstring(name), L"Trip 2026");
  }
}

TEST(NameDialogs, PresetComesBackUnchangedAndCancelGivesNothing) {
  UseLanguage(2);
  CString name;
  // Enter is pressed with the preset untouched. Its space, dot and non-ASCII letters must come
  // back exactly, since a rename that changes nothing should not alter the name.
  Drive([&] { EXPECT_EQ(RunSpaceRenameDlg(nullptr, L"报告 v2.docx", &name), IDOK); },
        [&](SHostDialog& d) { t::PressKey(&d, VK_RETURN); });
  EXPECT_EQ(std::wstring(name), L"报告 v2.docx");
  for (const wchar_t* way : {L"btn_name_cancel", L"btn_close"}) {
    name = L"stale";
    Drive([&] { EXPECT_EQ(RunSpaceNewDirDlg(nullptr, L"New Directory", &name), IDCANCEL); },
          [&](SHostDialog& d) {
            // "Kept" is a valid name, so the empty result below comes from leaving the dialog and
            // not from a refusal.
            Retype(&d, L"edit_rename", L"Kept");
            t::Click(d.FindChildByName(way));
          });
    EXPECT_TRUE(name.IsEmpty());
  }
}

TEST(NameDialogs, BadNameMessageInFourLanguages) {
  // Indexed by language number, which starts at 1, hence the null in place 0. The texts stop
  // before the list of refused characters, which the check adds because it is the same in all
  // four.
  const wchar_t* texts[] = {nullptr, L"文件名不能包含以下字符：", L"The name of the file cannot contain the following characters:",
                            L"檔的名稱不能包含以下的字元：", L"Tên của tệp không thể chứa các ký tự sau:"};
  for (int l = 1; l <= 4; ++l) {
    UseLanguage(l);
    CString name;
    // The preset ".." is itself a refused name, so pressing OK at once brings the box without
    // typing.
    std::vector<Box> boxes = Drive([&] { RunSpaceNewDirDlg(nullptr, L"..", &name); }, [&](SHostDialog& d) {
      ClickOk(d);
      t::PressKey(&d, VK_ESCAPE);
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::wstring(texts[l]) + L"\\/:*?\"<>|");
  }
  UseLanguage(2);
}

// ---- pictures -------------------------------------------------------------------------

TEST(DialogPictures, EveryDialogInFourLanguages) {
  struct Pic {
    const char* name;
    int width, height;
    // Opens the dialog and blocks until it ends. It runs later, inside the loop, so it must
    // capture nothing that is gone by then; the strings it refers to live as long as the test.
    std::function<void()> open;
    // Puts something into the dialog before its picture is taken; it is empty for those shown just
    // as they open.
    std::function<void(SHostDialog&)> fill;
  };
  CString p, q;
  std::vector<Pic> pics = {
      {"newdir", 400, 240, [&] { RunSpaceNewDirDlg(nullptr, L"New Directory", &p); }, nullptr},
      {"rename", 400, 240, [&] { RunSpaceRenameDlg(nullptr, L"Trip to the sea 2026.mp4", &p); }, nullptr},
      {"private_login", 400, 300, [&] { RunSpacePrivateLoginDlg(nullptr, &p); },
       [](SHostDialog& d) { t::TypeText(d.FindChildByName(L"input_pass"), L"1234"); }},
      {"input_pass", 400, 320, [&] { RunSpaceInputPassDlg(nullptr, &p); },
       [](SHostDialog& d) { t::TypeText(d.FindChildByName(L"input_pass"), L"1234"); }},
      {"mod_pass", 400, 360, [&] { RunSpaceModPassDlg(nullptr, &p, &q); }, nullptr},
      {"forget_pass", 480, 380, [&] { RunSpaceForgetPassDlg(nullptr, L"owner@example.org", &p, &q); }, nullptr},
  };
  for (int l = 1; l <= 4; ++l) {
    UseLanguage(l);
    for (const Pic& pic : pics) {
      // Set by the message box handler. Without it, a box that never came would go unnoticed, as
      // its picture would simply be missing.
      bool boxShot = false;
      // The third argument handles a message box while it is open, in the same way as the second
      // handles the dialog. This is how the box gets its picture before Drive goes on.
      Drive(
          pic.open,
          [&](SHostDialog& d) {
            if (pic.fill) pic.fill(d);
            t::Pump();
            Shot(&d, std::string(pic.name) + "_" + LanguageCode(l), pic.width, pic.height);
            // These two stand for the two kinds of box, the bad name and the bad password. "a/b"
            // and "12" are refused, so OK opens the box and leaves the dialog up for the Esc that
            // follows.
            if (std::string(pic.name) == "private_login" || std::string(pic.name) == "newdir") {
              if (pic.name == std::string("newdir")) Retype(&d, L"edit_rename", L"a/b");
              else Retype(&d, L"input_pass", L"12");
              ClickOk(d);
            }
            t::PressKey(&d, VK_ESCAPE);
          },
          [&](SHostDialog& box) {
            t::Pump();
            Shot(&box, std::string(pic.name) + "_box_" + LanguageCode(l), 400, 196);
            boxShot = true;
          });
      // For the other four dialogs OK is not pressed, so no box is expected from them.
      if (std::string(pic.name) == "private_login" || std::string(pic.name) == "newdir") {
        EXPECT_TRUE(boxShot);
      }
    }
  }
  // The setting outlives the loop, which ends on language 4, so it is put back for tests that run
  // afterwards.
  UseLanguage(2);
}

}  // namespace
