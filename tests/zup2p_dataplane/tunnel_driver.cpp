// The program's side of the tunnel as a process of its own for the
// end-to-end tests: the library on this thread, its servers from the command
// line.  The test talks to it through the message server like the program.
//
//   zup2p_tunnel_driver HOME|CACHE ROOM PORT SIGNAL_HOST STUN_HOST TURN_HOST RELAY_USER RELAY_PASSWORD CA_FILE
#include <stdio.h>

#include "zuconf.h"
#include "zup2p.h"

int main(int argc, char** argv)
{
    if (argc != 10) {
        fprintf(stderr, "usage: %s HOME|CACHE ROOM PORT SIGNAL STUN TURN RELAY_USER RELAY_PASSWORD CA\n", argv[0]);
        return 2;
    }
    setvbuf(stderr, nullptr, _IOLBF, 0);
    zup2p_set_servers(argv[4], argv[5], argv[6], argv[7], argv[8], argv[9]);
    return zup2pEntry(argv[1], argv[2], argv[3]) == 0 ? 0 : 1;
}
