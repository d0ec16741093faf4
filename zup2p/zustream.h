// zustream: turns the bytes that come out of the agent into file data and
// NUL-terminated messages.
//
// The reliable agent is a byte stream: a message may arrive in pieces, several
// in one read, or joined to the end of file data.  While a file is received,
// exactly the bytes still due for it are file data; everything else is split
// at NULs.  After this side asked the peer to end its sending, the data still
// due is dropped up to the peer's "zup2p_cmd_file_terminate" (the peer stops
// early, so its answer comes before the end of the file); never more than the
// bytes still due: a peer that had sent the whole rest answers after it, and
// its messages in between are messages.  onDropped lowers what is due.  A peer that writes
// one message per packet (plain agent) is framed the same way.
//
// Pure; one stream per agent; the callbacks run inside zustream_feed.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ZuStreamOps {
    uint64_t (*fileRemaining)(void* user); // bytes of the running receive still due, 0 when none
    int (*dropping)(void* user);           // 1: data still due is dropped (this side asked to end)
    void (*onFileData)(void* user, const char* bytes, size_t n);
    void (*onMessage)(void* user, const char* msg, size_t length); // length counts the NUL
    void (*onDropped)(void* user, size_t n);
};

enum { ZUSTREAM_MESSAGE_MAX = 1 << 20 }; // a longer text without its NUL is dropped

struct ZuStream;

ZuStream* zustream_new(void);
void zustream_free(ZuStream* s);
// Forgets buffered bytes; safe from inside a callback (the running feed stops).
void zustream_reset(ZuStream* s);
void zustream_feed(ZuStream* s, const void* bytes, size_t n, const ZuStreamOps* ops, void* user);
// Bytes held over for the next read.
size_t zustream_pending(const ZuStream* s);
