// The backup run on the LAN against the box emulator's pure-ftpd: a tree of
// files and sub-folders arrives byte for byte below the box folder, with the
// thumbnail of its picture where the tile view looks for it (box and local);
// a box that stops answering in the middle ends the run with a failure.
// Each test process starts its own box in its own namespaces (root).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "BackupHost.h"
#include "DataPaths.h"
#include "FtpJob.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "SRadioEx.h"
#include "TransferOwner.h"
#include "ZuCmd.h"
#include "LanBoxEnv.h"
#include "boxlab.h"
#include "devcomm_support.h"

namespace fs = std::filesystem;
namespace t = SOUI::test;
using namespace bktest;

namespace {

using lanbox::g_box;
using lanbox::g_dir;
std::string g_ip;

class Env : public lanbox::Env {
 public:
  Env() : lanbox::Env("vtbk-backup", false) {}
  void SetUp() override {
    lanbox::Env::SetUp();
    if (::testing::Test::HasFatalFailure()) return;
    t::AddResource(L"LAYOUT", L"XML_BACKUP_TEST_HOST", kHostLayout);
    g_ip = g_box->Get("box_ip");
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

void Spill(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return s;
}
// A 16 x 16 24-bit bitmap: a picture the thumbnail maker can read.
std::string Bitmap() {
  const int w = 16, h = 16, row = w * 3, size = 54 + row * h;
  std::string b(size, '\0');
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  put32(34, row * h);
  for (int i = 54; i < size; ++i) b[i] = static_cast<char>(i * 37);
  return b;
}

struct LanBackup : ::testing::Test {
  std::unique_ptr<Host> h;
  std::string src;

  void SetUp() override {
    ASSERT_TRUE(g_box);
    zup2p_if_reset();
    zup2p_if_set_idevice(g_box->Get("room").c_str(), "alice", "pw", "alice@example.com");
    zuutilcpp_set_lan_found(1, g_ip.c_str());
    transfer_owner_reset();
    h = ShowBackupHost();
    ASSERT_TRUE(h);
    src = g_dir + "/local/Photos";
  }
  void TearDown() override {
    h->DestroyWindow();
    h.reset();
    transfer_owner_reset();
    ftp_close_kept_connection();
  }
  std::string Box(const std::string& rel) { return g_dir + "/box/root/sda1/Ftp/alice/" + rel; }
  // Waits for the run's end, driving the watchdog's timer by hand between
  // waits (a silent box would otherwise only end by the watchdog).
  bool WaitRunEnd(int ticks) {
    for (int i = 0; i <= ticks; ++i) {
      if (t::PumpUntil([this] { return !h->backup.Running(); }, 3000)) return true;
      h->backup.OnTimerTick();
    }
    return !h->backup.Running();
  }
};

TEST_F(LanBackup, ATreeArrivesByteForByteWithThePictureThumbnail) {
  const std::map<std::string, std::string> files = {
      {"a.bmp", Bitmap()},
      {"notes.txt", "notes\n"},
      {"sub/b.bin", Bytes(700 << 10, 1)},
      {"sub/deep/c.txt", Bytes(3000, 2)},
      {"sub/odd name [1] #%.txt", Bytes(100, 3)},
      {"empty.dat", ""},
  };
  for (const auto& [rel, data] : files) Spill(src + "/" + rel, data);
  fs::create_directories(src + "/emptydir");

  h->backup.ShowBackupTab();
  h->Child(L"edit_backup_setting_path_local")->SetWindowTextW(CString((src + "/").c_str()));
  ASSERT_EQ(BackupTaskNow(h->backup, nullptr), true);
  ASSERT_TRUE(WaitRunEnd(10));
  EXPECT_EQ(h->Text(L"text_backup_task_start_backup"), L"File backup complete");
  EXPECT_TRUE(h->lastComplete);
  EXPECT_EQ(h->backup.FailedCount(), 0);
  for (const auto& [rel, data] : files) {
    std::string there = Box("MyFiles/BackUp/Photos/" + rel);
    ASSERT_TRUE(fs::exists(there)) << rel;
    EXPECT_EQ(Slurp(there), data) << rel;
  }
  EXPECT_TRUE(fs::is_directory(Box("MyFiles/BackUp/Photos/emptydir")));
  // The picture's thumbnail below Thumbnails, mirroring its folder, and the
  // local one under the same rule; none for the other files.
  const std::string thumb = g_dir + "/box/root/sda1/Ftp/DB/alice/Thumbnails/BackUp/Photos/thumbnail_a.bmp";
  const std::string local = std::string(GetUploadingThuDir()) + "/MyFiles/BackUp/Photos/thumbnail_a.bmp";
  ASSERT_TRUE(fs::exists(local));
  ASSERT_TRUE(fs::exists(thumb));
  EXPECT_EQ(Slurp(thumb), Slurp(local));
  EXPECT_FALSE(fs::exists(g_dir + "/box/root/sda1/Ftp/DB/alice/Thumbnails/thumbnail_a.bmp"));
  EXPECT_FALSE(fs::exists(g_dir + "/box/root/sda1/Ftp/DB/alice/Thumbnails/BackUp/Photos/thumbnail_notes.txt"));

  // Again onto the same folders: the existing folders are no failure.
  ASSERT_EQ(BackupTaskNow(h->backup, nullptr), true);
  ASSERT_TRUE(WaitRunEnd(10));
  EXPECT_EQ(h->backup.FailedCount(), 0);
  EXPECT_EQ(h->Text(L"text_backup_task_start_backup"), L"File backup complete");
}

TEST_F(LanBackup, ABoxThatStopsAnsweringEndsTheRunWithAFailure) {
  for (int i = 0; i < 6; ++i) Spill(src + "/f" + std::to_string(i) + ".bin", Bytes(200 << 10, i));
  h->backup.ShowBackupTab();
  h->Child(L"edit_backup_setting_path_local")->SetWindowTextW(CString((src + "/").c_str()));
  ASSERT_TRUE(BackupTaskNow(h->backup, nullptr));
  // The first file arrives, then the box goes.
  ASSERT_TRUE(t::PumpUntil([this] { return h->backup.EntriesLeft() < 6 || !h->backup.Running(); }, 120000));
  g_box->Stop();
  ASSERT_TRUE(WaitRunEnd(6 * CTreeViewBackup::kWatchdogTicks * CTreeViewBackup::kTries)) << "the run hangs";
  EXPECT_FALSE(h->lastComplete);
  EXPECT_GT(h->backup.FailedCount(), 0);
  EXPECT_NE(h->Text(L"text_backup_task_start_backup"), L"File backup complete");
  EXPECT_FALSE(h->Child(L"btn_backup_task_now")->IsDisabled(TRUE));
}

}  // namespace
