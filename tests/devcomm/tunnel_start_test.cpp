// The tunnel start-up with the real library on its thread: the program's
// connection registers with the message server, a command goes out and the
// library's answer comes back through the reader and the dispatcher.
#include <gtest/gtest.h>

#include "TunnelStart.h"
#include "ZuCmd.h"
#include "zuconf.h"
#include "devcomm_support.h"
#include "test_support.h"

namespace {

TEST(TunnelStart, CommandAndAnswerThroughTheMessageServer) {
    ASSERT_TRUE(zutest::InPrivateNetwork());
    devtest::PrivateHome home("[tunnel]\nsignal_host = sig.example.test\nstun_host = 127.0.0.9\n"
                              "relay_password = relay-secret\n");
    devtest::RecordingPort port;
    port.Register({ZU_WND_DEVICES_LIST}, {ZU_WND_DEVICES_LIST});
    zup2p_if_reset();
    ASSERT_EQ(zunet_start(), 0);
    EXPECT_EQ(zunet_message_port(), "5555");
    ASSERT_EQ(zup2p_if_send_cmd("zup2p_cmd_status", ""), 0);
    ASSERT_TRUE(zutest::WaitFor([&] { return !port.Messages(WM_USER + 1).empty(); }, std::chrono::seconds(10)));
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
