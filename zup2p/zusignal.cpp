// zusignal: the signalling client (see zusignal.h), libsoup 3.
#include "zusignal.h"

#include <stdio.h>
#include <string.h>

#include <libsoup/soup.h>

#include "zuagt.h"
#include "zuconf.h"
#include "zuline.h"
#include "zup2p_int.h"
#include "zuutil.h"

// Runs one websocket connection as a chain of libsoup callbacks. zusignal_start launches the
// connect and returns; zusignal_on_connected stores the connection in g_sZup2p and greets the
// server. From then on incoming texts are classified and answered with the room or the local SDP,
// or hand the remote SDP to the agent. Stop, error and server close meet in zusignal_on_close,
// which begins a close and finishes once the connection is no longer open. Apart from the session,
// the state sits in g_sZup2p, which owns one reference to the connection.
static SoupSession* s_session = nullptr;

static SoupWebsocketConnection* conn(void)
{
    return g_sZup2p.pSignalConn;
}

static int is_open(SoupWebsocketConnection* c)
{
    return c && soup_websocket_connection_get_state(c) == SOUP_WEBSOCKET_STATE_OPEN;
}

// A stored connection that is closing or closed counts as not open; it stays stored until the
// close completes, a forced exit or a new connect clears it.
int32_t zusignal_is_open(void)
{
    if (!conn())
        return 0;
    if (is_open(conn()))
        return 1;
    fprintf(stderr, "---> zusignal: connection stored but not open\n");
    return 0;
}

// fputs adds no newline, so notOpenLine must bring its own. A result of 1 means the text was
// handed to libsoup, not that the server has it.
static int send_text(const char* text, const char* notOpenLine)
{
    if (!is_open(conn())) {
        fputs(notOpenLine, stderr);
        return 0;
    }
    soup_websocket_connection_send_text(conn(), text);
    return 1;
}

int32_t say_room(void)
{
    char text[128];
    if (zusig_room_text(g_sZup2p.roomId, text, sizeof text) != 0)
        return 0;
    return send_text(text, "say_room: wsConn is not opend.\n");
}

// The result is 1 both after sending and when the agent is past gathering, where nothing is sent.
// Without a local SDP the request is remembered in saySdpWanted, which this client clears when an
// SDP is sent or the connection ends.
int32_t zusignal_say_sdp(void)
{
    if (zuagt_is_past_gathering()) {
        fprintf(stderr, "---> zusignal: agent is already connecting, do nothing.\n");
        return 1;
    }
    if (!zuagt_has_local_sdp()) {
        fprintf(stderr, "---> zusignal_say_sdp: No Local sdp.\n");
        g_sZup2p.saySdpWanted = 1;
        return 0;
    }
    if (!is_open(conn())) {
        fprintf(stderr, "---> zusignal_say_sdp: wsConn is not opend.\n");
        return 0;
    }
    char* text = zusig_peer_msg_text(zuagt_get_local_sdp());
    soup_websocket_connection_send_text(conn(), text);
    g_free(text);
    g_sZup2p.saySdpWanted = 0;
    zup2p_set_agt_status(ZUAGT_STATUS_LOCAL_SENT);
    return 1;
}

// Each call counts one quiet interval; server messages set the count back to 0. With a limit of
// 10, counts 0 to 6 are just raised, counts 7, 8 and 9 also send the text, and the call at 10
// returns 1 to report that the server stayed silent.
int32_t zusignal_keepalive(void)
{
    Zup2pState& z = g_sZup2p;
    if (z.keepaliveCount >= z.keepaliveLimit)
        return 1;
    if (z.keepaliveCount >= z.keepaliveLimit - 3)
        send_text("ZU_KEEPALIVE", "say_room: wsConn is not opened.\n");
    z.keepaliveCount++;
    return 0;
}

// ------------------------------------------------------------ server texts

void zusignal_on_text(const char* text)
{
    // Done before the check below, so even a message that is then ignored proves the server alive.
    g_sZup2p.keepaliveCount = 0;
    if (zuagt_is_past_gathering()) {
        fprintf(stderr, "---> zusignal: connecting, ignore server message.\n");
        return;
    }
    char* sdp = nullptr;
    switch (zusig_classify(text, &sdp)) {
    case ZUSIG_HELLO:
        say_room();
        break;
    case ZUSIG_CREATED:
        zup2p_notify_status("signalling: room CREATED");
        break;
    case ZUSIG_JOINED:
        zup2p_notify_status("signalling: remote JOINED");
        zusignal_say_sdp();
        break;
    case ZUSIG_JOIN:
        zup2p_notify_status("signalling: I JOIN");
        zusignal_say_sdp();
        break;
    case ZUSIG_FULL:
        zup2p_notify_status("signalling: room FULL");
        // The room is asked for again after the pause; another FULL answer leads back here for one
        // more try.
        zuutil_sleep_seconds(5);
        say_room();
        break;
    case ZUSIG_PEER_LEFT:
        break;
    case ZUSIG_ERROR: {
        // The text is cut at 500 bytes so that it fits in the 600 together with its prefix.
        char line[600];
        snprintf(line, sizeof line, "---> zusignal: %.500s", text);
        zuutil_error_log(line);
        break;
    }
    case ZUSIG_NOT_JSON:
        fprintf(stderr, "Unknown message '%.300s', ignoring\n", text);
        break;
    case ZUSIG_NOT_OBJECT:
        fprintf(stderr, "Unknown json message '%.300s', ignoring\n", text);
        break;
    case ZUSIG_NO_SDP:
        fprintf(stderr, "Ignoring unknown JSON message:\n%.300s\n", text);
        break;
    case ZUSIG_SDP_NOT_STRING:
        fprintf(stderr, "---> no sdp !\n");
        break;
    case ZUSIG_SDP:
        zuagt_set_remote_sdp(sdp);
        break;
    }
    // sdp starts as null and g_free accepts null, so kinds without an SDP need no case of their
    // own.
    g_free(sdp);
}

static void on_server_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer)
{
    if (type != SOUP_WEBSOCKET_DATA_TEXT) {
        g_sZup2p.keepaliveCount = 0;
        if (!zuagt_is_past_gathering())
            fprintf(stderr, "Received unknown binary message, ignoring\n");
        return;
    }
    gsize n = 0;
    const char* data = (const char*)g_bytes_get_data(message, &n);
    // The bytes come with a length and no promised terminator, so the text is copied and
    // terminated first.
    char* text = g_strndup(data, n);
    zusignal_on_text(text);
    g_free(text);
}

// ------------------------------------------------------------ ends

static void zusignal_on_close(SoupWebsocketConnection* c, const char* text)
{
    if (text)
        fprintf(stderr, "%s\n", text);
    if (c && c == conn())
        zup2p_raise_sig_status(ZUSIGNAL_STATUS_STOPPING);
    if (!c)
        return;
    // First pass: an open connection is asked to close and stays stored. Its "closed" signal later
    // calls this function again, then with a state that is not open, and the part below cleans up.
    if (is_open(c)) {
        soup_websocket_connection_close(c, 1000, nullptr);
        return;
    }
    // Clearing the pointer makes a repeated call for the same connection fail this test. The tag
    // &s_session takes off all three handlers at once, and the unref gives back the reference
    // g_sZup2p held.
    if (c == conn()) {
        fprintf(stderr, "---> zusignal: exit.\n");
        g_sZup2p.pSignalConn = nullptr;
        g_signal_handlers_disconnect_matched(c, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &s_session);
        g_object_unref(c);
        g_sZup2p.saySdpWanted = 0;
        zup2p_raise_sig_status(ZUSIGNAL_STATUS_EXITED);
        zup2p_close_bad_p2p();
    }
}

static void zusignal_on_closed(SoupWebsocketConnection* c, gpointer)
{
    zusignal_on_close(c, "---> zusignal: on server closed");
}

static void zusignal_on_error(SoupWebsocketConnection* c, GError* err, gpointer)
{
    fprintf(stderr, "---> on server error: %d : %s\n", err ? err->code : 0, err ? err->message : "");
    zusignal_on_close(c, "---> zusignal: on server error");
}

// Repeated calls do nothing once the status has reached STOPPING. For an open connection the
// cleanup follows later, when the close completes.
void zusignal_stop(void)
{
    if (g_sZup2p.sigStatus < ZUSIGNAL_STATUS_STOPPING) {
        zup2p_set_sig_status(ZUSIGNAL_STATUS_STOPPING);
        zusignal_on_close(conn(), "---> zusignal: stop by me.");
    }
}

// Unlike zusignal_stop this waits for no closing handshake: EXITED is raised within this call,
// whatever the status was and even with no connection stored.
void zusignal_force_exit(void)
{
    fprintf(stderr, "---> zusignal: exit.\n");
    SoupWebsocketConnection* c = conn();
    if (c) {
        // Forgotten, not closed: its late signals must not reach us.
        g_signal_handlers_disconnect_matched(c, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &s_session);
        g_object_unref(c);
    }
    g_sZup2p.pSignalConn = nullptr;
    g_sZup2p.saySdpWanted = 0;
    zup2p_raise_sig_status(ZUSIGNAL_STATUS_EXITED);
    zup2p_close_bad_p2p();
}

static void zusignal_on_connected(GObject* source, GAsyncResult* res, gpointer)
{
    fprintf(stderr, "---> zusignal: connected\n");
    GError* err = nullptr;
    SoupWebsocketConnection* c = soup_session_websocket_connect_finish(SOUP_SESSION(source), res, &err);
    if (err) {
        // With another connection stored, the failure of this attempt is just printed and the
        // status stays as it is.
        if (conn()) {
            fprintf(stderr, "%s\n", err->message);
        } else {
            fprintf(stderr, "zusignal: error when connecting to server: %s\n", err->message);
            zuutil_sleep_seconds(3);
            // Checked after the wait, so that a status already at STOPPING or beyond is not set
            // back.
            if (g_sZup2p.sigStatus < ZUSIGNAL_STATUS_STOPPING) {
                zup2p_set_sig_status(ZUSIGNAL_STATUS_STOPPING);
                fprintf(stderr, "---> zusignal: stop by me.\n");
            }
        }
        g_error_free(err);
        if (c)
            g_object_unref(c);
        return;
    }
    // Two attempts can overlap: the connection already open wins, and the later one is closed and
    // its reference dropped.
    if (is_open(conn())) {
        fprintf(stderr, "---> zusignal: already another client connected to signalling server.\n");
        if (c) {
            soup_websocket_connection_close(c, 1000, nullptr);
            g_object_unref(c);
        }
        return;
    }
    if (!c) {
        zup2p_raise_sig_status(ZUSIGNAL_STATUS_STOPPING);
        fprintf(stderr, "wsConn == NULL.\n");
        return;
    }
    if (conn()) {
        // A stored connection that is no longer open is forgotten quietly.
        g_signal_handlers_disconnect_matched(conn(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &s_session);
        g_object_unref(conn());
    }
    // The reference returned by the finish call moves to g_sZup2p here, so this function must not
    // drop it.
    g_sZup2p.pSignalConn = c;
    // No keep-alive pings of the library's own: ZU_KEEPALIVE is the protocol's.
    g_signal_connect(c, "closed", G_CALLBACK(zusignal_on_closed), &s_session);
    // The handlers ignore their data argument. &s_session is a tag by which the disconnect calls
    // find them, so a new handler needs the same tag or it would outlive the cleanup.
    g_signal_connect(c, "message", G_CALLBACK(on_server_message), &s_session);
    g_signal_connect(c, "error", G_CALLBACK(zusignal_on_error), &s_session);
    zup2p_set_sig_status(ZUSIGNAL_STATUS_CONNECTED_ONCE);
    zup2p_notify_status("signal server connected");
    // The upper bound is exclusive: ids run from 100 to 9999.
    g_sZup2p.helloId = g_random_int_range(100, 10000);
    char hello[64];
    zusig_hello_text(g_sZup2p.helloId, hello, sizeof hello);
    send_text(hello, "say_room: wsConn is not opend.\n");
}

// Returns 0 on each path, so the result tells nothing about success; progress shows in the
// signalling status.
int32_t zusignal_start(void)
{
    zup2p_reset_status();
    if (!g_sZup2p.roomId[0]) {
        fprintf(stderr, "---> zusignal: please set room id.\n");
        return 0;
    }
    zup2p_set_sig_status(ZUSIGNAL_STATUS_STARTING);
    const ZuServers* sv = zup2p_servers();
    if (s_session)
        g_object_unref(s_session);
    s_session = soup_session_new();
    GError* err = nullptr;
    GTlsDatabase* db = g_tls_file_database_new(sv->caFile, &err);
    if (!db) {
        // Without trust anchors nothing verifies: the connect fails below.
        fprintf(stderr, "---> zusignal: cannot read CA file %s: %s\n", sv->caFile, err ? err->message : "");
        g_clear_error(&err);
        db = g_tls_file_database_new("/dev/null", nullptr);
    }
    soup_session_set_tls_database(s_session, db);
    if (db)
        g_object_unref(db);
    char url[400];
    snprintf(url, sizeof url, "wss://%s:%d", sv->signalHost, ZUSIGNAL_PORT);
    SoupMessage* msg = soup_message_new("GET", url);
    if (!msg) {
        fprintf(stderr, "---> zusignal: bad signalling server: %s\n", url);
        zup2p_set_sig_status(ZUSIGNAL_STATUS_STOPPING);
        return 0;
    }
    fprintf(stderr, "---> zusignal: connecting to server...\n");
    // The result comes through the main loop and not inside this call, so the CONNECTING status
    // set below is in place before zusignal_on_connected can change it. The session holds its own
    // reference to msg, which is why ours can be dropped.
    soup_session_websocket_connect_async(s_session, msg, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
                                         zusignal_on_connected, nullptr);
    g_object_unref(msg);
    zup2p_set_sig_status(ZUSIGNAL_STATUS_CONNECTING);
    zup2p_notify_status("connecting signal server ...");
    return 0;
}
