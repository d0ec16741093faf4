// Runs before main(): moves the test process into a private network
// namespace (loopback only) while it is still single-threaded.  Set
// ZUP2P_TEST_SHARED_NET=1 to stay in the machine's namespace.
#include <stdio.h>
#include <stdlib.h>

#include "test_support.h"

namespace {
struct PrivateNet {
    PrivateNet()
    {
        const char* shared = getenv("ZUP2P_TEST_SHARED_NET");
        if (shared && shared[0] == '1')
            return;
        if (!zutest::EnterPrivateNetwork())
            fprintf(stderr, "zup2p tests: no private network namespace, using the machine's\n");
    }
} s_privateNet;
} // namespace
