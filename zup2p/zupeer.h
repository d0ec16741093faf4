// zupeer: the calls from the core and the message server into the modules
// that reach the peer: the ICE agent (zuagt), the signalling client
// (zusignal), the file stream (zufile) and the local HTTP server (zuhttpd).
//
// They go through one table so that tests can record them and the modules
// can be built apart from the core; the file stream sends its texts to the
// peer through agtSend as well.  The built-in table holds the real
// modules (zupeer.cpp).  Every entry runs on the tunnel thread.
#pragma once

#include <stdint.h>

struct Zup2pPeerOps {
    // ICE agent
    int32_t (*agtStart)(void);     // 0 started (or already), 1 failed (status 9)
    void (*agtStop)(void);         // releases the agent; status 9, "agent: exit"
    int32_t (*agtSend)(const void* bytes, uint32_t length, int32_t takeOwnership); // bytes taken, or 0
    void (*agtSendPing)(void);
    int32_t (*agtTryParseRemote)(void);
    int32_t (*agtIsConnected)(void); // component 1 CONNECTED or READY
    int32_t (*agtIsReady)(void);     // component 1 READY
    // signalling client
    int32_t (*sigStart)(void);
    void (*sigStop)(void);
    void (*sigForceExit)(void);
    int32_t (*sigIsOpen)(void);
    int32_t (*sigKeepalive)(void); // 1: the server has been silent too long
    int32_t (*sigSaySdp)(void);
    // file stream
    void (*fileGet)(const char* remotePath, uint64_t offset, const char* localFolder);
    void (*filePut)(const char* localPath, const char* remoteFolder /* or NULL */, int32_t peerAsked);
    void (*fileStop)(const char* reason);
    void (*fileTerminate)(void);
    int32_t (*fileReportStatus)(void);
    int32_t (*fileCheckTimeout)(void); // 1: the transfer ended for idleness
    void (*fileClearPendingGet)(void);
    void (*fileClearPendingPut)(void);
    // local HTTP server
    void (*httpdStart)(void);
    void (*httpdStop)(void);
};

// The table in use; never NULL.
const Zup2pPeerOps* zup2p_peer(void);
// Replaces the table (the pointer is kept, not copied); NULL restores the
// built-in one.  Only while the library's loop is not running.
void zup2p_set_peer(const Zup2pPeerOps* ops);
// The built-in table.
const Zup2pPeerOps* zup2p_builtin_peer(void);
