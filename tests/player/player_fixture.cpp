// The player's test fixture.
#include "player_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "DeviceRegistry.h"
#include "LanRouting.h"
#include "STestHarness.h"
#include "ZuCmd.h"
#include "x11_probe.h"

namespace t = SOUI::test;

namespace playertest {

static bool Sh(const std::string& cmd) { return system(cmd.c_str()) == 0; }

// The commands are chained with &&, so the first failure skips the remaining clips. The paths
// stand in single quotes for the shell, so `dir` must not contain one. The faststart flag puts the
// MP4 index before the media data, which lets a player begin without fetching the end of the file.
bool MakeClips(const std::string& dir) {
  const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  // A noisy picture at a high rate: a few megabytes, so that a seek lies past
  // what the player has read and needs a new range.
  return Sh(ff + "-f lavfi -i testsrc2=size=320x240:rate=25,noise=alls=60:allf=t "
                 "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 4 -c:v libx264 -preset ultrafast "
                 "-b:v 6M -maxrate 6M -bufsize 1M -pix_fmt yuv420p -c:a aac -movflags +faststart '" +
            dir + "/clip.mp4'") &&
         Sh(ff + "-f lavfi -i smptebars=size=160x120:rate=25 -f lavfi -i sine=frequency=660:sample_rate=44100 "
                 "-t 3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -movflags +faststart '" +
            dir + "/next.mp4'") &&
         Sh(ff + "-f lavfi -i sine=frequency=550:sample_rate=44100 -t 1.5 -c:a libmp3lame '" + dir + "/song.mp3'") &&
         Sh(ff + "-f lavfi -i sine=frequency=330:sample_rate=22050 -t 1 -c:a pcm_s16le '" + dir + "/tone.wav'");
}

// Built at the first call and destroyed at normal program exit, so every test shares one box and
// one temporary folder.
Lab& Lab::Get() {
  static Lab lab;
  return lab;
}

// The box is stopped before the folder is removed, since its own directory lies inside. An empty
// `dir` means that no folder was made, and nothing is removed.
Lab::~Lab() {
  box.Stop();
  delete home;
  if (!dir.empty()) Sh("rm -rf '" + dir + "'");
}

// Only the first successful call does the work: later ones return true at once and ignore
// `withBox`, so the first caller decides whether there is a box. `home` doubles as the mark of
// success and is set after the last step that can fail.
bool Lab::Start(bool withBox) {
  if (home) return true;
  // As the program's main does: before any display is opened.
  x11probe::InitThreads();
  char tmpl[] = "/tmp/vt-player-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  dir = tmpl;
  clips = dir + "/clips";
  mkdir(clips.c_str(), 0755);
  if (!MakeClips(clips)) {
    error = "ffmpeg could not make the clips";
    return false;
  }
  if (withBox) {
    const std::string a = "sda1/Ftp/alice/MyFiles/";
    std::string config = dir + "/box.json";
    // The stream is a temporary, closed at the end of this statement, so the config is completely
    // on disk before the box starts. Each entry maps a path in the box's tree to a local clip; the
    // name with markup, a space and a Chinese character plays the same clip as next.mp4.
    std::ofstream(config) << "{\"services\": [\"json\", \"http\"], \"media\": {"
                          << "\"" << a << "Video/clip.mp4\": \"" << clips << "/clip.mp4\", "
                          << "\"" << a << "Video/next.mp4\": \"" << clips << "/next.mp4\", "
                          << "\"" << a << "Video/<b>&|x y \u7247.mp4\": \"" << clips << "/next.mp4\", "
                          << "\"" << a << "Audio/real song.mp3\": \"" << clips << "/song.mp3\", "
                          << "\"" << a << "Audio/tone.wav\": \"" << clips << "/tone.wav\"}}";
    // The remainder keeps at most five digits of the process id, so the names stay short: process
    // 1234567 gives "vtpl34567".
    std::string ns = "vtpl" + std::to_string(getpid() % 100000);
    if (!box.Start(dir + "/box", ns, ns + "a", config)) {
      error = box.Error();
      return false;
    }
    // On Linux a network namespace belongs to a thread and is inherited by the threads it creates,
    // so it is entered before the application starts.
    if (!vtbox::EnterNetns(box.AppNetns())) {
      error = "cannot enter the program's namespace";
      return false;
    }
  }
  home = new devtest::PrivateHome("");
  // VOSTREL_WORKDIR must be set and name the folder that holds uires.
  std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
  t::StartApp(uires.c_str(), "en");
  InstallPlayerRealWndHandler(SOUI::SApplication::getSingletonPtr());
  // The list is emptied first so that the device added next has index 0, the one made current.
  zunet_clear_devices();
  zunet_add_device("ZV000001", "A1B2C3D4E5F6", "ZovaBox", "alice", "alice-pass", "alice@example.com");
  zunet_set_current_index(0);
  return true;
}

// The hook sees the player and every box opened during its run, and tells them apart by address.
// The player is left open with the script queued for its loop; any other dialog is recorded and
// ended at once, so a box raised by the script cannot block it.
INT_PTR RunPlayer(CVideoPlayDlg& dlg, Boxes& boxes, const std::function<void(CVideoPlayDlg&)>& script) {
  SOUI::SetModalHook([&](SOUI::SHostDialog& d) {
    if (&d == &dlg) {
      t::RunLater([&] {
        script(dlg);
        // Whatever the script did, the run ends (as the close button does).
        if (dlg.IsInModal()) dlg.OnClose();
      });
      return;
    }
    std::wstring caption, text;
    if (auto* w = d.FindChildByName(L"msgtitle")) caption = w->GetWindowText().GetString();
    if (auto* w = d.FindChildByName(L"msgtext")) text = w->GetWindowText().GetString();
    boxes.texts.push_back(caption + L"|" + text);
    // Answers are used in the order the boxes appear, and Cancel stands in once they run out: with
    // only IDOK queued, the first box gets OK and the second Cancel.
    int answer = IDCANCEL;
    if (!boxes.answers.empty()) {
      answer = boxes.answers.front();
      boxes.answers.pop_front();
    }
    d.EndDialog(answer);
  });
  INT_PTR rc = dlg.Run(nullptr);
  // The hook holds references to this call's arguments, so it must be gone before they are.
  SOUI::SetModalHook(nullptr);
  return rc;
}

INT_PTR PlayList(const std::vector<const wchar_t*>& entries, const wchar_t* start, Boxes& boxes,
                 const std::function<void(CVideoPlayDlg&)>& script) {
  CStringArray list;
  for (const wchar_t* e : entries) list.Add(e);
  CVideoPlayDlg dlg;
  dlg.SetPlayList(&list, start);
  INT_PTR rc = RunPlayer(dlg, boxes, script);
  EXPECT_FALSE(dlg.IsInModal());
  return rc;
}

std::string OutputOptions(const std::string& audioFile, bool x11) {
  return std::string(x11 ? "--vout=xcb_x11" : "--vout=dummy") + " --aout=afile --audiofile-file=" + audioFile +
         " --no-video-title-show --quiet";
}

// The transcript is read from its beginning on each call, so requests from earlier tests with a
// matching name are included. The needle is looked for anywhere in the line. A field that is
// absent keeps its default, status 0 or start -1.
std::vector<HttpHit> HttpHits(const std::string& nameNeedle) {
  std::vector<HttpHit> hits;
  std::ifstream in(Lab::Get().box.Get("transcript"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("\"http\"") == std::string::npos || line.find(nameNeedle) == std::string::npos) continue;
    HttpHit h;
    size_t p = line.find("\"status\": ");
    // The offsets 10 here and 9 below are the lengths of the searched keys, including the colon
    // and space, so parsing begins at the number.
    if (p != std::string::npos) h.status = atoi(line.c_str() + p + 10);
    p = line.find("\"start\": ");
    if (p != std::string::npos) h.start = atoll(line.c_str() + p + 9);
    hits.push_back(h);
  }
  return hits;
}

// A missing file gives -1, which keeps it distinct from an empty one with size 0.
long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace playertest
