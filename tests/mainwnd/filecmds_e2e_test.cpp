// The file commands of the main window against the box emulator on the LAN,
// as a user drives them (FileJourney.h): the window signs in, the tiles are
// selected, the name dialogs and the folder chooser are answered, and the
// box's own file tree is checked after each reply's message.  Needs root
// (ip netns).
#include <gtest/gtest.h>

#include <filesystem>

#include "FileJourney.h"
#include "LanBoxEnv.h"
#include "MainDlgUpload.h"
#include "TransferOwner.h"
#include "TransferQueue.h"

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
  // What the shared-folder download handed over, run by the program's
  // download window over the box's FTP: the shared files arrive in the
  // folder made for the share.
  ASSERT_FALSE(filecmd::RecordedDownloads().empty());
  const filecmd::DownloadHandoff h = filecmd::RecordedDownloads()[0];
  bool ran = false;
  SOUI::SetModalHook([&](SOUI::SHostDialog& d) {
    if (auto* q = dynamic_cast<CTransferQueueDlg*>(&d)) {
      for (int tick = 0; tick < 60 && !q->Finished(); ++tick) {
        SOUI::test::PumpUntil([&] { return q->Finished() || (q->FlightId() == 0 && transfer_in_flight() == 0); },
                              60000);
        if (!q->Finished()) SOUI::test::FireTimer(q, 5);
      }
      ran = q->Finished();
    }
    if (!d.IsEnded()) d.EndDialog(IDOK);
  });
  InstallDownloadQueueOpener();
  filecmd::OpenDownloadQueue(w.m_hWnd, h);
  filecmd::SetDownloadQueueOpener({});
  SOUI::SetModalHook(nullptr);
  EXPECT_TRUE(ran);
  const fs::path local = CStringWToChar(h.localFolder, 1).GetString();
  for (const char* n : {"photo.jpg", "<br>bold &amp;.mp4"}) {
    EXPECT_TRUE(fs::exists(local / n)) << n;
    EXPECT_EQ(fs::file_size(local / n), fs::file_size(root / "sda1/Ftp/alice/MyFiles/Video/Summer" / n)) << n;
  }
  w.OnClose();
  w.DestroyWindow();
}

}  // namespace
