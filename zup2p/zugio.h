// zugio: small GIO helpers shared by the library's local servers (message
// server, HTTP server).  Any thread.
#pragma once

#include <stdint.h>

#include <gio/gio.h>

// A socket service listening on 127.0.0.1:port (not started), or NULL with
// *err set.
GSocketService* zugio_listen_loopback(uint16_t port, GError** err);
// Writes format with the connection's remote address and port ("%s" and
// "%u") to stderr.
void zugio_log_remote(GSocketConnection* conn, const char* format);
// The remote port of a connection from 127.0.0.1 (exactly that address),
// else 0.
uint16_t zugio_loopback_peer_port(GSocketConnection* conn);
