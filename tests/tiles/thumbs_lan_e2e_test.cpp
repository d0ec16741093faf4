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
#include "ThumbsScene.h"
#include "TransferOwner.h"
#include "ZuCmd.h"
#include "boxlab.h"

using namespace SOUI;
namespace t = SOUI::test;

namespace tiles {
namespace {

constexpr int kPictures = 360;
constexpr int kView = ThumbsScene::kView;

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

  ThumbsScene scene(model);
  ASSERT_TRUE(scene.tv);
  // Before: the type icon.  Opening the folder asks for 40 rows.
  const int firstPicture = scene.FirstShownPicture();
  ASSERT_GE(firstPicture, 0);
  EXPECT_FALSE(IsRed(scene.TileCentre(firstPicture)));
  scene.queue->DownloadThumbnails(ThumbsScene::kView, 0, 40);
  ASSERT_TRUE(scene.RunUntilDrained(1));
  EXPECT_GT(scene.CheckShownPictures("opened"), 10);
  EXPECT_TRUE(scene.Save("tiles_lan_opened.png"));

  // A continuous scroll to the end; the range where it stops comes with the
  // quiet timer.
  ASSERT_GE(scene.ScrollToTheEnd(), 8u) << "several pages";
  EXPECT_EQ(scene.host->ranges.back().second, static_cast<int>(scene.adapter->GetItems().size()));
  ASSERT_TRUE(scene.RunUntilDrained(2));
  EXPECT_GT(scene.CheckShownPictures("at the end"), 10);
  EXPECT_TRUE(scene.Save("tiles_lan_end.png"));
  scene.queue->Stop();
  transfer_owner_reset();
  box.Stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace tiles
