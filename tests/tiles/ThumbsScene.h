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
#include "ThumbnailQueue.h"
#include "TilesFixture.h"

namespace tiles {

inline bool IsRed(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 90 && GetBValue(c) < 90; }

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
      const FileItem& row = adapter->GetItems()[i];
      if (row.name.Find(L"pic_") != 0) continue;
      SCOPED_TRACE(std::string(what) + " " + CStringA(row.name).GetString());
      EXPECT_EQ(row.bigIcon, GetLocalThumbnailPath(row));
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
  bool Save(const char* name) {
    return SOUI::test::SavePng(host.get(), (std::string(getenv("VOSTREL_BINARY_DIR")) + "/" + name).c_str());
  }
};

}  // namespace tiles
