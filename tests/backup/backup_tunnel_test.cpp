// The backup run through the tunnel against the box's tunnel end
// (tests/box/tunnel): the box folder and every sub-folder asked for with
// "make_directory", the run going on at each reply (read here from the
// replies the command layer hands to the main window), the files put below
// the box folder byte for byte.  Own network namespace; needs root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "BackupHost.h"
#include "DataPaths.h"
#include "LanRouting.h"
#include "SRadioEx.h"
#include "TransferOwner.h"
#include "TunnelStart.h"
#include "ZuCmd.h"
#include "devcomm_support.h"
#include "test_support.h"
#include "tunnel_side.h"

namespace fs = std::filesystem;
namespace t = SOUI::test;
using namespace bktest;

namespace {

using tunnelside::ProgramSettings;
using tunnelside::Quote;
using tunnelside::Tunnelctl;
using tunnelside::TunnelUp;

// The box end is started with this room and the program connects to the same one, so the two have
// to match.
const char* kRoom = "ZV000001";

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(geteuid(), 0u) << "this test needs root for its network namespace";
    // The private network has to be entered before net-setup, so that the set-up acts on it and
    // not on the machine's own network.
    ASSERT_TRUE(zutest::EnterPrivateNetwork());
    bool ok = false;
    std::string out = Tunnelctl("net-setup", &ok);
    ASSERT_TRUE(ok) << out;
    devtest::PrivateHome home;
    std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
    SOUI::RegisterCustomControls(t::StartApp(uires.c_str(), "en"));
    t::AddResource(L"LAYOUT", L"XML_BACKUP_TEST_HOST", kHostLayout);
    // English, which the status texts compared in the test rely on.
    SetLanguage(2);
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

// Makes the parent folders first, so a test can name a file deep in a tree without preparing the
// folders.
void Spill(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(TunnelBackup, FoldersByRequestFilesByPutEveryByteBelowTheBoxFolder) {
  char tmpl[] = "/tmp/vt-backup-tunnel-XXXXXX";
  std::string dir = mkdtemp(tmpl), run = dir + "/run", tree = dir + "/tree";
  // MyFiles/BackUp already exists on the box, so the run only has to ask for "Photos" and the
  // folders below it.
  fs::create_directories(tree + "/sda1/Ftp/alice/MyFiles/BackUp");
  bool ok = false;
  std::string out = Tunnelctl("start --dir " + Quote(run) + " --room " + kRoom + " --tree " + Quote(tree) +
                                  " --account alice:alice-pass:alice@example.com --parent-pid " +
                                  std::to_string(getpid()),
                              &ok);
  ASSERT_TRUE(ok) << out;
  {
    // This block ends before the box is stopped, so the recorder and the private home are gone by
    // then.
    devtest::PrivateHome home(ProgramSettings(run));
    devtest::RecordingPort port;
    port.Register({ZU_WND_MAIN}, {ZU_WND_MAIN});
    // With no box found on the LAN the run takes the tunnel, where folders go as requests and wait
    // for a reply.
    zuutilcpp_set_lan_found(0, "");
    zup2p_if_reset();
    transfer_owner_reset();
    ASSERT_EQ(zunet_start(), 0);
    zup2p_if_connectIdevice(kRoom, "alice", "alice-pass", "alice@example.com");
    ASSERT_TRUE(t::PumpUntil(TunnelUp, 180000)) << zup2p_if_tunnel_state();

    const std::string src = dir + "/local/Photos";
    const std::map<std::string, std::string> files = {
        {"a.txt", "alpha\n"}, {"sub/b.bin", std::string(300000, 'b')}, {"sub/deep/c.txt", "gamma"}};
    for (const auto& [rel, data] : files) Spill(src + "/" + rel, data);

    auto h = ShowBackupHost();
    ASSERT_TRUE(h);
    h->backup.ShowBackupTab();
    h->Child(L"edit_backup_setting_path_local")->SetWindowTextW(CString((src + "/").c_str()));
    ASSERT_TRUE(BackupTaskNow(h->backup, nullptr));
    // The number of recorded messages already looked at. The recorder's list only grows here, so
    // this is also the index of the next new one.
    size_t replies = 0;
    int folders = 0;
    for (int guard = 0; h->backup.Running() && guard < 2000; ++guard) {
      t::PumpUntil([&] {
        if (!h->backup.Running()) return true;
        // While a file is being sent there is no reply to wait for, so pumping goes on and the
        // posted transfer events move the run. It stops early only for a new message during a
        // folder request, or when the run is over.
        if (!h->backup.WaitsForFolderReply()) return false;
        return port.Messages(WM_USER + 8).size() > replies;
      }, 3000);
      auto msgs = port.Messages(WM_USER + 8);
      bool answered = false;
      // Goes through all new messages, since other replies may arrive in between. A
      // "make_directory" reply is passed on only while the page waits for one, and each one passed
      // on counts as a folder.
      for (; replies < msgs.size(); ++replies)
        if (msgs[replies].text.find("make_directory") != std::string::npos && h->backup.WaitsForFolderReply()) {
          h->backup.OnMakeDirectoryReply(msgs[replies].text.c_str());
          ++folders;
          answered = true;
        }
      // No folder reply came within the 3 seconds, so the watchdog is moved on by hand. Without
      // this a lost reply would leave the page waiting until the guard runs out.
      if (!answered && h->backup.Running() && h->backup.WaitsForFolderReply()) h->backup.OnTimerTick();
    }
    ASSERT_FALSE(h->backup.Running()) << "the run hangs";
    // The tree names no folder on its own; these three follow from the paths of the files and the
    // name of the source folder.
    EXPECT_EQ(folders, 3) << "BackUp/Photos, sub, sub/deep";
    EXPECT_EQ(h->backup.FailedCount(), 0);
    EXPECT_EQ(h->Text(L"text_backup_task_start_backup"), L"File backup complete");
    for (const auto& [rel, data] : files) {
      std::string there = tree + "/sda1/Ftp/alice/MyFiles/BackUp/Photos/" + rel;
      ASSERT_TRUE(fs::exists(there)) << rel;
      EXPECT_EQ(Slurp(there), data) << rel;
    }
    h->DestroyWindow();
    transfer_owner_reset();
  }
  Tunnelctl("stop --dir " + Quote(run));
}

}  // namespace
