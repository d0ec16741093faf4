// The file commands through the tunnel (FileJourney.h): the emulated box
// (its JSON service only, no LAN discovery) in this process's private
// namespace, the box's tunnel side forwarding to it (tunnelctl --box-dir);
// the window signs in through the tunnel and every command's change is
// checked in the box's tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DataPaths.h"
#include "FileJourney.h"
#include "TunnelLab.h"
#include "devcomm_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using tunlab::Shell;
std::string Tool(const char* rel) { return tunlab::Source() + rel; }

TEST(FilesThroughTheTunnel, EveryCommandChangesTheBoxTree) {
  ASSERT_TRUE(zutest::InPrivateNetwork());
  char tmpl[] = "/tmp/vt-filecmds-tunnel-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ASSERT_EQ(Shell(Tool("/tests/box/tunnel/tunnelctl") + " net-setup").rfind("FAILED", 0), std::string::npos);
  { std::ofstream(dir + "/box.json") << R"({"services": ["json"]})"; }
  std::string boxOut = Shell(Tool("/tests/box/boxctl") + " start --here --dir '" + dir + "/box' --config '" + dir +
                             "/box.json' --parent-pid " + std::to_string(getpid()));
  ASSERT_EQ(boxOut.rfind("FAILED", 0), std::string::npos) << boxOut;
  std::string ready = Shell(Tool("/tests/box/tunnel/tunnelctl") + " start --dir '" + dir + "/run' --box-dir '" + dir +
                            "/box' --parent-pid " + std::to_string(getpid()));
  ASSERT_EQ(ready.rfind("FAILED", 0), std::string::npos) << ready;
  const fs::path root = fs::path(dir) / "box" / "root";
  ASSERT_TRUE(fs::is_directory(root / "sda1/Ftp/alice/MyFiles")) << root;

  devtest::PrivateHome home(tunlab::Settings(dir + "/run"));
  tunlab::StartApp();
  {
    CMainDlg w;
    ASSERT_TRUE(tunlab::OpenWindow(w));
    {
      filejourney::Driver d(w);
      ASSERT_TRUE(tunlab::SignInAlice(w));
      EXPECT_EQ(zuutilcpp_isLanDeviceFound(), 0) << "everything goes through the tunnel";
      const std::string fault = Tool("/tests/box/boxctl") + " fault --dir '" + dir + "/box' --json ";
      filejourney::Journey(w, d, root, [&](const std::string& plan) {
        return Shell(fault + tunnelside::Quote(plan)).rfind("FAILED", 0) == std::string::npos;
      });
      // The tunnel's file commands are "|"-separated: a local folder holding
      // one is refused and nothing is handed over.
      const size_t handed = filecmd::RecordedDownloads().size();
      d.pickFolder = CharToCStringW((std::string(getenv("HOME")) + "/a|b/").c_str(), 1);
      d.Show(5, L"MyFiles/Video/Summer", {filejourney::Row(L"MyFiles/Video/Summer/photo.jpg")}, {0});
      w.OnDownLoad();
      EXPECT_TRUE(d.Said(L"The local folder cannot contain the character |"));
      EXPECT_EQ(filecmd::RecordedDownloads().size(), handed);
    }
    filejourney::DownloadTheShares(w, root);
    w.OnClose();
    w.DestroyWindow();
  }
  Shell(Tool("/tests/box/tunnel/tunnelctl") + " stop --dir '" + dir + "/run'");
  Shell(Tool("/tests/box/boxctl") + " stop --dir '" + dir + "/box'");
  fs::remove_all(dir);
}

}  // namespace
