// The settings and version dialogs, the shared-users list and the FTP/Samba
// page on offscreen windows with the program's own resources.  Message
// boxes and dialogs are answered by the modal hook; what the page sends is
// read from the tunnel's message-server writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "TransferOwner.h"
#include "DataPaths.h"
#include "FtpSambaSettings.h"
#include "MainSettingDlg.h"
#include "MainVersionDlg.h"
#include "PageHost.h"
#include "SShellDlg.h"
#include "STestHarness.h"
#include "ShareUserListAdapter.h"
#include "TransferStatus.h"
#include "ZuCmd.h"
#include "ZuWndMgr.h"
#include "../filemodel/DbFixture.h"
#include "devcomm_support.h"
#include "soui.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

// getenv returns null when the variable is unset, and a std::string must not be built from null,
// so that case becomes an empty string. Shot takes the empty string to mean that no pictures are
// wanted.
std::string ShotDir() {
  const char* d = getenv("VT_SHOT_DIR");
  return d ? d : "";
}
void Shot(SHostWnd* host, const std::string& name) {
  if (!ShotDir().empty()) t::SavePng(host, (ShotDir() + "/" + name + ".png").c_str());
}

// Shared ground of the whole run: googletest calls SetUp once before the first test and TearDown
// once after the last. The application, its language and the private home are therefore common to
// the tests below, and a test that changes one of them has to put it back.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    // Made here and not in a constructor, because the Env object itself is created during static
    // initialisation, before main runs.
    home_ = std::make_unique<devtest::PrivateHome>();
    // The run needs VOSTREL_WORKDIR in its environment; the resources are loaded from the uires
    // folder below it.
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    t::StartApp(uires.c_str(), "en");
    ::SetLanguage(2);
  }
  void TearDown() override { home_.reset(); }
  std::unique_ptr<devtest::PrivateHome> home_;
};
// Registered while statics are initialised, so it is in place before the tests start. googletest
// owns the object and deletes it; g_env is only a borrowed pointer through which tests reach
// home_->root.
Env* g_env = static_cast<Env*>(::testing::AddGlobalTestEnvironment(new Env));

// Sets the program's language number and the installed texts together, so that code choosing words
// by number and layouts choosing them by table agree. The number indexes the table and must be 1
// to 4: UseLanguage(1) installs "cn". Env sets language 2 only once, so a test that switches has
// to end with UseLanguage(2).
void UseLanguage(int number) {
  static const char* codes[] = {"", "cn", "en", "tw", "vt"};
  ::SetLanguage(number);
  t::InstallLanguage(codes[number]);
}

// A message box the modal hook saw.
struct Box {
  std::wstring text, caption;
};
// The modal hook receives dialogs and message boxes alike; the child named "msgtext" is what tells
// them apart here.
bool IsMessageBox(SHostDialog& d) { return d.FindChildByName(L"msgtext") != nullptr; }
// Copies the words out, so the result stays valid after the box is closed. A missing child leaves
// its string empty.
Box ReadBox(SHostDialog& d) {
  Box b;
  if (SWindow* w = d.FindChildByName(L"msgtext")) b.text = w->GetWindowText(TRUE).GetString();
  if (SWindow* w = d.FindChildByName(L"msgtitle")) b.caption = w->GetWindowText(TRUE).GetString();
  return b;
}

// Runs `open` (which runs a dialog modally) with a hook that hands the dialog
// to `drive` and records and closes every message box shown meanwhile.
std::vector<Box> Drive(const std::function<void()>& open, const std::function<void(SHostDialog&)>& drive) {
  std::vector<Box> boxes;
  // The hook is entered again while `drive` is still running: a click in there can open a message
  // box, which takes the first branch and is closed at once, and then `drive` goes on. Closing the
  // dialog under test is left to `drive`.
  SetModalHook([&](SHostDialog& d) {
    if (IsMessageBox(d)) {
      boxes.push_back(ReadBox(d));
      d.EndDialog(IDOK);
      return;
    }
    drive(d);
  });
  open();
  // The hook holds references to `boxes` and `drive`, which end with this function, so it must not
  // outlive the call.
  SetModalHook(nullptr);
  return boxes;
}

// A widget that is not found yields "<missing>", so a comparison fails with a readable text
// instead of a crash, and an absent widget cannot be mistaken for an empty one.
std::wstring Text(SWindow* root, const wchar_t* name) {
  SWindow* w = root->FindChildByName(name);
  return w ? std::wstring(w->GetWindowText(TRUE).GetString()) : L"<missing>";
}

// ---- shared-users list ------------------------------------------------------------

struct ListHost : SHostWnd {};

TEST(ShareUserList, RowsColumnsAndItemsBuiltOnce) {
  t::AddResource(L"LAYOUT", L"XML_TEST_SHARE_LIST",
                 "<SOUI width='400' height='300'><root>"
                 "<mclistview name='lv' pos='0,0,-0,-0' headerHeight='25'>"
                 "<header><items><item width='200'>User</item><item width='200'>Relation</item></items></header>"
                 "<template itemHeight='30'><window>"
                 "<window name='col_1'><text name='setting_share_user_list_item_user_account'/></window>"
                 "<window name='col_2'><text name='setting_share_user_list_item_account_name'/></window>"
                 "</window></template></mclistview></root></SOUI>");
  auto host = t::ShowHost<ListHost>(L"LAYOUT:XML_TEST_SHARE_LIST");
  ASSERT_TRUE(host);
  auto* lv = host->FindChildByName2<SMCListView>(L"lv");
  ASSERT_TRUE(lv);

  auto* a = new CShareUserListAdapter();
  EXPECT_EQ(a->getCount(), 0);
  EXPECT_EQ(std::wstring(a->GetColumnName(0).GetString()), L"col_1");
  EXPECT_EQ(std::wstring(a->GetColumnName(1).GetString()), L"col_2");
  // Three rows first and then one: the count of 1 further down shows that SetItems replaces the
  // list. Appending would give 4.
  std::vector<ShareUserItem> three(3);
  three[0].userId = L"u1";
  three[1].userId = L"u2";
  three[2].userId = L"u3";
  a->SetItems(three);
  ShareUserItem one;
  one.userId = L"bob";
  one.label = L"the shared users";
  a->SetItems({one});
  EXPECT_EQ(a->getCount(), 1);

  // A panel built once keeps its children; later fills change only the texts.
  SWindow panel;
  pugi::xml_document doc;
  doc.load_string("<window><text name='setting_share_user_list_item_user_account'/>"
                  "<text name='setting_share_user_list_item_account_name'/></window>");
  // getView is called directly with a small template of its own, so the building and filling of a
  // row can be checked without the list view deciding when rows are made.
  a->getView(0, &panel, doc.child("window"));
  ASSERT_EQ(panel.GetChildrenCount(), 2);
  // The address is kept because the child count alone proves little: a row torn down and built
  // again would also have two children, but not this same first one.
  SWindow* first = panel.GetChild(0);
  EXPECT_EQ(Text(&panel, L"setting_share_user_list_item_user_account"), L"bob");
  EXPECT_EQ(Text(&panel, L"setting_share_user_list_item_account_name"), L"the shared users");
  one.userId = L"carol";
  a->SetItems({one});
  a->getView(0, &panel, doc.child("window"));
  EXPECT_EQ(panel.GetChildrenCount(), 2);
  EXPECT_EQ(panel.GetChild(0), first);
  EXPECT_EQ(Text(&panel, L"setting_share_user_list_item_user_account"), L"carol");
  a->getView(5, &panel, doc.child("window"));  // no such row: nothing changes
  EXPECT_EQ(Text(&panel, L"setting_share_user_list_item_user_account"), L"carol");

  lv->SetAdapter(a);
  a->Release();  // the view keeps it
  t::Pump();
}

TEST(ShareUserList, OneRowPerOwnerInTheOrderOfTheirNewestFile) {
  std::vector<FileItem> rows(5);
  // Owners repeat on purpose. The result keeps the first appearance of each: u1, u2, u1, u3, u2
  // becomes u1, u2, u3. "Newest" therefore rests on the caller handing over rows with the newest
  // first.
  const wchar_t* owners[] = {L"u1", L"u2", L"u1", L"u3", L"u2"};
  for (int i = 0; i < 5; ++i) rows[i].userId = owners[i];
  struct Case {
    int language;
    const wchar_t* label;
  } cases[] = {{1, L"被分享用户"}, {2, L"the shared users"}, {3, L"被分享用戶"}, {4, L"Người dùng được chia sẻ"}};
  for (const auto& c : cases) {
    auto users = SharedUsersFromRows(rows, c.language);
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(std::wstring(users[0].userId), L"u1");
    EXPECT_EQ(std::wstring(users[1].userId), L"u2");
    EXPECT_EQ(std::wstring(users[2].userId), L"u3");
    EXPECT_EQ(std::wstring(users[0].label), c.label);
  }
  // Owners differ by case: two users.
  rows[1].userId = L"U1";
  // The rows now read u1, U1, u1, u3, u2, which makes four distinct owners; a comparison that
  // ignored case would still give three.
  EXPECT_EQ(SharedUsersFromRows(rows, 2).size(), 4u);
}

// ---- settings dialog ---------------------------------------------------------------

TEST(SettingsDialog, DownloadFolderIsCreatedWrittenAndTaken) {
  std::string root = g_env->home_->root;
  std::string before = GetDownloadDir();
  // Several levels of this path are not there yet and one name holds a space, so saving has to
  // create the parents too and keep the path in one piece.
  std::string target = root + "/Media/New folder/Downloads";
  std::vector<Box> boxes = Drive([] { RunMainSettingDlg(nullptr); }, [&](SHostDialog& d) {
    // The dialog is registered with the window manager while it runs and gone from there
    // afterwards (checked below). Worker threads find it through this pointer, so a stale value
    // would send their messages to a dead window.
    EXPECT_EQ(CZuWndMgr::GetInstance()->GetMainSettingDlg(), static_cast<void*>(&d));
    EXPECT_EQ(Text(&d, L"edit_setting_base_download_path"), CharToCStringW(before.c_str(), 1).GetString());
    SWindow* edit = d.FindChildByName(L"edit_setting_base_download_path");
    edit->SetWindowTextW(CharToCStringW(target.c_str(), 1));
    t::Click(d.FindChildByName(L"btn_setting_ok"));
    Shot(&d, "settings_base");
    // The OK button stores the folder without closing the dialog, which is why the cancel button
    // is clicked next to end it.
    EXPECT_TRUE(d.IsInModal()) << "the dialog stays open";
    t::Click(d.FindChildByName(L"btn_setting_cancel"));
  });
  EXPECT_EQ(CZuWndMgr::GetInstance()->GetMainSettingDlg(), nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Set the path successfully!");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(devtest::ReadAll(std::string(GetConfigDir()) + "/download-path"), target);  // no line break
  // The new folder counts at once, in the running program; the reload below then shows that the
  // file alone is enough to restore it.
  EXPECT_EQ(std::string(GetDownloadDir()), target);
  // The next start reads it again.
  ASSERT_TRUE(InitDownloadPath());
  EXPECT_EQ(std::string(GetDownloadDir()), target);
}

TEST(SettingsDialog, BrowsingFillsTheFolderWithoutStoringIt) {
  std::string file = std::string(GetConfigDir()) + "/download-path";
  // The content is compared with what was there before, not with a fixed text, because earlier
  // tests may have stored a folder of their own.
  std::string kept = devtest::ReadAll(file);
  SFileDialogRequest seen;
  // Stands in for the folder chooser: `paths` is its output, true means something was chosen and
  // false means the user cancelled. The request is copied to `seen` so its kind can be checked
  // after the dialog is gone.
  SetFileDialogHook([&](const SFileDialogRequest& r, std::vector<SStringW>& paths) {
    seen = r;
    paths = {L"/srv/media"};
    return true;
  });
  std::wstring shown, afterCancel;
  Drive([] { RunMainSettingDlg(nullptr); }, [&](SHostDialog& d) {
    t::Click(d.FindChildByName(L"btn_setting_base_download_path"));
    shown = Text(&d, L"edit_setting_base_download_path");
    // The hook is replaced while the dialog is still open, so the second click meets a cancelled
    // chooser and must leave the text of the first choice as it is.
    SetFileDialogHook([](const SFileDialogRequest&, std::vector<SStringW>&) { return false; });  // cancelled
    t::Click(d.FindChildByName(L"btn_setting_base_download_path"));
    afterCancel = Text(&d, L"edit_setting_base_download_path");
    d.EndDialog(IDCANCEL);
  });
  SetFileDialogHook(nullptr);
  EXPECT_EQ(seen.kind, SFileDialogRequest::Folder);
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // the chosen folder and allows something after it.
  EXPECT_EQ(shown.rfind(L"/srv/media", 0), 0u);
  EXPECT_EQ(afterCancel, shown);
  EXPECT_EQ(devtest::ReadAll(file), kept) << "nothing is stored before Save";
}

TEST(SettingsDialog, AFolderThatCannotBeUsedIsReportedAndNothingChanges) {
  std::string root = g_env->home_->root;
  // A regular file in the place of a parent folder makes creation fail for any user. Missing
  // permissions would not do, as they do not stop root.
  std::string blocker = root + "/not-a-folder";
  devtest::WriteAll(blocker, "x");
  std::string file = std::string(GetConfigDir()) + "/download-path";
  std::string kept = devtest::ReadAll(file), keptDir = GetDownloadDir();
  // One case for each refusal: a parent that is a file, a path that does not start at the root,
  // and a path of 301 characters.
  struct Case {
    std::string folder;
    const wchar_t* reason;
  } cases[] = {
      {blocker + "/inside", L"The folder cannot be created."},
      {"relative/folder", L"The folder must be a full path."},
      {"/" + std::string(300, 'a'), L"The folder path is too long."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<Box> boxes = Drive([] { RunMainSettingDlg(nullptr); }, [&](SHostDialog& d) {
      d.FindChildByName(L"edit_setting_base_download_path")->SetWindowTextW(CharToCStringW(c.folder.c_str(), 1));
      t::Click(d.FindChildByName(L"btn_setting_ok"));
      d.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(boxes.size(), 1u);
    // Only a part of the text is compared, as the box may put other words around the reason. The
    // next check makes sure that no success is claimed in the same box.
    EXPECT_NE(boxes[0].text.find(c.reason), std::wstring::npos);
    EXPECT_EQ(boxes[0].text.find(L"successfully"), std::wstring::npos);
    EXPECT_EQ(devtest::ReadAll(file), kept);
    EXPECT_EQ(std::string(GetDownloadDir()), keptDir);
  }
  // An empty folder text does nothing at all.
  std::vector<Box> boxes = Drive([] { RunMainSettingDlg(nullptr); }, [&](SHostDialog& d) {
    // Blanks alone count as empty: no box appears, neither an error nor a success.
    d.FindChildByName(L"edit_setting_base_download_path")->SetWindowTextW(L"  ");
    t::Click(d.FindChildByName(L"btn_setting_ok"));
    d.EndDialog(IDCANCEL);
  });
  EXPECT_TRUE(boxes.empty());
}

TEST(SettingsDialog, ClearingTheCacheTakesOnlyItsOwnFiles) {
  // A documents folder below ~/.cache: every full path holds ".cache".
  std::string cache = g_env->home_->root + "/.cache/docs/Vostrel-cache";
  std::string outside = g_env->home_->root + "/outside.pdf";
  fs::create_directories(cache + "/UploadingThu");
  // Nine files, of which four go. The names are picked so that a looser rule would be caught:
  // lang.txt and the thumbnail share their ending with deleted files, and photo.jpg would go too
  // if ".cache" were looked for in the full path instead of the file name.
  for (const char* n : {"video.cache", "nasmessage.txt", "lang.txt", "file.db", "shared.db", "a.pdf", "b.txt",
                        "photo.jpg", "UploadingThu/thumbnail_x.txt"})
    devtest::WriteAll(cache + "/" + n, "data");
  // On POSIX systems deleting a file needs write permission on its folder, not on the file, so the
  // read-only mode must not count as a failure.
  chmod((cache + "/b.txt").c_str(), 0444);  // read-only: deleted too
  devtest::WriteAll(outside, "keep me");
  // The link's name ends like a.pdf, which is deleted. Both the link and the file it points to
  // have to be there afterwards.
  fs::create_symlink(outside, cache + "/link.pdf");  // a link is never followed
  std::vector<std::string> failed;
  // The return value is the number of files deleted: video.cache, nasmessage.txt, a.pdf and b.txt
  // make 4.
  EXPECT_EQ(ClearCacheFolder(cache.c_str(), &failed), 4);
  EXPECT_TRUE(failed.empty());
  for (const char* gone : {"video.cache", "nasmessage.txt", "a.pdf", "b.txt"})
    EXPECT_FALSE(fs::exists(cache + "/" + gone)) << gone;
  for (const char* kept : {"lang.txt", "file.db", "shared.db", "photo.jpg", "UploadingThu/thumbnail_x.txt"})
    EXPECT_TRUE(fs::exists(cache + "/" + kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(cache + "/link.pdf"));
  EXPECT_EQ(devtest::ReadAll(outside), "keep me");
  // -1 says that the folder could not be worked on, which is different from 0 for a folder with
  // nothing to delete.
  EXPECT_EQ(ClearCacheFolder((g_env->home_->root + "/no-such-folder").c_str(), &failed), -1);
  // A link in place of the cache folder is not entered.
  fs::create_directory_symlink(cache, g_env->home_->root + "/cache-link");
  EXPECT_EQ(ClearCacheFolder((g_env->home_->root + "/cache-link").c_str(), &failed), -1);
  EXPECT_TRUE(fs::exists(cache + "/lang.txt"));
}

TEST(SettingsDialog, TheCacheButtonReportsSuccessInTheUiLanguage) {
  std::string cache = GetCacheDir();
  devtest::WriteAll(cache + "/video.cache", "v");
  devtest::WriteAll(cache + "/lang.txt", "en");
  UseLanguage(1);
  std::vector<Box> boxes = Drive([] { RunMainSettingDlg(nullptr); }, [&](SHostDialog& d) {
    t::Click(d.FindChildByName(L"btn_setting_base_clear_cache"));
    Shot(&d, "settings_base_cn");
    d.EndDialog(IDCANCEL);
  });
  // Switched back before the first assertion: a failing ASSERT leaves the test at once, and the
  // tests after it would then run with Chinese texts.
  UseLanguage(2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"本地缓存文件清除成功！");
  EXPECT_EQ(boxes[0].caption, L"提示");
  EXPECT_FALSE(fs::exists(cache + "/video.cache"));
  EXPECT_TRUE(fs::exists(cache + "/lang.txt"));
}

TEST(SettingsDialog, SharedUsersPageListsTheOwnersOfTheLocalCopy) {
  {
    // The builder sits in a block of its own, so it is destroyed before the dialog opens the same
    // file.
    DbBuilder db(std::string(GetCacheDir()) + "/shared.db");
    // Rows are added oldest first. Read from the newest back, the owners are <b>x|y</b>, u1, u4,
    // u1, u2, u3. Leaving out u4, whose file is in the trash, and the second u1 gives the four
    // names expected below.
    db.Add("/Ftp/u3/MyFiles/Image/old.jpg", 0, "normal", "u3");
    db.Add("/Ftp/u2/MyFiles/Doc/b.txt", 0, "normal", "u2");
    db.Add("/Ftp/u1/MyFiles/Video/a.mp4", 0, "normal", "u1");
    db.Add("/Ftp/u4/MyFiles/Video/gone.mp4", 0, "inTrash", "u4");
    db.Add("/Ftp/u1/MyFiles/Video/newest.mp4", 0, "normal", "u1");
    // This owner's name holds markup and a separator sign; it has to come through the database and
    // the list character for character.
    db.Add("/Ftp/<b>x|y</b>/MyFiles/Doc/c.txt", 0, "normal", "<b>x|y</b>");
  }
  std::vector<std::wstring> shown;
  Drive([] { RunMainSettingDlg(nullptr); }, [&](SHostDialog& d) {
    t::Click(d.FindChildByID(kSettingTabShare));
    auto* tab = d.FindChildByName2<STabCtrl>(L"tab_setting_file");
    EXPECT_EQ(tab->GetCurSel(), 1);
    t::Pump();
    Shot(&d, "settings_shared_users");
    auto* lv = d.FindChildByName2<SMCListView>(L"setting_share_user_list_view");
    auto* a = dynamic_cast<CShareUserListAdapter*>(lv->GetAdapter());
    // ASSERT leaves only this lambda, not the test. `shown` then stays empty and the comparison at
    // the end fails as well.
    ASSERT_TRUE(a);
    for (const auto& u : a->GetItems()) shown.push_back(u.userId.GetString());
    t::Click(d.FindChildByID(kSettingTabBase));
    EXPECT_EQ(tab->GetCurSel(), 0);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(shown, (std::vector<std::wstring>{L"<b>x|y</b>", L"u1", L"u2", L"u3"}));
}

TEST(SettingsDialog, SharedDbComesFromTheFileListModelsPathAndNeverBesideATransfer) {
  // Records what is written to the tunnel. Take returns the records and empties the log, so each
  // call sees only what was written since the one before.
  devtest::WriteLog writes;
  zup2p_if_reset();
  EXPECT_FALSE(StartSharedDbFetch(nullptr)) << "nobody signed in";
  zup2p_if_set_idevice("ZV000001", "alice", "alice-pass", "alice@example.com");
  EXPECT_FALSE(StartSharedDbFetch(nullptr)) << "the box cannot be reached";
  // A fetch needs a signed-in user and a reachable box. The two refusals above each lack one of
  // these; from here on both hold.
  zup2p_if_on_alive(ZUP2P_ALIVE);
  zup2p_if_set_logged_in(1);
  writes.Take();
  // Without a kept folder the path starts from the default one for the user; otherwise the kept
  // folder is used as it stands. The "/../SHARED" step is not resolved here, so the comparison is
  // with the literal text.
  struct Case {
    const char* keptDir;
    std::string remote;
  } cases[] = {
      {nullptr, "/sda1/Ftp/DB/alice/../SHARED/shared.db"},
      {"/sda2/Ftp/DB/alice", "/sda2/Ftp/DB/alice/../SHARED/shared.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    EXPECT_EQ(SharedDbRemotePath(c.keptDir, "alice"), c.remote);
    // While another owner's transfer runs, the fetch waits its turn and
    // starts when that transfer ends.
    TransferRequest other;
    other.owner = XFER_OWNER_DOWNLOAD_QUEUE;
    other.remote = "/sda1/Ftp/alice/MyFiles/clip.mp4";
    other.local = GetCacheDir() + std::string("clip.mp4");
    ASSERT_NE(transfer_start(other), 0u);
    writes.Take();
    // True means that the fetch was accepted, not that it is running: the other transfer still
    // holds the channel, so the log stays empty.
    ASSERT_TRUE(StartSharedDbFetch(c.keptDir));
    EXPECT_TRUE(writes.Take().empty()) << "started beside a running transfer";
    // The success status of clip.mp4 ends the running transfer, and handling it sends the waiting
    // request: exactly one write, with "/mnt" put before the remote path.
    zup2p_if_on_file_status("zup2p_cmd_file_status|clip.mp4|262144|" TRANSFER_STATE_SUCCESS "|100|2|128");
    auto w = writes.Take();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find("zup2p_cmd_file_get/mnt" + c.remote), std::string::npos) << w[0];
    // Ends the fetch as well; otherwise the next case would begin with a transfer still running.
    zup2p_if_on_file_status("zup2p_cmd_file_status|shared.db|4096|" TRANSFER_STATE_SUCCESS "|100|1|4");
  }
  // The transfer state and the tunnel state are shared by the whole program, so both are cleared
  // for the tests that follow.
  transfer_owner_reset();
  zup2p_if_reset();
}

TEST(SettingsDialog, HomeFolderResultFromAWorkerIsShownAfterTheSendReturns) {
  // The box may only come once the worker's send has returned: while it is
  // shown, the worker must be able to finish (it would wait forever for a
  // box shown inside the handler).
  std::mutex m;
  std::condition_variable cv;
  bool returned = false;
  std::vector<Box> boxes;
  bool returnedBeforeBox = false;
  // Drive is not used here, because its message box branch closes the box at once. This one first
  // has to wait and see whether the worker gets on while the box is open.
  SetModalHook([&](SHostDialog& d) {
    if (IsMessageBox(d)) {
      std::unique_lock<std::mutex> lk(m);
      // The wait is bounded: if the worker were still stuck in its send, `returned` would stay
      // false and the test would fail after ten seconds instead of hanging. The predicate also
      // covers a worker that had finished before the wait began.
      returnedBeforeBox = cv.wait_for(lk, std::chrono::seconds(10), [&] { return returned; });
      boxes.push_back(ReadBox(d));
      d.EndDialog(IDOK);
      return;
    }
    std::thread worker([&] {
      // Sent from a second thread, as a worker would do it. `returned` is set only after the send
      // is back, so it proves that the handler did not keep the sender waiting.
      CZuWndMgr::SendTextMessage(CZuWndMgr::GetInstance()->GetMainSettingDlg(), WM_USER + 12, "1");
      std::lock_guard<std::mutex> lk(m);
      returned = true;
      cv.notify_all();
    });
    // The window's thread has to keep handling messages here, first for the worker's send and then
    // for the message that brings up the box.
    t::PumpUntil([&] { return !boxes.empty(); });
    // Joined before the lambda ends: destroying a std::thread that is still joinable terminates
    // the program.
    worker.join();
    d.EndDialog(IDOK);
  });
  RunMainSettingDlg(nullptr);
  SetModalHook(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(returnedBeforeBox) << "the worker never waits for the message box";
  EXPECT_EQ(boxes[0].text, L"Set the path successfully!");

  // "0" (refused) says so; an empty text shows nothing.
  boxes = Drive([] { RunMainSettingDlg(nullptr); }, [&](SHostDialog& d) {
    CZuWndMgr::SendTextMessage(CZuWndMgr::GetInstance()->GetMainSettingDlg(), WM_USER + 12, "0");
    CZuWndMgr::SendTextMessage(CZuWndMgr::GetInstance()->GetMainSettingDlg(), WM_USER + 12, "");
    t::Pump();  // the posted messages run
    t::Pump();
    d.EndDialog(IDOK);
  });
  // Two messages went out but only one box may come, the one for "0".
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"The storage folder could not be set.");
}

// ---- version dialog ------------------------------------------------------------------

TEST(VersionDialog, WordsByModeAndLanguage) {
  // Mode 1 words the version as the software's and mode 0 as the firmware's. Language 4 has no
  // words for mode 1 and shows the bare number; an empty version leaves the words alone.
  struct Case {
    int language, mode;
    const wchar_t* version;
    const wchar_t* shown;
  } cases[] = {
      {2, 1, L"1.0.3.7", L"Software Version 1.0.3.7"},
      {1, 1, L"1.0.3.7", L"当前版本1.0.3.7"},
      {3, 1, L"1.0.3.7", L"目前軟體版本1.0.3.7"},
      {4, 1, L"1.0.3.7", L"1.0.3.7"},
      {2, 0, L"ZV-1.2.3", L"Firmware Version ZV-1.2.3"},
      {1, 0, L"", L"当前固件版本"},
      {2, 0, L"", L"Firmware Version "},
  };
  for (const auto& c : cases) {
    UseLanguage(c.language);
    std::wstring seen;
    INT_PTR r = 0;
    Drive([&] { r = RunMainVersionDlg(nullptr, c.mode, c.version); }, [&](SHostDialog& d) {
      seen = Text(&d, L"version_info");
      if (c.language == 2 && c.mode == 1) Shot(&d, "version_software");
      // The OK button itself is clicked, not EndDialog called, so the IDOK checked below is the
      // button's own result.
      t::Click(d.FindChildByID(IDOK));
    });
    EXPECT_EQ(seen, c.shown);
    EXPECT_EQ(r, IDOK);
  }
  UseLanguage(2);
}

// ---- FTP/Samba page ------------------------------------------------------------------

using PageHost = FtpSambaPageHost;

// Gives each test a fresh page in a host window, a signed-in user and a reachable box. Replies are
// fed straight into the page and its requests are read back from `writes`, so no box takes part.
// The page starts with the Samba pane visible and FTP switched on.
struct FtpSambaPage : ::testing::Test {
  void SetUp() override {
    t::AddResource(L"LAYOUT", L"XML_TEST_MAIN", FtpSambaHostLayout());
    host = t::ShowHost<PageHost>(L"LAYOUT:XML_TEST_MAIN");
    ASSERT_TRUE(host);
    auto* tab = host->FindChildByName2<STabCtrl>(L"tab_file");
    // The page is built into the second tab before the host is set as its owner; without an owner
    // its actions do nothing, as the last test shows.
    ASSERT_TRUE(host->page.BuildPage(tab->GetItem(1)));
    host->page.SetMainDlg(host.get());
    zup2p_if_reset();
    zup2p_if_set_idevice("ZV000001", "alice", "alice-pass", "alice@example.com");
    zup2p_if_on_alive(ZUP2P_ALIVE);  // requests go to the tunnel, whose writes are recorded
    // Drops what the set-up itself may have written, so a test sees only its own requests.
    writes.Take();
  }
  void TearDown() override {
    // A failed ASSERT can leave a test while its hook still refers to the test's local variables,
    // so the hook is taken away here in any case.
    SetModalHook(nullptr);
    zup2p_if_reset();
  }
  SWindow* W(const wchar_t* name) { return host->FindChildByName(name); }
  std::wstring Skin(const wchar_t* name) { return W(name)->GetAttribute(L"skin").GetString(); }
  bool Visible(const wchar_t* name) { return W(name)->IsVisible(FALSE) != FALSE; }
  void Type(const wchar_t* ftp, const wchar_t* samba) {
    W(L"edit_tool_ftp_password")->SetWindowTextW(ftp);
    W(L"edit_tool_smaba_password")->SetWindowTextW(samba);
  }
  // Clicks `button` and returns the boxes shown meanwhile.
  std::vector<Box> ClickAndRecord(const wchar_t* button) {
    // Records only what opens during the click. A notice that the page puts off until later comes
    // after the hook is gone, so tests that expect one set a hook of their own.
    std::vector<Box> boxes;
    SetModalHook([&](SHostDialog& d) {
      boxes.push_back(ReadBox(d));
      d.EndDialog(IDOK);
    });
    t::Click(W(button));
    SetModalHook(nullptr);
    return boxes;
  }
  // Returns the apply requests written since the last call; other traffic is dropped along with
  // them. White space is taken out so that tests can look for "ftp_enabled":"1" however the JSON
  // was laid out, which also means that blanks inside values are lost.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (auto& w : writes.Take())
      if (w.find("ftp_enabled") != std::string::npos) {
        std::string compact;
        for (char ch : w)
          if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') compact += ch;
        out.push_back(compact);
      }
    return out;
  }
  // Builds a status reply by joining strings without escaping, so the arguments must not hold
  // quotes or backslashes. The switches are passed as text, which lets a test send "true" where
  // the page expects "1".
  static std::string Status(const std::string& ftpOn, const std::string& ftpPw, const std::string& sambaOn,
                            const std::string& sambaPw, const std::string& status = "normal") {
    return "{\"hdd_status\":\"" + status + "\",\"fw_version\":\"ZV-1.2.3\",\"ip_addr\":\"192.168.1.20\","
           "\"ftp_enabled\":\"" + ftpOn + "\",\"ftp_passwd\":\"" + ftpPw + "\",\"samba_enabled\":\"" + sambaOn +
           "\",\"samba_passwd\":\"" + sambaPw + "\"}";
  }
  std::unique_ptr<PageHost> host;
  devtest::WriteLog writes;
};

TEST_F(FtpSambaPage, PasswordsAreCheckedBeforeAnythingIsSent) {
  // The short ones have five characters. The others have at least six, so they pass the length
  // check and are refused for a single sign: an underscore, a blank, a bar or markup. The accepted
  // case must stay last, because it leaves an apply pending and the refused ones check that none
  // is.
  struct Case {
    const wchar_t* ftp;
    const wchar_t* samba;
    const wchar_t* message;  // null: accepted
  } cases[] = {
      {L"abcde", L"samba123", L"FTP password length cannot be less than 6!"},
      {L"abc_12", L"samba123", L"FTP password contains uppercase and lowercase letters or numbers!"},
      {L"abc 12", L"samba123", L"FTP password contains uppercase and lowercase letters or numbers!"},
      {L"ftp123", L"samb1", L"SAMBA password length cannot be less than 6!"},
      {L"ftp123", L"sam|ba1", L"SAMBA password contains uppercase and lowercase letters or numbers!"},
      {L"ftp123", L"<b>x</b>", L"SAMBA password contains uppercase and lowercase letters or numbers!"},
      {L"Ftp1234", L"Samba99", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << CStringWToChar(c.ftp, 1).GetString() << " / "
                                    << CStringWToChar(c.samba, 1).GetString());
    Type(c.ftp, c.samba);
    std::vector<Box> boxes = ClickAndRecord(L"btn_ftp_apply");
    std::vector<std::string> sent = Sent();
    if (c.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_EQ(boxes[0].caption, L"Tips");
      EXPECT_TRUE(sent.empty());
      EXPECT_FALSE(host->page.SetPending());
      EXPECT_TRUE(Visible(L"window_navi_sambaftp"));
    } else {
      EXPECT_TRUE(boxes.empty());
      ASSERT_EQ(sent.size(), 1u);
      // No status has come in yet, so the "1" is the page's starting value for the FTP switch.
      EXPECT_NE(sent[0].find("\"ftp_enabled\":\"1\""), std::string::npos) << sent[0];
      EXPECT_NE(sent[0].find("Samba99"), std::string::npos);
      EXPECT_TRUE(host->page.SetPending());
      EXPECT_TRUE(Visible(L"window_navi_wait"));
      EXPECT_FALSE(Visible(L"window_navi_ftp"));
      EXPECT_FALSE(Visible(L"window_navi_sambaftp"));
      // The timer is armed by the host after the page's apply, whatever the page answered, so it
      // says nothing about acceptance and is looked at only here.
      EXPECT_TRUE(host->HasTimer(CFtpSambaSettings::kStatusTimerId));
    }
  }
  // Over 255 characters: refused.
  Type(std::wstring(256, L'a').c_str(), L"samba123");
  // 256 characters are one more than allowed. The FTP password is refused although the Samba
  // button was clicked: both buttons apply the whole page.
  EXPECT_EQ(ClickAndRecord(L"btn_smaba_apply").size(), 1u);
}

TEST_F(FtpSambaPage, TheConfirmingReplyShowsSuccessAfterTheHandlerReturned) {
  // The switch starts on, so one click turns it off; the request below must then carry "0".
  t::Click(W(L"btn_ftp_switch"));  // FTP off
  EXPECT_EQ(host->page.FtpEnabled(), 0);
  EXPECT_EQ(Skin(L"btn_ftp_switch"), L"skin_tool_switch_off");
  Type(L"ftp123", L"samba123");
  ASSERT_TRUE(ClickAndRecord(L"btn_ftp_apply").empty());
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("\"ftp_enabled\":\"0\""), std::string::npos) << sent[0];

  std::vector<Box> boxes;
  // Set before the reply is handed in, so that a box opened too early, inside the handler, would
  // be recorded and caught by the check right after it.
  SetModalHook([&](SHostDialog& d) {
    boxes.push_back(ReadBox(d));
    d.EndDialog(IDOK);
  });
  std::string reply = Status("0", "ftp123", "1", "samba123");
  host->page.OnReceiveFtpSambaParam(reply.c_str());
  EXPECT_TRUE(boxes.empty()) << "no box inside the reply's handler";
  EXPECT_FALSE(host->page.SetPending());
  EXPECT_FALSE(Visible(L"window_navi_wait"));
  EXPECT_TRUE(Visible(L"window_navi_ftp"));
  // The notice is only put aside by the handler and comes up once messages are handled, as the
  // reply's sender must not wait for the user to close a box.
  ASSERT_TRUE(t::PumpUntil([&] { return !boxes.empty(); }));
  SetModalHook(nullptr);
  EXPECT_EQ(boxes[0].text, L"Configuration successful!\n\n");
  EXPECT_EQ(boxes[0].caption, L"");
  EXPECT_EQ(Text(host.get(), L"txt_tool_ftp_lan"), L"ftp://192.168.1.20");
  EXPECT_EQ(Text(host.get(), L"txt_tool_smaba_lan"), L"\\\\192.168.1.20");
  EXPECT_EQ(Skin(L"btn_ftp_switch"), L"skin_tool_switch_off");

  // The next status reply with FTP on (after the one timer 10 asks for)
  // turns the switch back on; "true" is not "1"; no box without a pending
  // apply.
  host->page.OnStatusAsked();
  // The values differ from those just applied. They are taken only because OnStatusAsked came
  // first; without it the page would treat the reply as an old one.
  host->page.OnReceiveFtpSambaParam(Status("1", "ftp123", "true", "samba123").c_str());
  EXPECT_EQ(host->page.FtpEnabled(), 1);
  EXPECT_EQ(Skin(L"btn_ftp_switch"), L"skin_tool_switch_on");
  EXPECT_EQ(host->page.SambaEnabled(), 0);
  EXPECT_EQ(Skin(L"btn_smaba_switch"), L"skin_tool_switch_off");
  EXPECT_TRUE(host->page.PendingNotice().IsEmpty());
}

TEST_F(FtpSambaPage, AFailedOrGarbledReplyKeepsThePageAndSaysSo) {
  // Gives the page good values to fall back on; the first three bad replies must leave them in
  // place.
  host->page.OnReceiveFtpSambaParam(Status("1", "ftpkept1", "1", "sambakept1").c_str());
  // In order: a failure, text that is no JSON, valid JSON without the switch and password fields,
  // and a complete reply with other passwords than the ones typed. The third names a different
  // address, so taking over even a part of it would show in the LAN text.
  const std::string bad[] = {
      "{\"hdd_status\":\"fail\"}",
      "not json at all",
      "{\"hdd_status\":\"normal\",\"ip_addr\":\"10.0.0.9\"}",
      Status("1", "other123", "1", "other456"),  // not what was asked
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(bad[i]);
    Type(L"new12345", L"new67890");
    ASSERT_TRUE(ClickAndRecord(L"btn_ftp_apply").empty());
    ASSERT_TRUE(host->page.SetPending());
    if (i == 3) host->page.OnStatusAsked();  // other values count once the status asked after the apply is out
    host->page.OnReceiveFtpSambaParam(bad[i].c_str());
    EXPECT_FALSE(host->page.SetPending());
    EXPECT_FALSE(Visible(L"window_navi_wait"));
    EXPECT_EQ(std::wstring(host->page.PendingNotice()), L"The box did not confirm the FTP and Samba settings.");
    std::vector<Box> boxes;
    SetModalHook([&](SHostDialog& d) {
      boxes.push_back(ReadBox(d));
      d.EndDialog(IDOK);
    });
    host->page.ShowPendingNotice();  // as the page's timer would
    SetModalHook(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Tips");
    // The first three replies are unusable, so the old values stay. The fourth is a proper answer
    // to a later question: the apply counts as not confirmed, but the box's own values are shown.
    if (i < 3) {
      // The page still shows the box's last good values, never both off and empty.
      EXPECT_EQ(host->page.FtpEnabled(), 1);
      EXPECT_EQ(host->page.SambaEnabled(), 1);
      EXPECT_EQ(Text(host.get(), L"txt_tool_ftp_lan"), L"ftp://192.168.1.20");
    } else {
      EXPECT_EQ(Text(host.get(), L"edit_tool_ftp_password"), L"other123");
    }
  }
  Sent();
}

// A status reply asked before the apply can come after it (on the LAN each
// request has a connection of its own): its old values are no answer to the
// apply and change nothing, before the confirmation or after it; the box's
// answer to the apply, or the status that timer 10 asks for, decides.
TEST_F(FtpSambaPage, AReplyAskedBeforeTheApplyIsLeftAside) {
  // `before` is the box's state ahead of the apply and `asked` is exactly what the apply requests:
  // the FTP side unchanged, Samba off with a new password.
  const std::string before = Status("1", "ftpkept1", "1", "sambakept1");
  const std::string asked = Status("1", "ftpkept1", "0", "Samba2026");
  // The same confirming values count whether they come as the answer to the apply or to the
  // timer's question. Old values count only after that question, and then they mean that the box
  // did not take the change, so Samba shows as on again.
  struct Case {
    bool statusAsked;  // timer 10 asked before the deciding reply
    std::string deciding;
    const wchar_t* notice;
    int sambaShown;
  } cases[] = {
      {false, asked, L"Configuration successful!\n\n", 0},
      {true, asked, L"Configuration successful!\n\n", 0},
      {true, before, L"The box did not confirm the FTP and Samba settings.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deciding);
    host->page.OnStatusAsked();  // (the last case's timer 10)
    // Brings Samba back to on with the old passwords, so that the click below turns it off in each
    // round.
    host->page.OnReceiveFtpSambaParam(before.c_str());
    t::Click(W(L"btn_smaba_switch"));  // Samba off
    Type(L"ftpkept1", L"Samba2026");
    ASSERT_TRUE(ClickAndRecord(L"btn_smaba_apply").empty());
    // The reply to the status asked when the view opened, still on its way.
    host->page.OnReceiveFtpSambaParam(before.c_str());
    EXPECT_TRUE(host->page.SetPending());
    EXPECT_TRUE(host->page.PendingNotice().IsEmpty());
    EXPECT_TRUE(Visible(L"window_navi_wait"));
    EXPECT_EQ(host->page.SambaEnabled(), 0) << "the old values are not taken";
    // Up to here `before` was left aside. Once the status has been asked after the apply, the very
    // same reply would decide.
    if (c.statusAsked) host->page.OnStatusAsked();
    host->page.OnReceiveFtpSambaParam(c.deciding.c_str());
    EXPECT_FALSE(host->page.SetPending());
    EXPECT_FALSE(Visible(L"window_navi_wait"));
    EXPECT_EQ(std::wstring(host->page.PendingNotice()), c.notice);
    EXPECT_EQ(host->page.SambaEnabled(), c.sambaShown);
    // Only closes the box; its text has already been checked through PendingNotice.
    SetModalHook([](SHostDialog& d) { d.EndDialog(IDOK); });
    host->page.ShowPendingNotice();  // as the page's timer would
    SetModalHook(nullptr);
    // An old reply overtaken by the confirmation is left aside too; the one
    // timer 10 asks for is the box's word.
    host->page.OnReceiveFtpSambaParam(before.c_str());
    // In the first case no status was asked after the apply, so the late reply changes nothing:
    // Samba stays 0 with Samba2026. In the other two it was asked, so the reply is taken: Samba is
    // 1 with sambakept1.
    EXPECT_EQ(host->page.SambaEnabled(), c.statusAsked ? 1 : c.sambaShown);
    EXPECT_EQ(Text(host.get(), L"edit_tool_smaba_password"), c.statusAsked ? L"sambakept1" : L"Samba2026");
  }
  Sent();
}

TEST_F(FtpSambaPage, OpeningShowsTheSambaPaneAndSignOutResetsTheWait) {
  host->page.SelectFileTab();
  EXPECT_EQ(host->FindChildByName2<STabCtrl>(L"tab_file")->GetCurSel(), 1);
  EXPECT_FALSE(Visible(L"window_navi_ftp"));
  EXPECT_TRUE(Visible(L"window_navi_sambaftp"));
  EXPECT_EQ(Text(host.get(), L"txt_tool_ftp_account"), L"alice");
  EXPECT_EQ(Text(host.get(), L"txt_tool_smaba_account"), L"alice");
  // The font attribute is how the page marks the chosen one of its two tab buttons; the FTP button
  // gets the same value after its click below.
  EXPECT_EQ(std::wstring(W(L"btn_tool_smaba")->GetAttribute(L"font").GetString()), L"underline:1,bold:1,adding:-1");
  host->page.OnReceiveFtpSambaParam(Status("1", "ftp123", "0", "samba123").c_str());
  Shot(host.get(), "ftpsamba_samba");
  t::Click(W(L"btn_tool_ftp"));
  EXPECT_TRUE(Visible(L"window_navi_ftp"));
  EXPECT_EQ(std::wstring(W(L"btn_tool_ftp")->GetAttribute(L"font").GetString()), L"underline:1,bold:1,adding:-1");
  Shot(host.get(), "ftpsamba_ftp");

  Type(L"ftp123", L"samba123");
  ASSERT_TRUE(ClickAndRecord(L"btn_ftp_apply").empty());
  ASSERT_TRUE(host->page.SetPending());
  // Signing out ends the wait without a reply: the apply is no longer pending, the host's status
  // timer is stopped, and the pane from which the apply was made comes back.
  host->page.OnSignOut();
  EXPECT_FALSE(host->page.SetPending());
  EXPECT_FALSE(host->HasTimer(CFtpSambaSettings::kStatusTimerId));
  EXPECT_FALSE(Visible(L"window_navi_wait"));
  EXPECT_TRUE(Visible(L"window_navi_ftp"));
  // Without an owner nothing is touched.
  host->page.SetMainDlg(nullptr);
  // FTP was on in the last reply, so the unchanged 1 below shows that the click was ignored; with
  // an owner it would have become 0.
  host->page.ToggleFtpSwitch();
  EXPECT_EQ(host->page.FtpEnabled(), 1);
  EXPECT_FALSE(host->page.OnBtnApply());
}

}  // namespace
