// The player's test fixture: real clips made with ffmpeg, a box emulator in
// its own network namespaces with the clips seeded into alice's tree, the
// application on the program's resources, and a modal hook that runs a
// script inside the player's modal loop and answers its message boxes.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "VideoEngine.h"
#include "VideoPlayDlg.h"
#include "boxlab.h"
#include "devcomm_support.h"
#include "soui.h"

namespace playertest {

// Makes the clips into `dir`: clip.mp4 (4 s, picture and sound), next.mp4
// (3 s), song.mp3 (1.5 s), tone.wav (1 s).  False when ffmpeg fails.
bool MakeClips(const std::string& dir);

// One box for the whole test program (its namespaces stay until exit).
struct Lab {
  std::string dir;        // temporary folder of the run
  std::string clips;      // the made clips
  vtbox::Box box;
  devtest::PrivateHome* home = nullptr;
  std::string error;
  bool Start(bool withBox);
  ~Lab();
  static Lab& Get();
};

// What the message boxes said and how the hook answers them.
struct Boxes {
  std::vector<std::wstring> texts;     // "caption|text" of each box shown
  std::deque<int> answers;             // IDOK / IDCANCEL, IDCANCEL when empty
};

// Runs `script` inside the player's modal run (from its loop), answering
// message boxes from `boxes`; returns Run's result after the player closed.
INT_PTR RunPlayer(CVideoPlayDlg& dlg, Boxes& boxes, const std::function<void(CVideoPlayDlg&)>& script);

// The same on a new player over a list of `entries` starting at `start`.
INT_PTR PlayList(const std::vector<const wchar_t*>& entries, const wchar_t* start, Boxes& boxes,
                 const std::function<void(CVideoPlayDlg&)>& script);

// The extra libvlc options for outputs tests can read back: a dummy video
// output (or the X11 one when `x11`), the sound written to `audioFile`.
std::string OutputOptions(const std::string& audioFile, bool x11 = false);

// The HTTP requests the box's server has answered for a file name part.
struct HttpHit {
  long long start = -1;
  int status = 0;
};
std::vector<HttpHit> HttpHits(const std::string& nameNeedle);

long long FileSize(const std::string& path);

}  // namespace playertest
