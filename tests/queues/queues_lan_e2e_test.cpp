// The queue windows against the box emulator on the LAN (pure-ftpd with its
// bandwidth limited), as a user works with them: a folder tree downloaded
// into a chosen folder through file.db, paused and resumed from its ".part",
// the box lost in the middle of a file and found again, a file deleted on
// the box while queued; files and a whole folder uploaded into a category
// with the thumbnails put below the box's Thumbnails folder.  Every file is
// compared byte for byte.  One box for the whole run; needs root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DataPaths.h"
#include "DownloadDlg.h"
#include "FileDbReader.h"
#include "FtpJob.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "MainDlgUpload.h"
#include "STestHarness.h"
#include "TransferOwner.h"
#include "UploadDlg.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"
#include "ZuWndMgr.h"
#include "boxlab.h"
#include "devcomm_support.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

void Shot(SHostWnd* host, const char* name) {
  if (const char* d = getenv("VT_SHOT_DIR")) t::SavePng(host, (std::string(d) + "/" + name + ".png").c_str());
}

// The bytes that pure-ftpd's transfer log says it sent or took for a path
// ending with `tail`, one entry per transfer in order.
std::vector<long long> FtpLogged(const std::string& boxDir, const std::string& tail) {
  std::vector<long long> out;
  for (const auto& e : fs::recursive_directory_iterator(boxDir)) {
    if (e.path().filename() != "transfers.log") continue;
    std::ifstream in(e.path());
    std::string line;
    while (std::getline(in, line)) {
      size_t q = line.find('"'), q2 = line.find('"', q + 1);
      if (q == std::string::npos || q2 == std::string::npos) continue;
      std::string req = line.substr(q + 1, q2 - q - 1);
      if (req.size() < tail.size() || req.compare(req.size() - tail.size(), tail.size(), tail) != 0) continue;
      out.push_back(atoll(line.substr(line.rfind(' ') + 1).c_str()));
    }
  }
  return out;
}

struct Hook {
  std::vector<std::wstring> boxes;
  std::function<void(CTransferQueueDlg&)> drive;
  void Install() {
    SetModalHook([this](SHostDialog& d) {
      if (SWindow* m = d.FindChildByName(L"msgtext")) {
        boxes.push_back(m->GetWindowText(TRUE).GetString());
        d.EndDialog(IDOK);
        return;
      }
      if (auto* q = dynamic_cast<CTransferQueueDlg*>(&d)) drive(*q);
    });
  }
  ~Hook() { SetModalHook(nullptr); }
};

// Runs the queue's watchdog by hand until it has finished (each tick after
// the window's transfer has ended, so retries go at once).
bool RunToEnd(CTransferQueueDlg& q, int maxTicks = 60) {
  for (int i = 0; i < maxTicks && !q.Finished(); ++i) {
    t::PumpUntil([&] { return q.Finished() || (q.FlightId() == 0 && transfer_in_flight() == 0); }, 120000);
    if (q.Finished()) break;
    t::FireTimer(&q, q.IsTransferOn() ? (dynamic_cast<CUploadDlg*>(&q) ? 6 : 5) : 5);
  }
  return q.Finished();
}

TEST(QueuesWithTheBox, DownloadTreePauseLostDeletedThenUploadFilesAndAFolder) {
  ASSERT_EQ(geteuid(), 0u) << "the end-to-end test needs root for its network namespaces";
  char tmpl[] = "/tmp/vt-queues-lan-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string ns = "vtq" + std::to_string(getpid() % 100000);
  vtbox::Box box;
  devtest::WriteAll(dir + "/config.json", R"({"services": ["discovery", "json", "ftp"], "ftp_bandwidth_kib": 2048})");
  ASSERT_TRUE(box.Start(dir + "/box", ns, ns + "a", dir + "/config.json")) << box.Error();
  ASSERT_TRUE(vtbox::EnterNetns(box.AppNetns()));
  devtest::PrivateHome home("[box]\ntrusted_certificates = " + box.Get("ca") + "\n[ftp]\npassword = " +
                            box.Get("ftp.password") + "\n");
  t::StartApp((std::string(getenv("VOSTREL_WORKDIR")) + "/uires").c_str(), "en");
  ::SetLanguage(2);
  InstallZuWindowPort();
  zup2p_if_reset();
  zup2p_if_set_idevice(box.Get("room").c_str(), "alice", "alice-pass", "alice@example.com");
  const std::string ftpPassword = box.Get("ftp.password"), ca = box.Get("ca"), boxIp = box.Get("box_ip");
  FtpEnvironment env{ftpPassword.c_str(), ca.c_str(), 21, zuutilcpp_getLanDeviceIpText,
                     [] { return zuutilcpp_isLanDeviceFound() != 0; }, zup2p_if_on_file_status, nullptr};
  ftp_set_environment(&env);
  zuutilcpp_set_lan_found(1, boxIp.c_str());
  transfer_owner_reset();

  // The box's tree: a folder with a sub-folder, a namesake folder of other
  // case, a large file to pause and to lose the box in.
  const std::string my = dir + "/box/root/sda1/Ftp/alice/MyFiles/";
  const std::string big = Bytes(6 << 20, 1), p = Bytes(70000, 2), a = Bytes(5000, 3), gone = Bytes(100, 4);
  auto serve = [&](const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(my + rel).parent_path());
    devtest::WriteAll(my + rel, bytes);
  };
  serve("Doc/Trip/a.txt", a);
  serve("Doc/Trip/Day1/p.txt", p);
  serve("Doc/Trip/Day1/big.bin", big);
  serve("Doc/Trip/gone.txt", gone);
  serve("Doc/trip/other.txt", "not this one");
  // A bar is a plain character on the LAN road; a control character is no
  // local name.
  serve("Doc/Trip/x|y.txt", "bar");
  serve("Doc/Trip/c\x01" "d.txt", "control");
  ASSERT_EQ(0, system(("chown -R 65534:65534 " + my).c_str()));
  box.Control("rescan");
  const std::string boxDb = dir + "/box/root/sda1/Ftp/DB/alice/file.db";
  ASSERT_TRUE(t::PumpUntil([&] {
    std::vector<FileItem> rows;
    zuutilcpp_readAllFiles(boxDb.c_str(), rows);
    for (const FileItem& r : rows)
      if (r.remotePath == L"MyFiles/Doc/Trip/Day1/big.bin") return true;
    return false;
  }, 30000));
  const std::string cacheDb = filedb::LocalCopyPath("file.db");
  fs::copy_file(boxDb, cacheDb, fs::copy_options::overwrite_existing);

  // ---- 1. Download the folder into a chosen folder ----
  const std::string local = dir + "/chosen";
  fs::create_directories(local);
  // An older local file of the same name stands where p.txt goes: replaced.
  fs::create_directories(local + "/Trip/Day1");
  devtest::WriteAll(local + "/Trip/Day1/p.txt", "stale and shorter");
  Hook hook;
  bool paused = false, lost = false;
  long long partAtPause = 0;
  hook.drive = [&](CTransferQueueDlg& q) {
    auto& d = static_cast<CDownloadDlg&>(q);
    // The file on the box goes away while it waits in the queue.
    fs::remove(my + "Doc/Trip/gone.txt");
    Shot(&d, "download_queue");
    const int bigRow = d.FindQueueItemByName(L"big.bin");
    ASSERT_GE(bigRow, 0);
    d.DoDownloadStart(bigRow);
    // Half-way: paused; the ".part" keeps what arrived.
    ASSERT_TRUE(t::PumpUntil([&] {
      int i = d.FindQueueItemByName(L"big.bin");
      return i >= 0 && d.Rows()[static_cast<size_t>(i)].percent >= 20;
    }, 60000));
    Shot(&d, "download_queue_progress");
    // A done line of the same file name that is not the row's transfer
    // (another part of the program's) ends nothing.
    const TransferId flight = d.FlightId();
    zup2p_if_on_file_status("zup2p_cmd_file_status|big.bin|0|zup2p_cmd_file_success|100.0|1|0.00");
    t::Pump();
    EXPECT_EQ(d.FlightId(), flight);
    EXPECT_GE(d.FindQueueItemByName(L"big.bin"), 0);
    d.DoDownloadSuspend(d.FindQueueItemByName(L"big.bin"));
    ASSERT_TRUE(t::PumpUntil([&] { return d.FlightId() == 0 && transfer_in_flight() == 0; }, 60000));
    paused = true;
    struct stat st;
    ASSERT_EQ(0, stat((local + "/Trip/Day1/big.bin.part").c_str(), &st));
    partAtPause = st.st_size;
    EXPECT_GT(partAtPause, 0);
    EXPECT_LT(partAtPause, static_cast<long long>(big.size()));
    // Resumed: the part only grows from what it held (a fresh start would
    // empty it); then the box is lost in the middle and found again.
    d.DoDownloadStart(d.FindQueueItemByName(L"big.bin"));
    long long smallest = partAtPause;
    ASSERT_TRUE(t::PumpUntil([&] {
      struct stat now;
      if (stat((local + "/Trip/Day1/big.bin.part").c_str(), &now) != 0) return false;
      smallest = std::min<long long>(smallest, now.st_size);
      return now.st_size > partAtPause + (1 << 20);
    }, 60000));
    EXPECT_GE(smallest, partAtPause);
    zuutilcpp_set_lan_found(0, "");
    transfer_owner_on_road_change();
    ASSERT_TRUE(t::PumpUntil([&] { return d.FlightId() == 0; }, 60000));
    lost = true;
    zuutilcpp_set_lan_found(1, boxIp.c_str());
    transfer_owner_on_road_change();
    d.SendMessageW(WM_USER + 1, 1, 0);
    RunToEnd(d);
  };
  hook.Install();
  {
    MainTransferContext ctx;
    ctx.currentFolder = L"MyFiles/Doc";
    FileItem trip;
    trip.isDirectory = 1;
    trip.name = L"Trip";
    trip.remotePath = L"MyFiles/Doc/Trip";
    RunDownload(ctx, {trip}, CharToCStringW(local.c_str(), 1));
  }
  EXPECT_TRUE(paused);
  EXPECT_TRUE(lost);
  EXPECT_EQ(devtest::ReadAll(local + "/Trip/a.txt"), a);
  EXPECT_EQ(devtest::ReadAll(local + "/Trip/Day1/p.txt"), p);
  EXPECT_EQ(devtest::ReadAll(local + "/Trip/Day1/big.bin"), big);  // the same local path after the loss
  EXPECT_FALSE(fs::exists(local + "/big.bin"));
  EXPECT_FALSE(fs::exists(local + "/Trip/other.txt"));  // "trip" is another folder
  EXPECT_FALSE(fs::exists(local + "/Trip/Day1/big.bin.part"));
  // Three transfers of the file (start, resume, after the loss), each
  // continuing the part; the server never sent it whole three times.
  std::vector<long long> sent = FtpLogged(dir + "/box", "Trip/Day1/big.bin");
  ASSERT_GE(sent.size(), 3u);
  long long total = 0;
  for (long long n : sent) total += n;
  EXPECT_LT(total, static_cast<long long>(big.size()) * 3);
  // The deleted file did not stop the queue; the end names it.
  ASSERT_EQ(hook.boxes.size(), 1u);
  EXPECT_NE(hook.boxes[0].find(L"gone.txt"), std::wstring::npos);
  EXPECT_NE(hook.boxes[0].find(L"\nc\\x01d.txt (the name holds a control character)"), std::wstring::npos) << hook.boxes[0];
  EXPECT_EQ(hook.boxes[0].find(L"x|y.txt"), std::wstring::npos) << hook.boxes[0];
  EXPECT_EQ(devtest::ReadAll(local + "/Trip/x|y.txt"), "bar");
  EXPECT_EQ(hook.boxes[0].find(L"Download completed"), std::wstring::npos);

  // ---- 2. Upload files into a category, then a whole folder ----
  const std::string pics = dir + "/pics";
  fs::create_directories(pics + "/Holiday");
  fs::copy_file(my + "Image/sky.png", pics + "/sky2.png");
  const std::string notes = Bytes(300000, 5);
  devtest::WriteAll(pics + "/notes.jpg.bin", notes);  // not a picture: no thumbnail
  fs::copy_file(my + "Image/photo.jpg", pics + "/Holiday/h1.jpg");
  devtest::WriteAll(pics + "/Holiday/readme.txt", "not an image");
  Hook up;
  up.drive = [&](CTransferQueueDlg& q) {
    Shot(&q, "upload_queue");
    RunToEnd(q);
  };
  up.Install();
  MainTransferContext ctx;
  ctx.currentFolder = L"MyFiles/Image";
  RunUploadPaths(ctx, {CharToCStringW((pics + "/sky2.png").c_str(), 1), CharToCStringW((pics + "/notes.jpg.bin").c_str(), 1)});
  EXPECT_EQ(devtest::ReadAll(my + "Image/sky2.png"), devtest::ReadAll(pics + "/sky2.png"));
  EXPECT_EQ(devtest::ReadAll(my + "Image/notes.jpg.bin"), notes);
  // The window's own thumbnail went below Thumbnails/Image.
  EXPECT_FALSE(FtpLogged(dir + "/box", "Thumbnails/Image/thumbnail_sky2.png").empty());
  ASSERT_FALSE(up.boxes.empty());
  EXPECT_EQ(up.boxes.back(), L"Upload Complete");

  RunUploadOfFolder(ctx, CharToCStringW((pics + "/Holiday").c_str(), 1));
  EXPECT_EQ(devtest::ReadAll(my + "Image/Holiday/h1.jpg"), devtest::ReadAll(pics + "/Holiday/h1.jpg"));
  EXPECT_FALSE(fs::exists(my + "Image/Holiday/readme.txt"));  // not of the folder's category
  EXPECT_FALSE(FtpLogged(dir + "/box", "Thumbnails/Image/Holiday/thumbnail_h1.jpg").empty());

  // ---- 3. The running upload removed: the box deletes what arrived, in
  //         the folder it was going to; a file of the same name in
  //         MyFiles stays.  A file the box had before is never deleted.
  devtest::WriteAll(my + "big.bin", "an unrelated file of the same name");
  devtest::WriteAll(pics + "/big.bin", Bytes(8 << 20, 6));
  Hook rm;
  rm.drive = [&](CTransferQueueDlg& q) {
    // Part of it is on the box: the upload is removed in the middle.
    ASSERT_TRUE(t::PumpUntil([&] {
      struct stat st;
      return q.FlightId() != 0 && stat((my + "Image/big.bin").c_str(), &st) == 0 && st.st_size > 0;
    }, 60000));
    q.DoDelete(0);  // answered OK by the hook
    t::PumpUntil([&] { return q.FlightId() == 0 && transfer_in_flight() == 0; }, 60000);
    q.SendMessageW(WM_CLOSE, 0, 0);
  };
  rm.Install();
  RunUploadPaths(ctx, {CharToCStringW((pics + "/big.bin").c_str(), 1)});
  ASSERT_TRUE(t::PumpUntil([&] {
    return devtest::ReadAll(dir + "/box/transcript.jsonl").find("\"delete_files\"") != std::string::npos;
  }, 60000));
  const std::string transcript = devtest::ReadAll(dir + "/box/transcript.jsonl");
  size_t del = transcript.find("\"delete_files\"");
  std::string line = transcript.substr(transcript.rfind('\n', del) + 1);
  line = line.substr(0, line.find('\n'));
  EXPECT_NE(line.find("MyFiles/Image"), std::string::npos) << line;
  EXPECT_NE(line.find("big.bin"), std::string::npos) << line;
  EXPECT_EQ(devtest::ReadAll(my + "big.bin"), "an unrelated file of the same name");

  transfer_owner_reset();
  ftp_close_kept_connection();
  box.Stop();
}

}  // namespace
