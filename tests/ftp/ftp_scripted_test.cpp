// The client against a scripted FTP server that gives the replies a real
// server won't: refused AUTH TLS, 550 to MKD, multi-line and over-long
// replies, a PASV reply naming another host, a refusal after the data of a
// transfer, no MDTM.  The server keeps a transcript of every command line it
// received; with a certificate it takes AUTH TLS on the control channel.
#include "FtpJob.h"
#include "FtpLib.h"
#include "FtpTestSupport.h"
#include "TransferStatus.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace ftptest;

namespace {

class ScriptedFtpd {
public:
    std::string pasvAddress = "127,0,0,1";  // what PASV names (set before use)
    std::string fileData;                  // served by RETR (set before use)
    size_t retrCut = std::string::npos;    // RETR sends at most this many bytes
    std::string retrFinal = "226 done\r\n"; // reply after the data of RETR
    std::string storFinal = "226 done\r\n"; // reply after the data of STOR
    std::string tlsPem;                     // key and certificate: AUTH TLS is taken

    // What the last STOR received.
    std::string Stored() {
        std::lock_guard<std::mutex> lk(lock_);
        return stored_;
    }

    // The reply to a command verb (the first word); "" is the greeting.  A
    // reply is sent as it stands (it carries its own line ends).
    void Reply(const std::string& verb, const std::string& text) {
        std::lock_guard<std::mutex> lk(lock_);
        replies_[verb] = text;
    }

    ScriptedFtpd() {
        Reply("USER", "331 pw please\r\n");
        Reply("PASS", "230 in\r\n");
        listen_ = listenOn(21);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedFtpd() {
        stop_ = true;
        shutdown(listen_, SHUT_RDWR);
        close(listen_);
        thread_.join();
    }
    std::vector<std::string> Transcript() {
        std::lock_guard<std::mutex> lk(lock_);
        return transcript_;
    }
    int Connections() const { return connections_.load(); }
    bool Received(const std::string& verb) {
        for (const auto& l : Transcript())
            if (l.compare(0, verb.size(), verb) == 0) return true;
        return false;
    }

private:
    int listen_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex lock_;
    std::map<std::string, std::string> replies_;
    std::vector<std::string> transcript_;
    std::string stored_;

    // The control connection, plain or (after AUTH TLS) through TLS.
    struct Control {
        int fd;
        SSL* ssl = nullptr;
        void Send(const std::string& t) {
            if (ssl) {
                if (!t.empty()) SSL_write(ssl, t.data(), static_cast<int>(t.size()));
            } else {
                sendAll(fd, t);
            }
        }
        ssize_t Recv(char* buf, size_t n) {
            return ssl ? SSL_read(ssl, buf, static_cast<int>(n)) : recv(fd, buf, n, 0);
        }
    };

    static int listenOn(int port) {
        int s = zutest::ListenLoopback(port);
        if (s < 0) abort();
        return s;
    }
    static void sendAll(int s, const std::string& t) {
        size_t done = 0;
        while (done < t.size()) {
            ssize_t n = send(s, t.data() + done, t.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    std::string reply(const std::string& verb, const std::string& dflt) {
        std::lock_guard<std::mutex> lk(lock_);
        auto it = replies_.find(verb);
        return it != replies_.end() ? it->second : dflt;
    }

    void Serve() {
        while (!stop_) {
            int c = accept(listen_, nullptr, nullptr);
            if (c < 0) return;
            ++connections_;
            Session(c);
            close(c);
        }
    }

    void Session(int fd) {
        Control c{fd};
        SSL_CTX* ctx = nullptr;
        Dialogue(c, &ctx);
        if (c.ssl) SSL_free(c.ssl);
        if (ctx) SSL_CTX_free(ctx);
    }

    // Accepts the data connection of a transfer on the passive port.
    static int acceptData(int* dataListen) {
        int d = accept(*dataListen, nullptr, nullptr);
        close(*dataListen);
        *dataListen = -1;
        return d;
    }

    void Dialogue(Control& c, SSL_CTX** ctx) {
        c.Send(reply("", "220 scripted\r\n"));
        std::string buf;
        int dataListen = -1;
        unsigned long long rest = 0;
        char tmp[4096];
        for (;;) {
            size_t nl;
            while ((nl = buf.find("\r\n")) == std::string::npos) {
                ssize_t n = c.Recv(tmp, sizeof(tmp));
                if (n <= 0) {
                    if (dataListen >= 0) close(dataListen);
                    return;
                }
                buf.append(tmp, static_cast<size_t>(n));
            }
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 2);
            {
                std::lock_guard<std::mutex> lk(lock_);
                transcript_.push_back(line);
            }
            std::string verb = line.substr(0, line.find(' '));
            if (verb == "AUTH" && !tlsPem.empty()) {
                c.Send("234 go ahead\r\n");
                *ctx = SSL_CTX_new(TLS_server_method());
                SSL_CTX_use_certificate_file(*ctx, tlsPem.c_str(), SSL_FILETYPE_PEM);
                SSL_CTX_use_PrivateKey_file(*ctx, tlsPem.c_str(), SSL_FILETYPE_PEM);
                c.ssl = SSL_new(*ctx);
                SSL_set_fd(c.ssl, c.fd);
                if (SSL_accept(c.ssl) != 1) return;
            } else if (verb == "PASV") {
                dataListen = listenOn(0);
                struct sockaddr_in sin;
                socklen_t l = sizeof(sin);
                getsockname(dataListen, reinterpret_cast<struct sockaddr*>(&sin), &l);
                unsigned p = ntohs(sin.sin_port);
                c.Send("227 Entering Passive Mode (" + pasvAddress + "," + std::to_string(p / 256) +
                       "," + std::to_string(p % 256) + ")\r\n");
            } else if (verb == "REST") {
                rest = std::stoull(line.substr(5));
                c.Send("350 restarting\r\n");
            } else if (verb == "RETR" && dataListen >= 0) {
                c.Send("150 here it comes\r\n");
                int d = acceptData(&dataListen);
                std::string part = rest < fileData.size() ? fileData.substr(rest) : std::string();
                rest = 0;
                if (retrCut < part.size()) part.resize(retrCut);
                sendAll(d, part);
                close(d);
                c.Send(retrFinal);
            } else if (verb == "STOR" && dataListen >= 0) {
                c.Send("150 send it\r\n");
                int d = acceptData(&dataListen);
                std::string got;
                ssize_t n;
                while ((n = recv(d, tmp, sizeof(tmp), 0)) > 0) got.append(tmp, static_cast<size_t>(n));
                close(d);
                {
                    std::lock_guard<std::mutex> lk(lock_);
                    stored_ = got;
                }
                c.Send(storFinal);
            } else if (verb == "SIZE") {
                c.Send(reply(verb, "213 " + std::to_string(fileData.size()) + "\r\n"));
            } else if (verb == "QUIT") {
                c.Send("221 bye\r\n");
                return;
            } else {
                c.Send(reply(verb, "200 ok\r\n"));
            }
        }
    }
};

class FtpScriptedTest : public ::testing::Test {
protected:
    TempDir tmp;
    void SetUp() override {
        probe().Reset();
        InstallEnvironment("pw", "");
    }
    static void Login(ftplib& c) {
        ASSERT_EQ(1, c.Connect("127.0.0.1:21"));
        ASSERT_EQ(1, c.Login("ftp", "pw")) << c.LastResponse();
    }
};

TEST_F(FtpScriptedTest, Reply550ToMkdirCountsAsSuccessOtherRefusalsDoNot) {
    ScriptedFtpd srv;
    srv.Reply("MKD", "550 exists\r\n");
    ftplib c;
    Login(c);
    EXPECT_EQ(1, c.Mkdir("/sda1/Ftp/u1/MyFiles/Old"));
    srv.Reply("MKD", "553 not allowed\r\n");
    EXPECT_EQ(0, c.Mkdir("/sda1/Ftp/u1/MyFiles/Bad"));
}

// A refused AUTH TLS: 50x stops at once, 4xx is retried; no login is ever
// sent in the clear.
struct AuthCase {
    const char* reply;
    int jobConnections;
    int mkdirConnections;
    int accepted;
};

class FtpAuthTest : public FtpScriptedTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(FtpAuthTest, RefusedAuthTlsNeverFallsBackToClear) {
    const AuthCase& ac = GetParam();
    ScriptedFtpd srv;
    srv.Reply("AUTH", ac.reply);
    ftplib c;
    ASSERT_EQ(1, c.Connect("127.0.0.1:21"));
    EXPECT_EQ(0, c.NegotiateEncryption());
    EXPECT_EQ(ac.accepted, c.AuthTlsAccepted());
    c.Quit();
    int before = srv.Connections();

    EXPECT_EQ(0, ftp_run_job(0, "/sda1/Ftp/u1/MyFiles/a", (tmp.path + "/a").c_str(), false));
    EXPECT_EQ(ac.jobConnections, srv.Connections() - before);
    auto lines = probe().Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("zup2p_cmd_file_status|a|0|zup2p_cmd_file_error|0.0|0|0.00", lines[0]);

    before = srv.Connections();
    EXPECT_EQ(0, ftplib::MkdirOnNas("/sda1/Ftp/u1/MyFiles/D"));
    EXPECT_EQ(ac.mkdirConnections, srv.Connections() - before);
    EXPECT_FALSE(srv.Received("USER"));
    EXPECT_FALSE(srv.Received("PASS"));
    EXPECT_FALSE(srv.Received("MKD"));
}

INSTANTIATE_TEST_SUITE_P(Replies, FtpAuthTest,
                         ::testing::Values(AuthCase{"502 no TLS here\r\n", 1, 1, 0},
                                           AuthCase{"504 no such mechanism\r\n", 1, 1, 0},
                                           AuthCase{"431 try later\r\n", 3, 4, 1}));

TEST_F(FtpScriptedTest, MultiLineRepliesAreReadToTheirLastLine) {
    ScriptedFtpd srv;
    srv.Reply("", "220-welcome\r\n220-to the box\r\n220 ready\r\n");
    srv.Reply("USER", "331 pw please\r\n");
    srv.Reply("PASS", "230-line one\r\n230-line two\r\n 230 not the end\r\n230 logged in\r\n");
    srv.Reply("PWD", "257 \"/sda1/Ftp\" is current\r\n");
    ftplib c;
    Login(c);
    EXPECT_STREQ("230 logged in\n", c.LastResponse());
    char pwd[64];
    ASSERT_EQ(1, c.Pwd(pwd, sizeof(pwd)));
    EXPECT_STREQ("/sda1/Ftp", pwd);
}

TEST_F(FtpScriptedTest, OverLongReplyLineDoesNotShiftLaterReplies) {
    ScriptedFtpd srv;
    srv.Reply("", "220 " + std::string(3000, 'x') + "\r\n");
    srv.Reply("USER", "331 " + std::string(700, 'y') + "\r\n");
    srv.Reply("PASS", "230 in\r\n");
    srv.Reply("SYST", "215 UNIX Type: L8\r\n");
    ftplib c;
    ASSERT_EQ(1, c.Connect("127.0.0.1:21"));
    EXPECT_EQ(511u, strlen(c.LastResponse()));
    ASSERT_EQ(1, c.Login("ftp", "pw")) << c.LastResponse();
    EXPECT_STREQ("230 in\n", c.LastResponse());
    char sys[32];
    ASSERT_EQ(1, c.SysType(sys, sizeof(sys)));
    EXPECT_STREQ("UNIX", sys);
}

TEST_F(FtpScriptedTest, ShortReplyLinesGiveEmptyTextsNotOlderReplies) {
    ScriptedFtpd srv;
    srv.Reply("", "220 " + std::string(300, 'x') + "\r\n");
    srv.Reply("USER", "331 pw please\r\n");
    srv.Reply("PASS", "230 in\r\n");
    srv.Reply("SYST", "2\r\n");
    srv.Reply("MDTM", "21\r\n");
    ftplib c;
    Login(c);
    char sys[32] = "before", date[32] = "before";
    ASSERT_EQ(1, c.SysType(sys, sizeof(sys)));
    EXPECT_STREQ("", sys);
    ASSERT_EQ(1, c.ModDate("a.mp4", date, sizeof(date)));
    EXPECT_STREQ("", date);
}

TEST_F(FtpScriptedTest, DataConnectionGoesToTheControlPeerWhateverPasvNames) {
    ScriptedFtpd srv;
    srv.pasvAddress = "192,0,2,77";  // not reachable from this namespace
    srv.fileData = RandomBytes(50000, 21);
    ftplib c;
    Login(c);
    const std::string out = tmp.path + "/pasv.bin";
    ASSERT_EQ(1, c.Get(out.c_str(), "/sda1/Ftp/u1/MyFiles/pasv.bin", ftplib::image)) << c.LastResponse();
    EXPECT_TRUE(srv.fileData == ReadFile(out));
}

// Every byte moved is not yet success: only the server's 226 after the data
// says that it took the file (an upload refused for space, a download the
// server could not finish reading).
TEST_F(FtpScriptedTest, TransferSucceedsOnlyWithTheFinal226) {
    struct Row {
        bool upload;
        const char* final;
        int ok;
    } rows[] = {
        {true, "226 Transfer complete\r\n", 1},
        {true, "552 Storage exceeded\r\n", 0},
        {true, "451 Local error in processing\r\n", 0},
        {true, "426 Connection closed; transfer aborted\r\n", 0},
        {true, "250 ok?\r\n", 0},
        {false, "226 Transfer complete\r\n", 1},
        {false, "451 Read error\r\n", 0},
        {false, "426 Connection closed; transfer aborted\r\n", 0},
    };
    const std::string data = RandomBytes(70000, 5);
    const std::string local = tmp.path + "/f.bin";
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.upload ? "upload, " : "download, ") + r.final);
        ScriptedFtpd srv;
        srv.fileData = data;
        srv.storFinal = srv.retrFinal = r.final;
        ftplib c;
        Login(c);
        if (r.upload) {
            WriteFile(local, data);
            EXPECT_EQ(r.ok, c.Put(local.c_str(), "/sda1/Ftp/u1/MyFiles/f.bin", ftplib::image));
            EXPECT_TRUE(srv.Stored() == data) << "every byte was sent either way";
        } else {
            unlink(local.c_str());
            EXPECT_EQ(r.ok, c.Get(local.c_str(), "/sda1/Ftp/u1/MyFiles/f.bin", ftplib::image));
            EXPECT_TRUE(ReadFile(local) == data) << "every byte arrived either way";
        }
    }
}

// Whole jobs need TLS on the control channel: the server takes AUTH TLS
// with a certificate of pki and the client trusts pki's CA.
void UseTls(ScriptedFtpd& srv, const TestPki& pki) {
    srv.tlsPem = pki.serverPem;
    InstallEnvironment("pw", pki.caFile);
}

const char kRemote[] = "/sda1/Ftp/u1/MyFiles/f.bin";

TEST_F(FtpScriptedTest, UploadJobRefusedAfterItsDataEndsWithTheErrorLine) {
    struct Row {
        const char* final;
        int ok;
        const char* state;
    } rows[] = {
        {"226 Transfer complete\r\n", 1, "zup2p_cmd_file_success"},
        {"552 Storage exceeded\r\n", 0, "zup2p_cmd_file_error"},
    };
    TestPki pki(tmp.path);
    const std::string local = tmp.path + "/f.bin";
    WriteFile(local, RandomBytes(30000, 9));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.final);
        probe().Reset();
        ScriptedFtpd srv;
        UseTls(srv, pki);
        srv.storFinal = r.final;
        EXPECT_EQ(r.ok, ftp_run_job(1, kRemote, local.c_str(), false));
        EXPECT_TRUE(srv.Received("PASS"));
        auto finals = FinalLines(probe().Lines());
        ASSERT_EQ(1u, finals.size());
        EXPECT_NE(std::string::npos, finals[0].find(std::string("|") + r.state + "|")) << finals[0];
    }
}

// A ".part" belongs to one version of the remote file: same size and same
// modification time.  A box that gives no time cannot show that the file is
// unchanged, so the download starts again instead of continuing the part;
// a part holding every byte that the server never confirmed is fetched again
// too, never taken as the file.
TEST_F(FtpScriptedTest, PartIsResumedOnlyWhenItsVersionIsKnown) {
    struct Row {
        const char* mdtm;
        size_t cut;      // the first job's RETR ends after this many bytes
        bool changed;    // the remote file changes (same size) between the jobs
        bool resumed;    // the second job sends REST with the part's size
    } rows[] = {
        {"550 not available\r\n", 40000, true, false},
        {"550 not available\r\n", 40000, false, false},
        {"213 20240101120000\r\n", 40000, false, true},
        {"213 20240101120000\r\n", std::string::npos, false, false},  // all bytes, then 426
    };
    TestPki pki(tmp.path);
    const std::string v1 = RandomBytes(100000, 1), v2 = RandomBytes(100000, 2);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.mdtm) + (r.changed ? " changed" : " same") + " cut " + (r.cut == std::string::npos ? std::string("none") : std::to_string(r.cut)));
        const std::string local = tmp.path + "/f.bin";
        unlink(local.c_str());
        ScriptedFtpd srv;
        UseTls(srv, pki);
        srv.Reply("MDTM", r.mdtm);
        srv.fileData = v1;
        srv.retrCut = r.cut;
        srv.retrFinal = "426 Connection closed; transfer aborted\r\n";
        EXPECT_EQ(0, ftp_run_job(0, kRemote, local.c_str(), false));
        const size_t partSize = ReadFile(local + ".part").size();
        ASSERT_EQ(std::min(r.cut, v1.size()), partSize);
        const auto first = srv.Transcript().size();

        srv.fileData = r.changed ? v2 : v1;
        srv.retrCut = std::string::npos;
        srv.retrFinal = "226 Transfer complete\r\n";
        EXPECT_EQ(1, ftp_run_job(0, kRemote, local.c_str(), false));
        EXPECT_TRUE(ReadFile(local) == srv.fileData) << "the file is one version, never a mix";
        const auto t = srv.Transcript();
        auto sent = [&](const std::string& line) { return std::find(t.begin() + first, t.end(), line) != t.end(); };
        EXPECT_EQ(r.resumed, sent("REST " + std::to_string(partSize)));
        EXPECT_TRUE(sent(std::string("RETR ") + kRemote)) << "the data comes from the server again";
        EXPECT_FALSE(Exists(local + ".part"));
        EXPECT_FALSE(Exists(local + ".part.info"));
    }
}

// Links planted where the job writes (its ".part", ".part.info", the file
// itself) are never written through: the file outside stays as it was.
TEST_F(FtpScriptedTest, DownloadNeverWritesThroughPlantedLinks) {
    TestPki pki(tmp.path);
    const std::string outside = tmp.path + "/outside";
    const std::string local = tmp.path + "/f.bin";
    struct Row {
        const char* linkName;   // below local's name
        bool resumable;         // a matching ".part.info" waits next to it
    } rows[] = {{".part", false}, {".part", true}, {".part.info", false}, {"", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("link at f.bin") + r.linkName);
        for (const char* n : {"", ".part", ".part.info"}) unlink((local + n).c_str());
        WriteFile(outside, "keep me");
        ASSERT_EQ(0, symlink(outside.c_str(), (local + r.linkName).c_str()));
        if (r.resumable) WriteFile(local + ".part.info", "7 1704110400\n");
        ScriptedFtpd srv;
        UseTls(srv, pki);
        srv.Reply("MDTM", "213 20240101120000\r\n");
        srv.fileData = RandomBytes(50000, 3);
        EXPECT_EQ(1, ftp_run_job(0, kRemote, local.c_str(), false));
        EXPECT_EQ("keep me", ReadFile(outside));
        EXPECT_TRUE(ReadFile(local) == srv.fileData);
        EXPECT_FALSE(srv.Received("REST"));
        struct stat st;
        ASSERT_EQ(0, lstat(local.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
}

// FTPS checks the box's identity as far as its certificate states one: a
// certificate of the trusted CA that names other addresses gets no login.
TEST_F(FtpScriptedTest, FtpsCertificateNamingAnotherAddressGetsNoPassword) {
    struct Row {
        std::vector<std::string> ipSans;
        int ok;
    } rows[] = {
        {{}, 1},
        {{"127.0.0.1"}, 1},
        {{"10.9.9.9", "127.0.0.1"}, 1},
        {{"10.9.9.9"}, 0},
    };
    const std::string local = tmp.path + "/f.bin";
    WriteFile(local, "data");
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ipSans.empty() ? std::string("no addresses") : r.ipSans[0]);
        TestPki pki(tmp.path, "ca" + std::to_string(n++), r.ipSans);
        ScriptedFtpd srv;
        UseTls(srv, pki);
        EXPECT_EQ(r.ok, ftp_run_job(1, kRemote, local.c_str(), false));
        EXPECT_EQ(r.ok == 1, srv.Received("USER"));
        EXPECT_EQ(r.ok == 1, srv.Received("PASS"));
    }
}

TEST_F(FtpScriptedTest, CommandsWithLineEndsOrTooLongAreRefusedUnsent) {
    ScriptedFtpd srv;
    srv.Reply("CWD", "250 ok\r\n");
    ftplib c;
    Login(c);
    EXPECT_EQ(0, c.Chdir("a\r\nDELE b"));
    EXPECT_EQ(0, c.Delete("x\nRMD y"));
    EXPECT_EQ(0, c.Rename("a", "b\rDELE c"));
    EXPECT_EQ(0, c.Login("ftp\r\nDELE z", "pw"));
    EXPECT_EQ(0, c.Chdir(std::string(506, 'p').c_str()));
    EXPECT_EQ(1, c.Chdir(std::string(505, 'p').c_str()));
    c.Quit();
    for (const auto& l : srv.Transcript()) {
        EXPECT_EQ(std::string::npos, l.find_first_of("\r\n")) << l;
        EXPECT_NE(0, l.compare(0, 4, "DELE")) << l;
        EXPECT_NE(0, l.compare(0, 3, "RMD")) << l;
        EXPECT_NE(0, l.compare(0, 4, "RNFR")) << l;
    }
    const auto t = srv.Transcript();
    EXPECT_EQ(1, std::count_if(t.begin(), t.end(), [](const std::string& l) { return l.rfind("CWD ", 0) == 0; }));
}

TEST_F(FtpScriptedTest, UnreachableBoxEndsWithOneErrorLine) {
    // Nothing listens on port 21 in this namespace.
    EXPECT_EQ(0, ftp_run_job(1, "/sda1/Ftp/u1/MyFiles/x", (tmp.path + "/x").c_str(), false));
    auto lines = probe().Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("zup2p_cmd_file_status|x|0|zup2p_cmd_file_error|0.0|0|0.00", lines[0]);
}

}  // namespace
