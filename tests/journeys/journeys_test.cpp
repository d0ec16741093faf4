// The journeys of a user through the whole program, on this binary's road
// to the emulated box (the LAN or the tunnel): the program's own start-up,
// then only what a user does.  JOURNEY_SUITE names the road (LanJourneys,
// TunnelJourneys).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DevicesListDlg.h"
#include "Journey.h"
#include "LoginDlg.h"
#include "MainDlg.h"
#include "RememberedAccounts.h"
#include "STestHarness.h"
#include "SpaceDirSelDlg.h"
#include "TreeViewAdapter.h"
#include "TileAdapter.h"
#include "LanRouting.h"
#include "ZuCmd.h"
#include "ZuWndMgr.h"
#include "DownloadDlg.h"
#include "UploadDlg.h"

using namespace SOUI;
namespace t = SOUI::test;
using journey::Journey;
using journey::Nav;
using journey::Said;
using journey::TileOf;
using journey::kErin;
using journey::kFinn;
namespace fs = std::filesystem;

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

namespace {

bool IsRed(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 90 && GetBValue(c) < 90; }

// What the tile's picture shows in its middle.
COLORREF TileCentre(CMainDlg* w, SItemPanel* tile) {
  CRect rc = tile->FindChildByName(L"tile_item_img")->GetWindowRect();
  return t::PixelAt(w, rc.CenterPoint().x, rc.CenterPoint().y);
}

// Every view of the navigation bar, then My Space, a folder of more rows
// than a page, a search, and the pictures' thumbnails in their tiles.
TEST(JOURNEY_SUITE, EveryViewAPagedFolderASearchAndThumbnails) {
  Journey j(journey::TheRoad().Lan() ? "lan-browse" : "tunnel-browse");
  ASSERT_TRUE(j.Start());
  // erin's Doc gains a folder of more rows than a page (1000), her Image a
  // few red pictures.
  const std::string home = j.road().BoxDir() + "/root/sda1/Ftp/" + kErin.user + "/MyFiles";
  constexpr int kRows = 2300, kPictures = 6;
  fs::create_directories(home + "/Doc/Many");
  for (int i = 0; i < kRows; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/Doc/Many/row-%04d.txt", i);
    std::ofstream(home + name) << i;
  }
  ASSERT_EQ(system(("/usr/bin/convert -size 100x80 xc:'#E53935' png:'" + home + "/Image/red-0.png'").c_str()), 0);
  for (int i = 1; i < kPictures; ++i)
    fs::copy_file(home + "/Image/red-0.png", home + "/Image/red-" + std::to_string(i) + ".png");
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();

  // Every view; the private space asks for its password (cancelled).
  for (int id : {20000, 20001, 20002, 20003, 20004, 20013, 20006, 20007, 20012, 20008, 20009, 20010, 20011, 20005}) {
    SWindow* nav = Nav(w, id);
    ASSERT_TRUE(nav) << id;
    t::Click(nav);
    t::PumpUntil([] { return false; }, 200);
    ASSERT_TRUE(IsWindowVisible(w->m_hWnd)) << "view " << id;
  }
  EXPECT_EQ(w->m_currentViewType, 5);

  // The pictures: each tile on screen gets its thumbnail.
  t::Click(w->FindChildByID(20002));
  ASSERT_TRUE(t::PumpUntil([&] { return j.Listed().count(L"red-5.png") == 1; }, 60000)) << j.Listed().size();
  bool shown = t::PumpUntil(
      [&] {
        for (int i = 0; i < kPictures; ++i) {
          SItemPanel* tile = TileOf(w, W(("red-" + std::to_string(i) + ".png").c_str()).c_str());
          if (!tile || !IsRed(TileCentre(w, tile))) return false;
        }
        return true;
      },
      60000);
  j.Picture(w, "thumbnails");
  EXPECT_TRUE(shown) << "the red pictures' tiles show their thumbnails";

  // My Space, Doc, the large folder: page after page until every row.
  t::Click(Nav(w, 20005));
  ASSERT_TRUE(t::PumpUntil([&] { return TileOf(w, L"Doc") != nullptr; }, 30000));
  t::DoubleClick(TileOf(w, L"Doc"));
  ASSERT_TRUE(t::PumpUntil([&] { return TileOf(w, L"Many") != nullptr; }, 30000));
  t::DoubleClick(TileOf(w, L"Many"));
  ASSERT_TRUE(t::PumpUntil([&] { return w->m_treeViewSpace.GetCount() == kRows; }, 60000))
      << w->m_treeViewSpace.GetCount() << " of " << kRows;
  EXPECT_EQ(j.Listed().count(L"row-2299.txt"), 1u);
  j.Picture(w, "large_folder");

  // A search typed into the search box.
  t::TypeText(w->FindChildByName(L"edit_search_content"), L"row-12");
  t::Click(w->FindChildByName(L"btn_navi_search"));
  ASSERT_TRUE(t::PumpUntil([&] { return j.Listed().size() == 100; }, 30000)) << j.Listed().size();  // row-1200 to row-1299
  for (const std::wstring& n : j.Listed()) EXPECT_EQ(n.rfind(L"row-12", 0), 0u) << CStringWToChar(n.c_str(), 1).GetString();
  for (const auto& b : j.Boxes()) ADD_FAILURE() << "a message box: " << CStringWToChar(b.text.c_str(), 1).GetString();
}

}  // namespace

namespace {

// `n` bytes of every value, the same for the same seed.
std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Every regular file below `root`, by its path relative to it, with its bytes.
// The program may be writing there meanwhile (a ".part" renamed, a sidecar
// removed): a file gone between the listing and the look is left out, never
// an error.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code typeEc;
    if (it->is_regular_file(typeEc))
      files[it->path().lexically_relative(root).string()] = ReadFile(it->path().string());
  }
  return files;
}

void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The row panel of the download queue window showing `name`, or null.
SItemPanel* QueueRow(SHostWnd* queue, const wchar_t* name) {
  auto* lv = queue->FindChildByName2<SMCListView>(L"mclv_dlg_download_list_view");
  for (int i = 0; lv && lv->GetAdapter() && i < static_cast<int>(lv->GetAdapter()->getCount()); ++i)
    if (SItemPanel* p = lv->GetItemPanel(i))
      if (logintest::TextOf(p, L"txt_dlg_download_name") == name) return p;
  return nullptr;
}

// The names the download queue window shows.
std::string QueueNames(SHostWnd* queue) {
  std::string names;
  auto* lv = queue ? queue->FindChildByName2<SMCListView>(L"mclv_dlg_download_list_view") : nullptr;
  for (int i = 0; lv && lv->GetAdapter() && i < static_cast<int>(lv->GetAdapter()->getCount()); ++i)
    if (SItemPanel* p = lv->GetItemPanel(i))
      names += CStringWToChar(logintest::TextOf(p, L"txt_dlg_download_name").c_str(), 1).GetString() + std::string(" ");
  return names;
}

// A folder of the box downloaded into a folder picked in the folder dialog,
// its largest file paused and resumed in the download queue window; then
// files and a folder uploaded from the pickers into Doc; every file
// compared byte for byte, nothing written outside the chosen folders.
TEST(JOURNEY_SUITE, DownloadAFolderPauseAndResumeThenUploadFilesAndAFolder) {
  Journey j(journey::TheRoad().Lan() ? "lan-transfer" : "tunnel-transfer");
  ASSERT_TRUE(j.Start());
  const std::string home = j.road().BoxDir() + "/root/sda1/Ftp/" + kErin.user + "/MyFiles";
  const std::map<std::string, std::string> trip = {{"big.bin", Bytes(12 << 20, 1)},
                                                   {"a.bin", Bytes(200000, 2)},
                                                   {"Day1/b.bin", Bytes(50000, 3)},
                                                   {"Day1/notes.txt", "sunny\n"}};
  for (const auto& [rel, bytes] : trip) Write(home + "/Doc/Trip/" + rel, bytes);
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();
  t::Click(Nav(w, 20003));
  ASSERT_TRUE(t::PumpUntil([&] { return TileOf(w, L"Trip") != nullptr; }, 30000));

  // The folder, into a folder of the user's choice.
  const std::string chosen = j.dir() + "/home/Downloads/chosen";
  fs::create_directories(chosen);
  const auto before = Tree(j.dir() + "/home");
  t::Click(TileOf(w, L"Trip"));
  ASSERT_EQ(w->GetSelectList().size(), 1u) << "the click selects the folder";
  t::AnswerFileDialog({W(chosen.c_str())});
  // The download queue window (modal): the largest file paused half-way,
  // what arrived stays in its ".part" and grows no more; resumed, every
  // file arrives whole; then the window is closed.
  const std::string part = chosen + "/Trip/big.bin.part";
  bool sawQueue = false, pausedHalfWay = false, whole = false;
  std::string queueSaid;
  j.OnDialog([&](SHostDialog& queue) {
    sawQueue = true;
    if (!t::PumpUntil([&] { return QueueRow(&queue, L"big.bin") && fs::exists(part) && fs::file_size(part) > 0; },
                      60000)) {
      queueSaid = QueueNames(&queue);
      return queue.EndDialog(IDCANCEL);
    }
    t::Click(QueueRow(&queue, L"big.bin")->FindChildByName(L"btn_dlg_download_suspend"));
    t::PumpUntil([] { return false; }, 500);
    if (fs::exists(part)) {
      const auto paused = fs::file_size(part);
      t::PumpUntil([] { return false; }, 800);
      pausedHalfWay = paused < trip.at("big.bin").size() && fs::file_size(part) == paused;
      j.Picture(&queue, "download_paused");
      t::Click(QueueRow(&queue, L"big.bin")->FindChildByName(L"btn_dlg_download_start"));
    }
    whole = t::PumpUntil([&] { return !fs::exists(part) && Tree(chosen + "/Trip") == trip; }, 120000);
    j.Picture(&queue, "download_done");
    t::Click(queue.FindChildByName(L"btn_close"));
    if (IsWindowVisible(queue.m_hWnd)) queue.EndDialog(IDCANCEL);
  });
  t::Click(w->FindChildByName(L"btn_tb_space_download"));
  j.OnDialog(nullptr);
  ASSERT_TRUE(sawQueue) << "no download queue window";
  EXPECT_TRUE(pausedHalfWay) << "paused while running, the part stays as it was";
  ASSERT_TRUE(whole) << Tree(chosen + "/Trip").size() << " files arrived; " << queueSaid;
  // Nothing else was written into the home but the chosen folder and the
  // program's own folders.
  for (const auto& [rel, bytes] : Tree(j.dir() + "/home"))
    if (!before.count(rel) && rel.rfind("Downloads/chosen/", 0) != 0 && rel.rfind("Documents/Vostrel", 0) != 0 &&
        rel.rfind(".config/", 0) != 0)
      ADD_FAILURE() << "written outside the chosen folder: " << rel;

  // Files and a folder picked on this computer, uploaded into Doc (a
  // folder brings the documents it holds there).
  const std::string local = j.dir() + "/local";
  const std::map<std::string, std::string> files = {{"up-1.bin", Bytes(300000, 4)}, {"up-2.txt", "two\n"}};
  const std::map<std::string, std::string> folder = {{"x.pdf", Bytes(70000, 5)}, {"y.txt", Bytes(9000, 6)}};
  for (const auto& [rel, bytes] : files) Write(local + "/" + rel, bytes);
  for (const auto& [rel, bytes] : folder) Write(j.dir() + "/pictures/Album/" + rel, bytes);
  auto filesOnBox = [&] {
    for (const auto& [rel, bytes] : files)
      if (ReadFile(home + "/Doc/" + rel) != bytes) return false;
    return true;
  };
  auto folderOnBox = [&] { return Tree(home + "/Doc/Album") == folder; };
  // The upload queue window (modal) runs until what it took is on the box,
  // then to its own end: only there does it have the box update the
  // user's database (the box's copy may not list an upload yet when its
  // bytes are there), so a refresh afterwards lists what was uploaded.
  bool queuesEnded = true;
  auto uploadQueue = [&](std::function<bool()> done, const char* picture) {
    j.OnDialog([&j, &queuesEnded, done, picture](SHostDialog& queue) {
      t::PumpUntil(done, 60000);
      j.Picture(&queue, picture);
      if (!t::PumpUntil([&] { return queue.IsEnded(); }, 60000)) {
        queuesEnded = false;
        t::Click(queue.FindChildByName(L"btn_close"));
      }
      if (!queue.IsEnded()) queue.EndDialog(IDCANCEL);
    });
  };
  uploadQueue(filesOnBox, "uploaded_files");
  t::AnswerFileDialog({W((local + "/up-1.bin").c_str()), W((local + "/up-2.txt").c_str())});
  t::Click(w->FindChildByName(L"btn_tb_space_upload"));
  EXPECT_TRUE(filesOnBox()) << "the files on the box";
  uploadQueue(folderOnBox, "uploaded_folder");
  t::AnswerFileDialog({W((j.dir() + "/pictures/Album").c_str())});
  t::Click(w->FindChildByName(L"btn_tb_space_upload_folder"));
  j.OnDialog(nullptr);
  std::string onBox;
  for (const auto& [rel, bytes] : Tree(home + "/Doc")) onBox += rel + " ";
  EXPECT_TRUE(folderOnBox()) << "in Doc on the box: " << onBox;
  EXPECT_TRUE(queuesEnded) << "an upload queue never came to its end";
  // Refreshed, the view lists the uploaded document.
  t::Click(w->FindChildByName(L"btn_navi_refresh"));
  EXPECT_TRUE(t::PumpUntil([&] { return j.Listed().count(L"up-2.txt") == 1; }, 60000));
  // The queues said they were done; nothing else was said.
  for (const auto& b : j.Boxes())
    if (b.text != L"Download completed！" && b.text != L"Upload Complete")
      ADD_FAILURE() << "a message box: " << CStringWToChar(b.text.c_str(), 1).GetString();
}

}  // namespace

namespace {

// Answers a dialog as a user does: what is typed into its edits, then OK
// (or the button named).
void Answer(SHostDialog& d, const std::vector<std::pair<const wchar_t*, std::wstring>>& typed,
            const wchar_t* button = nullptr) {
  for (const auto& [edit, text] : typed)
    if (SWindow* e = d.FindChildByName(edit)) {
      t::Click(e);
      t::TypeText(e, text.c_str());
    }
  t::Click(button ? d.FindChildByName(button) : d.FindChildByID(IDOK));
  if (!d.IsEnded()) d.EndDialog(IDCANCEL);
}

// The private space: its password set at the first visit, a picture moved
// in with the move command's folder dialog, locked by leaving, a wrong
// password refused, the right one shows the picture.
TEST(JOURNEY_SUITE, PrivateSpaceSetUnlockedAndUsed) {
  Journey j(journey::TheRoad().Lan() ? "lan-private" : "tunnel-private");
  ASSERT_TRUE(j.Start());
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();
  const std::wstring pin = L"419273";
  const std::string home = j.road().BoxDir() + "/root/sda1/Ftp/" + kErin.user;

  // First visit, once the box told whether it has a password: the
  // set-password dialog.
  // (Through the tunnel only the device list's timer asks the box for it
  // at sign-in, and not always before the list is hidden; the FTP and
  // Samba view asks too.)
  for (int visit = 0; visit < 4 && !t::PumpUntil([] { return g_encryptSpaceStatus >= 0; }, 10000); ++visit) {
    t::Click(Nav(w, 20009));
    t::Click(Nav(w, 20005));
  }
  ASSERT_EQ(g_encryptSpaceStatus, 0) << "the box never told its private-space status";
  j.OnDialog([&](SHostDialog& d) { Answer(d, {{L"input_pass", pin}, {L"input_pass2", pin}}); });
  t::Click(Nav(w, 20013));
  ASSERT_TRUE(Said(j, L"Configuration successful!\n\n")) << "status " << g_encryptSpaceStatus << ", boxes "
                                                           << j.Boxes().size();
  ASSERT_TRUE(t::PumpUntil([] { return g_encryptSpaceStatus == 1; }, 30000)) << "the box says it has a password";
  j.Picture(w, "private_empty");

  // A picture moved in (the space opens on its pictures): the move
  // dialog's private space entry.
  const std::wstring picture = L"first.png";
  t::Click(Nav(w, 20002));
  ASSERT_TRUE(t::PumpUntil([&] { return TileOf(w, picture.c_str()) != nullptr; }, 30000));
  t::Click(TileOf(w, picture.c_str()));
  bool chosen = false;
  j.OnDialog([&](SHostDialog& d) {
    auto* dirs = dynamic_cast<CSpaceDirSelDlg*>(&d);
    auto* tree = d.FindChildByName2<STreeView>(L"tree_view");
    if (dirs && tree && dirs->GetAdapter())
      for (HSTREEITEM h = dirs->GetAdapter()->GetRootItem(); h; h = dirs->GetAdapter()->GetNextSiblingItem(h))
        if (dirs->GetAdapter()->KeyOf(h) == L"private_file") {
          t::PumpUntil([&] { return tree->GetItemPanelOf(h) != nullptr; }, 2000);
          if (SItemPanel* p = tree->GetItemPanelOf(h)) chosen = t::Click(p);
        }
    j.Picture(&d, "move_into_private");
    Answer(d, {});
  });
  size_t before = j.Boxes().size();
  t::Click(w->FindChildByName(L"btn_tb_space_move"));
  ASSERT_TRUE(chosen) << "the folder dialog offers the private space";
  ASSERT_TRUE(Said(j, L"Move succeeded！", before));
  EXPECT_TRUE(t::PumpUntil([&] { return fs::exists(home + "/private_file/first.png"); }, 30000));
  EXPECT_FALSE(fs::exists(home + "/MyFiles/Image/first.png"));

  // Leaving locks it; a wrong password is refused, the right one opens it.
  t::Click(Nav(w, 20005));
  before = j.Boxes().size();
  j.OnDialog([&](SHostDialog& d) { Answer(d, {{L"input_pass", L"000000"}}); });
  t::Click(Nav(w, 20013));
  ASSERT_TRUE(Said(j, L"Password is incorrect, Please retry.", before));
  EXPECT_EQ(j.Listed().count(picture), 0u);
  t::Click(Nav(w, 20005));
  j.OnDialog([&](SHostDialog& d) { Answer(d, {{L"input_pass", pin}}); });
  t::Click(Nav(w, 20013));
  j.OnDialog(nullptr);
  bool listed = t::PumpUntil([&] { return j.Listed().count(picture) == 1; }, 60000);
  j.Picture(w, "private_unlocked");
  EXPECT_TRUE(listed) << j.Listed().size() << " rows, view " << w->m_currentViewType << ", unlocked "
                      << w->m_bPrivateUnlocked;
}

}  // namespace

namespace {

// Faults along the way: hostile names in the box's listing downloaded into
// a chosen folder (nothing lands outside it), a reply the box drops, the
// box's transfers cut in the middle of a file (on the LAN: the FTP
// sessions ended) and the file still arrives whole; the program runs on.
TEST(JOURNEY_SUITE, HostileNamesADroppedReplyAndTheBoxLostMidTransfer) {
  Journey j(journey::TheRoad().Lan() ? "lan-faults" : "tunnel-faults");
  ASSERT_TRUE(j.Start());
  const std::string home = j.road().BoxDir() + "/root/sda1/Ftp/" + kErin.user + "/MyFiles";
  const std::string big = Bytes(16 << 20, 9);
  Write(home + "/Doc/Odd/big.bin", big);
  for (const char* name : {"a|b.txt", "<b>bold<b>.txt", "line\nbreak.txt", "tab\tx.txt", "..dots.txt", "ok.txt"})
    Write(home + "/Doc/Odd/" + name, name);
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();

  // A reply dropped: the storage figures asked again later, the views work.
  ASSERT_TRUE(j.Fault(R"({"json": [{"match": "update_user_database", "action": "drop", "times": 1}]})"));
  t::Click(w->FindChildByName(L"btn_navi_refresh"));
  t::PumpUntil([] { return false; }, 1500);
  ASSERT_TRUE(IsWindowVisible(w->m_hWnd));
  ASSERT_TRUE(j.Fault("{}"));
  bool listed = false;
  for (int ask = 0; ask < 3 && !listed; ++ask) {  // the user asks again
    t::Click(w->FindChildByName(L"btn_navi_refresh"));
    t::Click(Nav(w, 20003));
    listed = t::PumpUntil([&] { return TileOf(w, L"Odd") != nullptr; }, 20000);
  }
  ASSERT_TRUE(listed) << "the views work after the drop";

  // The folder of hostile names into a chosen folder; its large file's
  // transfers cut half-way.
  const std::string chosen = j.dir() + "/home/Downloads/chosen";
  fs::create_directories(chosen);
  const auto before = Tree(j.dir());
  t::Click(TileOf(w, L"Odd"));
  t::AnswerFileDialog({W(chosen.c_str())});
  bool cut = false, whole = false;
  const std::string part = chosen + "/Odd/big.bin.part";
  j.OnDialog([&](SHostDialog& queue) {
    if (j.road().Lan() && t::PumpUntil([&] { return fs::exists(part) && fs::file_size(part) > (1 << 20); }, 60000))
      cut = j.Control("kill-ftp-sessions").rfind("FAILED", 0) != 0;
    whole = t::PumpUntil([&] { return ReadFile(chosen + "/Odd/big.bin") == big; }, 120000);
    j.Picture(&queue, "hostile_names");
    t::PumpUntil([] { return false; }, 1000);
    t::Click(queue.FindChildByName(L"btn_close"));
    if (IsWindowVisible(queue.m_hWnd)) queue.EndDialog(IDCANCEL);
  });
  t::Click(w->FindChildByName(L"btn_tb_space_download"));
  j.OnDialog(nullptr);
  if (j.road().Lan()) EXPECT_TRUE(cut) << "the box's FTP sessions ended mid-file";
  EXPECT_TRUE(whole) << "the large file arrives whole";
  // Whatever arrived is inside the chosen folder, each file as the box has it.
  for (const auto& [rel, bytes] : Tree(j.dir())) {
    if (before.count(rel)) continue;
    if (rel.rfind("home/Downloads/chosen/Odd/", 0) == 0) {
      std::string name = rel.substr(std::string("home/Downloads/chosen/Odd/").size());
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) continue;
      EXPECT_EQ(bytes, ReadFile(home + "/Doc/Odd/" + name)) << rel;
    } else if (rel.rfind("home/Documents/Vostrel", 0) != 0 && rel.rfind("home/.config/", 0) != 0 &&
               rel.rfind("box/", 0) != 0 && rel.rfind("run/", 0) != 0 && rel.rfind("home/Documents/journeys_", 0) != 0) {
      ADD_FAILURE() << "written outside the chosen folder: " << rel;
    }
  }
  // The program runs on: another view lists.
  t::Click(Nav(w, 20002));
  EXPECT_TRUE(t::PumpUntil([&] { return j.Listed().count(L"first.png") == 1; }, 30000));
}

}  // namespace

namespace {

// A local folder backed up: chosen in the backup settings with the folder
// picker, "Back up now", and the tree arrives below BackUp byte for byte.
TEST(JOURNEY_SUITE, BackUpALocalFolder) {
  Journey j(journey::TheRoad().Lan() ? "lan-backup" : "tunnel-backup");
  ASSERT_TRUE(j.Start());
  const std::string src = j.dir() + "/local/Photos";
  const std::map<std::string, std::string> files = {
      {"notes.txt", "notes\n"}, {"sub/b.bin", Bytes(300 << 10, 7)}, {"sub/deep/c.txt", Bytes(3000, 8)}};
  for (const auto& [rel, bytes] : files) Write(src + "/" + rel, bytes);
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();
  t::Click(Nav(w, 20008));
  t::Click(w->FindChildByName(L"btn_backup_setting"));
  t::AnswerFileDialog({W(src.c_str())});
  t::Click(w->FindChildByName(L"btn_backup_setting_path_local_add"));
  EXPECT_EQ(logintest::TextOf(w, L"edit_backup_setting_path_local").rfind(W(src.c_str()), 0), 0u)
      << CStringWToChar(logintest::TextOf(w, L"edit_backup_setting_path_local").c_str(), 1).GetString();
  t::Click(w->FindChildByName(L"btn_backup_task"));
  t::Click(w->FindChildByName(L"btn_backup_task_now"));
  const std::string box = j.road().BoxDir() + "/root/sda1/Ftp/" + kErin.user + "/MyFiles/BackUp/Photos";
  bool done = t::PumpUntil(
      [&] { return logintest::TextOf(w, L"text_backup_task_start_backup") == L"File backup complete"; }, 120000);
  j.Picture(w, "backup");
  ASSERT_TRUE(done) << CStringWToChar(logintest::TextOf(w, L"text_backup_task_start_backup").c_str(), 1).GetString();
  EXPECT_EQ(Tree(box), files);
}

}  // namespace

namespace {

// The box's Samba service turned off with a new password on the FTP and
// Samba page; the box takes it and the page says so.
TEST(JOURNEY_SUITE, SambaTurnedOffWithANewPassword) {
  Journey j(journey::TheRoad().Lan() ? "lan-samba" : "tunnel-samba");
  ASSERT_TRUE(j.Start());
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();
  t::Click(Nav(w, 20009));
  // The page shows what the box said of its services.
  ASSERT_TRUE(t::PumpUntil([&] { return !logintest::TextOf(w, L"txt_tool_smaba_lan").empty(); }, 60000));
  t::Click(w->FindChildByName(L"btn_tool_smaba"));
  t::Click(w->FindChildByName(L"btn_smaba_switch"));
  // The new Samba password (the FTP one stays as the box has it).
  SWindow* e = w->FindChildByName(L"edit_tool_smaba_password");
  t::Click(e);
  t::PressKey(w, 'A', MK_CONTROL);
  t::PressKey(w, VK_BACK);
  t::TypeText(e, L"Samba2026");
  const size_t before = j.Boxes().size();
  t::Click(w->FindChildByName(L"btn_smaba_apply"));
  ASSERT_TRUE(Said(j, L"Configuration successful!\n\n", before))
      << j.Boxes().size() << " boxes, the last " << CStringWToChar(j.Boxes().back().text.c_str(), 1).GetString();
  j.Picture(w, "samba_off");
  const std::string state = ReadFile(j.road().BoxDir() + "/state.json");
  EXPECT_NE(state.find(R"("samba_enabled": "0")"), std::string::npos) << state.substr(0, 400);
  EXPECT_NE(state.find(R"("samba_password": "Samba2026")"), std::string::npos);
}

}  // namespace
