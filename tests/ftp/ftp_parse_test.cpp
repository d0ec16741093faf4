// Pure parts of the FTP code: status lines, the shared TransferStatus
// record under concurrent readers and writers, and the reply parsers.
#include "FtpLib.h"
#include "TransferStatus.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// One line and what parsing it must give. Rows with result -1 leave the remaining members zero,
// and the test does not look at them.
struct LineCase {
    const char* line;
    int result;
    const char* name;
    unsigned long long size;
    const char* state;
    float percent;
    unsigned long long seconds;
    float speed;
};

// The accepted rows also pin down some edges: the largest 64-bit size is kept whole, negative
// seconds (-4) come out as 0, an empty file name is allowed and a line feed at the end is
// tolerated.
const LineCase kLines[] = {
    {"zup2p_cmd_file_status|a.mp4|1024|zup2p_cmd_file_receiving|12.5|3|40.00", 0, "a.mp4", 1024,
     "zup2p_cmd_file_receiving", 12.5f, 3, 40.0f},
    // A name with bars keeps them; the other fields do not shift.
    {"zup2p_cmd_file_status|a|b|c.txt|77|zup2p_cmd_file_success|100.0|9|0.00", 0, "a|b|c.txt", 77,
     "zup2p_cmd_file_success", 100.0f, 9, 0.0f},
    {"zup2p_cmd_file_status||0|zup2p_cmd_file_error|0.0|0|0.00", 0, "", 0, "zup2p_cmd_file_error", 0, 0, 0},
    // Text before the command, and two lines run together: the last one counts.
    {"junk zup2p_cmd_file_status|x|1|s|1.0|1|1.00zup2p_cmd_file_status|y.bin|5|zup2p_cmd_file_sending|50.00|2|2.50",
     0, "y.bin", 5, "zup2p_cmd_file_sending", 50.0f, 2, 2.5f},
    {"zup2p_cmd_file_status|n|18446744073709551615|st|1.00|-4|3.25\n", 0, "n", 18446744073709551615ull,
     "st", 1.0f, 0, 3.25f},
    // Malformed lines change nothing.
    {"zup2p_cmd_file_status|a|1|s|1.0|1", -1},
    {"zup2p_cmd_file_status|a|1x|s|1.0|1|1.0", -1},
    {"zup2p_cmd_file_status|a|1|s|pct|1|1.0", -1},
    {"zup2p_cmd_file_status|a|1||1.0|1|1.0", -1},
    {"zup2p_cmd_file_status|a|1|s|1.0|1|", -1},
    {"zup2p_cmd_file_status|a|1|s|1.0|1|4e40", -1},  // beyond a float
    {"zup2p_cmd_file_status|a|1|s|inf|1|1.0", -1},
    {"zup2p_cmd_file_statusa|1|s|1.0|1|1.0", -1},
    {"other|a|1|s|1.0|1|1.0", -1},
    {"", -1},
};

TEST(TransferStatusLine, ParsesTableOfLines) {
    for (const auto& c : kLines) {
        SCOPED_TRACE(c.line);
        TransferStatus s;
        transfer_status_init(&s);
        // A marker: a refused line has to leave this name in place, which shows that the parser
        // does not write to the record before it has accepted the line.
        snprintf(s.fileName, sizeof(s.fileName), "before");
        ASSERT_EQ(c.result, transfer_status_parse_line(c.line, &s));
        if (c.result != 0) {
            EXPECT_STREQ("before", s.fileName);
            continue;
        }
        EXPECT_STREQ(c.name, s.fileName);
        EXPECT_EQ(c.size, s.size);
        EXPECT_STREQ(c.state, s.state);
        EXPECT_FLOAT_EQ(c.percent, s.percent);
        EXPECT_EQ(c.seconds, s.seconds);
        EXPECT_FLOAT_EQ(c.speed, s.speedKBs);
        // No line carries a direction, so this is the value that has to stand after init and
        // parse.
        EXPECT_EQ(1, s.direction);
    }
}

TEST(TransferStatusLine, LongNamesAreCutOnACharacterBoundary) {
    // 254 + 2 + 2 = 258 bytes. A plain cut at 255 would keep the first byte of a two-byte
    // character, so the whole character has to go and 254 bytes remain.
    std::string name(254, 'a');
    name += "\xC3\xA9\xC3\xA9";  // two 2-byte characters straddle the 255-byte limit
    std::string line = "zup2p_cmd_file_status|" + name + "|1|s|1.0|1|1.0";
    TransferStatus s;
    ASSERT_EQ(0, transfer_status_parse_line(line.c_str(), &s));
    EXPECT_EQ(std::string(254, 'a'), s.fileName);
}

TEST(TransferStatusLine, FormatsBothPrecisionsAndRefusesBadStateWords) {
    char buf[256];
    // The last argument is the number of decimals of the percentage: 1 turns 33.333 into 33.3, and
    // 2 below gives 100.00. The speed has two decimals in both cases.
    ASSERT_GT(transfer_status_format_line(buf, sizeof(buf), "a|b.txt", 10, TRANSFER_STATE_RECEIVING,
                                          33.333, 4, 1.5, 1), 0);
    EXPECT_STREQ("zup2p_cmd_file_status|a|b.txt|10|zup2p_cmd_file_receiving|33.3|4|1.50", buf);
    ASSERT_GT(transfer_status_format_line(buf, sizeof(buf), "c", 0, TRANSFER_STATE_SUCCESS, 100.0, 0, 0, 2), 0);
    EXPECT_STREQ("zup2p_cmd_file_status|c|0|zup2p_cmd_file_success|100.00|0|0.00", buf);
    // A bar inside the state would add a field and shift the others when the line is read back; an
    // empty state is one the parser refuses as well.
    EXPECT_EQ(-1, transfer_status_format_line(buf, sizeof(buf), "x", 0, "s|t", 0, 0, 0, 1));
    EXPECT_EQ(-1, transfer_status_format_line(buf, sizeof(buf), "x", 0, "", 0, 0, 0, 1));
    // Round trip of a name with bars.
    TransferStatus s;
    ASSERT_GT(transfer_status_format_line(buf, sizeof(buf), "|x|", 5, TRANSFER_STATE_SENDING, 1, 2, 3, 2), 0);
    ASSERT_EQ(0, transfer_status_parse_line(buf, &s));
    EXPECT_STREQ("|x|", s.fileName);
    EXPECT_EQ(5u, s.size);
}

TEST(TransferStatusLine, DerivedStates) {
    // Exactly one of the three answers is true in each row. A file that already exists counts as
    // done, while an error or a terminated transfer counts as idle.
    struct { const char* state; bool busy, done, idle; } cases[] = {
        {TRANSFER_STATE_SENDING, true, false, false},
        {TRANSFER_STATE_RECEIVING, true, false, false},
        {TRANSFER_STATE_SUCCESS, false, true, false},
        {TRANSFER_STATE_ALREADY_EXISTS, false, true, false},
        {TRANSFER_STATE_ERROR, false, false, true},
        {TRANSFER_STATE_NONE, false, false, true},
        {"zup2p_cmd_file_terminated", false, false, true},
    };
    for (const auto& c : cases) {
        TransferStatus s;
        transfer_status_init(&s);
        snprintf(s.state, sizeof(s.state), "%s", c.state);
        EXPECT_EQ(c.busy, transfer_status_is_busy(&s)) << c.state;
        EXPECT_EQ(c.done, transfer_status_is_done(&s)) << c.state;
        EXPECT_EQ(c.idle, transfer_status_is_idle(&s)) << c.state;
    }
}

// Writers apply lines whose name and size belong together; readers must
// never see the name of one line with the size of another.
TEST(TransferStatusRecord, ReadersSeeWholeLinesUnderConcurrentWriters) {
    // Empties the record, so that readers can tell by the empty name that no line has been applied
    // yet.
    transfer_status_reset();
    std::atomic<bool> stop{false};
    std::atomic<long> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([w, &stop] {
            char line[512];
            for (unsigned i = 0; !stop; ++i) {
                // The writer's number sits above the low 32 bits, so two writers never produce the
                // same n: writer 1 at i = 5 gives 4294967301.
                unsigned long long n = (static_cast<unsigned long long>(w) << 32) | i;
                // The padding varies the length from line to line, yet the name stays below the
                // 255-byte limit, so it is never cut.
                std::string name = "file-" + std::to_string(n) + std::string(100 + i % 100, 'z');
                snprintf(line, sizeof(line), "zup2p_cmd_file_status|%s|%llu|zup2p_cmd_file_sending|1.0|%llu|1.0",
                         name.c_str(), n, n);
                transfer_status_apply_line(line);
            }
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&stop, &torn] {
            while (!stop) {
                TransferStatus s;
                transfer_status_get(&s);
                if (s.fileName[0] == '\0') continue;
                // Skips "file-"; the conversion stops at the first 'z' of the padding. The same n
                // was written as size and seconds, so any difference means a mix of two lines.
                unsigned long long n = strtoull(s.fileName + 5, nullptr, 10);
                if (n != s.size || n != s.seconds) ++torn;
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    for (auto& t : threads) t.join();
    // Readers only count mismatches; the verdict is given here, after every thread has been
    // joined.
    EXPECT_EQ(0, torn.load());
    // Beginning a transfer must replace the state the writers left behind and store the given
    // direction.
    transfer_status_begin(0);
    TransferStatus s;
    transfer_status_get(&s);
    EXPECT_EQ(0, s.direction);
    EXPECT_STREQ(TRANSFER_STATE_NONE, s.state);
}

TEST(FtpReplies, PasvSizeMdtmAndCommandLines) {
    unsigned char a[4];
    unsigned short port = 0;
    ASSERT_EQ(0, ftp_parse_pasv("227 Entering Passive Mode (192,168,1,20,195,80).", a, &port));
    EXPECT_EQ(192, a[0]);
    EXPECT_EQ(20, a[3]);
    // The last two numbers are the high and low byte of the port: 195 * 256 + 80 = 50000.
    EXPECT_EQ(50000, port);
    EXPECT_EQ(-1, ftp_parse_pasv("227 no numbers", a, &port));
    EXPECT_EQ(-1, ftp_parse_pasv("227 (1,2,3,4,5)", a, &port));
    // 400 does not fit in a byte, so the whole reply is refused.
    EXPECT_EQ(-1, ftp_parse_pasv("227 (1,2,3,400,5,6)", a, &port));

    unsigned long long size = 0;
    // Larger than 32 bits can hold, so a size kept in a narrower type would show.
    EXPECT_EQ(0, ftp_parse_size("213 5000000000\n", &size));
    EXPECT_EQ(5000000000ull, size);
    EXPECT_EQ(-1, ftp_parse_size("213 -5\n", &size));
    EXPECT_EQ(-1, ftp_parse_size("213\n", &size));

    long long t = 0;
    EXPECT_EQ(0, ftp_parse_mdtm("213 20240229123456\n", &t));
    // The reply's time is read as UTC, here on a leap day: midnight is 1709164800, and 12:34:56
    // adds 45296 seconds.
    EXPECT_EQ(1709210096, t);
    EXPECT_EQ(-1, ftp_parse_mdtm("213 2024022912345x\n", &t));

    // "CWD " and 505 characters make 509, which leaves 3 of the 512 bytes: room for CR, LF and a
    // terminating zero. One character more is refused.
    EXPECT_TRUE(ftp_command_ok(("CWD " + std::string(505, 'p')).c_str(), 512));
    EXPECT_FALSE(ftp_command_ok(("CWD " + std::string(506, 'p')).c_str(), 512));
    // A line end inside an argument would make the server see a second command.
    EXPECT_FALSE(ftp_command_ok("CWD a\r\nDELE b", 512));
    EXPECT_FALSE(ftp_command_ok("CWD a\nb", 512));
}

}  // namespace

namespace {

TEST(FtpSettingsFile, UserFileWinsAndRelativeCertificatePathsJoinTheWorkingFolder) {
    char dir[] = "/tmp/vostrel-ftpset-XXXXXX";
    // mkdtemp fills in the X characters in place, so dir has to be a writable array.
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string shipped = std::string(dir) + "/shipped.ini", user = std::string(dir) + "/user.ini";
    FILE* f = fopen(shipped.c_str(), "w");
    fputs("[ftp]\npassword = shipped-pw\n[box]\ntrusted_certificates = certs/box-ca.pem\n", f);
    fclose(f);
    // The user file does not exist yet, so both values come from the shipped one and the relative
    // path is joined to the folder.
    FtpSettings st = ftp_read_settings(shipped, user, "/opt/Vostrel");
    EXPECT_EQ("shipped-pw", st.password);
    EXPECT_EQ("/opt/Vostrel/certs/box-ca.pem", st.caFile);
    f = fopen(user.c_str(), "w");
    // Section and key are spelled with other capitals than in the shipped file and must still
    // override it; the absolute path must come back unchanged.
    fputs("[FTP]\nPassword = user-pw\n[box]\ntrusted_certificates = /etc/box.pem\n", f);
    fclose(f);
    st = ftp_read_settings(shipped, user, "/opt/Vostrel");
    EXPECT_EQ("user-pw", st.password);
    EXPECT_EQ("/etc/box.pem", st.caFile);
    // Both files have to go first, since rmdir removes only an empty folder.
    remove(shipped.c_str());
    remove(user.c_str());
    rmdir(dir);
}

}  // namespace
