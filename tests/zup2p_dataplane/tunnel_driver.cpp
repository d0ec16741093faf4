// The program's side of the tunnel as a process of its own for the
// end-to-end tests: the library on this thread, its servers from the command
// line.  The test talks to it through the message server like the program.
//
//   zup2p_tunnel_driver HOME|CACHE ROOM PORT SIGNAL_HOST STUN_HOST TURN_HOST RELAY_USER RELAY_PASSWORD CA_FILE
//
// The message server serves only a connection the program names in-process
// (zup2p_admit_app_port).  The test names its connection on stdin instead:
// each line "admit PORT" gives the local port of its socket.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <thread>

#include "zuconf.h"
#include "zup2p.h"

static void read_admissions()
{
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        unsigned port = 0;
        if (sscanf(line, "admit %u", &port) == 1 && port > 0 && port < 65536 &&
            zup2p_admit_app_port((uint16_t)port) != 0)
            fprintf(stderr, "---> driver: the library is not running, port %u not admitted\n", port);
    }
}

int main(int argc, char** argv)
{
    if (argc != 10) {
        fprintf(stderr, "usage: %s HOME|CACHE ROOM PORT SIGNAL STUN TURN RELAY_USER RELAY_PASSWORD CA\n", argv[0]);
        return 2;
    }
    setvbuf(stderr, nullptr, _IOLBF, 0);
    zup2p_set_servers(argv[4], argv[5], argv[6], argv[7], argv[8], argv[9]);
    std::thread(read_admissions).detach();
    return zup2pEntry(argv[1], argv[2], argv[3]) == 0 ? 0 : 1;
}
