// zusignal: the signalling client.  Meets the box in a room of the
// signalling server (a websocket over TLS, port 8888, no path) and exchanges
// the two candidate lines there.  Every callback runs on the tunnel thread.
#pragma once

#include <stdint.h>

int32_t zusignal_start(void);
void zusignal_stop(void);
void zusignal_force_exit(void);
int32_t zusignal_is_open(void);
int32_t zusignal_keepalive(void);
int32_t say_room(void);
int32_t zusignal_say_sdp(void);
// One text of the server, as the "message" signal delivers it (tests).
void zusignal_on_text(const char* text);
