// The transfer owner on the tunnel road against the box's tunnel end
// (tests/box/tunnel: signalling server, coturn, the box end over a bare tree),
// with the program's own tunnel thread, message-server connection and
// command layer: gets and puts in turn, each owner with its own lines, a
// foreign done line that changes nothing, "already exists" as a failure, a
// stop that terminates only its own transfer, and the tunnel lost in the
// middle of a transfer.
//
// A transfer is held in flight by the box's "silent" switch (it drops what
// arrives while the tunnel stays up), so nothing here waits on time.  The
// test process runs in a network namespace of its own; needs root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "LanRouting.h"
#include "TransferOwner.h"
#include "TunnelStart.h"
#include "ZuCmd.h"
#include "devcomm_support.h"
#include "test_support.h"
#include "tunnel_side.h"
#include "transfer_support.h"

using namespace xfertest;

namespace {

using tunnelside::ProgramSettings;
using tunnelside::Quote;
using tunnelside::Tunnelctl;
using tunnelside::TunnelUp;

constexpr auto kLimit = std::chrono::seconds(180);
const char* kRoom = "ZV000001";

class TunnelTransfers : public ::testing::Test {
protected:
    std::string dir, run, tree;
    std::unique_ptr<devtest::PrivateHome> home;
    Recorder rec;
    bool started = false;

    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "these tests need root for their network namespace";
        ASSERT_TRUE(zutest::EnterPrivateNetwork());
        bool ok = false;
        std::string out = Tunnelctl("net-setup", &ok);
        ASSERT_TRUE(ok) << out;
        char tmpl[] = "/tmp/vt-xfer-tunnel-XXXXXX";
        dir = mkdtemp(tmpl);
        run = dir + "/run";
        tree = dir + "/tree";
        ASSERT_EQ(0, system(("mkdir -p " + Quote(MyFiles("")) + " " + Quote(Local(""))).c_str()));
        out = Tunnelctl("start --dir " + Quote(run) + " --room " + kRoom + " --tree " + Quote(tree) +
                            " --account alice:alice-pass:alice@example.com --parent-pid " + std::to_string(getpid()),
                        &ok);
        ASSERT_TRUE(ok) << out;
        started = true;
        home = std::make_unique<devtest::PrivateHome>(
            ProgramSettings(run));
        zuutilcpp_set_lan_found(0, "");
        zup2p_if_reset();
        transfer_owner_reset();
        rec.Install({XFER_OWNER_DOWNLOAD_QUEUE, XFER_OWNER_UPLOAD_QUEUE, XFER_OWNER_THUMBNAILS, XFER_OWNER_DB_FETCH});
        ASSERT_EQ(zunet_start(), 0);
        zup2p_if_connectIdevice(kRoom, "alice", "alice-pass", "alice@example.com");
        ASSERT_TRUE(zutest::WaitFor(TunnelUp, kLimit)) << zup2p_if_tunnel_state();
    }

    void TearDown() override {
        for (int o = 0; o < XFER_OWNER_COUNT; ++o) transfer_owner_set_sink(static_cast<TransferOwnerKind>(o), nullptr);
        transfer_owner_reset();
        if (started) Tunnelctl("stop --dir " + Quote(run));
    }

    std::string MyFiles(const std::string& name) { return tree + "/sda1/Ftp/alice/MyFiles/" + name; }
    std::string Local(const std::string& name) { return dir + "/local/" + name; }
    static std::string Remote(const std::string& name) { return "/sda1/Ftp/alice/MyFiles/" + name; }

    // A control line to the box end, answered before the next one.
    void Box(const std::string& json) {
        bool ok = false;
        std::string out = Tunnelctl("send --dir " + Quote(run) + " --json " + Quote(json), &ok);
        ASSERT_TRUE(ok) << out;
    }
    // The line number of the last event so far (for waits after it).
    int Mark() {
        std::string events = Slurp(run + "/events.jsonl");
        int n = 0;
        for (char c : events) n += c == '\n';
        return n;
    }
    bool WaitBox(const std::string& event, int after, const std::string& field = "") {
        bool ok = false;
        Tunnelctl("wait --dir " + Quote(run) + " --event " + event + " --from box --after " + std::to_string(after) +
                      (field.empty() ? "" : " --field " + Quote(field)) + " --timeout 120",
                  &ok);
        return ok;
    }
    void Silent(bool on) {
        int m = Mark();
        Box(std::string("{\"cmd\": \"set\", \"key\": \"silent\", \"value\": ") + (on ? "true" : "false") + "}");
        ASSERT_TRUE(WaitBox("control_ok", m));
    }

    static TransferRequest Req(TransferOwnerKind owner, TransferKind kind, const std::string& remote,
                               const std::string& local) {
        return xfertest::Req(owner, kind, remote, local, XFER_ROAD_TUNNEL);
    }
};

TEST_F(TunnelTransfers, OwnersInTurnOwnLinesForeignLinesStopsAndAlreadyExists) {
    const std::string movie = Bytes(3 << 20, 11), doc = Bytes(200 << 10, 12), thumb = Bytes(4000, 13);
    Spill(MyFiles("movie.bin"), movie);
    Spill(MyFiles("doc &<1>.txt"), doc);
    Spill(MyFiles("thumbnail_x.jpg"), thumb);

    // Held in flight: the box drops the get.
    Silent(true);
    TransferId held = transfer_start(Req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, Remote("movie.bin"), Local("movie.bin")));
    ASSERT_NE(held, 0u);
    TransferId next = transfer_start(Req(XFER_OWNER_UPLOAD_QUEUE, XFER_DOWNLOAD, Remote("doc &<1>.txt"), Local("doc &<1>.txt")));
    ASSERT_NE(next, 0u);
    EXPECT_EQ(transfer_in_flight(), held);
    EXPECT_EQ(transfer_queued(), 1u);
    EXPECT_EQ(transfer_start(Req(XFER_OWNER_THUMBNAILS, XFER_DOWNLOAD, Remote("thumbnail_x.jpg"), Local("thumbnail_x.jpg"))), 0u);

    // Lines of other files through the message-server connection: a done
    // line, an error line; none ends the transfer in flight.
    zup2p_if_on_receive("zup2p_cmd_file_status|thumbnail_x.jpg|4000|zup2p_cmd_file_success|100.00|0|0.00");
    zup2p_if_on_receive("zup2p_cmd_file_status|movie.bin.other|0|zup2p_cmd_file_error|0.00|0|0.00");
    EXPECT_EQ(transfer_in_flight(), held);
    EXPECT_TRUE(rec.Of(next).empty());
    for (const Got& g : rec.All()) EXPECT_FALSE(IsFinal(g.event));

    // Stopping the held one ends it for its owner only; the queued one runs.
    Silent(false);
    EXPECT_TRUE(transfer_stop(held));
    TransferEvent end;
    ASSERT_TRUE(rec.WaitEnd(held, &end, kLimit));
    EXPECT_EQ(end.reason, "stopped");
    ASSERT_TRUE(rec.WaitEnd(next, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason << " " << end.status.state;
    EXPECT_EQ(doc, Slurp(Local("doc &<1>.txt")));

    // Two owners at once: one after the other, each with its own lines.
    unlink(Local("movie.bin").c_str());
    TransferId a = transfer_start(Req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, Remote("movie.bin"), Local("film.bin")));
    Spill(Local("up.bin"), doc);
    TransferId b = transfer_start(Req(XFER_OWNER_UPLOAD_QUEUE, XFER_UPLOAD, Remote("up.bin"), Local("up.bin")));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(rec.WaitEnd(a, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason << " " << end.status.state;
    ASSERT_TRUE(rec.WaitEnd(b, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason << " " << end.status.state;
    EXPECT_EQ(movie, Slurp(Local("film.bin")));  // the exact local path, not the box's name
    EXPECT_EQ(doc, Slurp(MyFiles("up.bin")));
    EXPECT_LT(rec.IndexOf(a, XFER_EVT_DONE), rec.IndexOf(b, XFER_EVT_STARTED));
    for (const Got& g : rec.All()) {
        EXPECT_EQ(g.sink, g.event.owner);
        if (g.event.id == a && g.event.kind != XFER_EVT_STARTED) {
            EXPECT_STREQ(g.event.status.fileName, "movie.bin");
        }
    }

    // The thumbnail queue is told to retry, and its fetch then runs.
    ASSERT_TRUE(rec.WaitKind(XFER_OWNER_THUMBNAILS, XFER_EVT_RETRY));
    TransferId th = transfer_start(Req(XFER_OWNER_THUMBNAILS, XFER_DOWNLOAD, Remote("thumbnail_x.jpg"), Local("thumbnail_x.jpg")));
    ASSERT_TRUE(rec.WaitEnd(th, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason;
    EXPECT_EQ(thumb, Slurp(Local("thumbnail_x.jpg")));

    // A box name with a bar cannot travel in the tunnel's put offer: the
    // transfer fails at once instead of waiting for an offer that never
    // parses, and the queue goes on.
    Spill(MyFiles("x|y.txt"), "bar");
    TransferId bar = transfer_start(Req(XFER_OWNER_DB_FETCH, XFER_DOWNLOAD, Remote("x|y.txt"), Local("x|y.txt")));
    ASSERT_TRUE(rec.WaitEnd(bar, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_FAILED);
    EXPECT_EQ(end.reason, "error");
    EXPECT_EQ(transfer_in_flight(), 0u);

    // A larger local file is left alone: "already exists" is a failure.
    Spill(Local("doc &<1>.txt"), doc + "and more");
    TransferId ex = transfer_start(Req(XFER_OWNER_DB_FETCH, XFER_DOWNLOAD, Remote("doc &<1>.txt"), Local("doc &<1>.txt")));
    ASSERT_TRUE(rec.WaitEnd(ex, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_FAILED);
    EXPECT_EQ(end.reason, "already_exists");
    EXPECT_EQ(doc + "and more", Slurp(Local("doc &<1>.txt")));
}

TEST_F(TunnelTransfers, TheTunnelLostMidTransferFailsItsOwnerAndTheNextStartsWhenBack) {
    Spill(MyFiles("a.bin"), Bytes(1 << 20, 21));
    const std::string b = Bytes(100 << 10, 22);
    Spill(MyFiles("b.bin"), b);
    Silent(true);
    TransferId held = transfer_start(Req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, Remote("a.bin"), Local("a.bin")));
    TransferId next = transfer_start(Req(XFER_OWNER_UPLOAD_QUEUE, XFER_DOWNLOAD, Remote("b.bin"), Local("b.bin")));
    ASSERT_TRUE(held && next);
    Silent(false);
    int m = Mark();
    Box(R"({"cmd": "drop_tunnel"})");
    ASSERT_TRUE(WaitBox("tunnel_closed", m));
    TransferEvent end;
    ASSERT_TRUE(rec.WaitEnd(held, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_FAILED);
    EXPECT_EQ(end.reason, "lost");
    // The next one starts once the tunnel is back, and completes.
    ASSERT_TRUE(rec.WaitEnd(next, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason << " " << end.status.state;
    EXPECT_EQ(b, Slurp(Local("b.bin")));
    struct stat st;
    EXPECT_NE(0, stat(Local("a.bin").c_str(), &st));
}

}  // namespace
