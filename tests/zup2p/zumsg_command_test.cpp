// The message server's ordered command list as one table, and the NUL
// splitting of what the program writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <glib.h>

#include <functional>

#include "core_fixture.h"
#include "test_support.h"
#include "zumsg.h"
#include "zusplit.h"

using zutest::TakeAppTexts;

namespace {

struct Mode {
    bool home = true;      // a home folder is set
    bool transfer = false; // filestarted
    bool video = false;    // videostarted
    bool ready = false;    // component 1 READY
};

struct Row {
    std::string in; // the message without its NUL; $H is the home folder
    Mode mode;
    std::string calls;                // what reached the peer modules
    std::vector<std::string> replies; // texts to the program
    std::function<void()> check = nullptr;
};

class CommandTable : public CoreTest {
protected:
    static std::string Subst(std::string s, const std::string& home)
    {
        for (size_t p; (p = s.find("$H")) != std::string::npos;)
            s.replace(p, 2, home);
        return s;
    }
    void Run(const std::vector<Row>& rows)
    {
        for (const Row& r : rows) {
            zutest::TempDir home;
            zutest::WriteFile(home.file("f.bin"), "abc");
            Fresh("room1", r.mode.home ? home.path.c_str() : "");
            z.filestarted = r.mode.transfer;
            z.videostarted = r.mode.video;
            peer.ready = r.mode.ready;
            std::string in = Subst(r.in, home.path);
            zumsg_on_command(in.c_str(), in.size() + 1);
            SCOPED_TRACE(in);
            EXPECT_EQ(peer.CallLine(), Subst(r.calls, home.path));
            std::vector<std::string> want;
            for (const std::string& w : r.replies)
                want.push_back(Subst(w, home.path));
            EXPECT_EQ(TakeAppTexts(), want);
            if (r.check)
                r.check();
        }
    }
};

const Mode kNoHome{false};
const Mode kTransfer{true, true};
const Mode kNoHomeTransfer{false, true};
const Mode kVideo{true, false, true};
const Mode kReady{true, false, false, true};

TEST_F(CommandTable, OrderedCommandList)
{
    Zup2pState& s = g_sZup2p;
    std::vector<Row> rows = {
        // 1. home: always taken
        {"zup2p_cmd_file_home$H|$H", kNoHome, "", {"zup2p_cmd_set_home_success"},
         [&] { EXPECT_NE(s.home[0], 0); }},
        {"zup2p_cmd_file_home$H/none|$H", kVideo, "", {"zup2p_cmd_set_home_fail"}},
        // 2. login: forwarded whole, also in video mode and during a transfer
        {"zup2p_cmd_loginu1|pw|a@b.c", kVideo, "agtSend:zup2p_cmd_loginu1|pw|a@b.c\\0", {}},
        {"zup2p_cmd_loginu1|pw|a@b.c", kTransfer, "agtSend:zup2p_cmd_loginu1|pw|a@b.c\\0", {}},
        {"zup2p_cmd_login", Mode{}, "", {}},
        // 3., 4. stop and exit
        {"zup2p_cmd_stop", kVideo, "fileStop:file stop by zup2p_stop", {}},
        {"zup2p_cmd_exit", Mode{}, "httpdStop fileStop:file stop by zup2p_exit sigStop",
         {"zup2p_cmd_alive_none|vorori2z exit."}},
        // 5. room
        {"zup2p_cmd_roomab-12_Z", kNoHome, "fileStop:file stop by zup2p_stop", {}, [&] { EXPECT_STREQ(s.roomId, "ab-12_Z"); }},
        {"zup2p_cmd_roomabcdefghijklmnop", kNoHome, "", {}, [&] { EXPECT_STREQ(s.roomId, "room1"); }},
        // 6. status
        {"zup2p_cmd_status", Mode{}, "", {"zup2p_cmd_alive_none"}},
        {"zup2p_cmd_status", kReady, "", {"zup2p_cmd_alive_checking"}, [&] { EXPECT_EQ(s.watchdog, 298); }},
        {"zup2p_cmd_status", Mode{true, true, false, true}, "fileReportStatus", {}},
        // 7., 8. video mode
        {"zup2p_cmd_remote_video_play", kTransfer, "httpdStart", {}, [&] { EXPECT_EQ(s.videostarted, 1); }},
        {"zup2p_cmd_remote_video_stop", kVideo, "fileTerminate fileStop:TERMINATE file ... httpdStop", {},
         [&] { EXPECT_EQ(s.videostarted, 0); }},
        {"zup2p_cmd_file_getVideo/a.mp4", kVideo, "", {}},
        {"zup2p_cmd_file_list_local", kVideo, "", {}},
        {"zup2p_cmd_remote_video_stop", Mode{}, "", {}},
        // 9. get: fields from the right in either order; taken during a transfer and without home
        {"zup2p_cmd_file_getVideo/a.mp4|100|dir$H/c", Mode{}, "fileGet:Video/a.mp4|100|$H/c", {}},
        {"zup2p_cmd_file_getVideo/a.mp4|dir$H/c|100", Mode{}, "fileGet:Video/a.mp4|100|$H/c", {}},
        {"zup2p_cmd_file_getDoc/b.txt", kNoHomeTransfer, "fileGet:Doc/b.txt|0|", {}},
        {"zup2p_cmd_file_getDoc/b.txt|dir$H/c", Mode{}, "fileGet:Doc/b.txt|0|$H/c", {}},
        // at most one folder and one offset: a bar of a box path never becomes a field
        {"zup2p_cmd_file_getx|dir/home/u/.config/autostart|dir$H/c", Mode{}, "",
         {"zup2p_cmd_format_error|zup2p_cmd_file_getx|dir/home/u/.config/autostart|dir$H/c"}},
        {"zup2p_cmd_file_getx|7|100", Mode{}, "", {"zup2p_cmd_format_error|zup2p_cmd_file_getx|7|100"}},
        {"zup2p_cmd_file_geta|b|dir$H/c", Mode{}, "", {"zup2p_cmd_format_error|zup2p_cmd_file_geta|b|dir$H/c"}},
        {"zup2p_cmd_file_geta|b|100|dir$H/c", Mode{}, "",
         {"zup2p_cmd_format_error|zup2p_cmd_file_geta|b|100|dir$H/c"}},
        {"zup2p_cmd_file_geta|", Mode{}, "", {"zup2p_cmd_format_error|zup2p_cmd_file_geta|"}},
        {"zup2p_cmd_file_geta|-5", Mode{}, "", {"zup2p_cmd_format_error|zup2p_cmd_file_geta|-5"}},
        // 10. put: split at the first bar
        {"zup2p_cmd_file_put$H/f.bin|Video", kTransfer, "filePut:$H/f.bin|Video|0", {}},
        {"zup2p_cmd_file_put$H/f.bin", kNoHome, "filePut:$H/f.bin|(null)|0", {}},
        // 11. a running transfer takes only its terminate
        {"zup2p_cmd_file_terminate", kTransfer, "fileClearPendingGet fileClearPendingPut fileTerminate", {}},
        {"zup2p_cmd_file_list", kTransfer, "", {}},
        // before the transfer started too: a get still waiting for its offer ends
        {"zup2p_cmd_file_terminate", Mode{}, "fileClearPendingGet fileClearPendingPut fileTerminate", {}},
        // 12. no home
        {"zup2p_cmd_file_list_local", kNoHome, "", {"zup2p_cmd_please_set_home_dir"}},
        {"zup2p_cmd_xxx", kNoHome, "", {"zup2p_cmd_please_set_home_dir"}},
        // 13. info
        {"zup2p_cmd_file_info", Mode{}, "", {"zup2p_cmd_format_error|no file name"}},
        {"zup2p_cmd_file_infoMyFiles/Video/b.mp4", Mode{}, "agtSend:zup2p_cmd_file_infoMyFiles/Video/b.mp4\\0", {},
         [&] { EXPECT_STREQ(s.infoName, "b.mp4"); }},
        // 14. local delete: base name in home only
        {"zup2p_cmd_file_del_local", Mode{}, "", {"zup2p_cmd_format_error|no file name"}},
        {"zup2p_cmd_file_del_localsome/where/f.bin", Mode{}, "", {"zup2p_cmd_file_del_local_reply|f.bin|1"}},
        {"zup2p_cmd_file_del_localgone.bin", Mode{}, "", {"zup2p_cmd_file_del_local_reply|gone.bin|0"}},
        {"zup2p_cmd_file_del_local/x/..", Mode{}, "", {"zup2p_cmd_file_del_local_reply|..|0"}},
        // 15. remote delete
        {"zup2p_cmd_file_del_remote", Mode{}, "", {"zup2p_cmd_format_error|no file name"}},
        {"zup2p_cmd_file_del_remoteVideo/a.mp4", Mode{}, "agtSend:zup2p_cmd_file_del_remoteVideo/a.mp4\\0", {}},
        // 16. rename
        {"zup2p_cmd_file_renamea.txt", Mode{}, "", {"zup2p_cmd_format_error|zup2p_cmd_file_renamea.txt"}},
        {"zup2p_cmd_file_rename", Mode{}, "", {"zup2p_cmd_format_error|zup2p_cmd_file_rename"}},
        {"zup2p_cmd_file_renamea.txt|b.txt", Mode{}, "agtSend:zup2p_cmd_file_renamea.txt|b.txt\\0", {}},
        // 17. status of the file stream
        {"zup2p_cmd_file_status", Mode{}, "fileReportStatus", {}},
        // 18. remote folder
        {"zup2p_cmd_file_create_remote_dir", Mode{}, "", {"zup2p_cmd_format_error|no dir name"}},
        {"zup2p_cmd_file_create_remote_dirDoc/new", Mode{}, "agtSend:zup2p_cmd_file_create_remote_dirDoc/new\\0", {}},
        // 19., 20. lists
        {"zup2p_cmd_file_list", Mode{}, "agtSend:zup2p_cmd_file_list\\0", {}},
        {"zup2p_cmd_file_list_local", Mode{}, "", {"zup2p_cmd_file_list_local_replyf.bin,3,A"}},
        // 21. options: exactly one character, 1 or 0
        {"zup2p_cmd_force_udp0", Mode{}, "", {}, [&] { EXPECT_EQ(s.forceUdp, 0); }},
        {"zup2p_cmd_force_udp2", Mode{}, "", {}, [&] { EXPECT_EQ(s.forceUdp, 1); }},
        {"zup2p_cmd_force_udp", Mode{}, "", {}, [&] { EXPECT_EQ(s.forceUdp, 1); }},
        {"zup2p_cmd_force_udp00", Mode{}, "", {}, [&] { EXPECT_EQ(s.forceUdp, 1); }},
        {"zup2p_cmd_p2pRule0", Mode{}, "", {}, [&] { EXPECT_EQ(s.controllingMode, 0); }},
        {"zup2p_cmd_reliable0", Mode{}, "", {}, [&] { EXPECT_EQ(s.reliable, 0); }},
        {"zup2p_cmd_force_tcp1", Mode{}, "", {}, [&] { EXPECT_EQ(s.forceTcp, 1); }},
        {"zup2p_cmd_force_rtcp1", Mode{}, "", {}, [&] { EXPECT_EQ(s.forceRtcp, 1); }},
        {"zup2p_cmd_force_relay1", Mode{}, "", {}, [&] { EXPECT_EQ(s.forceRelay, 1); }},
        // 22. anything else
        {"zup2p_cmd_xxx", Mode{}, "", {}},
    };
    Run(rows);
}

TEST_F(CommandTable, LoginPasswordNeverReachesTheLog)
{
    std::string m = "zup2p_cmd_loginu1|Secr3tPw|a@b.c";
    testing::internal::CaptureStderr();
    zumsg_on_command(m.c_str(), m.size() + 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("zup2p_cmd_login"), std::string::npos);
    EXPECT_EQ(err.find("Secr3tPw"), std::string::npos) << err;
}

TEST_F(CommandTable, RoomChangesRestartOnlyForANewRoom)
{
    z.pAgent = someAgent;
    auto send = [](const std::string& m) { zumsg_on_command(m.c_str(), m.size() + 1); };
    send("zup2p_cmd_roomroom1");
    EXPECT_EQ(peer.CallLine(), "") << "the same room again changes nothing";
    send("zup2p_cmd_roomroom2");
    EXPECT_EQ(peer.CallLine(), "fileStop:file stop by zup2p_stop agtStop");
    EXPECT_STREQ(zup2p_get_room_id(), "room2");
    peer.Clear();
    z.pAgent = someAgent; // room2's session
    send("zup2p_cmd_room");
    EXPECT_EQ(peer.CallLine(), "") << "clearing leaves the ending to the tick";
    EXPECT_STREQ(z.roomId, "");
    // The same room set again (the next user of the box) before the tick
    // ended the cleared room's agent: that agent ends now, or the next
    // sign-in would go out on the last user's session.
    send("zup2p_cmd_roomroom2");
    EXPECT_EQ(peer.CallLine(), "fileStop:file stop by zup2p_stop agtStop");
    peer.Clear();
    send("zup2p_cmd_room");
    send("zup2p_cmd_roomroom3");
    EXPECT_EQ(peer.CallLine(), "") << "no room and no agent before: nothing to stop";
}

TEST_F(CommandTable, OutputMessagesAreBounded)
{
    // A list of the home folder longer than one message stops at a whole entry.
    zutest::TempDir home;
    for (int i = 0; i < 400; i++)
        zutest::WriteFile(home.file("a-rather-long-file-name-number-" + std::to_string(i) + ".bin"), "x");
    Fresh("room1", home.path.c_str());
    std::string m = "zup2p_cmd_file_list_local";
    zumsg_on_command(m.c_str(), m.size() + 1);
    std::vector<std::string> got = TakeAppTexts();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LT(got[0].size(), 8192u);
    EXPECT_TRUE(g_str_has_suffix(got[0].c_str(), ".bin,1,A")) << got[0].substr(got[0].size() - 40);
    // A rename without a bar echoes the whole command, up to the message limit.
    Fresh("room1", home.path.c_str());
    m = "zup2p_cmd_file_rename" + std::string(4000, 'r');
    zumsg_on_command(m.c_str(), m.size() + 1);
    got = TakeAppTexts();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "zup2p_cmd_format_error|" + m);
}

TEST_F(CommandTable, HomeSettingRule)
{
    zutest::TempDir a, b;
    EXPECT_EQ(zumsg_set_home((a.path + "|" + b.path).c_str()), 1);
    EXPECT_EQ(std::string(z.home), a.path);
    EXPECT_EQ(std::string(z.cacheDir), b.path);
    EXPECT_EQ(zumsg_set_home(a.path.c_str()), 1) << "no bar: all of it is the home";
    EXPECT_STREQ(z.cacheDir, "");
    EXPECT_EQ(zumsg_set_home((b.path + "|" + a.path + "/none").c_str()), 0);
    EXPECT_EQ(std::string(z.home), a.path) << "a refused setting changes nothing";
    std::string longPart(256, 'x');
    EXPECT_EQ(zumsg_set_home((a.path + "|" + longPart).c_str()), 0);
    // The last bar splits: a home folder whose name holds a bar still works.
    zutest::TempDir c;
    std::string barred = c.file("x|y");
    mkdir(barred.c_str(), 0700);
    EXPECT_EQ(zumsg_set_home((barred + "|" + b.path).c_str()), 1);
    EXPECT_EQ(std::string(z.home), barred);
}

// ------------------------------------------------------------ splitting

std::vector<std::string> Split(const std::vector<std::string>& reads)
{
    ZuSplitter s;
    zusplit_reset(&s);
    std::vector<std::string> got;
    for (const std::string& r : reads)
        zusplit_feed(&s, r.data(), r.size(),
                     [](void* u, const char* m, size_t n) {
                         EXPECT_EQ(m[n - 1], 0) << "length counts the NUL";
                         ((std::vector<std::string>*)u)->push_back(std::string(m, n - 1));
                         return 0;
                     },
                     &got);
    return got;
}

TEST(ZuSplit, NulFramingTable)
{
    using V = std::vector<std::string>;
    std::string nul(1, '\0');
    std::string big(4095, 'j');
    struct Row {
        V reads;
        V messages;
    } rows[] = {
        {{"zup2p_cmd_stop" + nul + "zup2p_cmd_status" + nul}, {"zup2p_cmd_stop", "zup2p_cmd_status"}},
        {{"zup2p_cmd_fi", "le_li", "st" + nul}, {"zup2p_cmd_file_list"}},
        {{"zup2p_cmd_status" + nul + "zup2p_cmd_ro", "omab" + nul}, {"zup2p_cmd_status", "zup2p_cmd_roomab"}},
        {{"zup2p_cmd_stop"}, {}},                        // no NUL yet: not a command
        {{"zup2p_cmd_stop\n"}, {"zup2p_cmd_stop"}},      // a final newline ends a command
        {{"{\"a\":\n", "1}" + nul}, {"{\"a\":\n1}"}},    // but not application data
        {{big + nul}, {big}},
        {{big, "j" + nul + "zup2p_cmd_stop" + nul}, {"zup2p_cmd_stop"}}, // too long: dropped whole
        {{nul}, {""}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Split(r.reads), r.messages) << zutest::Printable(r.reads[0].data(), std::min<size_t>(40, r.reads[0].size()));
}

} // namespace
