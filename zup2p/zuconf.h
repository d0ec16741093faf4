// zuconf: the servers the tunnel meets the box through, set by the program
// before zup2pEntry (or while the library idles between agents).
//
// The signalling server is a websocket over TLS at port 8888 of its host; the
// TURN relay (UDP, port 3478) runs on the same host unless a relay host is
// given; the STUN server listens at port 3478.  The CA file (relative to the
// working folder unless absolute) holds the signalling server's trust anchors.
#pragma once

struct ZuServers {
    char signalHost[256];
    char stunHost[256];
    char turnHost[256];     // empty: the signalling host
    char relayUser[128];    // "zu001" unless set
    char relayPassword[128];
    char caFile[1024];      // "ca.zup2p" unless set
};

// Copies the settings (NULL or empty members keep their defaults).  Any thread,
// before the library's loop uses them.
void zup2p_set_servers(const char* signalHost, const char* stunHost, const char* turnHost, const char* relayUser,
                       const char* relayPassword, const char* caFile);
// The settings in use (tunnel thread).
const ZuServers* zup2p_servers(void);

enum { ZUSIGNAL_PORT = 8888, ZUSTUN_PORT = 3478, ZUTURN_PORT = 3478 };
