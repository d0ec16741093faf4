// zup2p_table: the tunnel library's entry points as one table of function
// pointers, so the program can load the library (and libnice, libsoup,
// json-glib behind it) as a shared module after its window shows instead of
// at process start.  The module exports zup2p_module_table; a binary that
// links the static library itself finds the same table through
// zup2p_linked_table.
#pragma once

#include <stdint.h>

typedef struct _GMainContext GMainContext;
typedef struct ZuServers ZuServers;

#define ZUP2P_TABLE_VERSION 1

typedef struct Zup2pTable {
    int version;  // ZUP2P_TABLE_VERSION
    int32_t (*entry)(const char* home, const char* room, const char* port);
    int32_t (*wait_ready)(int timeoutMs);
    GMainContext* (*main_context)(void);
    int32_t (*request_exit)(void);
    int32_t (*admit_app_port)(uint16_t port);
    int32_t (*allow_receive_folder)(const char* folder);
    void (*set_servers)(const char* signalHost, const char* stunHost, const char* turnHost, const char* relayUser,
                        const char* relayPassword, const char* caFile);
    const ZuServers* (*servers)(void);
} Zup2pTable;

// The name the module exports (dlsym).
#define ZUP2P_MODULE_TABLE_SYMBOL "zup2p_module_table"

#ifdef __cplusplus
extern "C" {
#endif
// The table of the library linked into this binary.
const Zup2pTable* zup2p_linked_table(void);
#ifdef __cplusplus
}
#endif
