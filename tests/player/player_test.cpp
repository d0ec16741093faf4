// The player against the box emulator: real clips over the box's HTTP server
// (port 8080, byte ranges) on the local network, and the tunnel's road
// (127.0.0.1:8888) with its start-up wait.  libvlc's outputs are chosen by
// the [player] vlc_options setting: a dummy video output and a file audio
// output, so what played is read back (pictures shown, sound written, the
// position moving, the box's range requests).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "DataPaths.h"
#include "LanRouting.h"
#include "STestHarness.h"
#include "Utils.h"
#include "ZuCmd.h"
#include "ZuWndMgr.h"
#include "player_fixture.h"

namespace t = SOUI::test;
using namespace playertest;

namespace {

const int kLong = 20000;

std::string Encoded(const wchar_t* name) { return std::string(CStringWToChar(UrlEncodePath(name), 1)); }

class PlayerLan : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(geteuid(), 0u) << "the player's tests need root for their network namespaces";
    ASSERT_TRUE(Lab::Get().Start(true)) << Lab::Get().error;
    SetLanguage(2);
    zup2p_if_reset();
    zuutilcpp_set_lan_found(1, Lab::Get().box.Get("box_ip").c_str());
    audio_ = Lab::Get().dir + "/sound-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
    Lab::Get().home->WriteSettings("[player]\nvlc_options = " + OutputOptions(audio_) + "\n");
    ASSERT_EQ(video_extra_options(), OutputOptions(audio_));
  }
  void TearDown() override { video_stop(); }
  std::string audio_;
};

SOUI::SWindow* Child(CVideoPlayDlg& d, const wchar_t* name) { return d.FindChildByName(name); }
bool Visible(CVideoPlayDlg& d, const wchar_t* name) {
  SOUI::SWindow* w = Child(d, name);
  return w && w->IsVisible();
}
int Slider(CVideoPlayDlg& d) { return d.FindChildByName2<SOUI::SSliderBar>(L"slider_video")->GetValue(); }
bool PlayingUrl(const std::string& needle) {
  return video_is_playing() && video_last_url().find(needle) != std::string::npos;
}

// A video from the tile view's list: it plays (pictures shown, sound written,
// the position and the slider moving), pauses and resumes, seeks with a new
// range request, pages both ways with their questions, ends and replays,
// and the close button stops it and empties the registry slot.
TEST_F(PlayerLan, VideoPlaysPausesSeeksPagesEndsAndReplays) {
  CStringArray list;
  list.Add(L"MyFiles/Video/clip.mp4");
  list.Add(L"MyFiles/Video/next.mp4");
  CVideoPlayDlg dlg;
  dlg.SetPlayList(&list, L"MyFiles/Video/clip.mp4");
  Boxes boxes;
  const std::string clip = Encoded(L"clip.mp4"), next = Encoded(L"next.mp4");
  CVideoPlayDlg* registered = nullptr;
  RunPlayer(dlg, boxes, [&](CVideoPlayDlg& d) {
    registered = CZuWndMgr::GetInstance()->GetVideoPlayDlg();
    EXPECT_EQ(Child(d, L"dlg_title")->GetWindowText(TRUE), SOUI::SStringT(L"Play:clip.mp4"));
    EXPECT_TRUE(Child(d, L"btn_page_up")->IsDisabled());
    EXPECT_FALSE(Child(d, L"btn_page_down")->IsDisabled());
    ASSERT_TRUE(t::PumpUntil([&] { return d.IsPlayingSeen() && Slider(d) > 0; }, kLong)) << video_last_url();
    EXPECT_NE(video_last_url().find("http://" + Lab::Get().box.Get("box_ip") + ":8080/%73%64%61%31/%46%74%70/"),
              std::string::npos)
        << video_last_url();
    int first = Slider(d);
    ASSERT_TRUE(t::PumpUntil([&] { return Slider(d) > first; }, kLong)) << "the slider follows the position";
    ASSERT_TRUE(t::PumpUntil([&] { return video_get_stats().displayedPictures > 5; }, kLong));
    ASSERT_TRUE(t::PumpUntil([&] { return FileSize(audio_) > 4096; }, kLong)) << "the sound is written";
    EXPECT_TRUE(Visible(d, L"btn_pause"));
    EXPECT_FALSE(Visible(d, L"btn_play"));
    t::SavePng(&d, (Lab::Get().dir + "/player-playing.png").c_str());
    if (const char* keep = getenv("VT_PLAYER_PNG_DIR"))
      t::SavePng(&d, (std::string(keep) + "/player-playing.png").c_str());

    // Pause: the engine pauses and the position stands; play resumes.
    t::Click(Child(d, L"btn_pause"));
    ASSERT_TRUE(t::PumpUntil([] { return video_get_stats().state == 4; }, kLong)) << "paused";
    EXPECT_TRUE(Visible(d, L"btn_play"));
    long long pausedAt = video_get_stats().timeMs;
    t::Pump();
    EXPECT_EQ(video_get_stats().timeMs, pausedAt);
    t::Click(Child(d, L"btn_play"));
    ASSERT_TRUE(t::PumpUntil([&] { return video_is_playing() && video_get_stats().timeMs > pausedAt; }, kLong));

    // Seek: a click in the middle of the slider moves to the middle, with a
    // new range request to the box.
    size_t requests = HttpHits(clip).size();
    ASSERT_GT(requests, 0u) << "the box served the clip";
    t::Click(Child(d, L"slider_video"));
    ASSERT_TRUE(t::PumpUntil([&] { return video_get_position() >= 400; }, kLong)) << video_get_position();
    ASSERT_TRUE(t::PumpUntil([&] { return HttpHits(clip).size() > requests; }, kLong));
    auto hits = HttpHits(clip);
    EXPECT_GT(hits.back().start, 0) << "the seek asks for a later range";
    EXPECT_EQ(hits.back().status, 206);

    // Page down: refused once, then accepted; page up back to the first.
    boxes.answers = {IDCANCEL};
    t::Click(Child(d, L"btn_page_down"));
    EXPECT_EQ(d.GetFileIndex(), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts.back(), L"Open the next file|next.mp4");
    boxes.answers = {IDOK};
    t::Click(Child(d, L"btn_page_down"));
    EXPECT_EQ(d.GetFileIndex(), 1);
    EXPECT_TRUE(Visible(d, L"text_play"));
    ASSERT_TRUE(t::PumpUntil([&] { return PlayingUrl(next); }, kLong));
    EXPECT_FALSE(Child(d, L"btn_page_up")->IsDisabled());
    EXPECT_TRUE(Child(d, L"btn_page_down")->IsDisabled());
    t::Click(Child(d, L"btn_page_down"));  // the last entry: nothing
    EXPECT_EQ(boxes.texts.size(), 2u);
    boxes.answers = {IDOK};
    t::Click(Child(d, L"btn_page_up"));
    EXPECT_EQ(boxes.texts.back(), L"Open the previous file|clip.mp4");
    ASSERT_TRUE(t::PumpUntil([&] { return PlayingUrl(clip) && d.IsPlayingSeen(); }, kLong));

    // The end: slider at 1000, the play button; play asks and replays.
    video_set_position(950);
    ASSERT_TRUE(t::PumpUntil([&] { return Slider(d) == 1000 && !d.IsPlayingSeen(); }, kLong));
    EXPECT_TRUE(Visible(d, L"btn_play"));
    EXPECT_EQ(d.GetFailureCount(), 0) << "a file that played and ended is no failure";
    boxes.answers = {IDOK};
    t::Click(Child(d, L"btn_play"));
    EXPECT_EQ(boxes.texts.back(), L"Tips|Play finished, do you want to play again?");
    ASSERT_TRUE(t::PumpUntil([&] { return PlayingUrl(clip) && d.IsPlayingSeen(); }, kLong));

    t::Click(Child(d, L"btn_close"));
    EXPECT_FALSE(video_is_present()) << "closing stops the engine at once";
  });
  EXPECT_EQ(registered, &dlg);
  EXPECT_EQ(CZuWndMgr::GetInstance()->GetVideoPlayDlg(), nullptr) << "the slot is cleared when the run ends";
  EXPECT_FALSE(video_is_present());
}

// Music plays one track after the other and goes round the list; Esc ends
// the dialog and stops the sound.
TEST_F(PlayerLan, MusicPlaysTrackAfterTrackAndEscStops) {
  Boxes boxes;
  const std::string song = Encoded(L"real song.mp3"), tone = Encoded(L"tone.wav");
  PlayList({L"MyFiles/Audio/real song.mp3", L"MyFiles/Audio/tone.wav"}, L"MyFiles/Audio/real song.mp3", boxes,
           [&](CVideoPlayDlg& d) {
    EXPECT_EQ(d.GetFileKind(), 1);
    EXPECT_TRUE(Visible(d, L"music_play_bg"));
    ASSERT_TRUE(t::PumpUntil([&] { return PlayingUrl(song); }, kLong));
    ASSERT_TRUE(t::PumpUntil([&] { return PlayingUrl(tone); }, kLong)) << "the next track follows";
    EXPECT_EQ(d.GetFileIndex(), 1);
    ASSERT_TRUE(t::PumpUntil([&] { return PlayingUrl(song) && d.GetFileIndex() == 0; }, kLong)) << "round";
    EXPECT_TRUE(boxes.texts.empty()) << "no question between tracks";
    // The file audio output writes behind the playback.
    EXPECT_TRUE(t::PumpUntil([&] { return FileSize(audio_) > 4096; }, kLong)) << "sound written";
    d.SendMessageW(WM_KEYDOWN, VK_ESCAPE, 0);  // Esc in the dialog
    EXPECT_FALSE(video_is_present());
  });
  EXPECT_EQ(CZuWndMgr::GetInstance()->GetVideoPlayDlg(), nullptr);
}

// Files that end or fail without ever playing are told; music moves on to
// the next entry.  The names are hostile ones: a path out of the user's
// folder, markup and a bar; the box refuses or serves them by name only.
TEST_F(PlayerLan, FailuresAreToldAndMusicMovesOn) {
  Boxes boxes;
  PlayList({L"MyFiles/Audio/missing.mp3", L"MyFiles/../../../../etc/passwd.mp3", L"MyFiles/Audio/tone.wav"},
           L"MyFiles/Audio/missing.mp3", boxes, [&](CVideoPlayDlg& d) {
    ASSERT_TRUE(t::PumpUntil([&] { return PlayingUrl(Encoded(L"tone.wav")); }, kLong));
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[0], L"Tips|This file cannot be played: missing.mp3");
    EXPECT_EQ(boxes.texts[1], L"Tips|This file cannot be played: passwd.mp3");
    EXPECT_EQ(d.GetFailureCount(), 2);
    // The window manager's close.
    d.SendMessageW(WM_CLOSE);
    EXPECT_FALSE(video_is_present());
  });
  // A video that cannot be decoded (the box's byte pattern) is told once and
  // stays where it is; the markup name plays.
  Boxes boxes2;
  PlayList({L"MyFiles/Video/Trips/beach.mp4", L"MyFiles/Video/<b>&|x y \u7247.mp4"}, L"MyFiles/Video/Trips/beach.mp4",
           boxes2, [&](CVideoPlayDlg& d) {
    ASSERT_TRUE(t::PumpUntil([&] { return d.GetFailureCount() == 1; }, kLong));
    EXPECT_EQ(boxes2.texts.back(), L"Tips|This file cannot be played: beach.mp4");
    EXPECT_EQ(d.GetFileIndex(), 0);
    EXPECT_TRUE(d.GetPendingFile().IsEmpty());
    boxes2.answers = {IDOK};
    t::Click(Child(d, L"btn_page_down"));
    ASSERT_TRUE(t::PumpUntil([&] { return PlayingUrl(Encoded(L"<b>&|x y \u7247.mp4")); }, kLong));
    EXPECT_EQ(Child(d, L"dlg_title")->GetWindowText(TRUE), SOUI::SStringT(L"Play:<b>&|x y \u7247.mp4"));
  });
}

// libvlc that cannot start (an option it refuses) leaves no engine behind and
// is told like any file that does not play.
TEST_F(PlayerLan, AnEngineThatCannotStartIsToldAndLeavesNothing) {
  Lab::Get().home->WriteSettings("[player]\nvlc_options = --no-such-libvlc-option-here\n");
  EXPECT_FALSE(video_play("x", nullptr, "file:///nowhere/"));
  EXPECT_FALSE(video_is_present());
  video_toggle_pause();  // without a player: nothing
  video_set_position(500);
  EXPECT_EQ(video_get_position(), 0);
  Boxes boxes;
  PlayList({L"MyFiles/Video/clip.mp4"}, L"MyFiles/Video/clip.mp4", boxes, [&](CVideoPlayDlg& d) {
    ASSERT_TRUE(t::PumpUntil([&] { return d.GetFailureCount() == 1; }, kLong));
    EXPECT_EQ(boxes.texts.back(), L"Tips|This file cannot be played: clip.mp4");
    EXPECT_FALSE(video_is_present());
  });
}

// The start file goes to the front of the list when the list lacks it.
TEST(PlayerList, StartFileIsFoundOrPutFirst) {
  ASSERT_TRUE(Lab::Get().Start(false)) << Lab::Get().error;
  struct Case {
    std::vector<const wchar_t*> list;
    const wchar_t* start;
    int index;
    int count;
  } cases[] = {
      {{L"MyFiles/a.mp4", L"MyFiles/b.mp4", L"MyFiles/c.mp4"}, L"MyFiles/b.mp4", 1, 3},
      {{L"MyFiles/a.mp4", L"MyFiles/b.mp4"}, L"MyFiles/B.mp4", 0, 3},  // case-sensitive: not there
      {{L"MyFiles/a.mp4", L"MyFiles/a.mp4"}, L"MyFiles/a.mp4", 0, 2},  // the first equal entry
      {{}, L"MyFiles/x.mp3", 0, 1},
  };
  for (const auto& c : cases) {
    CStringArray list;
    for (const wchar_t* e : c.list) list.Add(e);
    CVideoPlayDlg dlg;
    dlg.SetPlayList(&list, c.start);
    EXPECT_EQ(dlg.GetFileIndex(), c.index) << CStringWToChar(c.start, 1).GetString();
    ASSERT_EQ(dlg.GetPlayList().GetCount(), c.count);
    EXPECT_EQ(dlg.GetPlayList().GetAt(dlg.GetFileIndex()), CString(c.start));
    EXPECT_EQ(list.GetCount(), static_cast<INT_PTR>(c.list.size())) << "the caller's list is left alone";
  }
}

// Through the tunnel the play command goes first and the engine starts only
// once the local server listens on 127.0.0.1:8888; closing sends the stop
// command.  A server that never comes is a failure the user is told about.
class PlayerTunnel : public PlayerLan {
 protected:
  void SetUp() override {
    PlayerLan::SetUp();
    zuutilcpp_set_lan_found(0, "");
    zup2p_if_on_alive(ZUP2P_ALIVE);
    ASSERT_TRUE(zup2p_if_is_alive());
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    PlayerLan::TearDown();
  }
  // A plain HTTP server on 127.0.0.1:8888 over alice's folder of the box.
  void StartLocalServer() {
    std::string folder = Lab::Get().box.Get("root") + "/sda1/Ftp/alice";
    server_ = fork();
    if (server_ == 0) {
      execlp("python3", "python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder.c_str(), "8888",
             static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // Plays a list of one entry, which the local server must not serve yet.
  void RunOne(const wchar_t* path, Boxes& boxes, const std::function<void(CVideoPlayDlg&)>& script) {
    ASSERT_FALSE(IsLoopbackPortListening(8888));
    PlayList({path}, path, boxes, script);
  }
  pid_t server_ = -1;
};

TEST_F(PlayerTunnel, EngineWaitsForTheLocalServerAfterThePlayCommand) {
  devtest::WriteLog writes;
  Boxes boxes;
  RunOne(L"MyFiles/Audio/tone.wav", boxes, [&](CVideoPlayDlg& d) {
    EXPECT_TRUE(d.IsWaitingForServer());
    EXPECT_FALSE(video_is_present()) << "no engine before the server listens";
    auto sent = writes.Take();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_NE(sent[sent.size() - 2].find("zup2p_cmd_remote_video_stop"), std::string::npos);
    EXPECT_NE(sent.back().find("zup2p_cmd_remote_video_play"), std::string::npos);
    StartLocalServer();
    ASSERT_TRUE(t::PumpUntil([] { return IsLoopbackPortListening(8888); }, kLong));
    ASSERT_TRUE(t::PumpUntil([&] { return video_is_present(); }, kLong));
    EXPECT_EQ(video_last_url(), "http://127.0.0.1:8888/" + Encoded(L"MyFiles/Audio/tone.wav"));
    ASSERT_TRUE(t::PumpUntil([&] { return d.IsPlayingSeen(); }, kLong));
    EXPECT_TRUE(boxes.texts.empty());
    writes.Take();
    t::Click(Child(d, L"btn_close"));
    auto closing = writes.Take();
    ASSERT_FALSE(closing.empty());
    EXPECT_NE(closing.back().find("zup2p_cmd_remote_video_stop"), std::string::npos) << "video mode off";
  });
}

TEST_F(PlayerTunnel, ALocalServerThatNeverListensIsAFailure) {
  devtest::WriteLog writes;
  Boxes boxes;
  RunOne(L"MyFiles/Video/clip.mp4", boxes, [&](CVideoPlayDlg& d) {
    ASSERT_TRUE(t::PumpUntil([&] { return d.GetFailureCount() == 1; }, CVideoPlayDlg::kServerWaitMs + kLong));
    EXPECT_EQ(boxes.texts.back(), L"Tips|This file cannot be played: clip.mp4");
    EXPECT_FALSE(video_is_present());
    writes.Take();
    d.SendMessageW(WM_KEYDOWN, VK_ESCAPE, 0);  // Esc in the dialog
    auto closing = writes.Take();
    ASSERT_FALSE(closing.empty());
    EXPECT_NE(closing.back().find("zup2p_cmd_remote_video_stop"), std::string::npos);
  });
  EXPECT_EQ(CZuWndMgr::GetInstance()->GetVideoPlayDlg(), nullptr);
}

}  // namespace
