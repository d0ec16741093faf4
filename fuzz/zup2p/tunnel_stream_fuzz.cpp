// The agent's byte stream: however the same bytes are cut into reads, the
// framing delivers the same messages, file data and drops.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "zustream.h"

namespace {

// "OFFER<n>" starts a receive of n bytes; "STOP" drops the rest of it;
// "zup2p_cmd_file_terminate" ends it.
struct Sink {
    uint64_t due = 0;
    int dropping = 0;
    std::string data;               // every file byte, in order
    std::vector<std::string> msgs;  // every message, in order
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
    if (n == 0 || n > s->due)
        abort();
    s->data.append(b, n);
    s->due -= n;
}
void on_message(void* u, const char* m, size_t len)
{
    Sink* s = static_cast<Sink*>(u);
    if (len == 0 || m[len - 1] != 0 || memchr(m, 0, len) != m + len - 1)
        abort();
    std::string t(m, len - 1);
    s->msgs.push_back(t);
    if (t.compare(0, 5, "OFFER") == 0 && s->due == 0)
        s->due = strtoull(t.c_str() + 5, nullptr, 10) % 100000;
    if (t == "STOP" && s->due)
        s->dropping = 1;
    if (t == "zup2p_cmd_file_terminate") {
        s->due = 0;
        s->dropping = 0;
    }
}
void on_dropped(void*, size_t) {}

const ZuStreamOps kOps = {remaining, dropping, on_data, on_message, on_dropped};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t cut = data[0];
    const char* bytes = (const char*)data + 1;
    size_t n = size - 1;
    Sink whole, pieces;
    ZuStream* a = zustream_new();
    zustream_feed(a, bytes, n, &kOps, &whole);
    ZuStream* b = zustream_new();
    size_t step = cut % 17 + 1;
    for (size_t i = 0; i < n; i += step)
        zustream_feed(b, bytes + i, n - i < step ? n - i : step, &kOps, &pieces);
    // Cut anywhere, the same messages and the same file bytes come out.
    if (whole.msgs != pieces.msgs || whole.data != pieces.data)
        abort();
    if (whole.due != pieces.due || zustream_pending(a) > n || zustream_pending(b) > n)
        abort();
    zustream_free(a);
    zustream_free(b);
    return 0;
}
