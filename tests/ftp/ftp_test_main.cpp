// main of the FTP tests that need port 21: the process enters its own
// network namespace before any thread starts.
#include "FtpTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
    // Listing the tests (at build time) needs no network of its own.
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing) ftptest::EnterPrivateNetworkOrDie();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
