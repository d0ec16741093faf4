// The playback engine over libvlc 3.
#include "VideoEngine.h"

#include <vlc/vlc.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "Log.h"
#include "Settings.h"
#include "late_library.h"
#include "soui.h"

namespace {

// libvlc, loaded the first time a video plays (never at start-up).
struct VlcApi {
    // Looks up one function and returns it with the type of the null pointer passed in. One
    // missing name turns complete false for good. The static library object sits in a template, so
    // there is one per function type, not a single one for all.
    template <typename F>
    F* Get(F* declared, const char* name) {
        static vt::LateLibrary lib("libvlc.so.5");
        F* f = lib.Function(declared, name);
        complete = complete && f;
        return f;
    }
    // Must stay above the function members: members are initialized in declaration order, and
    // further down this initializer would overwrite what the lookups had found.
    bool complete = true;
// Type and name both come from the libvlc header's declaration. decltype does not evaluate its
// operand, so the program needs no link to libvlc.
#define VLC_FUNCTION(name) decltype(&::name) name = Get(decltype(&::name){}, #name);
    VLC_FUNCTION(libvlc_audio_get_channel)
    VLC_FUNCTION(libvlc_audio_get_track)
    VLC_FUNCTION(libvlc_media_add_option)
    VLC_FUNCTION(libvlc_media_get_stats)
    VLC_FUNCTION(libvlc_media_new_location)
    VLC_FUNCTION(libvlc_media_player_get_length)
    VLC_FUNCTION(libvlc_media_player_get_media)
    VLC_FUNCTION(libvlc_media_player_get_position)
    VLC_FUNCTION(libvlc_media_player_get_state)
    VLC_FUNCTION(libvlc_media_player_get_time)
    VLC_FUNCTION(libvlc_media_player_is_playing)
    VLC_FUNCTION(libvlc_media_player_new_from_media)
    VLC_FUNCTION(libvlc_media_player_play)
    VLC_FUNCTION(libvlc_media_player_release)
    VLC_FUNCTION(libvlc_media_player_set_pause)
    VLC_FUNCTION(libvlc_media_player_set_position)
    VLC_FUNCTION(libvlc_media_player_set_xwindow)
    VLC_FUNCTION(libvlc_media_player_stop)
    VLC_FUNCTION(libvlc_media_release)
    VLC_FUNCTION(libvlc_new)
    VLC_FUNCTION(libvlc_release)
    VLC_FUNCTION(libvlc_video_set_key_input)
    VLC_FUNCTION(libvlc_video_set_mouse_input)
#undef VLC_FUNCTION
};

// Set by video_play once libvlc is loaded whole; g_player implies it.
const VlcApi* g_vlc = nullptr;

// The table is filled on the first call only. After an incomplete load later calls return null
// again without another try.
const VlcApi* LoadVlc() {
    static const VlcApi api;
    return api.complete ? &api : nullptr;
}

// Instance and player are set together at the end of a successful video_play and cleared together
// by video_stop, so the other functions test g_player alone.
libvlc_instance_t* g_instance = nullptr;
libvlc_media_player_t* g_player = nullptr;
std::string g_lastUrl;

// Splits at any run of whitespace and knows no quotes, so an option value cannot contain a blank.
// "--vout=dummy --aout=afile" gives two entries, an empty line none.
std::vector<std::string> SplitOptions(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word) out.push_back(word);
    return out;
}

}  // namespace

// Returns the setting as one unsplit line; video_play does the splitting.
std::string video_extra_options() { return GetSetting("player", "vlc_options", ""); }

void video_stop() {
    if (!g_player) return;
    // The player goes before the instance it was created from. g_vlc needs no check, since a
    // player exists only after the library was loaded.
    g_vlc->libvlc_media_player_stop(g_player);
    g_vlc->libvlc_media_player_release(g_player);
    g_player = nullptr;
    if (g_instance) g_vlc->libvlc_release(g_instance);
    g_instance = nullptr;
}

bool video_play(const char* path, HWND window, const char* prefix) {
    // The previous file ends here even if the new one then fails to open.
    video_stop();
    char url[2024];
    if (prefix) snprintf(url, sizeof url, "%s%s", prefix, path ? path : "");
    else snprintf(url, sizeof url, "http://127.0.0.1:8888/%s", path ? path : "");
    // Stored before anything can fail, so video_last_url also names a file that could not be
    // started.
    g_lastUrl = url;

    std::vector<std::string> options = SplitOptions(video_extra_options());
    // These pointers refer to the strings in options, which must stay alive and unchanged until
    // libvlc_new has returned.
    std::vector<const char*> argv;
    for (const auto& o : options) argv.push_back(o.c_str());
    if (!g_vlc) g_vlc = LoadVlc();
    if (!g_vlc) {
        WriteLog(3, "CVideoPlayDlg", "video_play: libvlc cannot be loaded");
        return false;
    }
    // Instance and player stay local until both exist. A failure on the way releases what was made
    // and leaves the globals null, as video_stop left them.
    libvlc_instance_t* instance = g_vlc->libvlc_new(static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data());
    if (!instance) {
        WriteLog(3, "CVideoPlayDlg", "video_play: libvlc cannot be started");
        return false;
    }
    libvlc_media_t* media = g_vlc->libvlc_media_new_location(instance, url);
    if (!media) {
        WriteLog(3, "CVideoPlayDlg", "video_play: libvlc refuses the location");
        g_vlc->libvlc_release(instance);
        return false;
    }
    // The leading colon marks options for this one media, unlike the instance options in argv.
    // They are added before the player is made and started, as they do not affect playback already
    // running.
    for (const char* o : {":codec=ffmpeg", ":avcodec-threads=1", ":avcodec-hw=auto", ":network-caching=200",
                          ":prefetch-buffer-size=1024", ":prefetch-read-size=65535"})
        g_vlc->libvlc_media_add_option(media, o);
    libvlc_media_player_t* player = g_vlc->libvlc_media_player_new_from_media(media);
    // The player holds its own reference to the media, so this one is given up right away, which
    // also covers the case of a null player.
    g_vlc->libvlc_media_release(media);
    if (!player) {
        WriteLog(3, "CVideoPlayDlg", "video_play: libvlc cannot make a media player");
        g_vlc->libvlc_release(instance);
        return false;
    }
    g_instance = instance;
    g_player = player;
    // Mouse and keys reach the surface window, not libvlc.
    g_vlc->libvlc_video_set_mouse_input(g_player, 0);
    g_vlc->libvlc_video_set_key_input(g_player, 0);
    // Only a real X11 window is handed over (offscreen there is none; libvlc
    // then keeps the output the options chose).
    if (window && SOUI::NativeWindowsAreX11()) {
        // The window must be set before playback starts, or libvlc would open an output of its
        // own. An id of 0 means there is no X11 window to draw into.
        ULONG_PTR xid = SOUI::GetNativeWindowIdOf(window);
        if (xid) g_vlc->libvlc_media_player_set_xwindow(g_player, static_cast<uint32_t>(xid));
    }
    // Opening goes on in libvlc's own threads, so a true result does not mean the file can be
    // read; video_is_failed tells that later.
    g_vlc->libvlc_media_player_play(g_player);
    printf("=========> init track = %d, channel = %d\n", g_vlc->libvlc_audio_get_track(g_player),
           g_vlc->libvlc_audio_get_channel(g_player));
    return true;
}

// Stays true after the file has ended or failed, until video_stop releases the player.
bool video_is_present() { return g_player != nullptr; }

bool video_is_playing() { return g_player && g_vlc->libvlc_media_player_get_state(g_player) == libvlc_Playing; }

bool video_is_ended() { return g_player && g_vlc->libvlc_media_player_get_state(g_player) == libvlc_Ended; }

bool video_is_failed() { return g_player && g_vlc->libvlc_media_player_get_state(g_player) == libvlc_Error; }

void video_toggle_pause() {
    if (!g_player) return;
    // The playing state serves as the pause argument: 1 while playing pauses, 0 while paused
    // resumes.
    g_vlc->libvlc_media_player_set_pause(g_player, g_vlc->libvlc_media_player_is_playing(g_player));
}

int video_get_position() {
    if (!g_player) return 0;
    // libvlc gives the position as a fraction from 0 to 1. The cast drops the remainder, so 0.4567
    // becomes 456.
    float pos = g_vlc->libvlc_media_player_get_position(g_player) * 1000.0f;
    return static_cast<int>(pos);
}

void video_set_position(int thousandths) {
    if (!g_player) return;
    // The reverse of video_get_position: 250 becomes 0.25. The value is passed on without being
    // limited to 0..1000.
    g_vlc->libvlc_media_player_set_position(g_player, static_cast<float>(thousandths * 0.001));
}

VideoEngineStats video_get_stats() {
    VideoEngineStats s;
    // Without a player the defaults go back, with present still false.
    if (!g_player) return s;
    s.present = true;
    s.state = g_vlc->libvlc_media_player_get_state(g_player);
    s.timeMs = g_vlc->libvlc_media_player_get_time(g_player);
    s.lengthMs = g_vlc->libvlc_media_player_get_length(g_player);
    if (libvlc_media_t* media = g_vlc->libvlc_media_player_get_media(g_player)) {
        libvlc_media_stats_t st{};
        // When libvlc has no statistics yet, the counters keep their zeros while state and times
        // above are still valid.
        if (g_vlc->libvlc_media_get_stats(media, &st)) {
            s.decodedVideo = st.i_decoded_video;
            s.displayedPictures = st.i_displayed_pictures;
            s.decodedAudio = st.i_decoded_audio;
            s.playedAudioBuffers = st.i_played_abuffers;
            s.readBytes = st.i_read_bytes;
        }
        // libvlc_media_player_get_media hands out a reference of its own, which must be released
        // whether or not statistics were read, or each poll would leak one.
        g_vlc->libvlc_media_release(media);
    }
    return s;
}

std::string video_last_url() { return g_lastUrl; }
