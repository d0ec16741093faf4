// The tile view and its adapter in a host of their own, on the program's
// resources (build/Vostrel/uires) with the program's controls registered
// as start-up registers them, in a scratch home.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DataPaths.h"
#include "STestHarness.h"
#include "STileViewEx.h"
#include "Startup.h"
#include "TileAdapter.h"

namespace tiles {

namespace fs = std::filesystem;

inline const std::string& ScratchHome() {
  static std::string home = [] {
    char tmpl[] = "/tmp/vt_tiles_XXXXXX";
    std::string h = mkdtemp(tmpl);
    setenv("HOME", h.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    InitDataPaths();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(getenv("HOME"), ec);
    });
    return h;
  }();
  return home;
}

inline SOUI::SApplication* App() {
  static SOUI::SApplication* app = [] {
    ScratchHome();
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    SOUI::SApplication* a = SOUI::test::StartApp(uires.c_str(), "en");
    RegisterProgramControls(a);
    return a;
  }();
  return app;
}

// The host of "file_tile_view": counts what the view sends the main window.
struct TileHost : SOUI::SHostWnd {
  int mouseNotices = 0;                           // WM_USER+10
  std::vector<std::pair<int, int>> ranges;        // WM_USER+19
  std::vector<int> keys;                          // WM_KEYDOWN that reached the host
  LRESULT OnMouseNotice(UINT, WPARAM, LPARAM) {
    ++mouseNotices;
    return 0;
  }
  LRESULT OnRange(UINT, WPARAM wp, LPARAM lp) {
    ranges.push_back({static_cast<int>(wp), static_cast<int>(lp)});
    return 0;
  }
  LRESULT OnKey(UINT, WPARAM wp, LPARAM) {
    keys.push_back(static_cast<int>(wp));
    return 0;
  }
  BEGIN_MSG_MAP_EX(TileHost)
    MESSAGE_HANDLER_EX(WM_USER + 10, OnMouseNotice)
    MESSAGE_HANDLER_EX(WM_USER + 19, OnRange)
    MESSAGE_HANDLER_EX(WM_KEYDOWN, OnKey)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
  END_MSG_MAP()
};

// The host the view's messages go to.
inline TileHost*& MainHost() {
  static TileHost* h = nullptr;
  return h;
}

// `n` rows: the first `folders` are folders, the rest text files.
inline std::vector<FileItem> Rows(int n, int folders = 0) {
  std::vector<FileItem> rows;
  for (int i = 0; i < n; ++i) {
    FileItem r;
    r.isDirectory = i < folders ? 1 : 0;
    r.name = CString((std::wstring(i < folders ? L"dir" : L"f") + std::to_wstring(i) + (i < folders ? L"" : L".txt")).c_str());
    r.remotePath = L"MyFiles/Doc/" + r.name;
    r.bigIcon = i < folders ? L"skin_file_icon_b_foldertype" : L"skin_file_icon_b_txttype";
    rows.push_back(r);
  }
  return rows;
}

class TileViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    host = SOUI::test::ShowHost<TileHost>(L"LAYOUT:XML_TILE_VIEW");
    ASSERT_TRUE(host);
    MainHost() = host.get();
    SOUI::STileViewEx::SetMainWindowLookup([]() -> SOUI::SHostWnd* { return MainHost(); });
    tv = host->FindChildByName2<SOUI::STileViewEx>(L"file_tile_view");
    ASSERT_TRUE(tv) << "\"tileviewex\" registered at start-up";
    adapter = new CTileAdapter();
    ASSERT_TRUE(tv->SetAdapter(adapter));
    adapter->Release();  // the view holds the only reference
  }
  void TearDown() override {
    SOUI::STileViewEx::SetMainWindowLookup(nullptr);
    MainHost() = nullptr;
    host.reset();
  }
  void SetRows(std::vector<FileItem> rows) {
    adapter->SetItems(std::move(rows));
    adapter->notifyDataSetChanged();
  }
  std::unique_ptr<TileHost> host;
  SOUI::STileViewEx* tv = nullptr;
  CTileAdapter* adapter = nullptr;
};

}  // namespace tiles
