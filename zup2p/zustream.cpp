// zustream: byte stream to file data and messages (see zustream.h).
#include "zustream.h"

#include <stdio.h>
#include <string.h>

#include <glib.h>

static const char kTerminate[] = "zup2p_cmd_file_terminate"; // matched with its NUL
enum { TERMINATE_LEN = sizeof kTerminate };                   // 25, NUL included

struct ZuStream {
    GByteArray* buf;
    unsigned generation; // bumped by reset: a running feed stops
};

ZuStream* zustream_new(void)
{
    ZuStream* s = g_new0(ZuStream, 1);
    s->buf = g_byte_array_new();
    return s;
}

void zustream_free(ZuStream* s)
{
    if (!s)
        return;
    g_byte_array_unref(s->buf);
    g_free(s);
}

void zustream_reset(ZuStream* s)
{
    g_byte_array_set_size(s->buf, 0);
    s->generation++;
}

size_t zustream_pending(const ZuStream* s)
{
    return s->buf->len;
}

static const char* find_bytes(const char* hay, size_t n, const char* needle, size_t m)
{
    if (n < m)
        return nullptr;
    for (const char* p = hay; p + m <= hay + n; p++) {
        p = (const char*)memchr(p, needle[0], (size_t)(hay + n - p));
        if (!p || p + m > hay + n)
            return nullptr;
        if (memcmp(p, needle, m) == 0)
            return p;
    }
    return nullptr;
}

// Works through [b, b + len): file data, dropped bytes and whole messages;
// returns how many bytes were used (the rest waits for more), or -1 when a
// reset inside a callback ended the feed.
static long long consume(ZuStream* s, const char* b, size_t len, const ZuStreamOps* ops, void* user)
{
    unsigned gen = s->generation;
    size_t i = 0;
    while (i < len) {
        size_t left = len - i;
        uint64_t due = ops->fileRemaining(user);
        if (due > 0 && !ops->dropping(user)) {
            size_t take = left < due ? left : (size_t)due;
            ops->onFileData(user, b + i, take);
            if (gen != s->generation)
                return -1;
            i += take;
            continue;
        }
        if (due > 0) {
            // The answer can start no later than after the bytes still due:
            // what lies beyond them is the peer's next messages.
            uint64_t reach64 = due + TERMINATE_LEN;
            bool seen = (uint64_t)left >= reach64; // every place it could start is here
            const char* t = find_bytes(b + i, seen ? (size_t)reach64 : left, kTerminate, TERMINATE_LEN);
            if (!t && seen) {
                // The peer sent the whole rest before our request reached it.
                ops->onDropped(user, (size_t)due);
                i += (size_t)due;
                continue;
            }
            if (!t) {
                // Keep a possible beginning of the answer for the next read.
                size_t keep = left < TERMINATE_LEN - 1 ? left : TERMINATE_LEN - 1;
                if (left > keep)
                    ops->onDropped(user, left - keep);
                return (long long)(len - keep);
            }
            if (t > b + i)
                ops->onDropped(user, (size_t)(t - (b + i)));
            i = (size_t)(t - b);
            left = len - i;
        }
        const char* nul = (const char*)memchr(b + i, 0, left);
        if (!nul) {
            if (left > ZUSTREAM_MESSAGE_MAX) {
                fprintf(stderr, "---> zustream: %zu bytes without a NUL, dropped\n", left);
                ops->onDropped(user, left);
                return (long long)len;
            }
            break;
        }
        size_t mlen = (size_t)(nul - (b + i)) + 1;
        // The message may change the state (a put offer starts a receive).
        char* msg = (char*)g_memdup2(b + i, mlen);
        i += mlen;
        ops->onMessage(user, msg, mlen);
        g_free(msg);
        if (gen != s->generation)
            return -1;
    }
    return (long long)i;
}

void zustream_feed(ZuStream* s, const void* bytes, size_t n, const ZuStreamOps* ops, void* user)
{
    if (s->buf->len == 0) {
        // Nothing held over: work on the read itself (file data is not copied).
        long long used = consume(s, (const char*)bytes, n, ops, user);
        if (used >= 0 && (size_t)used < n)
            g_byte_array_append(s->buf, (const guint8*)bytes + used, (guint)(n - (size_t)used));
        return;
    }
    if (n)
        g_byte_array_append(s->buf, (const guint8*)bytes, (guint)n);
    long long used = consume(s, (const char*)s->buf->data, s->buf->len, ops, user);
    if (used > 0)
        g_byte_array_remove_range(s->buf, 0, (guint)used);
}
