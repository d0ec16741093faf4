// Start-up pieces on offscreen windows with the program's own resources:
// the window registry and its text messages, the message box, crash dumps,
// the UI language choice and the login window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <thread>

#include "CrashDump.h"
#include "DataPaths.h"
#include "LoginDlg.h"
#include "MessageBox.h"
#include "STestHarness.h"
#include "Startup.h"
#include "ZuWndMgr.h"
#include "soui.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

// Scratch home folder for the whole run. Env fills it before the first test, the crash and
// language tests put their files under it, and Env removes it with its contents at the end.
fs::path g_home;

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    // The process id in the name keeps two runs at the same time from sharing, and then deleting,
    // one folder.
    g_home = fs::temp_directory_path() / ("vt_startup_" + std::to_string(getpid()));
    fs::create_directories(g_home / "Documents");
    // The three variables are in place before InitDataPaths runs, so whatever is read from them
    // points into the scratch folder and not into the real user's home.
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (g_home / "Documents").c_str(), 1);
    ASSERT_TRUE(InitDataPaths());
    // VT_SCREEN_CONFIG: an offscreen screen of another size (large screens).
    if (const char* cfg = getenv("VT_SCREEN_CONFIG"))
      setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + cfg).c_str(), 1);
    // VOSTREL_WORKDIR has to be set for the run and name the folder that holds uires.
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    // Comes after the QT_QPA_PLATFORM choice above, because Qt reads that variable once, when its
    // application object is built. The login tests rely on the "en" given here when they expect
    // "Sign in".
    t::StartApp(uires.c_str(), "en");
  }
  void TearDown() override { fs::remove_all(g_home); }
};
// The variable exists only to make the registration run during static initialisation, before the
// tests start. GoogleTest takes ownership of the Env and deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

// ---- window registry --------------------------------------------------------------

struct TextHost : SHostWnd {
  std::string received;
  // The buffer's address travels in wp. The text is copied before the delete, and the result 1
  // lets the sender tell a handled message from the 0 of one that was not sent.
  LRESULT OnText(UINT, WPARAM wp, LPARAM) {
    char* text = reinterpret_cast<char*>(wp);
    received = text;
    delete[] text;  // the receiver frees the buffer
    return 1;
  }
  BEGIN_MSG_MAP_EX(TextHost)
    MESSAGE_HANDLER_EX(WM_USER + 8, OnText)
    CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

TEST(WindowRegistry, OneRegistryWithEmptySlots) {
  CZuWndMgr* m = CZuWndMgr::GetInstance();
  EXPECT_EQ(m, CZuWndMgr::GetInstance());
  EXPECT_EQ(m->GetMainDlg(), nullptr);
  EXPECT_EQ(m->GetDownloadDlg(), nullptr);
  EXPECT_EQ(m->GetBTDownloadSettingDlg(), nullptr);
  // An address that is only stored and compared, never dereferenced. The slot goes back to null
  // below, so no later user of the shared registry meets it.
  auto* fake = reinterpret_cast<CDownloadDlg*>(0x10);
  m->SetDownloadDlg(fake);
  EXPECT_EQ(m->GetDownloadDlg(), fake);
  m->SetDownloadDlg(nullptr);
  EXPECT_EQ(m->GetDownloadDlg(), nullptr);
}

TEST(WindowRegistry, TextsArriveWholeFromAWorker) {
  auto host = t::ShowHost<TextHost>(L"LAYOUT:XML_MESSAGEBOX");
  // Lengths around likely limits: empty, short, one below and exactly 1024, and 70004 characters,
  // which is more than 16 bits can count. The "|end" tail would be missing if the longest text
  // were cut.
  const std::string cases[] = {"", "hdd_status", std::string(1023, 'a'), std::string(1024, 'b'),
                               std::string(70000, 'c') + "|end"};
  for (const std::string& text : cases) {
    // -1 means "no answer yet"; the handler's answer is 1 and a refused send gives 0, so the wait
    // below ends on either.
    std::atomic<LRESULT> r{-1};
    std::thread worker([&] { r = CZuWndMgr::SendTextMessage(host.get(), WM_USER + 8, text.c_str()); });
    // The window belongs to this thread, so its messages have to be pumped here while the worker
    // waits for the result. Joining first would leave both threads waiting for each other.
    ASSERT_TRUE(t::PumpUntil([&] { return r.load() != -1; }));
    worker.join();
    EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(host->received, text) << "length " << text.size();
  }
  char* small = CZuWndMgr::NewMessageText("x");
  // Two characters are compared so that the terminator is checked too. The expected string needs
  // its explicit length 2, or it would stop at the NUL.
  EXPECT_EQ(std::string(small, small + 2), std::string("x\0", 2));
  delete[] small;
}

TEST(WindowRegistry, NothingIsSentToAnEmptySlotOrADestroyedWindow) {
  EXPECT_EQ(CZuWndMgr::SendTextMessage(nullptr, WM_USER + 8, "dropped"), 0);
  // The host object outlives its window here: DestroyWindow ends the window, while the object
  // stays valid for the worker's call and for the look at received.
  auto host = t::ShowHost<TextHost>(L"LAYOUT:XML_MESSAGEBOX");
  host->DestroyWindow();
  std::atomic<LRESULT> r{-1};
  std::thread worker([&] { r = CZuWndMgr::SendTextMessage(host.get(), WM_USER + 8, "late"); });
  // Nothing pumps messages this time, so the send has to return by itself; one that waited for the
  // window would hang the test here.
  worker.join();
  EXPECT_EQ(r.load(), 0);
  EXPECT_TRUE(host->received.empty());
}

// ---- message box ---------------------------------------------------------------------

struct BoxSeen {
  // place starts as true, unlike the others, so the later check that it is hidden can pass only if
  // Inspect really ran.
  bool info = false, question = false, exclamation = false, place = true;
  int buttons = 0;
};

BoxSeen Inspect(SHostDialog& d) {
  BoxSeen s;
  // A missing element counts as not shown, just like a hidden one. That lets the same inspection
  // serve a template that has no icons at all.
  auto shown = [&](const wchar_t* n) {
    SWindow* w = d.FindChildByName(n);
    return w && w->IsVisible();
  };
  s.info = shown(L"icon_msgbox_information");
  s.question = shown(L"icon_msgbox_question");
  s.exclamation = shown(L"icon_msgbox_exclamation");
  s.place = shown(L"msgicon");
  for (const wchar_t* b : {L"msgbtn1", L"msgbtn2", L"msgbtn3"}) s.buttons += shown(b) ? 1 : 0;
  return s;
}

// Answers the box with the button whose id is `answer`.
int ShowAndAnswer(unsigned type, int answer, BoxSeen* seen) {
  // The hook has to be set before the call, since ShowMessageBox returns only after the box is
  // closed. It runs while the box is open, records what is visible and then answers.
  SetModalHook([&](SHostDialog& d) {
    *seen = Inspect(d);
    if (const char* dir = getenv("VT_SHOT_DIR"))  // pictures for a look by eye
      t::SavePng(&d, (std::string(dir) + "/msgbox_" + std::to_string(type) + ".png").c_str());
    // If the box lacks the wanted button, it is closed with -1: the caller's comparison then
    // fails, where an unanswered box would block the run.
    if (SWindow* b = d.FindChildByID(answer)) t::Click(b);
    else d.EndDialog(-1);
  });
  int r = ShowMessageBox(nullptr, L"Text of the box", L"Tips", type);
  // The hook refers to this function's parameters, so it must not stay installed after the return.
  SetModalHook(nullptr);
  return r;
}

TEST(MessageBox, IconOfTheTypeAndThePressedButton) {
  struct Row {
    unsigned type;
    bool info, question, exclamation;
    int buttons;
    int answer;
  };
  // The icon and the buttons vary separately: 32 and 33 both show the question icon, but 33 has
  // two buttons. It appears twice to prove that the result follows the pressed button and not a
  // fixed value.
  const Row rows[] = {
      {16, false, false, false, 1, IDOK},      // error: no icon
      {32, false, true, false, 1, IDOK},       // notice with the question icon
      {33, false, true, false, 2, IDCANCEL},   // confirmation answered with Cancel
      {33, false, true, false, 2, IDOK},       // ... and with OK
      {48, false, false, true, 1, IDOK},       // warning
      {64, true, false, false, 1, IDOK},       // information
  };
  for (const Row& r : rows) {
    BoxSeen s;
    EXPECT_EQ(ShowAndAnswer(r.type, r.answer, &s), r.answer) << "type " << r.type;
    EXPECT_EQ(s.info, r.info) << "type " << r.type;
    EXPECT_EQ(s.question, r.question) << "type " << r.type;
    EXPECT_EQ(s.exclamation, r.exclamation) << "type " << r.type;
    EXPECT_FALSE(s.place) << "the toolkit's icon place is hidden";
    EXPECT_EQ(s.buttons, r.buttons) << "type " << r.type;
  }
}

TEST(MessageBox, ALongTextMakesTheBoxTaller) {
  int shortH = 0, longH = 0;
  SetModalHook([&](SHostDialog& d) {
    // The height is read inside the hook because the window exists only while the box is open.
    shortH = d.GetWindowRect().Height();
    d.EndDialog(IDOK);
  });
  ShowMessageBox(nullptr, L"Short", L"Tips", 64);
  std::wstring text;
  // 40 copies of 37 characters make 1480, far more than one line. The type is 64 in both calls, so
  // the text alone accounts for the difference in height.
  for (int i = 0; i < 40; ++i) text += L"A line of a long message that wraps. ";
  SetModalHook([&](SHostDialog& d) {
    longH = d.GetWindowRect().Height();
    SWindow* t = d.FindChildByName(L"msgtext");
    SWindow* b = d.FindChildByName(L"msgbtn3");
    EXPECT_LE(t->GetWindowRect().bottom, b->GetWindowRect().top) << "the buttons stay below the text";
    d.EndDialog(IDOK);
  });
  ShowMessageBox(nullptr, text.c_str(), L"Tips", 64);
  SetModalHook(nullptr);
  EXPECT_GT(longH, shortH);
}

TEST(MessageBox, TemplateWithoutIconPlaceStillShowsTheBox) {
  SApplication& app = SApplication::getSingleton();
  pugi::xml_document doc;
  doc.load_string(
      "<SOUI width='200' height='100'><root><text name='msgtext' pos='0,0,-0,40'/>"
      "<button name='msgbtn3' pos='0,50,@60,@30'/></root></SOUI>");
  // The template is shared by the whole application, so the real one is loaded and set again at
  // the end; otherwise later boxes would use this bare layout.
  app.SetMsgTemplate(doc.child("SOUI"));
  BoxSeen s;
  // Type 64 asks for the information icon, which this template lacks. The box must still open and
  // return the button's id.
  EXPECT_EQ(ShowAndAnswer(64, IDOK, &s), IDOK);
  EXPECT_FALSE(s.info || s.question || s.exclamation);
  pugi::xml_document real;
  ASSERT_TRUE(app.LoadXmlDocment(real, L"XML_MESSAGEBOX", L"LAYOUT"));
  app.SetMsgTemplate(real.child("SOUI"));
}

// ---- crash dumps ------------------------------------------------------------------------

TEST(CrashDump, FileName) {
  // 2023-01-09 08:05:02 as seconds since 1970 (local time is applied by the caller).
  const long long t0 = 1673251502LL;
  char name[64];
  // The name is built from the date, the time and then the two ids in argument order: 33
  // characters here, which with the terminator fit easily into 64 bytes but not into the 10
  // offered below.
  ASSERT_GT(MakeCrashDumpName(name, sizeof name, t0, 4242, 5120), 0u);
  EXPECT_STREQ(name, "TCP_20230109-080502-4242-5120.dmp");
  ASSERT_GT(MakeCrashDumpName(name, sizeof name, 951782400LL, 1, 2), 0u);  // leap day 2000
  EXPECT_STREQ(name, "TCP_20000229-000000-1-2.dmp");
  EXPECT_EQ(MakeCrashDumpName(name, 10, t0, 4242, 5120), 0u) << "does not fit";
}

TEST(CrashDump, ACrashWritesTheDumpInTheWorkingFolder) {
  fs::path dir = g_home / "crash";
  fs::create_directories(dir);
  // The crash happens in a child process, so the signal and the changed working folder leave the
  // test program untouched.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child leaves through _exit, so it neither runs the parent's exit handlers nor goes on
    // with the tests. Codes 3 and 4 are normal exits, which the WIFSIGNALED check rejects.
    if (chdir(dir.c_str()) != 0) _exit(3);
    InstallCrashDumpHandler();
    raise(SIGSEGV);  // as a bad access would (sanitizer builds trap real ones first)
    _exit(4);
  }
  int status = 0;
  // Waiting for the child's end also guarantees that the dump is complete before the folder is
  // searched.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The process must still die of the original signal after the dump is written, so that its
  // parent sees a crash and not a normal exit.
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  // The pid stands twice because the forked child has a single thread, and on Linux the main
  // thread's id equals the process id.
  std::string suffix = "-" + std::to_string(pid) + "-" + std::to_string(pid) + ".dmp";
  int found = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    // The size test comes before the compare: the sizes are unsigned, so a shorter name would wrap
    // the subtraction to a huge offset and compare would throw.
    if (n.rfind("TCP_", 0) == 0 && n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) {
      ++found;
      std::ifstream in(e.path());
      // The extra parentheses around the first iterator keep the line from being parsed as a
      // function declaration.
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(all.find("SIGSEGV"), std::string::npos);
      EXPECT_NE(all.find("memory map"), std::string::npos);
    }
  }
  EXPECT_EQ(found, 1);
}

// ---- UI language ---------------------------------------------------------------------------

TEST(UiLanguage, ChosenFromTheFileElseTheSystem) {
  struct Row {
    const char* content;  // null: no file
    // The length is given separately because one row holds a NUL inside its content, which strlen
    // would cut off.
    size_t len;
    // A Windows language id, which decides only when there is no file. An empty or unknown file
    // gives English even on a Chinese system (0x0804), and without a file 0x0C04, Chinese for Hong
    // Kong, gives English too.
    WORD system;
    int number;
    const char* code;
  };
  const Row rows[] = {
      {"cn", 2, 0x0409, 1, "cn"},  {"tw", 2, 0x0409, 3, "tw"},       {"vt", 2, 0x0409, 4, "vt"},
      {"en", 2, 0x0804, 2, "en"},  {"cn\n", 3, 0x0409, 2, "en"},     // nothing is trimmed
      {"", 0, 0x0804, 2, "en"},    {"cnxxxxxxxxxxxx", 14, 0x0409, 2, "en"},
      {"cn\0zz", 5, 0x0409, 1, "cn"},                               // up to the first NUL
      {nullptr, 0, 0x0C04, 2, "en"}, {nullptr, 0, 0x0804, 1, "cn"}, {nullptr, 0, 0x0404, 3, "tw"},
      {nullptr, 0, 0x042A, 4, "vt"},
  };
  fs::path file = g_home / "lang_choice.txt";
  for (const Row& r : rows) {
    // Each row starts without a file, so the null rows really test its absence and not the
    // leftover of the row before.
    fs::remove(file);
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before ChooseUiLanguage reads it. Binary mode keeps the bytes as given.
    if (r.content) std::ofstream(file, std::ios::binary).write(r.content, static_cast<std::streamsize>(r.len));
    CStringA code;
    EXPECT_EQ(ChooseUiLanguage(file.c_str(), r.system, code), r.number) << (r.content ? r.content : "(none)");
    EXPECT_EQ(code, r.code);
  }
  // The login window's menu reads the first two characters of the first line.
  EXPECT_EQ(CLoginDlg::LanguageCmdFromCode("vt\n"), kLangCmdVietnamese);
  // The two readers differ: the menu accepts "vt" with a line break, while ChooseUiLanguage above
  // rejects "cn" with one. An unknown code means English in both.
  EXPECT_EQ(CLoginDlg::LanguageCmdFromCode("fr"), kLangCmdEnglish);
  EXPECT_EQ(CLoginDlg::LanguageCmdFromCode("tw"), kLangCmdTraditional);
  EXPECT_EQ(CLoginDlg::LanguageCmdFromCode("cn"), kLangCmdChinese);
}

// ---- login window --------------------------------------------------------------------------

TEST(LoginWindow, RegistersBuildsItsLayoutAndEndsTheLoopWhenClosed) {
  CLoginDlg dlg;
  ASSERT_TRUE(dlg.Create(nullptr, 0, 0, 0, 0));
  EXPECT_EQ(reinterpret_cast<void*>(CZuWndMgr::GetInstance()->GetLoginDlg()), static_cast<void*>(&dlg));
  // The test sends WM_INITDIALOG itself, after Create and before it looks at elements or sizes.
  dlg.SendMessageW(WM_INITDIALOG, 0, 0);
  dlg.CenterWindow();
  dlg.ShowWindow(SW_SHOWNORMAL);
  for (const wchar_t* n : {L"login_username", L"login_password", L"login_password_eye", L"login_remember_password",
                           L"btn_login", L"btn_scan_login", L"btn_setting", L"delete_account", L"btn_close", L"btn_min"})
    EXPECT_NE(dlg.FindChildByName(n), nullptr) << CStringA(n).GetString();
  EXPECT_EQ(dlg.FindChildByName(L"login_username")->GetAttribute(L"dropHeight"), L"0");
  CRect rc = dlg.GetWindowRect();
  EXPECT_EQ(rc.Width(), 380);
  EXPECT_EQ(rc.Height(), 560);

  // The eye shows and hides the password.
  auto* pwd = dlg.FindChildByName2<SEdit>(L"login_password");
  SWindow* eye = dlg.FindChildByName(L"login_password_eye");
  EXPECT_TRUE(pwd->IsPassword());
  // Two clicks make a full round: hidden, visible, hidden. The skin is checked with the edit's
  // state each time, so the picture cannot drift from what the field does.
  t::Click(eye);
  EXPECT_FALSE(pwd->IsPassword());
  EXPECT_EQ(eye->GetSkin()->GetName(), L"skin_login_eye_open");
  t::Click(eye);
  EXPECT_TRUE(pwd->IsPassword());
  EXPECT_EQ(eye->GetSkin()->GetName(), L"skin_login_eye_close");

  // The close button ends the message loop with 0.
  SApplication& app = SApplication::getSingleton();
  // The click is queued first because Run blocks until the loop ends; only the queued click can
  // end it.
  t::RunLater([&] { t::Click(dlg.FindChildByName(L"btn_close")); });
  EXPECT_EQ(app.Run(dlg.m_hWnd), 0);
  EXPECT_FALSE(dlg.IsWindow());
}

TEST(LoginWindow, LargeScreensGetAWindowInProportion) {
  CLoginDlg dlg;
  ASSERT_TRUE(dlg.Create(nullptr, 0, 0, 0, 0));
  dlg.SendMessageW(WM_INITDIALOG, 0, 0);
  CRect rc = dlg.GetWindowRect();
  const bool big = getenv("VT_SCREEN_CONFIG") != nullptr;
  // Makes sure the configured screen really took effect, since otherwise the sizes below would be
  // compared against the wrong case.
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN) >= 1920, big);
  if (big) {
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    // On 1920 by 1080 the width is a fifth, 1920 * 0.20 = 384, and the height is 1080 * 0.55 =
    // 594.
    EXPECT_EQ(rc.Width(), 384);
    EXPECT_EQ(rc.Height(), 594);
  } else {
    EXPECT_EQ(rc.Width(), 380) << "smaller screens keep the layout's size";
    EXPECT_EQ(rc.Height(), 560);
  }
  dlg.DestroyWindow();
}

TEST(LoginWindow, LanguageMenuSwitchesAndRetranslates) {
  CLoginDlg dlg;
  ASSERT_TRUE(dlg.Create(nullptr, 0, 0, 0, 0));
  dlg.SendMessageW(WM_INITDIALOG, 0, 0);
  dlg.ShowWindow(SW_SHOWNORMAL);
  SWindow* login = dlg.FindChildByName(L"btn_login");
  EXPECT_EQ(login->GetWindowText(), L"Sign in");
  const UINT before = static_cast<UINT>(dlg.GetLanguageCmd());
  UINT checked = 0;
  // The hook stands in for the user: it receives the menu, notes which item is checked and returns
  // the id to choose, so no real menu has to be operated.
  SetMenuHook([&](const SMenu& m) {
    for (auto& it : m.Items())
      if (it.checked) checked = it.id;
    return static_cast<UINT>(kLangCmdChinese);
  });
  t::Click(dlg.FindChildByName(L"btn_setting"));
  SetMenuHook(nullptr);
  EXPECT_EQ(checked, before) << "the menu opens with the current language checked";
  // The choice may take effect only after the click has returned, so messages are pumped until the
  // new language shows.
  ASSERT_TRUE(t::PumpUntil([&] { return dlg.GetLanguageCmd() == kLangCmdChinese; }));
  EXPECT_EQ(GetLanguage(), 1);
  // The same element pointer is used before and after, which proves that the open window is
  // retranslated in place and not rebuilt.
  EXPECT_EQ(login->GetWindowText(), L"登录");
  char line[16] = {0};
  // The choice is also saved, as the code "cn" that ChooseUiLanguage turns into number 1, so a
  // later start can pick it up.
  ReadFirstLine(GetLangFilePath(), line, sizeof line);
  EXPECT_STREQ(line, "cn");
  // Any id outside the table means English.
  dlg.SetLanguage(41234);
  EXPECT_EQ(GetLanguage(), 2);
  EXPECT_EQ(login->GetWindowText(), L"Sign in");
  ReadFirstLine(GetLangFilePath(), line, sizeof line);
  EXPECT_STREQ(line, "en");
  dlg.DestroyWindow();
}

}  // namespace
