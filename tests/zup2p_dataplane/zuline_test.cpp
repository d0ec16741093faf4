// Candidate lines and signalling texts, as tables of cases.
#include <gtest/gtest.h>
#include <glib.h>

#include <string>

#include "zuline.h"

namespace {

// Drives the parser and builder of candidate lines and the classifier of signalling texts, mostly
// with tables whose rows each run as a test of their own. One candidate is five comma-separated
// fields; a full line puts ufrag and pwd before one or two components of such candidates. Built
// lines are passed back through the parser, so both directions must agree on the format. The
// signalling tests do the same with the JSON message that carries a line.
struct CandCase {
    const char* text;
    bool ok;
    const char* foundation;
    uint32_t priority;
    const char* addr;
    uint16_t port;
    int type;
};

// The good rows cover the limits: priority up to 4294967295, where one more is refused, and ports
// 1 and 65535, where 0 and 70000 are refused. A foundation of 40 characters is accepted but cut to
// 32. Malformed rows give only two values, so their other fields are null or 0.
const CandCase kCands[] = {
    {"1,2130706431,127.0.0.1,5000,host", true, "1", 2130706431u, "127.0.0.1", 5000, ZUCAND_HOST},
    {"ab,1,::1,6000,srflx", true, "ab", 1, "::1", 6000, ZUCAND_SRFLX},
    {"x,4294967295,fe80::1,65535,prflx", true, "x", 4294967295u, "fe80::1", 65535, ZUCAND_PRFLX},
    {"r,7,10.0.0.1,1,relay", true, "r", 7, "10.0.0.1", 1, ZUCAND_RELAY},
    {"0123456789012345678901234567890123456789,1,1.2.3.4,9,host", true, "01234567890123456789012345678901", 1,
     "1.2.3.4", 9, ZUCAND_HOST},
    // malformed
    {"", false},
    {"1,1,127.0.0.1,5000", false},            // four fields
    {"1,1,127.0.0.1,5000,host,extra", false}, // sixth piece stays in the type
    {"1,1,127.0.0.1,5000,tcp", false},
    {"1,1,127.0.0.1,5000,HOST", false},
    {",1,127.0.0.1,5000,host", false},
    {"1,x,127.0.0.1,5000,host", false},
    {"1,-1,127.0.0.1,5000,host", false},
    {"1,4294967296,127.0.0.1,5000,host", false},
    {"1,1,127.0.0.999,5000,host", false},
    {"1,1,example.org,5000,host", false},
    {"1,1,,5000,host", false},
    {"1,1,127.0.0.1,70000,host", false},
    {"1,1,127.0.0.1,0,host", false},
    {"1,1,127.0.0.1,,host", false},
    {"1,1,127.0.0.1,50 0,host", false},
};

class Candidates : public ::testing::TestWithParam<CandCase> {};

TEST_P(Candidates, ParseOrRefuse)
{
    const CandCase& c = GetParam();
    ZuCand out;
    // Starts as null, so the check below proves that a refusal sets a reason.
    const char* why = nullptr;
    int rc = zuline_parse_candidate(c.text, &out, &why);
    ASSERT_EQ(rc == 0, c.ok) << c.text << " " << (why ? why : "");
    if (!c.ok) {
        EXPECT_NE(why, nullptr);
        return;
    }
    EXPECT_STREQ(out.foundation, c.foundation);
    EXPECT_EQ(out.priority, c.priority);
    EXPECT_STREQ(out.addr, c.addr);
    EXPECT_EQ(out.port, c.port);
    EXPECT_EQ(out.type, c.type);
}

INSTANTIATE_TEST_SUITE_P(Table, Candidates, ::testing::ValuesIn(kCands));

struct LineCase {
    const char* line;
    int components;
    int n1; // -1: refused
    int n2;
    const char* why; // part of the refusal text
};

const LineCase kLines[] = {
    {"ab cd| 1,2130706431,127.0.0.1,5000,host", 1, 1, 0, nullptr},
    {"ab cd| 1,1,127.0.0.1,5000,host 2,5,::1,6000,relay", 1, 2, 0, nullptr},
    {"ab\tcd \n|  x,7,10.0.0.1,1,srflx\r\n", 1, 1, 0, nullptr},
    {"ab cd| 1,1,127.0.0.1,5000,host| 2,1,127.0.0.1,5001,host", 2, 1, 1, nullptr},
    // one component: a further part is not read
    {"ab cd| 1,1,127.0.0.1,5000,host| junk", 1, 1, 0, nullptr},
    {"", 1, -1, 0, "at least"},
    {"ab cd", 1, -1, 0, "at least"},
    {"ab cd|", 1, -1, 0, "at least"},
    {"ab cd|   ", 1, -1, 0, "at least"},
    {"ab| 1,1,127.0.0.1,5000,host", 1, -1, 0, "at least"},
    {"| 1,1,127.0.0.1,5000,host", 1, -1, 0, "at least"},
    {"ab cd| 1,1,127.0.0.1,5000", 1, -1, 0, "five"},
    {"ab cd| 1,1,127.0.0.1,5000,host 2,1,300.1.1.1,1,host", 1, -1, 0, "addr"},
    {"ab cd| 1,1,127.0.0.1,5000,host", 2, -1, 0, "candidate2"},
    {"ab cd| 1,1,127.0.0.1,5000,host|", 2, -1, 0, "candidate2"},
    {"ab cd| 1,1,127.0.0.1,5000,host| 2,1,127.0.0.1,5001,bogus", 2, -1, 0, "type"},
};

class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, ParseOrRefuse)
{
    const LineCase& c = GetParam();
    ZuLine* l = g_new0(ZuLine, 1);
    const char* why = "";
    int rc = zuline_parse(c.line, c.components, l, &why);
    if (c.n1 < 0) {
        EXPECT_EQ(rc, -1) << c.line;
        EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
    } else {
        ASSERT_EQ(rc, 0) << c.line << ": " << why;
        EXPECT_STREQ(l->ufrag, "ab");
        EXPECT_STREQ(l->pwd, "cd");
        EXPECT_EQ(l->n1, c.n1);
        EXPECT_EQ(l->n2, c.n2);
    }
    g_free(l);
}

INSTANTIATE_TEST_SUITE_P(Table, Lines, ::testing::ValuesIn(kLines));

ZuCand cand(const char* f, uint32_t prio, const char* addr, uint16_t port, int type)
{
    ZuCand c{};
    g_strlcpy(c.foundation, f, sizeof c.foundation);
    c.priority = prio;
    g_strlcpy(c.addr, addr, sizeof c.addr);
    c.port = port;
    c.type = type;
    return c;
}

TEST(LineBuild, RoundTripsOneAndTwoComponents)
{
    ZuCand c1[] = {cand("1", 2130706431u, "10.0.0.1", 4000, ZUCAND_HOST), cand("2", 5, "::1", 4001, ZUCAND_RELAY)};
    ZuCand c2[] = {cand("3", 9, "10.0.0.1", 4002, ZUCAND_SRFLX)};
    char out[ZULINE_MAX];
    // A count of -1 means that there is no component 2. A count of 0 means that it is wanted but
    // has no candidate, which the next test expects to be refused.
    ASSERT_EQ(zuline_build("uf", "pw", c1, 2, nullptr, -1, out, sizeof out), 0);
    EXPECT_STREQ(out, "uf pw| 1,2130706431,10.0.0.1,4000,host 2,5,::1,4001,relay");
    ASSERT_EQ(zuline_build("uf", "pw", c1, 1, c2, 1, out, sizeof out), 0);
    EXPECT_STREQ(out, "uf pw| 1,2130706431,10.0.0.1,4000,host| 3,9,10.0.0.1,4002,srflx");
    ZuLine* l = g_new0(ZuLine, 1);
    const char* why;
    ASSERT_EQ(zuline_parse(out, 2, l, &why), 0);
    EXPECT_EQ(l->n1, 1);
    EXPECT_EQ(l->c2[0].type, ZUCAND_SRFLX);
    g_free(l);
}

TEST(LineBuild, MissingPartsAreRefusedAndTheLineStaysWithinItsBound)
{
    ZuCand one = cand("1", 1, "10.0.0.1", 1, ZUCAND_HOST);
    char out[ZULINE_MAX];
    EXPECT_EQ(zuline_build("", "pw", &one, 1, nullptr, -1, out, sizeof out), -1);
    EXPECT_EQ(zuline_build("uf", "pw", &one, 0, nullptr, -1, out, sizeof out), -1);
    EXPECT_EQ(zuline_build("uf", "pw", &one, 1, nullptr, 0, out, sizeof out), -1); // component 2 needed, none
    // 200 long IPv6 candidates cannot all fit: the line keeps what fits, all parseable.
    static ZuCand many[200];
    // Each candidate takes 31+10+39+5+5 characters and 4 commas, 94 in all, so 200 need close to
    // 19000 with their separators.
    for (int i = 0; i < 200; i++)
        many[i] = cand("0123456789012345678901234567890", 4000000000u, "fe80:1234:5678:9abc:def0:1234:5678:9abc",
                       65000, ZUCAND_SRFLX);
    ASSERT_EQ(zuline_build("uf", "pw", many, 120, many, 80, out, sizeof out), 0);
    EXPECT_LT(strlen(out), (size_t)ZULINE_MAX);
    ZuLine* l = g_new0(ZuLine, 1);
    const char* why;
    ASSERT_EQ(zuline_parse(out, 2, l, &why), 0) << why;
    EXPECT_GE(l->n1, 1);
    // Component 1 comes first in the line with 120 candidates, yet it must leave room for at least
    // one of component 2, or parsing with 2 components would fail.
    EXPECT_GE(l->n2, 1);
    g_free(l);
}

struct SigCase {
    const char* text;
    int kind;
    const char* sdp;
};

// ERROR may carry text after it. What is no known word must be a JSON object with a string member
// sdp, and each way to miss that has its own kind. The string comes back unescaped, so a\"b in the
// JSON yields a"b.
const SigCase kSig[] = {
    {"HELLO", ZUSIG_HELLO, nullptr},
    {"CREATED", ZUSIG_CREATED, nullptr},
    {"JOINED", ZUSIG_JOINED, nullptr},
    {"JOIN", ZUSIG_JOIN, nullptr},
    {"FULL", ZUSIG_FULL, nullptr},
    {"ROOM_PEER_LEFT", ZUSIG_PEER_LEFT, nullptr},
    {"ERROR unknown command", ZUSIG_ERROR, nullptr},
    {"HELLO 12", ZUSIG_NOT_JSON, nullptr}, // compared whole
    {"ZU_KEEPALIVE", ZUSIG_NOT_JSON, nullptr},
    {"[1,2]", ZUSIG_NOT_OBJECT, nullptr},
    {"\"sdp\"", ZUSIG_NOT_OBJECT, nullptr},
    {"{\"type\":\"offer\"}", ZUSIG_NO_SDP, nullptr},
    {"{\"sdp\":42}", ZUSIG_SDP_NOT_STRING, nullptr},
    {"{\"sdp\":{\"a\":1}}", ZUSIG_SDP_NOT_STRING, nullptr},
    {"{\"sdp\":\"uf pw| 1,1,1.2.3.4,5,host\",\"type\":\"answer\"}", ZUSIG_SDP, "uf pw| 1,1,1.2.3.4,5,host"},
    {"{\"sdp\":\"a\\\"b\"}", ZUSIG_SDP, "a\"b"},
};

class SignalTexts : public ::testing::TestWithParam<SigCase> {};

TEST_P(SignalTexts, Classified)
{
    const SigCase& c = GetParam();
    char* sdp = nullptr;
    EXPECT_EQ(zusig_classify(c.text, &sdp), c.kind) << c.text;
    if (c.sdp)
        EXPECT_STREQ(sdp, c.sdp);
    else
        EXPECT_EQ(sdp, nullptr);
    // The caller owns the text and frees it; for the other kinds it is null, which g_free accepts.
    g_free(sdp);
}

INSTANTIATE_TEST_SUITE_P(Table, SignalTexts, ::testing::ValuesIn(kSig));

TEST(SignalTexts, OutgoingTexts)
{
    char out[64];
    ASSERT_EQ(zusig_hello_text(4711, out, sizeof out), 0);
    EXPECT_STREQ(out, "HELLO 4711");
    ASSERT_EQ(zusig_room_text("room-1", out, sizeof out), 0);
    EXPECT_STREQ(out, "ROOM room-1");
    // ROOM and the id do not fit into 16 bytes; a cut id would name another room, so the call
    // fails.
    EXPECT_EQ(zusig_room_text("a-room-id-that-is-far-too-long-for-the-buffer-of-this-test-here", out, 16), -1);
    char* msg = zusig_peer_msg_text("uf pw| 1,1,1.2.3.4,5,host \"q\"");
    EXPECT_STREQ(msg, "ROOM_PEER_MSG {\"type\":\"offer\",\"sdp\":\"uf pw| 1,1,1.2.3.4,5,host \\\"q\\\"\"}");
    // What the peer receives parses back to the same line.
    char* sdp = nullptr;
    // The classifier takes the JSON alone, so the command word in front is stepped over. The
    // escaped quotes must come back as plain ones.
    EXPECT_EQ(zusig_classify(msg + strlen("ROOM_PEER_MSG "), &sdp), ZUSIG_SDP);
    EXPECT_STREQ(sdp, "uf pw| 1,1,1.2.3.4,5,host \"q\"");
    g_free(sdp);
    g_free(msg);
}

} // namespace
