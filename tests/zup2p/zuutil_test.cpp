// The tunnel library's utilities: checks, decoders, listing, waits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "test_support.h"
#include "zuutil.h"

#include <glib.h>
#include <sys/stat.h>

using zutest::TempDir;

// Checks the utility functions one by one with tables of inputs, buffers with marked bytes behind
// the allowed end, and folders made for the single test. No state passes between the tests, so
// they run in any order. The Base64 and URL decoders rewrite the caller's buffer, so the tests
// hand them text they may change and read the result there. Valid Base64 text comes from GLib's
// encoder through b64, which keeps the expected values independent of the code under test.
TEST(ZuutilChecks, PortTable)
{
    struct Row {
        const char* text;
        int ok;
    } rows[] = {{"5555", 1}, {"0000", 1}, {"555", 0}, {"55555", 0}, {"55a5", 0}, {"", 0}, {" 555", 0}};
    for (const Row& r : rows)
        EXPECT_EQ(zuutil_check_port(r.text), r.ok) << '"' << r.text << '"';
    EXPECT_EQ(zuutil_check_port(nullptr), 0);
}

TEST(ZuutilChecks, RoomIdTable)
{
    // An id is empty or has 2 to 15 characters out of ASCII letters, digits, - and _. The last row
    // holds a letter outside ASCII, whose two UTF-8 bytes are refused.
    struct Row {
        const char* text;
        int ok;
    } rows[] = {{"", 1},
                {"ab", 1},
                {"Az09-_xyzABC123", 1},     // 15 characters
                {"a", 0},
                {"Az09-_xyzABC1234", 0},    // 16 characters
                {"room 1", 0},
                {"room.1", 0},
                {"r\xc3\xa4um", 0}};
    for (const Row& r : rows)
        EXPECT_EQ(zuutil_check_room_id(r.text), r.ok) << '"' << r.text << '"';
}

TEST(ZuutilChecks, DirNeedsReadAndWrite)
{
    TempDir t;
    EXPECT_EQ(zuutil_check_dir(t.path.c_str()), 1);
    EXPECT_EQ(zuutil_check_dir(""), 0);
    EXPECT_EQ(zuutil_check_dir(t.file("missing").c_str()), 0);
    zutest::WriteFile(t.file("plain"), "x");
    EXPECT_EQ(zuutil_check_dir(t.file("plain").c_str()), 0) << "a file is no folder";
    if (geteuid() != 0) { // root may write anywhere
        std::string ro = t.file("ro");
        mkdir(ro.c_str(), 0500);
        EXPECT_EQ(zuutil_check_dir(ro.c_str()), 0);
    }
}

static std::string b64(const std::string& plain)
{
    gchar* e = g_base64_encode((const guchar*)plain.data(), plain.size());
    std::string s = e;
    g_free(e);
    return s;
}

TEST(ZuutilBase64, DecodesStandardInputWithAndWithoutPadding)
{
    for (const std::string plain : {"a", "ab", "abc", "abcd", "00:11:22:33:44:55/Zova box/192.168.1.9"}) {
        std::string enc = b64(plain);
        std::string buf = enc;
        // Decodes in place, which works as every 4 characters give at most 3 bytes: YWJj becomes
        // abc and leaves room for the NUL.
        zuutil_base64_decode(buf.data());
        EXPECT_STREQ(buf.c_str(), plain.c_str()) << enc;
    }
    // 255 bytes encode to exactly 340 characters: the whole text comes back.
    std::string big(255, 'z');
    std::string enc = b64(big);
    ASSERT_EQ(enc.size(), 340u);
    zuutil_base64_decode(enc.data());
    EXPECT_EQ(std::string(enc.c_str()), big);
}

TEST(ZuutilBase64, BoundedForShortAndLongInput)
{
    // 0 and 1 characters decode to nothing and touch nothing beyond the text.
    char guard[8] = {0, 'X', 'X', 'X', 'X', 'X', 'X', 0};
    zuutil_base64_decode(guard);
    EXPECT_EQ(guard[0], 0);
    EXPECT_EQ(guard[1], 'X');
    char one[3] = {'Q', 0, 'X'};
    zuutil_base64_decode(one);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[2], 'X');
    // Input beyond 340 characters is ignored; the output stops at 255 bytes.
    std::string plain(600, 'q');
    // 600 bytes encode to 800 characters. The first 340 of them are 85 groups of 4, and these give
    // the 255 bytes expected.
    std::string enc = b64(plain);
    zuutil_base64_decode(enc.data());
    EXPECT_EQ(std::string(enc.c_str()), std::string(255, 'q'));
    EXPECT_EQ(zuutil_base64_decode(nullptr), nullptr);
}

TEST(ZuutilUrlDecode, FormAndPathModes)
{
    // Form mode turns + into a blank and leaves a broken escape as it stands. Path mode keeps +
    // and fails on a broken escape, on %2F, which would add a separator to the path, and on %00,
    // which would end the C string early.
    struct Row {
        const char* in;
        int mode;
        const char* out; // nullptr: fails
    } rows[] = {
        {"a%20b+c", ZUUTIL_URL_FORM, "a b c"},
        {"100%zz", ZUUTIL_URL_FORM, "100%zz"},
        {"%4a%4A", ZUUTIL_URL_FORM, "JJ"},
        {"Video/a+b%20c.mp4", ZUUTIL_URL_PATH, "Video/a+b c.mp4"},
        {"a%2Fb", ZUUTIL_URL_PATH, nullptr},
        {"a%00b", ZUUTIL_URL_PATH, nullptr},
        {"100%zz", ZUUTIL_URL_PATH, nullptr},
        {"end%", ZUUTIL_URL_PATH, nullptr},
        {"end%4", ZUUTIL_URL_FORM, "end%4"},
    };
    for (const Row& r : rows) {
        std::string buf = r.in;
        char* got = zuutil_url_decode(buf.data(), r.mode);
        if (r.out) {
            ASSERT_NE(got, nullptr) << r.in;
            EXPECT_STREQ(got, r.out) << r.in;
        } else {
            EXPECT_EQ(got, nullptr) << r.in;
        }
    }
}

TEST(ZuutilListDir, ListsRegularFilesOnly)
{
    TempDir t;
    char list[256] = "";
    EXPECT_EQ(zuutil_list_dir(t.path.c_str(), list, sizeof list), 0);
    EXPECT_STREQ(list, "") << "an empty folder gives an empty list";
    zutest::WriteFile(t.file("a.mp4"), std::string(10, 'x'));
    zutest::WriteFile(t.file("b.txt"), "hi");
    mkdir(t.file("sub").c_str(), 0700);
    EXPECT_EQ(zuutil_list_dir(t.path.c_str(), list, sizeof list), 0);
    std::string s = list;
    // Entries read name,size,A with | between them. A folder is read in no fixed order, so both
    // orders pass; sub must not appear.
    EXPECT_TRUE(s == "a.mp4,10,A|b.txt,2,A" || s == "b.txt,2,A|a.mp4,10,A") << s;
    char keep[32] = "old";
    EXPECT_EQ(zuutil_list_dir(t.file("missing").c_str(), keep, sizeof keep), -1);
    EXPECT_STREQ(keep, "old");
}

TEST(ZuutilListDir, StopsAtWholeEntryWhenFull)
{
    TempDir t;
    for (int i = 0; i < 20; i++)
        zutest::WriteFile(t.file("file" + std::to_string(i) + ".bin"), "1234");
    char list[64];
    memset(list, 'Z', sizeof list);
    list[0] = 0;
    ASSERT_EQ(zuutil_list_dir(t.path.c_str(), list, 40), 0);
    std::string s = list;
    EXPECT_LT(s.size(), 40u);
    EXPECT_EQ(list[40], 'Z') << "nothing written past the capacity";
    // Every entry is whole: name,4,A
    gchar** parts = g_strsplit(list, "|", -1);
    int n = 0;
    for (gchar** p = parts; *p; p++, n++)
        EXPECT_TRUE(g_str_has_suffix(*p, ",4,A")) << *p;
    g_strfreev(parts);
    // The shortest entry, file0.bin,4,A, has 13 characters. Two entries with their separator take
    // at most 29 of the 39 usable, three at least 41, so exactly two fit.
    EXPECT_GE(n, 2);
}

TEST(ZuutilFormat, RefusesWhatDoesNotFit)
{
    char buf[8];
    EXPECT_EQ(zuutil_format(buf, sizeof buf, "%s", "1234567"), 0);
    EXPECT_STREQ(buf, "1234567");
    // Eight characters and the NUL need 9 bytes: the text is refused and the buffer emptied, not
    // cut.
    EXPECT_EQ(zuutil_format(buf, sizeof buf, "%s", "12345678"), -1);
    EXPECT_STREQ(buf, "");
}

TEST(ZuutilFiles, WriteInfoAndSize)
{
    TempDir t;
    std::string p = t.file("f.bin");
    zuutil_write_file(p.c_str(), "hello", 5);
    uint64_t size = 0;
    EXPECT_EQ(zuutil_get_file_info(p.c_str(), &size), 1);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(zuutil_get_file_size(p.c_str()), 5u);
    EXPECT_EQ(zuutil_get_file_info(t.file("none").c_str(), &size), 0);
    // 0 stands for a missing file as well as an empty one; only zuutil_get_file_info tells them
    // apart.
    EXPECT_EQ(zuutil_get_file_size(t.file("none").c_str()), 0u);
    zuutil_write_file(t.file("no/such/dir").c_str(), "x", 1); // left alone, no crash
}

TEST(ZuutilMisc, ResolveLocalhostAndWideText)
{
    char name[64] = "localhost";
    // The buffer holds the name on entry and the IPv4 address on return. 16 bytes are the longest
    // dotted form, 15 characters, and the NUL.
    EXPECT_EQ(zuutil_resolve_host(name, sizeof name), 1);
    EXPECT_STREQ(name, "127.0.0.1");
    char small[8] = "local";
    EXPECT_EQ(zuutil_resolve_host(small, sizeof small), 0) << "a buffer below 16 bytes is refused";
    EXPECT_STREQ(small, "local");
    wchar_t* w = zuutil_utf8_to_wide("V\xc3\xa4");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0], L'V');
    EXPECT_EQ(w[1], (wchar_t)0xe4);
    EXPECT_EQ(w[2], 0);
    free(w);
    EXPECT_EQ(zuutil_utf8_to_wide(nullptr), nullptr);
}

TEST(ZuutilMisc, SleepsWaitAtLeastTheirTime)
{
    auto t0 = std::chrono::steady_clock::now();
    zuutil_sleep_us(300000);
    // The cast cuts to whole milliseconds, so a sleep of 299.9 ms would count as 299 and fail.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 300);
    EXPECT_LT(ms, 2000);
}
