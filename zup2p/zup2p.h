// zup2p: the tunnel library's entry, as the program's tunnel thread uses it.
//
// The library runs one GLib main loop on a GMainContext of its own, which the
// tunnel thread pushes as its thread-default context (it never iterates the
// global default context, which belongs to the UI).  Every source of the
// library (message server, one-second tick, agent, signalling, file stream,
// local HTTP server) attaches there; the program's reader of its connection
// to the message server should attach there too (zup2p_main_context).
#pragma once

#include <stdint.h>

typedef struct _GMainContext GMainContext;

// Runs the library on the calling thread until it exits.  home: download
// folder "|" cache folder (each at most 255 bytes, both existing, readable
// and writable); room: room id, empty or 2-15 of A-Z a-z 0-9 - _; port: the
// message server's port, four digits.  0 after the library exited, -1 at once
// when an argument is invalid or the message server cannot listen (nothing
// started).
int32_t zup2pEntry(const char* home, const char* room, const char* port);

// From any thread: waits up to timeoutMs until the library's loop runs with
// its message server listening.  1 when it does, 0 on time-out.
int32_t zup2p_wait_ready(int timeoutMs);

// From any thread: the library's main context while it runs (a new
// reference the caller unrefs), else NULL.
GMainContext* zup2p_main_context(void);

// From any thread: asks the library's loop to run zup2p_exit.  0, or -1 when
// the library is not running.
int32_t zup2p_request_exit(void);
