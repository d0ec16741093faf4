// zup2p internals: the library's one state record g_sZup2p, its states, and
// the core calls the other modules (and the tests) use.
//
// Everything here runs on the tunnel thread, in callbacks of the library's
// main loop, except where a field says it is shared with the file or HTTP
// sender threads (those fields are atomics, written whole by one side).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>

typedef struct _GMainLoop GMainLoop;
typedef struct _NiceAgent NiceAgent;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

// Signalling status (sigStatus).
enum ZuSigStatus {
    ZUSIGNAL_STATUS_NONE = 0,           // no connection (start, zup2p_reset_status)
    ZUSIGNAL_STATUS_STARTING = 1,       // zusignal_start began
    ZUSIGNAL_STATUS_CONNECTING = 2,     // connect requested
    ZUSIGNAL_STATUS_CONNECTED_ONCE = 3, // connected, HELLO sent
    ZUSIGNAL_STATUS_STOPPING = 4,       // stop asked, connect failed or closing
    ZUSIGNAL_STATUS_EXITED = 5,         // the websocket has ended
};

// Agent status (iAgtStatus).
enum ZuAgtStatus {
    ZUAGT_STATUS_NONE = 0,            // no agent
    ZUAGT_STATUS_STARTING = 1,        // zuagt_start began
    ZUAGT_STATUS_GATHERING = 2,       // started, gathering candidates
    ZUAGT_STATUS_LOCAL_READY = 3,     // local line built
    ZUAGT_STATUS_LOCAL_SENT = 4,      // local line sent through signalling
    ZUAGT_STATUS_PARSING = 5,         // parsing the peer's line
    ZUAGT_STATUS_CONNECTING = 6,      // peer credentials and candidates set
    ZUAGT_STATUS_CONNECTED_ONCE = 7,  // a component reached CONNECTED
    ZUAGT_STATUS_ERROR = 8,           // component 1 FAILED
    ZUAGT_STATUS_EXIT = 9,            // agent stopped
};

// The library's one state record.  Cleared (every field to its initializer)
// by zup2p_start; the handles are owned by the modules that set them.
struct Zup2pState {
    SoupWebsocketConnection* pSignalConn = nullptr; // owned by zusignal
    NiceAgent* pAgent = nullptr;                    // owned by zuagt
    char roomId[64] = {};     // empty or 2-15 characters
    int32_t helloId = 0;      // number of the last "HELLO"
    char msgPort[12] = {};    // message server port, four digits
    char* localLine = nullptr;  // owned (g_free) by zuagt
    char* remoteLine = nullptr; // owned (g_free) by zuagt
    int32_t sigStatus = 0;    // ZuSigStatus; change with zup2p_set_sig_status
    int32_t saySdpWanted = 0; // peer in the room: send the local line once it exists
    int32_t forceRelay = 0;
    int32_t forceUdp = 0;
    int32_t forceTcp = 0;
    int32_t forceRtcp = 0;
    int32_t controllingMode = 0;
    int32_t reliable = 0;
    std::atomic<int32_t> writable{0}; // agent accepts data on component 1 (sender thread polls)
    int32_t watchdog = 0;             // ticks since the last packet from the peer
    int32_t watchdogLimit = 0;
    int32_t keepaliveCount = 0;       // ticks since the last text of the signalling server
    int32_t keepaliveLimit = 0;
    int32_t iAgtStatus = 0;           // ZuAgtStatus; change with zup2p_set_agt_status
    char home[256] = {};              // home folder (UTF-8)

    // File stream (zufile).  The atomics are shared with the sender threads.
    std::atomic<int32_t> filestarted{0};
    std::atomic<int32_t> fileSending{0};
    int32_t terminatedByRemote = 0;
    int32_t fileOverride = 0;
    unsigned char sendBuffer[8193] = {};
    char fileName[1024] = {};
    char fullPath[1024] = {};
    char infoName[2048] = {};
    std::atomic<int32_t> idleTicks{0};
    int32_t sendableTimeout = 0;
    std::atomic<uint64_t> fileSize{0};
    std::atomic<uint64_t> bytesDone{0};
    FILE* fileHandle = nullptr; // owned by zufile
    int64_t startTime = 0;
    int64_t endTime = 0;
    const char* stateWord = nullptr; // static text
    char statusLine[1024] = {};
    char mimeType[128] = {};
    std::atomic<uint64_t> startOffset{0};
    char localFolder[256] = {};

    char cacheDir[256] = {};
    int32_t requestFileStoping = 0;
    int32_t videostarted = 0;
    GMainLoop* mainLoop = nullptr; // owned by zup2p_start
};

extern Zup2pState g_sZup2p;

// ------------------------------------------------------------ core calls

// Clears the record and the tick's counters, sets the defaults and copies
// home, cache folder, room and port from the entry copies (steps 3-6 of the
// start).  Tests call it to begin each case from a fresh state.
void zup2p_init_state(void);

// 0 after the loop ended, 1 when already started, -1 when the message
// server cannot listen (nothing runs).
int32_t zup2p_start(void);
void zup2p_exit(void);
void zup2p_stop(void);
void zup2p_close_bad_p2p(void);
// "zup2p_cmd_alive|text" or "zup2p_cmd_alive_none|text" to the program; the
// result of zumsg_send (0 when the text does not fit or nobody listens).
int32_t zup2p_notify_status(const char* text);
int32_t zup2p_watchdog(void);
int32_t zup2p_is_checking(void);
void zup2p_force_check(void);
void zup2p_reset_status(void);
// One run of the one-second tick (TaskChecker's body); always 1.
int32_t zup2p_tick(void);

int32_t zup2p_set_room_id(const char* id);
int32_t zup2p_set_port(const char* text);
void zup2p_set_home(const char* path);
void zup2p_set_cache_dir(const char* path);
const char* zup2p_get_room_id(void);
int32_t zup2p_has_room_id(void);
// The room id as zumsg's room command stores it (record and entry copy).
void zup2p_store_room_id(const char* id);

// The one place the statuses change; each change is logged "old -> new".
void zup2p_set_sig_status(int32_t status);
void zup2p_raise_sig_status(int32_t status); // to the larger of current and status
void zup2p_set_agt_status(int32_t status);
const char* zup2p_sig_status_name(int32_t status);
const char* zup2p_agt_status_name(int32_t status);
