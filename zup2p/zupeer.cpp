// zupeer: the table of calls into the peer-side modules (see zupeer.h), with
// inert stand-ins until the ICE agent, signalling, file stream and HTTP
// server modules are built in.
#include "zupeer.h"

#include <stdio.h>

#include "zup2p_int.h"

static int32_t agt_start(void)
{
    fprintf(stderr, "---> zuagt: no ICE agent in this build\n");
    zup2p_set_agt_status(ZUAGT_STATUS_EXIT);
    return 1;
}

static void agt_stop(void)
{
    g_sZup2p.pAgent = nullptr;
    zup2p_set_agt_status(ZUAGT_STATUS_EXIT);
    zup2p_notify_status("agent: exit");
}

static int32_t agt_send(const void*, uint32_t, int32_t)
{
    fprintf(stderr, "---> zuagt: agent is not ready.\n");
    zup2p_notify_status("agent: not ready for send data");
    return 0;
}

static void agt_send_ping(void) {}
static int32_t agt_zero(void) { return 0; }

static int32_t sig_start(void)
{
    zup2p_reset_status();
    fprintf(stderr, "---> zusignal: no signalling client in this build\n");
    return 0;
}

static void sig_nothing(void) {}

static void file_get(const char* path, uint64_t, const char*)
{
    fprintf(stderr, "---> zufile: no file stream in this build: get %s\n", path ? path : "");
}

static void file_put(const char* path, const char*, int32_t)
{
    fprintf(stderr, "---> zufile: no file stream in this build: put %s\n", path ? path : "");
}

static void file_stop(const char*) {}
static void nothing(void) {}

static const Zup2pPeerOps s_builtin = {
    agt_start, agt_stop, agt_send, agt_send_ping, agt_zero, agt_zero, agt_zero,
    sig_start, sig_nothing, sig_nothing, agt_zero, agt_zero, agt_zero,
    file_get, file_put, file_stop, nothing, agt_zero, agt_zero, nothing, nothing,
    nothing, nothing,
};

static const Zup2pPeerOps* s_ops = &s_builtin;

const Zup2pPeerOps* zup2p_peer(void)
{
    return s_ops;
}

void zup2p_set_peer(const Zup2pPeerOps* ops)
{
    s_ops = ops ? ops : &s_builtin;
}

const Zup2pPeerOps* zup2p_builtin_peer(void)
{
    return &s_builtin;
}
