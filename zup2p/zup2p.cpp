// zup2p: the tunnel library's core: entry, start-up defaults, the one-second
// tick with the signalling and agent state machines, the connectivity
// watchdog, status notices and the exit.
#include "zup2p.h"
#include "zup2p_int.h"

#include <locale.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string.h>

#include <glib.h>

#include "zumsg.h"
#include "zupeer.h"
#include "zuutil.h"

// Runs the whole library on the calling thread. zup2pEntry stores the checked arguments in the
// entry copies, and zup2p_start rebuilds the record from them, starts the message server and
// blocks in a GLib loop. A timer on that loop runs zup2p_tick each second, which reads sigStatus
// and iAgtStatus and calls the signalling client and the agent through peer(). The record and
// counters have no lock and belong to the tunnel thread. Other threads see only s_context and
// s_ready, under s_readyLock, and ask for the exit by queuing a callback on the loop.
Zup2pState g_sZup2p;

// Module state outside the record: the entry copies survive the reset of
// the start; the tick's source (non-NULL: started) and its counters.
static char s_entryHome[256];
static char s_entryCache[256];
static char s_entryRoom[64];
static char s_entryPort[12];
static GSource* s_tick = nullptr;
static uint32_t s_tickCount = 0;
// Ticks spent in ZUSIGNAL_STATUS_STOPPING; signalling_step clears it in the starting and healthy
// connected states, so each new stop gets the full wait.
static int32_t s_sigStopCount = 0;

// The loop's context and its readiness, read by other threads.
static std::mutex s_readyLock;
// Never destroyed: the tunnel thread runs for the whole process and may still
// notify it while the static destructors run at exit.
static std::condition_variable& s_readyCond = *new std::condition_variable;
// Holds a reference of its own while the loop runs; NULL tells other threads that the library is
// not running.
static GMainContext* s_context = nullptr; // guarded by s_readyLock
static int s_ready = 0;                   // guarded by s_readyLock

// Looked up at each call rather than kept, so a table set by zup2p_set_peer is used from the next
// call on.
static const Zup2pPeerOps* peer(void)
{
    return zup2p_peer();
}

// NULL becomes an empty text, and a longer one is cut to cap - 1 bytes, so dst is terminated in
// either case.
static void copy_text(char* dst, size_t cap, const char* src)
{
    g_strlcpy(dst, src ? src : "", cap);
}

static int32_t send_text(const char* text)
{
    return zumsg_send(text, strlen(text) + 1);
}

// ------------------------------------------------------------ statuses

const char* zup2p_sig_status_name(int32_t s)
{
    // The position is the ZuSigStatus value, so a new status needs its name here and a new bound
    // in the check below.
    static const char* names[] = {"none", "starting", "connecting", "connected", "stopping", "exited"};
    return s >= 0 && s <= 5 ? names[s] : "?";
}

const char* zup2p_agt_status_name(int32_t s)
{
    static const char* names[] = {"none",       "starting",   "gathering",      "local ready", "local sent",
                                  "parsing",    "connecting", "connected once", "error",       "exit"};
    return s >= 0 && s <= 9 ? names[s] : "?";
}

void zup2p_set_sig_status(int32_t s)
{
    if (g_sZup2p.sigStatus != s)
        fprintf(stderr, "---> zup2p: sigStatus %s -> %s\n", zup2p_sig_status_name(g_sZup2p.sigStatus),
                zup2p_sig_status_name(s));
    g_sZup2p.sigStatus = s;
}

// Keeps a late event from moving the status back: in STOPPING (4), raising to CONNECTING (2)
// changes nothing, while EXITED (5) is taken.
void zup2p_raise_sig_status(int32_t s)
{
    if (s > g_sZup2p.sigStatus)
        zup2p_set_sig_status(s);
}

void zup2p_set_agt_status(int32_t s)
{
    if (g_sZup2p.iAgtStatus != s)
        fprintf(stderr, "---> zup2p: iAgtStatus %s -> %s\n", zup2p_agt_status_name(g_sZup2p.iAgtStatus),
                zup2p_agt_status_name(s));
    g_sZup2p.iAgtStatus = s;
}

// ------------------------------------------------------------ setters

int32_t zup2p_set_room_id(const char* id)
{
    if (!zuutil_check_room_id(id))
        return 0;
    // Only the entry copy changes, so the id takes effect when zup2p_init_state next copies it
    // into the record.
    copy_text(s_entryRoom, sizeof s_entryRoom, id);
    return 1;
}

// Writes both places: the record so that the next tick sees the room, the entry copy so that a
// later start keeps it. The id is not checked here.
void zup2p_store_room_id(const char* id)
{
    copy_text(g_sZup2p.roomId, sizeof g_sZup2p.roomId, id);
    copy_text(s_entryRoom, sizeof s_entryRoom, id);
}

int32_t zup2p_set_port(const char* text)
{
    if (!zuutil_check_port(text))
        return 0;
    copy_text(s_entryPort, sizeof s_entryPort, text);
    return 1;
}

void zup2p_set_home(const char* path)
{
    copy_text(g_sZup2p.home, sizeof g_sZup2p.home, path);
    copy_text(s_entryHome, sizeof s_entryHome, path);
}

void zup2p_set_cache_dir(const char* path)
{
    copy_text(g_sZup2p.cacheDir, sizeof g_sZup2p.cacheDir, path);
    copy_text(s_entryCache, sizeof s_entryCache, path);
}

const char* zup2p_get_room_id(void)
{
    return s_entryRoom;
}

// Asks the record, not the entry copy that zup2p_get_room_id returns; the two can differ between
// zup2p_set_room_id and the start.
int32_t zup2p_has_room_id(void)
{
    return g_sZup2p.roomId[0] != 0;
}

// ------------------------------------------------------------ notices

int32_t zup2p_notify_status(const char* text)
{
    char line[1024];
    const char* head = peer()->agtIsReady() ? "zup2p_cmd_alive" : "zup2p_cmd_alive_none";
    // A notice that does not fit is dropped whole, not cut. The head "zup2p_cmd_alive|" takes 16
    // bytes and the NUL one, which leaves 1007 for the text.
    if (zuutil_format(line, sizeof line, "%s|%s", head, text ? text : "") != 0) {
        fprintf(stderr, "---> zup2p: status notice too long, dropped\n");
        return 0;
    }
    return send_text(line);
}

// ------------------------------------------------------------ stop and watchdog

static void stop_agent(void)
{
    // Without an agent this does nothing and logs nothing, so the tick can call it every second
    // while no room is set.
    if (g_sZup2p.pAgent) {
        fprintf(stderr, "---> zup2p: stop ...\n");
        peer()->agtStop();
    }
}

void zup2p_stop(void)
{
    // The file stream goes first because it sends its texts to the peer through the agent.
    peer()->fileStop("file stop by zup2p_stop");
    if (g_sZup2p.pAgent)
        peer()->agtStop();
}

void zup2p_close_bad_p2p(void)
{
    // Both must hold: signalling has ended and component 1 is not connected. A tunnel that still
    // works outlives its signalling connection.
    if (g_sZup2p.sigStatus >= ZUSIGNAL_STATUS_EXITED && !peer()->agtIsConnected()) {
        peer()->fileStop("file stop by zup2p_stop");
        peer()->agtStop();
        zuutil_error_log("---> zup2p: close bad p2p after signal exit.");
        zup2p_set_agt_status(ZUAGT_STATUS_EXIT);
    }
}

int32_t zup2p_is_checking(void)
{
    return g_sZup2p.watchdog >= g_sZup2p.watchdogLimit - 3;
}

// Leaves two pings before the end. With a limit of 300 the count becomes 298: the next two
// watchdog calls ping at 298 and 299, and the third times out unless the count was set back in
// between.
void zup2p_force_check(void)
{
    g_sZup2p.watchdog = g_sZup2p.watchdogLimit - 2;
}

// With both statuses at NONE the next tick starts signalling again. Handles such as pAgent and
// pSignalConn are left alone, so this does not stop anything.
void zup2p_reset_status(void)
{
    g_sZup2p.watchdog = 0;
    g_sZup2p.idleTicks = 0;
    g_sZup2p.keepaliveCount = 0;
    g_sZup2p.filestarted = 0;
    g_sZup2p.fileSending = 0;
    g_sZup2p.terminatedByRemote = 0;
    zup2p_set_sig_status(ZUSIGNAL_STATUS_NONE);
    g_sZup2p.saySdpWanted = 0;
    zup2p_set_agt_status(ZUAGT_STATUS_NONE);
}

// One call is one second of silence. With a limit of 300 and a count from 0, calls 1 to 297 only
// count, calls 298 to 300 also ping, and call 301 stops the file stream and the agent. The result
// is 1 on every path.
int32_t zup2p_watchdog(void)
{
    Zup2pState& z = g_sZup2p;
    if (z.filestarted) {
        // Progress replaces the pings while a transfer runs.
        z.watchdog = 0;
        peer()->fileReportStatus();
        // An idle transfer ends the agent too, since the pings that would have tested the
        // connection were suspended.
        if (peer()->fileCheckTimeout()) {
            peer()->fileStop("file stop by zup2p_stop");
            stop_agent();
        }
        return 1;
    }
    if (z.watchdog < z.watchdogLimit) {
        if (z.watchdog >= z.watchdogLimit - 3) {
            fprintf(stderr, "---> zup2p: checking real connectivity ... watchdog=%u\n", (unsigned)z.watchdog);
            peer()->agtSendPing();
        }
        z.watchdog++;
        return 1;
    }
    fprintf(stderr, "---> zup2p: timeout\n");
    // Cleared before the stop, so that the count does not carry over to the next agent.
    z.watchdog = 0;
    peer()->fileStop("file stop by zup2p_stop");
    stop_agent();
    return 1;
}

// ------------------------------------------------------------ the tick

static void signalling_step(void)
{
    Zup2pState& z = g_sZup2p;
    switch (z.sigStatus) {
    case ZUSIGNAL_STATUS_NONE:
        // Signalling starts only when no agent is at work; any other agent status means a
        // connection is being built or used.
        if (z.iAgtStatus == ZUAGT_STATUS_NONE || z.iAgtStatus == ZUAGT_STATUS_EXIT)
            peer()->sigStart();
        break;
    case ZUSIGNAL_STATUS_STARTING:
    case ZUSIGNAL_STATUS_CONNECTING:
        s_sigStopCount = 0;
        if (z.iAgtStatus == ZUAGT_STATUS_EXIT)
            peer()->sigStart();
        break;
    case ZUSIGNAL_STATUS_CONNECTED_ONCE:
        // From CONNECTING on the peer's credentials are set and signalling has done its part.
        // ERROR and EXIT have larger values and so end it as well.
        if (z.iAgtStatus >= ZUAGT_STATUS_CONNECTING) {
            zuutil_error_log("---> zup2p: signal task finished, exit.");
            peer()->sigStop();
        } else if (!peer()->sigIsOpen()) {
            zuutil_error_log("---> zup2p: ZUSIGNAL_STATUS_CONNECTED_ONCE with not open, exit.");
            peer()->sigStop();
        } else if (peer()->sigKeepalive()) {
            zuutil_error_log("---> zup2p: signal timeout, exit.");
            peer()->sigStop();
        } else {
            s_sigStopCount = 0;
        }
        break;
    case ZUSIGNAL_STATUS_STOPPING:
        // Five ticks are waited; the sixth in a row makes the count 6 and forces the exit.
        if (++s_sigStopCount > 5) {
            s_sigStopCount = 0;
            fprintf(stderr, "---> zup2p: Exception! signal stop timeout\n");
            peer()->sigForceExit();
        }
        break;
    case ZUSIGNAL_STATUS_EXITED:
        // An ended websocket is not replaced while the agent lives; only the agent's own exit
        // begins a new round.
        if (z.iAgtStatus == ZUAGT_STATUS_EXIT)
            peer()->sigStart();
        break;
    default:
        break;
    }
}

// Acts on the status alone, so a step whose status has not moved on is repeated in the next tick:
// the local line is offered again, the peer's line is tried again.
static void agent_step(void)
{
    Zup2pState& z = g_sZup2p;
    switch (z.iAgtStatus) {
    case ZUAGT_STATUS_NONE:
        // The agent is made only once the peer is in the room.
        if (z.saySdpWanted) {
            fprintf(stderr, "---> zup2p: start p2p ...\n");
            peer()->agtStart();
        }
        break;
    case ZUAGT_STATUS_STARTING:
    case ZUAGT_STATUS_GATHERING:
        break;
    case ZUAGT_STATUS_LOCAL_READY:
        fprintf(stderr, "---> zup2p: got local sdp, say sdp to remote ...\n");
        peer()->sigSaySdp();
        break;
    case ZUAGT_STATUS_LOCAL_SENT:
        peer()->agtTryParseRemote();
        break;
    case ZUAGT_STATUS_PARSING:
        fprintf(stderr, "---> zup2p: waiting for parsing remote sdp ...\n");
        break;
    case ZUAGT_STATUS_CONNECTING:
        zup2p_watchdog();
        break;
    case ZUAGT_STATUS_CONNECTED_ONCE:
        if (peer()->agtIsConnected()) {
            zup2p_watchdog();
        } else {
            fprintf(stderr, "---> zup2p: disconnected, p2p stop.\n");
            zup2p_stop();
        }
        break;
    case ZUAGT_STATUS_ERROR:
        fprintf(stderr, "---> zup2p: agent error, stop p2p\n");
        zup2p_stop();
        break;
    case ZUAGT_STATUS_EXIT:
        zup2p_close_bad_p2p();
        fprintf(stderr, "---> zup2p: exit\n");
        break;
    default:
        break;
    }
}

int32_t zup2p_tick(void)
{
    Zup2pState& z = g_sZup2p;
    // One summary line every 180 ticks, about three minutes.
    if (++s_tickCount % 180 == 0)
        fprintf(stderr,
                "---> zup2p: agt=%d sig=%d conn=%p agent=%p open=%d ready=%d msg=%d file=%d video=%d stoping=%d\n",
                z.iAgtStatus, z.sigStatus, (void*)z.pSignalConn, (void*)z.pAgent, peer()->sigIsOpen(),
                peer()->agtIsReady(), zumsg_is_active(), (int)z.filestarted, z.videostarted, z.requestFileStoping);
    zumsg_send_held_app_data(); // what waited for a transfer's end
    // These stops repeat each second until a room is set, so each must accept having nothing to
    // stop.
    if (!z.roomId[0]) {
        // Without a room the library idles and ends whatever still runs.
        peer()->sigStop();
        peer()->fileStop("file stop by zup2p_stop");
        stop_agent();
        send_text("zup2p_cmd_no_room_id");
        return 1;
    }
    // Signalling goes first, so agent_step already sees what it changed in this tick.
    signalling_step();
    agent_step();
    return 1;
}

// The tick's result is ignored; the timer ends only when its source is destroyed.
static gboolean TaskChecker(gpointer)
{
    zup2p_tick();
    return G_SOURCE_CONTINUE;
}

// ------------------------------------------------------------ start and exit

void zup2p_init_state(void)
{
    // The atomics rule out a plain assignment, so the record is destroyed and built anew in place.
    // Its raw pointers are not released by this; their owners must have done so before.
    g_sZup2p.~Zup2pState();
    new (&g_sZup2p) Zup2pState();
    s_tickCount = 0;
    s_sigStopCount = 0;
    Zup2pState& z = g_sZup2p;
    z.forceUdp = 1;
    z.forceRtcp = 0;
    z.reliable = 1;
    // Counted in ticks, so about five minutes of silence.
    z.watchdogLimit = 300;
    z.controllingMode = 1;
    z.sendableTimeout = 30;
    z.keepaliveLimit = 15;
    z.fileOverride = 1;
    copy_text(z.home, sizeof z.home, s_entryHome);
    copy_text(z.cacheDir, sizeof z.cacheDir, s_entryCache);
    copy_text(z.roomId, sizeof z.roomId, s_entryRoom);
    copy_text(z.msgPort, sizeof z.msgPort, s_entryPort[0] ? s_entryPort : "5555");
    peer()->fileClearPendingGet();
    peer()->fileClearPendingPut();
}

static void set_ready(GMainContext* ctx, int ready)
{
    GMainContext* old;
    {
        // Context and flag change under one lock, so no thread sees one without the other. The old
        // reference is dropped after the lock is released, because a last unref can run destroy
        // callbacks.
        std::lock_guard<std::mutex> g(s_readyLock);
        old = s_context;
        s_context = ctx ? g_main_context_ref(ctx) : nullptr;
        s_ready = ready;
    }
    s_readyCond.notify_all();
    if (old)
        g_main_context_unref(old);
}

int32_t zup2p_start(void)
{
    // A second call leaves the running library as it is; zup2pEntry treats this 1 as success.
    if (s_tick) {
        fprintf(stderr, "---> zup2p: already started.\n");
        return 1;
    }
    fprintf(stderr, "---> zup2p: locale %s\n", setlocale(LC_ALL, nullptr));
    zuutil_print_build();
    // Must come before zumsg_start, which listens on the port this puts into the record.
    zup2p_init_state();

    // The loop's own context, the thread default of the tunnel thread while
    // the library runs, so no source of the library lands on the UI's.
    GMainContext* ctx = g_main_context_new();
    // Pushed before the message server starts, so that its sources land here. The push also makes
    // this thread the context's owner, so g_main_context_invoke from another thread queues its
    // call instead of running it there.
    g_main_context_push_thread_default(ctx);
    if (zumsg_start() != 0) {
        // Without its message server the program could never reach the
        // library: say so instead of idling for the whole run.
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
        fprintf(stderr, "---> zup2p: message server did not start, exit\n");
        return -1;
    }
    s_tick = g_timeout_source_new(1000);
    g_source_set_callback(s_tick, TaskChecker, nullptr, nullptr);
    g_source_attach(s_tick, ctx);
    GMainLoop* loop = g_main_loop_new(ctx, FALSE);
    g_sZup2p.mainLoop = loop;
    // Announced only after mainLoop is set, so an exit request from a thread that was waiting
    // finds a loop to quit.
    set_ready(ctx, zumsg_is_active());

    g_main_loop_run(loop);

    // Withdrawn first, so that other threads get no context from zup2p_main_context while the rest
    // is taken down.
    set_ready(nullptr, 0);
    // zup2p_exit has already cleared the tick; this covers a loop that was quit some other way.
    if (s_tick) {
        g_source_destroy(s_tick);
        g_source_unref(s_tick);
        s_tick = nullptr;
    }
    zumsg_stop();
    g_sZup2p.mainLoop = nullptr;
    g_main_loop_unref(loop);
    // Sources left by other modules die with the context.
    while (g_main_context_pending(ctx))
        g_main_context_iteration(ctx, FALSE);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    fprintf(stderr, "---> zup2p: exit done\n");
    return 0;
}

void zup2p_exit(void)
{
    // The tick goes first, so that it cannot start signalling or an agent again after the stops
    // below.
    if (s_tick) {
        g_source_destroy(s_tick);
        g_source_unref(s_tick);
        s_tick = nullptr;
    }
    peer()->httpdStop();
    peer()->fileStop("file stop by zup2p_exit");
    peer()->sigStop();
    stop_agent();
    // Sent before zumsg_stop, while the program's connection can still carry it.
    zup2p_notify_status("vorori2z exit.");
    zumsg_stop();
    // Only asks the loop to end; zup2p_start does the remaining cleanup once this callback has
    // returned.
    if (g_sZup2p.mainLoop)
        g_main_loop_quit(g_sZup2p.mainLoop);
}

int32_t zup2pEntry(const char* home, const char* room, const char* port)
{
    fprintf(stderr, "---> zup2pEntry: home=%s room=%s port=%s\n", home ? home : "(null)", room ? room : "(null)",
            port ? port : "(null)");
    // All three arguments are checked before giving up, so one run logs every bad one. Those that
    // passed stay stored even when the result is -1.
    int ok = 1;
    if (!home || !zumsg_set_home(home)) {
        fprintf(stderr, "---> zup2pEntry: home invalid: %s\n", home ? home : "(null)");
        ok = 0;
    }
    if (!zup2p_set_room_id(room ? room : "")) {
        fprintf(stderr, "---> zup2pEntry: roomid len should be in 2~15, letter and number and - and _.\n");
        ok = 0;
    }
    if (!zup2p_set_port(port)) {
        fprintf(stderr, "---> zup2pEntry: zucmd port invalid, 5555 for example.\n");
        ok = 0;
    }
    if (!ok)
        return -1;
    if (zup2p_start() < 0)
        return -1;
    fprintf(stderr, "---> zup2pEntry: exit all services\n");
    return 0;
}

// ------------------------------------------------------------ other threads

int32_t zup2p_wait_ready(int timeoutMs)
{
    std::unique_lock<std::mutex> g(s_readyLock);
    // The condition is tested before waiting and after each wake-up, so a library that is already
    // ready returns at once and a stray wake-up does not count.
    s_readyCond.wait_for(g, std::chrono::milliseconds(timeoutMs), [] { return s_ready != 0; });
    return s_ready;
}

GMainContext* zup2p_main_context(void)
{
    std::lock_guard<std::mutex> g(s_readyLock);
    // The reference is taken under the lock; otherwise the tunnel thread could free the context
    // between the read and the ref.
    return s_context ? g_main_context_ref(s_context) : nullptr;
}

static gboolean exit_on_loop(gpointer)
{
    zup2p_exit();
    return G_SOURCE_REMOVE;
}

int32_t zup2p_request_exit(void)
{
    GMainContext* c = zup2p_main_context();
    if (!c)
        return -1;
    // zup2p_exit uses state that has no lock, so it must run on the loop. From another thread the
    // 0 means that the exit is queued, not that it is done.
    g_main_context_invoke(c, exit_on_loop, nullptr);
    g_main_context_unref(c);
    return 0;
}
