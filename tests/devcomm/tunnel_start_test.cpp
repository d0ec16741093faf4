// The tunnel start-up with the real library on its thread: the program's
// connection registers with the message server, a command goes out and the
// library's answer comes back through the reader and the dispatcher.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "TunnelStart.h"
#include "ZuCmd.h"
#include "zuconf.h"
#include "devcomm_support.h"
#include "test_support.h"

namespace {

// The process's standard error into a file while it lives (the library logs
// each command it reads there, in the order it reads them).
class StderrFile {
  public:
    StderrFile() : path_(testing::TempDir() + "tunnel_start_stderr.txt") {
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrFile() {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    std::string Text() const {
        std::ifstream in(path_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

  private:
    std::string path_;
    int saved_ = -1;
};

TEST(TunnelStart, CommandAndAnswerThroughTheMessageServer) {
    ASSERT_TRUE(zutest::InPrivateNetwork());
    devtest::PrivateHome home("[tunnel]\nsignal_host = sig.example.test\nstun_host = 127.0.0.9\n"
                              "relay_password = relay-secret\n");
    devtest::RecordingPort port;
    port.Register({ZU_WND_DEVICES_LIST}, {ZU_WND_DEVICES_LIST});
    zup2p_if_reset();
    StderrFile log;
    // Held as the program holds it until its window has painted: the start
    // returns at once, and what is sent meanwhile waits in its order.
    zunet_hold_load();
    ASSERT_EQ(zunet_start(), 0);
    EXPECT_EQ(zunet_message_port(), "5555");
    ASSERT_EQ(zunet_allow_receive_folder(home.root.c_str()), 0);
    ASSERT_EQ(zup2p_if_send_cmd("zup2p_cmd_force_tcp", ""), 0);
    ASSERT_EQ(zup2p_if_send_cmd("zup2p_cmd_reliable", ""), 0);
    ASSERT_EQ(zup2p_if_send_cmd("zup2p_cmd_status", ""), 0);
    EXPECT_EQ(log.Text().find("zumsg: started"), std::string::npos);  // nothing loaded or started yet
    zunet_release_load();
    ASSERT_TRUE(zutest::WaitFor([&] { return !port.Messages(WM_USER + 1).empty(); }, std::chrono::seconds(10)));
    std::string text = log.Text();
    size_t reg = text.find("command zup2p_cmd_xxx"), tcp = text.find("command zup2p_cmd_force_tcp"),
           rel = text.find("command zup2p_cmd_reliable"), status = text.find("command zup2p_cmd_status");
    ASSERT_NE(status, std::string::npos) << text;
    EXPECT_TRUE(reg < tcp && tcp < rel && rel < status) << text;
    EXPECT_EQ(text.find("write error"), std::string::npos) << text;
    EXPECT_EQ(port.Messages(WM_USER + 1)[0].wParam, 0u);  // not alive: connecting
    EXPECT_EQ(zup2p_if_tunnel_state(), "zup2p_cmd_alive_none");
    // The library got the servers of the settings, and the defaults of the
    // keys the user left out.
    const ZuServers* servers = zup2p_servers();
    EXPECT_STREQ(servers->signalHost, "sig.example.test");
    EXPECT_STREQ(servers->stunHost, "127.0.0.9");
    EXPECT_STREQ(servers->relayUser, "zu001");
    EXPECT_STREQ(servers->relayPassword, "relay-secret");
    EXPECT_STREQ(servers->caFile, "ca.zup2p");
    // A second start changes nothing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(zunet_start(), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("already started"), std::string::npos);
}

}  // namespace
