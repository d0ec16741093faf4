// The update check: the numeric version comparison and the installer-name
// form as a table, and the whole check against a local HTTP server on port
// 80 of this test's private network namespace.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "DataPaths.h"
#include "UpdateCheck.h"
#include "devcomm_support.h"
#include "test_support.h"
#include "win32_sys.h"

namespace {

TEST(UpdateDecision, NumericVersionsAndTheInstallerForm) {
    struct Case {
        const char* body;
        const char* local;
        const char* newer;
    } cases[] = {
        {"VOSTREL-V1.0.0.10.msi\n", "1.0.0.9", "VOSTREL-V1.0.0.10.msi"},
        {"VOSTREL-V1.0.0.9.msi", "1.0.0.10", ""},
        {"VOSTREL-V1.0.0.9.msi\r\n", "1.0.0.9", ""},  // a line end is not a newer version
        {"VOSTREL-V2.0.0.0.msi\nmore lines", "1.9.9.9", "VOSTREL-V2.0.0.0.msi"},
        {"VOSTREL-V1.0.0.10.msi; rm -rf /", "1.0.0.9", ""},
        {"VOSTREL-V1.0.0.10.msi/../../x", "1.0.0.9", ""},
        {"../VOSTREL-V9.0.0.0.msi", "1.0.0.9", ""},
        {"VOSTREL-V1.0.10.msi", "1.0.0.9", ""},
        {"VOSTREL-V1.0.0.99999999.msi", "1.0.0.9", ""},
        {"vostrel-v9.0.0.0.msi", "1.0.0.9", ""},
        {"", "1.0.0.9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(zuupdate_newer_installer(c.body, c.local), c.newer);
    }
    // The body is what follows the blank line, and only for a success status. The 404 row carries
    // a well-formed installer name, so an error page can never be taken for an offer.
    EXPECT_EQ(zuupdate_http_body("HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"), "body");
    EXPECT_EQ(zuupdate_http_body("HTTP/1.1 404 Not Found\r\n\r\nVOSTREL-V9.0.0.0.msi"), "");
    EXPECT_EQ(zuupdate_http_body("garbage"), "");
}

// Serves one response to each connection on 127.0.0.1:80 and keeps the
// first request line.
struct HttpServer {
    explicit HttpServer(std::string response) : response(std::move(response)) {
        fd = zutest::ListenLoopback(80);
        // The thread starts only once the port is bound. After a failed bind fd stays negative and
        // the destructor skips the socket calls, so a test has to check fd before it relies on the
        // server.
        if (fd >= 0) thread = std::thread([this] { Serve(); });
    }
    ~HttpServer() {
        // The order matters: the flag is set first, the shutdown then wakes an accept that is
        // still blocking, and the descriptor is closed only after the join, so the thread never
        // calls accept on a number that has been closed or reused.
        stop = true;
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        if (fd >= 0) close(fd);
    }
    void Serve() {
        while (!stop) {
            int c = accept(fd, nullptr, nullptr);
            if (c < 0) return;
            char buf[2048];
            std::string req;
            ssize_t n;
            // A request may arrive in several pieces, so reading goes on until the blank line that
            // ends the header, or until the peer closes or an error occurs.
            while (req.find("\r\n\r\n") == std::string::npos && (n = recv(c, buf, sizeof buf, 0)) > 0)
                req.append(buf, static_cast<size_t>(n));
            // Stored before the response goes out, so it is already set when the client has its
            // answer.
            requestLine = req.substr(0, req.find("\r\n"));
            // MSG_NOSIGNAL turns a write to a client that has gone into an error return; without
            // it SIGPIPE would end the whole test program.
            send(c, response.data(), response.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    std::string response, requestLine;
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
};

std::string Bump(const char* version, int delta) {
    unsigned v[4];
    if (!zuupdate_parse_version(version, v)) return "";
    v[3] = static_cast<unsigned>(static_cast<int>(v[3]) + delta);
    return "VOSTREL-V" + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]) + ".msi";
}

TEST(UpdateCheck, AgainstALocalServer) {
    ASSERT_TRUE(zutest::InPrivateNetwork()) << "needs its own network namespace for port 80";
    devtest::PrivateHome home("[update]\nhost = localhost\n");
    devtest::RecordingPort port;
    port.Register({ZU_WND_LOGIN, ZU_WND_MAIN}, {});
    const char* local = vt::GetVersionText();
    // Both names are derived from the program's own version, so the rows stay right when that
    // version is raised.
    std::string newer = Bump(local, 1), same = Bump(local, 0);
    ASSERT_FALSE(newer.empty());
    struct Case {
        std::string response;
        std::vector<ZuWnd> to;
        std::string text;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n" + newer + "\n", {ZU_WND_LOGIN, ZU_WND_MAIN}, newer},
        {"HTTP/1.0 200 OK\r\n\r\n" + same + "\n", {ZU_WND_MAIN}, ""},
        {"HTTP/1.0 404 Not Found\r\n\r\n" + newer, {ZU_WND_MAIN}, ""},
        {"HTTP/1.0 200 OK\r\n\r\n" + newer + " && evil", {ZU_WND_MAIN}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        // The server lives for one pass of the loop. Its destructor frees port 80 before the next
        // row binds it, and after the last row nothing listens there, which the no-server check
        // below needs.
        HttpServer server(c.response);
        ASSERT_GE(server.fd, 0);
        port.Take();
        zuutilcpp_check_update();
        auto sent = port.Take();
        // This has to stop the test on a mismatch, because the loop below indexes the expected
        // windows by the number of messages sent.
        ASSERT_EQ(sent.size(), c.to.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].kind, c.to[i]);
            EXPECT_EQ(sent[i].msg, WM_USER + 21u);
            EXPECT_EQ(sent[i].text, c.text);
        }
        EXPECT_EQ(server.requestLine, "GET /fw/Lumonest/version_win HTTP/1.0");
    }
    // The body was kept in the download folder.
    EXPECT_NE(devtest::ReadAll(std::string(GetDownloadDir()) + "/version").find("evil"), std::string::npos);
    // No server: a failed request reads as an empty body.
    port.Take();
    zuutilcpp_check_update();
    auto sent = port.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, ZU_WND_MAIN);
    EXPECT_EQ(sent[0].text, "");
}

// The update host's name to an address: the first IPv4 address, or false
// with an empty buffer (never what the buffer held before).
TEST(UpdateCheck, HostNameToAddress) {
    ASSERT_TRUE(zutest::InPrivateNetwork()) << "a name lookup must not leave this test's namespace";
    struct Case {
        const char* host;
        bool ok;
        const char* address;
    } cases[] = {
        {"localhost", true, "127.0.0.1"},
        {"127.0.0.9", true, "127.0.0.9"},
        {"no-such-host.invalid", false, ""},
        {"", false, ""},
        {"::1", false, ""},  // an address, but no IPv4 one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        char address[16];
        // Fifteen characters and the NUL fill the buffer exactly, so a failed lookup that left it
        // untouched would show up in the comparison with the empty string.
        memcpy(address, "255.255.255.255", 16);
        EXPECT_EQ(zuutilcpp_getHostIp(c.host, address), c.ok);
        EXPECT_STREQ(address, c.address);
    }
    // A null host must fail like an unknown one and also clear the buffer.
    char address[16] = "x";
    EXPECT_FALSE(zuutilcpp_getHostIp(nullptr, address));
    EXPECT_STREQ(address, "");
}

}  // namespace
