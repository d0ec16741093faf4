// Request heads of the player and the response heads (pure parts of the
// local HTTP server), and the refusal rule for the peer's paths.
#include <gtest/gtest.h>

#include <string>

#include "zufile.h"
#include "zuhttpd.h"

namespace {

struct ReqCase {
    const char* head;
    const char* lastName;
    uint64_t lastSize;
    const char* path;
    uint64_t range;
    const char* expectHead; // for a file of 5000 bytes; nullptr: not checked
};

const ReqCase kReqs[] = {
    {"GET /Video/a%20b.mp4 HTTP/1.1\r\nHost: x\r\nRange: bytes=1000-\r\n\r\n", "", 0, "/Video/a b.mp4", 1000,
     "HTTP/1.1 206 Partial Content\r\nContent-Type: text/html\r\nAccept-Ranges: bytes\r\n"
     "Content-Range: bytes 1000-4999/5000\r\nContent-Length: 4000\r\n\r\n"},
    {"GET /a.mp4 HTTP/1.0\r\n\r\n", "", 0, "/a.mp4", 0,
     "HTTP/1.1 206 Partial Content\r\nContent-Type: text/html\r\nAccept-Ranges: bytes\r\n"
     "Content-Range: bytes 0-4999/5000\r\nContent-Length: 5000\r\n\r\n"},
    {"GET /a.mp4 HTTP/2.0\r\n\r\n", "", 0, "/a.mp4", 0,
     "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nAccept-Ranges: bytes\r\n"
     "Content-Range: bytes 0-4999/5000\r\nContent-Length: 5000\r\n\r\n"},
    // "Range" is matched as written; without "bytes=" or "-" the start is 0
    {"GET /a.mp4 HTTP/1.1\r\nrange: bytes=10-\r\n\r\n", "", 0, "/a.mp4", 0, nullptr},
    {"GET /a.mp4 HTTP/1.1\r\nRange: 10-20\r\n\r\n", "", 0, "/a.mp4", 0, nullptr},
    {"GET /a.mp4 HTTP/1.1\r\nRange: bytes=10\r\n\r\n", "", 0, "/a.mp4", 0, nullptr},
    // the same file as last time, asked at or past its end, starts over
    {"GET /Video/a.mp4 HTTP/1.1\r\nRange: bytes=5000-\r\n\r\n", "Video/a.mp4", 5000, "/Video/a.mp4", 0, nullptr},
    {"GET /Video/b.mp4 HTTP/1.1\r\nRange: bytes=5000-\r\n\r\n", "Video/a.mp4", 5000, "/Video/b.mp4", 5000, nullptr},
    // a path that does not decode is marked, not used
    {"GET /a%2Fb HTTP/1.1\r\n\r\n", "", 0, "", 0, nullptr},
};

class Requests : public ::testing::TestWithParam<ReqCase> {};

TEST_P(Requests, ParsedAndAnswered)
{
    const ReqCase& c = GetParam();
    static ZuHttpRequest r;
    zuhttpd_parse_request(c.head, &r, c.lastName, c.lastSize);
    EXPECT_STREQ(r.path, c.path);
    EXPECT_EQ(r.rangeStart, c.range);
    EXPECT_STREQ(r.method, "GET");
    if (c.expectHead) {
        char out[4096];
        size_t n = zuhttpd_build_head(&r, 5000, out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.expectHead);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Requests, ::testing::ValuesIn(kReqs));

TEST(Requests, HeadersAreBoundedAndCut)
{
    std::string head = "GET /x HTTP/1.1\r\n";
    for (int i = 0; i < 60; i++)
        head += "H" + std::to_string(i) + ": " + std::string(600, 'v') + "\r\n";
    head += "\r\n";
    static ZuHttpRequest r;
    zuhttpd_parse_request(head.c_str(), &r, "", 0);
    EXPECT_EQ(r.headerCount, ZUHTTPD_MAX_HEADERS);
    EXPECT_EQ(strlen(r.headers[0].value), 511u);
    EXPECT_STREQ(r.headers[49].name, "H49");
}

struct PathCase {
    const char* path;
    int refused;
};

const PathCase kPaths[] = {
    {"a.txt", 0},         {"Video/a.mp4", 0}, {"a..b", 0},    {"...", 0},       {"/etc/passwd", 1},
    {"\\x", 1},           {"C:\\x", 1},       {"c:x", 1},     {"..", 1},        {"../a", 1},
    {"a/../../b", 1},     {"a\\..\\b", 1},    {"a/..", 1},
};

class PeerPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(PeerPaths, RefusalRule)
{
    EXPECT_EQ(zufile_path_refused(GetParam().path), GetParam().refused) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Table, PeerPaths, ::testing::ValuesIn(kPaths));

} // namespace
