// The journeys of a user with the box's media and its offline downloads,
// on this binary's road (JOURNEY_SUITE): a video and a song opened from the
// main window and played by the player from the box; a magnet link and a
// torrent handed to the box with the add-task dialog and followed from the
// running list to the finished one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

#include "BTDownloadSettingDlg.h"
#include "DataPaths.h"
#include "Journey.h"
#include "MainDlg.h"
#include "OfflineLab.h"
#include "SMenu.h"
#include "STestHarness.h"
#include "Utils.h"
#include "VideoEngine.h"
#include "VideoPlayDlg.h"
#include "player_fixture.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;
using journey::Journey;
using journey::kErin;
using journey::Nav;
using journey::TileOf;

namespace {

std::string Narrow(const std::wstring& s) { return CStringWToChar(s.c_str(), 1).GetString(); }

bool Shown(SHostWnd* host, const wchar_t* name) {
  SWindow* c = host->FindChildByName(name);
  return c && c->IsVisible(TRUE);
}

// A box path as the player's URL has it.
std::string Encoded(const wchar_t* path) { return CStringWToChar(UrlEncodePath(path), 1).GetString(); }

int Slider(SHostWnd* player) { return player->FindChildByName2<SSliderBar>(L"slider_video")->GetValue(); }

// A video double-clicked in the Video view and a song opened with the
// Music view's context menu: each time the player opens on what the box
// holds, plays it (the picture and the sound read back from libvlc's
// outputs, the slider following the position) and its close button ends
// it; the main window runs on.
TEST(JOURNEY_SUITE, AVideoAndASongPlayedFromTheBox) {
  Journey j(journey::TheRoad().Lan() ? "lan-media" : "tunnel-media");
  // libvlc's outputs that a test reads back: no window drawn into, the sound
  // written to a file (a path without blanks: the setting is split at them).
  const std::string sound = "/tmp/vt-journey-sound-" + std::to_string(getpid()) + ".wav";
  struct Removed {
    std::string path;
    ~Removed() { fs::remove(path); }
  } soundRemoved{sound};
  ASSERT_TRUE(j.Start("[player]\nvlc_options = " + playertest::OutputOptions(sound) + "\n"));
  const std::string clips = j.dir() + "/clips";
  fs::create_directories(clips);
  ASSERT_TRUE(playertest::MakeClips(clips)) << "ffmpeg";
  const std::string home = j.road().BoxDir() + "/root/sda1/Ftp/" + kErin.user + "/MyFiles";
  fs::copy_file(clips + "/clip.mp4", home + "/Video/clip.mp4");
  fs::copy_file(clips + "/song.mp3", home + "/Audio/song.mp3");
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();

  // The video: a double click on its tile.
  t::Click(Nav(w, 20000));
  ASSERT_TRUE(t::PumpUntil([&] { return TileOf(w, L"clip.mp4") != nullptr; }, 60000)) << j.Listed().size();
  std::wstring title;
  bool sawPlayer = false, played = false, moved = false, pictures = false, ended = false;
  j.OnDialog([&](SHostDialog& d) {
    auto* player = dynamic_cast<CVideoPlayDlg*>(&d);
    if (!player) return d.EndDialog(IDCANCEL);
    sawPlayer = true;
    title = logintest::TextOf(&d, L"dlg_title");
    played = t::PumpUntil([&] { return player->IsPlayingSeen() && Slider(&d) > 0; }, 60000);
    const int first = Slider(&d);
    moved = played && t::PumpUntil([&] { return Slider(&d) > first; }, 30000);
    pictures = t::PumpUntil([] { return video_get_stats().displayedPictures > 5; }, 30000);
    j.Picture(&d, "video_playing");
    // The clip (4 s) plays to its end: the slider at its end, the play button.
    ended = t::PumpUntil([&] { return Slider(&d) == 1000 && !player->IsPlayingSeen() && Shown(&d, L"btn_play"); },
                         60000);
    j.Picture(&d, "video_ended");
    t::Click(d.FindChildByName(L"btn_close"));
    if (!d.IsEnded()) d.EndDialog(IDCANCEL);
  });
  ASSERT_TRUE(t::DoubleClick(TileOf(w, L"clip.mp4")));
  ASSERT_TRUE(sawPlayer) << "no player window";
  EXPECT_EQ(title, L"Play:clip.mp4");
  EXPECT_TRUE(played) << "the video plays: " << video_last_url();
  EXPECT_NE(video_last_url().find(Encoded(L"Video/clip.mp4")), std::string::npos) << video_last_url();
  EXPECT_TRUE(moved) << "the slider follows the position";
  EXPECT_TRUE(pictures) << video_get_stats().displayedPictures << " pictures shown";
  EXPECT_TRUE(ended) << "the end is reached, slider at " << video_get_position();
  EXPECT_FALSE(video_is_present()) << "closing stops the playback";
  ASSERT_TRUE(IsWindowVisible(w->m_hWnd));

  // The song: chosen with its tile's context menu, "Open".
  t::Click(Nav(w, 20001));
  ASSERT_TRUE(t::PumpUntil([&] { return TileOf(w, L"song.mp3") != nullptr; }, 60000)) << j.Listed().size();
  std::wstring menuItem;
  SetMenuHook([&](const SMenu& m) {
    for (const auto& item : m.Items())
      if (item.id == 30000) menuItem = item.text.GetString();
    return 30000u;
  });
  sawPlayer = played = false;
  bool music = false, sounded = false;
  const std::string song = Encoded(L"Audio/song.mp3");
  fs::remove(sound);  // what the video wrote
  j.OnDialog([&](SHostDialog& d) {
    auto* player = dynamic_cast<CVideoPlayDlg*>(&d);
    if (!player) return d.EndDialog(IDCANCEL);
    sawPlayer = true;
    title = logintest::TextOf(&d, L"dlg_title");
    music = player->GetFileKind() == 1 && Shown(&d, L"music_play_bg");
    played = t::PumpUntil(
        [&] { return player->IsPlayingSeen() && video_last_url().find(song) != std::string::npos; }, 60000);
    sounded = t::PumpUntil([&] { return playertest::FileSize(sound) > 4096; }, 30000);
    j.Picture(&d, "song_playing");
    t::Click(d.FindChildByName(L"btn_close"));
    if (!d.IsEnded()) d.EndDialog(IDCANCEL);
  });
  const bool menuShown = t::RightClick(TileOf(w, L"song.mp3"));
  t::PumpUntil([&] { return sawPlayer; }, 10000);  // the menu's choice comes as a command
  SetMenuHook(nullptr);
  j.OnDialog(nullptr);
  ASSERT_TRUE(menuShown);
  EXPECT_EQ(menuItem, L"Open");
  ASSERT_TRUE(sawPlayer) << "no player window for the song";
  EXPECT_EQ(title, L"Play:song.mp3");
  EXPECT_TRUE(music) << "the song's player";
  EXPECT_TRUE(played) << "the song plays: " << video_last_url();
  EXPECT_TRUE(sounded) << "its sound is written";
  EXPECT_FALSE(video_is_present());

  // The program runs on: another view lists.
  t::Click(Nav(w, 20003));
  EXPECT_TRUE(t::PumpUntil([&] { return j.Listed().count(CharToCStringW(kErin.ownFile, 1).GetString()) == 1; }, 30000));
  for (const auto& b : j.Boxes()) ADD_FAILURE() << "a message box: " << Narrow(b.text);
}

// The text of a column of the offline view's row named `name` ("" when the
// row is not shown).
std::wstring Cell(CMainDlg* w, const wchar_t* name, const wchar_t* column) {
  int r = bttest::RowOf(*w, name);
  auto* list = w->FindChildByName2<SMCListView>(L"mclv_download_list_view");
  SItemPanel* panel = list && r >= 0 ? list->GetItemPanel(r) : nullptr;
  SWindow* c = panel ? panel->FindChildByName(column) : nullptr;
  return c ? std::wstring(c->GetWindowText(TRUE).GetString()) : L"";
}

// A magnet link typed into the add-task dialog and a torrent picked in its
// file picker: both tasks show in the offline view's running list, their
// progress moves, they leave it when done and the finished list shows
// their files (the box's offline engine moves a task a quarter a poll).
TEST(JOURNEY_SUITE, AMagnetLinkAndATorrentToTheFinishedDownloads) {
  // Through the tunnel the database fetches that the added task sets off
  // stop one another before the box has answered them.
  Journey j(journey::TheRoad().Lan() ? "lan-offline" : "tunnel-offline");
  ASSERT_TRUE(j.Start());
  const std::string torrent = j.dir() + "/local/season two.torrent";
  const std::string seedBytes = "d8:announce21:udp://tracker.invalid4:infod4:name10:season two6:lengthi4194304eee";
  fs::create_directories(fs::path(torrent).parent_path());
  std::ofstream(torrent, std::ios::binary) << seedBytes;
  ASSERT_TRUE(j.FirstSignIn(kErin));
  ASSERT_TRUE(j.Connect());
  CMainDlg* w = j.Main();
  t::Click(Nav(w, 20007));
  ASSERT_EQ(w->m_currentViewType, 7);

  // The link, typed; its name carries markup and a bar.
  const std::wstring film = L"Holiday <b>|film.mkv", season = L"season two";
  bool typed = false;
  j.OnDialog([&](SHostDialog& d) {
    SWindow* edit = d.FindChildByName(L"edit_download_list");
    if (!dynamic_cast<CBTDownloadSettingDlg*>(&d) || !edit) return d.EndDialog(IDCANCEL);
    t::Click(edit);
    t::TypeText(edit, L"magnet:?xt=urn:btih:4d5a0c&dn=Holiday%20%3Cb%3E%7Cfilm.mkv");
    typed = true;
    j.Picture(&d, "add_magnet");
    t::Click(d.FindChildByID(IDOK));
  });
  t::Click(w->FindChildByName(L"btn_tb_bt_download"));
  ASSERT_TRUE(typed) << "no add-task dialog";
  ASSERT_TRUE(t::PumpUntil([&] { return bttest::RowOf(*w, film.c_str()) >= 0; }, 60000)) << "the link's task";

  // The torrent, picked in the picker; OK puts it on the box and the dialog
  // ends when its upload has.
  std::wstring seedShown;
  bool pickedSent = false;
  j.OnDialog([&](SHostDialog& d) {
    if (!dynamic_cast<CBTDownloadSettingDlg*>(&d)) return d.EndDialog(IDCANCEL);
    t::AnswerFileDialog({CharToCStringW(torrent.c_str(), 1).GetString()});
    t::Click(d.FindChildByName(L"btn_upload_seed"));
    seedShown = logintest::TextOf(&d, L"txt_seed_name");
    j.Picture(&d, "add_torrent");
    t::Click(d.FindChildByID(IDOK));
    pickedSent = t::PumpUntil([&] { return d.IsEnded(); }, 60000);
    if (!d.IsEnded()) d.EndDialog(IDCANCEL);
  });
  t::Click(w->FindChildByName(L"btn_tb_bt_download"));
  j.OnDialog(nullptr);
  EXPECT_EQ(seedShown, L"season two.torrent");
  ASSERT_TRUE(pickedSent) << "the torrent's upload did not end the dialog";
  const std::string downloads = j.road().BoxDir() + "/root/sda1/Ftp/" + kErin.user + "/MyFiles/.download";
  std::ifstream onBox(downloads + "/season two.torrent", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(onBox), {}), seedBytes) << "the torrent on the box";

  // The running list: the torrent's row beside the link's, their progress
  // moving until they are done and leave it.
  ASSERT_TRUE(t::PumpUntil([&] { return bttest::RowOf(*w, season.c_str()) >= 0; }, 60000))
      << w->m_btList.Tasks().size() << " rows";
  j.Picture(w, "offline_running");
  std::set<std::wstring> progress;
  const bool done = t::PumpUntil(
      [&] {
        for (const std::wstring& name : {film, season})
          if (std::wstring p = Cell(w, name.c_str(), L"col_2"); !p.empty()) progress.insert(p);
        return bttest::RowOf(*w, film.c_str()) < 0 && bttest::RowOf(*w, season.c_str()) < 0;
      },
      120000);
  std::string seen;
  for (const auto& p : progress) seen += Narrow(p) + " ";
  ASSERT_TRUE(done) << "the tasks did not finish; progress seen: " << seen;
  EXPECT_TRUE(progress.count(L"25%") || progress.count(L"50%") || progress.count(L"75%")) << seen;

  // The finished list shows their files; the box holds them.
  t::Click(Nav(w, 20012));
  const bool finished = t::PumpUntil(
      [&] { return bttest::RowOf(*w, film.c_str()) >= 0 && bttest::RowOf(*w, season.c_str()) >= 0; }, 60000);
  j.Picture(w, "offline_finished");
  ASSERT_TRUE(finished) << w->m_btList.Tasks().size() << " rows";
  EXPECT_TRUE(fs::exists(downloads + "/Holiday <b>|film.mkv"));
  EXPECT_TRUE(fs::exists(downloads + "/season two"));
  EXPECT_TRUE(IsWindowVisible(w->m_hWnd));
  for (const auto& b : j.Boxes()) ADD_FAILURE() << "a message box: " << Narrow(b.text);
}

}  // namespace
