// zuagt: the libnice ICE agent that carries every byte between the program
// and the box, its candidate lines, its component states and the sorting of
// what arrives (ping and pong, file commands and data, box replies).
//
// Everything runs on the tunnel thread, on the library's main context; the
// file sender thread never sends itself (zufile queues its pieces for the
// tunnel thread).
#pragma once

#include <stddef.h>
#include <stdint.h>

int32_t zuagt_start(void);
void zuagt_stop(void);
// Bytes the agent took (possibly fewer), or 0.  takeOwnership 1: the buffer
// is g_free'd on every path.
// Sends bytes to the peer.  While our file's bytes are still owed to the
// peer (zufile_owes_data) a message waits, in order, until they are all
// handed over or the terminate marker ended the sending; the marker itself
// goes at once.
int32_t zuagt_send(const void* bytes, uint32_t length, int32_t takeOwnership);
// File data: straight to the agent.
int32_t zuagt_send_data(const void* bytes, uint32_t length);
// Sends the waiting messages once nothing is owed.
void zuagt_flush_held(void);
void zuagt_send_ping(void);

// Sends a NUL-terminated text with its NUL; the result of zuagt_send.
int32_t zuagt_send_text(const char* text);

const char* zuagt_get_local_sdp(void);
int32_t zuagt_has_local_sdp(void);
void zuagt_set_remote_sdp(const char* line);
int32_t zuagt_try_parse_remote(void);

int32_t zuagt_is_connected(void);
int32_t zuagt_is_ready(void);
int32_t zuagt_is_past_gathering(void);
void zuagt_report_pair(void);

// The sorting of received bytes, for tests that feed the agent's output
// without an agent.  wasChecking: the watchdog was checking on arrival.
void zuagt_on_bytes(const void* bytes, size_t n);
// One message of the peer (length counts its NUL).
void zuagt_on_message(const char* msg, size_t length, int wasChecking);
