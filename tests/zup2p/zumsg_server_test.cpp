// The library running on its own thread: the message server on
// 127.0.0.1:5555 with real sockets, the loop's own main context, the tick's
// timer and the exit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <glib.h>

#include "recording_peer.h"
#include "test_support.h"
#include "zup2p.h"
#include "zup2p_int.h"

using namespace std::chrono_literals;

namespace {

// A client of the message server, as the program's connection would be.
struct Client {
    int fd = -1;
    std::string carry;
    bool closed = false;

    // The program's connection names its local port to the library
    // in-process, before its connect as the program does (kAfter: once
    // connected); a stranger's does not.
    enum Naming { kBefore, kAfter, kStranger };
    bool Connect(Naming naming = kBefore, int port = 5555)
    {
        auto report = [](int local) { zup2p_admit_app_port((uint16_t)local); };
        fd = zutest::ConnectLoopback(port, naming == kBefore ? std::function<void(int)>(report) : nullptr);
        if (fd < 0)
            return false;
        if (naming == kAfter)
            report(zutest::LocalPort(fd));
        return true;
    }
    void Send(const std::string& bytes) { ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
    // The next text from the library that is not the idle tick's notice,
    // or "" when none came within the limit (closed is set at end of stream).
    std::string Next(std::chrono::milliseconds limit = 3000ms)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            size_t nul;
            while ((nul = carry.find('\0')) != std::string::npos) {
                std::string m = carry.substr(0, nul);
                carry.erase(0, nul + 1);
                if (m != "zup2p_cmd_no_room_id")
                    return m;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || closed)
                return "";
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, (int)left.count()) <= 0)
                return "";
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                return "";
            }
            carry.append(buf, (size_t)n);
        }
    }
    // Waits for the end of the stream, skipping texts.
    bool WaitClosed(std::chrono::milliseconds limit = 3000ms)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!closed && std::chrono::steady_clock::now() < end)
            Next(100ms);
        return closed;
    }
    ~Client()
    {
        if (fd >= 0)
            close(fd);
    }
};

std::string Z(const std::string& s)
{
    return s + std::string(1, '\0');
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zutest::RecordingPeer::current = &peer;
        zup2p_set_peer(&zutest::RecordingPeer::ops);
        std::string arg = home.path + "|" + cache.path;
        thread = std::thread([this, arg] {
            libraryThread = std::this_thread::get_id();
            result = zup2pEntry(arg.c_str(), "", "5555");
            finished = true;
        });
        ASSERT_EQ(zup2p_wait_ready(5000), 1) << "the message server listens";
    }
    void TearDown() override
    {
        zup2p_request_exit();
        if (thread.joinable())
            thread.join();
        zup2p_set_peer(nullptr);
        zutest::RecordingPeer::current = nullptr;
    }
    // A connection registered as the program's.
    void Register(Client& c, Client::Naming naming = Client::kBefore)
    {
        ASSERT_TRUE(c.Connect(naming));
        c.Send(Z("zup2p_cmd_xxx"));
        c.Send(Z("zup2p_cmd_status"));
        ASSERT_EQ(c.Next(), "zup2p_cmd_alive_none");
    }
    zutest::RecordingPeer peer;
    zutest::TempDir home, cache;
    std::thread thread;
    std::thread::id libraryThread;
    std::atomic<int> result{99};
    std::atomic<bool> finished{false};
};

TEST_F(LibraryTest, RunsOnItsOwnContextWithTheTick)
{
    GMainContext* ctx = zup2p_main_context();
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(ctx, g_main_context_default()) << "never the UI's global default context";
    // Nobody iterates the global default context: this thread may own it.
    EXPECT_TRUE(g_main_context_acquire(g_main_context_default()));
    g_main_context_release(g_main_context_default());
    g_main_context_unref(ctx);

    Client c;
    ASSERT_TRUE(c.Connect());
    c.Send(Z("zup2p_cmd_xxx"));
    // Without a room the one-second tick tells the program so.
    std::string got;
    ASSERT_TRUE(zutest::WaitFor(
        [&] {
            char buf[512];
            struct pollfd p = {c.fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                ssize_t n = recv(c.fd, buf, sizeof buf, 0);
                if (n > 0)
                    got.append(buf, (size_t)n);
            }
            return got.find(Z("zup2p_cmd_no_room_id")) != std::string::npos;
        },
        5s));
    // The tick's calls happen on the library's thread.
    ASSERT_TRUE(zutest::WaitFor([&] { return !peer.Calls().empty(); }, 3s));
    EXPECT_EQ(peer.LastThread(), libraryThread);
}

TEST_F(LibraryTest, TakesOneConnectionAndRefusesASecond)
{
    Client app;
    Register(app);
    Client second;
    ASSERT_TRUE(second.Connect(Client::kStranger));
    second.Send(Z("zup2p_cmd_status"));
    EXPECT_TRUE(second.WaitClosed()) << "the second connection is closed";
    app.Send(Z("zup2p_cmd_status"));
    EXPECT_EQ(app.Next(), "zup2p_cmd_alive_none") << "the program's connection keeps working";
}

TEST_F(LibraryTest, SplitsAtEachNulAcrossReads)
{
    Client app;
    Register(app);
    // Two commands in one write are two commands; the start of a third waits.
    app.Send(Z("zup2p_cmd_status") + Z("zup2p_cmd_file_home" + home.path + "|" + cache.path) + "zup2p_cmd_sta");
    EXPECT_EQ(app.Next(), "zup2p_cmd_alive_none");
    EXPECT_EQ(app.Next(), "zup2p_cmd_set_home_success");
    EXPECT_EQ(app.Next(300ms), "") << "an unfinished command is not run";
    app.Send(Z("tus"));
    EXPECT_EQ(app.Next(), "zup2p_cmd_alive_none");
    // A command ending with a newline instead of its NUL.
    app.Send("zup2p_cmd_status\n");
    EXPECT_EQ(app.Next(), "zup2p_cmd_alive_none");
}

TEST_F(LibraryTest, ApplicationDataGoesToThePeerWithItsPrefix)
{
    Client app;
    Register(app);
    app.Send(Z("{\n\t\"get_user_db_dir\":\t\"get\"\n}"));
    ASSERT_TRUE(zutest::WaitFor(
        [&] {
            for (const std::string& c : peer.Calls())
                if (c == "agtSend:zuapp_data_cmd{\n\t\"get_user_db_dir\":\t\"get\"\n}\\0")
                    return true;
            return false;
        },
        3s))
        << peer.CallLine();
}

// While a file transfer runs the stream carries its bytes only: requests
// for the box wait, in order, and go once the transfer is over (a request in
// an upload would become file bytes on the box, the answer to one during a
// download would land among the file's bytes).
TEST_F(LibraryTest, ApplicationDataWaitsForTheEndOfATransfer)
{
    Client app;
    Register(app);
    auto appSends = [&] {
        std::vector<std::string> out;
        for (const std::string& c : peer.Calls())
            if (c.rfind("agtSend:zuapp_data_cmd", 0) == 0)
                out.push_back(c);
        return out;
    };
    g_sZup2p.filestarted = 1;
    app.Send(Z("{\"first\":1}") + Z("{\"second\":2}") + Z("zup2p_cmd_file_terminate"));
    // The terminate comes after both and is served in turn.
    ASSERT_TRUE(zutest::WaitFor(
        [&] {
            for (const std::string& c : peer.Calls())
                if (c == "fileTerminate")
                    return true;
            return false;
        },
        10s))
        << peer.CallLine();
    EXPECT_TRUE(appSends().empty()) << peer.CallLine();
    g_sZup2p.filestarted = 0;
    ASSERT_TRUE(zutest::WaitFor([&] { return appSends().size() == 2; }, 10s)) << peer.CallLine();
    EXPECT_EQ(appSends(), (std::vector<std::string>{"agtSend:zuapp_data_cmd{\"first\":1}\\0",
                                                    "agtSend:zuapp_data_cmd{\"second\":2}\\0"}));
}

TEST_F(LibraryTest, DataBeforeAnyCommandClosesTheConnection)
{
    Client early;
    ASSERT_TRUE(early.Connect());
    early.Send(Z("hello"));
    EXPECT_TRUE(early.WaitClosed());
    Client app;
    Register(app); // the server still takes the program
}

// Another local user who connects before the program (at start-up, or after
// the program's connection ended) and speaks as the program is never served:
// only the connection whose local port the program names in-process is read.
TEST_F(LibraryTest, ServesOnlyTheConnectionTheProgramNamed)
{
    const std::string secret = home.path + "/secret.txt";
    zutest::WriteFile(secret, "not for the box");
    auto strangerTries = [&](Client& stranger) {
        ASSERT_TRUE(stranger.Connect(Client::kStranger));
        stranger.Send(Z("zup2p_cmd_xxx") + Z("zup2p_cmd_file_put" + secret) + Z("zup2p_cmd_status"));
    };
    Client first;
    strangerTries(first);
    Client app;
    Register(app, Client::kAfter); // a report after the connect finds it waiting
    EXPECT_TRUE(first.WaitClosed()) << "the stranger is let go once the program's connection is in";

    // The program's connection ends; a stranger comes in before it is back,
    // and a report that names another port lets it in no more than none.
    close(app.fd);
    app.fd = -1;
    Client second;
    strangerTries(second);
    zup2p_admit_app_port((uint16_t)(zutest::LocalPort(second.fd) + 1));
    Client again;
    Register(again);
    EXPECT_TRUE(second.WaitClosed());

    for (const std::string& c : peer.Calls())
        EXPECT_EQ(c.find("filePut"), std::string::npos) << c;
    EXPECT_EQ(first.carry, "") << "nothing was answered to the stranger";
    EXPECT_EQ(second.carry, "");
}

TEST_F(LibraryTest, ExitCommandEndsTheLibrary)
{
    Client app;
    Register(app);
    app.Send(Z("zup2p_cmd_exit"));
    EXPECT_EQ(app.Next(), "zup2p_cmd_alive_none|vorori2z exit.");
    EXPECT_TRUE(app.WaitClosed());
    ASSERT_TRUE(zutest::WaitFor([&] { return finished.load(); }, 3s));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(zup2p_main_context(), nullptr);
    Client late;
    EXPECT_FALSE(late.Connect(Client::kStranger)) << "nothing listens after the exit";
}

TEST_F(LibraryTest, TheProgramsNewConnectionReplacesItsOld)
{
    // The library may not have seen the old one end yet when the new one
    // arrives: the one the program names wins.
    Client old;
    Register(old);
    Client fresh;
    Register(fresh);
    EXPECT_TRUE(old.WaitClosed());
}

TEST_F(LibraryTest, ProgramGoneAndBackRegistersAnew)
{
    {
        Client first;
        Register(first);
    } // closed: the library forgets it
    Client again;
    Register(again);
}

TEST(LibraryStart, BusyMessagePortFailsTheEntry)
{
    // Address reuse: earlier cases of this run may have left the port in TIME_WAIT.
    int fd = zutest::ListenLoopback(5555);
    ASSERT_GE(fd, 0);
    zutest::TempDir home;
    EXPECT_EQ(zup2pEntry(home.path.c_str(), "", "5555"), -1) << "returns at once instead of idling";
    EXPECT_EQ(zup2p_main_context(), nullptr);
    close(fd);
}

} // namespace
