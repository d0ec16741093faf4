// FTP jobs against a real pure-ftpd (TLS required on the control channel),
// each test case in its own network namespace and with its own server.
#include "FtpJob.h"
#include "FtpLib.h"
#include "FtpTestSupport.h"
#include "TransferStatus.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

using namespace ftptest;

namespace {

// The same value is given to the server and to the client environment, so a test gets a failed
// login simply by installing a different password.
const char* kPassword = "Pw-for-the-box-7";

// Whole seconds only, and -1 when stat fails. Two missing files therefore compare as equal, so a
// caller must also know that the files exist.
long long MTime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtim.tv_sec) : -1;
}

// Sets access and modification time alike with zero nanoseconds, which is exact enough to restore
// a value read by MTime.
void SetMTime(const std::string& path, long long t) {
    struct timespec ts[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

// GoogleTest builds a new object for each test. Members are destroyed in reverse order, so the
// server goes before the certificates and the folder it was started on; keep tmp declared first.
class FtpServerTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::unique_ptr<TestPki> pki;
    std::unique_ptr<PureFtpd> server;
    std::string local;

    // The probe and the cancel flag outlive a single test, so both are cleared first. The
    // certificates must exist before the server that is built from them and before the environment
    // that names their CA file.
    void SetUp() override {
        probe().Reset();
        zuutilcpp_setFtpCancel(0);
        pki = std::make_unique<TestPki>(tmp.path);
        server = std::make_unique<PureFtpd>(tmp.path, kPassword, *pki);
        InstallEnvironment(kPassword, pki->caFile);
        local = tmp.path + "/local";
        ASSERT_EQ(0, mkdir(local.c_str(), 0755));
    }
    void TearDown() override { zuutilcpp_setFtpCancel(0); }

    static std::string Remote(const std::string& name) { return PureFtpd::RemoteMyFiles() + "/" + name; }
    std::string Served(const std::string& name) { return server->MyFiles() + "/" + name; }
    std::string Local(const std::string& name) { return local + "/" + name; }
    // The file is created by the test process and then handed to uid and gid 65534, which takes
    // root. A failed ASSERT leaves only this helper; the calling test carries on.
    void Serve(const std::string& name, const std::string& data) {
        WriteFile(Served(name), data);
        ASSERT_EQ(0, chown(Served(name).c_str(), 65534, 65534));
    }
    // Direction 0 fetches and the last argument selects a file job rather than a folder job. The
    // call returns when the job is over, 1 for success and 0 for failure, so its lines can be read
    // right after.
    int Download(const std::string& name) {
        return ftp_run_job(0, Remote(name).c_str(), Local(name).c_str(), false);
    }
    // Direction 1 sends, but the argument order stays remote path first, local path second.
    int Upload(const std::string& name) {
        return ftp_run_job(1, Remote(name).c_str(), Local(name).c_str(), false);
    }
};

// Every job ends with exactly one final line, the last one, in the fixed
// format; progress lines keep to their rate and stay below 100 percent.
void ExpectJobLines(const std::vector<std::string>& lines, const std::string& name, bool success,
                    int interval) {
    ASSERT_FALSE(lines.empty());
    auto finals = FinalLines(lines);
    // This has to stop the helper, because finals[0] is read next.
    ASSERT_EQ(1u, finals.size());
    EXPECT_EQ(finals[0], lines.back());
    TransferStatus st;
    transfer_status_init(&st);
    ASSERT_EQ(0, transfer_status_parse_line(lines.back().c_str(), &st));
    EXPECT_STREQ(name.c_str(), st.fileName);
    EXPECT_EQ(0u, st.size);
    const std::string pct = success ? "|100.0|" : "|0.0|";
    EXPECT_NE(std::string::npos, lines.back().find(std::string(success ? TRANSFER_STATE_SUCCESS : TRANSFER_STATE_ERROR) + pct))
        << lines.back();
    // The bar belongs to the five compared characters; without it a last field of 10.00 would pass
    // as 0.00.
    EXPECT_EQ(0, lines.back().compare(lines.back().size() - 5, 5, "|0.00"));
    // -1 means that there is no earlier progress line, so the first one is not held to the
    // interval.
    long long prev = -1;
    for (const auto& l : ProgressLines(lines)) {
        TransferStatus p;
        transfer_status_init(&p);
        ASSERT_EQ(0, transfer_status_parse_line(l.c_str(), &p)) << l;
        EXPECT_LT(p.percent, 100.0f) << l;
        EXPECT_STREQ(name.c_str(), p.fileName);
        if (prev >= 0) {
            EXPECT_GE(static_cast<long long>(p.seconds) - prev, interval) << l;
        }
        prev = static_cast<long long>(p.seconds);
    }
}

TEST_F(FtpServerTest, DownloadIsByteIdenticalWithProgressEverySecond) {
    const std::string data = RandomBytes(1 << 20, 1);
    Serve("movie.bin", data);
    probe().blocksPerSecond = 64;  // 1024 blocks: 16 seconds of the fake clock
    ASSERT_EQ(1, Download("movie.bin"));
    EXPECT_EQ(data, ReadFile(Local("movie.bin")));
    EXPECT_FALSE(Exists(Local("movie.bin.part")));
    EXPECT_FALSE(Exists(Local("movie.bin.part.info")));
    // The finished file carries the modification time of the served one, not the moment of the
    // download.
    EXPECT_EQ(MTime(Served("movie.bin")), MTime(Local("movie.bin")));
    auto lines = probe().Lines();
    ExpectJobLines(lines, "movie.bin", true, 1);
    // Sixteen fake seconds at one line a second give room for about fifteen lines, so ten leaves
    // some slack.
    EXPECT_GE(ProgressLines(lines).size(), 10u);
}

TEST_F(FtpServerTest, UploadIsByteIdenticalWithProgressEveryThreeSeconds) {
    const std::string data = RandomBytes(1 << 20, 2);
    WriteFile(Local("photo.bin"), data);
    probe().blocksPerSecond = 64;
    ASSERT_EQ(1, Upload("photo.bin"));
    EXPECT_EQ(data, ReadFile(Served("photo.bin")));
    auto lines = probe().Lines();
    ExpectJobLines(lines, "photo.bin", true, 3);
    // Sixteen fake seconds hold five whole intervals of three seconds; asking for four lines
    // leaves one to spare.
    EXPECT_GE(ProgressLines(lines).size(), 4u);
}

// With no bytes to move, the job must still create the file and report 100.0 percent, which
// ExpectJobLines demands for any success.
TEST_F(FtpServerTest, EmptyRemoteFileIsCreatedEmpty) {
    Serve("empty.txt", "");
    ASSERT_EQ(1, Download("empty.txt"));
    ASSERT_TRUE(Exists(Local("empty.txt")));
    EXPECT_EQ("", ReadFile(Local("empty.txt")));
    ExpectJobLines(probe().Lines(), "empty.txt", true, 1);
}

TEST_F(FtpServerTest, EmptyLocalFileUploadsEmpty) {
    WriteFile(Local("empty.txt"), "");
    ASSERT_EQ(1, Upload("empty.txt"));
    ASSERT_TRUE(Exists(Served("empty.txt")));
    EXPECT_EQ("", ReadFile(Served("empty.txt")));
}

// A download stopped midway (cancel, box gone from the LAN, server killed)
// fails, keeps its data in ".part" only, and the next job resumes it.
struct StopCase {
    const char* name;
    // The killed server gets 24 MiB because data already in the socket buffers still arrives after
    // the kill and could complete a file of 1 MiB.
    size_t size;
    // Called for each block with the running block number. The cases compare with ==, so their
    // action happens once and not again on later blocks.
    std::function<void(FtpServerTest*, long)> stop;
};

// The parameter is an index into the table of cases inside the test, so the list of values and the
// table must grow together.
class FtpStopTest : public FtpServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(FtpStopTest, StoppedDownloadFailsKeepsPartAndResumes) {
    // Being static, it can be used by the lambda without a capture, which the table needs since it
    // is built before the server is assigned. It is set anew for each parameter.
    static PureFtpd* srv = nullptr;
    const StopCase cases[] = {
        {"cancel", 1 << 20, [](FtpServerTest*, long b) { if (b == 300) zuutilcpp_setFtpCancel(1); }},
        {"box lost", 1 << 20, [](FtpServerTest*, long b) { if (b == 300) probe().found = false; }},
        {"server killed", 24 << 20, [](FtpServerTest*, long b) { if (b == 300) srv->Kill(); }},
    };
    const StopCase& c = cases[GetParam()];
    SCOPED_TRACE(c.name);
    srv = server.get();
    const std::string data = RandomBytes(c.size, 3);
    Serve("song.bin", data);
    // The table entry is captured by reference; that holds because the table lives until the end
    // of the test and the hook is dropped by the Reset below.
    probe().onBlock = [this, &c](long b) { c.stop(this, b); };
    EXPECT_EQ(0, Download("song.bin"));
    ExpectJobLines(probe().Lines(), "song.bin", false, 1);
    EXPECT_FALSE(Exists(Local("song.bin")));
    std::string part = ReadFile(Local("song.bin.part"));
    // The stop comes at block 300, so at 1 KiB a block about 300 KiB were received. Asking for 200
    // KiB leaves room for data not yet written, and the next check makes sure that something is
    // left to resume.
    ASSERT_GE(part.size(), 200u * 1024);
    ASSERT_LT(part.size(), data.size());
    EXPECT_EQ(data.substr(0, part.size()), part);

    // Resume: the flipped first byte of the partial data survives, so the
    // bytes before the offset were not fetched again.
    probe().Reset();
    // ftp_run_job is called directly here, without zuutilcpp_start_ftpThread, so the test has to
    // clear the cancel itself before the second job.
    zuutilcpp_setFtpCancel(0);
    // Only the third case lost its server. The new one is built before the old object is
    // destroyed, which works because Kill has already ended the old process. It serves the same
    // folder, so song.bin is still there unchanged.
    if (GetParam() == 2) server = std::make_unique<PureFtpd>(tmp.path, kPassword, *pki);
    std::string flipped = part;
    // Inverting all bits guarantees a byte that differs from the original, whatever the random
    // data holds.
    flipped[0] = static_cast<char>(~flipped[0]);
    WriteFile(Local("song.bin.part"), flipped);
    ASSERT_EQ(1, Download("song.bin"));
    std::string expect = data;
    expect[0] = flipped[0];
    // Comparing inside EXPECT_TRUE keeps megabytes of random bytes out of the failure message.
    EXPECT_TRUE(expect == ReadFile(Local("song.bin")));
    EXPECT_FALSE(Exists(Local("song.bin.part")));
    ExpectJobLines(probe().Lines(), "song.bin", true, 1);
}

INSTANTIATE_TEST_SUITE_P(Stops, FtpStopTest, ::testing::Values(0, 1, 2));

TEST_F(FtpServerTest, PartialDataOfAChangedRemoteFileIsNotResumed) {
    const std::string data = RandomBytes(1 << 20, 4);
    Serve("doc.bin", data);
    probe().onBlock = [](long b) { if (b == 200) zuutilcpp_setFtpCancel(1); };
    EXPECT_EQ(0, Download("doc.bin"));
    ASSERT_TRUE(Exists(Local("doc.bin.part")));
    probe().Reset();
    zuutilcpp_setFtpCancel(0);
    // The new version is 5000 bytes longer, so it differs in size even if both versions were
    // written within the same second.
    const std::string changed = RandomBytes((1 << 20) + 5000, 5);
    Serve("doc.bin", changed);
    ASSERT_EQ(1, Download("doc.bin"));
    EXPECT_TRUE(changed == ReadFile(Local("doc.bin")));
}

TEST_F(FtpServerTest, OwnFinishedFileCountsAsCompleteOnlyLine) {
    const std::string data = RandomBytes(300000, 6);
    Serve("a.bin", data);
    ASSERT_EQ(1, Download("a.bin"));
    // Same size and time as the job left it, other bytes: not fetched again.
    long long t = MTime(Local("a.bin"));
    // These bytes act as a marker: a second fetch would put the served data back in their place.
    const std::string other = RandomBytes(300000, 7);
    WriteFile(Local("a.bin"), other);
    // Writing the file moved its modification time, so the old time has to be restored after the
    // write, not before.
    SetMTime(Local("a.bin"), t);
    probe().Reset();
    ASSERT_EQ(1, Download("a.bin"));
    EXPECT_TRUE(other == ReadFile(Local("a.bin")));
    auto lines = probe().Lines();
    // A single line means that the job reported its success without any progress line.
    ASSERT_EQ(1u, lines.size());
    ExpectJobLines(lines, "a.bin", true, 1);
}

// Size alone must not count as proof that a job fetched the file. Both files are written moments
// apart, so even their times may agree in whole seconds.
TEST_F(FtpServerTest, ForeignLocalFileOfTheSameSizeIsReplaced) {
    const std::string data = RandomBytes(300000, 8);
    Serve("b.bin", data);
    WriteFile(Local("b.bin"), RandomBytes(300000, 9));
    ASSERT_EQ(1, Download("b.bin"));
    EXPECT_TRUE(data == ReadFile(Local("b.bin")));
}

TEST_F(FtpServerTest, UploadResumesFromAnOffset) {
    const std::string data = RandomBytes(700000, 10);
    WriteFile(Local("c.bin"), data);
    Serve("c.bin", data.substr(0, 250000));
    // The client is driven directly to choose the offset. Encryption is negotiated before the
    // login because the server insists on TLS on the control channel.
    ftplib client;
    ASSERT_EQ(1, client.Connect("127.0.0.1:21"));
    ASSERT_EQ(1, client.NegotiateEncryption()) << client.LastResponse();
    ASSERT_EQ(1, client.Login("ftp", kPassword));
    // The server already holds 250000 bytes and the remaining 450000 are sent. The final
    // comparison fails if either side starts at another position, for example if the local file is
    // read from its beginning.
    ASSERT_EQ(1, client.Put(Local("c.bin").c_str(), Remote("c.bin").c_str(), ftplib::image, 250000))
        << client.LastResponse();
    EXPECT_TRUE(data == ReadFile(Served("c.bin")));
}

TEST_F(FtpServerTest, CancelledUploadFails) {
    WriteFile(Local("d.bin"), RandomBytes(1 << 20, 11));
    probe().onBlock = [](long b) { if (b == 100) zuutilcpp_setFtpCancel(1); };
    EXPECT_EQ(0, Upload("d.bin"));
    ExpectJobLines(probe().Lines(), "d.bin", false, 3);
}

TEST_F(FtpServerTest, UploadOfAShrinkingFileFails) {
    const std::string path = Local("e.bin");
    WriteFile(path, RandomBytes(1 << 20, 12));
    // After 100 blocks of 1 KiB the job has read about 102400 bytes, so cutting the file to 50000
    // puts its end behind the read position. The early end of file must count as a failure, not as
    // a finished upload.
    probe().onBlock = [path](long b) { if (b == 100) truncate(path.c_str(), 50000); };
    EXPECT_EQ(0, Upload("e.bin"));
    ExpectJobLines(probe().Lines(), "e.bin", false, 3);
}

TEST_F(FtpServerTest, FolderJobsCreateRemoteAndLocalFolders) {
    EXPECT_EQ(1, ftp_run_job(1, Remote("Trip").c_str(), Local("x").c_str(), true));
    struct stat st;
    EXPECT_EQ(0, stat(Served("Trip").c_str(), &st));
    // A folder that is already there counts as success, so repeating the job does no harm.
    EXPECT_EQ(1, ftp_run_job(1, Remote("Trip").c_str(), Local("x").c_str(), true));  // exists
    EXPECT_EQ(1, ftp_run_job(0, Remote("Trip").c_str(), Local("Trip").c_str(), true));
    EXPECT_EQ(0, stat(Local("Trip").c_str(), &st));
    // The parents no/such do not exist and the job does not create them, so it fails.
    EXPECT_EQ(0, ftp_run_job(0, Remote("Trip").c_str(), Local("no/such/Trip").c_str(), true));
    auto finals = FinalLines(probe().Lines());
    // Folder jobs report like file jobs: four jobs, four final lines, with the failed one last.
    ASSERT_EQ(4u, finals.size());
    EXPECT_NE(std::string::npos, finals[3].find("|Trip|0|zup2p_cmd_file_error|0.0|"));
}

// The folder flags belong to the job started right after they were set; a
// file job started next stays a file job, and both flags are clear after.
TEST_F(FtpServerTest, FolderFlagsAndCancelBelongToOneJob) {
    const std::string data = RandomBytes(200000, 13);
    Serve("f.bin", data);
    zuutilcpp_setFtpBackupMkdirFlag(1);
    auto job = [](int dir, const std::string& r, const std::string& l) {
        // calloc leaves the fields not set here at zero, and snprintf cuts a path that is too long
        // instead of writing past the array. The test does not free the job after handing it over.
        auto* j = static_cast<FtpTransferJob*>(calloc(1, sizeof(FtpTransferJob)));
        snprintf(j->remote, sizeof(j->remote), "%s", r.c_str());
        snprintf(j->local, sizeof(j->local), "%s", l.c_str());
        j->direction = dir;
        return j;
    };
    ASSERT_EQ(1, zuutilcpp_start_ftpThread(job(1, Remote("Backup"), Local("Backup"))));
    // Checked without waiting for the job to end: the flags must already be taken over when the
    // start call returns.
    EXPECT_EQ(0, zuutilcpp_getFtpBackupMkdirFlag());
    EXPECT_EQ(0, zuutilcpp_getFtpMkdirFlag());
    // Started without waiting for the folder job, so the two may overlap; the wait below covers
    // both final lines.
    ASSERT_EQ(1, zuutilcpp_start_ftpThread(job(0, Remote("f.bin"), Local("f.bin"))));
    ASSERT_TRUE(probe().WaitFinal(2, 60000));
    struct stat st;
    EXPECT_EQ(0, stat(Served("Backup").c_str(), &st));
    EXPECT_TRUE(data == ReadFile(Local("f.bin")));

    // A cancel that came for a finished job does not stop the next one.
    zuutilcpp_setFtpCancel(1);
    probe().Reset();
    // The cancel is still set at this point, so the start itself has to drop it. The new local
    // name makes the job really transfer the file.
    ASSERT_EQ(1, zuutilcpp_start_ftpThread(job(0, Remote("f.bin"), Local("g.bin"))));
    ASSERT_TRUE(probe().WaitFinal(1, 60000));
    EXPECT_NE(std::string::npos, FinalLines(probe().Lines())[0].find(TRANSFER_STATE_SUCCESS));
    // A cancel set while a job runs stops that job.
    probe().Reset();
    // 200000 bytes make 196 blocks of 1 KiB, so block 50 falls well inside the transfer.
    probe().onBlock = [](long b) { if (b == 50) zuutilcpp_setFtpCancel(1); };
    ASSERT_EQ(1, zuutilcpp_start_ftpThread(job(0, Remote("f.bin"), Local("h.bin"))));
    ASSERT_TRUE(probe().WaitFinal(1, 60000));
    EXPECT_NE(std::string::npos, FinalLines(probe().Lines())[0].find(TRANSFER_STATE_ERROR));
    EXPECT_FALSE(Exists(Local("h.bin")));
}

// On an FTP control connection a line end closes a command, so the text after it would run as a
// DELE of its own. The three jobs try CR LF, LF and CR, in a download, an upload and a folder job.
TEST_F(FtpServerTest, NamesWithLineEndsNeverReachTheServer) {
    Serve("keep.bin", "keep");
    EXPECT_EQ(0, ftp_run_job(0, (Remote("keep.bin") + "\r\nDELE " + Remote("keep.bin")).c_str(),
                             Local("k.bin").c_str(), false));
    WriteFile(Local("u.bin"), "x");
    EXPECT_EQ(0, ftp_run_job(1, (Remote("u.bin") + "\nDELE " + Remote("keep.bin")).c_str(),
                             Local("u.bin").c_str(), false));
    EXPECT_EQ(0, ftp_run_job(1, (Remote("D") + "\rDELE " + Remote("keep.bin")).c_str(),
                             Local("u.bin").c_str(), true));
    EXPECT_EQ("keep", ReadFile(Served("keep.bin")));
    // Refused jobs still report, one final line each.
    EXPECT_EQ(3u, FinalLines(probe().Lines()).size());
}

TEST_F(FtpServerTest, UntrustedCertificateOrWrongPasswordFails) {
    Serve("s.bin", "secret data");
    // The server keeps its certificate from pki; only the client is told to trust a different CA.
    TestPki other(tmp.path, "other");
    InstallEnvironment(kPassword, other.caFile);
    EXPECT_EQ(0, Download("s.bin"));
    EXPECT_EQ(0, ftplib::MkdirOnNas(Remote("Z").c_str()));
    InstallEnvironment("wrong-password", pki->caFile);
    EXPECT_EQ(0, Download("s.bin"));
    EXPECT_FALSE(Exists(Local("s.bin")));
    auto finals = FinalLines(probe().Lines());
    // Three attempts failed up to here, but MkdirOnNas is not a job and writes no final line, so
    // two are expected.
    ASSERT_EQ(2u, finals.size());
    for (const auto& f : finals) EXPECT_NE(std::string::npos, f.find(TRANSFER_STATE_ERROR));
    InstallEnvironment(kPassword, pki->caFile);
    // The same call that failed above now succeeds, which shows that the certificate was the
    // reason and not the path.
    EXPECT_EQ(1, ftplib::MkdirOnNas(Remote("Z").c_str()));
}

// The client's own commands against the real server: folders, names,
// listings, active mode, protected data and a server-to-server copy.
TEST_F(FtpServerTest, ClientCommandsActiveModeProtectedDataAndFxp) {
    const std::string data = RandomBytes(200000, 30);
    Serve("orig.bin", data);
    auto open = [](ftplib& c) {
        ASSERT_EQ(1, c.Connect("127.0.0.1:21"));
        ASSERT_EQ(1, c.NegotiateEncryption()) << c.LastResponse();
        ASSERT_EQ(1, c.Login("ftp", kPassword)) << c.LastResponse();
    };
    ftplib c;
    open(c);
    char buf[256];
    ASSERT_EQ(1, c.SysType(buf, sizeof(buf)));
    EXPECT_STREQ("UNIX", buf);
    ASSERT_EQ(1, c.Chdir(PureFtpd::RemoteMyFiles().c_str()));
    ASSERT_EQ(1, c.Pwd(buf, sizeof(buf)));
    EXPECT_EQ(PureFtpd::RemoteMyFiles(), buf);
    EXPECT_EQ(1, c.Mkdir("Sub"));
    EXPECT_EQ(1, c.Chdir("Sub"));
    EXPECT_EQ(1, c.Cdup());
    // Sub is a relative name, so the step back up with Cdup has to come first.
    EXPECT_EQ(1, c.Rmdir("Sub"));
    unsigned long long size = 0;
    ASSERT_EQ(1, c.Size("orig.bin", &size, ftplib::image));
    EXPECT_EQ(data.size(), size);
    ASSERT_EQ(1, c.ModDate("orig.bin", buf, sizeof(buf)));
    // The time comes as 14 digits, YYYYMMDDHHMMSS, followed by a line end or a fraction. A reply
    // that stopped right after the digits would fail here too.
    EXPECT_EQ(14u, std::string(buf).find_first_of("\r\n."));

    // Protected data connections.
    ASSERT_EQ(1, c.SetDataEncryption(ftplib::secure)) << c.LastResponse();
    ftphandle* h = c.RawOpen("orig.bin", ftplib::fileread, ftplib::image);
    ASSERT_NE(nullptr, h) << c.LastResponse();
    std::string got;
    char chunk[4096];
    // The loop ends on zero and on a negative result alike, so only the close and the comparison
    // below tell a full read from a broken one.
    for (int n; (n = c.RawRead(chunk, sizeof(chunk), h)) > 0;) got.append(chunk, n);
    EXPECT_EQ(1, c.RawClose(h));
    EXPECT_TRUE(data == got);
    // The protection level stays with the session, so it is taken back before the listings use the
    // same client.
    ASSERT_EQ(1, c.SetDataEncryption(ftplib::unencrypted));

    // Active mode and the listings.
    c.SetConnmode(ftplib::port);
    ASSERT_EQ(1, c.Nlst(Local("nlst.txt").c_str(), ".")) << c.LastResponse();
    EXPECT_NE(std::string::npos, ReadFile(Local("nlst.txt")).find("orig.bin"));
    ftplib d;
    open(d);
    ASSERT_EQ(1, d.Dir(Local("list.txt").c_str(), PureFtpd::RemoteMyFiles().c_str())) << d.LastResponse();
    EXPECT_NE(std::string::npos, ReadFile(Local("list.txt")).find("orig.bin"));

    // Server-to-server copies both ways round, then rename and delete.
    for (auto method : {ftplib::defaultfxp, ftplib::alternativefxp}) {
        ftplib s1, s2;
        open(s1);
        open(s2);
        // Each method writes to a target of its own, so one cannot pass on the file left by the
        // other.
        const std::string to = Remote(method == ftplib::defaultfxp ? "copy0.bin" : "copy1.bin");
        EXPECT_EQ(1, ftplib::Fxp(&s1, &s2, Remote("orig.bin").c_str(), to.c_str(), ftplib::image, method))
            << s1.LastResponse() << s2.LastResponse();
        s1.Quit();
        s2.Quit();
    }
    EXPECT_TRUE(data == ReadFile(Served("copy0.bin")));
    EXPECT_TRUE(data == ReadFile(Served("copy1.bin")));
    ftplib e;
    open(e);
    EXPECT_EQ(1, e.Rename(Remote("copy0.bin").c_str(), Remote("renamed.bin").c_str()));
    EXPECT_EQ(1, e.Delete(Remote("copy1.bin").c_str()));
    EXPECT_EQ(0, e.Delete(Remote("copy1.bin").c_str()));
    EXPECT_EQ(1, e.Quit());
    // The first Quit ended the connection, so the second has no one to ask and must fail. The text
    // below is compared to the last character, line end included.
    EXPECT_EQ(0, e.Quit());
    EXPECT_STREQ("error: no anwser from server\n", e.LastResponse());
    EXPECT_TRUE(Exists(Served("renamed.bin")));
    EXPECT_FALSE(Exists(Served("copy1.bin")));
}

}  // namespace
