// The playback engine: one libvlc media player for the whole process, drawn
// into a native X11 window.  Every function runs on the UI thread; libvlc
// decodes and renders on threads of its own and the player polls its state.
//
// Extra libvlc options (one line, blank-separated, e.g. "--vout=dummy
// --aout=afile --audiofile-file=/tmp/out.wav") come from the setting
// [player] vlc_options; the program ships it empty.
#pragma once

#include <string>

#include "win32.h"

// Stops any current file, then opens prefix + path (or, with a null prefix,
// the tunnel's local server "http://127.0.0.1:8888/" + path) and starts it,
// drawn into `window` (a host window whose X11 window libvlc draws into; null:
// no picture).  `path` is already percent-encoded UTF-8.  The URL is cut to
// 2023 bytes.  False when libvlc could not make its instance, the media or
// the player (nothing is left behind then).
bool video_play(const char* path, HWND window, const char* prefix);
// Stops and releases the player and the instance; nothing without a player.
void video_stop();
bool video_is_present();
bool video_is_playing();   // state playing
bool video_is_ended();     // state ended
bool video_is_failed();    // state error
// Pauses a playing file, resumes a paused one.
void video_toggle_pause();
// Position in thousandths (0 without a player).
int video_get_position();
void video_set_position(int thousandths);

// What the engine has done with the current file (diagnostics and tests).
struct VideoEngineStats {
    bool present = false;
    int state = 0;              // libvlc_state_t
    long long timeMs = 0;       // playing time
    long long lengthMs = 0;     // the file's length (0 while unknown)
    int decodedVideo = 0;       // video blocks decoded
    int displayedPictures = 0;  // pictures shown
    int decodedAudio = 0;       // audio blocks decoded
    int playedAudioBuffers = 0;
    long long readBytes = 0;    // bytes read from the stream
};
VideoEngineStats video_get_stats();
// The URL of the last file started ("" before the first).
std::string video_last_url();
// The extra libvlc options of the setting, split at blanks.
std::string video_extra_options();
