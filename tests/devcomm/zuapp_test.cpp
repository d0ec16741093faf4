// The program's connection to the message server: a connect that is retried
// until the server listens, texts split at each NUL whatever the reads, and
// serialised writes.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "TunnelStart.h"
#include "ZuCmd.h"
#include "devcomm_support.h"
#include "test_support.h"

namespace {

// The test plays the message server itself: it listens late, checks the registration, feeds
// replies cut at awkward places to the program's reader, then reads back what several writer
// threads sent.
TEST(MessageServerConnection, RetriesUntilListeningAndSplitsAtEachNul) {
    devtest::PrivateHome home;
    devtest::RecordingPort port;
    port.Register({ZU_WND_MAIN_SETTING}, {});
    int p = zutest::FreePort();
    // Starts at a value that is neither the success nor the failure result, so the check after the
    // join proves the call really returned 0.
    std::atomic<int> result{1};
    // The connect blocks while it retries, so it runs on its own thread while this one opens the
    // port.
    std::thread connector([&] { result = zuapp_connect("127.0.0.1", std::to_string(p).c_str(), 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the server starts late on purpose
    int ls = zutest::ListenLoopback(p);
    ASSERT_GE(ls, 0);
    int c = accept(ls, nullptr, nullptr);
    ASSERT_GE(c, 0);
    connector.join();
    ASSERT_EQ(result.load(), 0);
    char reg[32] = {0};
    ASSERT_TRUE(zutest::WaitFor([&] { return recv(c, reg, sizeof reg, MSG_DONTWAIT) > 0; }, std::chrono::seconds(5)));
    // The registration is 13 characters and its NUL, 14 bytes. The explicit length is needed
    // because a plain literal would end at the NUL and leave it unchecked.
    EXPECT_EQ(std::string(reg, 14), std::string("zup2p_cmd_xxx\0", 14));

    // Two messages and a half in one write, the rest in another.
    std::string a("zup2p_cmd_set_home_success\0zup2p_cmd_set_home_fail\0zup2p_cmd_set_ho", 67);
    std::string b("me_success\0", 11);
    ASSERT_EQ(send(c, a.data(), a.size(), 0), static_cast<ssize_t>(a.size()));
    // Runs the GLib main context until nothing is pending and then counts the recorded messages.
    // Waiting without iterating it would leave sources queued there undelivered.
    auto pump = [&](size_t n) {
        return zutest::WaitFor(
            [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return port.Messages(WM_USER + 12).size() >= n;
            },
            std::chrono::seconds(5));
    };
    // The rest is sent only after the first two messages were handled, so the reader has to keep
    // the unfinished third one until its end arrives.
    ASSERT_TRUE(pump(2));
    ASSERT_EQ(send(c, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
    ASSERT_TRUE(pump(3));
    auto sent = port.Messages(WM_USER + 12);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].text, "1");
    EXPECT_EQ(sent[1].text, "0");
    EXPECT_EQ(sent[2].text, "1");

    // Writes from several threads arrive whole, each with its NUL.
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            // Each message is the 14-character command and 200 copies of the thread's own letter,
            // 214 characters in all, so bytes mixed in from another thread can be seen.
            for (int i = 0; i < 50; ++i) zuapp_write((std::string("zup2p_cmd_room") + std::string(200, 'a' + t)).c_str());
        });
    for (auto& w : writers) w.join();
    std::string got;
    ASSERT_TRUE(zutest::WaitFor(
        [&] {
            char buf[8192];
            ssize_t n;
            while ((n = recv(c, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, static_cast<size_t>(n));
            // Four threads send 50 messages each, and each takes 215 bytes with its NUL: 43000
            // bytes in total.
            return got.size() >= 200u * 215u;
        },
        std::chrono::seconds(5)));
    size_t pos = 0, count = 0;
    while (pos < got.size()) {
        size_t end = got.find('\0', pos);
        ASSERT_NE(end, std::string::npos);
        std::string m = got.substr(pos, end - pos);
        ASSERT_EQ(m.size(), 214u);
        // From position 14 on, every character must equal the first letter; a different one means
        // that two writes were interleaved.
        EXPECT_EQ(m.find_first_not_of(m[14], 14), std::string::npos);
        pos = end + 1;
        ++count;
    }
    EXPECT_EQ(count, 200u);
    zuapp_close();
    close(c);
    close(ls);
}

TEST(MessageServerConnection, GivesUpWithinItsBound) {
    // Nothing listens on this port, so the connect keeps failing until its bound of 600 runs out.
    // The five seconds allowed below leave room for a slow machine.
    int p = zutest::FreePort();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(zuapp_connect("127.0.0.1", std::to_string(p).c_str(), 600), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(zuapp_write("zup2p_cmd_room"), -1);  // never connected: the write error
}

}  // namespace
