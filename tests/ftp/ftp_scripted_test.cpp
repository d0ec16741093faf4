// The client against a scripted FTP server that gives the replies a real
// server won't: refused AUTH TLS, 550 to MKD, multi-line and over-long
// replies, a PASV reply naming another host.  The server keeps a transcript
// of every command line it received.
#include "FtpJob.h"
#include "FtpLib.h"
#include "FtpTestSupport.h"
#include "TransferStatus.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

    void Session(int c) {
        sendAll(c, reply("", "220 scripted\r\n"));
        std::string buf;
        int dataListen = -1;
        char tmp[4096];
        for (;;) {
            size_t nl;
            while ((nl = buf.find("\r\n")) == std::string::npos) {
                ssize_t n = recv(c, tmp, sizeof(tmp), 0);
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
            if (verb == "PASV") {
                dataListen = listenOn(0);
                struct sockaddr_in sin;
                socklen_t l = sizeof(sin);
                getsockname(dataListen, reinterpret_cast<struct sockaddr*>(&sin), &l);
                unsigned p = ntohs(sin.sin_port);
                sendAll(c, "227 Entering Passive Mode (" + pasvAddress + "," + std::to_string(p / 256) +
                               "," + std::to_string(p % 256) + ")\r\n");
            } else if (verb == "RETR" && dataListen >= 0) {
                sendAll(c, "150 here it comes\r\n");
                int d = accept(dataListen, nullptr, nullptr);
                close(dataListen);
                dataListen = -1;
                sendAll(d, fileData);
                close(d);
                sendAll(c, "226 done\r\n");
            } else if (verb == "SIZE") {
                sendAll(c, reply(verb, "213 " + std::to_string(fileData.size()) + "\r\n"));
            } else if (verb == "QUIT") {
                sendAll(c, "221 bye\r\n");
                return;
            } else {
                sendAll(c, reply(verb, "200 ok\r\n"));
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
