// zucfgzova: the UDP broadcast of the LAN set-up.  Stateless; any thread.
#pragma once

#include <stdint.h>

// Sends text (without its NUL) as one UDP datagram to 255.255.255.255:port
// from a new broadcast socket.  0, or -1 with a diagnostic line.
int32_t zucfgzova_broadcast(int port, const char* text);
