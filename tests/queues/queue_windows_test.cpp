// The queue windows offscreen with the program's resources: the rows and
// their texts in the four languages, the adapter, the local paths built from
// box names, the folder expansion through a real file.db, the listing lines,
// the upload picks, and a queue against a box that refuses every transfer
// (each row retried a bounded number of times, then named as failed).
//
// The binary runs in a private network namespace (netns_main.cpp): the
// "box" found on the LAN at 127.0.0.1 has no FTP server, so each FTP job
// fails at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DataPaths.h"
#include "DownloadDlg.h"
#include "FileDbReader.h"
#include "FileKind.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "MainDlgUpload.h"
#include "STestHarness.h"
#include "TransferQueueAdapter.h"
#include "UploadDlg.h"
#include "ZuCmd.h"
#include "ZuWndMgr.h"
#include "../filemodel/DbFixture.h"
#include "devcomm_support.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

std::string ShotDir() {
  const char* d = getenv("VT_SHOT_DIR");
  return d ? d : "";
}

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<devtest::PrivateHome>();
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    t::StartApp(uires.c_str(), "en");
    ::SetLanguage(2);
  }
  void TearDown() override { home_.reset(); }
  std::unique_ptr<devtest::PrivateHome> home_;
};
Env* g_env = static_cast<Env*>(::testing::AddGlobalTestEnvironment(new Env));

void UseLanguage(int number) {
  static const char* codes[] = {"", "cn", "en", "tw", "vt"};
  ::SetLanguage(number);
  t::InstallLanguage(codes[number]);
}

// A download window whose rows can be looked at without running it.
class OpenDownload : public CDownloadDlg {
 public:
  using CDownloadDlg::BusyWords;
  using CDownloadDlg::WaitingWords;
};

TransferQueueItem Row(const wchar_t* path) {
  TransferQueueItem r;
  r.path = path;
  r.progressText = L"%0";
  return r;
}

TEST(QueueRows, LookupsAndProgressTexts) {
  OpenDownload q;
  EXPECT_TRUE(q.GetQueueItem(0).path.IsEmpty());  // empty queue: an empty row
  q.AppendQueueItem(Row(L"MyFiles/a/x.jpg"));
  q.AppendQueueItem(Row(L"MyFiles/b/x.jpg"));
  q.AppendQueueItem(Row(L"MyFiles/b/y.jpg"));
  EXPECT_EQ(q.GetQueueItem(7).path, CString(L"MyFiles/b/y.jpg"));
  EXPECT_EQ(q.GetQueueItem(-1).path, CString(L"MyFiles/b/y.jpg"));
  EXPECT_EQ(q.FindQueueItemByName(L"x.jpg"), 0);
  EXPECT_EQ(q.FindQueueItemByName(L"X.jpg"), -1);

  q.SetOtherItemsStatus(-1, L"z", 1);
  for (const auto& r : q.Rows()) EXPECT_NE(r.statusText, CString(L"z"));
  q.SetOtherItemsStatus(1, L"z", 1);
  EXPECT_EQ(q.Rows()[0].statusText, CString(L"z"));
  EXPECT_NE(q.Rows()[1].statusText, CString(L"z"));
  EXPECT_EQ(q.Rows()[2].statusText, CString(L"z"));

  struct Case {
    float percent;
    int whole;
    const wchar_t* text;
  } cases[] = {{37.5f, 37, L"37.50%"}, {99.999f, 99, L"100.00%"}, {0.f, 0, L"0.00%"}, {100.f, 100, L"100.00%"}};
  for (const Case& c : cases) {
    q.SetItemProgress(0, c.percent);
    EXPECT_EQ(q.Rows()[0].percent, c.whole);
    EXPECT_EQ(q.Rows()[0].progressText, CString(c.text));
    EXPECT_EQ(q.Rows()[0].state, 1);
    EXPECT_EQ(q.Rows()[0].statusText, q.BusyWords());
  }
  q.EraseQueueItem(5);  // out of range: nothing removed
  EXPECT_EQ(q.GetCount(), 3);
}

TEST(QueueRows, WordsInFourLanguages) {
  struct Case {
    int lang;
    const wchar_t *waitDown, *busyDown, *waitUp, *busyUp;
  } cases[] = {
      {1, L" 等待下载 ... ", L"下载中", L" 等待上传 ... ", L"上传中"},
      {2, L" Waiting ... ", L"Downloading...", L" Waiting ... ", L"Uploading..."},
      {3, L" 等待下載 ... ", L"下載中", L" 等待上傳 ... ", L"上傳中"},
      {4, L"Đang chờ tải xuống ...", L"Đang tải xuống", L"Đang chờ tải lên ...", L"Đang tải lên"},
  };
  struct OpenUpload : CUploadDlg {
    using CUploadDlg::BusyWords;
    using CUploadDlg::WaitingWords;
  };
  for (const Case& c : cases) {
    UseLanguage(c.lang);
    OpenDownload d;
    OpenUpload u;
    EXPECT_EQ(d.WaitingWords(), CString(c.waitDown)) << c.lang;
    EXPECT_EQ(d.BusyWords(), CString(c.busyDown)) << c.lang;
    EXPECT_EQ(u.WaitingWords(), CString(c.waitUp)) << c.lang;
    EXPECT_EQ(u.BusyWords(), CString(c.busyUp)) << c.lang;
  }
  UseLanguage(2);
}

TEST(QueueAdapter, ColumnsIconsAndButtonStates) {
  CListDownloadDlgAdapter a;
  EXPECT_EQ(a.GetColumnName(0), SStringW(L"col_1"));
  EXPECT_EQ(a.GetColumnName(4), SStringW(L"col_5"));
  struct Case {
    const wchar_t* path;
    bool folder;
    const wchar_t* skin;
  } icons[] = {{L"a.mp4", false, L"skin_file_icon_s_videotype"},
               {L"a.MP3", false, L"skin_file_icon_s_musictype"},
               {L"a.jpg", false, L"skin_file_icon_s_imgtype"},
               {L"a.pdf", false, L"skin_file_icon_s_doctype"},
               // A file of no known kind (or none) is a file, never a folder.
               {L"MyFiles/big.bin", false, L"skin_file_icon_s_othertype"},
               {L"MyFiles/README", false, L"skin_file_icon_s_othertype"},
               {L"MyFiles/Trip", true, L"skin_file_icon_s_foldertype"},
               {L"MyFiles/Trip.mp4", true, L"skin_file_icon_s_foldertype"}};
  for (const Case& c : icons)
    EXPECT_EQ(CTransferQueueDlg::GetFileIconSkin(c.path, c.folder), CString(c.skin)) << c.path;
}

// ---- local paths from box names ----

TEST(DownloadPaths, RelativePathsAndHostileNames) {
  struct Case {
    const wchar_t *row, *shown, *relative;
  } rel[] = {
      {L"MyFiles/Photos/a.jpg", L"MyFiles/Photos", L"a.jpg"},
      {L"MyFiles/Photos/a.jpg", L"MyFiles/Photos/", L"a.jpg"},
      {L"MyFiles/Trip/Day1/p.jpg", L"MyFiles", L"Trip/Day1/p.jpg"},
      // Not below the shown folder (a prefix that is no folder): the name alone.
      {L"MyFiles/Photos2/a.jpg", L"MyFiles/Photos", L"a.jpg"},
      {L"../u7/MyFiles/x.mp4", L"../u7/MyFiles", L"x.mp4"},
  };
  for (const Case& c : rel) EXPECT_EQ(CDownloadDlg::RelativePath(c.row, c.shown), CString(c.relative)) << c.row;

  struct Local {
    const wchar_t* relative;
    bool ok;
    const wchar_t* path;
  } local[] = {
      {L"Trip/Day1/p.jpg", true, L"/d/Trip/Day1/p.jpg"},
      {L"a|b <i>&amp;.txt", true, L"/d/a|b <i>&amp;.txt"},
      {L"../escape.txt", false, nullptr},
      {L"Trip/../../x", false, nullptr},
      {L"a\\..\\b", false, nullptr},
      {L"Trip//p.jpg", false, nullptr},
      {L"bad\x01name", false, nullptr},
      {L"line\nbreak", false, nullptr},
      {L".", false, nullptr},
      {L"", false, nullptr},
  };
  for (const Local& c : local) {
    CString out, why;
    EXPECT_EQ(CDownloadDlg::LocalPathFor(L"/d", c.relative, &out, &why), c.ok) << CStringA(c.relative).GetString();
    if (c.ok) {
      EXPECT_EQ(out, CString(c.path));
    }
  }
}

TEST(DownloadExpansion, CaseSensitiveEscapedAndDeep) {
  std::string db = filedb::LocalCopyPath("file.db");
  ASSERT_FALSE(db.empty());
  fs::create_directories(fs::path(db).parent_path());
  {
    DbBuilder b(db);
    b.Add("/Ftp/u1/MyFiles/Trip", 1)
        .Add("/Ftp/u1/MyFiles/Trip/Day1", 1)
        .Add("/Ftp/u1/MyFiles/Trip/a.jpg", 0)
        .Add("/Ftp/u1/MyFiles/Trip/Day1/p.jpg", 0)
        .Add("/Ftp/u1/MyFiles/Trip/gone.jpg", 0, "inTrash")
        .Add("/Ftp/u1/MyFiles/trip/other.jpg", 0)
        .Add("/Ftp/u1/MyFiles/a_b", 1)
        .Add("/Ftp/u1/MyFiles/a_b/mine.txt", 0)
        .Add("/Ftp/u1/MyFiles/axb/not-mine.txt", 0);
    std::string deep = "/Ftp/u1/MyFiles/Trip";
    for (int i = 0; i < 12; ++i) {
      deep += "/L" + std::to_string(i);
      b.Add(deep, 1);
    }
    b.Add(deep + "/bottom.txt", 0);
  }
  std::vector<FileItem> trip = CDownloadDlg::ExpandFolder(L"MyFiles/Trip");
  std::vector<std::string> paths;
  for (const FileItem& f : trip) paths.push_back(CStringA(f.remotePath).GetString());
  auto has = [&](const std::string& p) { return std::find(paths.begin(), paths.end(), p) != paths.end(); };
  EXPECT_TRUE(has("MyFiles/Trip/Day1/p.jpg"));
  EXPECT_TRUE(has("MyFiles/Trip/a.jpg"));
  EXPECT_FALSE(has("MyFiles/trip/other.jpg"));  // "Trip" is not "trip"
  EXPECT_FALSE(has("MyFiles/Trip/gone.jpg"));
  EXPECT_TRUE(has("MyFiles/Trip/L0/L1/L2/L3/L4/L5/L6/L7/L8/L9/L10/L11/bottom.txt"));  // no depth cap
  // A folder row always before what is inside it.
  for (size_t i = 0; i < paths.size(); ++i)
    for (size_t j = 0; j < i; ++j) EXPECT_NE(paths[j].rfind(paths[i] + "/", 0), 0u) << paths[i];
  std::vector<FileItem> ab = CDownloadDlg::ExpandFolder(L"MyFiles/a_b");
  ASSERT_EQ(ab.size(), 1u);
  EXPECT_EQ(ab[0].remotePath, CString(L"MyFiles/a_b/mine.txt"));  // "_" is no wildcard
  fs::remove(db);
}

TEST(DownloadListing, LinesAndMirror) {
  struct Case {
    const wchar_t *line, *name;
  } cases[] = {{L"holiday/beach.jpg,20480,A", L"holiday/beach.jpg"},
               {L"holiday/beach.jpg,20480", L""},
               {L"x,A", L""},
               {L"a,b,c,A", L"a"}};
  for (const Case& c : cases) EXPECT_EQ(CDownloadDlg::ParseRemoteListLine(c.line), CString(c.name)) << c.line;

  // The mirror: emptied without following a link, filled only for the
  // folder the listing was fetched for, hostile names never outside it.
  const std::string mirror = GetVirtualRemoteDir();
  const std::string outside = std::string(GetCacheDir()) + "/outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/keep.txt") << "keep";
  fs::create_directories(mirror);
  fs::create_symlink(outside, mirror + "/link");
  std::ofstream(GetCmdResultFile()) << "a/b.jpg,1,A\n../../evil.txt,1,A\nplain.txt,2,A\n";
  CDownloadDlg d;
  d.m_remoteFolder = L"MyFiles/Photos";
  d.SetListingFolder(L"MyFiles/Other");
  d.BuildRemoteMirror();
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
  EXPECT_TRUE(fs::is_empty(mirror));  // a listing of another folder is not offered
  d.SetListingFolder(L"MyFiles/Photos");
  d.BuildRemoteMirror();
  EXPECT_TRUE(fs::exists(mirror + "/a/b.jpg"));
  EXPECT_TRUE(fs::exists(mirror + "/plain.txt"));
  EXPECT_FALSE(fs::exists(std::string(GetCacheDir()) + "/evil.txt"));
  fs::remove_all(outside);
}

// ---- upload commands ----

TEST(UploadCommands, CategoriesFiltersAndPicks) {
  EXPECT_EQ(UploadCategoryOfName(L"/d/x.mp4/notes.txt"), 3);  // the name's last extension only
  EXPECT_EQ(UploadCategoryOfName(L"/d/clip.MP4"), -1);       // case-sensitive
  EXPECT_EQ(UploadCategoryOfName(L"/d/clip.mp4"), 0);
  EXPECT_EQ(UploadCategoryOfFolder(L"MyFiles/Video/trip"), 0);
  EXPECT_EQ(UploadCategoryOfFolder(L"MyFiles/video"), -1);

  const std::string dir = std::string(GetCacheDir()) + "/pick";
  fs::create_directories(dir + "/x.mp4");
  for (const char* n : {"clip.mp4", "b.mov", "notes.txt", "x.mp4/inner.txt"}) std::ofstream(dir + "/" + n) << n;
  std::vector<CString> files = FolderUploadFiles(CharToCStringW(dir.c_str(), 1), 0);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(GetFileNameFromPath(files[0]), CString(L"clip.mp4"));  // grouped by the table's order
  EXPECT_EQ(GetFileNameFromPath(files[1]), CString(L"b.mov"));

  MainTransferContext ctx;
  ctx.currentFolder = L"MyFiles/Video";
  FileItem here;
  here.name = L"clip.mp4";
  here.size = L"8";  // "clip.mp4" is 8 bytes
  here.remotePath = L"MyFiles/Video/clip.mp4";
  ctx.rows = {here};
  FileItem trashed;
  trashed.name = L"old.mp4";
  trashed.remotePath = L"MyFiles/Video/old.mp4";
  ctx.trashed = {trashed};
  std::vector<CString> picked = {CharToCStringW((dir + "/clip.mp4").c_str(), 1), L"/e/old.mp4", L"/e/a.mp4",
                                 L"/f/a.mp4", L"/g|h/c.mp4"};
  UploadPick lan = FilterUploadPicks(ctx, picked, false);
  EXPECT_TRUE(lan.duplicateSkipped);
  ASSERT_EQ(lan.taken.size(), 2u);
  EXPECT_EQ(lan.taken[0], CString(L"/e/a.mp4"));
  EXPECT_EQ(lan.taken[1], CString(L"/g|h/c.mp4"));
  EXPECT_EQ(lan.messages.size(), 2u);  // the recycle bin and the second a.mp4
  UploadPick tunnel = FilterUploadPicks(ctx, picked, true);
  ASSERT_EQ(tunnel.taken.size(), 1u);
  ASSERT_EQ(tunnel.messages.size(), 3u);
  EXPECT_GE(tunnel.messages[2].Find(L"/g|h/c.mp4"), 0);  // named

  std::vector<CString> many;
  for (int i = 0; i < 250; ++i) many.push_back(CharToCStringW(("/m/f" + std::to_string(i) + ".mp4").c_str(), 1));
  UploadPick big = FilterUploadPicks(ctx, many, false);
  EXPECT_EQ(big.taken.size(), 200u);
  ASSERT_EQ(big.messages.size(), 1u);  // the rest is reported, not dropped silently
  EXPECT_GE(big.messages[0].Find(L"f249.mp4"), 0);

  CUploadDlg up;
  struct Th {
    const wchar_t *target;
    const char* folder;
  } th[] = {{L"|MyFiles/Video", "Thumbnails/Video"},
            {L"|MyFiles", "Thumbnails"},
            {L"|MyFiles/private_file/x", "Thumbnails/private_file"}};
  for (const Th& c : th) {
    up.m_targetFolder = c.target;
    EXPECT_EQ(up.ThumbnailFolder(), c.folder);
  }
  fs::remove_all(dir);
}

// ---- a queue against a box that refuses every transfer ----

struct Boxes {
  std::vector<std::wstring> texts;
};

TEST(QueueRun, FailedRowsAreRetriedThenNamedAndTheQueueGoesOn) {
  zup2p_if_set_idevice("ZV000001", "u1", "p", "u1@example.com");
  zuutilcpp_set_lan_found(1, "127.0.0.1");  // nothing listens there
  FtpEnvironment env{"pw", "", 21, zuutilcpp_getLanDeviceIpText, [] { return zuutilcpp_isLanDeviceFound() != 0; },
                     zup2p_if_on_file_status, nullptr};
  ftp_set_environment(&env);
  transfer_owner_reset();
  const std::string local = std::string(GetCacheDir()) + "/down";
  fs::create_directories(local);

  Boxes boxes;
  CDownloadDlg* seen = nullptr;
  int ticks = 0;
  SetModalHook([&](SHostDialog& d) {
    if (SWindow* m = d.FindChildByName(L"msgtext")) {
      boxes.texts.push_back(m->GetWindowText(TRUE).GetString());
      d.EndDialog(IDOK);
      return;
    }
    seen = dynamic_cast<CDownloadDlg*>(&d);
    if (!ShotDir().empty()) {
      t::PumpUntil([&] { return seen->Tries(0) >= 1; }, 5000);
      t::SavePng(seen, (ShotDir() + "/download_queue.png").c_str());
    }
    // Drive the watchdog by hand until the queue has given up every row.
    while (!seen->Finished() && ticks < 200) {
      t::PumpUntil([&] { return seen->FlightId() == 0 || seen->Finished(); }, 10000);
      if (seen->Finished()) break;
      t::FireTimer(seen, 5);
      ++ticks;
    }
  });
  {
    CDownloadDlg dlg;
    dlg.m_remoteFolder = L"MyFiles";
    dlg.SetLocalFolder(CharToCStringW(local.c_str(), 1));
    FileItem a, b;
    a.remotePath = L"MyFiles/a.txt";
    a.name = L"a.txt";
    b.remotePath = L"MyFiles/b.txt";
    b.name = L"b.txt";
    dlg.SetDownloadList({a, b});
    dlg.DoModal(nullptr);
    CZuWndMgr::GetInstance()->SetDownloadDlg(nullptr);
    EXPECT_TRUE(dlg.Finished());
    ASSERT_EQ(dlg.GetCount(), 2);
    for (const auto& r : dlg.Rows()) EXPECT_EQ(r.state, kRowStateFailed);
    EXPECT_EQ(dlg.Tries(0), CTransferQueueDlg::kMaxTries);
    EXPECT_EQ(dlg.Tries(1), CTransferQueueDlg::kMaxTries);  // the queue went on after the first
  }
  SetModalHook(nullptr);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0].find(L"Download completed"), std::wstring::npos);
  EXPECT_NE(boxes.texts[0].find(L"a.txt"), std::wstring::npos);
  EXPECT_NE(boxes.texts[0].find(L"b.txt"), std::wstring::npos);
  zuutilcpp_set_lan_found(0, "");
  transfer_owner_reset();
}

// Names a folder's listing held that no local file may take (left out
// before the queue) are named in the closing list with their reasons, in
// each language; a queue of none but these shows that list at once.
TEST(QueueRun, NamesLeftOutAreToldWithTheirReasons) {
  struct Case {
    int language;
    const wchar_t* text;
  } cases[] = {
      {2, L"These files could not be downloaded:\n"
          L"c\\x01d.mp4 (the name holds a control character)\n"
          L".. (the name cannot be a local file name)\n"
          L"a/../b (the name holds \"/\" or \"|\" and cannot be downloaded as one name)"},
      {1, L"以下文件下载失败：\nc\\x01d.mp4 (名称含有控制字符)\n.. (名称不能用作本地文件名)\n"
          L"a/../b (名称含有“/”或“|”，不能作为单个名称下载)"},
      {3, L"以下檔案下載失敗：\nc\\x01d.mp4 (名稱含有控制字元)\n.. (名稱不能用作本機檔案名稱)\n"
          L"a/../b (名稱含有「/」或「|」，不能作為單一名稱下載)"},
      {4, L"Không tải xuống được các tệp sau:\nc\\x01d.mp4 (tên có ký tự điều khiển)\n"
          L".. (tên không thể dùng làm tên tệp cục bộ)\n"
          L"a/../b (tên có \"/\" hoặc \"|\", không thể tải xuống như một tên)"},
  };
  std::vector<std::wstring> boxes;
  SetModalHook([&](SHostDialog& d) {
    if (SWindow* m = d.FindChildByName(L"msgtext")) boxes.push_back(m->GetWindowText(TRUE).GetString());
    d.EndDialog(IDOK);
  });
  for (const Case& c : cases) {
    boxes.clear();
    SetLanguage(c.language);
    CDownloadDlg dlg;
    dlg.SetLocalFolder(CharToCStringW(GetCacheDir(), 1));
    dlg.SetLeftOut({L"c\x01" L"d.mp4", L"..", L"a/../b"});
    dlg.DoModal(nullptr);
    CZuWndMgr::GetInstance()->SetDownloadDlg(nullptr);
    EXPECT_TRUE(dlg.Finished());
    ASSERT_EQ(boxes.size(), 1u) << c.language;
    EXPECT_EQ(boxes[0], c.text);
  }
  SetModalHook(nullptr);
  SetLanguage(2);
}

}  // namespace

namespace {

// The window as the user sees it: every column of a row filled, the
// buttons by the row's state, in each language; PNGs with VT_SHOT_DIR.
TEST(QueueWindow, RowsColumnsButtonsInFourLanguages) {
  for (int lang = 1; lang <= 4; ++lang) {
    UseLanguage(lang);
    auto dlg = t::ShowHost<OpenDownload>(L"LAYOUT:XML_DLG_DOWNLOAD");
    ASSERT_TRUE(dlg);
    dlg->AddDownloadItem(L"MyFiles/Doc/report.pdf", 0);
    dlg->AddDownloadItem(L"MyFiles/Video/clip.mp4", 0);
    dlg->AddDownloadItem(L"MyFiles/big.bin", 0);  // a file of no known kind
    dlg->AddDownloadItem(L"MyFiles/Trip", 1);     // a folder
    dlg->InitListAdapter();
    dlg->SetItemProgress(0, 37.5f);
    t::Pump();
    SMCListView* list = dlg->FindChildByName2<SMCListView>(L"mclv_dlg_download_list_view");
    ASSERT_TRUE(list);
    SItemPanel* p0 = list->GetItemPanel(0);
    SItemPanel* p1 = list->GetItemPanel(1);
    ASSERT_TRUE(p0 && p1);
    auto text = [](SItemPanel* p, const wchar_t* n) {
      SWindow* w = p->FindChildByName(n);
      return w ? std::wstring(w->GetWindowText(TRUE).GetString()) : std::wstring(L"<missing>");
    };
    EXPECT_EQ(text(p0, L"txt_dlg_download_name"), L"report.pdf");
    EXPECT_EQ(text(p0, L"txt_dlg_download_prog_pos"), L"37.50%");
    EXPECT_EQ(text(p0, L"txt_dlg_download_desc"), std::wstring(dlg->BusyWords().GetString()));
    EXPECT_EQ(text(p1, L"txt_dlg_download_desc"), std::wstring(dlg->WaitingWords().GetString()));
    // Each row's icon: its file's kind, the folder icon only for the folder.
    const wchar_t* icons[] = {L"skin_file_icon_s_doctype", L"skin_file_icon_s_videotype",
                              L"skin_file_icon_s_othertype", L"skin_file_icon_s_foldertype"};
    for (int row = 0; row < 4; ++row) {
      SItemPanel* p = list->GetItemPanel(row);
      ASSERT_TRUE(p) << row;
      SWindow* icon = p->FindChildByName(L"list_dlg_download_tem_img");
      ASSERT_TRUE(icon) << row;
      EXPECT_EQ(std::wstring(icon->GetAttribute(L"skin").GetString()), icons[row]) << row;
    }
    // Each column's controls lie inside its header column, side by side.
    CRect name = p0->FindChildByName(L"txt_dlg_download_name")->GetWindowRect();
    CRect desc = p0->FindChildByName(L"txt_dlg_download_desc")->GetWindowRect();
    CRect start = p0->FindChildByName(L"btn_dlg_download_start")->GetWindowRect();
    EXPECT_LT(name.right, desc.left + 8);
    EXPECT_LT(desc.right, start.left);
    EXPECT_GT(desc.Width(), 20);
    // Active: start disabled, pause enabled; waiting: the reverse.
    EXPECT_TRUE(p0->FindChildByName(L"btn_dlg_download_start")->IsDisabled());
    EXPECT_FALSE(p0->FindChildByName(L"btn_dlg_download_suspend")->IsDisabled());
    EXPECT_FALSE(p1->FindChildByName(L"btn_dlg_download_start")->IsDisabled());
    EXPECT_TRUE(p1->FindChildByName(L"btn_dlg_download_suspend")->IsDisabled());
    if (!ShotDir().empty()) t::SavePng(dlg.get(), (ShotDir() + "/download_rows_" + std::to_string(lang) + ".png").c_str());
    dlg->DestroyWindow();
  }
  UseLanguage(2);
}

}  // namespace

namespace {

// The upload window: its title in every language, the upload skin on every
// start button, a recycle-bin name refused with its message.
TEST(QueueWindow, UploadTitleSkinAndRefusals) {
  for (int lang = 1; lang <= 4; ++lang) {
    UseLanguage(lang);
    std::vector<std::wstring> boxes;
    SetModalHook([&](SHostDialog& d) {
      if (SWindow* m = d.FindChildByName(L"msgtext")) boxes.push_back(m->GetWindowText(TRUE).GetString());
      d.EndDialog(IDOK);
    });
    auto dlg = t::ShowHost<CUploadDlg>(L"LAYOUT:XML_DLG_DOWNLOAD");
    ASSERT_TRUE(dlg);
    FileItem trashed;
    trashed.name = L"old.jpg";
    dlg->SetUploadFileInfo({trashed});
    dlg->InitUploadDlgList();  // no paths: nothing starts
    EXPECT_EQ(std::wstring(dlg->FindChildByName(L"dlg_title")->GetWindowText(TRUE).GetString()), L"上传");
    EXPECT_TRUE(dlg->AddUploadItem(L"/pics/a.jpg"));
    EXPECT_FALSE(dlg->AddUploadItem(L"/other/a.jpg"));  // one box path for both
    EXPECT_FALSE(dlg->AddUploadItem(L"/pics/old.jpg"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].rfind(L"old.jpg", 0), 0u);
    dlg->RefreshList();
    t::Pump();
    SMCListView* list = dlg->FindChildByName2<SMCListView>(L"mclv_dlg_download_list_view");
    SItemPanel* p0 = list->GetItemPanel(0);
    ASSERT_TRUE(p0);
    EXPECT_EQ(p0->FindChildByName(L"btn_dlg_download_start")->GetAttribute(L"skin"), SStringW(L"skin_updownload_upload"));
    EXPECT_FALSE(dlg->IsTransferOn());
    if (!ShotDir().empty()) t::SavePng(dlg.get(), (ShotDir() + "/upload_rows_" + std::to_string(lang) + ".png").c_str());
    SetModalHook(nullptr);
    dlg->DestroyWindow();
    CZuWndMgr::GetInstance()->SetUploadDlg(nullptr);
  }
  UseLanguage(2);
}

}  // namespace

#include "DeviceRequestsPrivate.h"

namespace {

std::vector<std::string> g_requests;
void RecordRequest(const char*, const char* text) { g_requests.push_back(text); }

// Through the tunnel a folder upload starts only when the "make_directory"
// reply has cleared the pending flag, or after its time-out, which clears
// the flag itself; never after a fixed pause.
TEST(UploadFolder, TunnelStartsAfterTheReplyOrTheTimeOut) {
  zuutilcpp_set_lan_found(0, "");
  zup2p_if_set_idevice("ZV000001", "u1", "p", "u1@example.com");
  zureq_set_sink(RecordRequest);
  for (bool replied : {true, false}) {
    g_requests.clear();
    int pending = 0;
    auto dlg = t::ShowHost<CUploadDlg>(L"LAYOUT:XML_DLG_DOWNLOAD");
    ASSERT_TRUE(dlg);
    dlg->m_targetFolder = L"|MyFiles/Image/Holiday";
    dlg->SetUploadPaths({L"/pics/h1.jpg"});
    dlg->SetMakeFolder(L"MyFiles/Image/Holiday", &pending);
    dlg->InitUploadDlgList();
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_NE(g_requests[0].find("make_directory"), std::string::npos);
    EXPECT_NE(g_requests[0].find("Image/Holiday"), std::string::npos);
    EXPECT_EQ(pending, 1);
    for (int i = 0; i < 10; ++i) t::FireTimer(dlg.get(), CUploadDlg::kTimerFolderReady);
    EXPECT_TRUE(dlg->WaitingForFolder());  // no reply yet: nothing started
    EXPECT_EQ(dlg->Rows()[0].state, 0);
    if (replied) {
      pending = 0;  // the main window's router saw the reply
      t::FireTimer(dlg.get(), CUploadDlg::kTimerFolderReady);
    } else {
      for (int i = 0; i < CUploadDlg::kFolderWaitTicks; ++i) t::FireTimer(dlg.get(), CUploadDlg::kTimerFolderReady);
      EXPECT_EQ(pending, 0);  // a late reply is an ordinary one
    }
    EXPECT_FALSE(dlg->WaitingForFolder());
    EXPECT_TRUE(dlg->IsTransferOn());  // the head was started (it waits for a road here)
    dlg->DestroyWindow();
    CZuWndMgr::GetInstance()->SetUploadDlg(nullptr);
  }
  zureq_set_sink(nullptr);
}

}  // namespace
