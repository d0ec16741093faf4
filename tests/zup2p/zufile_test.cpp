// The file stream's receiving side, driven text by text as the box would:
// which folder a get may receive into, which partial download is continued,
// the empty file, and links planted in the download tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <functional>

#include "core_fixture.h"
#include "test_support.h"
#include "zufile.h"
#include "zup2p.h"
#include "zustream.h"

using zutest::ReadFile;
using zutest::TakeAppTexts;
using zutest::WriteFile;

namespace {

const std::string P = "zup2p_cmd_file_";
const std::string kOffer = P + "puta.bin|10|text/html|bFileOverride";

class Receive : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        Fresh("room1", home.path.c_str());
        g_strlcpy(z.cacheDir, cache.path.c_str(), sizeof z.cacheDir);
    }
    void TearDown() override
    {
        if (z.filestarted)
            zufile_stop("end of the test");
        z.videostarted = 0;
        CoreTest::TearDown();
    }
    void FromBox(const std::string& text) { zufile_on_command(text.c_str(), text.size() + 1); }
    void Data(const std::string& bytes) { zufile_on_data(bytes.data(), bytes.size()); }
    // The texts this side sent to the box since the last call.
    std::vector<std::string> ToBox()
    {
        std::vector<std::string> out;
        for (std::string c : peer.Calls()) {
            if (c.rfind("agtSend:", 0) != 0)
                continue;
            c.erase(0, 8);
            if (c.size() >= 2 && c.compare(c.size() - 2, 2, "\\0") == 0)
                c.resize(c.size() - 2);
            out.push_back(c);
        }
        peer.Clear();
        return out;
    }
    // The state word of the last status line to the program ("" for none).
    std::string LastState()
    {
        std::string state;
        for (const std::string& t : TakeAppTexts()) {
            gchar** f = g_strsplit(t.c_str(), "|", -1);
            if (g_strv_length(f) == 7 && P + "status" == f[0])
                state = f[3];
            g_strfreev(f);
        }
        return state;
    }
    // A get of ours answered with the offer; what we answered.
    std::vector<std::string> GetAndOffer(const std::string& path, const std::string& offer, const char* folder = "")
    {
        zufile_get(path.c_str(), 0, folder);
        ToBox();
        FromBox(offer);
        return ToBox();
    }
    // A download of a.bin that stops after first (the box ends it).
    void Partial(const std::string& first, const std::string& offer = kOffer)
    {
        ASSERT_EQ(GetAndOffer("MyFiles/a.bin", offer), std::vector<std::string>{P + "receiver_ready0"});
        Data(first);
        FromBox(P + "terminate");
        ASSERT_EQ(LastState(), P + "terminated");
        ASSERT_EQ(ReadFile(home.file("a.bin.part")), first);
    }
    bool Exists(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    zutest::TempDir home, cache, outside;
};

// A get names its folder in the command text, which may carry box text: the
// stream receives only into home, the cache and folders the program named.
TEST_F(Receive, OnlyIntoFoldersTheProgramNamed)
{
    std::string chosen = outside.file("chosen");
    mkdir(chosen.c_str(), 0755);
    zufile_get("MyFiles/a.bin", 0, outside.path.c_str());
    EXPECT_EQ(ToBox(), std::vector<std::string>{}) << "nothing is asked for";
    EXPECT_EQ(TakeAppTexts(), std::vector<std::string>{P + "status|a.bin|0|" + P + "error|0.00|0|0.00"});

    ASSERT_EQ(zup2p_allow_receive_folder(chosen.c_str()), 0);
    for (const std::string& folder : {chosen + "/", cache.path, std::string()}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(GetAndOffer("MyFiles/a.bin", kOffer, folder.c_str()),
                  std::vector<std::string>{P + "receiver_ready0"});
        Data("0123456789");
        EXPECT_EQ(LastState(), P + "success");
        std::string where = folder.empty() ? home.path : folder;
        EXPECT_EQ(ReadFile(where + "/a.bin"), "0123456789");
    }
    EXPECT_EQ(zup2p_allow_receive_folder(""), -1);
}

// A get the program left before the box offered it (a stop reaches no
// running transfer) may still be answered after the next get was asked for:
// that answer is never taken for the next file, also when it offers a file
// of the same name (the database fetched twice).  The next get goes once
// the box has answered a terminate, which comes after any answer to the left
// get (and also when the box dropped that get).
TEST_F(Receive, TheOfferOfALeftGetNeverFillsTheNextFile)
{
    struct Row {
        const char* what;
        std::string left, next, leftAnswer;
    } rows[] = {
        {"another file", "Thumbnails/b.bin", "DB/b.bin", kOffer},
        {"a file of the same name", "DB/b.bin", "DB/b.bin", P + "putb.bin|10|text/html|bFileOverride"},
        {"a file not there", "Thumbnails/b.bin", "DB/b.bin", P + "not_existsThumbnails/b.bin"},
        {"a get the box dropped", "DB/b.bin", "DB/b.bin", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        zufile_get(r.left.c_str(), 0, "");
        EXPECT_EQ(ToBox(), std::vector<std::string>{P + "get" + r.left});
        zufile_get(r.next.c_str(), 0, "");
        EXPECT_EQ(ToBox(), std::vector<std::string>{P + "terminate"}) << "one get at a time";
        if (!r.leftAnswer.empty())
            FromBox(r.leftAnswer);
        EXPECT_EQ(ToBox(), std::vector<std::string>{}) << "the answer is not taken";
        FromBox(P + "terminate");
        EXPECT_EQ(ToBox(), std::vector<std::string>{P + "get" + r.next});
        EXPECT_FALSE(z.filestarted);
        TakeAppTexts();
        FromBox(P + "putb.bin|10|text/html|bFileOverride");
        EXPECT_EQ(ToBox(), std::vector<std::string>{P + "receiver_ready0"});
        Data("0123456789");
        EXPECT_EQ(LastState(), P + "success");
        EXPECT_EQ(ReadFile(home.file("b.bin")), "0123456789");
        EXPECT_FALSE(Exists(home.file("a.bin")));
        unlink(home.file("b.bin").c_str());
    }
}

// A get stopped before the box answered it (the program replaces a fetch of
// file.db by another of the same name) is ended at the box; what the box
// still sends for it up to its terminate answer is not taken, and the next
// get waits for that answer, so the next file never gets the first one's
// offer, bytes or failure.  A stop with nothing asked sends nothing: the
// box's answer to it would end the next transfer.
TEST_F(Receive, AGetStoppedBeforeItsOfferEndsAtTheBoxAndTheNextWaitsForIt)
{
    zufile_terminate();
    EXPECT_EQ(ToBox(), std::vector<std::string>{}) << "nothing to end";
    const std::string offer = P + "putfile.db|10|text/html|bFileOverride";
    for (const std::string& late : {offer, P + "not_exists" + "DB/file.db", P + "error"}) {
        SCOPED_TRACE(late);
        zufile_get("DB/file.db", 0, "");
        EXPECT_EQ(ToBox(), std::vector<std::string>{P + "getDB/file.db"});
        zufile_terminate();
        EXPECT_EQ(ToBox(), std::vector<std::string>{P + "terminate"});
        zufile_get("DB/file.db", 0, "");
        EXPECT_EQ(ToBox(), std::vector<std::string>{}) << "the next get waits for the box's answer";
        FromBox(late);
        FromBox(P + "receiver_ready0");
        EXPECT_EQ(ToBox(), std::vector<std::string>{}) << "nothing of the stopped get is answered";
        EXPECT_FALSE(z.filestarted);
        EXPECT_EQ(TakeAppTexts(), std::vector<std::string>{});
        FromBox(P + "terminate");
        EXPECT_EQ(ToBox(), std::vector<std::string>{P + "getDB/file.db"});
        FromBox(offer);
        EXPECT_EQ(ToBox(), std::vector<std::string>{P + "receiver_ready0"});
        Data("0123456789");
        EXPECT_EQ(LastState(), P + "success");
        EXPECT_EQ(ReadFile(home.file("file.db")), "0123456789");
        unlink(home.file("file.db").c_str());
    }
}

TEST_F(Receive, ResumesOnlyThePartOfTheSameOffer)
{
    Partial("01234");
    EXPECT_TRUE(Exists(home.file("a.bin.part.info")));
    EXPECT_EQ(GetAndOffer("MyFiles/a.bin", kOffer), std::vector<std::string>{P + "receiver_ready5"});
    Data("56789");
    EXPECT_EQ(LastState(), P + "success");
    EXPECT_EQ(ReadFile(home.file("a.bin")), "0123456789");
    EXPECT_FALSE(Exists(home.file("a.bin.part")));
    EXPECT_FALSE(Exists(home.file("a.bin.part.info")));
}

// A part of an older version of the file (or of unknown origin) is never
// continued, and a part that already claims the whole size never becomes
// the file without a byte moving: the download starts again at 0.
TEST_F(Receive, APartOfAnotherOfferStartsAgain)
{
    struct Row {
        const char* what;
        std::function<void()> before;
        std::string path, offer;
    } rows[] = {
        {"the file grew on the box", [] {}, "MyFiles/a.bin", P + "puta.bin|12|text/html|bFileOverride"},
        {"another type", [] {}, "MyFiles/a.bin", P + "puta.bin|10|video/mp4|bFileOverride"},
        {"another remote file of that name", [] {}, "Other/a.bin", kOffer},
        {"no sidecar", [this] { unlink(home.file("a.bin.part.info").c_str()); }, "MyFiles/a.bin", kOffer},
        {"the part is as long as the offer", [this] { WriteFile(home.file("a.bin.part"), "oldoldold!"); },
         "MyFiles/a.bin", kOffer},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Partial("ABCDE");
        r.before();
        EXPECT_EQ(GetAndOffer(r.path, r.offer), std::vector<std::string>{P + "receiver_ready0"});
        std::string data = r.offer.find("|12|") != std::string::npos ? "0123456789ab" : "0123456789";
        Data(data);
        EXPECT_EQ(LastState(), P + "success");
        EXPECT_EQ(ReadFile(home.file("a.bin")), data) << "never half old, half new";
        unlink(home.file("a.bin").c_str());
    }
}

TEST_F(Receive, AnEmptyFileIsThereAtOnce)
{
    for (bool stalePart : {false, true}) {
        SCOPED_TRACE(stalePart);
        if (stalePart)
            WriteFile(home.file("empty.txt.part"), "stale");
        EXPECT_EQ(GetAndOffer("MyFiles/empty.txt", P + "putempty.txt|0|text/html|bFileOverride"),
                  std::vector<std::string>{P + "success"});
        EXPECT_EQ(TakeAppTexts(),
                  std::vector<std::string>{P + "status|empty.txt|0|" + P + "success|0.00|0|0.00"});
        EXPECT_EQ(z.filestarted, 0) << "no receive waits for bytes that never come";
        ASSERT_TRUE(Exists(home.file("empty.txt")));
        EXPECT_EQ(ReadFile(home.file("empty.txt")), "");
        EXPECT_FALSE(Exists(home.file("empty.txt.part")));
        unlink(home.file("empty.txt").c_str());
    }
    // A larger local file is still left alone.
    WriteFile(home.file("empty.txt"), "mine");
    EXPECT_EQ(GetAndOffer("MyFiles/empty.txt", P + "putempty.txt|0|text/html|bFileOverride"),
              std::vector<std::string>{P + "already_exists4"});
    EXPECT_EQ(ReadFile(home.file("empty.txt")), "mine");
}

// Links someone planted in the download tree are never followed: nothing
// outside it is created, emptied or written.
TEST_F(Receive, LinksInTheDownloadTreeAreNeverFollowed)
{
    const std::string victim = outside.file("victim");
    struct Row {
        const char* what;
        std::string link, target; // link (below home or cache) -> target
        std::string offer;
        bool video;
        std::vector<std::string> answer;
    } rows[] = {
        {"the part", home.file("a.bin.part"), victim, kOffer, false, {P + "error"}},
        {"the sidecar", home.file("a.bin.part.info"), victim, kOffer, false, {P + "error"}},
        {"a folder of the name", home.file("sub"), outside.path, P + "putsub/a.bin|10|text/html|no", false,
         {P + "error"}},
        {"the video cache", cache.file("video.cache"), victim, kOffer, true, {P + "error"}},
        // the finished file replaces a link of its name, not what it points to
        {"the file itself", home.file("a.bin"), victim, kOffer, false, {P + "receiver_ready0"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        WriteFile(victim, "keep me");
        ASSERT_EQ(symlink(r.target.c_str(), r.link.c_str()), 0);
        z.videostarted = r.video;
        zufile_get("MyFiles/a.bin", 0, r.video ? cache.path.c_str() : "");
        ToBox();
        FromBox(r.offer);
        EXPECT_EQ(ToBox(), r.answer);
        if (z.filestarted) {
            Data("0123456789");
            EXPECT_EQ(LastState(), P + "success");
            EXPECT_EQ(ReadFile(home.file("a.bin")), "0123456789");
        }
        z.videostarted = 0;
        EXPECT_EQ(ReadFile(victim), "keep me");
        EXPECT_FALSE(Exists(outside.file("a.bin")));
        EXPECT_FALSE(Exists(outside.file("a.bin.part")));
        unlink(r.link.c_str());
        unlink(home.file("a.bin.part").c_str());
        unlink(home.file("a.bin.part.info").c_str());
        TakeAppTexts();
    }

    // The box's folder requests do not pass through a linked folder either.
    ASSERT_EQ(symlink(outside.path.c_str(), home.file("dirlink").c_str()), 0);
    WriteFile(victim, "keep me");
    FromBox(P + "create_remote_dirdirlink/new");
    FromBox(P + "del_remotedirlink/victim");
    FromBox(P + "infodirlink/victim");
    EXPECT_EQ(ToBox(), (std::vector<std::string>{P + "create_remote_dir_reply|dirlink/new|0",
                                                 P + "del_remote_reply|dirlink/victim|0",
                                                 P + "info_reply|dirlink/victim|0"}));
    EXPECT_FALSE(Exists(outside.file("new")));
    EXPECT_EQ(ReadFile(victim), "keep me");
    // Inside the tree they still work.
    WriteFile(home.file("mine.txt"), "12345");
    FromBox(P + "create_remote_dirmade/here/");
    FromBox(P + "infomine.txt");
    FromBox(P + "del_remotemine.txt");
    EXPECT_EQ(ToBox(), (std::vector<std::string>{P + "create_remote_dir_reply|made/here/|1",
                                                 P + "info_reply|mine.txt|5", P + "del_remote_reply|mine.txt|1"}));
    EXPECT_TRUE(Exists(home.file("made/here")));
    EXPECT_FALSE(Exists(home.file("mine.txt")));
}

} // namespace

std::string Nul(const std::string& t)
{
    return t + '\0';
}

// The agent's stream as the library frames it, with this file stream behind
// it: what the receive still expects is file data, everything else messages.
struct Framed {
    ZuStream* s = zustream_new();
    std::vector<std::string> msgs;
    ~Framed() { zustream_free(s); }
    void Feed(const std::string& bytes)
    {
        static const ZuStreamOps ops = {
            [](void*) { return zufile_receive_remaining(); },
            [](void*) { return (int)zufile_receive_dropping(); },
            [](void*, const char* b, size_t n) { zufile_on_data(b, n); },
            [](void* u, const char* m, size_t len) {
                std::string t(m, len - 1);
                static_cast<Framed*>(u)->msgs.push_back(t);
                if (t.rfind("zup2p_cmd_file_", 0) == 0)
                    zufile_on_command(m, len);
            },
            [](void*, size_t n) { zufile_on_dropped(n); }};
        zustream_feed(s, bytes.data(), bytes.size(), &ops, this);
    }
};

// Stopping a receive at once after asking the box to end it (the player's
// close does): the file bytes the box had already sent are still on their
// way and are dropped up to its terminate answer, never read as messages that
// would swallow the next reply.
TEST_F(Receive, BytesInFlightAfterAnEarlyStopAreNeverMessages)
{
    const std::string offer = P + "puta.bin|100|text/html|bFileOverride";
    // The late bytes hold NULs and text, as a video's do.
    const std::string late = std::string("\0moov\0\0free", 11) + std::string(20, 'x');
    const std::string reply = "zuapp_data_cmd{\"user_db_dir\":\"/mnt/sda1/Ftp/DB/alice\"}";
    struct Case {
        const char* name;
        std::string after; // what the box sends after the stop
        size_t lateBytes;  // of them file bytes still in flight
    } cases[] = {
        {"the terminate answer follows the late bytes", late + Nul(P + "terminate") + Nul(reply), late.size()},
        {"the box had sent the whole rest", std::string(90, 'y') + Nul(reply), 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(home.file("a.bin.part").c_str()); // each case starts from nothing
        unlink(home.file("a.bin.part.info").c_str());
        Framed f;
        ASSERT_EQ(GetAndOffer("MyFiles/a.bin", offer), std::vector<std::string>{P + "receiver_ready0"});
        f.Feed(std::string(10, 'a'));
        zufile_terminate();
        zufile_stop("closed at once");
        EXPECT_EQ(ToBox(), std::vector<std::string>{P + "terminate"});
        for (size_t i = 0; i < c.after.size(); i += 7)
            f.Feed(c.after.substr(i, 7)); // in pieces, as reads come
        ASSERT_FALSE(f.msgs.empty());
        EXPECT_EQ(f.msgs.back(), reply);
        for (const std::string& m : f.msgs)
            EXPECT_TRUE(m == reply || m == P + "terminate") << m;
        EXPECT_EQ(zufile_receive_remaining(), 0u);
        EXPECT_EQ(zufile_receive_dropping(), 0);
        FromBox(P + "terminate"); // a late answer changes nothing
        EXPECT_EQ(zufile_receive_remaining(), 0u);
        TakeAppTexts();
    }
}
