// The file commands' journey against the box emulator, the same on the LAN
// and through the tunnel: the window signed in as alice, the tiles selected
// as the user selects them, the name dialogs, the folder chooser and the
// questions answered through the modal hook, and after each reply's message
// the box's own tree (its disk, and the catalogues file.db and shared.db it
// keeps) checked.  Hostile names come from the box's listings.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "DataPaths.h"
#include "DeviceRequests.h"
#include "FileCommands.h"
#include "FileDbReader.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "MainDlgUpload.h"
#include "STestHarness.h"
#include "SpaceDirSelDlg.h"
#include "TileAdapter.h"
#include "TransferOwner.h"
#include "TransferQueue.h"
#include "TreeViewAdapter.h"

namespace filejourney {

namespace fs = std::filesystem;

inline FileItem Row(const wchar_t* remotePath, int dir = 0, const wchar_t* user = L"") {
  FileItem r;
  r.remotePath = remotePath;
  CString p = remotePath;
  r.name = p.Mid(p.ReverseFind(L'/') + 1);
  r.isDirectory = dir;
  r.userId = user;
  r.status = L"normal";
  return r;
}

// The user in front of the window: answers every dialog the commands open
// and keeps the texts of the message boxes shown.
class Driver {
 public:
  std::vector<std::wstring> boxes;
  std::wstring typedName, chosenKey;
  CString pickFolder;

  explicit Driver(CMainDlg& w) : w_(w) {
    filecmd::RecordedDownloads().clear();
    filecmd::s_pickLocalFolder = [this] { return pickFolder; };
    SOUI::SetModalHook([this](SOUI::SHostDialog& d) { Answer(d); });
  }
  ~Driver() {
    SOUI::SetModalHook(nullptr);
    filecmd::s_pickLocalFolder = [] { return CString(); };
  }

  SOUI::STileViewEx* TileView() { return w_.FindChildByName2<SOUI::STileViewEx>(L"file_tile_view"); }
  CTileAdapter* Tiles() {
    auto* tv = TileView();
    return tv ? dynamic_cast<CTileAdapter*>(tv->GetAdapter()) : nullptr;
  }
  // The rows as the model would list them, shown as tiles, `sel` selected.
  void Show(int view, const wchar_t* folder, std::vector<FileItem> rows, std::vector<int> sel) {
    w_.m_currentViewType = view;
    w_.m_treeViewSpace.SetCurrentFolder(folder);
    w_.m_treeViewSpace.ItemList() = rows;
    ASSERT_TRUE(Tiles());
    Tiles()->SetItems(rows);
    Tiles()->ClearSel();
    for (int i : sel) Tiles()->ToggleSel(i);
  }
  // The model's own rows as tiles, the files among them selected.
  void SelectAllFilesListed() {
    ASSERT_TRUE(Tiles());
    const std::vector<FileItem>& rows = w_.m_treeViewSpace.GetList();
    Tiles()->SetItems(rows);
    Tiles()->ClearSel();
    for (size_t i = 0; i < rows.size(); ++i)
      if (!rows[i].isDirectory) Tiles()->ToggleSel(static_cast<int>(i));
  }
  void SelectListed(const wchar_t* name) {
    ASSERT_TRUE(Tiles());
    const std::vector<FileItem>& rows = w_.m_treeViewSpace.GetList();
    Tiles()->SetItems(rows);
    Tiles()->ClearSel();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].name == name) Tiles()->ToggleSel(static_cast<int>(i));
    ASSERT_EQ(Tiles()->GetSelCount(), 1) << "no row listed as the name";
  }
  void Menu(int id) { w_.SendMessageW(WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  // True once a box with `text` was shown (a minute at most); the boxes
  // shown meanwhile are forgotten.
  bool Said(const wchar_t* text) {
    bool said = SOUI::test::PumpUntil(
        [&] { return std::find(boxes.begin(), boxes.end(), text) != boxes.end(); }, 60000);
    for (const auto& b : boxes)
      if (!said) ADD_FAILURE() << "shown instead: " << CStringWToChar(b.c_str(), 1).GetString();
    boxes.clear();
    return said;
  }
  // A confirmed change asks the box to rebuild its database, whose answer
  // fetches file.db again: the next command waits until that fetch is over,
  // as the user sees the list refreshed before acting again.
  void Settle() {
    auto fetch = [&] { return w_.m_treeViewSpace.CurrentDbFetch(CTreeViewSpace::kFetchTagFileDb); };
    SOUI::test::PumpUntil([&] { return fetch() != 0; }, 5000);
    EXPECT_TRUE(SOUI::test::PumpUntil([&] { return fetch() == 0; }, 60000));
  }

 private:
  void Answer(SOUI::SHostDialog& d) {
    namespace t = SOUI::test;
    if (SOUI::SWindow* text = d.FindChildByName(L"msgtext")) {
      boxes.push_back(text->GetWindowText().GetString());
      d.EndDialog(IDOK);
      return;
    }
    if (SOUI::SWindow* edit = d.FindChildByName(L"edit_rename")) {
      edit->SetWindowTextW(typedName.c_str());
      t::Click(d.FindChildByID(IDOK));
      if (!d.IsEnded()) d.EndDialog(IDCANCEL);
      return;
    }
    if (auto* dlg = dynamic_cast<CSpaceDirSelDlg*>(&d)) {
      auto* tv = d.FindChildByName2<SOUI::STreeView>(L"tree_view");
      HSTREEITEM node = dlg->GetAdapter() ? dlg->GetAdapter()->NodeOf(chosenKey.c_str()) : 0;
      SOUI::SItemPanel* panel = node && tv ? tv->GetItemPanelOf(node) : nullptr;
      if (SOUI::SWindow* txt = panel ? panel->FindChildByName(L"txt_red") : nullptr) {
        t::Click(txt);
        t::Click(d.FindChildByID(IDOK));
      } else {
        ADD_FAILURE() << "the chooser offers no row for the key";
      }
      if (!d.IsEnded()) d.EndDialog(IDCANCEL);
      return;
    }
    d.EndDialog(IDCANCEL);
  }
  CMainDlg& w_;
};

// The status of `remotePath` in one of the box's own catalogues ("" when
// the catalogue holds no such row).
inline std::string CatalogueStatus(const fs::path& db, const std::string& remotePath) {
  sqlite3* con = nullptr;
  std::string status;
  if (sqlite3_open_v2(db.c_str(), &con, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(con, "SELECT status FROM files_table WHERE remotePath = ?1", -1, &st, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(st, 1, remotePath.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) status = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(con);
  return status;
}

// Names the box may hold or list that never become a path or a row; the
// box's listings are made to carry them (`fault` installs a fault plan of
// the emulator, "{}" clears it).
inline std::string HostileEntries(const char* command) {
  return std::string(R"({"json": [{"match": ")") + command +
         R"(", "extra_entries": ["..", ".", "", "../../etc", "a/b.mp4", "a\\b.mp4", "x|y.mp4", "c\u0001d.mp4"]}]})";
}

// The journey.  `root` is the box's root folder ("/mnt" on the box).
inline void Journey(CMainDlg& w, Driver& d, const fs::path& root,
                    const std::function<bool(const std::string&)>& fault) {
  const fs::path mine = root / "sda1/Ftp/alice/MyFiles";
  const fs::path fileDb = root / "sda1/Ftp/DB/alice/file.db";
  const fs::path sharedDb = root / "sda1/Ftp/DB/SHARED/shared.db";
  const std::vector<FileItem> videoRows = {Row(L"MyFiles/Video/clip.mp4"), Row(L"MyFiles/Video/Summer", 1),
                                           Row(L"MyFiles/Video/Trips", 1)};

  // One command as the user gives it: the tiles shown and selected, the
  // answers ready, the command, the reply's message, then the disk.
  struct Step {
    const char* what;
    const wchar_t* folder;
    std::vector<FileItem> rows;
    std::vector<int> sel;
    std::wstring typed, key;          // the name dialog's text, the chooser's row
    std::vector<FileItem> folderList; // the rows the chooser offers
    std::function<void()> command;
    const wchar_t* said;
    std::vector<const char*> present, gone;  // below MyFiles
  };
  const Step steps[] = {
      {"new folder", L"MyFiles/Video", {Row(L"MyFiles/Video/clip.mp4"), Row(L"MyFiles/Video/Trips", 1)}, {},
       L"Holiday", L"", {}, [&] { w.OnNewDir(); }, L"Create folder successfully!", {"Video/Holiday"}, {}},
      {"rename", L"MyFiles/Video", {Row(L"MyFiles/Video/clip.mp4"), Row(L"MyFiles/Video/Holiday", 1)}, {1},
       L"Summer", L"", {}, [&] { d.Menu(30001); }, L"Rename succeeded！", {"Video/Summer"}, {"Video/Holiday"}},
      // A folder selected with the file is left out of the move.
      {"move within Video", L"MyFiles/Video", videoRows, {0, 1}, L"", L"MyFiles/Video/Summer", videoRows,
       [&] { w.OnFileMove(); }, L"Move succeeded！", {"Video/Summer/clip.mp4", "Video/Summer"}, {"Video/clip.mp4"}},
      {"move from Image into Video", L"MyFiles/Image", {Row(L"MyFiles/Image/photo.jpg"), Row(L"MyFiles/Image/sky.png")},
       {0}, L"", L"MyFiles/Video/Summer", videoRows, [&] { d.Menu(30006); }, L"Move succeeded！",
       {"Video/Summer/photo.jpg"}, {"Image/photo.jpg"}},
      {"copy from Doc into Image", L"MyFiles/Doc", {Row(L"MyFiles/Doc/notes.txt"), Row(L"MyFiles/Doc/old.txt")}, {0},
       L"", L"MyFiles/Image", {Row(L"MyFiles/Image/sky.png")}, [&] { d.Menu(30007); },
       L"Start copy,need some time, Please check back later.", {"Image/notes.txt", "Doc/notes.txt"}, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    g_folderList = s.folderList;
    d.Show(5, s.folder, s.rows, s.sel);
    d.typedName = s.typed;
    d.chosenKey = s.key;
    s.command();
    ASSERT_TRUE(d.Said(s.said));
    for (const char* p : s.present) EXPECT_TRUE(fs::exists(mine / p)) << p;
    for (const char* p : s.gone) EXPECT_FALSE(fs::exists(mine / p)) << p;
    d.Settle();
  }

  // To the recycle bin (still on the disk, marked in file.db), back, and
  // for good.
  const std::string clip = "/Ftp/alice/MyFiles/Video/Summer/clip.mp4";
  d.Show(5, L"MyFiles/Video/Summer", {Row(L"MyFiles/Video/Summer/clip.mp4"), Row(L"MyFiles/Video/Summer/photo.jpg")}, {0});
  w.OnFileDelete();
  ASSERT_TRUE(d.Said(L"Delete successful!"));
  EXPECT_TRUE(fs::exists(mine / "Video/Summer/clip.mp4"));
  EXPECT_EQ(CatalogueStatus(fileDb, clip), "inTrash");
  d.Settle();
  d.Show(11, L"MyFiles", {Row(L"MyFiles/Video/Summer/clip.mp4")}, {0});
  w.OnBtnRecycleRestore();
  ASSERT_TRUE(d.Said(L"Recovery was successful!"));
  EXPECT_EQ(CatalogueStatus(fileDb, clip), "normal");
  d.Settle();
  d.Show(5, L"MyFiles/Video/Summer", {Row(L"MyFiles/Video/Summer/clip.mp4")}, {0});
  w.OnFileDelete();
  ASSERT_TRUE(d.Said(L"Delete successful!"));
  d.Settle();
  d.Show(11, L"MyFiles", {Row(L"MyFiles/Video/Summer/clip.mp4")}, {});
  w.OnBtnRecycleClear();
  ASSERT_TRUE(d.Said(L"Delete successful!"));
  EXPECT_FALSE(fs::exists(mine / "Video/Summer/clip.mp4"));
  EXPECT_EQ(CatalogueStatus(fileDb, clip), "");
  d.Settle();

  // Share a folder; download it from the share space while the box's
  // listing carries hostile entries; download what bob shares from his top
  // folder of the share space (his files from the local shared.db copy; his
  // shared folder is to be downloaded on its own); stop sharing.
  const std::string summer = "/sda1/Ftp/alice/MyFiles/Video/Summer";
  { std::ofstream(mine / "Video/Summer/<br>bold &amp;.mp4") << "data"; }
  d.Show(5, L"MyFiles/Video", {Row(L"MyFiles/Video/Summer", 1)}, {0});
  w.OnFileShare();
  ASSERT_TRUE(d.Said(L"Share succeeded！"));
  EXPECT_EQ(CatalogueStatus(sharedDb, summer), "normal");
  ASSERT_TRUE(fault(HostileEntries("get_share_directory_file")));
  fs::path local = fs::path(getenv("HOME")) / "downloads";
  fs::create_directories(local);
  d.pickFolder = CharToCStringW((local.string() + "/").c_str(), 1);
  d.Show(6, L"alice", {Row(L"MyFiles/Video/Summer", 1, L"alice")}, {0});
  d.Menu(30003);
  ASSERT_TRUE(SOUI::test::PumpUntil([] { return !filecmd::RecordedDownloads().empty(); }, 60000));
  ASSERT_TRUE(fault("{}"));
  {
    const auto& h = filecmd::RecordedDownloads()[0];
    std::set<std::wstring> got;
    for (const FileItem& it : h.items) got.insert(it.remotePath.GetString());
    EXPECT_EQ(got, (std::set<std::wstring>{L"/MyFiles/Video/Summer/<br>bold &amp;.mp4", L"/MyFiles/Video/Summer/photo.jpg"}));
    EXPECT_EQ(std::string(CStringWToChar(h.localFolder, 1).GetString()), (local / "Summer").string() + "/");
    std::vector<fs::path> made;
    for (const auto& e : fs::recursive_directory_iterator(local)) made.push_back(e.path());
    EXPECT_EQ(made, std::vector<fs::path>{local / "Summer"}) << "nothing else is made locally";
  }
  ASSERT_FALSE(zuutilcpp_getSharedFilesOfUser(L"bob").empty()) << "the local shared.db copy";
  d.Show(6, L"", {Row(L"bob", 1, L"bob")}, {0});
  d.Menu(30003);
  EXPECT_TRUE(d.Said(L"Please download the subdirectories separately"));
  ASSERT_EQ(filecmd::RecordedDownloads().size(), 2u);
  {
    const auto& h = filecmd::RecordedDownloads()[1];
    ASSERT_EQ(h.items.size(), 1u);
    EXPECT_EQ(std::wstring(h.items[0].remotePath.GetString()), L"MyFiles/Image/cat.jpg");
    EXPECT_EQ(std::string(CStringWToChar(h.localFolder, 1).GetString()), (local / "bob").string() + "/");
  }
  d.Show(5, L"MyFiles/Video", {Row(L"MyFiles/Video/Summer", 1)}, {0});
  w.OnShareCancelShare();
  ASSERT_TRUE(d.Said(L"Cancel sharing successfully!"));
  EXPECT_EQ(CatalogueStatus(sharedDb, summer), "");
  d.Settle();

  // Into the private space, once it has a password.
  zuutilcpp_jsonStringPair("set_encrypt_space_pwd", "2468", nullptr, nullptr);
  ASSERT_TRUE(d.Said(L"Configuration successful!\n\n"));
  ASSERT_TRUE(SOUI::test::PumpUntil([] { return g_encryptSpaceStatus == 1; }, 60000));
  g_folderList = {Row(L"MyFiles/Image/sky.png"), Row(L"MyFiles/Image/notes.txt")};
  d.Show(5, L"MyFiles/Image", g_folderList, {0});
  d.chosenKey = kPrivateSpaceKey;
  w.OnFileMove();
  ASSERT_TRUE(d.Said(L"Move succeeded！"));
  EXPECT_TRUE(fs::exists(root / "sda1/Ftp/alice/private_file/sky.png"));
  EXPECT_FALSE(fs::exists(mine / "Image/sky.png"));
  d.Settle();

  // External storage: the disk listed by the box (hostile entries dropped),
  // its files copied category by category (Video, Image, Doc), then one
  // renamed in the listing's own folder form.
  const fs::path disk = root / "sdb1";
  for (const char* n : {"film.mp4", "pic.jpg", "list.zip", "<i>it &lt;.txt"}) std::ofstream(disk / n) << "data";
  ASSERT_TRUE(fault(HostileEntries("get_usb_directory_file")));
  w.m_currentViewType = 10;
  w.m_treeViewSpace.ClearList();
  zuutilcpp_jsonStringStorageList("MyFiles");
  auto listed = [&](const wchar_t* name) {
    for (const FileItem& r : w.m_treeViewSpace.GetList())
      if (r.name == name) return true;
    return false;
  };
  ASSERT_TRUE(SOUI::test::PumpUntil([&] { return listed(L"film.mp4"); }, 60000));
  ASSERT_TRUE(fault("{}"));
  std::set<std::wstring> names;
  for (const FileItem& r : w.m_treeViewSpace.GetList()) names.insert(r.name.GetString());
  EXPECT_EQ(names, (std::set<std::wstring>{L"Photos", L"readme.txt", L"film.mp4", L"pic.jpg", L"list.zip",
                                           L"<i>it &lt;.txt"}));
  d.SelectAllFilesListed();
  d.Menu(30005);
  ASSERT_TRUE(d.Said(L"Start copy,need some time, Please check back later."));
  for (const char* n : {"Video/film.mp4", "Image/pic.jpg", "Doc/list.zip", "Doc/<i>it &lt;.txt", "Doc/readme.txt"})
    EXPECT_TRUE(fs::exists(mine / n)) << n;
  EXPECT_TRUE(fs::exists(disk / "film.mp4")) << "a copy leaves the disk as it was";
  d.Settle();
  d.SelectListed(L"pic.jpg");
  d.typedName = L"pic2.jpg";
  d.Menu(30001);
  ASSERT_TRUE(d.Said(L"Rename succeeded！"));
  EXPECT_TRUE(fs::exists(disk / "pic2.jpg"));
  EXPECT_FALSE(fs::exists(disk / "pic.jpg"));
}

// What the journey's shared-folder downloads handed over, run by the
// program's download window: the shared files arrive in the folders made
// for the shares.
inline void DownloadTheShares(CMainDlg& w, const fs::path& root) {
  ASSERT_EQ(filecmd::RecordedDownloads().size(), 2u);
  const std::vector<filecmd::DownloadHandoff> handoffs = filecmd::RecordedDownloads();
  int ran = 0;
  SOUI::SetModalHook([&](SOUI::SHostDialog& d) {
    if (auto* q = dynamic_cast<CTransferQueueDlg*>(&d)) {
      for (int tick = 0; tick < 60 && !q->Finished(); ++tick) {
        SOUI::test::PumpUntil([&] { return q->Finished() || (q->FlightId() == 0 && transfer_in_flight() == 0); },
                              60000);
        if (!q->Finished()) SOUI::test::FireTimer(q, 5);
      }
      ran += q->Finished() ? 1 : 0;
    }
    if (!d.IsEnded()) d.EndDialog(IDOK);
  });
  InstallDownloadQueueOpener();
  for (const auto& h : handoffs) filecmd::OpenDownloadQueue(w.m_hWnd, h);
  filecmd::SetDownloadQueueOpener({});
  SOUI::SetModalHook(nullptr);
  EXPECT_EQ(ran, 2);
  const fs::path local = fs::path(getenv("HOME")) / "downloads";
  const fs::path mine = root / "sda1/Ftp/alice/MyFiles";
  struct Arrived {
    const char* local;
    const char* box;
  } arrived[] = {{"Summer/photo.jpg", "Video/Summer/photo.jpg"},
                 {"Summer/<br>bold &amp;.mp4", "Video/Summer/<br>bold &amp;.mp4"},
                 {"bob/cat.jpg", "../../bob/MyFiles/Image/cat.jpg"}};
  for (const Arrived& a : arrived) {
    std::error_code ec;
    EXPECT_TRUE(fs::exists(local / a.local)) << a.local;
    EXPECT_EQ(fs::file_size(local / a.local, ec), fs::file_size(mine / a.box)) << a.local;
  }
}

}  // namespace filejourney
