// zugio: GIO helpers of the local servers (see zugio.h).
#include "zugio.h"

#include <stdio.h>

// Opens a TCP listener on the IPv4 loopback address and reads the remote end of accepted
// connections, for a log line or to tell a local peer by its port. The listener comes back not
// started, so the caller can connect its "incoming" handler before the first connection is
// accepted.
GSocketService* zugio_listen_loopback(uint16_t port, GError** err)
{
    GSocketService* service = g_socket_service_new();
    GInetAddress* lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* addr = g_inet_socket_address_new(lo, port);
    gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service), addr, G_SOCKET_TYPE_STREAM,
                                                G_SOCKET_PROTOCOL_TCP, nullptr, nullptr, err);
    // The listener keeps its own hold on what it needs, so both references go on success and
    // failure alike.
    g_object_unref(addr);
    g_object_unref(lo);
    if (!ok) {
        g_object_unref(service);
        return nullptr;
    }
    return service;
}

void zugio_log_remote(GSocketConnection* conn, const char* format)
{
    GSocketAddress* remote = g_socket_connection_get_remote_address(conn, nullptr);
    if (remote && G_IS_INET_SOCKET_ADDRESS(remote)) {
        gchar* ip = g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
        fprintf(stderr, format, ip, (unsigned)g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote)));
        g_free(ip);
    }
    if (remote)
        g_object_unref(remote);
}

uint16_t zugio_loopback_peer_port(GSocketConnection* conn)
{
    uint16_t port = 0;
    GSocketAddress* remote = g_socket_connection_get_remote_address(conn, nullptr);
    if (remote && G_IS_INET_SOCKET_ADDRESS(remote)) {
        GInetSocketAddress* in = G_INET_SOCKET_ADDRESS(remote);
        gchar* ip = g_inet_address_to_string(g_inet_socket_address_get_address(in));
        if (g_strcmp0(ip, "127.0.0.1") == 0)
            port = g_inet_socket_address_get_port(in);
        g_free(ip);
    }
    if (remote)
        g_object_unref(remote);
    return port;
}
