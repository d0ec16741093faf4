// zuagt: the libnice ICE agent (see zuagt.h).
#include "zuagt.h"

#include <deque>
#include <string>

#include <stdio.h>
#include <string.h>


#include <agent.h>
#include <gio/gio.h>
#include <gio/gnetworking.h>

#include "zuconf.h"
#include "zufile.h"
#include "zuline.h"
#include "zumsg.h"
#include "zup2p.h"
#include "zup2p_int.h"
#include "zustream.h"
#include "zuutil.h"

// Wraps one libnice agent with a single stream and turns its signals into tunnel status changes,
// outgoing messages and sorted incoming bytes. zuagt_start creates the agent and begins gathering;
// the gathering-done signal builds the local line, and once the peer's line is stored too,
// zuagt_try_parse_remote hands its candidates to the agent so that ICE can connect. Outgoing
// messages pass through zuagt_send, which may hold them behind file data, while incoming bytes run
// through a ZuStream that splits them into file data and messages. zuagt_stop clears the shared
// state so that a new start is possible.
static const char kPing[] = "zup2p_cmd_ping";
static const char kPong[] = "zup2p_cmd_pong";
static const char kAppPrefix[] = "zuapp_data_cmd";
enum { APP_PREFIX_LEN = sizeof kAppPrefix - 1 };

// Module state: the one stream, the component states, the selected pair of
// component 1, and the framing of what the agent delivers.
static guint s_streamId = 0;
// Indexed by libnice's component id, which counts from 1, hence three slots for two components; 0
// is the disconnected state.
static int s_compState[3] = {0, 0, 0};
static char s_pairLocal[64];
static char s_pairRemote[64];
// Created by the first received bytes and then reused: start and stop only reset it.
static ZuStream* s_stream = nullptr;
// The checking flag as it stood when the current bytes arrived, kept for st_message.
static int s_wasChecking = 0;

static int components(void)
{
    // The stream, the local line and the parsing of the peer's line all use this count, so
    // forceRtcp must not change while an agent lives.
    return g_sZup2p.forceRtcp ? 2 : 1;
}

// ------------------------------------------------------------ states

int32_t zuagt_is_connected(void)
{
    if (!g_sZup2p.pAgent)
        return 0;
    return s_compState[1] == NICE_COMPONENT_STATE_CONNECTED || s_compState[1] == NICE_COMPONENT_STATE_READY;
}

int32_t zuagt_is_ready(void)
{
    return g_sZup2p.pAgent && s_compState[1] == NICE_COMPONENT_STATE_READY;
}

int32_t zuagt_is_past_gathering(void)
{
    if (!g_sZup2p.pAgent)
        return 0;
    int s = s_compState[1];
    // A failed component counts as well: the question is whether gathering is over, not whether it
    // led to a connection.
    return s == NICE_COMPONENT_STATE_CONNECTING || s == NICE_COMPONENT_STATE_CONNECTED ||
           s == NICE_COMPONENT_STATE_READY || s == NICE_COMPONENT_STATE_FAILED;
}

void zuagt_report_pair(void)
{
    char line[160];
    snprintf(line, sizeof line, "%s <---> %s", s_pairLocal, s_pairRemote);
    zup2p_notify_status(line);
}

// ------------------------------------------------------------ sending

// Messages that came while our file's bytes were still owed to the peer:
// the peer reads every byte up to the file's end as file data, so they wait
// until the file is whole in the stream (or its sending was ended by the
// terminate marker, which the peer looks for inside the data).
static std::deque<std::string> s_held;
static size_t s_heldOffset = 0; // of the first held message, already taken by the agent
static const char kTerminateText[] = "zup2p_cmd_file_terminate";

// Hands bytes straight to component 1 and returns how many the agent took, possibly fewer than
// length. A caller that must not lose data has to keep the rest and try again.
int32_t zuagt_send_data(const void* bytes, uint32_t length)
{
    int32_t taken = 0;
    if (!g_sZup2p.pAgent || !zuagt_is_ready()) {
        fprintf(stderr, "---> zuagt: agent is not ready.\n");
        zup2p_notify_status("agent: not ready for send data");
    } else if (zup2p_is_checking() && !(length == sizeof kPing && memcmp(bytes, kPing, sizeof kPing) == 0)) {
        fprintf(stderr, "---> zuagt: cannot send any msg when checking connictivity ...\n");
    } else {
        gint n = nice_agent_send(g_sZup2p.pAgent, s_streamId, 1, length, (const gchar*)bytes);
        // A negative result means nothing was taken. The flag stays 0 until the writable signal or
        // a new ready state of component 1 sets it again.
        if (n < 0)
            g_sZup2p.writable = 0;
        else
            taken = n;
    }
    return taken;
}

// A message takes one of three routes: the terminate marker goes at once while file bytes are
// owed, other messages queue while bytes are owed or older messages wait, and the rest goes
// directly to the agent.
int32_t zuagt_send(const void* bytes, uint32_t length, int32_t takeOwnership)
{
    int32_t taken;
    // The length, 25 with the NUL, is tested first, so memcmp does not read past a shorter buffer.
    bool terminate = length == sizeof kTerminateText && memcmp(bytes, kTerminateText, length) == 0;
    if (terminate && zufile_owes_data()) {
        // The marker ends our stopped sending inside its data: it goes now.
        taken = zuagt_send_data(bytes, length);
        // Comes after the marker is handed over, because it can end the owed state and flush the
        // held messages, which would otherwise overtake the marker.
        zufile_terminate_sent();
    } else if (zufile_owes_data() || !s_held.empty()) {
        // Behind the file's bytes, or behind messages still waiting (order kept).
        s_held.emplace_back((const char*)bytes, length);
        // The queue holds its own copy, so the caller sees the full length as taken even when
        // nothing has reached the agent yet.
        taken = (int32_t)length;
        zuagt_flush_held();
    } else {
        taken = zuagt_send_data(bytes, length);
    }
    if (takeOwnership)
        g_free((void*)bytes);
    return taken;
}

// Sends held messages in order and keeps a partly taken one at the front. If the agent takes 60
// bytes of a 100 byte message, s_heldOffset becomes 60 and the next round sends the last 40.
void zuagt_flush_held(void)
{
    while (!s_held.empty() && !zufile_owes_data() && g_sZup2p.pAgent) {
        const std::string& m = s_held.front();
        int32_t n = zuagt_send_data(m.data() + s_heldOffset, (uint32_t)(m.size() - s_heldOffset));
        if (n <= 0)
            return; // the agent takes no more now: its writable signal brings us back
        s_heldOffset += (size_t)n;
        if (s_heldOffset == m.size()) {
            // m refers to the front element and is dangling after this pop.
            s_held.pop_front();
            s_heldOffset = 0;
        }
    }
}

int32_t zuagt_send_text(const char* text)
{
    return zuagt_send(text, (uint32_t)strlen(text) + 1, 0);
}

void zuagt_send_ping(void)
{
    zuagt_send(kPing, sizeof kPing, 0);
}

// ------------------------------------------------------------ receiving

static uint64_t st_remaining(void*)
{
    // After a stopped receive this is what the peer may still have in flight; 0 means that no file
    // bytes are expected.
    return zufile_receive_remaining();
}

static int st_dropping(void*)
{
    return zufile_receive_dropping();
}

static void st_data(void*, const char* bytes, size_t n)
{
    // A failed write is handled inside zufile and still returns 1; 0 comes back only when no
    // receive is running.
    if (!zufile_on_data(bytes, n))
        fprintf(stderr, "---> zuagt: EXCEPTION! file receiver should not arrived here.\n");
}

static void st_dropped(void*, size_t n)
{
    // The count lowers what st_remaining reports, so the discarding ends where the file's bytes
    // end.
    zufile_on_dropped(n);
    fprintf(stderr, "---> zuagt: receiver of httpd or commen file stoping, drop any incoming data: %u\n", (unsigned)n);
}

static int is_exactly(const char* msg, size_t len, const char* text)
{
    size_t n = strlen(text);
    // The length includes the NUL: the ping matches only with len 15, and a longer command
    // beginning with the same text does not.
    return len == n + 1 && memcmp(msg, text, n + 1) == 0;
}

// The first match wins, so the file prefix has to be tested before the general zup2p_cmd_ prefix,
// which would match it too. The strncmp tests rely on the NUL that ends msg.
void zuagt_on_message(const char* msg, size_t len, int wasChecking)
{
    if (is_exactly(msg, len, kPing)) {
        zuagt_send(kPong, sizeof kPong, 0);
        return;
    }
    if (is_exactly(msg, len, kPong)) {
        // During a check, a pong shows that the pair still carries data, so the pair is reported
        // again.
        if (wasChecking)
            zuagt_report_pair();
        return;
    }
    if (strncmp(msg, "zup2p_cmd_file_", 15) == 0) {
        zufile_on_command(msg, len);
        return;
    }
    if (strncmp(msg, kAppPrefix, APP_PREFIX_LEN) == 0) {
        fprintf(stderr, "---> zuagt: box data of %u bytes to the program\n", (unsigned)len);
        // The prefix goes but the NUL stays: a message of 17 bytes, with two characters after the
        // prefix, is passed on as 3 bytes.
        zumsg_send(msg + APP_PREFIX_LEN, len - APP_PREFIX_LEN);
        return;
    }
    if (strncmp(msg, "zup2p_cmd_", 10) == 0) {
        fprintf(stderr, "---> zuagt: box command of %u bytes to the program\n", (unsigned)len);
        zumsg_send(msg, len);
        return;
    }
    fprintf(stderr, "---> zuagt: httpd arrived here??? drop unused data %d and terminate remote\n", (int)len);
    // Flag 0 asks the peer to stop without marking a receive of ours as being stopped.
    zufile_send_terminate(0);
}

static void st_message(void*, const char* msg, size_t len)
{
    zuagt_on_message(msg, len, s_wasChecking);
}

// The initializer is positional, so the order must match the members of ZuStreamOps.
static const ZuStreamOps kStreamOps = {st_remaining, st_dropping, st_data, st_message, st_dropped};

void zuagt_on_bytes(const void* bytes, size_t n)
{
    if (!s_stream)
        s_stream = zustream_new();
    // Read before the counters are cleared, so that a pong in these bytes is judged by the state
    // they arrived in.
    s_wasChecking = zup2p_is_checking();
    g_sZup2p.watchdog = 0;
    g_sZup2p.idleTicks = 0;
    zustream_feed(s_stream, bytes, n, &kStreamOps, nullptr);
}

static void zuagt_on_recv(NiceAgent*, guint, guint, guint len, gchar* buf, gpointer)
{
    zuagt_on_bytes(buf, len);
}

// ------------------------------------------------------------ local line

static int collect(NiceAgent* agent, guint stream, guint comp, ZuCand* out, int max)
{
    // The list and its candidates belong to this function and are freed together at the end.
    GSList* list = nice_agent_get_local_candidates(agent, stream, comp);
    int n = 0;
    for (GSList* i = list; i; i = i->next) {
        NiceCandidate* c = (NiceCandidate*)i->data;
        char shown[NICE_ADDRESS_STRING_LEN];
        nice_address_to_string(&c->addr, shown);
        fprintf(stderr, "---> zuagt: local candidate %u %s %s:%u\n", comp, zuline_type_name((int)c->type) ?: "?", shown,
                nice_address_get_port(&c->addr));
        // Types 0 to 3 are libnice's host, server reflexive, peer reflexive and relayed
        // candidates. With forceRelay only the relayed ones pass; the log line above shows the
        // skipped ones too.
        if (n < max && c->transport == NICE_CANDIDATE_TRANSPORT_UDP && (int)c->type >= 0 && (int)c->type <= 3 &&
            (!g_sZup2p.forceRelay || c->type == NICE_CANDIDATE_TYPE_RELAYED)) {
            ZuCand& z = out[n];
            memset(&z, 0, sizeof z);
            g_strlcpy(z.foundation, c->foundation, sizeof z.foundation);
            z.priority = c->priority;
            char addr[NICE_ADDRESS_STRING_LEN];
            nice_address_to_string(&c->addr, addr);
            g_strlcpy(z.addr, addr, sizeof z.addr);
            z.port = (uint16_t)nice_address_get_port(&c->addr);
            z.type = (int)c->type;
            n++;
        }
    }
    g_slist_free_full(list, (GDestroyNotify)nice_candidate_free);
    return n;
}

static int32_t zuagt_build_local_sdp(NiceAgent* agent, guint stream)
{
    gchar *ufrag = nullptr, *pwd = nullptr;
    if (!nice_agent_get_local_credentials(agent, stream, &ufrag, &pwd))
        return 1;
    ZuLine* l = g_new0(ZuLine, 1);
    l->n1 = collect(agent, stream, 1, l->c1, ZULINE_MAX_CANDIDATES);
    // -1 marks a missing second component, as distinct from 0 for one that has no candidates.
    l->n2 = components() == 2 ? collect(agent, stream, 2, l->c2, ZULINE_MAX_CANDIDATES) : -1;
    char line[ZULINE_MAX];
    int rc = zuline_build(ufrag, pwd, l->c1, l->n1, l->c2, l->n2, line, sizeof line);
    g_free(l);
    g_free(ufrag);
    g_free(pwd);
    if (rc != 0)
        return 1;
    // The old line is replaced only after a successful build, so a failure leaves it as it was.
    g_free(g_sZup2p.localLine);
    g_sZup2p.localLine = g_strdup(line);
    return 0;
}

const char* zuagt_get_local_sdp(void)
{
    // The pointer is borrowed: it is null before the first build and is freed by a rebuild or by
    // zuagt_stop.
    return g_sZup2p.localLine;
}

int32_t zuagt_has_local_sdp(void)
{
    return g_sZup2p.localLine != nullptr;
}

// ------------------------------------------------------------ signals

static void zuagt_on_gathering_done(NiceAgent* agent, guint stream, gpointer)
{
    fprintf(stderr, "\n---> zuagt: got local address.\n\n");
    if (zuagt_build_local_sdp(agent, stream) != 0) {
        fprintf(stderr, "---> zuagt: no local line (credentials or candidates missing)\n");
        return;
    }
    zup2p_set_agt_status(ZUAGT_STATUS_LOCAL_READY);
    zup2p_notify_status("agent: local sdp ready");
}

static void pair_text(const NiceCandidate* c, char* out, size_t cap)
{
    char addr[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&c->addr, addr);
    // The longest text, a 45 character IPv6 address with brackets, colon and five port digits, has
    // 53 characters and fits the 64 byte buffers.
    snprintf(out, cap, "[%s]:%d", addr, nice_address_get_port(&c->addr));
}

static void zuagt_on_state_changed(NiceAgent* agent, guint stream, guint comp, guint state, gpointer)
{
    // Stored before any notification goes out, so that zuagt_is_ready and its siblings already
    // give the new answer.
    if (comp <= 2)
        s_compState[comp] = (int)state;
    if (state == NICE_COMPONENT_STATE_CONNECTED) {
        NiceCandidate *local = nullptr, *remote = nullptr;
        if (nice_agent_get_selected_pair(agent, stream, comp, &local, &remote) && local && remote && comp == 1) {
            pair_text(local, s_pairLocal, sizeof s_pairLocal);
            pair_text(remote, s_pairRemote, sizeof s_pairRemote);
            zuagt_report_pair();
        }
        zup2p_set_agt_status(ZUAGT_STATUS_CONNECTED_ONCE);
        zup2p_notify_status("agent: connected once");
    } else if (state == NICE_COMPONENT_STATE_READY) {
        if (comp == 1)
            g_sZup2p.writable = 1; // a fresh connection takes data
        zup2p_notify_status("agent: ready");
    } else if (state == NICE_COMPONENT_STATE_FAILED && comp == 1) {
        // This only reports the error; the agent stays in place until zuagt_stop releases it.
        fprintf(stderr, "---> SIGNAL: NICE_COMPONENT_STATE_FAILED\n");
        zup2p_set_agt_status(ZUAGT_STATUS_ERROR);
        zup2p_notify_status("agent: error");
    }
}

static void zuagt_on_selected_pair(NiceAgent*, guint, guint, gchar* lf, gchar* rf, gpointer)
{
    fprintf(stderr, "---> SIGNAL: selected pair %s %s\n", lf, rf);
}

static void zuagt_on_writable(NiceAgent*, guint, guint comp, gpointer)
{
    if (comp == 1) {
        g_sZup2p.writable = 1;
        // File data goes first, because held messages may leave only once zufile owes nothing.
        zufile_on_writable();
        zuagt_flush_held();
    }
}

// ------------------------------------------------------------ start and stop

void zuagt_stop(void)
{
    // Also the cleanup for a start or a parse that failed halfway, so it has to work without an
    // agent and without a stream.
    Zup2pState& z = g_sZup2p;
    if (z.pAgent) {
        if (s_streamId)
            nice_agent_remove_stream(z.pAgent, s_streamId);
        fprintf(stderr, "---> zuagt: zuagt stop, stream removed.\n");
        g_free(z.localLine);
        g_free(z.remoteLine);
        z.localLine = nullptr;
        z.remoteLine = nullptr;
        // The handlers were connected with the address of s_streamId as their data, which makes it
        // the key for removing exactly these.
        g_signal_handlers_disconnect_matched(z.pAgent, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &s_streamId);
        g_object_unref(z.pAgent);
        z.pAgent = nullptr;
    }
    s_streamId = 0;
    s_compState[0] = s_compState[1] = s_compState[2] = 0;
    z.writable = 0;
    if (s_stream)
        zustream_reset(s_stream);
    zufile_stream_reset();
    s_held.clear();
    s_heldOffset = 0;
    // Set last, when nothing of the old agent is left for a listener to find.
    zup2p_set_agt_status(ZUAGT_STATUS_EXIT);
    zup2p_notify_status("agent: exit");
}

static int32_t start_failed(const char* line)
{
    fputs(line, stderr);
    // Undoes whatever zuagt_start had set up and leaves the status at ZUAGT_STATUS_EXIT.
    zuagt_stop();
    fprintf(stderr, "---> iAgtStatus:%d.\n", g_sZup2p.iAgtStatus);
    return 1;
}

// Returning 0 means only that gathering has begun or that an agent already exists; the local line
// comes later through zuagt_on_gathering_done.
int32_t zuagt_start(void)
{
    Zup2pState& z = g_sZup2p;
    if (z.pAgent) {
        fprintf(stderr, "---> zup2p: already started.\n");
        return 0;
    }
    fprintf(stderr, "---> zuagt: start ...\n");
    zup2p_set_agt_status(ZUAGT_STATUS_STARTING);
    zup2p_notify_status("agent: starting");
    const ZuServers* sv = zup2p_servers();
    char stun[256], turn[256];
    // Local copies, since the resolver works in the buffer it is given and the shared settings
    // must keep their host names.
    g_strlcpy(stun, sv->stunHost, sizeof stun);
    g_strlcpy(turn, sv->turnHost[0] ? sv->turnHost : sv->signalHost, sizeof turn);
    if (!stun[0] || !zuutil_resolve_host(stun, sizeof stun))
        return start_failed("---> Failed to get stun server ip.\n");
    if (!turn[0] || !zuutil_resolve_host(turn, sizeof turn))
        return start_failed("---> Failed to get turn server ip.\n");
    g_networking_init();
    // The agent's signals and received data are delivered on this context, null being the default
    // one, so its loop has to run for anything to arrive.
    GMainContext* ctx = g_main_context_get_thread_default();
    z.pAgent = z.reliable ? nice_agent_new_reliable(ctx, NICE_COMPATIBILITY_RFC5245)
                          : nice_agent_new(ctx, NICE_COMPATIBILITY_RFC5245);
    if (!z.pAgent)
        return start_failed("---> zuagent: failed to create g_sZup2p.pAgent\n");
    g_object_set(z.pAgent, "stun-server", stun, "stun-server-port", (guint)ZUSTUN_PORT, "controlling-mode",
                 (gboolean)(z.controllingMode != 0), nullptr);
    // UPnP could only help direct paths, which a forced relay does not use.
    if (z.forceRelay)
        g_object_set(z.pAgent, "upnp", FALSE, "force-relay", TRUE, nullptr);
    // If both flags are set, forceUdp wins.
    if (z.forceUdp)
        g_object_set(z.pAgent, "ice-tcp", FALSE, nullptr);
    else if (z.forceTcp)
        g_object_set(z.pAgent, "ice-udp", FALSE, nullptr);
    g_signal_connect(z.pAgent, "candidate-gathering-done", G_CALLBACK(zuagt_on_gathering_done), &s_streamId);
    g_signal_connect(z.pAgent, "new-selected-pair", G_CALLBACK(zuagt_on_selected_pair), &s_streamId);
    g_signal_connect(z.pAgent, "component-state-changed", G_CALLBACK(zuagt_on_state_changed), &s_streamId);
    g_signal_connect(z.pAgent, "reliable-transport-writable", G_CALLBACK(zuagt_on_writable), &s_streamId);
    // 0 is libnice's failure value and also serves here as the mark for no stream.
    s_streamId = nice_agent_add_stream(z.pAgent, (guint)components());
    if (!s_streamId)
        return start_failed("---> zuagt: Failed to add stream\n");
    // Relay details are needed before gathering starts, because the relayed candidates are
    // obtained with them.
    for (int c = 1; c <= components(); c++) {
        nice_agent_set_relay_info(z.pAgent, s_streamId, (guint)c, turn, ZUTURN_PORT, sv->relayUser,
                                  sv->relayPassword, NICE_RELAY_TYPE_TURN_UDP);
        nice_agent_attach_recv(z.pAgent, s_streamId, (guint)c, ctx, zuagt_on_recv, nullptr);
    }
    if (s_stream)
        zustream_reset(s_stream);
    zufile_stream_reset();
    if (!nice_agent_gather_candidates(z.pAgent, s_streamId))
        return start_failed("---> Failed to start candidate gathering\n");
    zup2p_set_agt_status(ZUAGT_STATUS_GATHERING);
    zup2p_notify_status("agent: started");
    return 0;
}

// ------------------------------------------------------------ peer's line

static GSList* to_nice(const ZuCand* c, int n, guint comp)
{
    GSList* list = nullptr;
    for (int i = 0; i < n; i++) {
        NiceCandidate* nc = nice_candidate_new((NiceCandidateType)c[i].type);
        nc->stream_id = s_streamId;
        nc->component_id = comp;
        nc->transport = NICE_CANDIDATE_TRANSPORT_UDP;
        nc->priority = c[i].priority;
        g_strlcpy(nc->foundation, c[i].foundation, NICE_CANDIDATE_MAX_FOUNDATION);
        nice_address_set_from_string(&nc->addr, c[i].addr);
        nice_address_set_port(&nc->addr, c[i].port);
        // Prepending avoids walking the list each time; the reverse at the end restores the order
        // of the peer's line.
        list = g_slist_prepend(list, nc);
    }
    return g_slist_reverse(list);
}

static int32_t parse_failed(const char* why)
{
    fprintf(stderr, "---> zuagt: %s\n", why);
    // A line that cannot be used stops the whole agent, so a new zuagt_start is needed afterwards.
    zuagt_stop();
    return 1;
}

static int32_t AgtParseRemoteSdp(NiceAgent* agent, guint stream, const char* line)
{
    ZuLine* l = g_new0(ZuLine, 1);
    const char* why = "";
    if (zuline_parse(line, components(), l, &why) != 0) {
        // why is still read after this, so it must not point into l.
        g_free(l);
        return parse_failed(why);
    }
    // Credentials go in before the candidates, because the connectivity checks are made with them.
    if (!nice_agent_set_remote_credentials(agent, stream, l->ufrag, l->pwd)) {
        g_free(l);
        return parse_failed("failed to set remote credentials");
    }
    fprintf(stderr, "\n---> AgtParseRemoteSdp done, tring to connect to remote ...\n");
    for (int comp = 1; comp <= components(); comp++) {
        GSList* list = comp == 1 ? to_nice(l->c1, l->n1, 1) : to_nice(l->c2, l->n2, 2);
        // libnice copies the candidates, so the list is freed at once. A result below 1 means that
        // none was accepted, and such a component could not connect.
        int added = nice_agent_set_remote_candidates(agent, stream, (guint)comp, list);
        g_slist_free_full(list, (GDestroyNotify)nice_candidate_free);
        if (added < 1) {
            g_free(l);
            return parse_failed("failed to set remote candidates");
        }
    }
    g_free(l);
    zup2p_set_agt_status(ZUAGT_STATUS_CONNECTING);
    zup2p_notify_status("agent: connecting");
    return 0;
}

void zuagt_set_remote_sdp(const char* line)
{
    fprintf(stderr, "---> got remote sdp\n\n");
    g_free(g_sZup2p.remoteLine);
    // Only stored here, since the peer's line may arrive before the local one is ready; a null
    // line clears it.
    g_sZup2p.remoteLine = g_strdup(line);
}

// Returns 1 only when this call handed the peer's line to the agent. 0 covers both "not yet" and a
// failed parse, after which the agent is gone.
int32_t zuagt_try_parse_remote(void)
{
    Zup2pState& z = g_sZup2p;
    if (!z.pAgent || !z.localLine || !z.remoteLine || z.iAgtStatus > ZUAGT_STATUS_LOCAL_SENT)
        return 0;
    zup2p_set_agt_status(ZUAGT_STATUS_PARSING);
    zup2p_notify_status("agent: parsing remote data");
    return AgtParseRemoteSdp(z.pAgent, s_streamId, z.remoteLine) == 0 ? 1 : 0;
}
