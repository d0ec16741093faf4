// The main window's part of the thumbnails, for the end-to-end tests: the
// tile view "file_tile_view" over the model's rows, the thumbnail queue on
// the real transfer-owner layer woken through the UI thread, the icons
// renewed and the tiles redrawn when it ran empty; and the checks on the
// window's picture.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "FileListModel.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "ThumbnailQueue.h"
#include "TilesFixture.h"
#include "TransferOwner.h"
#include "ZuCmd.h"
#include "boxlab.h"

namespace tiles {

inline bool IsRed(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 90 && GetBValue(c) < 90; }

// A red picture of 100 x 80 made at `path` (ImageMagick).
inline bool MakeRedPicture(const std::string& path) {
  const char* convert = getenv("VT_CONVERT") ? getenv("VT_CONVERT") : "/usr/bin/convert";
  return system((std::string(convert) + " -size 100x80 xc:'#E53935' png:" + path).c_str()) == 0;
}

// The program's LAN road to a started emulated box: FTPS with the box's CA
// and account, the box found, alice's database folder.
inline void UseBoxOnTheLan(vtbox::Box& box) {
  static std::string password, ca, ip;
  password = box.Get("ftp.password");
  ca = box.Get("ca");
  ip = box.Get("box_ip");
  static FtpEnvironment env{};
  env = FtpEnvironment{password.c_str(), ca.c_str(), 21, [] { return ip.c_str(); },
                       [] { return zuutilcpp_isLanDeviceFound() != 0; }, zup2p_if_on_file_status, nullptr};
  ftp_set_environment(&env);
  zuutilcpp_set_lan_found(1, ip.c_str());
  zuutilcpp_setDBDir("/sda1/Ftp/DB/alice");
  transfer_owner_reset();
}

// The rows of the model named pic_*.
inline int CountPictures(const CTreeViewSpace& model) {
  int n = 0;
  for (const auto& r : model.GetList()) n += r.name.Find(L"pic_") == 0;
  return n;
}

// Fetches alice's file.db (as a database fetch of the transfer layer) and
// loads the model's folder, until it lists `want` pictures (the box rescans
// its tree every 0.3 s); false when it never does.
inline bool FetchFileDbUntil(CTreeViewSpace& model, int want) {
  std::atomic<bool> ended{false};
  transfer_owner_set_sink(XFER_OWNER_DB_FETCH, [&](const TransferEvent& e) {
    if (e.kind == XFER_EVT_DONE || e.kind == XFER_EVT_FAILED) ended = true;
  });
  for (int attempt = 0; attempt < 50 && CountPictures(model) < want; ++attempt) {
    TransferRequest r;
    r.owner = XFER_OWNER_DB_FETCH;
    r.remote = "/sda1/Ftp/DB/alice/file.db";
    r.local = CTreeViewSpace::FileDbPath();
    ended = false;
    if (!transfer_start(r) || !SOUI::test::PumpUntil([&] { return ended.load(); }, 60000)) break;
    model.LoadFolder(5);
    if (CountPictures(model) < want) SOUI::test::PumpUntil([] { return false; }, 300);
  }
  transfer_owner_set_sink(XFER_OWNER_DB_FETCH, {});
  return CountPictures(model) >= want;
}

struct ThumbsScene {
  static constexpr int kView = 5;
  CTreeViewSpace& model;
  std::unique_ptr<TileHost> host;
  SOUI::STileViewEx* tv = nullptr;
  CTileAdapter* adapter = nullptr;
  std::unique_ptr<CThumbnailQueue> queue;
  std::atomic<bool> woken{false};
  int drained = 0;

  explicit ThumbsScene(CTreeViewSpace& m) : model(m) {
    host = SOUI::test::ShowHost<TileHost>(L"LAYOUT:XML_TILE_VIEW");
    tv = host ? host->FindChildByName2<SOUI::STileViewEx>(L"file_tile_view") : nullptr;
    if (!tv) return;
    MainHost() = host.get();
    SOUI::STileViewEx::SetMainWindowLookup([]() -> SOUI::SHostWnd* { return MainHost(); });
    adapter = new CTileAdapter();
    tv->SetAdapter(adapter);
    adapter->Release();
    adapter->SetItems(model.GetList());
    adapter->notifyDataSetChanged();
    queue = std::make_unique<CThumbnailQueue>(model);
    queue->SetWake([this] { woken = true; });
    queue->SetOnDrained([this] {
      queue->UpdateFolderIcons(kView);
      adapter->SetItems(model.GetList());
      adapter->notifyDataSetChanged();
      ++drained;
    });
  }
  ~ThumbsScene() {
    if (queue) queue->Stop();
    queue.reset();
    SOUI::STileViewEx::SetMainWindowLookup(nullptr);
    MainHost() = nullptr;
  }
  bool RunUntilDrained(int want, int timeoutMs = 120000) {
    return SOUI::test::PumpUntil(
        [&] {
          if (woken.exchange(false)) queue->OnTransferEvents();
          return drained >= want;
        },
        timeoutMs);
  }
  COLORREF TileCentre(int row) {
    SOUI::SItemPanel* tile = tv->GetItemPanel(row);
    if (!tile) return 0;
    SOUI::CRect rc = tile->FindChildByName(L"tile_item_img")->GetWindowRect();
    return SOUI::test::PixelAt(host.get(), rc.CenterPoint().x, rc.CenterPoint().y);
  }
  int FirstShownPicture() {
    for (int i = 0; i < tv->GetVisibleEnd(); ++i)
      if (adapter->GetItems()[i].name.Find(L"pic_") == 0) return i;
    return -1;
  }
  // Every picture tile wholly on screen shows its fetched thumbnail.
  int CheckShownPictures(const char* what) {
    int checked = 0;
    for (int i = tv->GetFirstVisible(); i >= 0 && i < tv->GetVisibleEnd(); ++i) {
      const FileItem row = adapter->GetItems()[i];
      if (row.name.Find(L"pic_") != 0) continue;
      SCOPED_TRACE(std::string(what) + " " + CStringA(row.name).GetString());
      FileItem item;
      item.remotePath = row.remotePath;
      item.name = row.name;
      EXPECT_EQ(row.bigIcon, GetLocalThumbnailPath(item));
      EXPECT_TRUE(fs::exists(CStringA(row.bigIcon).GetString()));
      SOUI::CRect img = tv->GetItemPanel(i)->FindChildByName(L"tile_item_img")->GetWindowRect();
      if (!tv->GetWindowRect().PtInRect(img.CenterPoint())) continue;  // a row cut by the edge
      EXPECT_TRUE(IsRed(TileCentre(i)));
      ++checked;
    }
    return checked;
  }
  // A continuous scroll to the end, its messages 100 ms apart (times by
  // hand), then the quiet timer.  Returns the number of scroll messages.
  size_t ScrollToTheEnd() {
    host->ranges.clear();
    int64_t now = 100000;
    while (tv->OnScroll(TRUE, SB_PAGEDOWN, 0)) {
      if (host->ranges.empty()) return 0;
      queue->OnTileScroll(kView, host->ranges.back().first, host->ranges.back().second, now);
      now += 100;
    }
    queue->OnScrollQuiet();
    return host->ranges.size();
  }
  // Opening the folder (40 rows asked for) and then a continuous scroll to
  // its end: each time the picture tiles on screen end up showing their
  // thumbnails.  `prefix` names the saved pictures.
  void OpenAndScrollToTheEnd(const std::string& prefix) {
    const int firstPicture = FirstShownPicture();
    ASSERT_GE(firstPicture, 0);
    EXPECT_FALSE(IsRed(TileCentre(firstPicture))) << "the type icon before";
    queue->DownloadThumbnails(kView, 0, 40);
    ASSERT_TRUE(RunUntilDrained(drained + 1));
    EXPECT_GT(CheckShownPictures("opened"), 10);
    EXPECT_TRUE(Save((prefix + "_opened.png").c_str()));
    const int want = drained + 1;
    ASSERT_GE(ScrollToTheEnd(), 8u) << "several pages";
    EXPECT_EQ(host->ranges.back().second, static_cast<int>(adapter->GetItems().size()));
    ASSERT_TRUE(RunUntilDrained(want));
    EXPECT_GT(CheckShownPictures("at the end"), 10);
    EXPECT_TRUE(Save((prefix + "_end.png").c_str()));
  }
  bool Save(const char* name) {
    return SOUI::test::SavePng(host.get(), (std::string(getenv("VOSTREL_BINARY_DIR")) + "/" + name).c_str());
  }
};

}  // namespace tiles
