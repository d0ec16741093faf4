// The queue windows through the tunnel against the box's tunnel end
// (tests/box/tunnel over a bare tree) with the program's own tunnel thread,
// message-server connection and command layer: a folder downloaded into a
// chosen folder (the tree rebuilt below it, a larger stale local file of the
// same name replaced by the whole new copy), a file uploaded into a
// category, each compared byte for byte.  Own network namespace; root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "DataPaths.h"
#include "DeviceRequests.h"
#include "DownloadDlg.h"
#include "FileDbReader.h"
#include "LanRouting.h"
#include "MainDlgUpload.h"
#include "STestHarness.h"
#include "TransferOwner.h"
#include "TunnelStart.h"
#include "UploadDlg.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"
#include "../filemodel/DbFixture.h"
#include "devcomm_support.h"
#include "test_support.h"
#include "tunnel_side.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

using tunnelside::ProgramSettings;
using tunnelside::Quote;
using tunnelside::Tunnelctl;
using tunnelside::TunnelUp;

const char* kRoom = "ZV000001";

std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 7;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

TEST(QueuesThroughTheTunnel, FolderDownloadIntoAChosenFolderAndAnUpload) {
  ASSERT_EQ(geteuid(), 0u) << "this test needs root for its network namespace";
  ASSERT_TRUE(zutest::EnterPrivateNetwork());
  bool ok = false;
  std::string out = Tunnelctl("net-setup", &ok);
  ASSERT_TRUE(ok) << out;
  char tmpl[] = "/tmp/vt-queues-tunnel-XXXXXX";
  const std::string dir = mkdtemp(tmpl), run = dir + "/run", tree = dir + "/tree";
  const std::string my = tree + "/sda1/Ftp/alice/MyFiles/";
  fs::create_directories(my + "Doc/Trip/Day1");
  const std::string a = Bytes(300000, 1), p = Bytes(1 << 20, 2), big = Bytes(24 << 20, 4);
  devtest::WriteAll(my + "Doc/Trip/a.txt", a);
  devtest::WriteAll(my + "Doc/Trip/Day1/p.txt", p);
  devtest::WriteAll(my + "Doc/Trip/big.bin", big);
  // Names the tunnel cannot carry ("|" breaks its offer) or no local
  // folder may hold safely (a control character).
  devtest::WriteAll(my + "Doc/Trip/x|y.txt", "bar");
  devtest::WriteAll(my + "Doc/Trip/c\x01" "d.txt", "control");
  out = Tunnelctl("start --dir " + Quote(run) + " --room " + kRoom + " --tree " + Quote(tree) +
                      " --account alice:alice-pass:alice@example.com --parent-pid " + std::to_string(getpid()),
                  &ok);
  ASSERT_TRUE(ok) << out;
  devtest::PrivateHome home(ProgramSettings(run));
  t::StartApp((std::string(getenv("VOSTREL_WORKDIR")) + "/uires").c_str(), "en");
  ::SetLanguage(2);
  InstallZuWindowPort();
  zuutilcpp_set_lan_found(0, "");
  zup2p_if_reset();
  transfer_owner_reset();
  ASSERT_EQ(zunet_start(), 0);
  zup2p_if_connectIdevice(kRoom, "alice", "alice-pass", "alice@example.com");
  ASSERT_TRUE(t::PumpUntil(TunnelUp, 180000)) << zup2p_if_tunnel_state();

  {
    DbBuilder db(filedb::LocalCopyPath("file.db"));
    db.Add("/Ftp/alice/MyFiles/Doc/Trip", 1, "normal", "alice")
        .Add("/Ftp/alice/MyFiles/Doc/Trip/Day1", 1, "normal", "alice")
        .Add("/Ftp/alice/MyFiles/Doc/Trip/a.txt", 0, "normal", "alice")
        .Add("/Ftp/alice/MyFiles/Doc/Trip/Day1/p.txt", 0, "normal", "alice")
        .Add("/Ftp/alice/MyFiles/Doc/Trip/big.bin", 0, "normal", "alice")
        .Add("/Ftp/alice/MyFiles/Doc/Trip/x|y.txt", 0, "normal", "alice")
        .Add("/Ftp/alice/MyFiles/Doc/Trip/c\x01" "d.txt", 0, "normal", "alice");
  }
  // The chosen folder, with a larger stale file where p.txt goes.
  const std::string local = dir + "/chosen downloads";
  fs::create_directories(local + "/Trip/Day1");
  devtest::WriteAll(local + "/Trip/Day1/p.txt", p + "and a stale tail");

  std::vector<std::wstring> boxes;
  SetModalHook([&](SHostDialog& d) {
    if (SWindow* m = d.FindChildByName(L"msgtext")) {
      boxes.push_back(m->GetWindowText(TRUE).GetString());
      d.EndDialog(IDOK);
      return;
    }
    auto* q = dynamic_cast<CTransferQueueDlg*>(&d);
    if (!q) return;
    if (!dynamic_cast<CUploadDlg*>(q)) {
      // Requests for the box while its file streams in: their answers must
      // not land among the file's bytes.
      EXPECT_GE(q->FindQueueItemByName(L"big.bin"), 0);
      auto active = [&] {
        int i = q->FindQueueItemByName(L"big.bin");
        return i >= 0 && q->Rows()[static_cast<size_t>(i)].state == 1;
      };
      EXPECT_TRUE(t::PumpUntil(active, 120000)) << "big.bin is on its way";
      for (int k = 0; k < 400 && active(); ++k) {
        zup2p_if_get_key_status();
        t::PumpUntil([] { return false; }, 5);
      }
    }
    for (int i = 0; i < 60 && !q->Finished(); ++i) {
      t::PumpUntil([&] { return q->Finished() || q->FlightId() == 0; }, 120000);
      if (!q->Finished()) t::FireTimer(q, dynamic_cast<CUploadDlg*>(q) ? 6 : 5);
    }
  });
  MainTransferContext ctx;
  ctx.currentFolder = L"MyFiles/Doc";
  FileItem trip;
  trip.isDirectory = 1;
  trip.name = L"Trip";
  trip.remotePath = L"MyFiles/Doc/Trip";
  RunDownload(ctx, {trip}, CharToCStringW(local.c_str(), 1));
  EXPECT_EQ(devtest::ReadAll(local + "/Trip/a.txt"), a);
  EXPECT_EQ(devtest::ReadAll(local + "/Trip/Day1/p.txt"), p);  // the stale file replaced when whole
  EXPECT_TRUE(devtest::ReadAll(local + "/Trip/big.bin") == big) << "big.bin arrives as the box has it";
  EXPECT_FALSE(fs::exists(local + "/Trip/Day1/.vostrel-incoming"));
  ASSERT_FALSE(boxes.empty());
  // The two names left out are named, each with its reason, the control
  // character shown so that the user can tell the name.
  EXPECT_EQ(boxes.back(), L"These files could not be downloaded:\n"
                          L"x|y.txt (the name holds \"|\" and cannot be downloaded through the tunnel)\n"
                          L"c\\x01d.txt (the name holds a control character)");
  EXPECT_FALSE(fs::exists(local + "/Trip/x|y.txt"));

  const std::string up = Bytes(200000, 3);
  devtest::WriteAll(dir + "/report.txt", up);
  boxes.clear();
  RunUploadPaths(ctx, {CharToCStringW((dir + "/report.txt").c_str(), 1)});
  EXPECT_EQ(devtest::ReadAll(my + "Doc/report.txt"), up);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), L"Upload Complete");
  SetModalHook(nullptr);
  transfer_owner_reset();
  Tunnelctl("stop --dir " + Quote(run));
}

}  // namespace
