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

#include "ThumbsScene.h"

namespace tiles {
namespace {

constexpr int kPictures = 360;

TEST(ThumbnailsOnTheLan, FolderOpenedRedrawnAndScrolledToTheEnd) {
  ASSERT_EQ(geteuid(), 0u) << "the end-to-end test needs root for its network namespaces";
  char tmpl[] = "/tmp/vt-tiles-box-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string ns = "vtth" + std::to_string(getpid() % 100000);
  vtbox::Box box;
  ASSERT_TRUE(box.Start(dir + "/box", ns, ns + "a")) << box.Error();
  ASSERT_TRUE(vtbox::EnterNetns(box.AppNetns()));

  // Several hundred red pictures; the box makes their thumbnails.
  const std::string image = dir + "/box/root/sda1/Ftp/alice/MyFiles/Image";
  const std::string proto = dir + "/red.png";
  ASSERT_TRUE(MakeRedPicture(proto));
  for (int i = 0; i < kPictures; ++i) fs::copy_file(proto, image + "/pic_" + std::to_string(i) + ".png");

  App();
  UseBoxOnTheLan(box);
  CTreeViewSpace model;
  model.SetCurrentFolder(L"MyFiles/Image");
  model.SetDepth(2);
  ASSERT_TRUE(FetchFileDbUntil(model, kPictures));
  ASSERT_EQ(CountPictures(model), kPictures);

  ThumbsScene scene(model);
  ASSERT_TRUE(scene.tv);
  scene.OpenAndScrollToTheEnd("tiles_lan");
  scene.queue->Stop();
  transfer_owner_reset();
  box.Stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace tiles
