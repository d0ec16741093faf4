// The file commands of the main window against the box emulator on the LAN,
// as a user drives them (FileJourney.h): the window signs in, the tiles are
// selected, the name dialogs and the folder chooser are answered, and the
// box's own file tree is checked after each reply's message.  Needs root
// (ip netns).
#include <gtest/gtest.h>

#include <filesystem>

#include "FileJourney.h"
#include "LanBoxEnv.h"

namespace fs = std::filesystem;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new lanbox::Env("vtmw-mainwnd"));

TEST(FilesOnTheLan, EveryCommandChangesTheBoxTree) {
  lanbox::UseAccount("alice", "alice-pass", "alice@example.com");
  CMainDlg w;
  ASSERT_TRUE(w.Create(nullptr, 0, 0, 0, 0));
  w.SendMessageW(WM_INITDIALOG, 0, 0);
  zuutilcpp_start_checklocal_thread();
  ASSERT_TRUE(lanbox::SignIn(w));
  const fs::path root = lanbox::g_box->Get("root");
  {
    filejourney::Driver d(w);
    filejourney::Journey(w, d, root, [](const std::string& plan) { return lanbox::g_box->Fault(plan); });
  }
  filejourney::DownloadTheShares(w, root);
  w.OnClose();
  w.DestroyWindow();
}

}  // namespace
