// Through the tunnel, against the box's tunnel end (tests/box/tunnel: the
// signalling server, coturn and the box end over a tree of its own), with no
// box on the LAN: a folder of several hundred pictures in alice's
// MyFiles/Image.  Opening it fetches the thumbnails of the tiles on screen
// as tunnel file gets, and the tiles are redrawn with them (pixels of the
// window's picture); scrolling to the end gives the tiles where the scroll
// stopped their thumbnails.
//
// The test runs in a network namespace of its own (unshare before any thread
// starts), so the fixed ports meet nothing else.  Needs root.
#include <sched.h>
#include <unistd.h>

#include <fstream>

#include "FileListModel.h"
#include "LanRouting.h"
#include "Settings.h"
#include "ThumbsScene.h"
#include "TransferOwner.h"
#include "TunnelStart.h"
#include "ZuCmd.h"
#include "tunnel_side.h"

using namespace SOUI;
namespace t = SOUI::test;

namespace tiles {
namespace {

constexpr int kPictures = 300;
const char kRoom[] = "ZV0THUMB";

std::string Tunnelctl() { return tunnelside::Tool("/tests/box/tunnel/tunnelctl"); }

TEST(ThumbnailsThroughTheTunnel, FolderOpenedRedrawnAndScrolledToTheEnd) {
  ASSERT_EQ(geteuid(), 0u) << "the end-to-end test needs root for its network namespace";
  ASSERT_EQ(unshare(CLONE_NEWNET), 0);
  ASSERT_EQ(system((Tunnelctl() + " net-setup").c_str()), 0);
  char tmpl[] = "/tmp/vt-tiles-tunnel-XXXXXX";
  const std::string dir = mkdtemp(tmpl);

  // The box's tree: the pictures and the thumbnails it made of them.
  const std::string tree = dir + "/tree";
  const std::string image = tree + "/sda1/Ftp/alice/MyFiles/Image";
  const std::string thumbs = tree + "/sda1/Ftp/DB/alice/Thumbnails/Image";
  fs::create_directories(image);
  fs::create_directories(thumbs);
  const std::string proto = dir + "/red.png";
  ASSERT_TRUE(MakeRedPicture(proto));
  CTreeViewSpace model;
  model.SetCurrentFolder(L"MyFiles/Image");
  model.SetDepth(2);
  for (int i = 0; i < kPictures; ++i) {
    const std::string name = "pic_" + std::to_string(i) + ".png";
    fs::copy_file(proto, image + "/" + name);
    fs::copy_file(proto, thumbs + "/thumbnail_" + name);
    FileItem r;
    r.name = CString(name.c_str());
    r.remotePath = L"MyFiles/Image/" + r.name;
    r.status = L"normal";
    r.depth = 2;
    r.bigIcon = L"skin_file_icon_b_imgtype";
    model.ItemList().push_back(r);
  }
  const std::string run = dir + "/run";
  const std::string start = Tunnelctl() + " start --dir " + run + " --room " + kRoom + " --tree " + tree +
                            " --account alice:alice-pass:alice@example.com --parent-pid " +
                            std::to_string(getpid()) + " > " + dir + "/ready.json";
  ASSERT_EQ(system(start.c_str()), 0);

  // The program's side: the tunnel servers of the settings, the library on
  // its thread, the room of the box and the sign-in.
  App();
  {
    std::ofstream(std::string(GetConfigDir()) + "/settings.ini")
        << tunnelside::ProgramSettings(run);
  }
  ASSERT_EQ(zuutilcpp_isLanDeviceFound(), 0) << "no box on the LAN: the thumbnails come through the tunnel";
  transfer_owner_reset();
  zup2p_if_reset();
  ASSERT_EQ(zunet_start(), 0);
  zup2p_if_connectIdevice(kRoom, "alice", "alice-pass", "alice@example.com");
  ASSERT_TRUE(t::PumpUntil([] { return zup2p_if_tunnel_state() == ZUP2P_ALIVE; }, 120000))
      << "state " << zup2p_if_tunnel_state();
  zuutilcpp_setDBDir("/sda1/Ftp/DB/alice");

  ThumbsScene scene(model);
  ASSERT_TRUE(scene.tv);
  scene.OpenAndScrollToTheEnd("tiles_tunnel");
  scene.queue->Stop();
  transfer_owner_reset();
  EXPECT_EQ(system((Tunnelctl() + " stop --dir " + run).c_str()), 0);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace tiles
