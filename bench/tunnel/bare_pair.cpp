// Two libnice reliable agents (RFC 5245, one stream, one component) in one
// process on one main context: the left one reads a file and sends it, the
// right one writes what arrives to another file.  Prints "bare: BYTES SECONDS".
//
//   tunnel_bare_pair IN OUT [STUN_IP TURN_IP USER PASSWORD]   (TURN given: relay-only)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <agent.h>
#include <gio/gio.h>

namespace {

// One end of the connection. The gathered flag is used on both sides, but ready is set only for L,
// to latch its first READY state so that the clock and the sending start once.
struct Side {
    NiceAgent* agent = nullptr;
    guint stream = 0;
    bool gathered = false;
    bool ready = false;
};

Side L, R;
GMainLoop* loop;
FILE* in;
FILE* out;
// File size, bytes written by the right side, and bytes the left agent has accepted. Sending stops
// when sent reaches total; the main loop quits when received does.
guint64 total = 0, received = 0, sent = 0;
gint64 t0 = 0;
char buf[65536];
// The bytes from bufOff up to bufLen have been read from the file but not yet accepted by the
// agent; equal offsets mean the buffer needs a refill.
size_t bufLen = 0, bufOff = 0;
bool pumping = false;

// Takes the place of a signalling channel: hands the credentials and candidates of one agent
// straight to the other. It works one way, so a connection needs a call in each direction.
void exchange(Side& from, Side& to)
{
    gchar *ufrag, *pwd;
    nice_agent_get_local_credentials(from.agent, from.stream, &ufrag, &pwd);
    nice_agent_set_remote_credentials(to.agent, to.stream, ufrag, pwd);
    g_free(ufrag);
    g_free(pwd);
    GSList* c = nice_agent_get_local_candidates(from.agent, from.stream, 1);
    // Each candidate carries the stream id of the agent that gathered it, so it is relabelled with
    // the receiver's id before being handed over.
    for (GSList* i = c; i; i = i->next)
        ((NiceCandidate*)i->data)->stream_id = to.stream;
    nice_agent_set_remote_candidates(to.agent, to.stream, 1, c);
    g_slist_free_full(c, (GDestroyNotify)nice_candidate_free);
}

// Sends until the file is used up or the agent takes no more. State lives in globals, so on_state
// can start it and on_writable can resume it where it stopped.
void pump()
{
    // A nested call, should a send raise the writable signal, returns at once. Otherwise it would
    // see bufOff before the outer call has advanced it and send the same bytes twice.
    if (pumping)
        return;
    pumping = true;
    while (sent < total) {
        if (bufOff == bufLen) {
            bufLen = fread(buf, 1, sizeof buf, in);
            bufOff = 0;
            if (bufLen == 0)
                break;
        }
        // A send may take only part of the data: with 65536 bytes buffered and 40000 accepted, the
        // next round offers 25536 bytes from offset 40000.
        gint n = nice_agent_send(L.agent, L.stream, 1, (guint)(bufLen - bufOff), buf + bufOff);
        if (n <= 0)
            break; // wait for reliable-transport-writable
        bufOff += (size_t)n;
        sent += (guint64)n;
    }
    pumping = false;
}

void on_gathered(NiceAgent* a, guint, gpointer)
{
    (a == L.agent ? L : R).gathered = true;
    // The lists are passed once and whole, so both agents must have finished gathering; whichever
    // finishes last triggers both directions.
    if (L.gathered && R.gathered) {
        exchange(L, R);
        exchange(R, L);
    }
}

void on_state(NiceAgent* a, guint, guint, guint state, gpointer)
{
    if (a == L.agent && state == NICE_COMPONENT_STATE_READY && !L.ready) {
        L.ready = true;
        // The clock starts here, so gathering and connectivity checks are not part of the measured
        // time.
        t0 = g_get_monotonic_time();
        pump();
    }
    if (state == NICE_COMPONENT_STATE_FAILED) {
        fprintf(stderr, "bare: ICE failed\n");
        exit(1);
    }
}

void on_writable(NiceAgent* a, guint, guint, gpointer)
{
    if (a == L.agent)
        pump();
}

void on_recv(NiceAgent*, guint, guint, guint len, gchar* data, gpointer)
{
    fwrite(data, 1, len, out);
    received += len;
    if (received >= total)
        g_main_loop_quit(loop);
}

// The left side expects no file data, but its agent still needs a receive callback so that its
// sockets are read for ICE replies and acknowledgements.
void on_recv_left(NiceAgent*, guint, guint, guint, gchar*, gpointer) {}

// Order matters: relay details need the stream id, and the signals, relay and receive callback
// must be in place before gathering starts.
void make(Side& s, bool controlling, const char* stun, const char* turn, const char* user, const char* pw)
{
    GMainContext* ctx = g_main_context_get_thread_default();
    s.agent = nice_agent_new_reliable(ctx, NICE_COMPATIBILITY_RFC5245);
    g_object_set(s.agent, "controlling-mode", controlling, "ice-tcp", FALSE, nullptr);
    if (stun)
        g_object_set(s.agent, "stun-server", stun, "stun-server-port", 3478u, nullptr);
    if (turn)
        g_object_set(s.agent, "upnp", FALSE, "force-relay", TRUE, nullptr);
    g_signal_connect(s.agent, "candidate-gathering-done", G_CALLBACK(on_gathered), nullptr);
    g_signal_connect(s.agent, "component-state-changed", G_CALLBACK(on_state), nullptr);
    g_signal_connect(s.agent, "reliable-transport-writable", G_CALLBACK(on_writable), nullptr);
    s.stream = nice_agent_add_stream(s.agent, 1);
    if (turn)
        nice_agent_set_relay_info(s.agent, s.stream, 1, turn, 3478, user, pw, NICE_RELAY_TYPE_TURN_UDP);
    nice_agent_attach_recv(s.agent, s.stream, 1, ctx, controlling ? on_recv_left : on_recv, nullptr);
    nice_agent_gather_candidates(s.agent, s.stream);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 7) {
        fprintf(stderr, "usage: %s IN OUT [STUN TURN USER PASSWORD]\n", argv[0]);
        return 2;
    }
    in = fopen(argv[1], "rb");
    out = fopen(argv[2], "wb");
    if (!in || !out)
        return 2;
    fseeko(in, 0, SEEK_END);
    total = (guint64)ftello(in);
    fseeko(in, 0, SEEK_SET);
    GMainContext* ctx = g_main_context_new();
    // make() picks up this context as the thread default, which puts both agents and the main loop
    // on the same one.
    g_main_context_push_thread_default(ctx);
    loop = g_main_loop_new(ctx, FALSE);
    const char* stun = argc == 7 ? argv[3] : nullptr;
    const char* turn = argc == 7 ? argv[4] : nullptr;
    make(L, true, stun, turn, argc == 7 ? argv[5] : nullptr, argc == 7 ? argv[6] : nullptr);
    make(R, false, stun, turn, argc == 7 ? argv[5] : nullptr, argc == 7 ? argv[6] : nullptr);
    g_main_loop_run(loop);
    double secs = (double)(g_get_monotonic_time() - t0) / 1e6;
    fclose(out);
    printf("bare: %llu %.3f\n", (unsigned long long)received, secs);
    return 0;
}
