// player_bench lan CLIP ROUNDS
// player_bench tunnel BOXPATH ROUNDS CA_FILE
// The engine (video_play, as the player calls it), best of ROUNDS: the time
// from the open to the first Playing state and to the position moving, and
// the seek latency (set to the middle until the time stands there and moves
// on).  "lan": the same clip from a local file and from the box emulator's
// HTTP server (its own network namespaces, root), in one process; the last
// line is LAN / local of the time to a moving position.  "tunnel": through
// the real tunnel (run inside tunnelctl's namespace), from the play command
// to the same points; prints "tunnel moving=MS".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DataPaths.h"
#include "TunnelStart.h"
#include "VideoPlayDlg.h"
#include "ZuCmd.h"
#include "Utils.h"
#include "VideoEngine.h"
#include "boxlab.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Polls the engine (a benchmark, not a test) until pred holds or 20 s pass.
template <typename F>
bool Poll(F pred) {
  auto end = Clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

struct Figures {
  double playing = 1e9, moving = 1e9, seek = 1e9;
  int stalls = 0;  // seeks after which the time did not move on
};

bool Round(const std::string& path, const char* prefix, Figures* f) {
  auto t0 = Clock::now();
  if (!video_play(path.c_str(), nullptr, prefix)) return false;
  if (!Poll([] { return video_is_playing(); })) return false;
  auto t1 = Clock::now();
  if (!Poll([] { return video_get_stats().timeMs > 0; })) return false;
  auto t2 = Clock::now();
  // Seek to the middle: until the time stands past the middle and has moved
  // on from there (the picture plays again).
  long long middle = video_get_stats().lengthMs / 2 - 200;
  auto t3 = Clock::now();
  video_set_position(500);
  long long landed = 0;
  if (!Poll([&] { return (landed = video_get_stats().timeMs) >= middle; })) return false;
  if (!Poll([&] { return video_get_stats().timeMs > landed && video_is_playing(); })) return false;
  auto t4 = Clock::now();
  video_stop();
  f->playing = std::min(f->playing, Ms(t0, t1));
  f->moving = std::min(f->moving, Ms(t0, t2));
  f->seek = std::min(f->seek, Ms(t3, t4));
  return true;
}

// The tunnel road as the player takes it: the play command, the wait for
// the local server, then the engine.
bool Fail(const char* step) {
  fprintf(stderr, "player: the tunnel round stopped at %s\n", step);
  return false;
}

bool TunnelRound(const std::string& path, Figures* f) {
  auto t0 = Clock::now();
  zup2p_if_disableRemoteVideo();
  zup2p_if_enableRemoteVideo();
  if (!Poll([] { return IsLoopbackPortListening(8888); })) return Fail("the local server");
  if (!video_play(path.c_str(), nullptr, nullptr)) return Fail("the engine");
  Figures one;
  auto t1 = Clock::now();
  if (!Poll([] { return video_is_playing(); })) return Fail("playing");
  auto t2 = Clock::now();
  if (!Poll([] { return video_get_stats().timeMs > 0; })) return Fail("the position");
  auto t3 = Clock::now();
  long long middle = video_get_stats().lengthMs / 2 - 200;
  auto t4 = Clock::now();
  video_set_position(500);
  long long landed = 0;
  if (!Poll([&] { return (landed = video_get_stats().timeMs) >= middle; })) return Fail("the middle");
  // Through the tunnel the picture does not always move on after a seek
  // (counted and printed, not timed).
  bool moved = Poll([&] { return video_get_stats().timeMs > landed && video_is_playing(); });
  auto t5 = Clock::now();
  if (!moved) ++f->stalls;
  video_stop();
  zup2p_if_disableRemoteVideo();
  Poll([] { return !IsLoopbackPortListening(8888); });
  (void)t1;
  f->playing = std::min(f->playing, Ms(t0, t2));
  f->moving = std::min(f->moving, Ms(t0, t3));
  if (moved) f->seek = std::min(f->seek, Ms(t4, t5));
  return true;
}

void Quiet(const char* dir) {
  setenv("HOME", dir, 1);
  setenv("XDG_CONFIG_HOME", (std::string(dir) + "/config").c_str(), 1);
  InitDataPaths();
}

int RunTunnel(const std::string& boxPath, int rounds, const std::string& ca) {
  char tmpl[] = "/tmp/vt-player-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  Quiet(dir.c_str());
  std::ofstream(std::string(GetConfigDir()) + "/settings.ini")
      << "[tunnel]\nsignal_host = 127.0.0.2\nstun_host = 127.0.0.3\nturn_host = 127.0.0.3\n"
      << "relay_user = zu001\nrelay_password = relay-secret\nca_file = " << ca << "\n"
      << "[player]\nvlc_options = --vout=dummy --aout=adummy --quiet\n";
  zunet_start();
  zup2p_if_connectIdevice("ZV000001", "alice", "alice-pass", "alice@example.com");
  auto end = Clock::now() + std::chrono::seconds(90);
  while (!(zup2p_if_is_alive() && zup2p_if_is_logged_in())) {
    if (Clock::now() > end) {
      fprintf(stderr, "player: the tunnel does not come up\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string path(CStringWToChar(UrlEncodePath(CharToCStringW(boxPath.c_str(), 1)), 1));
  Figures tunnel;
  for (int i = 0; i < rounds; ++i) {
    if (!TunnelRound(path, &tunnel)) {
      fprintf(stderr, "player: a tunnel round did not play\n");
      return 1;
    }
  }
  printf("player: tunnel (8888) playing %.1f  moving %.1f  seek %.1f  (seeks that stalled: %d of %d)\n",
         tunnel.playing, tunnel.moving, tunnel.seek, tunnel.stalls, rounds);
  printf("tunnel moving=%.1f\n", tunnel.moving);
  fflush(stdout);
  std::string rm = "rm -rf '" + dir + "'";
  if (system(rm.c_str()) != 0) {
  }
  _exit(0);  // the tunnel thread runs for the whole process
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "tunnel") return RunTunnel(argv[2], std::max(1, atoi(argv[3])), argv[4]);
  if (argc != 4 || std::string(argv[1]) != "lan") {
    fprintf(stderr, "usage: player_bench lan CLIP ROUNDS | tunnel BOXPATH ROUNDS CA_FILE\n");
    return 2;
  }
  std::string clip = argv[2];
  int rounds = std::max(1, atoi(argv[3]));
  char tmpl[] = "/tmp/vt-player-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  Quiet(dir.c_str());
  std::ofstream(std::string(GetConfigDir()) + "/settings.ini")
      << "[player]\nvlc_options = --vout=dummy --aout=adummy --quiet\n";

  std::string config = dir + "/box.json";
  std::ofstream(config) << "{\"services\": [\"http\"], \"media\": {\"sda1/Ftp/alice/MyFiles/Video/bench.mp4\": \""
                        << clip << "\"}}";
  vtbox::Box box;
  std::string ns = "vtpb" + std::to_string(getpid() % 100000);
  if (!box.Start(dir + "/box", ns, ns + "a", config) || !vtbox::EnterNetns(box.AppNetns())) {
    fprintf(stderr, "player: the box does not start: %s\n", box.Error().c_str());
    return 1;
  }
  std::string lanPath(CStringWToChar(UrlEncodePath(L"/sda1/Ftp/alice/MyFiles/Video/bench.mp4"), 1));
  std::string lanPrefix = "http://" + box.Get("box_ip") + ":8080";

  Figures local, lan;
  for (int i = 0; i < rounds; ++i) {
    if (!Round(clip, "file://", &local) || !Round(lanPath, lanPrefix.c_str(), &lan)) {
      fprintf(stderr, "player: a round did not play\n");
      return 1;
    }
  }
  box.Stop();
  std::string rm = "rm -rf '" + dir + "'";
  if (system(rm.c_str()) != 0) {
  }
  printf("player: best of %d rounds, ms from the open\n", rounds);
  printf("player: local file  playing %.1f  moving %.1f  seek %.1f\n", local.playing, local.moving, local.seek);
  printf("player: LAN (8080)  playing %.1f  moving %.1f  seek %.1f\n", lan.playing, lan.moving, lan.seek);
  printf("lan moving=%.1f\n", lan.moving);
  printf("player: ratio=%.2f\n", lan.moving / local.moving);
  return 0;
}
