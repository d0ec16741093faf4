// The thumbnail queue over a transfer layer that keeps the contract of
// TransferOwner.h (ids, one sink per owner, thumbnail requests refused while
// another owner's transfer runs, events from worker threads): the entries
// and local paths of own, private and shared rows, hostile names, advancing
// only on the queue's own head, stopping only its own transfer, the scroll
// throttle with its trailing request, and the views' ranges.
#include <atomic>
#include <fstream>
#include <thread>

#include "DbFixture.h"
#include "FileListModel.h"
#include "ThumbnailQueue.h"
#include "TilesFixture.h"

namespace tiles {
namespace {

// The transfer layer as the queue sees it.
struct FakeLayer {
  std::vector<TransferRequest> started;
  std::vector<TransferId> stopped;
  TransferId next = 100;
  TransferSink sink;
  bool otherOwnerBusy = false;  // another owner's transfer is in flight

  CThumbnailQueue::Transport Transport() {
    CThumbnailQueue::Transport t;
    t.start = [this](const TransferRequest& r) -> TransferId {
      if (r.owner == XFER_OWNER_THUMBNAILS && otherOwnerBusy) return 0;
      started.push_back(r);
      return ++next;
    };
    t.stop = [this](TransferId id) {
      stopped.push_back(id);
      return true;
    };
    t.setSink = [this](TransferSink s) { sink = std::move(s); };
    return t;
  }
  // The end of a transfer, reported from a worker thread as the layer does.
  void End(TransferId id, bool ok, TransferOwnerKind owner = XFER_OWNER_THUMBNAILS, std::string local = "") {
    TransferEvent e;
    e.id = id;
    e.owner = owner;
    e.kind = ok ? XFER_EVT_DONE : XFER_EVT_FAILED;
    e.reason = ok ? "" : "error";
    e.local = local;
    std::thread([&] { sink(e); }).join();
  }
  TransferId Last() const { return next; }
};

FileItem File(const wchar_t* remotePath, const wchar_t* user = L"") {
  FileItem r;
  CString p(remotePath);
  r.remotePath = p;
  r.name = p.Mid(p.ReverseFind(L'/') + 1);
  r.userId = user;
  return r;
}

std::string Thu() { return GetUploadingThuDir(); }

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    ScratchHome();
    fs::remove_all(Thu());
    fs::create_directories(Thu());
    queue = std::make_unique<CThumbnailQueue>(model, layer.Transport());
    queue->SetDbFolder("/sda1/Ftp/DB/u1");
    queue->SetUserId(L"u1");
    queue->SetWake([this] { woken = true; });
    queue->SetOnDrained([this] { ++drained; });
  }
  // Runs what the sink stored, as the main window's posted message does.
  void Deliver() {
    ASSERT_TRUE(woken.exchange(false)) << "the sink wakes the UI thread";
    queue->OnTransferEvents();
  }
  CTreeViewSpace model;
  FakeLayer layer;
  std::unique_ptr<CThumbnailQueue> queue;
  std::atomic<bool> woken{false};
  int drained = 0;
};

TEST(ThumbnailPaths, OwnPrivateSharedAndHostileEntries) {
  ScratchHome();
  const std::string thu = Thu();
  struct Case {
    FileItem row;
    ThumbnailForm form;
    const wchar_t* entry;  // null: refused
    std::string local;
  } cases[] = {
      {File(L"MyFiles/Video/2021/clip.mp4"), kThumbnailOwn, L"Thumbnails/Video/2021/thumbnail_clip.mp4",
       thu + "/MyFiles/Video/2021/thumbnail_clip.mp4"},
      {File(L"MyFiles/a.jpg"), kThumbnailOwn, L"Thumbnails/thumbnail_a.jpg", thu + "/MyFiles/thumbnail_a.jpg"},
      {File(L"MyFiles/Image/a.jpg"), kThumbnailOwn, L"Thumbnails/Image/thumbnail_a.jpg",
       thu + "/MyFiles/Image/thumbnail_a.jpg"},
      {File(L"private_file/a.jpg"), kThumbnailPrivate, L"/Thumbnails/private_file/thumbnail_a.jpg",
       thu + "/private_file/thumbnail_a.jpg"},
      {File(L"MyFiles/Image/a.jpg", L"u2"), kThumbnailShared, L"../u2/Thumbnails/Image/thumbnail_a.jpg",
       thu + "/shared/u2/Image/thumbnail_a.jpg"},
      {File(L"u2/MyFiles/Image/sub/a.jpg", L"u2"), kThumbnailShared, L"../u2/Thumbnails/Image/sub/thumbnail_a.jpg",
       thu + "/shared/u2/Image/sub/thumbnail_a.jpg"},
      {File(L"MyFiles/<b>&amp;.jpg"), kThumbnailOwn, L"Thumbnails/thumbnail_<b>&amp;.jpg",
       thu + "/MyFiles/thumbnail_<b>&amp;.jpg"},
      {File(L"MyFiles/../../etc/a.jpg"), kThumbnailOwn, nullptr, ""},
      {File(L"MyFiles/Image/./a.jpg"), kThumbnailOwn, nullptr, ""},
      {File(L"MyFiles/Image//a.jpg"), kThumbnailOwn, nullptr, ""},
      {File(L"MyFiles/Image/a|dir.jpg"), kThumbnailOwn, nullptr, ""},
      {File(L"MyFiles/Image/a\x01.jpg"), kThumbnailOwn, nullptr, ""},
      {File(L"MyFiles/Image/a\\..\\b.jpg"), kThumbnailOwn, nullptr, ""},
      {File(L"MyFiles/Image/a.jpg", L".."), kThumbnailShared, nullptr, ""},
      {File(L"MyFiles/Image/a.jpg", L"u/2"), kThumbnailShared, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CStringA(c.row.remotePath).GetString());
    EXPECT_EQ(ThumbnailFormOf(c.row), c.form);
    auto p = GetThumbnailPaths(c.row);
    ASSERT_EQ(p.has_value(), c.entry != nullptr);
    if (!p) continue;
    EXPECT_EQ(p->boxEntry, CString(c.entry));
    EXPECT_EQ(std::string(CStringA(p->localPath).GetString()), c.local);
  }
  // A name of ".." is no file of its own.
  FileItem dots = File(L"MyFiles/Image/x");
  dots.name = L"..";
  EXPECT_FALSE(GetThumbnailPaths(dots));
  FileItem folder = File(L"MyFiles/Image");
  folder.isDirectory = 1;
  EXPECT_FALSE(GetThumbnailPaths(folder));
  EXPECT_EQ(GetLocalThumbnailPathOf(L"MyFiles/Video/2021/clip.mp4"),
            CString((thu + "/MyFiles/Video/2021/thumbnail_clip.mp4").c_str()));
}

TEST_F(Queue, FetchesOneAtATimeAndAdvancesOnlyOnItsOwnHead) {
  std::vector<FileItem> rows = {File(L"MyFiles/Video/2021/clip.mp4"), File(L"MyFiles/Doc/x.pdf"),
                                File(L"MyFiles/Image/a.jpg"), File(L"MyFiles/Image/b.png"),
                                File(L"MyFiles/Image/c.gif")};
  // b.png has its thumbnail already.
  fs::create_directories(Thu() + "/MyFiles/Image");
  { std::ofstream(Thu() + "/MyFiles/Image/thumbnail_b.png") << "b"; }
  queue->DownloadThumbnailsImg(rows, 5, 0, 40);
  ASSERT_EQ(queue->Entries().size(), 3u) << "clip.mp4, a.jpg, c.gif";
  ASSERT_EQ(layer.started.size(), 1u) << "only the head is requested";
  const TransferRequest& r = layer.started[0];
  EXPECT_EQ(r.owner, XFER_OWNER_THUMBNAILS);
  EXPECT_EQ(r.kind, XFER_DOWNLOAD);
  EXPECT_EQ(r.remote, "/sda1/Ftp/DB/u1/Thumbnails/Video/2021/thumbnail_clip.mp4");
  EXPECT_EQ(r.local, Thu() + "/MyFiles/Video/2021/thumbnail_clip.mp4");
  EXPECT_TRUE(fs::is_directory(Thu() + "/MyFiles/Video/2021")) << "the local folder is made for it";

  // Another owner's transfer ending, or a stale id, does not advance it.
  layer.End(7, true, XFER_OWNER_DOWNLOAD_QUEUE);
  Deliver();
  layer.End(3, true);
  Deliver();
  EXPECT_EQ(queue->Entries().size(), 3u);
  EXPECT_EQ(layer.started.size(), 1u);

  layer.End(layer.Last(), true);
  Deliver();
  ASSERT_EQ(layer.started.size(), 2u);
  EXPECT_EQ(layer.started[1].remote, "/sda1/Ftp/DB/u1/Thumbnails/Image/thumbnail_a.jpg");
  // A failure advances too, and leaves no half file behind.
  { std::ofstream(layer.started[1].local) << "half"; }
  layer.End(layer.Last(), false, XFER_OWNER_THUMBNAILS, layer.started[1].local);
  Deliver();
  EXPECT_FALSE(fs::exists(layer.started[1].local));
  ASSERT_EQ(layer.started.size(), 3u);
  EXPECT_EQ(drained, 0);
  layer.End(layer.Last(), true);
  Deliver();
  EXPECT_TRUE(queue->IsThumbQueueEmpty());
  EXPECT_EQ(drained, 1) << "the tiles are redrawn once the queue ran empty";
  EXPECT_TRUE(layer.stopped.empty());
}

TEST_F(Queue, RefusedHeadWaitsForTheOtherOwnersEnd) {
  layer.otherOwnerBusy = true;
  queue->DownloadThumbnailsImg({File(L"MyFiles/Image/a.jpg"), File(L"MyFiles/Image/b.jpg")}, 5, 0, 40);
  EXPECT_TRUE(layer.started.empty());
  EXPECT_TRUE(queue->HeadRefused());
  EXPECT_EQ(queue->Entries().size(), 2u) << "the head stays";
  layer.otherOwnerBusy = false;
  TransferEvent retry;  // what the layer sends once nothing is in flight any more
  retry.owner = XFER_OWNER_THUMBNAILS;
  retry.kind = XFER_EVT_RETRY;
  std::thread([&] { layer.sink(retry); }).join();
  Deliver();
  ASSERT_EQ(layer.started.size(), 1u);
  EXPECT_EQ(layer.started[0].remote, "/sda1/Ftp/DB/u1/Thumbnails/Image/thumbnail_a.jpg");
  EXPECT_EQ(queue->Entries().size(), 2u) << "nothing was dropped";
}

TEST_F(Queue, StopStopsOnlyItsOwnTransfer) {
  queue->DownloadThumbnailsImg({File(L"MyFiles/Image/a.jpg"), File(L"MyFiles/Image/b.jpg")}, 5, 0, 40);
  const TransferId mine = layer.Last();
  queue->Stop();
  EXPECT_TRUE(queue->IsThumbQueueEmpty());
  EXPECT_EQ(layer.stopped, (std::vector<TransferId>{mine}));
  queue->Stop();
  EXPECT_EQ(layer.stopped.size(), 1u) << "nothing of anyone else's is stopped";
  // The end of the stopped transfer arrives later: nothing happens.
  layer.End(mine, false);
  Deliver();
  EXPECT_EQ(layer.started.size(), 1u);
  EXPECT_EQ(drained, 0);
}

// A continuous scroll with messages 200 ms apart acts on the first only;
// the range where it stops is requested once it has been quiet for 500 ms.
TEST_F(Queue, ScrollThrottleEndsWithTheRangeWhereTheScrollStopped) {
  std::vector<FileItem> rows;
  for (int i = 0; i < 300; ++i) rows.push_back(File((L"MyFiles/Image/p" + std::to_wstring(i) + L".jpg").c_str()));
  model.SetCurrentFolder(L"MyFiles/Image");
  model.ItemList() = rows;
  EXPECT_FALSE(queue->OnTileScroll(5, 0, 40, 10000));
  ASSERT_EQ(layer.started.size(), 1u);
  EXPECT_NE(layer.started[0].remote.find("thumbnail_p0.jpg"), std::string::npos);
  // Only the scrolls that act are timed from: every third message here.
  // Each new range replaces the queue; the fetch in flight is let finish.
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(queue->OnTileScroll(5, 20 * k, 20 * k + 40, 10000 + 200 * k), k % 3 != 0) << k;
    if (k % 3 == 0) {
      const std::string head = "Thumbnails/Image/thumbnail_p" + std::to_string(20 * k) + ".jpg";
      EXPECT_EQ(queue->Entries().front().boxEntry, CString(head.c_str()));
    }
  }
  EXPECT_EQ(queue->Entries().front().boxEntry, CString(L"Thumbnails/Image/thumbnail_p180.jpg"));
  queue->OnScrollQuiet();
  EXPECT_EQ(queue->Entries().size(), 40u) << "the range where the scroll stopped";
  EXPECT_EQ(queue->Entries().front().boxEntry, CString(L"Thumbnails/Image/thumbnail_p200.jpg"));
  EXPECT_EQ(layer.started.size(), 1u) << "one fetch at a time";
  EXPECT_TRUE(layer.stopped.empty()) << "no start-and-cancel per scroll step";
  layer.End(layer.Last(), true);
  Deliver();
  ASSERT_EQ(layer.started.size(), 2u);
  EXPECT_NE(layer.started[1].remote.find("thumbnail_p200.jpg"), std::string::npos);
  EXPECT_EQ(queue->Entries().size(), 40u) << "p0 was not the head any more: nothing dropped";
  EXPECT_EQ(drained, 0);
  queue->OnScrollQuiet();
  EXPECT_EQ(layer.started.size(), 2u) << "one trailing request";
  // A view switch (Stop) cuts the fetch short and drops a pending trailing
  // request.
  EXPECT_TRUE(queue->OnTileScroll(5, 120, 160, 11900));
  queue->Stop();
  EXPECT_EQ(layer.stopped, (std::vector<TransferId>{layer.Last()}));
  queue->OnScrollQuiet();
  EXPECT_EQ(layer.started.size(), 2u);
}

TEST_F(Queue, RangesOfTheViews) {
  {
    DbBuilder b(CTreeViewSpace::FileDbPath());
    for (int i = 0; i < 25; ++i) b.Add("/Ftp/u1/MyFiles/Image/t" + std::to_string(i) + (i % 5 ? ".jpg" : ".pdf"), 0, "inTrash");
    for (int i = 0; i < 10; ++i) b.Add("/Ftp/u1/MyFiles/Image/n" + std::to_string(i) + ".jpg", 0);
  }
  // The recycle bin: the images among the 25 trashed files, no folder rows.
  queue->DownloadThumbnails(CTreeViewSpace::kViewRecycleBin, 0, 40);
  EXPECT_EQ(queue->Entries().size(), 20u);
  for (const auto& e : queue->Entries()) EXPECT_GE(e.boxEntry.Find(L"thumbnail_t"), 0);
  // A folder before it is loaded: the range from file.db.
  model.SetCurrentFolder(L"MyFiles/Image");
  model.SetDepth(2);
  queue->DownloadThumbnails(5, 0, 40);
  EXPECT_EQ(queue->Entries().size(), 10u) << "the normal files of the folder";
  // Once loaded, the model's rows of the range.
  model.LoadFolder(5);
  ASSERT_EQ(model.GetCount(), 10);
  queue->DownloadThumbnails(5, 8, 40);
  EXPECT_EQ(queue->Entries().size(), 2u);
  // The private space: every row, in the private form.
  model.ItemList() = {File(L"private_file/a.jpg"), File(L"private_file/sub/b.mp4"), File(L"private_file/c.txt")};
  queue->DownloadThumbnails(14, 0, 1);
  ASSERT_EQ(queue->Entries().size(), 2u);
  EXPECT_EQ(queue->Entries()[1].boxEntry, CString(L"/Thumbnails/private_file/thumbnail_b.mp4"));
}

TEST_F(Queue, SharedRowsOfTheSignedInUserOnlyOnTheMySharesTab) {
  {
    DbBuilder b(CTreeViewSpace::SharedDbPath());
    b.Add("/Ftp/u1/MyFiles/Image/mine.jpg", 0, "normal", "u1");
    b.Add("/Ftp/u2/MyFiles/Image/theirs.jpg", 0, "normal", "u2");
  }
  queue->DownloadShareThumbnails(0);
  ASSERT_EQ(queue->Entries().size(), 1u);
  EXPECT_EQ(queue->Entries()[0].boxEntry, CString(L"../u1/Thumbnails/Image/thumbnail_mine.jpg"));
  queue->DownloadShareThumbnails(1);
  EXPECT_EQ(queue->Entries().size(), 2u);
  layer.End(layer.Last(), true);  // mine.jpg, still in flight, arrives
  Deliver();
  EXPECT_EQ(queue->Entries().size(), 1u) << "not fetched twice";
  EXPECT_EQ(layer.started.back().remote, "/sda1/Ftp/DB/u1/../u2/Thumbnails/Image/thumbnail_theirs.jpg");
}

// The icons renewed from what the queue fetched: the model finds the files
// where the queue put them.
TEST_F(Queue, RenewedIconsFindTheFetchedThumbnails) {
  model.SetCurrentFolder(L"MyFiles/Image");
  model.SetDepth(2);
  FileItem dir = File(L"MyFiles/Image/Video");
  dir.isDirectory = 1;
  FileItem a = File(L"MyFiles/Image/a.jpg");
  a.status = L"normal";
  dir.status = L"normal";
  FileItem other = File(L"MyFiles/Doc/a.jpg");  // same name, another folder
  other.status = L"normal";
  model.ItemList() = {dir, a};
  queue->DownloadThumbnails(5, 0, 40);
  ASSERT_EQ(layer.started.size(), 1u);
  { std::ofstream(layer.started[0].local) << "picture"; }
  layer.End(layer.Last(), true);
  Deliver();
  EXPECT_EQ(drained, 1);
  queue->UpdateFolderIcons(5);
  EXPECT_EQ(model.ItemList()[0].bigIcon, CString(L"skin_file_icon_b_videofoldertype"));
  EXPECT_EQ(model.ItemList()[1].bigIcon, CString(layer.started[0].local.c_str()));
  model.ItemList() = {other};
  queue->UpdateItemIcons(5);
  EXPECT_EQ(model.ItemList()[0].bigIcon, CString(L"skin_file_icon_b_imgtype")) << "not the other folder's a.jpg";
}

}  // namespace
}  // namespace tiles
