// The backup page on an offscreen host: the settings and backconfig.ini,
// the box-folder chooser, the page in four languages (PNGs), and the run's
// course with its transfers recorded (each entry by its kind, the failures
// named at the end, the watchdog, cancel and sign-out, a late end of a
// cancelled run).  The run against the real box: backup_lan_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "BFIniFileReader.h"
#include "BackupHost.h"
#include "BackupTaskSettingSelectDlg.h"
#include "DataPaths.h"
#include "LanRouting.h"
#include "SRadioEx.h"
#include "UiTexts.h"
#include "ZuCmd.h"
#include "devcomm_support.h"

namespace fs = std::filesystem;
namespace t = SOUI::test;
using namespace bktest;

namespace {

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    devtest::PrivateHome home;  // data paths before the application
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    SOUI::RegisterCustomControls(t::StartApp(uires.c_str(), "en"));
    t::AddResource(L"LAYOUT", L"XML_BACKUP_TEST_HOST", kHostLayout);
    SetLanguage(2);
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

void Spill(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// Drives the real page with nothing sent: started and stopped transfers are only recorded, and
// every dialog is counted and closed at once. A test then plays the other side by ending one step
// after another with EndStep or RunToEnd.
struct BackupPage : ::testing::Test {
  std::unique_ptr<devtest::PrivateHome> home;
  std::unique_ptr<Host> h;
  std::vector<TransferRequest> started;
  std::vector<TransferId> stopped;
  // Each started transfer gets the next number, so nextId - 1 is the id of the latest one. Several
  // tests rely on that.
  TransferId nextId = 100;
  int boxes = 0;
  // What every dialog is closed with. A test changes it to IDCANCEL to play a user who says no.
  int answer = IDOK;
  std::string src;

  void SetUp() override {
    home = std::make_unique<devtest::PrivateHome>();
    zup2p_if_reset();
    zup2p_if_set_idevice("room1", "u1", "pw", "u1@example.com");
    // No box on the LAN is the default here, so folders go as tunnel requests and do not show up
    // in `started`. A test of the LAN road turns this on itself.
    zuutilcpp_set_lan_found(0, "");
    // The hooks belong to the class and not to one page, and they refer to this fixture, so
    // TearDown has to clear them before the fixture goes away.
    CTreeViewBackup::SetTransferHooks(
        [this](const TransferRequest& r) {
          started.push_back(r);
          return nextId++;
        },
        [this](TransferId id) {
          stopped.push_back(id);
          return true;
        });
    // Ends each dialog as soon as it opens; otherwise DoModal would wait for a user who is not
    // there.
    SOUI::SetModalHook([this](SOUI::SHostDialog& d) {
      ++boxes;
      d.EndDialog(answer);
    });
    h = ShowBackupHost();
    ASSERT_TRUE(h);
    src = home->root + "/Photos";
  }
  void TearDown() override {
    SOUI::SetModalHook(nullptr);
    // The window goes while the transfer hooks are still in place, so nothing the page does while
    // closing can start or stop a real transfer.
    h->DestroyWindow();
    h.reset();
    CTreeViewBackup::SetTransferHooks({}, {});
    zup2p_if_reset();
    home.reset();
  }
  CTreeViewBackup& B() { return h->backup; }
  void SetLocal(const std::string& folder) {
    h->Child(L"edit_backup_setting_path_local")->SetWindowTextW(CString((folder + "/").c_str()));
  }
  // Ends the step that is out: the folder reply, or its transfer's end.
  void EndStep(bool ok) {
    // A folder reply is always a success here, whatever `ok` says; only transfers can be made to
    // fail this way.
    if (B().WaitsForFolderReply()) {
      B().OnMakeDirectoryReply(R"({"make_directory":"true"})");
      return;
    }
    ASSERT_FALSE(started.empty());
    TransferEvent e;
    // The page compares ids, so the event must carry that of the latest started transfer to be
    // taken as the end of the current step.
    e.id = nextId - 1;
    e.owner = XFER_OWNER_BACKUP;
    e.kind = ok ? XFER_EVT_DONE : XFER_EVT_FAILED;
    e.reason = ok ? "" : "error";
    B().OnTransferEvent(e);
  }
  // Runs to the end, failing the uploads whose remote path ends with a name in `fail`.
  void RunToEnd(const std::vector<std::string>& fail = {}) {
    // The guard turns a run that never ends into a failed assertion below instead of a test that
    // hangs.
    for (int guard = 0; B().Running() && guard < 1000; ++guard) {
      bool ok = true;
      if (!B().WaitsForFolderReply())
        for (const auto& f : fail)
          if (started.back().remote.size() >= f.size() &&
              started.back().remote.compare(started.back().remote.size() - f.size(), f.size(), f) == 0)
            ok = false;
      EndStep(ok);
    }
    ASSERT_FALSE(B().Running());
  }
};

TEST_F(BackupPage, SettingsAreStoredShownAndAFailedWriteKeepsTheOldOne) {
  B().ShowBackupTab();
  EXPECT_EQ(h->Text(L"edit_backup_setting_path_yun"), L"MyFiles/BackUp");
  EXPECT_EQ(h->Text(L"text_backup_task_yun_files_dir"), L"MyFiles/BackUp");

  // An empty argument leaves that setting alone, so the local and the box folder can be changed
  // separately.
  EXPECT_TRUE(B().UpdateBackupConfig(L"/home/u/Photos/", CString()));
  EXPECT_EQ(h->Text(L"text_backup_task_files_dir"), L"/home/u/Photos/");
  // The same box folder picked twice: the task page names it both times,
  // also after the tab started again with MyFiles/BackUp.
  EXPECT_TRUE(B().UpdateBackupConfig(CString(), L"MyFiles/Doc"));
  EXPECT_EQ(h->Text(L"text_backup_task_yun_files_dir"), L"MyFiles/Doc");
  B().ShowBackupTab();
  // Showing the tab puts MyFiles/BackUp back on the page only. The file still holds the folder
  // picked before, so the next call stores a value that is already there and must update the page
  // all the same.
  EXPECT_EQ(h->Text(L"text_backup_task_yun_files_dir"), L"MyFiles/BackUp");
  EXPECT_TRUE(B().UpdateBackupConfig(CString(), L"MyFiles/Doc"));
  EXPECT_EQ(h->Text(L"text_backup_task_yun_files_dir"), L"MyFiles/Doc");

  // A folder name with a line break cannot be stored: reported, not shown,
  // the old setting kept in the file.
  boxes = 0;
  EXPECT_FALSE(B().UpdateBackupConfig(L"/home/u/bad\nname/", CString()));
  // The refused value is reported in exactly one dialog.
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(h->Text(L"text_backup_task_files_dir"), L"/home/u/Photos/");
  // Reads the file itself and not the page, to show that the refused write left both stored values
  // whole.
  CBFIniFileReader ini(CTreeViewBackup::ConfigPath());
  EXPECT_EQ(ini.ReadString(L"BackUpLocalPath", L"localPath", L""), L"/home/u/Photos/");
  EXPECT_EQ(ini.ReadString(L"BackUpCloudPath", L"cloudPath", L""), L"MyFiles/Doc");
  B().ShowBackupTab();
  EXPECT_EQ(h->Text(L"edit_backup_setting_path_local"), L"/home/u/Photos/");
}

TEST_F(BackupPage, LongValuesAreReadWhole) {
  CBFIniFileReader ini(CString((home->root + "/long.ini").c_str()));
  // Lengths just below and at 260, and well beyond it, so a reader with a fixed buffer that cuts
  // the value or fails to grow is caught.
  for (int n : {258, 259, 260, 600, 2100}) {
    CString v;
    // The alphabet repeated, not one letter, so that a dropped or shifted piece changes the text
    // even when the length is right.
    for (int i = 0; i < n; ++i) v += static_cast<wchar_t>(L'a' + i % 26);
    ASSERT_TRUE(ini.WriteString(L"S", L"k", v));
    EXPECT_EQ(ini.ReadString(L"S", L"k", L"").GetLength(), n);
    EXPECT_EQ(ini.ReadString(L"S", L"k", L""), v);
  }
  EXPECT_EQ(ini.ReadString(L"S", L"missing", L"dflt"), L"dflt");
}

// Paths read back exactly as written, also those the profile reader would
// trim or unquote.
TEST_F(BackupPage, PathsWithEdgeSpacesAndQuotesReadBackUnchanged) {
  CBFIniFileReader ini(CString((home->root + "/edges.ini").c_str()));
  for (const wchar_t* v : {L"/home/u/Photos ", L" /home/u/x", L"\t/a\t", L"\"/q\"", L"'/q'", L"/a\"", L"\"",
                           L" ", L"/plain/path", L"/with = sign/[x]"}) {
    // The same key is written each time, so every value must also fully replace the one before it,
    // for instance a lone quote after a longer path.
    ASSERT_TRUE(ini.WriteString(L"BackUpLocalPath", L"localPath", v));
    EXPECT_EQ(ini.ReadString(L"BackUpLocalPath", L"localPath", L""), CString(v));
  }
}

TEST_F(BackupPage, ChooserOffersFoldersOutsideTheRecycleBinAndGivesThePath) {
  auto row = [](const wchar_t* path, int dir, const wchar_t* status) {
    FileItem r;
    r.remotePath = path;
    r.isDirectory = dir;
    r.status = status;
    return r;
  };
  std::vector<FileItem> rows = {row(L"MyFiles/Doc", 1, L"normal"),       row(L"MyFiles/Doc/2020", 1, L"normal"),
                                row(L"MyFiles/Image", 1, L"normal"),     row(L"MyFiles/Old", 1, L"inTrash"),
                                row(L"MyFiles/a.jpg", 0, L"normal"),     row(L"MyFiles/..", 1, L"normal"),
                                row(L"MyFiles/x\ny", 1, L"normal"),      row(L"MyFiles/<b>|", 1, L"normal")};
  std::vector<CString> offered = CBackupTaskSettingSelectDlg::OfferedFolders(rows);
  // Left out are the folder in the recycle bin, the plain file, "..", and the names with a line
  // break or with characters not allowed in file names. The order of the rows is kept.
  EXPECT_EQ(offered, (std::vector<CString>{L"MyFiles/Doc", L"MyFiles/Doc/2020", L"MyFiles/Image"}));

  // Maps the item to select to the path expected. A nested folder gives its full path and not just
  // its label, the root gives "MyFiles/", and the empty key selects nothing and gives an empty
  // path.
  std::map<std::wstring, CString> picks = {{L"2020", L"MyFiles/Doc/2020"}, {L"我的空间", L"MyFiles/"}, {L"", L""}};
  for (const auto& [pick, want] : picks) {
    CString got = L"<none>";
    // Replaces the fixture's hook and acts as the user inside the open dialog: fills the tree,
    // selects an item and presses OK. It refers to variables of this round, so it is meant for the
    // one DoModal below.
    SOUI::SetModalHook([&](SOUI::SHostDialog& d) {
      auto& dlg = static_cast<CBackupTaskSettingSelectDlg&>(d);
      auto* tree = dlg.FindChildByName2<SOUI::STreeCtrl>(L"space_treectrl");
      ASSERT_TRUE(tree);
      dlg.FillTree(tree, offered);
      // The dialog keeps each path with its tree item, so an item is found by its visible label
      // here while the answer comes from the path.
      for (const auto& [path, item] : dlg.m_folderItems)
        if (!pick.empty() && CString(tree->GetItemText(item)) == CString(pick.c_str())) tree->SelectItem(item);
      if (pick == L"我的空间") tree->SelectItem(tree->GetRootItem());
      t::Click(dlg.FindChildByID(IDOK));
    });
    CBackupTaskSettingSelectDlg dlg;
    EXPECT_EQ(dlg.DoModal(h->GetHwnd()), IDOK);
    // Read after DoModal has returned, when the click on OK has already stored the choice.
    got = dlg.m_chosenFolder;
    EXPECT_EQ(got, want);
  }
  // A pick goes into the edit and the task page; nothing picked changes nothing.
  BackupChooseBoxFolder(h.get(), B(), [] { return CString(L"MyFiles/Doc/2020"); });
  EXPECT_EQ(h->Text(L"edit_backup_setting_path_yun"), L"MyFiles/Doc/2020");
  EXPECT_EQ(h->Text(L"text_backup_task_yun_files_dir"), L"MyFiles/Doc/2020");
  BackupChooseBoxFolder(h.get(), B(), [] { return CString(); });
  EXPECT_EQ(h->Text(L"edit_backup_setting_path_yun"), L"MyFiles/Doc/2020");
}

TEST_F(BackupPage, ThePageInFourLanguages) {
  std::string dir = std::string(getenv("VOSTREL_BINARY_DIR")) + "/tests/backup_png";
  fs::create_directories(dir);
  struct Lang {
    const char* code;
    int id;
  };
  // Asks with FALSE for the text as it is shown after translation, while Host::Text asks with
  // TRUE.
  auto shown = [this] { return CString(h->Child(L"btn_backup_task_now")->GetWindowText(FALSE)); };
  // Taken before the loop, while English is still installed, as the text the other languages must
  // differ from.
  const CString english = shown();
  for (Lang l : {Lang{"cn", 1}, Lang{"en", 2}, Lang{"tw", 3}, Lang{"vt", 4}}) {
    // The language is set in two places, by code for the layout's texts and by number for those
    // chosen in code through ByLanguage. Both have to change together or the page would show a
    // mixture.
    ASSERT_TRUE(t::InstallLanguage(l.code));
    SetLanguage(l.id);
    h->SendMessageW(WM_USER + 1001, 0, 0);  // re-translate
    B().ShowBackupTab();
    B().UpdateBackupConfig(CString((home->root + "/Photos/").c_str()), CString());
    B().OnBackupFailed();  // the status line in this language
    B().OnBtnBackupTask();
    t::Pump();
    if (l.id != 2) {
      EXPECT_NE(shown(), english) << l.code;
    }
    EXPECT_EQ(h->Text(L"text_backup_task_start_backup"),
              ByLanguage(L"文件备份失败", L"File backup failed", L"文件備份失敗", L"Sao lưu tệp không thành công"));
    EXPECT_TRUE(t::SavePng(h.get(), (dir + "/backup_task_" + l.code + ".png").c_str()));
    B().OnBtnBackupSetting();
    t::Pump();
    EXPECT_TRUE(t::SavePng(h.get(), (dir + "/backup_settings_" + l.code + ".png").c_str()));
  }
  // The application is shared by all tests in this program, and many of them compare English
  // texts, so English has to be put back.
  ASSERT_TRUE(t::InstallLanguage("en"));
  SetLanguage(2);
  h->SendMessageW(WM_USER + 1001, 0, 0);
}

TEST_F(BackupPage, RefusalsStartNothing) {
  B().ShowBackupTab();
  SetLocal(home->root + "/missing");
  // StartBackup gives 0 when it refuses and 1 when the run has started.
  EXPECT_EQ(B().StartBackup(), 0);
  fs::create_directories(src);
  SetLocal(src);
  EXPECT_EQ(B().StartBackup(), 0) << "an empty folder";
  h->Child(L"edit_backup_setting_path_yun")->SetWindowTextW(L"");
  // The folder now has a file, so the empty box folder is the only reason left for the third
  // refusal.
  Spill(src + "/a.txt", "a");
  EXPECT_EQ(B().StartBackup(), 0);
  // One dialog for each refusal, so the user is told every time.
  EXPECT_EQ(boxes, 3);
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(B().Running());
}

TEST_F(BackupPage, TunnelRunSendsEveryEntryByItsKindAndNamesWhatFailed) {
  // The first entry is a folder: it goes by the folder road.
  Spill(src + "/a_sub/b.txt", "b");
  Spill(src + "/a_sub/c.txt", "c");
  B().ShowBackupTab();
  SetLocal(src);
  ASSERT_EQ(B().StartBackup(), 1);
  EXPECT_EQ(h->Text(L"text_backup_task_start_backup"), L"File start backup");
  EXPECT_TRUE(h->Child(L"btn_backup_task_now")->IsDisabled(TRUE));
  EXPECT_TRUE(B().WaitsForFolderReply()) << "MyFiles/BackUp/Photos first";
  // The name of the local folder is added to the box folder, so two different sources do not end
  // up mixed in one place.
  EXPECT_EQ(B().TargetFolder(), L"MyFiles/BackUp/Photos");
  RunToEnd({"/c.txt"});
  std::vector<std::string> remotes;
  for (const auto& r : started) remotes.push_back(r.remote);
  EXPECT_EQ(remotes.size(), 2u) << "two files; the folders went as requests";
  for (const auto& r : started) {
    EXPECT_EQ(r.owner, XFER_OWNER_BACKUP);
    EXPECT_EQ(r.kind, XFER_UPLOAD);
    // rfind with position 0 finds the text only at the very start, so this checks the prefix: the
    // signed-in user's folder, then the target, then the sub-folder.
    EXPECT_EQ(r.remote.rfind("/sda1/Ftp/u1/MyFiles/BackUp/Photos/a_sub/", 0), 0u) << r.remote;
  }
  EXPECT_FALSE(h->lastComplete);
  // The failed entry is named by its path relative to the source folder, and a failure does not
  // stop the entries after it.
  EXPECT_EQ(B().FailedEntries(), (std::vector<CString>{L"a_sub/c.txt"}));
  CString status = h->Text(L"text_backup_task_start_backup");
  EXPECT_NE(status, L"File backup complete");
  // The three entries are "a_sub" and its two files. The target folder "Photos" is a step of its
  // own and is not counted.
  EXPECT_GE(status.Find(L"1 of 3"), 0) << status.GetString();
  EXPECT_GE(status.Find(L"a_sub/c.txt"), 0);
  EXPECT_FALSE(h->Child(L"btn_backup_task_now")->IsDisabled(TRUE));

  // All well the second time: "File backup complete".
  ASSERT_EQ(B().StartBackup(), 1);
  RunToEnd();
  EXPECT_TRUE(h->lastComplete);
  EXPECT_EQ(h->Text(L"text_backup_task_start_backup"), L"File backup complete");
}

TEST_F(BackupPage, LanFoldersGoAsFolderJobs) {
  // A box found on the LAN turns folders into transfer jobs, so they are recorded here along with
  // the files.
  zuutilcpp_set_lan_found(1, "10.0.0.2");
  Spill(src + "/sub/b.txt", "b");
  B().ShowBackupTab();
  SetLocal(src);
  ASSERT_EQ(B().StartBackup(), 1);
  RunToEnd();
  std::vector<std::pair<int, std::string>> got;
  for (const auto& r : started) got.emplace_back(r.kind, r.remote);
  // Parents come before their contents, as a folder or file cannot be made below one that is
  // missing. Unlike in the tunnel, MyFiles/BackUp itself is made as well, which gives three folder
  // jobs before the file.
  std::vector<std::pair<int, std::string>> want = {{XFER_MKDIR, "/sda1/Ftp/u1/MyFiles/BackUp"},
                                                   {XFER_MKDIR, "/sda1/Ftp/u1/MyFiles/BackUp/Photos"},
                                                   {XFER_MKDIR, "/sda1/Ftp/u1/MyFiles/BackUp/Photos/sub"},
                                                   {XFER_UPLOAD, "/sda1/Ftp/u1/MyFiles/BackUp/Photos/sub/b.txt"}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(h->lastComplete);
  zuutilcpp_set_lan_found(0, "");
}

TEST_F(BackupPage, AnEntryWithoutAnswerIsTriedAgainThenCountedAndTheRunGoesOn) {
  Spill(src + "/a.txt", "a");
  B().ShowBackupTab();
  SetLocal(src);
  ASSERT_EQ(B().StartBackup(), 1);
  EndStep(true);  // the box folder
  ASSERT_EQ(started.size(), 1u);
  // The id of the first try, needed later to send its late end.
  const TransferId first = started[0].remote.empty() ? 0 : nextId - 1;
  // Silence for kWatchdogTicks ticks stops the transfer that is out and starts the same entry
  // again under a new id.
  for (int i = 0; i < CTreeViewBackup::kWatchdogTicks; ++i) B().OnTimerTick();
  EXPECT_EQ(stopped, std::vector<TransferId>{first});
  ASSERT_EQ(started.size(), 2u) << "tried again";
  EXPECT_EQ(started[1].remote, started[0].remote);
  // The stopped try's end comes late: it is not taken for the new try's.
  TransferEvent late;
  late.id = first;
  late.kind = XFER_EVT_FAILED;
  late.reason = "stopped";
  // The event carries the old id, so the page ignores it. Taken for the new try, it would count
  // the file as failed while it is still being sent.
  B().OnTransferEvent(late);
  EXPECT_TRUE(B().Running());
  // The second try stays silent too. The entry is then given up, and as it was the last one the
  // run ends.
  for (int i = 0; i < CTreeViewBackup::kWatchdogTicks; ++i) B().OnTimerTick();
  EXPECT_FALSE(B().Running()) << "the last entry failed: the run is over";
  EXPECT_FALSE(h->lastComplete);
  EXPECT_EQ(B().FailedEntries(), std::vector<CString>{L"a.txt"});
  // A folder request through the tunnel that gets no reply ends the same way.
  fs::remove(src + "/a.txt");
  fs::create_directories(src + "/only");
  ASSERT_EQ(B().StartBackup(), 1);
  // Nothing is answered here, so every step can end only by the watchdog. The bound leaves it
  // several rounds and keeps the test from looping for ever.
  for (int i = 0; i < 4 * CTreeViewBackup::kWatchdogTicks && B().Running(); ++i) B().OnTimerTick();
  EXPECT_FALSE(B().Running());
  // Only the entry itself is listed; the box folder, whose request also had no reply, is not among
  // the failures.
  EXPECT_EQ(B().FailedEntries(), std::vector<CString>{L"only"});
}

TEST_F(BackupPage, LeavingTheViewAsksThenStopsAndALateEndSkipsNothingOfTheNextRun) {
  Spill(src + "/a.txt", "a");
  Spill(src + "/b.txt", "b");
  B().ShowBackupTab();
  SetLocal(src);
  ASSERT_EQ(B().StartBackup(), 1);
  EndStep(true);  // the box folder
  // The id of the upload now under way, which leaving must stop and whose late end is played
  // further down.
  const TransferId out = nextId - 1;
  answer = IDCANCEL;
  EXPECT_FALSE(B().AskLeave()) << "the user keeps the run";
  EXPECT_TRUE(B().Running());
  answer = IDOK;
  // With OK the run is stopped before AskLeave returns, so the view can be left at once.
  EXPECT_TRUE(B().AskLeave());
  EXPECT_FALSE(B().Running());
  EXPECT_EQ(B().EntriesLeft(), 0);
  EXPECT_EQ(stopped, std::vector<TransferId>{out}) << "the transfer that was out is stopped";
  EXPECT_EQ(h->Text(L"text_backup_task_start_backup"), L"File backup failed");
  EXPECT_FALSE(h->Child(L"btn_backup_task_now")->IsDisabled(TRUE));

  ASSERT_EQ(B().StartBackup(), 1);
  EndStep(true);
  const size_t before = started.size();
  TransferEvent late;
  // The end of the cancelled upload, reported as a success, arrives while the new run has its own
  // upload out. Only the id tells them apart.
  late.id = out;
  late.kind = XFER_EVT_DONE;
  B().OnTransferEvent(late);
  EXPECT_EQ(started.size(), before) << "the cancelled run's end moved the new run on";
  // Still both files: the entry being sent counts as left until its own end has come. Taking the
  // late event would have made this 1 and skipped "a.txt".
  EXPECT_EQ(B().EntriesLeft(), 2);
  RunToEnd();
  EXPECT_TRUE(h->lastComplete);
}

TEST_F(BackupPage, SignOutCancelsTheRun) {
  Spill(src + "/a.txt", "a");
  B().ShowBackupTab();
  SetLocal(src);
  ASSERT_EQ(B().StartBackup(), 1);
  EndStep(true);
  // Starting a run may show dialogs of its own, so the count is taken just before the sign-out and
  // compared with that.
  const int boxesBefore = boxes;
  B().OnSignOut();
  EXPECT_EQ(boxes, boxesBefore) << "no question at sign-out";
  EXPECT_FALSE(B().Running());
  EXPECT_EQ(stopped.size(), 1u);
  EXPECT_EQ(h->Text(L"text_backup_task_start_backup"), L"File backup failed");
  // A cancelled run also reports its end, and exactly once, so whoever waits for it is not left
  // hanging.
  EXPECT_EQ(h->ended, 1);
}

}  // namespace
