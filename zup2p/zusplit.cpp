// zusplit: NUL-framed messages over a byte stream (see zusplit.h).
#include "zusplit.h"

#include <stdio.h>
#include <string.h>

static const char kCommandPrefix[] = "zup2p_cmd_";

void zusplit_reset(ZuSplitter* s)
{
    s->len = 0;
    s->discarding = 0;
    s->buf[0] = 0;
}

// Appends bytes to the carry; an over-long message switches to discarding.
static void carry(ZuSplitter* s, const char* bytes, size_t n)
{
    if (s->discarding)
        return;
    if (s->len + n > ZUSPLIT_MAX - 1) {
        fprintf(stderr, "---> zumsg: message longer than %d bytes dropped\n", ZUSPLIT_MAX - 1);
        s->len = 0;
        s->discarding = 1;
        return;
    }
    memcpy(s->buf + s->len, bytes, n);
    s->len += n;
}

int zusplit_feed(ZuSplitter* s, const char* bytes, size_t n, ZuSplitFn fn, void* user)
{
    int delivered = 0;
    size_t i = 0;
    while (i < n) {
        const char* nul = (const char*)memchr(bytes + i, 0, n - i);
        size_t take = nul ? (size_t)(nul - (bytes + i)) : n - i;
        carry(s, bytes + i, take);
        i += take;
        if (!nul) {
            // A command may end with a newline where its NUL would be.
            if (!s->discarding && s->len > 0 && s->buf[s->len - 1] == '\n' &&
                s->len >= sizeof kCommandPrefix - 1 &&
                memcmp(s->buf, kCommandPrefix, sizeof kCommandPrefix - 1) == 0)
                s->len--; // the newline becomes the NUL
            else
                break;
        } else {
            i++; // the NUL
        }
        int wasDiscarding = s->discarding;
        size_t len = s->len;
        s->len = 0;
        s->discarding = 0;
        if (wasDiscarding)
            continue;
        s->buf[len] = 0;
        delivered++;
        if (fn && fn(user, s->buf, len + 1) != 0)
            break; // s may be gone with its connection: touch nothing more
    }
    return delivered;
}
