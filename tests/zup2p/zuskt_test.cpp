// The one-shot TLS server and the one-request TLS client against OpenSSL
// peers written here, with a throw-away CA made for each test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "test_support.h"
#include "zuskt.h"
#include "zuskt_int.h"

using namespace std::chrono_literals;
using zutest::Pki;
using zutest::TempDir;

namespace {

// An OpenSSL server that answers one client with the given records.
struct PeerServer {
    std::vector<std::string> records; // each written as its own TLS record
    bool holdOpen = false;            // keep the connection until the client closes
    std::string cert, key;
    int port = 0;
    // Bytes of the first SSL_read, empty if the handshake failed, which is how the tests see that
    // nothing was sent. The server thread writes it, so read it only after thread.join().
    std::string request;
    std::atomic<bool> handshakeDone{false};
    std::thread thread;
    int lfd = -1;

    // Serves folder/box.crt and box.key, answering with records.
    void Start(const std::string& folder, std::vector<std::string> recs, bool hold = false)
    {
        cert = folder + "/box.crt";
        key = folder + "/box.key";
        records = std::move(recs);
        holdOpen = hold;
        // Port 0 asks for a free port, and the socket already listens when Start returns: a client
        // may connect at once with port, even before the thread reaches accept().
        lfd = zutest::ListenLoopback(0, &port);
        thread = std::thread([this] { Run(); });
    }
    void Run()
    {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM);
        // Blocks without a time limit. A test whose client gives up before connecting has to
        // connect by itself, or the join never returns.
        int c = accept(lfd, nullptr, nullptr);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) == 1) {
            handshakeDone = true;
            char buf[8192];
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n > 0)
                request.assign(buf, (size_t)n);
            for (const std::string& r : records) {
                SSL_write(ssl, r.data(), (int)r.size());
                std::this_thread::sleep_for(20ms); // pacing, so records arrive apart
            }
            // Waits until the client closes, which makes SSL_read return 0 or less. The
            // SSL_shutdown below would otherwise tell the client that the reply has ended, and its
            // own check for a complete reply would go untested.
            if (holdOpen)
                while (SSL_read(ssl, buf, sizeof buf) > 0) {
                }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        close(c);
        SSL_CTX_free(ctx);
    }
    ~PeerServer()
    {
        // The thread uses lfd in accept(), so it is joined before the socket is closed. Destroying
        // a std::thread that is still joinable would end the process; a test that has joined
        // already is skipped by joinable().
        if (thread.joinable())
            thread.join();
        close(lfd);
    }
};

// Gives each test a new folder, a CA of its own and a leaf named box signed by it, and makes that
// CA the client's trust anchor. The anchor is set for the whole process, so TearDown clears it
// while pki still exists; otherwise a later test could inherit it.
class ZusktTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pki = std::make_unique<Pki>(dir.path);
        pki->IssueLeaf("box", "Zova box");
        zuskt_set_ca_file(pki->caCert.c_str());
    }
    void TearDown() override { zuskt_set_ca_file(nullptr); }
    // Sends req to s and returns the client's result, 0 for a reply and -1 for a failure. timeout
    // is in seconds; cap counts the whole buffer, including the byte for the NUL.
    int Request(PeerServer& s, const std::string& req, char* reply, size_t cap, int timeout = 5)
    {
        return zuskt_ssl_request("127.0.0.1", std::to_string(s.port).c_str(), timeout, req.c_str(), reply, cap);
    }
    TempDir dir;
    std::unique_ptr<Pki> pki;
};

TEST_F(ZusktTest, ClientGetsReplyFromVerifiedServer)
{
    PeerServer s;
    s.Start(dir.path, {"pong"});
    char reply[256];
    ASSERT_EQ(Request(s, "{\"check_user_login\":\"x\"}", reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "pong");
    s.thread.join();
    EXPECT_EQ(s.request, "{\"check_user_login\":\"x\"}") << "sent whole, without a NUL";
}

TEST_F(ZusktTest, ClientReadsReplyOfSeveralRecords)
{
    struct Row {
        std::vector<std::string> records;
        // With true the client must see by itself that the reply is complete: waiting for a close
        // would run into the 5 second timeout and give -1.
        bool holdOpen;
        // Size of the reply buffer. With 32 the reply keeps the 6 characters up to the opening
        // quote of the value and 25 v, which makes 31, and the NUL takes the last byte.
        size_t cap;
        int result;
        std::string reply;
    } rows[] = {
        // A JSON reply cut across three records is read whole even though the
        // server keeps the connection open.
        {{"{\n\t\"user_db_dir\":\t\"/sda1/", "Ftp/u1 {not the end}\",\n\t\"list\": [1, ", "2]\n}"}, true, 4096, 0,
         "{\n\t\"user_db_dir\":\t\"/sda1/Ftp/u1 {not the end}\",\n\t\"list\": [1, 2]\n}"},
        // A NUL ends the reply.
        {{"{\"a", std::string("b\"\0", 3)}, true, 4096, 0, "{\"ab\""},
        // A reply that closes the connection ends there.
        {{"[1,", "2"}, false, 4096, 0, "[1,2"},
        // A reply beyond the capacity is cut to capacity - 1.
        {{"{\"k\":\"" + std::string(100, 'v'), "\"}"}, true, 32, 0, "{\"k\":\"" + std::string(25, 'v')},
    };
    for (Row& r : rows) {
        PeerServer s;
        s.Start(dir.path, r.records, r.holdOpen);
        std::vector<char> reply(r.cap, 'Z');
        EXPECT_EQ(Request(s, "req", reply.data(), reply.size()), r.result) << r.reply;
        EXPECT_EQ(std::string(reply.data()), r.reply);
    }
}

TEST_F(ZusktTest, ClientTimesOutOnUnfinishedReply)
{
    PeerServer s;
    s.Start(dir.path, {"{\"never\": \"closed\""}, true);
    char reply[256];
    auto t0 = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Request(s, "req", reply, sizeof reply, 1), -1);
    std::string err = testing::internal::GetCapturedStderr();
    auto took = std::chrono::steady_clock::now() - t0;
    // The timeout passed is 1 second. The lower bound leaves some slack for the clocks, and the
    // upper one lies below the 5 second default of Request, so the argument must have been used.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 4s);
    EXPECT_STREQ(reply, "") << "a failed request leaves no half reply";
    EXPECT_NE(err.find("---> zuskt: SSL_read error.\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("never"), std::string::npos) << "reply text is never logged";
}

TEST_F(ZusktTest, ClientRefusesServerOfAnotherCa)
{
    TempDir other;
    // Same leaf name and subject as the real box, in a folder of its own so that the trusted files
    // stay as they are. Only the signing CA differs, so only that can cause the refusal.
    Pki rogue(other.path, "Someone Else CA");
    rogue.IssueLeaf("box", "Zova box");
    PeerServer s;
    s.Start(other.path, {"secret"});
    char reply[64];
    testing::internal::CaptureStderr();
    EXPECT_EQ(Request(s, "password=1", reply, sizeof reply), -1);
    std::string err = testing::internal::GetCapturedStderr();
    s.thread.join();
    EXPECT_EQ(s.request, "") << "nothing is sent to an unverified server";
    EXPECT_NE(err.find("---> zuskt: SSL_connect error.\n"), std::string::npos) << err;
}

// A certificate of the trusted CA issued for another address is refused
// before the request is sent; one that names no address keeps the CA-only
// check (the box's address changes).
TEST_F(ZusktTest, ClientChecksTheAddressesTheCertificateNames)
{
    struct Row {
        std::vector<std::string> ipSans;
        int result;
    } rows[] = {
        {{}, 0},
        {{"127.0.0.1"}, 0},
        {{"10.9.9.9", "127.0.0.1"}, 0},
        {{"10.9.9.9"}, -1},
        {{"127.0.0.2", "::1"}, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ipSans.empty() ? std::string("no addresses") : r.ipSans[0]);
        // Replaces box.crt and box.key, which the server thread loads when it starts, so this has
        // to come before Start.
        pki->IssueLeaf("box", "Zova box", r.ipSans);
        PeerServer s;
        s.Start(dir.path, {"pong"});
        char reply[64];
        testing::internal::CaptureStderr();
        EXPECT_EQ(Request(s, "password=1", reply, sizeof reply), r.result);
        std::string err = testing::internal::GetCapturedStderr();
        s.thread.join();
        if (r.result == 0) {
            EXPECT_STREQ(reply, "pong");
        } else {
            EXPECT_EQ(s.request, "") << "nothing is sent to a server named for another address";
            EXPECT_NE(err.find("names other addresses than 127.0.0.1"), std::string::npos) << err;
        }
    }
}

TEST_F(ZusktTest, ClientWithoutCaFileTrustsNothing)
{
    // The system's default store is pointed at this test's CA, so a fallback
    // to it would trust the server.
    setenv("SSL_CERT_FILE", pki->caCert.c_str(), 1);
    for (const char* none : {"", static_cast<const char*>(nullptr)}) {
        zuskt_set_ca_file(none);
        PeerServer s;
        s.Start(dir.path, {"secret"});
        char reply[64];
        testing::internal::CaptureStderr();
        EXPECT_EQ(Request(s, "password=1", reply, sizeof reply), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("cannot load trust anchors: (no CA file)"), std::string::npos) << err;
        // The client gave up before connecting, so the server still sits in accept(). Closing this
        // plain connection at once makes its handshake fail, and Run ends with request empty.
        close(zutest::ConnectLoopback(s.port)); // ends the server's wait for a client
        s.thread.join();
        EXPECT_EQ(s.request, "");
        EXPECT_STREQ(reply, "");
    }
    // The variable belongs to the whole process and would reach later tests. The loop uses EXPECT
    // checks only, so a failed one does not skip this line.
    unsetenv("SSL_CERT_FILE");
}

TEST_F(ZusktTest, ClientFailsOnClosedPortAndBadArguments)
{
    int port = zutest::FreePort();
    char reply[64];
    EXPECT_EQ(zuskt_ssl_request("127.0.0.1", std::to_string(port).c_str(), 2, "x", reply, sizeof reply), -1);
    EXPECT_EQ(zuskt_ssl_request("not-an-ip", "12345", 2, "x", reply, sizeof reply), -1);
    EXPECT_EQ(zuskt_ssl_request("127.0.0.1", "12x", 2, "x", reply, sizeof reply), -1);
    EXPECT_EQ(zuskt_ssl_request("127.0.0.1", "1", 2, "x", reply, 1), -1);
}

// An OpenSSL client for the one-shot server: sends one request and reads
// the echo until it is complete or the server closes.
struct PeerClient {
    std::string sent, echo;
    std::string caFile;
    bool verified = false;
    void Run(int port, const std::string& request)
    {
        sent = request;
        int fd = -1;
        // The test starts this client before the server listens, so the connect is repeated until
        // the port opens. After 5 seconds Run gives up, with echo empty and verified false.
        zutest::WaitFor([&] { return (fd = zutest::ConnectLoopback(port)) >= 0; }, 5s);
        if (fd < 0)
            return;
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1) {
            verified = SSL_get_verify_result(ssl) == X509_V_OK;
            SSL_write(ssl, request.data(), (int)request.size());
            char buf[4096];
            int n;
            // The echo may arrive in several records. The length is tested first, so once all is
            // there no further read is made that would wait for the server to close.
            while (echo.size() < request.size() && (n = SSL_read(ssl, buf, sizeof buf)) > 0)
                echo.append(buf, (size_t)n);
        }
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        close(fd);
    }
};

TEST_F(ZusktTest, OneShotServerCutsRequestButEchoesAll)
{
    int port = zutest::FreePort();
    std::string req(300, 'r');
    req[0] = 'L';
    PeerClient c;
    c.caFile = pki->caCert;
    std::thread client([&] { c.Run(port, req); });
    char buf[256];
    memset(buf, 'Z', sizeof buf);
    int r = zuskt_ssl_server_once(port, 5, dir.file("box.crt").c_str(), dir.file("box.key").c_str(), buf,
                                  sizeof buf);
    client.join();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(std::string(buf), req.substr(0, 255));
    EXPECT_TRUE(c.verified);
    EXPECT_EQ(c.echo, req) << "the client gets all 300 characters back";
}

TEST_F(ZusktTest, OneShotServerTimeOuts)
{
    int port = zutest::FreePort();
    char buf[64];
    // No client at all.
    auto t0 = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_EQ(zuskt_ssl_server_once(port, 1, dir.file("box.crt").c_str(), dir.file("box.key").c_str(), buf,
                                    sizeof buf),
              0);
    std::string err = testing::internal::GetCapturedStderr();
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_NE(err.find("---> zuskt: timeout when accept client\n"), std::string::npos) << err;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 4s);

    // A client that connects and says nothing.
    std::atomic<bool> stop{false};
    // Connects but never starts TLS and holds the socket open until stop is set, so the server
    // meets silence and not a close. The 10 second bound lets the thread end in any case.
    std::thread silent([&] {
        int fd = -1;
        zutest::WaitFor([&] { return (fd = zutest::ConnectLoopback(port)) >= 0; }, 5s);
        zutest::WaitFor([&] { return stop.load(); }, 10s);
        close(fd);
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(zuskt_ssl_server_once(port, 1, dir.file("box.crt").c_str(), dir.file("box.key").c_str(), buf,
                                    sizeof buf),
              0);
    err = testing::internal::GetCapturedStderr();
    stop = true;
    silent.join();
    EXPECT_NE(err.find("---> zuskt: recv timeout\n"), std::string::npos) << err;
}

TEST_F(ZusktTest, OneShotServerWithoutKeysEndsAtOnce)
{
    char buf[64];
    testing::internal::CaptureStderr();
    EXPECT_EQ(zuskt_ssl_server_once(zutest::FreePort(), 5, dir.file("none.crt").c_str(),
                                    dir.file("box.key").c_str(), buf, sizeof buf),
              0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("SSL_CTX_use_certificate_file() return NULL. error!"), std::string::npos);
    EXPECT_NE(err.find("---> zuskt: ssl init error.\n"), std::string::npos);
    // Certificate and key of different pairs.
    pki->IssueLeaf("other", "other");
    testing::internal::CaptureStderr();
    // Each file loads by itself; it is the check that key and certificate belong together that
    // must fail. 0 is the result of a timeout too, so the log text tells the cases apart.
    EXPECT_EQ(zuskt_ssl_server_once(zutest::FreePort(), 5, dir.file("box.crt").c_str(),
                                    dir.file("other.key").c_str(), buf, sizeof buf),
              0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("---> zuskt: ssl init error.\n"), std::string::npos) << err;
}

TEST_F(ZusktTest, WritesToClosedPeerDoNotKillTheProcess)
{
    char reply[8];
    // Called for its side effect only: after it SIGPIPE no longer ends the process. With the
    // signal's default action the write below would kill the whole test program.
    zuskt_ssl_request("127.0.0.1", std::to_string(zutest::FreePort()).c_str(), 1, "x", reply, sizeof reply);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]);
    errno = 0;
    EXPECT_EQ(write(sv[0], "x", 1), -1); // would raise SIGPIPE by default
    EXPECT_EQ(errno, EPIPE);
    close(sv[0]);
}

TEST(ZusktReply, CompletenessTable)
{
    // Text that does not open with a brace or bracket is complete as it stands, blanks alone are
    // not, and a NUL completes even an open object. Otherwise the outermost bracket must close.
    // Brackets inside a string do not count, and an escaped quote does not end the string, so in
    // {"a": "\"}" the brace is still text.
    struct Row {
        std::string bytes;
        int complete;
    } rows[] = {
        {"", 0},
        {"  ", 0},
        {"ok", 1},
        {"{", 0},
        {"{}", 1},
        {"  {\"a\": \"}\"", 0},
        {"{\"a\": \"}\"}", 1},
        {"{\"a\": \"\\\"}\"", 0},
        {"{\"a\": \"\\\"}\"}", 1},
        {"[{\"a\":[1]}", 0},
        {"[{\"a\":[1]}]", 1},
        {std::string("{\"a\0", 4), 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(zuskt_reply_complete(r.bytes.data(), r.bytes.size()), r.complete) << r.bytes;
}

TEST(ZusktKeys, GeneratedPerInstallationAndKept)
{
    TempDir a, b;
    std::string cfgA = a.file("config"), cfgB = b.file("config");
    char crt[512], key[512];
    ASSERT_EQ(zuskt_prepare_server_keys(cfgA.c_str(), crt, sizeof crt, key, sizeof key), 0);
    EXPECT_EQ(std::string(crt), cfgA + "/vostrel.crt");
    EXPECT_EQ(std::string(key), cfgA + "/vostrel.key");
    struct stat st;
    ASSERT_EQ(stat(key, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string keyA = zutest::ReadFile(key), crtA = zutest::ReadFile(crt);
    EXPECT_NE(keyA.find("PRIVATE KEY"), std::string::npos);

    // A second start keeps the pair (and tightens a loosened mode).
    chmod(key, 0644);
    ASSERT_EQ(zuskt_prepare_server_keys(cfgA.c_str(), crt, sizeof crt, key, sizeof key), 0);
    EXPECT_EQ(zutest::ReadFile(key), keyA);
    EXPECT_EQ(zutest::ReadFile(crt), crtA);
    stat(key, &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another installation gets another key.
    char crt2[512], key2[512];
    ASSERT_EQ(zuskt_prepare_server_keys(cfgB.c_str(), crt2, sizeof crt2, key2, sizeof key2), 0);
    EXPECT_NE(zutest::ReadFile(key2), keyA);

    // A damaged key is replaced by a new pair that matches.
    zutest::WriteFile(key, "garbage");
    ASSERT_EQ(zuskt_prepare_server_keys(cfgA.c_str(), crt, sizeof crt, key, sizeof key), 0);
    EXPECT_NE(zutest::ReadFile(key), keyA);
    // The certificate is made anew with the key, since the old one holds the public half of the
    // old key and would not match.
    EXPECT_NE(zutest::ReadFile(crt), crtA);

    // The one-shot server runs on the generated pair.
    int port = zutest::FreePort();
    PeerClient c;
    c.caFile = crt; // self-signed: its own anchor
    std::thread client([&] { c.Run(port, "login_by_scan|u1"); });
    char buf[256];
    EXPECT_EQ(zuskt_ssl_server_once(port, 5, crt, key, buf, sizeof buf), 1);
    client.join();
    EXPECT_STREQ(buf, "login_by_scan|u1");
    EXPECT_EQ(c.echo, "login_by_scan|u1");

    char tiny[8];
    // The path ends in /vostrel.crt, 12 characters that 8 bytes cannot hold. The call is refused;
    // a cut path would name another file.
    EXPECT_EQ(zuskt_prepare_server_keys(cfgA.c_str(), tiny, sizeof tiny, key, sizeof key), -1);
}

} // namespace
