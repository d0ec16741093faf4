// The LAN command channel (TLS to the box's port 12345) against a TLS
// server of this test: the box's certificate must come from the trusted CA
// and, when it names addresses, name the box's own.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "LanRouting.h"
#include "devcomm_support.h"
#include "test_support.h"
#include "zuskt.h"

namespace {

TEST(LanChannel, CertificateOfTheTrustedCaForAnotherAddressGetsNoRequest) {
    struct Row {
        std::vector<std::string> ipSans;
        int result;
    } rows[] = {
        {{}, 0},                          // no addresses named: the CA decides
        {{"127.0.0.1"}, 0},
        {{"10.77.0.9", "127.0.0.1"}, 0},
        {{"10.77.0.9"}, -1},              // issued for another box
    };
    const std::string request = "{\"check_user_login\":\"alice\",\"user_passwd\":\"pw\"}";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ipSans.empty() ? std::string("no addresses") : r.ipSans[0]);
        zutest::TempDir dir;
        zutest::Pki pki(dir.path);
        pki.IssueLeaf("box", "zova-box", r.ipSans);
        devtest::PrivateHome home("[box]\ntrusted_certificates = " + pki.caCert + "\n");
        zuutilcpp_set_lan_found(1, "127.0.0.1");

        int ls = zutest::ListenLoopback(12345);
        ASSERT_GE(ls, 0);
        char got[4096] = "";
        std::thread box([&] {
            SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(ctx, dir.file("box.crt").c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(ctx, dir.file("box.key").c_str(), SSL_FILETYPE_PEM);
            int c = accept(ls, nullptr, nullptr);
            if (c >= 0) zuskt_ssl_serve_client(ctx, c, got, sizeof got);
            if (c >= 0) close(c);
            SSL_CTX_free(ctx);
        });
        char reply[1024] = "stale";
        EXPECT_EQ(zuutilcpp_lanRequest(request.c_str(), reply), r.result);
        box.join();
        close(ls);
        if (r.result == 0) {
            EXPECT_EQ(std::string(got), request);
            EXPECT_EQ(std::string(reply), request) << "the server echoes";
        } else {
            EXPECT_STREQ(got, "") << "the login never reaches a host named for another address";
            EXPECT_STREQ(reply, "");
        }
        zuutilcpp_set_lan_found(0, "");
    }
}

}  // namespace
