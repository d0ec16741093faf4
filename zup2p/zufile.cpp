// zufile: the tunnel file stream (see zufile.h).
#include "zufile.h"

#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "zuagt.h"
#include "zufile_path.h"
#include "zuhttpd.h"
#include "zumsg.h"
#include "zup2p.h"
#include "zup2p_int.h"
#include "zupeer.h"
#include "zusafe.h"
#include "zuutil.h"

#define P "zup2p_cmd_file_"

static const char kNone[] = "zup2p_cmd_file_status_none";

struct PendingGet {
    char path[256];
    uint64_t offset;
    char folder[256];
};
struct PendingPut {
    char local[256];
    char remote[256];
    int32_t peerAsked;
};
static PendingGet s_pendingGet;
static PendingPut s_pendingPut;
// A get of ours is waiting for the peer's offer: only then is an offer taken.
static int s_getOutstanding = 0;
// The remote path of the get the next offer answers.
static std::string s_getPath;
// Our sending was stopped before its end: the peer's terminate answer ends
// it for the program with a "terminated" status line.
static int s_sendStopped = 0;
// Bytes of the running receive dropped since we asked the peer to end it.
static uint64_t s_lateDropped = 0;
// A receive we stopped after asking the peer to end it: what the peer may
// still send of it before its terminate answer.  Those bytes are file data
// in flight, never messages.
static uint64_t s_drainLeft = 0;
// A get or an offer of ours was given up before the peer answered it: the
// peer was asked to end it, and until its terminate answer whatever it sends
// for the given-up file (its offer, receiver_ready, not_exists...) is not
// taken and the next get or put waits, so nothing of that file reaches the
// next one.  Counted so that the time limit of one wait never ends another.
static bool s_abandoning = false;
static unsigned s_abandonGeneration = 0;
// Our sending started and its bytes are not all handed to the agent yet,
// nor ended by the terminate marker.
static bool s_owed = false;

static Zup2pState& Z(void)
{
    return g_sZup2p;
}

static int starts(const char* m, const char* prefix)
{
    return strncmp(m, prefix, strlen(prefix)) == 0;
}

// Through the peer table (the agent's send), so tests can record the texts.
static void to_peer(const char* text)
{
    zup2p_peer()->agtSend(text, (uint32_t)strlen(text) + 1, 0);
}

static void to_program(const char* text)
{
    zumsg_send(text, strlen(text) + 1);
}

static int full_path(const char* name, char* out, size_t cap)
{
    return zufile_full_path(name, Z().localFolder, Z().home, out, cap);
}

int32_t zufile_path_refused(const char* path)
{
    if (!path)
        return 1;
    if (path[0] == '/' || path[0] == '\\')
        return 1;
    if (g_ascii_isalpha(path[0]) && path[1] == ':')
        return 1;
    const char* p = path;
    while (*p) {
        const char* e = p;
        while (*e && *e != '/' && *e != '\\')
            e++;
        if (e - p == 2 && p[0] == '.' && p[1] == '.')
            return 1;
        p = *e ? e + 1 : e;
    }
    return 0;
}

// ------------------------------------------------------------ pending

void zufile_clear_pending_get(void)
{
    memset(&s_pendingGet, 0, sizeof s_pendingGet);
}

void zufile_clear_pending_put(void)
{
    memset(&s_pendingPut, 0, sizeof s_pendingPut);
}

// ------------------------------------------------------------ status

int32_t zufile_report_status(void)
{
    Zup2pState& z = Z();
    double percent = 0, speed = 0;
    long elapsed = 0;
    uint64_t size = z.fileSize, done = z.bytesDone, start = z.startOffset;
    if (size && z.startTime) {
        percent = (double)done * 100.0 / (double)size;
        elapsed = (long)((z.endTime ? z.endTime : zuutil_time()) - z.startTime);
        if (!z.endTime)
            z.stateWord = z.fileSending ? P "sending" : P "receiving";
        if (elapsed > 0)
            speed = (double)(done - start) / (double)elapsed / 1024.0;
    }
    if ((s_pendingGet.path[0] || s_pendingPut.local[0]) && z.stateWord && strcmp(z.stateWord, P "terminated") == 0)
        return 0;
    const char* word = z.stateWord ? z.stateWord : kNone;
    snprintf(z.statusLine, sizeof z.statusLine, "%s|%.900s|%llu|%s|%.2f|%ld|%.2f", P "status", z.fileName,
             (unsigned long long)size, word, percent, elapsed, speed);
    fprintf(stderr, "--->zufile status: %s\n", z.statusLine);
    if (!z.stateWord || strcmp(z.stateWord, kNone) == 0)
        return 0;
    to_program(z.statusLine);
    return 1;
}

// A status line with percent, seconds and speed 0.
static void report_named(const char* name, const char* word, uint64_t size)
{
    char line[1024];
    snprintf(line, sizeof line, "%s|%.900s|%llu|%s|%.2f|%ld|%.2f", P "status", name, (unsigned long long)size, word,
             0.0, 0L, 0.0);
    to_program(line);
}

static void report_fixed(const char* word, uint64_t size)
{
    report_named(Z().fileName, word, size);
}

// ------------------------------------------------------------ the download's place

// A download is written as "<name>.part" in its folder, beside the sidecar
// "<name>.part.info" that records which offer the partial data belongs to,
// and moved to "<name>" once every byte is there.  The folder is held open
// for the whole transfer and the names in it are used only with the *at
// calls and O_NOFOLLOW: a link planted in the download tree (as a folder of
// the name, the ".part", the sidecar) is never followed, so nothing outside
// the tree is created, emptied or written.
struct Place {
    int dir = -1;
    std::string leaf, part, info;
};
static Place s_place;

static void place_close(void)
{
    if (s_place.dir >= 0)
        close(s_place.dir);
    s_place = Place();
}

// The folder (relative to where this get receives) holding name.
static int place_open(const char* name)
{
    place_close();
    const char* root = Z().localFolder[0] ? Z().localFolder : Z().home;
    const char* slash = strrchr(name, '/');
    std::string leaf = slash ? slash + 1 : name;
    if (leaf.empty() || leaf == "." || leaf == "..")
        return -1;
    std::string folder = slash ? std::string(name, (size_t)(slash - name)) : std::string();
    int fd = zusafe_open_folder_under(root, folder.c_str(), 0);
    if (fd < 0) {
        fprintf(stderr, "---> zufile: cannot open the download folder: %s\n", strerror(errno));
        return -1;
    }
    s_place.dir = fd;
    s_place.leaf = leaf;
    s_place.part = leaf + ZUFILE_PART_SUFFIX;
    s_place.info = s_place.part + ".info";
    return 0;
}

// The size of the regular file of that name in the place; -1 when there is
// none, -2 when the name is something else (a link, a folder).
static int64_t place_size(const std::string& name)
{
    struct stat st;
    if (fstatat(s_place.dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? -1 : -2;
    return S_ISREG(st.st_mode) ? (int64_t)st.st_size : -2;
}

static int place_open_file(const std::string& name, int flags)
{
    return openat(s_place.dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// The finished ".part" becomes the file; its sidecar goes.
static int place_finish(void)
{
    if (renameat(s_place.dir, s_place.part.c_str(), s_place.dir, s_place.leaf.c_str()) != 0) {
        fprintf(stderr, "---> zufile: cannot move the download into place: %s\n", strerror(errno));
        return -1;
    }
    unlinkat(s_place.dir, s_place.info.c_str(), 0);
    return 0;
}

// What the sidecar holds: the get's remote path and every field of the
// offer (name, size, type, override word), each with its length, so that
// no two offers read alike.
static std::string offer_record(char** fields)
{
    std::string r = "zufile part 1\n";
    auto add = [&r](const std::string& t) { r += std::to_string(t.size()) + ":" + t + "\n"; };
    add(s_getPath);
    for (int i = 0; i < 4; i++)
        add(fields[i]);
    return r;
}

static bool sidecar_is(const std::string& record)
{
    int fd = place_open_file(s_place.info, O_RDONLY);
    if (fd < 0)
        return false;
    std::string got;
    char buf[4096];
    ssize_t n;
    while (got.size() <= record.size() && (n = read(fd, buf, sizeof buf)) > 0)
        got.append(buf, (size_t)n);
    close(fd);
    return got == record;
}

static bool sidecar_write(const std::string& record)
{
    int fd = place_open_file(s_place.info, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        return false;
    bool ok = write(fd, record.data(), record.size()) == (ssize_t)record.size();
    return close(fd) == 0 && ok;
}

// ------------------------------------------------------------ stop

static void schedule_drain(void);

static gboolean send_held_app_data(gpointer)
{
    zumsg_send_held_app_data();
    return G_SOURCE_REMOVE;
}

void zufile_stop(const char* reason)
{
    Zup2pState& z = Z();
    if (!z.filestarted)
        return;
    fprintf(stderr, "---> zufile: %s\n", reason ? reason : "");
    if (!z.fileSending && z.requestFileStoping)
        s_drainLeft = zufile_receive_remaining();
    z.filestarted = 0;
    // Requests held during the transfer go once this stop has run.
    if (GMainContext* ctx = zup2p_main_context()) {
        GSource* idle = g_idle_source_new();
        g_source_set_callback(idle, send_held_app_data, nullptr, nullptr);
        g_source_attach(idle, ctx);
        g_source_unref(idle);
        g_main_context_unref(ctx);
    }
    z.requestFileStoping = 0;
    z.idleTicks = 0;
    z.endTime = zuutil_time();
    z.startOffset = 0;
    if (z.fileSending) {
        z.fileSending = 0;
        s_sendStopped = z.bytesDone < z.fileSize;
        if (s_owed)
            schedule_drain(); // ends the queue; tells the peer when no reader is left to
        return;
    }
    // Complete means every byte arrived and the ".part" holds exactly the
    // offered size, not that some file of that name exists.
    int complete = z.fileSize > 0 && z.bytesDone >= z.fileSize;
    if (z.fileHandle) {
        fprintf(stderr, "---> zufile: stop file, fclose %s\n", z.fileName);
        struct stat st;
        if (fflush(z.fileHandle) != 0 || fstat(fileno(z.fileHandle), &st) != 0 ||
            (!z.videostarted && (uint64_t)st.st_size != z.fileSize))
            complete = 0;
        if (fclose(z.fileHandle) != 0)
            complete = 0;
        z.fileHandle = nullptr;
    }
    if (complete && !z.videostarted && s_place.dir >= 0 && place_finish() != 0)
        complete = 0;
    place_close();
    z.stateWord = complete ? P "success" : z.terminatedByRemote ? P "terminated" : P "error";
    z.localFolder[0] = 0;
    zufile_report_status();
    z.bytesDone = 0;
    z.idleTicks = 0;
    z.terminatedByRemote = 0;
    z.requestFileStoping = 0;
    z.stateWord = kNone;
    z.startTime = 0;
    z.endTime = 0;
}

void zufile_send_terminate(int32_t flag)
{
    Z().requestFileStoping = flag;
    to_peer(P "terminate");
}

static gboolean abandon_timed_out(gpointer data)
{
    if (s_abandoning && s_abandonGeneration == GPOINTER_TO_UINT(data)) {
        // A peer silent this long has forgotten the file: the next one goes.
        fprintf(stderr, "---> zufile: no terminate answer for the file given up, going on\n");
        s_abandoning = false;
        zufile_start_pending();
    }
    return G_SOURCE_REMOVE;
}

static void begin_abandon(void)
{
    s_getOutstanding = 0;
    s_getPath.clear();
    s_abandoning = true;
    ++s_abandonGeneration;
    if (GMainContext* ctx = zup2p_main_context()) {
        GSource* t = g_timeout_source_new_seconds((guint)(Z().sendableTimeout > 0 ? Z().sendableTimeout : 30));
        g_source_set_callback(t, abandon_timed_out, GUINT_TO_POINTER(s_abandonGeneration), nullptr);
        g_source_attach(t, ctx);
        g_source_unref(t);
        g_main_context_unref(ctx);
    }
}

// One transfer at a time: while the box has not answered our last get, its
// offer (maybe of a file of the same name) is still on its way and is taken
// neither for that get nor for the next get or put; the box is asked to end
// it, and the next one goes at the answer to that terminate, which follows
// the offer.
static void end_unanswered_get(void)
{
    Zup2pState& z = Z();
    if (z.filestarted || s_abandoning || !s_getOutstanding || z.videostarted)
        return;
    begin_abandon();
    zufile_send_terminate(1);
}

void zufile_terminate(void)
{
    Zup2pState& z = Z();
    if (z.fileSending) {
        zufile_stop("zufile terminate ...");
        return;
    }
    if (!z.filestarted) {
        // Nothing runs: only a get or an offer of ours still unanswered has
        // something to end.  A terminate for nothing would be answered by one
        // that ends the next transfer; the local HTTP server alone asks for
        // one anyway, and serves its next request at the answer.
        if (!s_getOutstanding && !s_owed && !z.videostarted) {
            fprintf(stderr, "---> zufile: terminate with no transfer, nothing to end\n");
            return;
        }
        // Our offer not yet answered: the program hears "terminated" for it
        // at the peer's answer, as for a sending stopped while it ran.
        bool offered = s_owed && !s_getOutstanding;
        begin_abandon();
        if (offered)
            s_sendStopped = 1;
    }
    zufile_send_terminate(1);
}

int32_t zufile_check_timeout(void)
{
    Zup2pState& z = Z();
    int32_t t = ++z.idleTicks;
    if (t >= z.sendableTimeout) {
        zufile_stop("file stoped when waiting for sendable timeout");
        z.requestFileStoping = 0;
        s_drainLeft = 0; // a peer silent this long has nothing of it in flight
        if (z.videostarted) {
            fprintf(stderr, "---> zufile: zuhttpd on file terminated\n");
            zuhttpd_on_file_terminated();
        }
        return 1;
    }
    if (t > 27)
        fprintf(stderr, "---> zufile: timeout %d\n", t);
    return 0;
}

// ------------------------------------------------------------ get and put

static void send_get(const char* path, uint64_t offset, const char* folder)
{
    Zup2pState& z = Z();
    char text[1200];
    if (zuutil_format(text, sizeof text, "%s%s", P "get", path) != 0) {
        fprintf(stderr, "---> zufile: get path too long\n");
        return;
    }
    fprintf(stderr, "---> zufile: get file: %s\n", path);
    to_peer(text);
    g_strlcpy(z.fileName, zufile_basename(path), sizeof z.fileName);
    z.fileSize = 0;
    z.startOffset = offset;
    g_strlcpy(z.localFolder, folder ? folder : "", sizeof z.localFolder);
    s_getPath = path;
    s_getOutstanding = 1;
}

// ------------------------------------------------------------ folders

// The folders the program named for its gets (zup2p_allow_receive_folder),
// beside home and cache, which are always ours.
static std::mutex s_foldersLock;
static std::vector<std::string> s_folders;

static std::string folder_key(const char* folder)
{
    std::string k = folder ? folder : "";
    while (k.size() > 1 && k.back() == '/')
        k.pop_back();
    return k;
}

int32_t zup2p_allow_receive_folder(const char* folder)
{
    std::string k = folder_key(folder);
    if (k.empty() || k.size() >= sizeof Z().localFolder)
        return -1;
    std::lock_guard<std::mutex> g(s_foldersLock);
    if (std::find(s_folders.begin(), s_folders.end(), k) == s_folders.end())
        s_folders.push_back(k);
    return 0;
}

// 1 when a get may receive into folder ("" is the home folder).
static int folder_is_ours(const char* folder)
{
    std::string k = folder_key(folder);
    if (k.empty() || k == folder_key(Z().home) || (Z().cacheDir[0] && k == folder_key(Z().cacheDir)))
        return 1;
    std::lock_guard<std::mutex> g(s_foldersLock);
    return std::find(s_folders.begin(), s_folders.end(), k) != s_folders.end();
}

static void ask_running_to_end(void)
{
    Zup2pState& z = Z();
    if (z.requestFileStoping)
        return;
    if (z.fileSending) {
        zufile_stop("zufile terminate ...");
    } else {
        z.requestFileStoping = 1;
        to_peer(P "terminate");
    }
}

void zufile_get(const char* path, uint64_t offset, const char* folder)
{
    if (!path)
        path = "";
    if (!folder_is_ours(folder)) {
        // Not a folder of the program's: nothing is asked for, nothing lands.
        fprintf(stderr, "---> zufile: get into a folder the program did not name, refused\n");
        report_named(zufile_basename(path), P "error", 0);
        return;
    }
    Zup2pState& z = Z();
    end_unanswered_get();
    if (z.filestarted || s_abandoning) {
        g_strlcpy(s_pendingGet.path, path, sizeof s_pendingGet.path);
        s_pendingGet.offset = offset;
        g_strlcpy(s_pendingGet.folder, folder ? folder : "", sizeof s_pendingGet.folder);
        if (z.filestarted)
            ask_running_to_end();
        return;
    }
    send_get(path, offset, folder);
}

void zufile_put(const char* local, const char* remote, int32_t peerAsked)
{
    Zup2pState& z = Z();
    if (!local || !local[0]) {
        fprintf(stderr, "---> zufile: put file error, invalid file name\n");
        return;
    }
    end_unanswered_get();
    if (z.filestarted || s_abandoning) {
        fprintf(stderr, "---> zufile: set pending put file info: %s, %s, %d\n", local, remote ? remote : "",
                peerAsked);
        g_strlcpy(s_pendingPut.local, local, sizeof s_pendingPut.local);
        g_strlcpy(s_pendingPut.remote, remote ? remote : "", sizeof s_pendingPut.remote);
        s_pendingPut.peerAsked = peerAsked;
        if (z.filestarted && !z.requestFileStoping)
            zufile_terminate();
        return;
    }
    char full[1024];
    uint64_t size = full_path(local, full, sizeof full) == 0 ? zuutil_get_file_size(full) : 0;
    if (size > 0) {
        z.fileSize = size;
        g_strlcpy(z.mimeType, "text/html", sizeof z.mimeType);
        g_strlcpy(z.fileName, local, sizeof z.fileName);
        char name[1200], text[1400];
        if (remote && remote[0])
            snprintf(name, sizeof name, "%s/%s", remote, zufile_basename(local));
        else
            snprintf(name, sizeof name, "%s", zufile_basename(local));
        if (zuutil_format(text, sizeof text, "%s%s|%llu|%s|%s", P "put", name, (unsigned long long)size, z.mimeType,
                          z.fileOverride ? "bFileOverride" : "no") != 0)
            return;
        fprintf(stderr, "---> zufile: Send File Info To Remote - %s\n", text);
        to_peer(text);
        // From its receiver_ready on, the peer reads the file's bytes: nothing
        // else may reach it before them.
        s_owed = true;
        return;
    }
    if (peerAsked) {
        char text[1200];
        snprintf(text, sizeof text, "%s%s", P "not_exists", local);
        to_peer(text);
    } else {
        g_strlcpy(z.fileName, local, sizeof z.fileName);
        z.fileSize = 0;
        z.startTime = 0;
        z.stateWord = P "not_exists";
        zufile_report_status();
        z.stateWord = kNone;
    }
}

int32_t zufile_start_pending(void)
{
    if (s_abandoning)
        return s_pendingGet.path[0] || s_pendingPut.local[0]; // they go at the terminate answer
    if (s_pendingGet.path[0]) {
        if (Z().filestarted) {
            ask_running_to_end();
            return 1;
        }
        PendingGet g = s_pendingGet;
        zufile_clear_pending_get();
        send_get(g.path, g.offset, g.folder);
        return 1;
    }
    if (s_pendingPut.local[0]) {
        PendingPut p = s_pendingPut;
        zufile_clear_pending_put();
        zufile_put(p.local, p.remote[0] ? p.remote : nullptr, p.peerAsked);
        return 1;
    }
    return 0;
}

// ------------------------------------------------------------ receiving

uint64_t zufile_receive_remaining(void)
{
    Zup2pState& z = Z();
    if (z.fileSending)
        return 0;
    if (!z.filestarted)
        return s_drainLeft;
    uint64_t size = z.fileSize, done = z.bytesDone;
    uint64_t due = done < size ? size - done : 0;
    return due > s_lateDropped ? due - s_lateDropped : 0;
}

int32_t zufile_receive_dropping(void)
{
    Zup2pState& z = Z();
    if (z.fileSending)
        return 0;
    return z.filestarted ? z.requestFileStoping : s_drainLeft > 0;
}

void zufile_on_dropped(size_t n)
{
    Zup2pState& z = Z();
    if (z.filestarted && !z.fileSending)
        s_lateDropped += n;
    else
        s_drainLeft -= n < s_drainLeft ? n : s_drainLeft;
}

void zufile_stream_reset(void)
{
    s_drainLeft = 0;
    s_owed = false;
    s_abandoning = false;
    // No answer to a get of the old stream comes on the new one.
    s_getOutstanding = 0;
    zufile_clear_pending_get();
}

int32_t zufile_owes_data(void)
{
    return s_owed;
}

static void end_owed(void)
{
    if (!s_owed)
        return;
    s_owed = false;
    zuagt_flush_held();
}

void zufile_terminate_sent(void)
{
    // Only a sending that has stopped: a terminate while it runs is the
    // receiver's business (we are not sending then).
    if (!Z().fileSending)
        end_owed();
}

static void begin_receive(uint64_t offset)
{
    Zup2pState& z = Z();
    z.bytesDone = offset;
    z.startOffset = offset;
    z.idleTicks = 0;
    z.stateWord = kNone;
    z.terminatedByRemote = 0;
    z.requestFileStoping = 0;
    s_lateDropped = 0;
    s_drainLeft = 0;
    z.filestarted = 1;
    z.fileSending = 0;
    z.startTime = 0;
    z.endTime = 0;
}

// Opens the ".part" of the offer in fields: continued only when it is
// shorter than the offered size and its sidecar records this very offer;
// otherwise emptied and started at 0 (a part of another file, or one that
// claims to be whole, is never taken as it is).  0 with *fh (maybe NULL:
// the caller reports the error) and *offset; 1 when the offer was answered
// here (already there, empty file, refused).
static int open_download(char** fields, FILE** fh, uint64_t* offset)
{
    Zup2pState& z = Z();
    *fh = nullptr;
    *offset = 0;
    if (place_open(z.fileName) != 0)
        return 0;
    int64_t have = place_size(s_place.leaf);
    if (have > 0 && (uint64_t)have > z.fileSize) {
        // A larger local file is left alone.
        char text[200];
        snprintf(text, sizeof text, "%s%llu", P "already_exists", (unsigned long long)have);
        to_peer(text);
        report_fixed(P "already_exists", (uint64_t)have);
        place_close();
        return 1;
    }
    int64_t part = place_size(s_place.part);
    if (part == -2) {
        // Something else sits under the ".part" name: never written through.
        fprintf(stderr, "---> zufile: the partial file is not a plain file, refused\n");
        place_close();
        return 0;
    }
    if (z.fileSize == 0) {
        // An empty file is there at once: nothing to move.
        int fd = place_open_file(s_place.part, O_WRONLY | O_CREAT | O_TRUNC);
        bool ok = fd >= 0 && close(fd) == 0 && place_finish() == 0;
        place_close();
        if (!ok)
            return 0;
        report_fixed(P "success", 0);
        to_peer(P "success");
        return 1;
    }
    // Only our own partial download of this offer is continued; a
    // same-named local file is replaced once the new copy is complete.
    std::string record = offer_record(fields);
    bool resume = part > 0 && (uint64_t)part < z.fileSize && sidecar_is(record);
    if (part > 0 && !resume)
        fprintf(stderr, "---> zufile: the partial file is of another offer, starting again\n");
    int fd = place_open_file(s_place.part, O_WRONLY | O_CREAT | (resume ? O_APPEND : O_TRUNC));
    if (fd < 0 || !sidecar_write(record)) {
        if (fd >= 0)
            close(fd);
        place_close();
        return 0;
    }
    *fh = fdopen(fd, resume ? "ab" : "wb");
    if (!*fh) {
        close(fd);
        place_close();
        return 0;
    }
    *offset = resume ? (uint64_t)part : 0;
    return 0;
}

static void on_put_offer(const char* rest)
{
    Zup2pState& z = Z();
    if (s_abandoning) {
        fprintf(stderr, "---> zufile: offer of a file given up, ignored\n");
        return;
    }
    if (z.filestarted) {
        fprintf(stderr, "---> zufile: offer while a transfer runs, ignored\n");
        return;
    }
    if (!s_getOutstanding) {
        // Only a file this side asked for is taken.
        fprintf(stderr, "---> zufile: offer without a get of ours, refused\n");
        to_peer(P "error");
        return;
    }
    gchar** f = g_strsplit(rest, "|", 4);
    int n = (int)g_strv_length(f);
    if (n < 1 || !f[0][0]) {
        fprintf(stderr, "zufile on receive cmd, no filename: %s\n", rest);
        g_strfreev(f);
        return;
    }
    if (n < 3) {
        fprintf(stderr, "zufile on receive cmd, no file size: %s\n", rest);
        g_strfreev(f);
        return;
    }
    if (n < 4) {
        fprintf(stderr, "zufile on receive cmd, no file bFileOverride: %s\n", rest);
        g_strfreev(f);
        return;
    }
    if (strcmp(zufile_basename(f[0]), zufile_basename(s_getPath.c_str())) != 0) {
        // The answer to an older get the program has left (stopped before the
        // box offered it): its bytes would fill the file in hand.  The box's
        // offer for the get in hand follows.
        fprintf(stderr, "---> zufile: offer of another file than the one asked for, ignored\n");
        g_strfreev(f);
        return;
    }
    s_getOutstanding = 0;
    const char* name = zufile_path_refused(f[0]) ? zufile_basename(f[0]) : f[0];
    if (!name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        to_peer(P "error");
        g_strfreev(f);
        return;
    }
    g_strlcpy(z.fileName, name, sizeof z.fileName);
    guint64 size = 0;
    if (!g_ascii_string_to_unsigned(f[1], 10, 0, G_MAXUINT64, &size, nullptr)) {
        fprintf(stderr, "zufile on receive cmd, no file size: %s\n", rest);
        to_peer(P "error");
        report_fixed(P "error", 0);
        g_strfreev(f);
        return;
    }
    z.fileSize = size;
    g_strlcpy(z.mimeType, f[2], sizeof z.mimeType);
    uint64_t offset = 0;
    FILE* fh = nullptr;
    if (z.videostarted) {
        int fd = zusafe_open_under(z.localFolder[0] ? z.localFolder : z.home, "video.cache",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
        fh = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && !fh)
            close(fd);
        uint64_t asked = z.startOffset;
        offset = asked < z.fileSize ? asked : 0;
    } else {
        int r = open_download(f, &fh, &offset);
        if (r != 0) {
            g_strfreev(f);
            return;
        }
    }
    g_strfreev(f);
    if (z.fileHandle) {
        fprintf(stderr, "---> zufile: pFile is not NULL!!\n");
        fclose(z.fileHandle);
    }
    z.fileHandle = fh;
    if (!fh) {
        fprintf(stderr, "---> zufile: file stoped when create file error\n");
        to_peer(P "error");
        z.stateWord = P "error";
        report_fixed(P "error", 0);
        z.stateWord = kNone;
        return;
    }
    if (z.videostarted) {
        fprintf(stderr, "---> zufile: got file info: %llu, mime=%s\n", (unsigned long long)z.fileSize, z.mimeType);
        z.startOffset = offset;
        if (!zuhttpd_start_response()) {
            // Answered without a body: nothing to fetch.
            fclose(fh);
            z.fileHandle = nullptr;
            zufile_send_terminate(0);
            return;
        }
    }
    begin_receive(offset);
    char text[200];
    snprintf(text, sizeof text, "%s%llu", P "receiver_ready", (unsigned long long)offset);
    to_peer(text);
}

int32_t zufile_on_data(const char* bytes, size_t n)
{
    Zup2pState& z = Z();
    if (!z.filestarted || z.fileSending)
        return 0;
    if (!z.fileHandle || fwrite(bytes, 1, n, z.fileHandle) != n) {
        z.requestFileStoping = 1; // the rest still on its way is dropped
        to_peer(P "terminate");
        zufile_stop("file stoped when write file error");
        return 1;
    }
    if (!z.startTime)
        z.startTime = zuutil_time();
    z.idleTicks = 0;
    if (z.videostarted)
        fflush(z.fileHandle); // the HTTP body thread reads the cache as it grows
    z.bytesDone += n;
    if (z.bytesDone >= z.fileSize)
        zufile_stop("file stoped after receive file finished.");
    return 1;
}

// ------------------------------------------------------------ sending

struct SendJob {
    char path[1024];
    uint64_t offset;
    uint64_t size;
    uint32_t generation;
    // Eight reads of 8192 bytes make one piece of the queue.
    unsigned char piece[8 * 8192];
};

// Bumped for every transfer this side sends: a sender thread that was
// stopped never mistakes the next transfer's start for its own.
static std::atomic<uint32_t> s_sendGeneration{0};

static GMainContext* library_context(void)
{
    return zup2p_main_context();
}

// Runs fn(arg) on the tunnel thread (not waiting).
static void on_tunnel(GSourceFunc fn, gpointer arg)
{
    GMainContext* c = library_context();
    if (!c) {
        g_free(arg);
        return;
    }
    g_main_context_invoke_full(c, G_PRIORITY_DEFAULT, fn, arg, nullptr);
    g_main_context_unref(c);
}

struct StopOrder {
    uint32_t generation;
    char reason[64];
};

static gboolean stop_on_tunnel(gpointer data)
{
    StopOrder* o = (StopOrder*)data;
    // Only the sender's own transfer: a newer one may have started meanwhile.
    if (s_sendGeneration == o->generation && Z().fileSending)
        zufile_stop(o->reason);
    g_free(o);
    return G_SOURCE_REMOVE;
}

static void stop_own_transfer(uint32_t generation, const char* reason)
{
    StopOrder* o = g_new0(StopOrder, 1);
    o->generation = generation;
    g_strlcpy(o->reason, reason, sizeof o->reason);
    on_tunnel(stop_on_tunnel, o);
}

static gboolean terminate_on_tunnel(gpointer)
{
    Z().requestFileStoping = 0;
    to_peer(P "terminate");
    return G_SOURCE_REMOVE;
}

static void stop_and_notify(uint32_t generation)
{
    stop_own_transfer(generation, "");
    for (int i = 0; i < 20; i++) {
        if (Z().writable) {
            on_tunnel(terminate_on_tunnel, nullptr);
            return;
        }
        fprintf(stderr, "---> zufile: waiting for agent writable ... %d\n", i);
        zuutil_sleep_seconds(1);
    }
    fprintf(stderr, "---> zufile: TODO? EXCEPTION! agent is not writable\n");
}

// The pieces the sender thread has read and the tunnel thread has not yet
// handed to the agent.  The sender waits while SEND_QUEUE_MAX bytes are
// queued (memory stays flat in the file size); the tunnel thread drains the
// queue whenever a piece arrives or the agent reports that it takes data
// again, so the agent never waits for the sender's next read.
enum { SEND_QUEUE_MAX = 1 << 20 };
struct SendQueue {
    std::mutex lock;
    std::condition_variable cond;
    std::deque<GBytes*> pieces;
    size_t headOffset = 0;
    size_t queued = 0;
    bool drainScheduled = false;
    bool draining = false;
    bool eof = false; // the sender read the whole file: stop once drained
    uint32_t generation = 0;
};
static SendQueue s_queue;

static void queue_clear_locked(void)
{
    for (GBytes* b : s_queue.pieces)
        g_bytes_unref(b);
    s_queue.pieces.clear();
    s_queue.headOffset = 0;
    s_queue.queued = 0;
    s_queue.eof = false;
}

// Tunnel thread: hands queued pieces to the agent until it takes no more.
static void drain_queue(void)
{
    Zup2pState& z = Z();
    std::unique_lock<std::mutex> g(s_queue.lock);
    s_queue.drainScheduled = false;
    if (s_queue.draining)
        return; // a send inside the loop below made the agent call back
    bool mine = z.filestarted && z.fileSending && s_sendGeneration == s_queue.generation;
    if (!mine) {
        // A sending stopped after its reader had queued the end: no reader
        // is left to tell the peer, so the marker goes from here.
        bool tell = s_owed && s_queue.eof;
        queue_clear_locked();
        s_queue.cond.notify_all();
        g.unlock();
        if (tell)
            to_peer(P "terminate");
        return;
    }
    s_queue.draining = true;
    while (!s_queue.pieces.empty()) {
        GBytes* b = s_queue.pieces.front();
        gsize size = 0;
        const char* data = (const char*)g_bytes_get_data(b, &size);
        size_t off = s_queue.headOffset;
        g.unlock();
        int32_t k = zuagt_send_data(data + off, (uint32_t)(size - off));
        g.lock();
        if (k <= 0)
            break; // the writable signal brings us back
        z.bytesDone += (uint64_t)k;
        z.idleTicks = 0;
        s_queue.queued -= (size_t)k;
        s_queue.headOffset += (size_t)k;
        if (s_queue.headOffset == size) {
            g_bytes_unref(b);
            s_queue.pieces.pop_front();
            s_queue.headOffset = 0;
        }
        s_queue.cond.notify_all();
    }
    s_queue.draining = false;
    bool finished = s_queue.pieces.empty() && s_queue.eof;
    if (finished)
        s_queue.eof = false;
    g.unlock();
    if (finished) {
        zufile_stop("file send finish");
        end_owed(); // the file is whole in the stream: what waited goes now
    }
}

static gboolean drain_on_tunnel(gpointer)
{
    drain_queue();
    return G_SOURCE_REMOVE;
}

static void schedule_drain(void)
{
    on_tunnel(drain_on_tunnel, nullptr);
}

void zufile_on_writable(void)
{
    if (Z().fileSending)
        drain_queue();
}

// Sender thread: queues one piece (or the end), waiting while the queue is
// full.  false when the transfer is no longer this sender's.
static bool queue_piece(const SendJob* job, const unsigned char* data, size_t n)
{
    Zup2pState& z = Z();
    std::unique_lock<std::mutex> g(s_queue.lock);
    auto mine = [&] { return z.filestarted && s_sendGeneration == job->generation; };
    while (mine() && s_queue.queued >= SEND_QUEUE_MAX)
        s_queue.cond.wait_for(g, std::chrono::milliseconds(100));
    if (!mine())
        return false;
    if (n) {
        s_queue.pieces.push_back(g_bytes_new(data, n));
        s_queue.queued += n;
    } else {
        s_queue.eof = true;
    }
    bool schedule = !s_queue.drainScheduled;
    s_queue.drainScheduled = true;
    g.unlock();
    if (schedule)
        on_tunnel(drain_on_tunnel, nullptr);
    return true;
}

static gpointer send_loop(gpointer data)
{
    SendJob* job = (SendJob*)data;
    GMainContext* own = g_main_context_new();
    g_main_context_push_thread_default(own);
    FILE* f = fopen(job->path, "rb");
    if (!f) {
        fprintf(stderr, "file stoped when open file error\n");
        stop_and_notify(job->generation);
    } else if (job->offset >= job->size) {
        fprintf(stderr, "---> zufile: error file offset = %llu >= %llu, stop file transmission\n",
                (unsigned long long)job->offset, (unsigned long long)job->size);
        fclose(f);
        stop_and_notify(job->generation);
    } else if (fseeko(f, (off_t)job->offset, SEEK_SET) != 0) {
        fclose(f);
        stop_and_notify(job->generation);
    } else {
        bool stopped = false;
        size_t n;
        while (!stopped && (n = fread(job->piece, 1, sizeof job->piece, f)) > 0)
            stopped = !queue_piece(job, job->piece, n);
        fclose(f);
        if (!stopped)
            stopped = !queue_piece(job, nullptr, 0);
        if (stopped) {
            fprintf(stderr, "---> file terminated by user, stop send and notify to remote.\n");
            stop_and_notify(job->generation);
        }
    }
    g_main_context_pop_thread_default(own);
    g_main_context_unref(own);
    g_free(job);
    return nullptr;
}

static void on_receiver_ready(const char* rest)
{
    Zup2pState& z = Z();
    if (s_abandoning) {
        fprintf(stderr, "---> zufile: receiver ready for an offer given up, ignored\n");
        return;
    }
    if (z.filestarted) {
        fprintf(stderr, "---> zufile: receiver ready while a transfer runs, ignored\n");
        return;
    }
    uint64_t offset = g_ascii_strtoull(rest, nullptr, 10);
    SendJob* job = g_new0(SendJob, 1);
    if (full_path(z.fileName, job->path, sizeof job->path) != 0) {
        g_free(job);
        return;
    }
    job->offset = offset;
    job->size = z.fileSize;
    job->generation = ++s_sendGeneration;
    {
        std::lock_guard<std::mutex> g(s_queue.lock);
        queue_clear_locked();
        s_queue.generation = job->generation;
    }
    z.startOffset = offset;
    z.bytesDone = offset;
    z.idleTicks = 0;
    z.stateWord = kNone;
    z.terminatedByRemote = 0;
    z.fileSending = 1;
    s_sendStopped = 0;
    s_owed = true;
    z.filestarted = 1;
    z.startTime = zuutil_time();
    z.endTime = 0;
    z.requestFileStoping = 0;
    GThread* t = g_thread_new("loop send file", send_loop, job);
    g_thread_unref(t);
}

// ------------------------------------------------------------ small requests

static void answer_list(void)
{
    static const char head[] = P "list_reply";
    char text[8192];
    g_strlcpy(text, head, sizeof text);
    zuutil_list_dir(Z().home, text + sizeof head - 1, sizeof text - (sizeof head - 1));
    fprintf(stderr, "---> zufile: sended file list: %u\n", (unsigned)strlen(text));
    to_peer(text);
}

// The box's small requests reach the folder of the running get or the home
// folder, never through a link planted below it.  The folder holding path
// (already checked with zufile_path_refused) and *leaf, its last name; -1
// when there is none.
static int open_parent(const char* path, std::string* leaf)
{
    const char* root = Z().localFolder[0] ? Z().localFolder : Z().home;
    const char* slash = strrchr(path, '/');
    *leaf = slash ? slash + 1 : path;
    std::string folder = slash ? std::string(path, (size_t)(slash - path)) : std::string();
    if (leaf->empty() || *leaf == "." || *leaf == "..")
        return -1;
    return zusafe_open_folder_under(root, folder.c_str(), 0);
}

static void answer_info(const char* path)
{
    uint64_t size = 0;
    std::string leaf;
    int dir = zufile_path_refused(path) ? -1 : open_parent(path, &leaf);
    struct stat st;
    if (dir >= 0 && fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        size = (uint64_t)st.st_size;
    if (dir >= 0)
        close(dir);
    char text[1400];
    if (zuutil_format(text, sizeof text, "%s|%s|%llu", P "info_reply", path, (unsigned long long)size) == 0)
        to_peer(text);
}

static void answer_delete(const char* path)
{
    unsigned ok = 0;
    std::string leaf;
    int dir = path[0] && !zufile_path_refused(path) ? open_parent(path, &leaf) : -1;
    if (dir >= 0) {
        fprintf(stderr, "---> zufile: del remote file now: %s\nfull file name: %s\n", path, leaf.c_str());
        ok = unlinkat(dir, leaf.c_str(), 0) == 0;
        close(dir);
    }
    char text[1400];
    if (zuutil_format(text, sizeof text, "%s|%s|%u", P "del_remote_reply", path, ok) == 0)
        to_peer(text);
}

static void answer_mkdir(const char* path)
{
    int ok = 0;
    std::string folder = path;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty() && !zufile_path_refused(path)) {
        int dir = zusafe_open_folder_under(Z().localFolder[0] ? Z().localFolder : Z().home, folder.c_str(), 1);
        ok = dir >= 0;
        if (dir >= 0)
            close(dir);
    }
    char text[1400];
    if (zuutil_format(text, sizeof text, "%s|%s|%d", P "create_remote_dir_reply", path, ok) == 0)
        to_peer(text);
}

static void pass_info_reply(const char* m)
{
    char full[1024];
    uint64_t size = 0;
    if (Z().infoName[0] && full_path(Z().infoName, full, sizeof full) == 0)
        size = zuutil_get_file_size(full);
    char text[4200];
    if (zuutil_format(text, sizeof text, "%s|%llu", m, (unsigned long long)size) == 0)
        to_program(text);
}

void zufile_on_command(const char* m, size_t length)
{
    Zup2pState& z = Z();
    if (length == 0 || m[length - 1] != 0) {
        fprintf(stderr, "---> zufile: command without its NUL, dropped\n");
        return;
    }
    fprintf(stderr, "---> zufile: received cmd %.200s\n", m);
    // Our offer answered without a receive: nothing of it is owed.
    if (!z.fileSending && (starts(m, P "already_exists") || starts(m, P "error") || starts(m, P "not_exists") ||
                           strcmp(m, P "terminate") == 0 || strcmp(m, P "terminated") == 0))
        end_owed();
    if (strcmp(m, P "terminate") == 0) {
        s_abandoning = false;
        z.requestFileStoping = 0;
        s_drainLeft = 0;
        if (z.filestarted) {
            z.terminatedByRemote = 1;
            zufile_stop("file terminate by remote");
        }
        if (s_sendStopped && !z.filestarted) {
            s_sendStopped = 0;
            z.stateWord = P "terminated";
            if (!z.videostarted)
                zufile_report_status();
            z.stateWord = kNone;
        }
        if (z.videostarted) {
            fprintf(stderr, "---> zufile: zuhttpd on file terminated\n");
            zuhttpd_on_file_terminated();
        } else {
            zufile_start_pending();
        }
    } else if (starts(m, P "get")) {
        const char* path = m + strlen(P "get");
        fprintf(stderr, "---> zufile: get file from remote: %s\n", path);
        if (!path[0] || zufile_path_refused(path)) {
            char text[1400];
            snprintf(text, sizeof text, "%s%.1200s", P "not_exists", path);
            to_peer(text);
        } else {
            zufile_put(path, nullptr, 1);
        }
    } else if (starts(m, P "put")) {
        on_put_offer(m + strlen(P "put"));
    } else if (starts(m, P "rename")) {
        to_program(m);
    } else if (starts(m, P "receiver_ready")) {
        on_receiver_ready(m + strlen(P "receiver_ready"));
    } else if (s_abandoning && (starts(m, P "not_exists") || starts(m, P "success") || starts(m, P "error"))) {
        fprintf(stderr, "---> zufile: answer for a file given up, ignored\n");
    } else if (starts(m, P "not_exists") || starts(m, P "success") || starts(m, P "error")) {
        if (starts(m, P "not_exists")) {
            s_getOutstanding = 0;
            z.stateWord = P "not_exists";
        } else {
            z.stateWord = starts(m, P "success") ? P "success" : P "error";
        }
        zufile_report_status();
        z.stateWord = kNone;
    } else if (starts(m, P "already_exists")) {
        fprintf(stderr, "---> zufile: file exists: %s\n", z.fileName);
        report_fixed(P "already_exists", g_ascii_strtoull(m + strlen(P "already_exists"), nullptr, 10));
    } else if (strcmp(m, P "terminated") == 0) {
        if (!zufile_start_pending()) {
            z.stateWord = P "terminated";
            zufile_report_status();
            z.stateWord = kNone;
        }
    } else if (strcmp(m, P "list") == 0) {
        answer_list();
    } else if (starts(m, P "list_reply")) {
        char text[8192];
        g_strlcpy(text, m, sizeof text);
        to_program(text);
    } else if (starts(m, P "info_reply")) {
        pass_info_reply(m);
    } else if (starts(m, P "info")) {
        answer_info(m + strlen(P "info"));
    } else if (starts(m, P "del_remote_reply")) {
        to_program(m);
    } else if (starts(m, P "del_remote")) {
        answer_delete(m + strlen(P "del_remote"));
    } else if (starts(m, P "create_remote_dir_reply")) {
        to_program(m);
    } else if (starts(m, P "create_remote_dir")) {
        answer_mkdir(m + strlen(P "create_remote_dir"));
    } else {
        fprintf(stderr, "---> zufile: receive unknown cmd: %.200s\n", m);
    }
}
