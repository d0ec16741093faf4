// The LAN set-up servers on their fixed ports, in this test's private
// network namespace: the plain answer server (time-out, one base64 message
// with its sender's address), the TLS set-up server with a key pair made for
// this installation, and port 10001 handed from the discovery to a set-up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "LanRouting.h"
#include "SetupServers.h"
#include "zuskt.h"
#include "devcomm_support.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

bool SendPlain(int port, const std::string& text) {
    int fd = zutest::ConnectLoopback(port);
    if (fd < 0) return false;
    bool ok = send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

std::string B64(const std::string& s) {
    char* e = zunet_base64_encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    std::string out = e;
    free(e);
    return out;
}

TEST(PlainAnswerServer, TimesOutOrTakesOneMessageWithItsSender) {
    ASSERT_TRUE(zutest::InPrivateNetwork());
    char out[256], peer[64];
    auto t0 = Clock::now();
    EXPECT_EQ(zucfgzova_tcp_server(10001, 1, out, sizeof out, peer, sizeof peer), 1);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(900));

    std::thread client([] {
        zutest::WaitFor([] { return SendPlain(10001, B64("A1B2C3D4E5F6/ZovaBox/127.0.0.1")); },
                        std::chrono::seconds(5));
    });
    EXPECT_EQ(zucfgzova_tcp_server(10001, 8, out, sizeof out, peer, sizeof peer), 0);
    client.join();
    EXPECT_STREQ(out, "A1B2C3D4E5F6/ZovaBox/127.0.0.1");
    EXPECT_STREQ(peer, "127.0.0.1");
}

class Servers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zutest::InPrivateNetwork());
        zunet_clear_devices();
        zuutilcpp_discovery_reset();
        zunet_reset_server_state();
        port.Register({ZU_WND_DEVICE_INFO, ZU_WND_LAN_SETUP}, {});
    }
    devtest::PrivateHome home;
    devtest::RecordingPort port;
};

TEST_F(Servers, DiscoveryAnswersCountOnlyFromTheAddressTheyName) {
    ASSERT_EQ(zunet_add_device("ROOM1", "A1B2C3D4E5F6", "Box", "alice", "pw", "a@b.c"), 0);
    zunet_set_current_index(0);
    struct Case {
        std::string answer;
        int counted;
    } cases[] = {
        {"A1B2C3D4E5F6/ZovaBox/127.0.0.1", 1},
        {"A1B2C3D4E5F6/ZovaBox/10.1.2.3", 0},  // names another address than its sender's
        {"FFFFFFFFFFFF/Other/127.0.0.1", 0},   // another box
        {"A1B2C3D4E5F6/ZovaBox", 0},
        {"A1B2C3D4E5F6/" + std::string(80, 'n') + "/127.0.0.1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        zuutilcpp_discovery_reset();
        port.Take();
        ASSERT_EQ(zunet_start_config_server(10001, 8), 0);
        ASSERT_TRUE(zutest::WaitFor([&] { return SendPlain(10001, B64(c.answer)); }, std::chrono::seconds(5)));
        ASSERT_TRUE(zutest::WaitFor([] { return zunet_server_state() == 1; }, std::chrono::seconds(5)));
        ASSERT_TRUE(zutest::WaitFor([&] { return zuutilcpp_discovery_state().probeWaiting == 0; },
                                    std::chrono::seconds(5)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(zuutilcpp_discovery_state().replyCount, c.counted);
        EXPECT_EQ(zuutilcpp_getLanDeviceIp(), c.counted ? "127.0.0.1" : "");
        // The discovery's answer is not the set-up windows' business.
        EXPECT_TRUE(port.Take().empty());
        EXPECT_EQ(zunet_get_server_reply(), "");
        zunet_reset_server_state();
    }
    zunet_set_current_index(-1);
}

// One TLS client sending text to port, trusting any certificate; returns what
// the server echoed.
std::string TlsClient(int port, const std::string& text) {
    int fd = zutest::ConnectLoopback(port);
    if (fd < 0) return "";
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    std::string echo;
    if (SSL_connect(ssl) == 1 && SSL_write(ssl, text.data(), static_cast<int>(text.size())) > 0) {
        char buf[512];
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n > 0) echo.assign(buf, static_cast<size_t>(n));
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fd);
    return echo;
}

TEST_F(Servers, SetupServerTakesPort10001FromTheDiscoveryAndTellsTheWindows) {
    // The installation's key pair first, so that making it (slow on a loaded
    // machine) is not counted as the discovery holding the port.
    char cert[1024], key[1024];
    ASSERT_EQ(zuskt_prepare_server_keys(GetConfigDir(), cert, sizeof cert, key, sizeof key), 0);
    // A discovery server is listening; the set-up server takes the port over.
    ASSERT_EQ(zunet_start_config_server(10001, 8), 0);
    ASSERT_TRUE(zutest::WaitFor(
        [] {
            int fd = zutest::ConnectLoopback(10001);
            if (fd >= 0) close(fd);
            return fd >= 0;
        },
        std::chrono::seconds(5)));
    auto t0 = Clock::now();
    ASSERT_EQ(zunet_start_ssl_server(10001, 10), 0);
    EXPECT_TRUE(zunet_server_started());
    // While set-up wants the port, no discovery server starts.
    EXPECT_EQ(zunet_start_config_server(10001, 8), -1);
    std::string echo;
    ASSERT_TRUE(zutest::WaitFor([&] { return !(echo = TlsClient(10001, "login_by_scan/A/B/C/D/E/F")).empty(); },
                                std::chrono::seconds(8)));
    // The discovery server lives 8 s: an answer well before that means it gave the port up.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(7500));
    EXPECT_EQ(echo, "login_by_scan/A/B/C/D/E/F");
    // Both windows are told, one after the other: wait for the second.
    ASSERT_TRUE(zutest::WaitFor([&] { return port.Messages(WM_USER + 2).size() >= 2; }, std::chrono::seconds(5)));
    auto sent = port.Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, ZU_WND_DEVICE_INFO);
    EXPECT_EQ(sent[1].kind, ZU_WND_LAN_SETUP);
    EXPECT_EQ(zunet_server_state(), 1);
    EXPECT_EQ(zunet_get_server_reply(), "login_by_scan/A/B/C/D/E/F");
    // The key pair was made for this installation, the key readable only by its owner.
    struct stat st;
    ASSERT_EQ(stat((std::string(GetConfigDir()) + "/vostrel.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A newer run supersedes the one before it, and a stopped run gives its port
// up: only the newest run's end is told, named by its run, and a stopped run
// tells nothing.
TEST_F(Servers, OnlyTheNewestRunOfTheTlsServerIsToldAndAStoppedOneTellsNothing) {
    ASSERT_EQ(zunet_start_ssl_server(56789, 30), 0);
    int first = zunet_server_run();
    ASSERT_EQ(zunet_start_ssl_server(56789, 30), 0);  // the first is stopped, its port handed on
    int second = zunet_server_run();
    EXPECT_NE(first, second);
    std::string echo;
    ASSERT_TRUE(zutest::WaitFor([&] { return !(echo = TlsClient(56789, "login_by_scan/A/B/C/D/E/F")).empty(); },
                                std::chrono::seconds(8)));
    ASSERT_TRUE(zutest::WaitFor([&] { return port.Messages(WM_USER + 2).size() >= 2; }, std::chrono::seconds(5)));
    auto sent = port.Take();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& m : sent) EXPECT_EQ(m.wParam, static_cast<WPARAM>(second));
    EXPECT_EQ(zunet_get_server_reply(), "login_by_scan/A/B/C/D/E/F");

    // A run stopped while it waits: the port is free at once for the next run
    // and nothing is told of the stopped one, nor stored.
    ASSERT_EQ(zunet_start_ssl_server(56789, 30), 0);
    int third = zunet_server_run();
    zunet_stop_ssl_server(third);
    EXPECT_FALSE(zunet_server_started());
    zunet_stop_ssl_server(third);  // twice is once
    ASSERT_EQ(zunet_start_ssl_server(56789, 30), 0);
    int fourth = zunet_server_run();
    ASSERT_TRUE(zutest::WaitFor([&] { return !(echo = TlsClient(56789, "login_by_scan/G/H/I/J/K/L")).empty(); },
                                std::chrono::seconds(8)));
    ASSERT_TRUE(zutest::WaitFor([&] { return port.Messages(WM_USER + 2).size() >= 2; }, std::chrono::seconds(5)));
    sent = port.Take();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& m : sent) EXPECT_EQ(m.wParam, static_cast<WPARAM>(fourth));
    EXPECT_EQ(zunet_get_server_reply(), "login_by_scan/G/H/I/J/K/L");
    // An older run's number stops nothing.
    ASSERT_EQ(zunet_start_ssl_server(56789, 1), 0);
    zunet_stop_ssl_server(third);
    EXPECT_TRUE(zunet_server_started());
    ASSERT_TRUE(zutest::WaitFor([&] { return zunet_server_state() == 1; }, std::chrono::seconds(8)));
    port.Take();
}

}  // namespace
