// The framing of the agent's byte stream: file bytes counted exactly,
// messages split at NULs across reads, the terminate answer found while this
// side drops the rest of a transfer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zustream.h"

namespace {

// A receiver stand-in: a message "OFFER<n>" starts a receive of n bytes,
// "STOP" raises the drop flag, "zup2p_cmd_file_terminate" ends the receive.
struct Sink {
    uint64_t due = 0;
    int dropping = 0;
    std::string data;
    std::vector<std::string> msgs;
    size_t dropped = 0;
    ZuStream* stream = nullptr;
    bool resetOnMessage = false;
};

uint64_t remaining(void* u)
{
    return static_cast<Sink*>(u)->due;
}
int dropping(void* u)
{
    return static_cast<Sink*>(u)->dropping;
}
void on_data(void* u, const char* b, size_t n)
{
    Sink* s = static_cast<Sink*>(u);
    s->data.append(b, n);
    s->due -= n;
}
void on_message(void* u, const char* m, size_t len)
{
    Sink* s = static_cast<Sink*>(u);
    EXPECT_EQ(m[len - 1], 0);
    std::string t(m, len - 1);
    s->msgs.push_back(t);
    if (t.rfind("OFFER", 0) == 0)
        s->due = std::stoull(t.substr(5));
    if (t == "STOP")
        s->dropping = 1;
    if (t == "zup2p_cmd_file_terminate") {
        s->due = 0;
        s->dropping = 0;
    }
    if (s->resetOnMessage)
        zustream_reset(s->stream);
}
void on_dropped(void* u, size_t n)
{
    Sink* s = static_cast<Sink*>(u);
    s->dropped += n;
    s->due -= n < s->due ? n : s->due;
}

const ZuStreamOps kOps = {remaining, dropping, on_data, on_message, on_dropped};

class Stream : public ::testing::Test {
protected:
    void SetUp() override { sink.stream = s = zustream_new(); }
    void TearDown() override { zustream_free(s); }
    void feed(const std::string& bytes) { zustream_feed(s, bytes.data(), bytes.size(), &kOps, &sink); }
    ZuStream* s = nullptr;
    Sink sink;
};

std::string z(const char* t)
{
    return std::string(t) + '\0';
}

TEST_F(Stream, MessagesJoinedAndSplitAcrossReads)
{
    feed(z("a") + z("bb") + "cc");
    EXPECT_EQ(sink.msgs, (std::vector<std::string>{"a", "bb"}));
    feed("c");
    EXPECT_EQ(zustream_pending(s), 3u);
    feed(std::string("c") + '\0' + "d");
    EXPECT_EQ(sink.msgs.back(), "cccc");
    feed(std::string(1, '\0'));
    EXPECT_EQ(sink.msgs, (std::vector<std::string>{"a", "bb", "cccc", "d"}));
    EXPECT_EQ(zustream_pending(s), 0u);
}

TEST_F(Stream, ExactlyTheDueBytesAreFileDataEvenWhenTheyHoldNulsAndCommands)
{
    // The file's bytes contain NULs and a terminate text: all of it is data;
    // the message joined to the last byte is a message.
    std::string file = std::string("ab\0cd", 5) + z("zup2p_cmd_file_terminate") + "tail";
    feed(z(("OFFER" + std::to_string(file.size())).c_str()) + file.substr(0, 7));
    feed(file.substr(7) + z("zup2p_cmd_pong") + "zup2p_cmd_fi");
    EXPECT_EQ(sink.data, file);
    EXPECT_EQ(sink.due, 0u);
    EXPECT_EQ(sink.msgs, (std::vector<std::string>{"OFFER" + std::to_string(file.size()), "zup2p_cmd_pong"}));
    feed(z("le_success"));
    EXPECT_EQ(sink.msgs.back(), "zup2p_cmd_file_success");
}

TEST_F(Stream, WhileDroppingTheTerminateAnswerIsFoundEvenSplitAcrossReads)
{
    feed(z("OFFER1000") + std::string(100, 'x'));
    feed(z("STOP")); // a file byte run that happens to spell a message is still data
    EXPECT_EQ(sink.msgs.size(), 1u);
    sink.dropping = 1; // this side asked the peer to end
    feed(std::string(50, 'y') + "zup2p_cmd_file_ter");
    EXPECT_EQ(sink.data.size(), 105u);
    feed(std::string("minate") + '\0' + z("zup2p_cmd_file_put b|3|t|no"));
    EXPECT_EQ(sink.msgs, (std::vector<std::string>{"OFFER1000", "zup2p_cmd_file_terminate", "zup2p_cmd_file_put b|3|t|no"}));
    EXPECT_EQ(sink.dropped, 50u);
    EXPECT_EQ(sink.due, 0u);
}

// A peer that had sent the whole rest before our request reached it answers
// after it: past the bytes still due come messages, even a terminate-looking
// run inside them is not searched for beyond them.
TEST_F(Stream, DroppingEndsAfterTheBytesStillDue)
{
    feed(z("OFFER100") + std::string(40, 'x'));
    sink.dropping = 1;
    std::string rest = std::string(59, 'y') + '\0'; // the last file byte is a NUL
    feed(rest.substr(0, 30));
    feed(rest.substr(30) + z("zup2p_cmd_pong") + z("zup2p_cmd_file_terminate"));
    EXPECT_EQ(sink.dropped, 60u);
    EXPECT_EQ(sink.msgs, (std::vector<std::string>{"OFFER100", "zup2p_cmd_pong", "zup2p_cmd_file_terminate"}));
}

TEST_F(Stream, AResetInsideACallbackEndsTheRead)
{
    sink.resetOnMessage = true;
    feed(z("a") + z("b") + "c");
    EXPECT_EQ(sink.msgs, (std::vector<std::string>{"a"}));
    EXPECT_EQ(zustream_pending(s), 0u);
}

TEST_F(Stream, AnOverlongTextWithoutNulIsDropped)
{
    feed(std::string(ZUSTREAM_MESSAGE_MAX + 1, 'q'));
    EXPECT_EQ(zustream_pending(s), 0u);
    feed(z("ok"));
    EXPECT_EQ(sink.msgs, (std::vector<std::string>{"ok"}));
}

} // namespace
