// zumsg: the local message server and the ordered command list.
#include "zumsg.h"
#include "zumsg_int.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <gio/gio.h>

#include "zufile_path.h"
#include "zugio.h"
#include "zup2p_int.h"
#include "zup2p.h"
#include "zupeer.h"
#include "zusplit.h"
#include "zuutil.h"

static const char kCmdPrefix[] = "zup2p_cmd_";
static const char kAppPrefix[] = "zuapp_data_cmd";
enum { CMD_PREFIX_LEN = sizeof kCmdPrefix - 1, APP_PREFIX_LEN = sizeof kAppPrefix - 1 };

// One accepted connection that is watched for input.
struct ZumsgClient {
    GSocketConnection* conn;
    GSource* watch;
    ZuSplitter split;
};

// Module state: the service, the connections being watched, and the
// program's connection (the first one that sent a command).
static GSocketService* s_service = nullptr;
static GList* s_clients = nullptr; // of ZumsgClient*
static GSocketConnection* s_app = nullptr;
static GOutputStream* s_appOut = nullptr;

// Only the program's own socket is watched: the program reports the local
// port of its connection in-process (zup2p_admit_app_port), best before it
// connects.  s_admitPort keeps such a report for the one connection it
// names, which then replaces a registered one (the program's old connection
// may end after its new one arrives).  While nothing is registered, a
// connection that arrives before a report waits, unread, in s_held; the
// report takes the matching one and closes the others.
enum { HELD_MAX = 4 };
static GList* s_held = nullptr; // of GSocketConnection*
static uint16_t s_admitPort = 0;

static const Zup2pPeerOps* peer(void)
{
    return zup2p_peer();
}

// Application data for the box that came while a file transfer ran.  The
// stream carries the file's bytes and nothing else then: the box would take
// a request in an upload for file bytes, and its answer to one during a
// download would land among the file's bytes.  Held in order, sent when the
// transfer is over.
enum { APP_HELD_MAX = 256 };
static GQueue s_appHeld = G_QUEUE_INIT; // of GBytes*, each with its prefix and NUL

static void send_app_bytes(GBytes* b)
{
    gsize n = 0;
    const void* d = g_bytes_get_data(b, &n);
    fprintf(stderr, "---> zumsg: app data of %zu bytes to the peer\n", (size_t)n - APP_PREFIX_LEN);
    peer()->agtSend(d, (uint32_t)n, 0);
}

void zumsg_send_held_app_data(void)
{
    while (!g_queue_is_empty(&s_appHeld) && !g_sZup2p.filestarted) {
        GBytes* b = (GBytes*)g_queue_pop_head(&s_appHeld);
        send_app_bytes(b);
        g_bytes_unref(b);
    }
}

size_t zumsg_held_app_data(void)
{
    return g_queue_get_length(&s_appHeld);
}

static void drop_held_app_data(void)
{
    while (!g_queue_is_empty(&s_appHeld))
        g_bytes_unref((GBytes*)g_queue_pop_head(&s_appHeld));
}

// ------------------------------------------------------------ output

void zumsg_set_app_output(GOutputStream* out)
{
    if (out)
        g_object_ref(out);
    if (s_appOut)
        g_object_unref(s_appOut);
    s_appOut = out;
}

int32_t zumsg_send(const void* bytes, size_t length)
{
    if (!s_appOut)
        return 0;
    if (length == 0)
        return 1;
    g_usleep(100);
    gsize written = 0;
    GError* err = nullptr;
    g_output_stream_write_all(s_appOut, bytes, length, &written, nullptr, &err);
    if (!err)
        g_output_stream_flush(s_appOut, nullptr, &err);
    if (err)
        g_error_free(err);
    if (written == 0) {
        fprintf(stderr, "-----> zumsg: msg out error\n");
        return 0;
    }
    return 1;
}

static int32_t reply(const char* text)
{
    return zumsg_send(text, strlen(text) + 1);
}

static void reply_format_error(const char* detail)
{
    char line[4200];
    if (zuutil_format(line, sizeof line, "%s|%s", "zup2p_cmd_format_error", detail) == 0)
        reply(line);
}

static void forward(const char* message, size_t length)
{
    peer()->agtSend(message, (uint32_t)length, 0);
}

// ------------------------------------------------------------ commands

int32_t zumsg_is_command(const char* message, size_t length, const char* command)
{
    size_t n = strlen(command);
    return length == n + 1 && message[n] == 0 && memcmp(message, command, n) == 0;
}

static int has_prefix(const char* message, const char* prefix)
{
    return strncmp(message, prefix, strlen(prefix)) == 0;
}

// The argument of a command with arguments ("" when the message is bare).
static const char* argument(const char* message, const char* command)
{
    return message + strlen(command);
}

int32_t zumsg_set_home(const char* text)
{
    if (!text)
        return 0;
    char home[256], cache[256];
    const char* bar = strrchr(text, '|');
    size_t homeLen = bar ? (size_t)(bar - text) : strlen(text);
    const char* cachePart = bar ? bar + 1 : "";
    if (homeLen >= sizeof home || strlen(cachePart) >= sizeof cache) {
        fprintf(stderr, "---> zumsg: home or cache folder longer than 255 bytes\n");
        return 0;
    }
    memcpy(home, text, homeLen);
    home[homeLen] = 0;
    strcpy(cache, cachePart);
    if (strcmp(home, g_sZup2p.home) == 0 && strcmp(cache, g_sZup2p.cacheDir) == 0)
        return 1;
    if (!zuutil_check_dir(home) || (cache[0] && !zuutil_check_dir(cache)))
        return 0;
    zup2p_set_cache_dir(cache);
    zup2p_set_home(home);
    return 1;
}

static void set_room(const char* id)
{
    fprintf(stderr, "---> zumsg: set roomid: %s, curr: %s, global: %s\n", id, g_sZup2p.roomId, zup2p_get_room_id());
    if (strcmp(id, g_sZup2p.roomId) == 0) {
        fprintf(stderr, "---> zumsg: already is this roomid: %s\n", id);
        return;
    }
    if (!zuutil_check_room_id(id))
        return;
    int hadRoom = g_sZup2p.roomId[0] != 0;
    zup2p_store_room_id(id);
    if (!id[0])
        fprintf(stderr, "---> zumsg: README clear room id and stop zup2p in TaskChecker\n");
    else
        fprintf(stderr, "---> zumsg: set room id: %s\n", id);
    if (hadRoom && id[0])
        zup2p_stop(); // the old room's agent ends; the tick starts over
    else if (id[0] && g_sZup2p.pAgent)
        zup2p_stop(); // a room cleared and set again before the tick ended the old session: it ends now
}

// "zup2p_cmd_file_get" + path [ "|" field [ "|" field ] ]: at most one
// folder field ("dir" and the local folder) and one offset field (decimal),
// in either order.  A bar that would make a third field, a second field of a
// kind or an offset that is not a number is a format error: a bar inside a
// path must never turn into a field.
static void file_get(const char* m, const char* args)
{
    gchar** f = g_strsplit(args, "|", -1);
    guint n = g_strv_length(f);
    uint64_t offset = 0;
    const char* folder = "";
    bool haveOffset = false, haveFolder = false, ok = n >= 1 && n <= 3;
    for (guint k = 1; ok && k < n; k++) {
        if (strncmp(f[k], "dir", 3) == 0) {
            ok = !haveFolder && strlen(f[k] + 3) < sizeof g_sZup2p.localFolder;
            haveFolder = true;
            folder = f[k] + 3;
        } else {
            guint64 v = 0;
            ok = !haveOffset && g_ascii_string_to_unsigned(f[k], 10, 0, G_MAXUINT64, &v, nullptr);
            haveOffset = true;
            offset = v;
        }
    }
    if (ok)
        peer()->fileGet(n ? f[0] : "", offset, folder);
    else
        reply_format_error(m);
    g_strfreev(f);
}

static void file_put(const char* args)
{
    char local[4096];
    g_strlcpy(local, args, sizeof local);
    char* bar = strchr(local, '|');
    const char* remote = nullptr;
    if (bar) {
        *bar = 0;
        remote = bar + 1;
    }
    peer()->filePut(local, remote, 0);
}

static void del_local(const char* path)
{
    const char* name = zufile_basename(path);
    char full[1024];
    unsigned deleted = 0;
    if (name[0] && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
        zufile_full_path(name, g_sZup2p.localFolder, g_sZup2p.home, full, sizeof full) == 0)
        deleted = unlink(full) == 0;
    char line[4200];
    if (zuutil_format(line, sizeof line, "%s|%s|%u", "zup2p_cmd_file_del_local_reply", name, deleted) == 0)
        reply(line);
}

static void list_local(void)
{
    static const char head[] = "zup2p_cmd_file_list_local_reply";
    char line[8192];
    g_strlcpy(line, head, sizeof line);
    // The list stops at a whole entry when the folder does not fit.
    zuutil_list_dir(g_sZup2p.home, line + sizeof head - 1, sizeof line - (sizeof head - 1));
    reply(line);
}

struct OptionCommand {
    const char* name;
    int32_t Zup2pState::*field;
};

static const OptionCommand kOptions[] = {
    {"zup2p_cmd_reliable", &Zup2pState::reliable},     {"zup2p_cmd_p2pRule", &Zup2pState::controllingMode},
    {"zup2p_cmd_force_udp", &Zup2pState::forceUdp},    {"zup2p_cmd_force_tcp", &Zup2pState::forceTcp},
    {"zup2p_cmd_force_rtcp", &Zup2pState::forceRtcp},  {"zup2p_cmd_force_relay", &Zup2pState::forceRelay},
};

// The commands after the home check (items from file info on).
static void command_with_home(const char* m, size_t len)
{
    if (has_prefix(m, "zup2p_cmd_file_info")) {
        const char* path = argument(m, "zup2p_cmd_file_info");
        if (!path[0]) {
            reply_format_error("no file name");
            return;
        }
        g_strlcpy(g_sZup2p.infoName, zufile_basename(path), sizeof g_sZup2p.infoName);
        forward(m, len);
        return;
    }
    if (has_prefix(m, "zup2p_cmd_file_del_local")) {
        const char* path = argument(m, "zup2p_cmd_file_del_local");
        if (!path[0])
            reply_format_error("no file name");
        else
            del_local(path);
        return;
    }
    if (has_prefix(m, "zup2p_cmd_file_del_remote")) {
        if (!argument(m, "zup2p_cmd_file_del_remote")[0])
            reply_format_error("no file name");
        else
            forward(m, len);
        return;
    }
    if (has_prefix(m, "zup2p_cmd_file_rename")) {
        const char* args = argument(m, "zup2p_cmd_file_rename");
        if (!args[0] || !strchr(args, '|'))
            reply_format_error(m);
        else
            forward(m, len);
        return;
    }
    if (zumsg_is_command(m, len, "zup2p_cmd_file_status")) {
        peer()->fileReportStatus();
        return;
    }
    if (has_prefix(m, "zup2p_cmd_file_create_remote_dir")) {
        if (!argument(m, "zup2p_cmd_file_create_remote_dir")[0])
            reply_format_error("no dir name");
        else
            forward(m, len);
        return;
    }
    if (zumsg_is_command(m, len, "zup2p_cmd_file_list")) {
        forward(m, len);
        return;
    }
    if (zumsg_is_command(m, len, "zup2p_cmd_file_list_local")) {
        list_local();
        return;
    }
    for (const OptionCommand& o : kOptions) {
        size_t n = strlen(o.name);
        if (len == n + 2 && memcmp(m, o.name, n) == 0) {
            if (m[n] == '1')
                g_sZup2p.*o.field = 1;
            else if (m[n] == '0')
                g_sZup2p.*o.field = 0;
            return;
        }
    }
    fprintf(stderr, "---> zumsg: unknown command, ignored\n");
}

static void log_command_name(const char* m)
{
    // The name only: arguments (a login's password) never reach the log.
    size_t n = CMD_PREFIX_LEN;
    while (m[n] && (g_ascii_isalnum(m[n]) || m[n] == '_'))
        n++;
    if (has_prefix(m, "zup2p_cmd_login"))
        n = strlen("zup2p_cmd_login");
    fprintf(stderr, "---> zumsg: command %.*s\n", (int)n, m);
}

void zumsg_on_command(const char* m, size_t len)
{
    Zup2pState& z = g_sZup2p;
    log_command_name(m);
    if (has_prefix(m, "zup2p_cmd_file_home")) {
        reply(zumsg_set_home(argument(m, "zup2p_cmd_file_home")) ? "zup2p_cmd_set_home_success"
                                                                 : "zup2p_cmd_set_home_fail");
        return;
    }
    if (has_prefix(m, "zup2p_cmd_login") && len > strlen("zup2p_cmd_login") + 1) {
        forward(m, len);
        return;
    }
    if (zumsg_is_command(m, len, "zup2p_cmd_stop")) {
        zup2p_stop();
        return;
    }
    if (zumsg_is_command(m, len, "zup2p_cmd_exit")) {
        zup2p_exit();
        return;
    }
    if (has_prefix(m, "zup2p_cmd_room")) {
        set_room(argument(m, "zup2p_cmd_room"));
        return;
    }
    if (zumsg_is_command(m, len, "zup2p_cmd_status")) {
        if (z.filestarted) {
            peer()->fileReportStatus();
        } else if (peer()->agtIsReady()) {
            zup2p_force_check();
            reply("zup2p_cmd_alive_checking");
        } else {
            reply("zup2p_cmd_alive_none");
        }
        return;
    }
    if (has_prefix(m, "zup2p_cmd_remote_video_play")) {
        peer()->httpdStart();
        z.videostarted = 1;
        return;
    }
    if (z.videostarted) {
        if (zumsg_is_command(m, len, "zup2p_cmd_remote_video_stop")) {
            peer()->fileTerminate();
            peer()->fileStop("TERMINATE file ...");
            z.videostarted = 0;
            peer()->httpdStop();
        } else {
            fprintf(stderr, "---> zumsg: video mode, command refused\n");
        }
        return;
    }
    if (has_prefix(m, "zup2p_cmd_file_get")) {
        file_get(m, argument(m, "zup2p_cmd_file_get"));
        return;
    }
    if (has_prefix(m, "zup2p_cmd_file_put")) {
        file_put(argument(m, "zup2p_cmd_file_put"));
        return;
    }
    if (zumsg_is_command(m, len, "zup2p_cmd_file_terminate")) {
        // Also before the transfer has started: a get still waiting for the
        // box's offer must end too, or the box serves it into the next one.
        peer()->fileClearPendingGet();
        peer()->fileClearPendingPut();
        peer()->fileTerminate();
        return;
    }
    if (z.filestarted) {
        fprintf(stderr, "---> zumsg: transfer running, command refused\n");
        return;
    }
    if (!z.home[0]) {
        reply("zup2p_cmd_please_set_home_dir");
        return;
    }
    command_with_home(m, len);
}

// ------------------------------------------------------------ connections

static void client_release(ZumsgClient* c)
{
    s_clients = g_list_remove(s_clients, c);
    if (c->conn == s_app) {
        s_app = nullptr;
        zumsg_set_app_output(nullptr);
    }
    if (c->watch) {
        g_source_destroy(c->watch);
        g_source_unref(c->watch);
    }
    g_io_stream_close(G_IO_STREAM(c->conn), nullptr, nullptr);
    g_object_unref(c->conn);
    g_free(c);
}

// One message of a watched connection (steps 4 and 5 of the read).  Non-zero
// stops reading this connection: it was released.
static int on_message(void* user, const char* m, size_t len)
{
    ZumsgClient* c = (ZumsgClient*)user;
    if (strncmp(m, kCmdPrefix, CMD_PREFIX_LEN) == 0) {
        if (!s_app) {
            s_app = c->conn;
            zumsg_set_app_output(g_io_stream_get_output_stream(G_IO_STREAM(c->conn)));
            fprintf(stderr, "---> zumsg: app connection registered\n");
        }
        int stillMine = s_app == c->conn;
        zumsg_on_command(m, len);
        // The command may have stopped the server (exit) and released us.
        return (!stillMine || !g_list_find(s_clients, c)) ? 1 : 0;
    }
    if (!s_app) {
        fprintf(stderr, "---> zumsg: invalid data, release this connection.\n");
        client_release(c);
        return 1;
    }
    char out[(size_t)APP_PREFIX_LEN + (size_t)ZUSPLIT_MAX];
    memcpy(out, kAppPrefix, APP_PREFIX_LEN);
    memcpy(out + APP_PREFIX_LEN, m, len);
    GBytes* b = g_bytes_new(out, len + APP_PREFIX_LEN);
    if (g_sZup2p.filestarted || !g_queue_is_empty(&s_appHeld)) {
        if (g_queue_get_length(&s_appHeld) >= APP_HELD_MAX) {
            fprintf(stderr, "---> zumsg: %d app messages wait for the transfer's end, %zu bytes dropped\n",
                    (int)APP_HELD_MAX, len);
            g_bytes_unref(b);
            return 0;
        }
        fprintf(stderr, "---> zumsg: app data of %zu bytes held until the transfer ends\n", len);
        g_queue_push_tail(&s_appHeld, b);
        zumsg_send_held_app_data();
        return 0;
    }
    send_app_bytes(b);
    g_bytes_unref(b);
    return 0;
}

static gboolean zumsg_on_read(GSocket* socket, GIOCondition, gpointer user)
{
    ZumsgClient* c = (ZumsgClient*)user;
    if (s_app && c->conn != s_app) {
        fprintf(stderr, "---> zumsg: release unknown connection\n");
        client_release(c);
        return G_SOURCE_REMOVE;
    }
    char buf[ZUSPLIT_MAX];
    GError* err = nullptr;
    gssize n = g_socket_receive_with_blocking(socket, buf, sizeof buf, FALSE, nullptr, &err);
    if (n < 0) {
        // The socket's timeout bounds writes to a program that stopped
        // reading; a program that is merely quiet for that long stays.
        bool again = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK) ||
                     g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        g_error_free(err);
        if (again) {
            fprintf(stderr, "---> zumsg: incoming ... len < 0\n");
            return G_SOURCE_CONTINUE;
        }
        fprintf(stderr, "---> zumsg: Error reading\n");
        client_release(c);
        return G_SOURCE_REMOVE;
    }
    if (n == 0) {
        fprintf(stderr, "---> zumsg: client finished\n");
        client_release(c);
        return G_SOURCE_REMOVE;
    }
    // The source may be destroyed inside (release, exit): keep it alive
    // until this dispatch returns.
    GSource* self = g_source_ref(g_main_current_source());
    zusplit_feed(&c->split, buf, (size_t)n, on_message, c);
    gboolean alive = !g_source_is_destroyed(self);
    g_source_unref(self);
    return alive ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

static void close_connection(GSocketConnection* conn)
{
    g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
    g_object_unref(conn);
}

static void close_held(void)
{
    while (s_held) {
        fprintf(stderr, "---> zumsg: release unknown connection\n");
        close_connection((GSocketConnection*)s_held->data);
        s_held = g_list_delete_link(s_held, s_held);
    }
}

// Starts watching the program's connection (its reference is taken over).
static void watch_connection(GSocketConnection* conn)
{
    zugio_log_remote(conn, "---> zumsg: new connection from %s:%u\n");
    ZumsgClient* c = g_new0(ZumsgClient, 1);
    c->conn = conn;
    zusplit_reset(&c->split);
    GSocket* sock = g_socket_connection_get_socket(conn);
    // A program that stops reading must not hold the loop for ever.
    g_socket_set_timeout(sock, 10);
    c->watch = g_socket_create_source(sock, (GIOCondition)(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(c->watch, (GSourceFunc)(void*)zumsg_on_read, c, nullptr);
    g_source_attach(c->watch, g_main_context_get_thread_default());
    s_clients = g_list_append(s_clients, c);
}

static gboolean zumsg_on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer)
{
    uint16_t port = zugio_loopback_peer_port(conn);
    if (port != 0 && port == s_admitPort) {
        s_admitPort = 0;
        close_held();
        for (GList* l = s_clients; l; l = l->next)
            if (((ZumsgClient*)l->data)->conn == s_app) {
                fprintf(stderr, "---> zumsg: the program's new connection replaces its old one\n");
                client_release((ZumsgClient*)l->data);
                break;
            }
        watch_connection((GSocketConnection*)g_object_ref(conn));
        return TRUE;
    }
    if (s_app) {
        fprintf(stderr, "---> zumsg: already have a connection\n");
        g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
        return TRUE;
    }
    if (port == 0) {
        fprintf(stderr, "---> zumsg: release unknown connection\n");
        g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
        return TRUE;
    }
    g_object_ref(conn);
    // Not (yet) reported by the program: it waits, unread.
    if (g_list_length(s_held) >= HELD_MAX) {
        fprintf(stderr, "---> zumsg: release unknown connection\n");
        close_connection((GSocketConnection*)s_held->data);
        s_held = g_list_delete_link(s_held, s_held);
    }
    s_held = g_list_append(s_held, conn);
    return TRUE;
}

// Tunnel thread: the program's connection comes from 127.0.0.1:port (0:
// the report is withdrawn).
static void admit_port(uint16_t port)
{
    for (GList* l = port ? s_held : nullptr; l; l = l->next) {
        GSocketConnection* conn = (GSocketConnection*)l->data;
        if (zugio_loopback_peer_port(conn) == port) {
            s_held = g_list_delete_link(s_held, l);
            close_held();
            s_admitPort = 0;
            watch_connection(conn);
            return;
        }
    }
    // Everything that waited is somebody else's; the connection named by
    // the report is still on its way.
    close_held();
    s_admitPort = port;
}

static gboolean admit_on_loop(gpointer data)
{
    if (s_service)
        admit_port((uint16_t)GPOINTER_TO_UINT(data));
    return G_SOURCE_REMOVE;
}

int32_t zup2p_admit_app_port(uint16_t port)
{
    GMainContext* c = zup2p_main_context();
    if (!c)
        return -1;
    // Above the listener's priority: a report made before the connect is
    // always taken before the connection it names.
    g_main_context_invoke_full(c, G_PRIORITY_HIGH, admit_on_loop, GUINT_TO_POINTER((guint)port), nullptr);
    g_main_context_unref(c);
    return 0;
}

// ------------------------------------------------------------ server

int32_t zumsg_start(void)
{
    if (s_service) {
        fprintf(stderr, "---> zumsg: already started.\n");
        return 0;
    }
    if (!g_sZup2p.msgPort[0])
        g_strlcpy(g_sZup2p.msgPort, "5555", sizeof g_sZup2p.msgPort);
    guint16 port = (guint16)atoi(g_sZup2p.msgPort);
    GError* err = nullptr;
    GSocketService* service = zugio_listen_loopback(port, &err);
    if (!service) {
        fprintf(stderr, "---> zumsg: cannot listen at 127.0.0.1:%s: %s\n", g_sZup2p.msgPort, err->message);
        g_error_free(err);
        return -1;
    }
    g_signal_connect(service, "incoming", G_CALLBACK(zumsg_on_incoming), nullptr);
    g_socket_service_start(service);
    s_service = service;
    fprintf(stderr, "---> zumsg: started at: %s:%s\n", "127.0.0.1", g_sZup2p.msgPort);
    return 0;
}

void zumsg_stop(void)
{
    if (!s_service) {
        fprintf(stderr, "---> zumsg: already stoped\n");
        return;
    }
    while (s_clients)
        client_release((ZumsgClient*)s_clients->data);
    close_held();
    drop_held_app_data();
    s_admitPort = 0;
    s_app = nullptr;
    zumsg_set_app_output(nullptr);
    g_socket_service_stop(s_service);
    g_socket_listener_close(G_SOCKET_LISTENER(s_service));
    g_object_unref(s_service);
    s_service = nullptr;
    fprintf(stderr, "---> zumsg: stoped\n");
}

int32_t zumsg_is_active(void)
{
    return s_service && g_socket_service_is_active(s_service);
}
