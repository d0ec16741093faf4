// zuconf: the tunnel's server settings (see zuconf.h).
#include "zuconf.h"

#include <mutex>

#include <glib.h>

static std::mutex s_lock;
static ZuServers s_servers = {"", "", "", "zu001", "", "ca.zup2p"};

static void set(char* dst, size_t cap, const char* v)
{
    if (v && v[0])
        g_strlcpy(dst, v, cap);
}

void zup2p_set_servers(const char* signalHost, const char* stunHost, const char* turnHost, const char* relayUser,
                       const char* relayPassword, const char* caFile)
{
    std::lock_guard<std::mutex> g(s_lock);
    set(s_servers.signalHost, sizeof s_servers.signalHost, signalHost);
    set(s_servers.stunHost, sizeof s_servers.stunHost, stunHost);
    set(s_servers.turnHost, sizeof s_servers.turnHost, turnHost);
    set(s_servers.relayUser, sizeof s_servers.relayUser, relayUser);
    set(s_servers.relayPassword, sizeof s_servers.relayPassword, relayPassword);
    set(s_servers.caFile, sizeof s_servers.caFile, caFile);
}

const ZuServers* zup2p_servers(void)
{
    // Written by the program before the library starts; the lock only orders
    // the copy against a late change.
    std::lock_guard<std::mutex> g(s_lock);
    return &s_servers;
}
