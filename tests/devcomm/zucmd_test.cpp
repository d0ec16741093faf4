// The tunnel command layer: the receive dispatcher, status lines, alive
// notices, login and the resend of the pending command, with a recording
// window port and a recording message-server writer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "DataPaths.h"
#include "DeviceRequestsPrivate.h"
#include "LanRouting.h"
#include "TransferStatus.h"
#include "ZuCmd.h"
#include "devcomm_support.h"

namespace {

using devtest::Sent;

std::vector<std::string> g_requests;
// Keeps only the builder's name, which is enough for the tests to count and identify requests, and
// drops the second argument.
void Capture(const char* builder, const char*) { g_requests.push_back(builder); }

// The command layer keeps its state for the whole process, so the fixture resets it before each
// test and then sets up the windows, the identity and the recorders. Tests feed text in through
// the receive or alive functions and read the effects from port (window messages), writes
// (commands to the message server) and g_requests.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        zup2p_if_reset();
        zuutilcpp_discovery_reset();
        g_requests.clear();
        zureq_set_sink(Capture);
        // The first list holds the windows that exist, the second those that are visible. Some
        // replies depend on visibility, so tests register again to change either one.
        port.Register({ZU_WND_MAIN, ZU_WND_DEVICES_LIST, ZU_WND_DOWNLOAD, ZU_WND_UPLOAD, ZU_WND_BT_SETTING,
                       ZU_WND_MAIN_SETTING},
                      {ZU_WND_MAIN, ZU_WND_DEVICES_LIST});
        // These values come back in the expected commands: the first is appended to the room
        // command, the other three are joined by bars in the login command.
        zup2p_if_set_idevice("ZV000001", "alice", "alice-pass", "alice@example.com");
        // Drops anything written during the set-up, so that a test sees only its own commands.
        writes.Take();
    }
    // The sink is process-wide as well, so it is taken out again after each test.
    void TearDown() override { zureq_set_sink(nullptr); }
    // Takes the recorded messages, which empties the record, and returns their numbers relative to
    // WM_USER: 13 stands for WM_USER + 13. Calling it twice therefore shows only what came in
    // between.
    std::vector<UINT> Msgs() {
        std::vector<UINT> out;
        for (const auto& s : port.Take()) out.push_back(s.msg - WM_USER);
        return out;
    }
    devtest::PrivateHome home;
    devtest::RecordingPort port;
    devtest::WriteLog writes;
};

// Routing must look at the member names of the parsed object and not search the text. In the
// second row "check_user_login" is only part of a file name and in the fourth "hdd_status" is, so
// neither may steer the reply. An unknown member or text that is not JSON reaches no window.
TEST_F(Dispatcher, JsonRepliesAreRoutedByTheirMembers) {
    struct Case {
        const char* reply;
        std::vector<UINT> msgs;
    } cases[] = {
        {R"({"rename_file":"success","hdd_status":"ok"})", {13}},
        {R"({"rename_file":"success","file_name":"check_user_login.txt"})", {8}},
        {R"({"unknown_reply":"check_user_login"})", {}},
        {R"({"file_name":"hdd_status.txt","delete_files":"success"})", {8}},
        {"not json with rename_file", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        zup2p_if_on_receive(c.reply);
        EXPECT_EQ(Msgs(), c.msgs);
    }
    zup2p_if_on_receive(R"({"check_user_login":"success"})");
    auto sent = port.Messages(WM_USER + 8);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, R"({"check_user_login":"success"})");
}

TEST_F(Dispatcher, RepliesWithTheBoxPasswordsAreNotLoggedInTheClear) {
    const char* reply = R"({"get_storage_info":"success","hard_disk_space":"1","ftp_passwd":"ftp-secret-9",)"
                        R"("samba_passwd":"smb-secret-9","ftp_enabled":"1"})";
    // Both streams are captured because a password on either one would count as logged.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    zup2p_if_on_receive(reply);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    for (const std::string& log : {err, out}) {
        EXPECT_EQ(log.find("ftp-secret-9"), std::string::npos) << log;
        EXPECT_EQ(log.find("smb-secret-9"), std::string::npos) << log;
    }
    // The reply must still be logged with its other members, so dropping the whole line would not
    // pass.
    EXPECT_NE(err.find("hard_disk_space"), std::string::npos);
    // The main window still gets the whole reply.
    auto sent = port.Messages(WM_USER + 8);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, reply);
}

TEST_F(Dispatcher, AliveNoticesTellTheWindowsOncePerChange) {
    // The return value is 1 when the notice changed the state and 0 when it did not. The text
    // after the bar differs in the second call, yet it is no change, so the windows hear nothing.
    EXPECT_EQ(zup2p_if_on_alive("zup2p_cmd_alive|hello"), 1);
    EXPECT_EQ(Msgs(), (std::vector<UINT>{1, 1, 1}));
    EXPECT_EQ(zup2p_if_on_alive("zup2p_cmd_alive|again"), 0);
    EXPECT_TRUE(Msgs().empty());
    zup2p_if_on_receive("zup2p_cmd_alive_checking");
    auto sent = port.Take();
    ASSERT_EQ(sent.size(), 3u);
    // Checking counts as not alive, so wParam goes back to 0.
    EXPECT_EQ(sent[0].wParam, 0u);
    // The discovery's text when the box left the LAN: alive.
    zup2p_if_on_alive("zup2p_cmd_alive_none|0|zup2p_cmd_alive");
    EXPECT_EQ(zup2p_if_tunnel_state(), "zup2p_cmd_alive");
    sent = port.Take();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].wParam, 1u);
    EXPECT_TRUE(zup2p_if_is_alive());
}

TEST_F(Dispatcher, StatusLinesUpdateTheTransferAndNotify) {
    // Split at each bar, this line gives eight pieces where a plain one gives seven. The surplus
    // piece belongs to the name, and the percentage must still read 50.00.
    zup2p_if_on_receive("zup2p_cmd_file_status|a|b.txt|10|zup2p_cmd_file_receiving|50.00|2|1.50");
    EXPECT_EQ(zup2p_if_get_file_name(), "a|b.txt");  // a "|" in the name shifts nothing
    EXPECT_FLOAT_EQ(zup2p_if_get_percent(), 50.0f);
    EXPECT_TRUE(zup2p_if_file_is_busy());
    auto sent = port.Take();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].msg, WM_USER + 6u);
    EXPECT_EQ(sent[1].msg, WM_USER + 7u);
    EXPECT_EQ(sent[2].msg, WM_USER + 17u);
    EXPECT_EQ(sent[3].msg, WM_USER + 9u);
    EXPECT_EQ(sent[3].text, "a|b.txt");
    zup2p_if_on_receive("zup2p_cmd_file_status|x|1|zup2p_cmd_file_success|100.00|1");  // six fields
    EXPECT_TRUE(Msgs().empty());
    // A line with too few fields is dropped whole: the earlier transfer keeps its name and no
    // window is told.
    EXPECT_EQ(zup2p_if_get_file_name(), "a|b.txt");
    // The status of this particular file updates the transfer, which then reads as done, but it is
    // kept from the windows.
    zup2p_if_on_receive("zup2p_cmd_file_status|vostrel_cmd_resualt.txt|1|zup2p_cmd_file_success|100.00|1|0.00");
    EXPECT_TRUE(Msgs().empty());
    EXPECT_TRUE(zup2p_if_file_is_done());
}

// A command the server refuses for want of a login has to go out again afterwards. The room
// command is written, the login request makes the program send its credentials, and the success
// sends the room command a second time.
TEST_F(Dispatcher, LoginSuccessResendsThePendingCommandOnce) {
    zup2p_if_send_room();
    zup2p_if_on_receive("zup2p_cmd_please_login");
    auto w = writes.Take();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], "zup2p_cmd_roomZV000001");
    EXPECT_EQ(w[1], "zup2p_cmd_loginalice|alice-pass|alice@example.com");
    // The login command must not take the place of the pending one; otherwise the success would
    // resend the login and the room command would be lost.
    EXPECT_EQ(zup2p_if_pending_command(), "zup2p_cmd_roomZV000001");
    zup2p_if_on_receive("zup2p_cmd_login_success");
    EXPECT_EQ(writes.Take(), (std::vector<std::string>{"zup2p_cmd_roomZV000001"}));
    EXPECT_EQ(g_requests, (std::vector<std::string>{"zuutilcpp_jsonStringDBPath"}));
    EXPECT_EQ(zup2p_if_is_logged_in(), 1);
    auto sent = port.Messages(WM_USER + 11);
    ASSERT_EQ(sent.size(), 1u);
    // A repeated success resends nothing, since the pending command was used up, but it still
    // notifies the main window and asks for the database folder again.
    zup2p_if_on_receive("zup2p_cmd_login_success");
    EXPECT_TRUE(writes.Take().empty());
    // Messages leaves the record in place, unlike Take, so the count grows from one to two here.
    EXPECT_EQ(port.Messages(WM_USER + 11).size(), 2u);
    EXPECT_EQ(g_requests.size(), 2u);
    // The device list was hidden.
    auto shows = port.Shows();
    ASSERT_FALSE(shows.empty());
    EXPECT_EQ(shows[0].first, ZU_WND_DEVICES_LIST);
    EXPECT_FALSE(shows[0].second);
}

// Only the device list is registered, so the notice to the main window has no receiver. The
// database request and the hiding of the list must not depend on it.
TEST_F(Dispatcher, LoginSuccessWithoutMainWindowStillAsksForTheDatabaseFolder) {
    port.Register({ZU_WND_DEVICES_LIST}, {ZU_WND_DEVICES_LIST});
    zup2p_if_on_receive("zup2p_cmd_login_success");
    EXPECT_EQ(g_requests.size(), 1u);
    EXPECT_TRUE(port.Messages(WM_USER + 11).empty());
    EXPECT_EQ(port.Shows().size(), 1u);
}

TEST_F(Dispatcher, RepliesNamingFilesAndOtherCommands) {
    zup2p_if_on_receive("zup2p_cmd_login_fail");
    EXPECT_EQ(Msgs(), (std::vector<UINT>{16}));
    // The same windows exist as far as this reply is concerned, but the device list is now hidden,
    // and that alone silences the failure notice.
    port.Register({ZU_WND_DEVICES_LIST}, {});
    zup2p_if_on_receive("zup2p_cmd_login_fail");  // hidden device list: nothing
    EXPECT_TRUE(Msgs().empty());
    port.Register({ZU_WND_MAIN_SETTING}, {});
    zup2p_if_on_receive("zup2p_cmd_set_home_success");
    zup2p_if_on_receive("zup2p_cmd_set_home_fail");
    auto sent = port.Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, "1");
    EXPECT_EQ(sent[1].text, "0");
    // The first field after the command becomes the current file name, both for this reply and for
    // the delete reply below.
    zup2p_if_on_receive("zup2p_cmd_file_info_reply|/mnt/x/y.jpg|12|34");
    EXPECT_EQ(zup2p_if_get_file_name(), "/mnt/x/y.jpg");
    zup2p_if_on_receive("zup2p_cmd_file_del_remote_reply|/mnt/z.txt|1");
    EXPECT_EQ(zup2p_if_get_file_name(), "/mnt/z.txt");
    // The marker after the command says that the list itself is in a file on the box, so the
    // answer is a get command for that path instead of a message.
    zup2p_if_on_receive("zup2p_cmd_file_list_replyzup2p_contents_in_file/mnt/sda1/list.txt");
    auto w = writes.Take();
    ASSERT_EQ(w.size(), 1u);
    // rfind with position 0 is a test for the beginning; the folder that follows is left open here
    // and checked in the next test.
    EXPECT_EQ(w[0].rfind("zup2p_cmd_file_get/mnt/sda1/list.txt|dir", 0), 0u);
    zup2p_if_on_receive("zup2p_cmd_no_room_id");
    EXPECT_TRUE(port.Take().empty());
}

// The box names the file that holds a long list; only the cache folder of
// ours may receive it: a path that would add fields or messages to the get
// command (a bar, a line break) is refused and nothing is sent.
TEST_F(Dispatcher, BoxPathsNeverAddFieldsToTheGetCommand) {
    const std::string cache = GetCacheDir();
    const std::string head = "zup2p_cmd_file_list_replyzup2p_contents_in_file";
    // The first two paths would add a field of their own after the path, and the third would start
    // a second command on a new line. The last is empty and names no file.
    for (const std::string& path : std::vector<std::string>{"/mnt/x|dir/home/alice/.config/autostart", "/mnt/x|100",
                                                            "/mnt/x\nzup2p_cmd_exit", "/mnt/x\r", ""}) {
        SCOPED_TRACE(path);
        zup2p_if_on_receive((head + path).c_str());
        EXPECT_TRUE(writes.Take().empty());
    }
    // A space is harmless to the command's format, so this path must pass unchanged.
    zup2p_if_on_receive((head + "/mnt/sda1/list 1.txt").c_str());
    EXPECT_EQ(writes.Take(), (std::vector<std::string>{"zup2p_cmd_file_get/mnt/sda1/list 1.txt|dir" + cache}));
    // The target folder is held to the same rule as the path: a bar in it or an empty folder gives
    // -1 and writes nothing.
    EXPECT_EQ(zup2p_if_file_get_into("/mnt/a.txt", "/tmp/x|dir/y"), -1);
    EXPECT_EQ(zup2p_if_file_get_into("/mnt/a.txt", ""), -1);
    EXPECT_TRUE(writes.Take().empty());
    EXPECT_EQ(zup2p_if_file_get_into("/mnt/a.txt", cache), 0);
    EXPECT_EQ(writes.Take(), (std::vector<std::string>{"zup2p_cmd_file_get/mnt/a.txt|dir" + cache}));
}

TEST_F(Dispatcher, RequestsOver1023CharactersGoThroughTheMessageFile) {
    // The tunnel has to be alive first, because a request with neither LAN nor tunnel is dropped,
    // as the end of this test shows.
    zup2p_if_on_alive("zup2p_cmd_alive|up");
    writes.Take();
    // Two braces and 1021 letters make 1023 characters, which with the NUL just fill the 1024
    // bytes of copy. This is the longest request that goes out directly.
    std::string direct = "{" + std::string(1021, 'a') + "}";  // 1023 characters
    char copy[1024];
    ASSERT_EQ(zuutilcpp_sendLargeMsg(direct.c_str(), copy), 0);
    EXPECT_EQ(std::string(copy), direct);
    EXPECT_EQ(writes.Take(), (std::vector<std::string>{direct}));
    std::string longer = direct + "b";
    ASSERT_EQ(zuutilcpp_sendLargeMsg(longer.c_str(), copy), 0);
    // One character more takes the file route. The copy is then emptied and not cut short, so a
    // caller cannot mistake part of a request for the whole.
    EXPECT_STREQ(copy, "");
    std::string file = std::string(GetCacheDir()) + "/appmessage.txt";
    EXPECT_EQ(devtest::ReadAll(file), longer);
    // Without a known database folder the target is built from the user name set in the fixture,
    // alice.
    EXPECT_EQ(writes.Take(), (std::vector<std::string>{"zup2p_cmd_file_put" + file + "|/mnt/sda1/Ftp/DB/alice"}));
    // With the database folder known from the box, that one is used.
    zuutilcpp_setDBDir("/sda1/Ftp/DB/alice2");
    zuutilcpp_sendLargeMsg(longer.c_str(), copy);
    EXPECT_EQ(writes.Take(), (std::vector<std::string>{"zup2p_cmd_file_put" + file + "|/mnt/sda1/Ftp/DB/alice2"}));
    zuutilcpp_setDBDir("");
    // Neither LAN nor tunnel: dropped.
    zup2p_if_on_alive("zup2p_cmd_alive_none|down");
    zuutilcpp_sendmsg(direct.c_str(), "");
    EXPECT_TRUE(writes.Take().empty());
}

TEST_F(Dispatcher, NoLanRequestWithoutTrustedCertificates) {
    zuutilcpp_set_lan_found(1, "127.0.0.1");
    // The old text shows whether a failed request clears the reply; without it an untouched buffer
    // could look like a correct empty one.
    char reply[1024] = "stale";
    EXPECT_EQ(zuutilcpp_lanRequest("{\"rename_file\":\"true\"}", reply), -1);
    EXPECT_STREQ(reply, "");
    zuutilcpp_set_lan_found(0, "");
}

// The tunnel commands of the windows: a file get starts from "none" (a
// finished transfer before it never reads as this one's end), leaving the
// room forgets it (nothing of the old room is sent again after a login),
// and the remote-video commands go only while the tunnel is alive.
TEST_F(Dispatcher, TunnelCommandsOfTheWindows) {
    // Puts a finished transfer in place first, since the get below has to wipe that state at once,
    // before any status line of its own arrives.
    zup2p_if_on_receive("zup2p_cmd_file_status|old.bin|1|zup2p_cmd_file_success|100.00|1|0.00");
    ASSERT_TRUE(zup2p_if_file_is_done());
    port.Take();
    zup2p_if_file_get("/mnt/sda1/Ftp/alice/MyFiles/a.mp4|dir/tmp/x");
    EXPECT_TRUE(zup2p_if_file_is_idle());
    TransferStatus s;
    transfer_status_get(&s);
    EXPECT_STREQ(s.state, TRANSFER_STATE_NONE);
    // The direction is 0 for a get and 1 for a put, and it is set when the command is issued.
    EXPECT_EQ(s.direction, 0);
    zup2p_if_file_put("/tmp/b.txt|MyFiles/Doc");
    transfer_status_get(&s);
    EXPECT_EQ(s.direction, 1);
    zup2p_if_file_terminate();
    EXPECT_EQ(writes.Take(), (std::vector<std::string>{"zup2p_cmd_file_get/mnt/sda1/Ftp/alice/MyFiles/a.mp4|dir/tmp/x",
                                                       "zup2p_cmd_file_put/tmp/b.txt|MyFiles/Doc",
                                                       "zup2p_cmd_file_terminate"}));

    zup2p_if_send_room();
    zup2p_if_file_get("/mnt/sda1/Ftp/alice/MyFiles/c.mp4|dir/tmp/x");
    // Leaving writes the room command with nothing after it and forgets the id, so the send_room
    // that follows writes the same bare command and not ZV000001.
    zup2p_if_leave_room();
    zup2p_if_send_room();
    EXPECT_EQ(writes.Take(),
              (std::vector<std::string>{"zup2p_cmd_roomZV000001", "zup2p_cmd_file_get/mnt/sda1/Ftp/alice/MyFiles/c.mp4|dir/tmp/x",
                                        "zup2p_cmd_room", "zup2p_cmd_room"}));
    // A login success is what triggers a resend, so this is where a remembered room or file
    // command would come out again.
    zup2p_if_on_receive("zup2p_cmd_login_success");
    for (const auto& w : writes.Take()) {
        EXPECT_EQ(w.find("ZV000001"), std::string::npos) << w;
        EXPECT_EQ(w.find("zup2p_cmd_file_"), std::string::npos) << w;
    }

    zup2p_if_enableRemoteVideo();  // neither LAN nor tunnel: dropped
    EXPECT_TRUE(writes.Take().empty());
    zup2p_if_on_alive("zup2p_cmd_alive|up");
    zup2p_if_enableRemoteVideo();
    zup2p_if_disableRemoteVideo();
    EXPECT_EQ(writes.Take(),
              (std::vector<std::string>{"zup2p_cmd_remote_video_play", "zup2p_cmd_remote_video_stop"}));
}

// A command cut to fit could name a different file, so an overlong one returns -1 and writes
// nothing. An empty command is no error: it returns 0 but writes nothing either.
TEST_F(Dispatcher, OversizedCommandsAreRefusedNotCut) {
    std::string big(2000, 'x');
    EXPECT_EQ(zup2p_if_send_cmd("zup2p_cmd_file_get", big.c_str()), -1);
    EXPECT_TRUE(writes.Take().empty());
    EXPECT_EQ(zup2p_if_send_cmd("", "x"), 0);
    EXPECT_TRUE(writes.Take().empty());
}

TEST_F(Dispatcher, ConcurrentStatusLinesAndReadersStayConsistent) {
    std::thread writer([] {
        for (int i = 0; i < 2000; ++i) {
            std::string name = i % 2 ? "odd.bin" : "even.bin";
            std::string line = "zup2p_cmd_file_status|" + name + "|1|zup2p_cmd_file_sending|" +
                               (i % 2 ? "11.00" : "22.00") + "|1|0.00";
            transfer_status_apply_line(line.c_str());
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Each pass takes one copy and checks only that. A name other than these two, such as
        // before the writer's first line, is passed over.
        TransferStatus s;
        transfer_status_get(&s);
        std::string n = s.fileName;
        if (n == "odd.bin") EXPECT_FLOAT_EQ(s.percent, 11.0f);
        if (n == "even.bin") EXPECT_FLOAT_EQ(s.percent, 22.0f);
    }
    writer.join();
}

}  // namespace
