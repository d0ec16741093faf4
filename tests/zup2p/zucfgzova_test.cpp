// The set-up broadcast, sent inside the test's private network namespace
// over a veth pair, so the datagram never leaves this test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "test_support.h"
#include "zucfgzova.h"

// Sends one broadcast and reads it back through a UDP socket on the same port, which must be bound
// before the send because a datagram that finds no socket is dropped.
TEST(Zucfgzova, BroadcastReachesAListenerOnThePort)
{
    if (!zutest::InPrivateNetwork()) {
        const char* shared = getenv("ZUP2P_TEST_SHARED_NET");
        if (shared && shared[0] == '1')
            GTEST_SKIP() << "broadcasts are sent only inside a private network namespace";
        FAIL() << "no private network namespace for the broadcast";
    }
    ASSERT_EQ(system("ip link add zb0 type veth peer name zb1 && ip addr add 10.77.0.1/24 dev zb0 && "
                     "ip link set zb0 up && ip link set zb1 up && ip route add default dev zb0"),
              0);
    int rx = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(rx, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    // A socket bound to one unicast address would not be handed broadcasts on Linux.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(8877);
    ASSERT_EQ(bind(rx, (struct sockaddr*)&a, sizeof a), 0);

    ASSERT_EQ(zucfgzova_broadcast(8877, "Z-OVA?"), 0);
    struct pollfd p = {rx, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    char buf[64];
    // Six bytes are expected; a sent NUL would make n 7 and fail the comparison.
    ssize_t n = recv(rx, buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "Z-OVA?") << "the text without its NUL";
    close(rx);
}
