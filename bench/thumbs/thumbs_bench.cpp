// Time until the 40 visible thumbnails of a 40-picture folder are local and
// painted, on the LAN against the box emulator's pure-ftpd (FTPS), through
// the thumbnail queue and the transfer-owner layer; reference in the same
// run: curl fetching the same 40 files in one invocation (one control
// connection, TLS on the control channel and clear data, as the program
// speaks).  Best of a few runs each; the last line is our time / curl's.
// Needs root (the emulator's network namespaces).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ThumbsScene.h"

using namespace tiles;
namespace t = SOUI::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPictures = 40;
constexpr int kRuns = 5;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (geteuid() != 0) {
    std::fprintf(stderr, "thumbs: needs root for the emulator's network namespaces\n");
    return 2;
  }
  char tmpl[] = "/tmp/vt-thumbs-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string ns = "vtbt" + std::to_string(getpid() % 100000);
  vtbox::Box box;
  if (!box.Start(dir + "/box", ns, ns + "a") || !vtbox::EnterNetns(box.AppNetns())) {
    std::fprintf(stderr, "thumbs: box: %s\n", box.Error().c_str());
    return 1;
  }
  const std::string image = dir + "/box/root/sda1/Ftp/alice/MyFiles/Image";
  const std::string proto = dir + "/red.png";
  if (!MakeRedPicture(proto)) return 1;
  for (const auto& e : fs::directory_iterator(image)) fs::remove(e.path());  // the folder holds our 40 only
  for (int i = 0; i < kPictures; ++i) fs::copy_file(proto, image + "/pic_" + std::to_string(i) + ".png");

  App();
  UseBoxOnTheLan(box);
  const std::string ftpPassword = box.Get("ftp.password"), ca = box.Get("ca"), boxIp = box.Get("box_ip");
  CTreeViewSpace model;
  model.SetCurrentFolder(L"MyFiles/Image");
  model.SetDepth(2);
  const std::string boxThumbs = dir + "/box/root/sda1/Ftp/DB/alice/Thumbnails/Image";
  if (!FetchFileDbUntil(model, kPictures) || model.GetCount() != kPictures ||
      !fs::exists(boxThumbs + "/thumbnail_pic_39.png")) {
    std::fprintf(stderr, "thumbs: the box did not list the pictures\n");
    return 1;
  }

  // curl: the 40 files in one invocation.
  std::string cmd = "curl -sS --ftp-ssl-control --cacert '" + ca + "' -u 'ftp:" + ftpPassword + "'";
  const std::string curlOut = dir + "/curl";
  fs::create_directories(curlOut);
  for (int i = 0; i < kPictures; ++i)
    cmd += " ftp://" + boxIp + "/sda1/Ftp/DB/alice/Thumbnails/Image/thumbnail_pic_" + std::to_string(i) +
           ".png -o " + curlOut + "/" + std::to_string(i);
  double curlBest = 1e300, oursBest = 1e300;
  for (int r = 0; r < kRuns; ++r) {
    fs::remove_all(curlOut);
    fs::create_directories(curlOut);
    auto a = Clock::now();
    if (system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "thumbs: curl failed\n");
      return 1;
    }
    curlBest = std::min(curlBest, Ms(a, Clock::now()));
  }

  // Ours: from the folder's request to the painted tiles.
  ThumbsScene scene(model);
  for (int r = 0; r < kRuns; ++r) {
    fs::remove_all(GetUploadingThuDir());
    model.LoadFolder(ThumbsScene::kView);
    scene.adapter->SetItems(model.GetList());
    scene.adapter->notifyDataSetChanged();
    t::RenderFrame(scene.host.get());
    const int want = scene.drained + 1;
    auto a = Clock::now();
    scene.queue->DownloadThumbnails(ThumbsScene::kView, 0, kPictures);
    if (!scene.RunUntilDrained(want)) {
      std::fprintf(stderr, "thumbs: the queue did not run empty\n");
      return 1;
    }
    t::RenderFrame(scene.host.get());
    oursBest = std::min(oursBest, Ms(a, Clock::now()));
    int local = 0;
    for (const auto& row : model.GetList()) local += fs::exists(CStringA(GetLocalThumbnailPath(row)).GetString());
    if (local != kPictures) std::fprintf(stderr, "thumbs: %d of %d thumbnails local\n", local, kPictures);
  }
  std::printf("pictures: %d, best of %d runs each, LAN FTPS against the emulator's pure-ftpd\n", kPictures, kRuns);
  std::printf("curl, one invocation: %.1f ms\n", curlBest);
  std::printf("thumbnail queue, fetched and painted: %.1f ms\n", oursBest);
  std::printf("thumbs: ratio=%.2f\n", oursBest / curlBest);
  scene.queue->Stop();
  transfer_owner_reset();
  box.Stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
  (void)argc;
  (void)argv;
  return 0;
}
