// The private space in the main window offscreen: entering the views 13-17 by
// the box's status (password dialogs answered through the modal hook), the
// requests each dialog result sends (through the recorded tunnel), the eight
// reply handlers and their boxes (shown only after the handler returned),
// the listing with hostile names, the category views, and the lock at
// sign-out.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DeviceRequests.h"
#include "MainWndFixture.h"
#include "SControls.h"
#include "SpacePassDlg.h"

using namespace SOUI;
namespace t = SOUI::test;
using mwtest::SendText;

namespace {

// One message box as the modal hook saw it. The hook copies the texts out while the box is open,
// because the box ends straight afterwards and its controls could not be read later.
struct Shown {
  std::wstring text, caption;
  bool inSend = false;  // shown while the reply's send was still running
};

// Fixture for the private space tests. A test queues answers, then switches the view or feeds a
// reply; the modal hook consumes the answers from the front and notes what appeared in boxes and
// dialogs. Message boxes take no answer, so only real dialogs have to be queued.
struct Private : mwtest::Window {
  std::vector<Shown> boxes;
  std::vector<std::wstring> dialogs;  // the dialogs' layouts, in order
  // Answers each dialog by its layout: types into the named edits and ends
  // it with the code.
  struct Answer {
    // Edit name and text, filled in the order given. A name the dialog does not have fails the
    // test.
    std::vector<std::pair<const wchar_t*, const wchar_t*>> typed;
    // IDOK presses the OK button, so the dialog's own handling of the input runs; any other code
    // ends the dialog directly without it.
    INT_PTR code = IDOK;
    // When set, this wins over code, which is then not looked at.
    const wchar_t* button = nullptr;  // a button to press instead of OK
    // Runs after the typing and before the press or the end, so it sees the dialog open and can
    // feed replies to it.
    std::function<void(SHostDialog&)> while_open;
  };
  // One entry for each expected dialog, in order of appearance. A dialog that finds the queue
  // empty is cancelled.
  std::vector<Answer> answers;
  // True only while Reply is sending; the hook copies it into each Shown.
  bool inSend = false;

  // The base set-up comes first because the window and the recorder of written requests are used
  // from here on. The language is fixed since the tests compare whole box texts.
  void SetUp() override {
    mwtest::Window::SetUp();
    SetLanguage(2);
    CurrentDevice();
    TunnelAlive();
    zup2p_if_set_logged_in(1);
    SetModalHook([this](SHostDialog& d) {
      // A child named msgtext marks a message box. It is recorded, confirmed and left early, so it
      // neither uses up an answer nor shows up in dialogs.
      if (d.FindChildByName(L"msgtext")) {
        boxes.push_back({std::wstring(d.FindChildByName(L"msgtext")->GetWindowText(TRUE).GetString()),
                         d.FindChildByName(L"msgtitle") ? std::wstring(d.FindChildByName(L"msgtitle")->GetWindowText(TRUE).GetString()) : L"",
                         inSend});
        d.EndDialog(IDOK);
        return;
      }
      dialogs.push_back(std::wstring(d.GetResId().GetString()));
      // An unplanned dialog is cancelled, so the test does not wait for input; its layout is
      // already recorded, and a comparison of dialogs will show it.
      if (answers.empty()) {
        d.EndDialog(IDCANCEL);
        return;
      }
      // Copied and removed before use: while_open may call Reply, which pumps messages and can
      // bring the hook in again. A nested dialog then finds the next answer, and changes to the
      // vector cannot touch this one.
      Answer a = answers.front();
      answers.erase(answers.begin());
      for (auto& [edit, text] : a.typed) {
        SWindow* e = d.FindChildByName(edit);
        ASSERT_TRUE(e) << CStringWToChar(edit, 1).GetString();
        // Only verify_code may show its text; any other edit typed into must be a password edit.
        // The cast is unchecked, so the names in typed have to belong to SEdit controls.
        EXPECT_TRUE(static_cast<SEdit*>(e)->IsPassword() || wcscmp(edit, L"verify_code") == 0) << "masked";
        // Emptied so that the typed text is the whole content, whatever the edit held on opening.
        e->SetWindowTextW(L"");
        t::TypeText(e, text);
      }
      if (a.while_open) a.while_open(d);
      if (a.button) t::Click(d.FindChildByName(a.button));
      else if (a.code == IDOK) t::Click(d.FindChildByID(IDOK));
      else d.EndDialog(a.code);
      // A press need not end the dialog, for instance when the input is refused. Cancelling then
      // lets the modal call return.
      if (!d.IsEnded()) d.EndDialog(IDCANCEL);
    });
    // Drops what the set-up itself wrote, so the first Requests() of a test holds only that test's
    // traffic.
    writes->Take();
  }
  // A reply as the tunnel thread hands it over; the boxes it posts show
  // afterwards, from the loop.
  void Reply(const std::string& json) {
    // The flag covers the send alone and is cleared before Pump. A box opened directly by the
    // handler would record true, one posted for later records false.
    inSend = true;
    SendText(w.get(), WM_USER + 8, json);
    inSend = false;
    Pump();
  }
  // Taking empties the record: a second call returns only what was written since the first. A bare
  // call is how the tests discard earlier traffic.
  std::vector<std::string> Requests() { return writes->Take(); }
  // Plain substring search over the whole request text, so a needle may match a key, a value or
  // part of either.
  static bool Has(const std::vector<std::string>& reqs, const std::string& needle) {
    for (const auto& r : reqs)
      if (r.find(needle) != std::string::npos) return true;
    return false;
  }
  // Keeps the order of the rows, so comparisons with it check the sorting as well as the
  // filtering.
  std::vector<std::wstring> Names() {
    std::vector<std::wstring> n;
    for (const FileItem& r : w->m_treeViewSpace.GetList()) n.push_back(r.name.GetString());
    return n;
  }
  // The entries are spliced unparsed between the array brackets, so callers can pass broken or
  // hostile ones. The default folder contains private_file, without which the rows would be
  // emptied.
  static std::string Listing(const std::string& entries, const char* dir = "/mnt/sda1/Ftp/alice/private_file") {
    return std::string(R"({"get_encrypt_space_files":"success","current_directory":")") + dir +
           R"(","encrypt_space_file_list":[)" + entries + "]}";
  }
  // Brings the window to view 13, unlocked, with four files of different categories and one
  // folder. The status must be 1 before the switch, since it selects the unlock dialog. The
  // records are cleared at the end, so the caller starts with no requests, boxes or dialogs of the
  // unlocking.
  void Unlock() {
    g_encryptSpaceStatus = 1;
    answers.push_back({{{L"input_pass", L"2468"}}});
    w->OnFileTypeRadioSwitch(20013);
    Reply(R"({"login_encrypt_space":"success"})");
    Reply(Listing(R"({"is_directory":0,"file_name":"a.jpg"},{"is_directory":0,"file_name":"b.mp4"},)"
                  R"({"is_directory":0,"file_name":"c.mp3"},{"is_directory":0,"file_name":"d.txt"},)"
                  R"({"is_directory":1,"file_name":"Vault"})"));
    Requests();
    boxes.clear();
    dialogs.clear();
  }
};

// Layout names as the hook records them. With status 1 the views open kLogin, with status 0
// kInput; kMod and kForget are reached through buttons on kLogin.
const wchar_t* const kLogin = L"LAYOUT:XML_DLG_SPACE_PRIVATE_LOGIN";
const wchar_t* const kInput = L"LAYOUT:XML_DLG_SPACE_INPUT_PASS";
const wchar_t* const kMod = L"LAYOUT:XML_DLG_SPACE_MOD_PASS";
const wchar_t* const kForget = L"LAYOUT:XML_DLG_SPACE_FORGET_PASS";

// ---- entering the views by the status --------------------------------------------------

TEST_F(Private, StatusNotReportedShowsOnlyTheWaitIndicator) {
  // With -1 it is unknown whether a password exists, so neither the set nor the unlock dialog may
  // be chosen yet.
  g_encryptSpaceStatus = -1;
  w->OnFileTypeRadioSwitch(20013);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(w->HasTimer(kTimerWait));
}

TEST_F(Private, NoPasswordSetsOneAndAskedForTheStatusAndListing) {
  g_encryptSpaceStatus = 0;
  answers.push_back({{{L"input_pass", L"1357"}, {L"input_pass2", L"1357"}}});
  w->OnFileTypeRadioSwitch(20013);
  ASSERT_EQ(dialogs, std::vector<std::wstring>{kInput});
  auto reqs = Requests();
  // Exactly one: status and listing are asked for only once the box has confirmed the password.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].find(R"("set_encrypt_space_pwd")"), std::string::npos);
  EXPECT_NE(reqs[0].find("1357"), std::string::npos) << "the box gets the password itself";
  Reply(R"({"set_encrypt_space_pwd":"success"})");
  reqs = Requests();
  EXPECT_TRUE(Has(reqs, "idevice_key_get_status"));
  EXPECT_TRUE(Has(reqs, "get_encrypt_space_files"));
  // Setting the password also unlocks; no login request is needed after it.
  EXPECT_EQ(w->m_bPrivateUnlocked, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Configuration successful!\n\n");
  EXPECT_EQ(boxes[0].caption, L"Tips");
  EXPECT_FALSE(boxes[0].inSend) << "the box never holds the sender";
  // A cancelled set-password dialog sends nothing.
  w->OnFileTypeRadioSwitch(20005);
  dialogs.clear();
  // No status reply was fed, so the status is still 0 and the set-password dialog returns after
  // view 5 has locked the space. The queue is empty, so the hook cancels it.
  w->OnFileTypeRadioSwitch(20013);
  EXPECT_EQ(dialogs, std::vector<std::wstring>{kInput});
  EXPECT_FALSE(Has(Requests(), "set_encrypt_space_pwd"));
}

TEST_F(Private, UnlockDialogResultsSendTheirRequests) {
  g_encryptSpaceStatus = 1;
  struct Case {
    std::vector<Answer> answers;
    std::vector<std::wstring> dialogs;
    std::string request;  // a request that must be written, with its members in order
    std::vector<std::string> inOrder;
  } cases[] = {
      {{{{{L"input_pass", L"2468"}}}}, {kLogin}, "login_encrypt_space", {"login_encrypt_space", "role", "user_id", "encrypt_space_pwd", "time_stamp"}},
      {{{{}, IDOK, L"mod_pass"}, {{{L"old_pass", L"2468"}, {L"new_pass", L"97531"}, {L"new_pass2", L"97531"}}}},
       {kLogin, kMod}, "change_encrypt_space_pwd",
       {"change_encrypt_space_pwd", "role", "user_id", "encrypt_space_new_pwd", "97531", "encrypt_space_pwd", "2468", "time_stamp"}},
      {{{{}, IDOK, L"forget_pass"}, {{{L"verify_code", L"123456"}, {L"pass", L"8642"}, {L"pass2", L"8642"}}}},
       {kLogin, kForget}, "reset_encrypt_space_pwd",
       {"reset_encrypt_space_pwd", "role", "user_id", "encrypt_space_pwd", "8642", "random_code", "123456", "time_stamp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    answers = c.answers;
    dialogs.clear();
    // Passing through view 5 locks the space, so that the next switch has to ask again.
    w->OnFileTypeRadioSwitch(20005);
    Requests();
    w->OnFileTypeRadioSwitch(20014);
    EXPECT_EQ(dialogs, c.dialogs);
    std::string found;
    for (const auto& r : Requests())
      if (r.find(c.request) != std::string::npos) found = r;
    ASSERT_FALSE(found.empty());
    size_t at = 0;
    for (const std::string& part : c.inOrder) {
      // Each search starts where the previous part was found, which proves the order. In the
      // change case, encrypt_space_pwd is looked for from 97531 onwards, so it matches the key
      // holding the old password and not the tail of change_encrypt_space_pwd at the front.
      size_t next = found.find(part, at);
      ASSERT_NE(next, std::string::npos) << part << " in " << found;
      at = next;
    }
  }
  // Closing the unlock dialog sends nothing.
  dialogs.clear();
  w->OnFileTypeRadioSwitch(20005);
  Requests();
  // All queued answers are used up by now, so the hook cancels this dialog.
  w->OnFileTypeRadioSwitch(20013);
  EXPECT_EQ(dialogs, std::vector<std::wstring>{kLogin});
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Private, ForgotOpensAtOnceAndTakesTheAddressWhileOpen) {
  g_encryptSpaceStatus = 1;
  std::wstring shownAtOpen, shownLater;
  Answer forget;
  // Runs inside the open dialog: first the address is still empty, then the reply is fed and must
  // fill the edit through the window's m_forgetDlg.
  forget.while_open = [&](SHostDialog& d) {
    shownAtOpen = d.FindChildByName(L"email")->GetWindowText(TRUE).GetString();
    EXPECT_TRUE(Has(Requests(), "forget_encrypt_space_pwd")) << "the request went before the dialog opened";
    EXPECT_NE(w->m_forgetDlg, nullptr);
    Reply(R"({"forget_encrypt_space_pwd":"success","email_account":"alice@example.com"})");
    shownLater = d.FindChildByName(L"email")->GetWindowText(TRUE).GetString();
  };
  // Cancelled, so the test ends without a reset being sent.
  forget.code = IDCANCEL;
  answers = {{{}, IDOK, L"forget_pass"}, forget};
  w->OnFileTypeRadioSwitch(20013);
  EXPECT_EQ(dialogs, (std::vector<std::wstring>{kLogin, kForget}));
  EXPECT_EQ(shownAtOpen, L"");
  EXPECT_EQ(shownLater, L"alice@example.com");
  EXPECT_EQ(w->m_forgetDlg, nullptr) << "the pointer goes with the dialog";
  EXPECT_EQ(std::wstring(w->m_forgetMail), L"alice@example.com");
  // A later reply touches no dialog.
  Reply(R"({"forget_encrypt_space_pwd":"success","email_account":"b@example.com"})");
  // With m_forgetDlg null the address is only stored in the window.
  EXPECT_EQ(std::wstring(w->m_forgetMail), L"b@example.com");
  EXPECT_TRUE(boxes.empty());
  Reply(R"({"forget_encrypt_space_pwd":"fail"})");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Please enter a new passcode,4-6 digit");
}

// ---- the replies ----------------------------------------------------------------------

TEST_F(Private, RepliesAndTheirBoxes) {
  // Some rows pin less obvious rules. The result is compared with case, so "Success" counts as a
  // refusal. If a reset reply also carries set_encrypt_space_pwd, that value decides: "fail" gives
  // the failure text of setting, "other" gives no box and no unlocking, "success" does the same as
  // a plain reset success. Moves leave the lock as it was.
  struct Case {
    const char* reply;
    const wchar_t* box;  // null: none
    int unlocked;
    std::vector<std::string> sent, notSent;
  } cases[] = {
      {R"({"set_encrypt_space_pwd":"fail"})", L"Configuration failed, please try again later!", 0, {}, {"get_encrypt_space_files"}},
      {R"({"login_encrypt_space":"fail"})", L"Password is incorrect, Please retry.", 0, {}, {"get_encrypt_space_files"}},
      {R"({"login_encrypt_space":"Success"})", L"Password is incorrect, Please retry.", 0, {}, {}},
      {R"({"login_encrypt_space":"success"})", nullptr, 1, {"get_encrypt_space_files"}, {"idevice_key_get_status"}},
      {R"({"change_encrypt_space_pwd":"fail"})", L"Configuration failed, please try again later!", 0, {}, {}},
      {R"({"change_encrypt_space_pwd":"success"})", L"Configuration successful!\n\n", 1, {"get_encrypt_space_files"}, {}},
      {R"({"reset_encrypt_space_pwd":"fail"})", L"Please check your password and verification code", 0, {}, {}},
      {R"({"reset_encrypt_space_pwd":"x","set_encrypt_space_pwd":"fail"})", L"Configuration failed, please try again later!", 0, {}, {}},
      {R"({"reset_encrypt_space_pwd":"x","set_encrypt_space_pwd":"other"})", nullptr, 0, {}, {"get_encrypt_space_files"}},
      {R"({"reset_encrypt_space_pwd":"x","set_encrypt_space_pwd":"success"})", L"Configuration successful!\n\n", 1,
       {"update_user_database", "idevice_key_get_status", "get_encrypt_space_files"}, {}},
      {R"({"reset_encrypt_space_pwd":"success"})", L"Configuration successful!\n\n", 1,
       {"update_user_database", "idevice_key_get_status", "get_encrypt_space_files"}, {}},
      {R"({"move_out_encrypt_space":"success"})", L"Move succeeded！", 0, {"update_user_database"}, {}},
      {R"({"move_out_encrypt_space":"fail"})", L"Move failed！", 0, {}, {"update_user_database"}},
      {R"({"move_into_encrypt_space":"success"})", L"Move succeeded！", 0, {"update_user_database"}, {}},
      {R"({"move_into_encrypt_space":"fail"})", L"Move failed！", 0, {}, {"update_user_database"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Locked anew for each row, otherwise an earlier success would hide a reply that fails to
    // unlock.
    w->m_bPrivateUnlocked = 0;
    boxes.clear();
    Requests();
    Reply(c.reply);
    if (c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].caption, L"Tips");
      EXPECT_FALSE(boxes[0].inSend);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(w->m_bPrivateUnlocked, c.unlocked);
    auto reqs = Requests();
    for (const auto& s : c.sent) EXPECT_TRUE(Has(reqs, s)) << s;
    for (const auto& s : c.notSent) EXPECT_FALSE(Has(reqs, s)) << s;
  }
  // A move-in from the finished downloads refreshes that list instead.
  w->m_currentViewType = 12;
  Reply(R"({"move_into_encrypt_space":"success"})");
  auto reqs = Requests();
  EXPECT_TRUE(Has(reqs, "get_download_file"));
  EXPECT_FALSE(Has(reqs, "update_user_database"));
}

// ---- the listing ----------------------------------------------------------------------

TEST_F(Private, ListingKeepsUsableNamesAndFiltersByCategory) {
  Unlock();
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"a.jpg"}) << "view 13 shows the pictures";
  {
    // The variable has to be set when the test runs, because a std::string cannot be built from a
    // null pointer.
    std::string dir = std::string(getenv("VOSTREL_BINARY_DIR")) + "/tests/mainwnd_png";
    std::filesystem::create_directories(dir);
    w->OnFileTypeRadioSwitch(20017);
    // The documents view takes the folder too, besides the file that is no picture, video or
    // audio.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"d.txt", L"Vault"}));
    Pump();
    EXPECT_TRUE(t::SavePng(w.get(), (dir + "/private_documents.png").c_str()));
    w->OnFileTypeRadioSwitch(20013);
  }
  EXPECT_EQ(std::wstring(w->m_treeViewSpace.GetCurrentFolder()), L"private_file");
  struct Cat {
    int id;
    std::vector<std::wstring> names;
  } cats[] = {{20014, {L"a.jpg"}}, {20015, {L"b.mp4"}}, {20016, {L"c.mp3"}}, {20017, {L"d.txt", L"Vault"}}};
  // No reply is fed between these switches, so the rows come from the listing already received,
  // filtered again for each view.
  for (const Cat& c : cats) {
    w->OnFileTypeRadioSwitch(c.id);
    EXPECT_TRUE(dialogs.empty()) << "no dialog within the private views";
    EXPECT_EQ(Names(), c.names) << c.id;
  }
  // Hostile names from the box.
  Reply(Listing(R"({"is_directory":0,"file_name":""},{"is_directory":0,"file_name":"."},)"
                R"({"is_directory":1,"file_name":".."},{"is_directory":0,"file_name":"../x.txt"},)"
                R"({"is_directory":0,"file_name":"a/b.txt"},{"is_directory":0,"file_name":"a\\b.txt"},)"
                R"({"is_directory":0,"file_name":"cut\u0000.txt"},{"is_directory":0,"file_name":"lit\\u0000.txt"},)"
                R"({"is_directory":0},{"file_name":7},"text",)"
                R"({"is_directory":0,"file_name":"<b>x<b>|y.txt"},{"is_directory":1,"file_name":"Box"})"));
  w->OnFileTypeRadioSwitch(20017);
  EXPECT_EQ(Names(), (std::vector<std::wstring>{L"<b>x<b>|y.txt", L"Box"})) << "a backslash is a separator on the box too";
  for (const FileItem& r : w->m_treeViewSpace.GetList())
    EXPECT_EQ(std::wstring(r.remotePath), L"private_file/" + std::wstring(r.name));
  // A folder's flag is the character U+0001.
  // A listing whose folder lacks "private_file" empties the rows, and the
  // category views too.
  Reply(Listing(R"({"is_directory":0,"file_name":"z.txt"})", "/mnt/sda1/Ftp/alice/MyFiles"));
  EXPECT_TRUE(Names().empty());
  w->OnFileTypeRadioSwitch(20016);
  EXPECT_TRUE(Names().empty());
  // A failed listing changes nothing.
  Reply(Listing(R"({"is_directory":0,"file_name":"q.txt"})"));
  // The failed reply carries an empty array and an acceptable folder, so if it were applied, q.txt
  // from the listing before would vanish.
  Reply(R"({"get_encrypt_space_files":"fail","current_directory":"private_file","encrypt_space_file_list":[]})");
  w->OnFileTypeRadioSwitch(20017);
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"q.txt"});
}

// "is_directory" 1 is a folder; 0, a missing flag or any other value a file.
TEST_F(Private, FolderFlagIsTheCharacterOne) {
  Unlock();
  w->OnFileTypeRadioSwitch(20017);
  // All names end in .txt so that the files too appear in the documents view. The value 49 is the
  // code of the digit character 1, which must not pass for the number 1.
  Reply(Listing(R"({"is_directory":1,"file_name":"Vault.txt"},{"is_directory":0,"file_name":"f.txt"},)"
                R"({"file_name":"g.txt"},{"is_directory":49,"file_name":"h.txt"})"));
  auto rows = w->m_treeViewSpace.GetList();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].isDirectory, 1);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].isDirectory, 0) << i;
}

TEST_F(Private, LeavingAndSigningOutLockTheSpace) {
  Unlock();
  // Out to view 5 and back: asked again.
  w->OnFileTypeRadioSwitch(20005);
  EXPECT_EQ(w->m_bPrivateUnlocked, 0);
  w->OnFileTypeRadioSwitch(20016);
  // Nothing is queued, so the dialog is cancelled and the space stays locked for the checks that
  // follow.
  EXPECT_EQ(dialogs, std::vector<std::wstring>{kLogin});
  EXPECT_TRUE(Names().empty()) << "nothing shown until unlocked again";
  // A late listing for the locked view shows nothing.
  Reply(Listing(R"({"is_directory":0,"file_name":"late.mp3"})"));
  EXPECT_TRUE(Names().empty());

  // Unlocked in view 14, then signed out and in again.
  Unlock();
  w->OnFileTypeRadioSwitch(20014);
  // Makes sure there are rows to lose, or the empty checks after signing out would prove nothing.
  EXPECT_FALSE(Names().empty());
  // Stands for signing out: the window object lives on and is used again below, so whatever state
  // it keeps could leak into the next session.
  w->OnClose();
  EXPECT_EQ(w->m_bPrivateUnlocked, 0);
  EXPECT_EQ(g_encryptSpaceStatus, -1);
  EXPECT_TRUE(w->m_forgetMail.IsEmpty());
  CurrentDevice();
  zup2p_if_set_logged_in(1);
  // Signing out put the status back to -1, with which the switch would show only the wait
  // indicator and no dialog.
  g_encryptSpaceStatus = 1;
  dialogs.clear();
  // Starts at -1 so that a hook that never ran differs from a view with zero tiles.
  int tilesWhenAsked = -1;
  Answer look;
  look.code = IDCANCEL;
  look.while_open = [&](SHostDialog&) {
    tilesWhenAsked = static_cast<int>(w->FindChildByName2<STileView>(L"file_tile_view")->GetAdapter()->getCount());
  };
  answers = {look};
  w->OnFileTypeRadioSwitch(20014);
  EXPECT_EQ(dialogs, std::vector<std::wstring>{kLogin});
  EXPECT_EQ(tilesWhenAsked, 0) << "no tile of the earlier listing under the dialog";
  EXPECT_TRUE(Names().empty()) << "no row of the earlier listing";
}

// The reply log never holds a password or code (the handlers log the reply
// redacted; the redaction names every secret key the private space sends).
TEST(PrivateRedaction, EverySecretKeyOfThePrivateSpaceIsRedacted) {
  // Every secret position holds the same digits, so one search covers requests with two secrets.
  // In the first request the command key itself carries the password, not a separate member.
  const char* reqs[] = {
      R"({"set_encrypt_space_pwd":"918273","role":"user"})",
      R"({"login_encrypt_space":"now","encrypt_space_pwd":"918273"})",
      R"({"change_encrypt_space_pwd":"now","encrypt_space_new_pwd":"918273","encrypt_space_pwd":"918273"})",
      R"({"reset_encrypt_space_pwd":"now","encrypt_space_pwd":"918273","random_code":"918273"})",
  };
  for (const char* r : reqs) {
    char* out = zureq_redact(r);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::string(out).find("918273"), std::string::npos) << out;
    // The returned text belongs to the caller and is released with free, after the last use in the
    // message above.
    free(out);
  }
}

}  // namespace
