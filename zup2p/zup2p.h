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

// From any thread: the program's connection to the message server is the
// one from 127.0.0.1:port (the local end of the program's own socket, as
// getsockname gives it; bind it first and report before the connect).  The
// message server reads only a connection named this way; it replaces the
// program's registered connection, if any.  Without a registered connection
// one that arrives before the report waits for it unread; any other is
// closed.  Each report admits one connection; port 0 withdraws a report
// whose connect failed.  0, or -1 when the library is not running.
int32_t zup2p_admit_app_port(uint16_t port);

// From any thread: folder may receive the files of the program's gets (the
// "dir" field of "zup2p_cmd_file_get"), e.g. the folder the user chose for a
// download.  A get names its folder in the command text, which may carry
// what the box wrote; the file stream receives only into the home folder,
// the cache folder and the folders named here, so no text decides where a
// file lands.  The name is compared as given (a final "/" aside).  0, or -1
// when folder is empty or longer than 255 bytes.
int32_t zup2p_allow_receive_folder(const char* folder);
