// The main window offscreen for the benchmarks: a scratch home, the
// program's resources, a local file.db whose "MyFiles/Doc" holds N files
// ("MyFiles/Video" stays empty), and the window created and initialised as
// sign-in does with a current box.  Transfers the window starts (database
// copies, thumbnails) are counted and never run, so no fetch is measured.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "DbFixture.h"
#include "DeviceRegistry.h"
#include "FileListModel.h"
#include "LanRouting.h"
#include "MainDlg.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "ZuCmd.h"
#include "soui.h"

namespace mwbench {

constexpr int kDocButton = 20003;    // "MyFiles/Doc"
constexpr int kVideoButton = 20000;  // "MyFiles/Video", empty

inline std::string DocName(int i) { return "d" + std::to_string(i) + ".txt"; }

inline int& TransfersStarted() {
  static int n = 0;
  return n;
}

// Data paths below `work`, the application with the program's resources
// (VOSTREL_WORKDIR/uires), English texts.
inline void StartProgram(const std::string& work) {
  UseScratchHome(work + "/home");
  std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
  SOUI::RegisterCustomControls(SOUI::test::StartApp(uires.c_str(), "en"));
  SetLanguage(2);
  SetTransferStarter([](const TransferRequest&) { return static_cast<TransferId>(++TransfersStarted()); });
}

// The local file.db (as the sign-in fetch leaves it: build it after the
// window, whose start deletes the previous copy): My Space's fixed folders and `docRows` files in Doc.
inline void BuildFileDb(int docRows) {
  std::string path = CTreeViewSpace::FileDbPath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  DbBuilder b(path);
  for (const char* f : {"BackUp", "Doc", "Audio", "Video", "Image"}) b.Add(std::string("/Ftp/u1/MyFiles/") + f, 1);
  for (int i = 0; i < docRows; ++i) b.Add("/Ftp/u1/MyFiles/Doc/" + DocName(i), 0);
}

inline std::unique_ptr<CMainDlg> OpenMainWindow() {
  zunet_clear_devices();
  zunet_add_device("ZV000001", "A1B2C3D4E5F6", "ZovaBox", "u1", "pw", "u1@example.com");
  zunet_set_current_index(0);
  zup2p_if_set_idevice("ZV000001", "u1", "pw", "u1@example.com");
  auto w = std::make_unique<CMainDlg>();
  if (!w->Create(nullptr, 0, 0, 0, 0)) return nullptr;
  w->SendMessageW(WM_INITDIALOG, 0, 0);
  w->ShowWindow(SW_SHOWNORMAL);
  SOUI::test::Pump();
  SOUI::test::RenderFrame(w.get());
  return w;
}

// The whole start: the program in `work`, the main window, then the local
// file.db with `docRows` files in Doc.  Exits with a message naming
// `bench` when the window cannot be made.
inline std::unique_ptr<CMainDlg> StartWithDocRows(const char* bench, const std::string& work, int docRows) {
  StartProgram(work);
  auto w = OpenMainWindow();
  if (!w) {
    std::fprintf(stderr, "%s: no main window\n", bench);
    std::exit(1);
  }
  BuildFileDb(docRows);
  return w;
}

// A view button clicked as a user would, the window's queue run and the
// window painted.
inline void ClickView(CMainDlg* w, int id) {
  SOUI::test::Click(w->FindChildByID(id));
  SOUI::test::Pump();
  SOUI::test::RenderFrame(w);
}

}  // namespace mwbench
