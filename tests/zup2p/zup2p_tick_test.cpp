// The core's one-second tick, watchdog, stops and notices, driven tick by
// tick against the recording peer.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "test_support.h"
#include "zup2p.h"

using zutest::TakeAppTexts;

// The tick numbers in the cases below rest on these values: a watchdogLimit of 300 puts the idle
// teardown at tick 301, and a non-empty roomId keeps a tick off the no-room path.
TEST_F(CoreTest, DefaultsAfterStart)
{
    EXPECT_EQ(z.forceUdp, 1);
    EXPECT_EQ(z.forceRtcp, 0);
    EXPECT_EQ(z.reliable, 1);
    EXPECT_EQ(z.watchdogLimit, 300);
    EXPECT_EQ(z.controllingMode, 1);
    EXPECT_EQ(z.sendableTimeout, 30);
    EXPECT_EQ(z.keepaliveLimit, 15);
    EXPECT_EQ(z.fileOverride, 1);
    EXPECT_STREQ(z.msgPort, "5555") << "an empty port becomes 5555";
    EXPECT_STREQ(z.roomId, "room1");
}

// An empty room overrides the states: signalling that is connected once would otherwise get a
// keepalive, but here it is stopped. agtStop depends on pAgent, which the first tick uses up,
// while sigStop and fileStop are repeated on the next tick and so have to tolerate having nothing
// to stop.
TEST_F(CoreTest, WithoutRoomEveryTickEndsEverythingAndSaysSo)
{
    Fresh("");
    z.pAgent = someAgent;
    z.sigStatus = ZUSIGNAL_STATUS_CONNECTED_ONCE;
    EXPECT_EQ(Tick(), "sigStop fileStop:file stop by zup2p_stop agtStop");
    EXPECT_EQ(TakeAppTexts(), std::vector<std::string>{"zup2p_cmd_no_room_id"});
    EXPECT_EQ(Tick(), "sigStop fileStop:file stop by zup2p_stop") << "no agent left to stop";
    EXPECT_EQ(TakeAppTexts(), std::vector<std::string>{"zup2p_cmd_no_room_id"});
}

// A row gives the state before one tick and the calls that tick makes, in order. The agent's state
// decides whether signalling may start: from 0 it starts for an agent at 0 or 9, but leaves one at
// 2 alone. In the silent-server row the keepalive goes out first and its timeout is acted on in
// the same tick, hence both calls.
TEST_F(CoreTest, SignallingStepTable)
{
    struct Row {
        int sig, agt;
        bool open;
        int keepaliveTimeout;
        const char* calls;
    } rows[] = {
        {0, 0, true, 0, "sigStart"},
        {0, 9, true, 0, "sigStart"},
        {0, 2, true, 0, ""},
        {1, 9, true, 0, "sigStart"},
        {2, 9, true, 0, "sigStart"},
        {2, 2, true, 0, ""},
        {3, 6, true, 0, "sigStop"},          // the agent is connecting: signalling is done
        {3, 2, false, 0, "sigStop"},         // connected once but no longer open
        {3, 2, true, 1, "sigKeepalive sigStop"}, // server silent too long
        {3, 2, true, 0, "sigKeepalive"},
        {4, 2, true, 0, ""},                 // stopping: counted, see SignallingStopIsForced
        {5, 9, true, 0, "sigStart fileStop:file stop by zup2p_stop agtStop"},
        {5, 2, true, 0, ""},
    };
    // Each row starts afresh, so a count left by one row, such as the stopping tick of state 4,
    // cannot push a later row over a limit.
    for (const Row& r : rows) {
        Fresh("room1");
        z.sigStatus = r.sig;
        z.iAgtStatus = r.agt;
        peer.sigOpen = r.open;
        peer.keepaliveTimeout = r.keepaliveTimeout;
        EXPECT_EQ(Tick(), r.calls) << "sig=" << r.sig << " agt=" << r.agt;
    }
}

// Stopping is given five silent ticks to finish by itself. The sixth forces signalling to exited,
// and only that state lets zup2p_close_bad_p2p end the agent.
TEST_F(CoreTest, SignallingStopIsForcedOnSixthTickThenReconnects)
{
    z.sigStatus = ZUSIGNAL_STATUS_STOPPING;
    z.iAgtStatus = ZUAGT_STATUS_GATHERING;
    for (int i = 1; i <= 5; i++)
        EXPECT_EQ(Tick(), "") << "tick " << i;
    // The forced exit finds no connected agent: the bad link is closed (by
    // the signalling's exit, and again by the agent step of the same tick).
    EXPECT_EQ(Tick(), "sigForceExit fileStop:file stop by zup2p_stop agtStop fileStop:file stop by zup2p_stop agtStop");
    EXPECT_EQ(z.sigStatus, ZUSIGNAL_STATUS_EXITED);
    EXPECT_EQ(z.iAgtStatus, ZUAGT_STATUS_EXIT);
    // Only the start of the line is compared, because closing calls can follow sigStart in the
    // same tick, as the {5, 9} row of the signalling table shows.
    EXPECT_EQ(Tick().rfind("sigStart", 0), 0u) << "a new connection on the next tick";
}

// Signalling is held at connecting, which makes no calls beside a live agent, so the calls seen
// come from the agent step. The exception is the last row, where the ended agent makes signalling
// start again.
TEST_F(CoreTest, AgentStepTable)
{
    struct Row {
        int agt;
        bool saySdpWanted, connected;
        const char* calls;
    } rows[] = {
        {0, false, false, ""},
        {0, true, false, "agtStart"}, // made only once the peer is in the room
        {1, true, false, ""},
        {2, true, false, ""},
        {3, false, false, "sigSaySdp"},
        {4, false, false, "agtTryParseRemote"},
        {5, false, false, ""},
        {6, false, false, ""},                // watchdog counts
        {7, false, true, ""},                 // watchdog counts
        {7, false, false, "fileStop:file stop by zup2p_stop agtStop"},
        {8, false, false, "fileStop:file stop by zup2p_stop agtStop"},
        {9, false, false, "sigStart"},        // signalling 2 restarts for an ended agent
    };
    for (const Row& r : rows) {
        Fresh("room1");
        z.sigStatus = ZUSIGNAL_STATUS_CONNECTING;
        z.iAgtStatus = r.agt;
        z.saySdpWanted = r.saySdpWanted;
        z.pAgent = someAgent;
        peer.connected = r.connected;
        EXPECT_EQ(Tick(), r.calls) << "agt=" << r.agt;
        // One tick adds one to the count. State 6 counts even though the peer reports no
        // connection, state 7 only while it reports one.
        if (r.agt == 6 || (r.agt == 7 && r.connected)) {
            EXPECT_EQ(z.watchdog, 1);
        }
    }
}

// The count goes up by one per tick and is judged by its value at the start of the tick: 297, 298
// and 299 send a ping, 300 ends the tunnel. Starting from 0, tick 298 begins at 297 and tick 301
// at 300.
TEST_F(CoreTest, IdleTunnelPingsThriceThenFallsOnTick301)
{
    z.sigStatus = ZUSIGNAL_STATUS_EXITED;
    z.iAgtStatus = ZUAGT_STATUS_CONNECTED_ONCE;
    z.pAgent = someAgent;
    peer.connected = true;
    std::vector<int> pings;
    int stopTick = 0;
    // The bound of 400 makes a tunnel that never falls fail the stopTick check instead of looping
    // forever.
    for (int t = 1; t <= 400 && !stopTick; t++) {
        std::string calls = Tick();
        if (calls == "agtSendPing")
            pings.push_back(t);
        else if (calls == "fileStop:file stop by zup2p_stop agtStop")
            stopTick = t;
        else
            ASSERT_EQ(calls, "") << "tick " << t;
        // Checking begins when the count reaches 297, three below the limit, so it is already
        // reported after the tick before the first ping.
        if (t == 297) {
            EXPECT_EQ(zup2p_is_checking(), 1);
        } else if (t == 296) {
            EXPECT_EQ(zup2p_is_checking(), 0);
        }
    }
    EXPECT_EQ(pings, (std::vector<int>{298, 299, 300}));
    EXPECT_EQ(stopTick, 301);
    EXPECT_EQ(z.watchdog, 0);
}

// The reset comes after the first ping, at the start of tick 299, so a late answer still saves the
// tunnel. That tick begins at 0 and the full 300 counts are needed again: tick 599 is the first to
// begin at 300.
TEST_F(CoreTest, PacketFromPeerRestartsTheCount)
{
    z.sigStatus = ZUSIGNAL_STATUS_EXITED;
    z.iAgtStatus = ZUAGT_STATUS_CONNECTING;
    z.pAgent = someAgent;
    int stopTick = 0;
    for (int t = 1; t <= 700 && !stopTick; t++) {
        if (t == 299)
            z.watchdog = 0; // what the agent's receive does
        if (Tick() == "fileStop:file stop by zup2p_stop agtStop")
            stopTick = t;
    }
    EXPECT_EQ(stopTick, 299 + 300);
}

// The forced check moves the count to 298 wherever it stood, here 12. Ticks beginning at 298 and
// 299 ping and the one beginning at 300 tears down, so an unanswered check costs two pings, not
// the three of an idle tunnel.
TEST_F(CoreTest, StatusCommandCheckIsPingPingTeardown)
{
    z.sigStatus = ZUSIGNAL_STATUS_EXITED;
    z.iAgtStatus = ZUAGT_STATUS_CONNECTING;
    z.pAgent = someAgent;
    z.watchdog = 12;
    zup2p_force_check();
    EXPECT_EQ(z.watchdog, 298);
    EXPECT_EQ(zup2p_is_checking(), 1);
    EXPECT_EQ(Tick(), "agtSendPing");
    EXPECT_EQ(Tick(), "agtSendPing");
    EXPECT_EQ(Tick(), "fileStop:file stop by zup2p_stop agtStop");
}

TEST_F(CoreTest, TransferReplacesPingsWithStatusLines)
{
    z.sigStatus = ZUSIGNAL_STATUS_EXITED;
    z.iAgtStatus = ZUAGT_STATUS_CONNECTED_ONCE;
    z.pAgent = someAgent;
    peer.connected = true;
    z.filestarted = 1;
    // At 299 an idle tunnel would ping. With a transfer running the tick sets the count back to 0,
    // and silence is judged by fileCheckTimeout instead.
    z.watchdog = 299;
    EXPECT_EQ(Tick(), "fileReportStatus fileCheckTimeout");
    EXPECT_EQ(z.watchdog, 0);
    EXPECT_EQ(Tick(), "fileReportStatus fileCheckTimeout");
    // The file stream reports its idle limit: transfer and agent end.
    peer.checkTimeout = 1;
    EXPECT_EQ(Tick(), "fileReportStatus fileCheckTimeout fileStop:file stop by zup2p_stop agtStop");
}

// Two conditions must hold: signalling has exited and the peer reports no connection.
TEST_F(CoreTest, CloseBadP2pOnlyAfterSignallingExited)
{
    z.pAgent = someAgent;
    z.sigStatus = ZUSIGNAL_STATUS_STOPPING;
    peer.Clear();
    zup2p_close_bad_p2p();
    EXPECT_EQ(peer.CallLine(), "");
    z.sigStatus = ZUSIGNAL_STATUS_EXITED;
    peer.connected = true;
    zup2p_close_bad_p2p();
    EXPECT_EQ(peer.CallLine(), "") << "a connected agent outlives its signalling";
    peer.connected = false;
    // The peer's live answer decides, not the recorded state: an agent still marked connected once
    // is closed when the peer says it is not connected.
    z.iAgtStatus = ZUAGT_STATUS_CONNECTED_ONCE;
    zup2p_close_bad_p2p();
    EXPECT_EQ(peer.CallLine(), "fileStop:file stop by zup2p_stop agtStop");
    EXPECT_EQ(z.iAgtStatus, ZUAGT_STATUS_EXIT);
}

// The fields start non-zero, so one that the reset misses shows up in the sum. The log names the
// states being left, so they have to be read before they are cleared.
TEST_F(CoreTest, ResetStatusClearsCountersAndFlags)
{
    z.watchdog = 5;
    z.idleTicks = 3;
    z.keepaliveCount = 9;
    z.filestarted = 1;
    z.fileSending = 1;
    z.terminatedByRemote = 1;
    z.sigStatus = 4;
    z.saySdpWanted = 1;
    z.iAgtStatus = 7;
    testing::internal::CaptureStderr();
    zup2p_reset_status();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(z.watchdog + z.idleTicks + z.keepaliveCount + z.filestarted + z.fileSending + z.terminatedByRemote +
                  z.sigStatus + z.saySdpWanted + z.iAgtStatus,
              0);
    EXPECT_NE(err.find("sigStatus stopping -> none"), std::string::npos) << err;
    EXPECT_NE(err.find("iAgtStatus connected once -> none"), std::string::npos) << err;
}

// The prefix follows the peer's readiness at the moment of the call: the first notice keeps
// alive_none although the peer is ready by the time the texts are taken. The result is 1 for a
// notice handed on and 0 for one dropped.
TEST_F(CoreTest, NoticesCarryReadinessAndStayBounded)
{
    EXPECT_EQ(zup2p_notify_status("agent: started"), 1);
    peer.ready = true;
    zup2p_notify_status("agent: ready");
    EXPECT_EQ(TakeAppTexts(),
              (std::vector<std::string>{"zup2p_cmd_alive_none|agent: started", "zup2p_cmd_alive|agent: ready"}));
    std::string huge(2000, 'x');
    EXPECT_EQ(zup2p_notify_status(huge.c_str()), 0);
    EXPECT_TRUE(TakeAppTexts().empty()) << "a notice that does not fit is dropped, not cut";
    zumsg_set_app_output(nullptr);
    EXPECT_EQ(zup2p_notify_status("agent: exit"), 0) << "nobody listens";
}

// The order of the calls is part of the check. The file stop carries zup2p_exit as its reason,
// which tells it apart from the stops made by a tick.
TEST_F(CoreTest, ExitEndsEverythingWithTheLastText)
{
    z.pAgent = someAgent;
    peer.Clear();
    zup2p_exit();
    EXPECT_EQ(peer.CallLine(), "httpdStop fileStop:file stop by zup2p_exit sigStop agtStop");
    EXPECT_EQ(TakeAppTexts(), std::vector<std::string>{"zup2p_cmd_alive_none|vorori2z exit."});
}

// Each row has a single fault, so the message shows which check refused it. Both halves of the
// home argument must exist. An empty room passes, as the port rows show, but one character or a
// space does not. An empty port is refused here, although the core's own start turns it into 5555.
TEST_F(CoreTest, EntryRefusesInvalidArguments)
{
    zutest::TempDir home;
    std::string good = home.path + "|" + home.path;
    struct Row {
        std::string home;
        const char* room;
        const char* port;
        const char* message;
    } rows[] = {
        {home.path + "/missing|" + home.path, "", "5555", "---> zup2pEntry: home invalid"},
        {home.path + "|" + home.path + "/missing", "", "5555", "---> zup2pEntry: home invalid"},
        {std::string(300, 'h'), "", "5555", "---> zup2pEntry: home invalid"},
        {good, "a", "5555", "---> zup2pEntry: roomid len should be in 2~15"},
        {good, "room 1", "5555", "---> zup2pEntry: roomid len should be in 2~15"},
        {good, "", "555", "---> zup2pEntry: zucmd port invalid, 5555 for example."},
        {good, "", "", "---> zup2pEntry: zucmd port invalid"},
    };
    for (const Row& r : rows) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(zup2pEntry(r.home.c_str(), r.room, r.port), -1) << r.message;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
        EXPECT_EQ(zup2p_main_context(), nullptr) << "nothing started";
    }
    // A null home is refused like a bad one, with -1. These calls can run on the test's own thread
    // only because a refusal returns at once; an accepted entry stays in its loop until the exit.
    EXPECT_EQ(zup2pEntry(nullptr, "", "5555"), -1);
}
