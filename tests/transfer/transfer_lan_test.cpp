// The transfer owner on the LAN road against the box emulator's pure-ftpd:
// one transfer at a time, each owner with exactly its own events, the
// thumbnail queue refused and told to retry, a stop that stops only its own
// transfer, the box lost in the middle of a file, and one logged-in control
// connection serving job after job.
//
// A job is held in the middle of its file by the gate on the per-block LAN
// check (transfer_support.h), so nothing here waits on time.  Each test
// starts its own box in its own namespaces; needs root (ip netns), as CI runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "FtpJob.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "TransferOwner.h"
#include "ZuCmd.h"
#include "boxlab.h"
#include "devcomm_support.h"
#include "test_support.h"
#include "transfer_support.h"

using namespace xfertest;

namespace {

constexpr auto kLimit = std::chrono::seconds(120);

class LanTransfers : public ::testing::Test {
protected:
    std::string dir;
    vtbox::Box box;
    std::unique_ptr<devtest::PrivateHome> home;
    std::unique_ptr<devtest::RecordingPort> port;
    std::string ftpPassword, ca, boxIp;
    Recorder rec;

    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "these tests need root for their network namespaces";
        char tmpl[] = "/tmp/vt-xfer-lan-XXXXXX";
        dir = mkdtemp(tmpl);
        std::string ns = "vtxl" + std::to_string(getpid() % 100000);
        ASSERT_TRUE(box.Start(dir + "/box", ns, ns + "a")) << box.Error();
        ASSERT_TRUE(vtbox::EnterNetns(box.AppNetns()));
        home = std::make_unique<devtest::PrivateHome>("[box]\ntrusted_certificates = " + box.Get("ca") + "\n");
        port = std::make_unique<devtest::RecordingPort>();
        port->Register({ZU_WND_MAIN, ZU_WND_DOWNLOAD, ZU_WND_UPLOAD}, {ZU_WND_MAIN});
        zup2p_if_reset();
        ftpPassword = box.Get("ftp.password");
        ca = box.Get("ca");
        boxIp = box.Get("box_ip");
        FtpEnvironment env{ftpPassword.c_str(), ca.c_str(), 21, zuutilcpp_getLanDeviceIpText, Gate::Found,
                           zup2p_if_on_file_status, nullptr};
        ftp_set_environment(&env);
        zuutilcpp_set_lan_found(1, boxIp.c_str());
        transfer_owner_reset();
        rec.Install({XFER_OWNER_DOWNLOAD_QUEUE, XFER_OWNER_UPLOAD_QUEUE, XFER_OWNER_THUMBNAILS, XFER_OWNER_BACKUP});
        ASSERT_EQ(0, mkdir(Local("").c_str(), 0755));
    }

    void TearDown() override {
        Gate::Get().Release();
        for (int o = 0; o < XFER_OWNER_COUNT; ++o) transfer_owner_set_sink(static_cast<TransferOwnerKind>(o), nullptr);
        transfer_owner_reset();
        ftp_close_kept_connection();
    }

    std::string Served(const std::string& name) { return dir + "/box/root/sda1/Ftp/alice/MyFiles/" + name; }
    static std::string Remote(const std::string& name) { return "/sda1/Ftp/alice/MyFiles/" + name; }
    std::string Local(const std::string& name) { return dir + "/local/" + name; }
    void Serve(const std::string& name, const std::string& data) {
        Spill(Served(name), data);
        ASSERT_EQ(0, chown(Served(name).c_str(), 65534, 65534));
    }

    // The box's FTP session processes (one per control connection).
    std::string Sessions() { return box.Control("ftp-sessions"); }
};

// Every event a sink got is of its own owner and of a transfer that owner
// started, in the order STARTED, PROGRESS..., one final event.
void ExpectOwnStream(const std::vector<Got>& all, TransferOwnerKind owner, TransferId id, TransferEventKind end) {
    std::vector<TransferEvent> mine;
    for (const Got& g : all) {
        EXPECT_EQ(g.sink, g.event.owner) << "a sink got another owner's event";
        if (g.event.id == id) {
            EXPECT_EQ(g.sink, owner);
            mine.push_back(g.event);
        }
    }
    ASSERT_GE(mine.size(), 2u);
    EXPECT_EQ(mine.front().kind, XFER_EVT_STARTED);
    EXPECT_EQ(mine.back().kind, end);
    for (size_t i = 1; i + 1 < mine.size(); ++i) EXPECT_EQ(mine[i].kind, XFER_EVT_PROGRESS);
}

TEST_F(LanTransfers, OwnersGetOneTransferAfterTheOtherAndOnlyTheirOwnLines) {
    const std::string movie = Bytes(3 << 20, 1), photo = Bytes(700 << 10, 2), thumb = Bytes(5000, 3);
    Serve("movie.bin", movie);
    Serve("thumbnail_x.jpg", thumb);
    Spill(Local("photo.bin"), photo);

    TransferRequest downReq = Req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, Remote("movie.bin"), Local("movie.bin"));
    TransferRequest upReq = Req(XFER_OWNER_UPLOAD_QUEUE, XFER_UPLOAD, Remote("photo.bin"), Local("photo.bin"));
    downReq.tag = 7;  // the owners' own numbers come back in their events
    upReq.tag = 8;
    Gate::Get().Arm();
    TransferId down = transfer_start(downReq);
    ASSERT_NE(down, 0u);
    TransferId up = transfer_start(upReq);
    ASSERT_NE(up, 0u);
    ASSERT_TRUE(Gate::Get().WaitHeld());
    TransferOwnerKind owner;
    EXPECT_EQ(transfer_in_flight(&owner), down);
    EXPECT_EQ(owner, XFER_OWNER_DOWNLOAD_QUEUE);
    EXPECT_EQ(transfer_queued(), 1u);

    // The thumbnail queue is refused while another owner's transfer runs.
    EXPECT_EQ(transfer_start(Req(XFER_OWNER_THUMBNAILS, XFER_DOWNLOAD, Remote("thumbnail_x.jpg"), Local("thumbnail_x.jpg"))), 0u);
    // A done line of another file (a thumbnail's) is not the download's end.
    port->Take();
    zup2p_if_on_file_status("zup2p_cmd_file_status|thumbnail_x.jpg|0|zup2p_cmd_file_success|100.0|0|0.00");
    EXPECT_EQ(transfer_in_flight(), down);
    for (const Got& g : rec.All()) EXPECT_FALSE(IsFinal(g.event));

    Gate::Get().Release();
    TransferEvent end;
    ASSERT_TRUE(rec.WaitEnd(down, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason;
    EXPECT_EQ(end.tag, 7u);
    ASSERT_TRUE(rec.WaitEnd(up, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason;
    EXPECT_EQ(end.tag, 8u);
    EXPECT_EQ(movie, Slurp(Local("movie.bin")));
    EXPECT_EQ(photo, Slurp(Served("photo.bin")));
    // One after the other: the upload started only once the download was over.
    EXPECT_LT(rec.IndexOf(down, XFER_EVT_DONE), rec.IndexOf(up, XFER_EVT_STARTED));

    // Once both are over the thumbnail queue is told to ask again.
    ASSERT_TRUE(rec.WaitKind(XFER_OWNER_THUMBNAILS, XFER_EVT_RETRY));
    TransferId th = transfer_start(Req(XFER_OWNER_THUMBNAILS, XFER_DOWNLOAD, Remote("thumbnail_x.jpg"), Local("thumbnail_x.jpg")));
    ASSERT_NE(th, 0u);
    ASSERT_TRUE(rec.WaitEnd(th, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason;
    EXPECT_EQ(thumb, Slurp(Local("thumbnail_x.jpg")));

    auto all = rec.All();
    ExpectOwnStream(all, XFER_OWNER_DOWNLOAD_QUEUE, down, XFER_EVT_DONE);
    ExpectOwnStream(all, XFER_OWNER_UPLOAD_QUEUE, up, XFER_EVT_DONE);
    ExpectOwnStream(all, XFER_OWNER_THUMBNAILS, th, XFER_EVT_DONE);
    for (const Got& g : all) {
        if (g.event.id == down) {
            EXPECT_NE(std::string(g.event.status.fileName), "thumbnail_x.jpg");
        }
    }
    // Owned transfers with sinks reach no window through the old messages:
    // only the foreign line went that way (once to each old receiver).
    int sends = 0, names = 0;
    for (const auto& s : port->Take()) {
        if (s.msg == WM_USER + 6 || s.msg == WM_USER + 7) ++sends;
        if (s.msg == WM_USER + 9) {
            ++names;
            EXPECT_EQ(s.text, "thumbnail_x.jpg");
        }
    }
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(names, 1);
}

TEST_F(LanTransfers, OneConnectionServesJobAfterJobAndAFailureClosesIt) {
    Serve("a.txt", "first file");
    Serve("b.txt", "second file");
    TransferId a = transfer_start(Req(XFER_OWNER_BACKUP, XFER_DOWNLOAD, Remote("a.txt"), Local("a.txt")));
    TransferEvent end;
    ASSERT_TRUE(rec.WaitEnd(a, &end, kLimit));
    ASSERT_EQ(end.kind, XFER_EVT_DONE);
    EXPECT_TRUE(ftp_has_kept_connection());
    std::string first = Sessions();
    TransferId b = transfer_start(Req(XFER_OWNER_BACKUP, XFER_DOWNLOAD, Remote("b.txt"), Local("b.txt")));
    ASSERT_TRUE(rec.WaitEnd(b, &end, kLimit));
    ASSERT_EQ(end.kind, XFER_EVT_DONE);
    EXPECT_EQ("second file", Slurp(Local("b.txt")));
    // The same session process served both: one login for both jobs.
    EXPECT_EQ(first, Sessions());
    EXPECT_NE(first.find("\"sessions\": ["), std::string::npos) << first;
    EXPECT_EQ(first.find("\"sessions\": []"), std::string::npos) << first;

    // The box ended the session meanwhile: the next job logs in afresh.
    box.Control("kill-ftp-sessions");
    TransferId c = transfer_start(Req(XFER_OWNER_BACKUP, XFER_UPLOAD, Remote("c.txt"), Local("b.txt")));
    ASSERT_TRUE(rec.WaitEnd(c, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason;
    EXPECT_EQ("second file", Slurp(Served("c.txt")));

    // A failed job (no such file) keeps no connection.
    TransferId d = transfer_start(Req(XFER_OWNER_BACKUP, XFER_DOWNLOAD, Remote("none.txt"), Local("none.txt")));
    ASSERT_TRUE(rec.WaitEnd(d, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_FAILED);
    EXPECT_EQ(end.reason, "error");
    EXPECT_FALSE(ftp_has_kept_connection());
}

// The older calls keep their messages, beside an owned transfer in flight,
// and so does an owner without a sink; an owner with a sink gets none.
TEST_F(LanTransfers, OlderCallsAndOwnersWithoutSinkKeepTheWindowMessages) {
    const std::string big = Bytes(1 << 20, 7);
    Serve("big.bin", big);
    Serve("plain.txt", "plain job");
    Serve("doc.txt", "a document");
    Gate::Get().Arm();
    TransferId a = transfer_start(Req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, Remote("big.bin"), Local("big.bin")));
    ASSERT_TRUE(Gate::Get().WaitHeld());
    port->Take();
    FtpTransferJob* job = static_cast<FtpTransferJob*>(calloc(1, sizeof(FtpTransferJob)));
    snprintf(job->remote, sizeof job->remote, "%s", Remote("plain.txt").c_str());
    snprintf(job->local, sizeof job->local, "%s", Local("plain.txt").c_str());
    ASSERT_EQ(1, zuutilcpp_start_ftpThread(job));
    ASSERT_TRUE(port->WaitFor(WM_USER + 9, "plain.txt", kLimit));
    EXPECT_EQ("plain job", Slurp(Local("plain.txt")));
    EXPECT_EQ(transfer_in_flight(), a);  // the plain job's done line is not the owned one's end
    Gate::Get().Release();
    TransferEvent end;
    ASSERT_TRUE(rec.WaitEnd(a, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason;
    for (const auto& m : port->Messages(WM_USER + 9)) EXPECT_NE(m.text, "big.bin");

    // No sink for documents: their transfer is announced the old way.
    TransferId d = transfer_start(Req(XFER_OWNER_DOCUMENT, XFER_DOWNLOAD, Remote("doc.txt"), Local("doc.txt")));
    ASSERT_NE(d, 0u);
    ASSERT_TRUE(port->WaitFor(WM_USER + 9, "doc.txt", kLimit));
    ASSERT_TRUE(zutest::WaitFor([] { return !transfer_busy(); }, kLimit));
    EXPECT_EQ("a document", Slurp(Local("doc.txt")));
    EXPECT_TRUE(zup2p_if_file_is_done());
}

TEST_F(LanTransfers, StoppingOneOwnersTransferLeavesTheOthersRunning) {
    const std::string big = Bytes(2 << 20, 4), other = Bytes(300 << 10, 5);
    Serve("big.bin", big);
    Serve("other.bin", other);

    // A queued transfer stopped: the one in flight goes on to its end.
    Gate::Get().Arm();
    TransferId a = transfer_start(Req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, Remote("big.bin"), Local("big.bin")));
    TransferId b = transfer_start(Req(XFER_OWNER_THUMBNAILS, XFER_DOWNLOAD, Remote("other.bin"), Local("other.bin")));
    EXPECT_EQ(b, 0u);  // refused: the download queue's transfer runs
    b = transfer_start(Req(XFER_OWNER_UPLOAD_QUEUE, XFER_DOWNLOAD, Remote("other.bin"), Local("other.bin")));
    ASSERT_TRUE(Gate::Get().WaitHeld());
    transfer_stop_owner(XFER_OWNER_UPLOAD_QUEUE);
    TransferEvent end;
    ASSERT_TRUE(rec.WaitEnd(b, &end, kLimit));
    EXPECT_EQ(end.reason, "stopped");
    EXPECT_EQ(transfer_in_flight(), a);
    // The old global cancel flag of the plain jobs does not reach it either.
    zuutilcpp_setFtpCancel(1);
    Gate::Get().Release();
    ASSERT_TRUE(rec.WaitEnd(a, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason;
    EXPECT_EQ(big, Slurp(Local("big.bin")));
    zuutilcpp_setFtpCancel(0);

    // The transfer in flight stopped: the next one, started after it, runs.
    unlink(Local("big.bin").c_str());
    Gate::Get().Arm();
    TransferId c = transfer_start(Req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, Remote("big.bin"), Local("big.bin")));
    TransferId d = transfer_start(Req(XFER_OWNER_UPLOAD_QUEUE, XFER_DOWNLOAD, Remote("other.bin"), Local("other.bin")));
    ASSERT_TRUE(Gate::Get().WaitHeld());
    EXPECT_TRUE(transfer_stop(c));
    EXPECT_FALSE(transfer_stop(c));  // already being stopped
    // Its owner knows at once; the next one waits until the job has let go.
    ASSERT_TRUE(rec.WaitEnd(c, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_FAILED);
    EXPECT_EQ(end.reason, "stopped");
    EXPECT_EQ(transfer_in_flight(), c);
    EXPECT_EQ(rec.IndexOf(d, XFER_EVT_STARTED), -1);
    Gate::Get().Release();
    ASSERT_TRUE(rec.WaitEnd(d, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason;
    EXPECT_EQ(other, Slurp(Local("other.bin")));
    struct stat st;
    EXPECT_NE(0, stat(Local("big.bin").c_str(), &st));  // never named as complete
    EXPECT_FALSE(transfer_stop(d));                        // over
    int finals = 0;
    for (const TransferEvent& e : rec.Of(c)) finals += IsFinal(e);
    EXPECT_EQ(finals, 1);
}

TEST_F(LanTransfers, TheBoxLostMidTransferFailsItsOwnerAndTheNextStartsWhenBack) {
    const std::string big = Bytes(2 << 20, 6);
    Serve("big.bin", big);
    Serve("small.txt", "small");
    Gate::Get().Arm();
    TransferId a = transfer_start(Req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, Remote("big.bin"), Local("big.bin")));
    TransferId b = transfer_start(Req(XFER_OWNER_UPLOAD_QUEUE, XFER_DOWNLOAD, Remote("small.txt"), Local("small.txt")));
    ASSERT_TRUE(Gate::Get().WaitHeld());

    zuutilcpp_set_lan_found(0, "");
    TransferEvent end;
    ASSERT_TRUE(rec.WaitEnd(a, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_FAILED);
    EXPECT_EQ(end.reason, "lost");
    EXPECT_FALSE(ftp_has_kept_connection());
    // No road: the next one waits, and new requests are refused.
    EXPECT_EQ(transfer_in_flight(), 0u);
    EXPECT_EQ(transfer_queued(), 1u);
    EXPECT_EQ(transfer_start(Req(XFER_OWNER_BACKUP, XFER_DOWNLOAD, Remote("small.txt"), Local("x.txt"))), 0u);
    Gate::Get().Release();  // the held job ends; its late final line changes nothing
    EXPECT_EQ(rec.Of(a).back().reason, "lost");

    zuutilcpp_set_lan_found(1, boxIp.c_str());
    ASSERT_TRUE(rec.WaitEnd(b, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason;
    EXPECT_EQ("small", Slurp(Local("small.txt")));
    int finals = 0;
    for (const TransferEvent& e : rec.Of(a)) finals += IsFinal(e);
    EXPECT_EQ(finals, 1);
}

TEST_F(LanTransfers, FoldersAndHostileNames) {
    // A folder, then a file into it with a bar, markup and spaces in its
    // name; the box keeps them as names inside MyFiles.
    const std::string folder = "Trip & Day 1";
    TransferRequest mk = Req(XFER_OWNER_UPLOAD_QUEUE, XFER_MKDIR, Remote(folder), "");
    TransferId m = transfer_start(mk);
    ASSERT_NE(m, 0u);
    TransferEvent end;
    ASSERT_TRUE(rec.WaitEnd(m, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason;
    struct stat st;
    ASSERT_EQ(0, stat(Served(folder).c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    Spill(Local("<b>x|y&amp; .txt"), "bars");
    TransferId u = transfer_start(Req(XFER_OWNER_UPLOAD_QUEUE, XFER_UPLOAD, Remote(folder + "/x|y.txt"), Local("<b>x|y&amp; .txt")));
    ASSERT_TRUE(rec.WaitEnd(u, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_DONE) << end.reason;
    EXPECT_EQ("bars", Slurp(Served(folder + "/x|y.txt")));
    // A path that climbs out of the box's root names nothing there.
    TransferId c = transfer_start(Req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, "/../../../../etc/passwd", Local("passwd")));
    ASSERT_TRUE(rec.WaitEnd(c, &end, kLimit));
    EXPECT_EQ(end.kind, XFER_EVT_FAILED);
    EXPECT_NE(0, stat(Local("passwd").c_str(), &st));
}

// Requests refused at once: nothing reaches a sink.
TEST(TransferRequests, RefusedRequests) {
    zuutilcpp_set_lan_found(1, "127.0.0.1");
    transfer_owner_reset();
    struct Case {
        const char* what;
        TransferRequest req;
    };
    auto req = [](TransferOwnerKind o, TransferKind k, const char* remote, const char* local) {
        return Req(o, k, remote, local);
    };
    Case cases[] = {
        {"no box path", req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, "", "/tmp/x")},
        {"no local path", req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, "/sda1/x", "")},
        {"line end in the box path", req(XFER_OWNER_DOWNLOAD_QUEUE, XFER_DOWNLOAD, "/sda1/x\r\nDELE y", "/tmp/x")},
        {"line end in the local path", req(XFER_OWNER_UPLOAD_QUEUE, XFER_UPLOAD, "/sda1/x", "/tmp/x\n")},
        {"no such owner", req(XFER_OWNER_COUNT, XFER_DOWNLOAD, "/sda1/x", "/tmp/x")},
        {"no such kind", req(XFER_OWNER_BACKUP, static_cast<TransferKind>(9), "/sda1/x", "/tmp/x")},
    };
    for (const Case& c : cases) EXPECT_EQ(transfer_start(c.req), 0u) << c.what;
    EXPECT_FALSE(transfer_busy());
    // No road at all: LAN not found and the tunnel not alive.
    zuutilcpp_set_lan_found(0, "");
    zup2p_if_reset();
    EXPECT_EQ(transfer_start(req(XFER_OWNER_BACKUP, XFER_DOWNLOAD, "/sda1/x", "/tmp/x")), 0u);
    EXPECT_FALSE(transfer_stop(12345));
}

}  // namespace
