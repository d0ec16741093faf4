// The player through the real tunnel (player_tunnel.sh starts the box's
// tunnel side with tunnelctl in a private namespace and runs these): the
// library's local HTTP server on 127.0.0.1:8888 serves the clip from the
// box's end; play, pause, resume and seek, then the close ends video mode,
// after which an ordinary device request through the tunnel is answered
// again.  Skipped without that set-up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <fstream>

#include "DataPaths.h"
#include "DeviceRequests.h"
#include "LanRouting.h"
#include "STestHarness.h"
#include "TunnelStart.h"
#include "Utils.h"
#include "ZuCmd.h"
#include "player_fixture.h"
#include "tunnel_side.h"

namespace t = SOUI::test;
using namespace playertest;

namespace {

// How many files the box's end has started sending (each request to the
// local server is one).
// The last lines of the box end's event log, for a failure's message.
std::string BoxEventsTail(const std::string& run, size_t lines = 25) {
  std::ifstream in(run + "/events.jsonl");
  std::deque<std::string> tail;
  std::string line;
  while (std::getline(in, line)) {
    tail.push_back(line);
    if (tail.size() > lines) tail.pop_front();
  }
  std::string out;
  for (const std::string& l : tail) out += l.substr(0, 300) + "\n";
  return out;
}

int BoxSends(const std::string& run) {
  std::ifstream in(run + "/events.jsonl");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.find("\"send_start\"") != std::string::npos;
  return n;
}

TEST(PlayerThroughTunnel, PlaysPausesSeeksAndTheClosedPlayerFreesTheTunnel) {
  const char* run = getenv("VT_TUNNEL_RUN");
  if (!run) GTEST_SKIP() << "needs the box's tunnel side (player_tunnel.sh)";
  ASSERT_TRUE(Lab::Get().Start(false)) << Lab::Get().error;
  SetLanguage(2);
  std::string audio = Lab::Get().dir + "/tunnel.wav";
  Lab::Get().home->WriteSettings(tunnelside::ProgramSettings(run) + "[player]\nvlc_options = " +
                                 OutputOptions(audio) + "\n");
  devtest::RecordingPort port;
  port.Register({ZU_WND_MAIN, ZU_WND_DEVICES_LIST}, {ZU_WND_MAIN});
  zuutilcpp_set_lan_found(0, "");
  zup2p_if_reset();
  ASSERT_EQ(zunet_start(), 0);
  zup2p_if_connectIdevice("ZV000001", "alice", "alice-pass", "alice@example.com");
  ASSERT_TRUE(t::PumpUntil([] { return zup2p_if_is_alive() && zup2p_if_is_logged_in(); }, 90000))
      << zup2p_if_tunnel_state();

  Boxes boxes;
  PlayList({L"MyFiles/Video/clip.mp4"}, L"MyFiles/Video/clip.mp4", boxes, [&](CVideoPlayDlg& d) {
    ASSERT_TRUE(t::PumpUntil([&] { return d.IsPlayingSeen(); }, 60000)) << video_last_url();
    EXPECT_EQ(video_last_url().rfind("http://127.0.0.1:8888/", 0), 0u) << video_last_url();
    auto* slider = d.FindChildByName2<SOUI::SSliderBar>(L"slider_video");
    int first = slider->GetValue();
    ASSERT_TRUE(t::PumpUntil([&] { return slider->GetValue() > first; }, 30000)) << "the slider follows";
    ASSERT_TRUE(t::PumpUntil([] { return video_get_stats().displayedPictures > 5; }, 30000));
    t::Click(d.FindChildByName(L"btn_pause"));
    ASSERT_TRUE(t::PumpUntil([] { return video_get_stats().state == 4; }, 10000));
    t::Click(d.FindChildByName(L"btn_play"));
    ASSERT_TRUE(t::PumpUntil([] { return video_is_playing(); }, 10000));
    int sends = BoxSends(run);
    EXPECT_GE(sends, 1);
    t::Click(slider);  // the middle (the local server may already hold it)
    ASSERT_TRUE(t::PumpUntil([] { return video_get_position() >= 400 && video_is_playing(); }, 30000))
        << video_get_position();
    EXPECT_TRUE(boxes.texts.empty()) << "nothing failed";
    t::Click(d.FindChildByName(L"btn_close"));
  });
  EXPECT_FALSE(video_is_present());

  // Video mode is off: an ordinary device request is answered again.
  // (Device JSON passes in video mode too; the tunnel's own commands, a file
  // get among them, are refused there.)
  int fetches = 0;
  auto answered = [&]() -> ::testing::AssertionResult {
    auto failed = [&](const char* what) {
      return ::testing::AssertionFailure() << what << " (tunnel: " << zup2p_if_tunnel_state()
                                           << "); the box end's last events:\n" << BoxEventsTail(run);
    };
    port.Take();
    zuutilcpp_jsonStringDBPath();
    if (!port.WaitFor(WM_USER + 8, "user_db_dir", std::chrono::seconds(30))) return failed("no user_db_dir reply");
    std::string folder = Lab::Get().dir + "/fetch" + std::to_string(++fetches);
    mkdir(folder.c_str(), 0755);
    if (zup2p_if_file_get_into("/mnt/sda1/Ftp/alice/MyFiles/Doc/notes.txt", folder) != 0)
      return failed("the file get was refused");
    if (!t::PumpUntil([&] { return zup2p_if_file_is_done() && FileSize(folder + "/notes.txt") > 0; }, 30000))
      return failed("the file did not arrive");
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(answered()) << "after the close button";

  // The other ways out free the tunnel as well.
  struct Way {
    const char* name;
    std::function<void(CVideoPlayDlg&)> close;
  } ways[] = {
      {"Esc", [](CVideoPlayDlg& d) { d.SendMessageW(WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"the window manager's close", [](CVideoPlayDlg& d) { d.SendMessageW(WM_CLOSE); }},
  };
  for (const Way& way : ways) {
    Boxes more;
    PlayList({L"MyFiles/Video/clip.mp4"}, L"MyFiles/Video/clip.mp4", more, [&](CVideoPlayDlg& d) {
      ASSERT_TRUE(t::PumpUntil([&] { return d.IsPlayingSeen(); }, 60000)) << way.name;
      way.close(d);
      EXPECT_FALSE(video_is_present()) << way.name;
    });
    EXPECT_TRUE(answered()) << "after " << way.name;
  }
}

}  // namespace
