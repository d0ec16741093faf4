// Against the box emulator on the LAN (its pure-ftpd with TLS): a folder of
// several hundred pictures in alice's MyFiles/Image.  Opening it fetches the
// thumbnails of the tiles on screen through the transfer-owner layer, and
// the tiles are redrawn with them (pixels of the window's picture);
// scrolling to the end, with the throttle of the scroll messages, gives the
// tiles where the scroll stopped their thumbnails.
//
// The box runs in its own namespace; this process moves into the program's
// namespace before any thread starts.  Needs root (ip netns).
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "FileListModel.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "ThumbnailQueue.h"
#include "TilesFixture.h"
#include "TransferOwner.h"
#include "ZuCmd.h"
#include "boxlab.h"

using namespace SOUI;
namespace t = SOUI::test;

namespace tiles {
namespace {

constexpr int kPictures = 360;
constexpr int kView = 5;

bool IsRed(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 90 && GetBValue(c) < 90; }

// The colour at the middle of a tile's picture box.
COLORREF TileCentre(TileHost* host, STileViewEx* tv, int row) {
  SItemPanel* tile = tv->GetItemPanel(row);
  if (!tile) return 0;
  CRect rc = tile->FindChildByName(L"tile_item_img")->GetWindowRect();
  return t::PixelAt(host, rc.CenterPoint().x, rc.CenterPoint().y);
}

TEST(ThumbnailsOnTheLan, FolderOpenedRedrawnAndScrolledToTheEnd) {
  ASSERT_EQ(geteuid(), 0u) << "the end-to-end test needs root for its network namespaces";
  char tmpl[] = "/tmp/vt-tiles-box-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string ns = "vtth" + std::to_string(getpid() % 100000);
  vtbox::Box box;
  ASSERT_TRUE(box.Start(dir + "/box", ns, ns + "a")) << box.Error();
  ASSERT_TRUE(vtbox::EnterNetns(box.AppNetns()));

  // Several hundred red pictures of 100 x 80; the box makes their thumbnails.
  const std::string image = dir + "/box/root/sda1/Ftp/alice/MyFiles/Image";
  const std::string proto = dir + "/red.png";
  ASSERT_EQ(system((std::string(getenv("VT_CONVERT")) + " -size 100x80 xc:'#E53935' png:" + proto).c_str()), 0);
  for (int i = 0; i < kPictures; ++i) fs::copy_file(proto, image + "/pic_" + std::to_string(i) + ".png");

  App();
  const std::string ftpPassword = box.Get("ftp.password"), ca = box.Get("ca"), boxIp = box.Get("box_ip");
  static std::string ip;
  ip = boxIp;
  FtpEnvironment env{ftpPassword.c_str(), ca.c_str(), 21, [] { return ip.c_str(); },
                     [] { return zuutilcpp_isLanDeviceFound() != 0; }, zup2p_if_on_file_status, nullptr};
  ftp_set_environment(&env);
  zuutilcpp_set_lan_found(1, boxIp.c_str());
  zuutilcpp_setDBDir("/sda1/Ftp/DB/alice");
  transfer_owner_reset();

  // The local file.db, fetched until the box's rescan has all the pictures.
  CTreeViewSpace model;
  model.SetCurrentFolder(L"MyFiles/Image");
  model.SetDepth(2);
  std::atomic<int> dbEnds{0};
  transfer_owner_set_sink(XFER_OWNER_DB_FETCH, [&](const TransferEvent& e) {
    if (e.kind == XFER_EVT_DONE || e.kind == XFER_EVT_FAILED) ++dbEnds;
  });
  auto countPictures = [&] {
    int n = 0;
    for (const auto& r : model.GetList()) n += r.name.Find(L"pic_") == 0;
    return n;
  };
  for (int attempt = 0; attempt < 40 && countPictures() < kPictures; ++attempt) {
    const int before = dbEnds;
    TransferRequest r;
    r.owner = XFER_OWNER_DB_FETCH;
    r.remote = "/sda1/Ftp/DB/alice/file.db";
    r.local = CTreeViewSpace::FileDbPath();
    ASSERT_NE(transfer_start(r), 0u);
    ASSERT_TRUE(t::PumpUntil([&] { return dbEnds > before; }, 60000));
    model.LoadFolder(kView);
    if (countPictures() < kPictures) t::PumpUntil([] { return false; }, 300);  // the box rescans every 0.3 s
  }
  ASSERT_EQ(countPictures(), kPictures);
  transfer_owner_set_sink(XFER_OWNER_DB_FETCH, {});

  // The main window's part: the tile view over the model's rows, the queue
  // woken through the UI thread, the icons renewed when it ran empty.
  auto host = t::ShowHost<TileHost>(L"LAYOUT:XML_TILE_VIEW");
  ASSERT_TRUE(host);
  auto* tv = host->FindChildByName2<STileViewEx>(L"file_tile_view");
  ASSERT_TRUE(tv);
  MainHost() = host.get();
  STileViewEx::SetMainWindowLookup([]() -> SHostWnd* { return MainHost(); });
  auto* adapter = new CTileAdapter();
  ASSERT_TRUE(tv->SetAdapter(adapter));
  adapter->Release();
  adapter->SetItems(model.GetList());
  adapter->notifyDataSetChanged();

  CThumbnailQueue queue(model);
  std::atomic<bool> woken{false};
  int drained = 0;
  queue.SetWake([&] { woken = true; });
  queue.SetOnDrained([&] {
    queue.UpdateFolderIcons(kView);
    adapter->SetItems(model.GetList());
    adapter->notifyDataSetChanged();
    ++drained;
  });
  auto runUntilDrained = [&](int want) {
    return t::PumpUntil(
        [&] {
          if (woken.exchange(false)) queue.OnTransferEvents();
          return drained >= want;
        },
        120000);
  };
  auto pictureRowsShown = [&](const char* what) {
    int checked = 0;
    for (int i = tv->GetFirstVisible(); i >= 0 && i < tv->GetVisibleEnd(); ++i) {
      const FileItem& row = adapter->GetItems()[i];
      if (row.name.Find(L"pic_") != 0) continue;
      SCOPED_TRACE(std::string(what) + " " + CStringA(row.name).GetString());
      EXPECT_EQ(row.bigIcon, GetLocalThumbnailPath(row));
      EXPECT_TRUE(fs::exists(CStringA(row.bigIcon).GetString()));
      CRect img = tv->GetItemPanel(i)->FindChildByName(L"tile_item_img")->GetWindowRect();
      if (!tv->GetWindowRect().PtInRect(img.CenterPoint())) continue;  // a row cut by the edge
      EXPECT_TRUE(IsRed(TileCentre(host.get(), tv, i)));
      ++checked;
    }
    return checked;
  };

  // Before: the type icon.  Opening the folder asks for 40 rows.
  int firstPicture = -1;
  for (int i = 0; i < tv->GetVisibleEnd() && firstPicture < 0; ++i)
    if (adapter->GetItems()[i].name.Find(L"pic_") == 0) firstPicture = i;
  ASSERT_GE(firstPicture, 0);
  EXPECT_FALSE(IsRed(TileCentre(host.get(), tv, firstPicture)));
  queue.DownloadThumbnails(kView, 0, 40);
  ASSERT_TRUE(runUntilDrained(1));
  EXPECT_GT(pictureRowsShown("opened"), 10);
  EXPECT_TRUE(t::SavePng(host.get(), (std::string(getenv("VOSTREL_BINARY_DIR")) + "/tiles_lan_opened.png").c_str()));

  // A continuous scroll to the end: messages 100 ms apart (times by hand);
  // the range where it stops comes with the quiet timer.
  host->ranges.clear();
  int64_t now = 100000;
  while (tv->OnScroll(TRUE, SB_PAGEDOWN, 0)) {
    ASSERT_FALSE(host->ranges.empty());
    queue.OnTileScroll(kView, host->ranges.back().first, host->ranges.back().second, now);
    now += 100;
  }
  ASSERT_GE(host->ranges.size(), 8u) << "several pages";
  EXPECT_EQ(host->ranges.back().second, static_cast<int>(adapter->GetItems().size()));
  queue.OnScrollQuiet();
  ASSERT_TRUE(runUntilDrained(2));
  EXPECT_GT(pictureRowsShown("at the end"), 10);
  EXPECT_TRUE(t::SavePng(host.get(), (std::string(getenv("VOSTREL_BINARY_DIR")) + "/tiles_lan_end.png").c_str()));

  queue.Stop();
  STileViewEx::SetMainWindowLookup(nullptr);
  MainHost() = nullptr;
  host.reset();
  transfer_owner_reset();
  box.Stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace tiles
