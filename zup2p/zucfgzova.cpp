// zucfgzova: the UDP broadcast of the LAN set-up (see zucfgzova.h).
#include "zucfgzova.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// Sends one text as a single IPv4 datagram to the limited broadcast address, using a new socket
// for each call. SO_BROADCAST has to be set before sendto, because the system otherwise refuses
// that address. A null text goes out as an empty datagram, for which 0 bytes sent is success.
int32_t zucfgzova_broadcast(int port, const char* text)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fprintf(stderr, "---> zucfgzova: Create Socket Failed\n");
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    a.sin_port = htons((uint16_t)port);
    size_t n = text ? strlen(text) : 0;
    ssize_t w = sendto(fd, text ? text : "", n, MSG_NOSIGNAL, (struct sockaddr*)&a, sizeof a);
    close(fd);
    if (w != (ssize_t)n) {
        fprintf(stderr, "---> zucfgzova: broadcast send failed\n");
        return -1;
    }
    return 0;
}
