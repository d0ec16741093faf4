// The player on a real X server (Xvfb, the xcb platform; the script
// player_xvfb.sh runs these): libvlc draws into the surface's X11 window, so a
// pixel of the surface changes while the clip plays; full screen through the
// host window and back (the buttons, a double click on the picture, Esc on
// the picture).  Offscreen these tests are skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "DataPaths.h"
#include "LanRouting.h"
#include "STestHarness.h"
#include "Utils.h"
#include "ZuCmd.h"
#include "player_fixture.h"
#include "x11_probe.h"

namespace t = SOUI::test;
using namespace playertest;

namespace {

void Screenshot(const std::string& name) {
  const char* keep = getenv("VT_PLAYER_PNG_DIR");
  std::string path = std::string(keep ? keep : Lab::Get().dir.c_str()) + "/" + name;
  std::string cmd = "xwd -root -silent | convert xwd:- png:'" + path + "'";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}

TEST(PlayerScreen, PictureChangesAndFullScreenGoesAndComesBack) {
  if (!getenv("VT_REQUIRE_X11")) GTEST_SKIP() << "needs an X server (player_xvfb.sh)";
  ASSERT_EQ(geteuid(), 0u);
  ASSERT_TRUE(Lab::Get().Start(true)) << Lab::Get().error;
  ASSERT_TRUE(SOUI::NativeWindowsAreX11());
  SetLanguage(2);
  zup2p_if_reset();
  zuutilcpp_set_lan_found(1, Lab::Get().box.Get("box_ip").c_str());
  Lab::Get().home->WriteSettings("[player]\nvlc_options = " + OutputOptions(Lab::Get().dir + "/x.wav", true) + "\n");
  ASSERT_TRUE(x11probe::Open());

  Boxes boxes;
  PlayList({L"MyFiles/Video/clip.mp4"}, L"MyFiles/Video/clip.mp4", boxes, [&](CVideoPlayDlg& d) {
    ASSERT_TRUE(d.GetSurface());
    unsigned long id = SOUI::GetNativeWindowIdOf(d.GetSurface());
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(t::PumpUntil([&] { return d.IsPlayingSeen(); }, 20000));
    unsigned long long first = 0;
    ASSERT_TRUE(t::PumpUntil([&] { return (first = x11probe::Picture(id)) != 0; }, 20000));
    ASSERT_TRUE(t::PumpUntil([&] { return x11probe::Picture(id) != first; }, 20000)) << "the picture moves";
    Screenshot("player-xvfb-window.png");

    RECT before, full;
    ASSERT_TRUE(d.GetNativeWindowRect(&before));
    int sw = x11probe::ScreenWidth(), sh = x11probe::ScreenHeight();
    t::Click(d.FindChildByName(L"btn_fullscreen"));
    EXPECT_TRUE(d.IsFullScreenState());
    ASSERT_TRUE(t::PumpUntil([&] { return d.GetNativeWindowRect(&full) && full.right - full.left == sw; }, 5000));
    EXPECT_EQ(full.bottom - full.top, sh);
    EXPECT_TRUE(d.FindChildByName(L"btn_quit_fullscreen")->IsVisible());
    EXPECT_FALSE(d.FindChildByName(L"btn_fullscreen")->IsVisible());
    EXPECT_TRUE(d.HasTimer(CVideoPlayDlg::kTimerFullScreen));
    unsigned long long big = 0;
    ASSERT_TRUE(t::PumpUntil([&] { return (big = x11probe::Picture(id)) != 0; }, 5000));
    ASSERT_TRUE(t::PumpUntil([&] { return x11probe::Picture(id) != big; }, 20000)) << "it plays in full screen";
    Screenshot("player-xvfb-fullscreen.png");
    t::Click(d.FindChildByName(L"btn_quit_fullscreen"));
    EXPECT_FALSE(d.IsFullScreenState());
    RECT back;
    ASSERT_TRUE(t::PumpUntil([&] { return d.GetNativeWindowRect(&back) && back.right - back.left == before.right - before.left; }, 5000));
    EXPECT_EQ(back.left, before.left);
    EXPECT_EQ(back.top, before.top);
    EXPECT_FALSE(d.HasTimer(CVideoPlayDlg::kTimerFullScreen));

    // The picture: a double click enters and leaves, Esc leaves; the two
    // buttons keep their visibility.
    auto* real = d.FindChildByName2<SOUI::SRealWnd>(L"play_wnd");
    auto* surface = static_cast<CRealWndDlg*>(real->GetData());
    ASSERT_TRUE(surface);
    surface->SendMessageW(WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
    EXPECT_TRUE(d.IsFullScreenState());
    EXPECT_TRUE(d.FindChildByName(L"btn_fullscreen")->IsVisible());
    surface->SendMessageW(WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
    EXPECT_FALSE(d.IsFullScreenState());
    surface->SendMessageW(WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
    surface->SendMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(d.IsFullScreenState());
    ASSERT_TRUE(t::PumpUntil([&] { return d.GetNativeWindowRect(&back) && back.right - back.left == before.right - before.left; }, 5000));
    // Space on the picture pauses and resumes.
    surface->SendMessageW(WM_KEYDOWN, VK_SPACE, 0);
    ASSERT_TRUE(t::PumpUntil([] { return video_get_stats().state == 4; }, 5000));
    surface->SendMessageW(WM_KEYDOWN, VK_SPACE, 0);
    ASSERT_TRUE(t::PumpUntil([] { return video_is_playing(); }, 5000));
    // The close button stops the engine while the surface still exists.
    t::Click(d.FindChildByName(L"btn_close"));
    EXPECT_FALSE(video_is_present());
  });
  // Music: its picture instead of the video surface.
  Boxes music;
  PlayList({L"MyFiles/Audio/tone.wav"}, L"MyFiles/Audio/tone.wav", music, [&](CVideoPlayDlg& d) {
    ASSERT_TRUE(t::PumpUntil([&] { return d.IsPlayingSeen(); }, 20000));
    EXPECT_FALSE(d.FindChildByName(L"play_wnd")->IsVisible());
    EXPECT_TRUE(d.FindChildByName(L"music_play_bg")->IsVisible());
    t::Pump();
    Screenshot("player-xvfb-music.png");
  });
  x11probe::Close();
}

}  // namespace
