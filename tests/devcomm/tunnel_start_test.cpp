// The tunnel start-up with the real library on its thread: the program's
// connection registers with the message server, a command goes out and the
// library's answer comes back through the reader and the dispatcher.
#include <gtest/gtest.h>

#include "TunnelStart.h"
#include "ZuCmd.h"
#include "devcomm_support.h"
#include "test_support.h"

namespace {

TEST(TunnelStart, CommandAndAnswerThroughTheMessageServer) {
    ASSERT_TRUE(zutest::InPrivateNetwork());
    devtest::PrivateHome home;
    devtest::RecordingPort port;
    port.Register({ZU_WND_DEVICES_LIST}, {ZU_WND_DEVICES_LIST});
    zup2p_if_reset();
    ASSERT_EQ(zunet_start(), 0);
    EXPECT_EQ(zunet_message_port(), "5555");
    ASSERT_EQ(zup2p_if_send_cmd("zup2p_cmd_status", ""), 0);
    ASSERT_TRUE(zutest::WaitFor([&] { return !port.Messages(WM_USER + 1).empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(port.Messages(WM_USER + 1)[0].wParam, 0u);  // not alive: connecting
    EXPECT_EQ(zup2p_if_tunnel_state(), "zup2p_cmd_alive_none");
    // A second start changes nothing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(zunet_start(), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("already started"), std::string::npos);
}

}  // namespace
