// zupeer: the table of calls into the peer-side modules (see zupeer.h): the
// ICE agent, the signalling client, the file stream and the local HTTP
// server.
#include "zupeer.h"

#include "zuagt.h"
#include "zufile.h"
#include "zuhttpd.h"
#include "zusignal.h"

static void http_start(void)
{
    zuhttpd_start();
}

static const Zup2pPeerOps s_builtin = {
    zuagt_start,
    zuagt_stop,
    zuagt_send,
    zuagt_send_ping,
    zuagt_try_parse_remote,
    zuagt_is_connected,
    zuagt_is_ready,
    zusignal_start,
    zusignal_stop,
    zusignal_force_exit,
    zusignal_is_open,
    zusignal_keepalive,
    zusignal_say_sdp,
    zufile_get,
    zufile_put,
    zufile_stop,
    zufile_terminate,
    zufile_report_status,
    zufile_check_timeout,
    zufile_clear_pending_get,
    zufile_clear_pending_put,
    http_start,
    zuhttpd_stop,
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
