// zusplit: cuts a byte stream of NUL-terminated texts into messages.
//
// Pure and thread-agnostic; one splitter per connection.  A message split
// across reads is delivered once, when its NUL arrives; several messages in one
// read are delivered one by one.  A command ("zup2p_cmd_" ...) may end with a
// newline at the end of a read instead of its NUL.  A message longer than
// ZUSPLIT_MAX - 1 bytes is dropped up to its NUL.
#pragma once

#include <stddef.h>

enum { ZUSPLIT_MAX = 4096 };

typedef struct ZuSplitter {
    char buf[ZUSPLIT_MAX]; // carry-over: the start of a message without its NUL yet
    size_t len;
    int discarding; // inside an over-long message, waiting for its NUL
} ZuSplitter;

// Called once per message: msg is NUL-terminated, length counts the NUL.
// Return 0 to go on, non-zero to stop: the rest of this read is dropped and
// the splitter is not touched again (the callback may have freed it).
typedef int (*ZuSplitFn)(void* user, const char* msg, size_t length);

void zusplit_reset(ZuSplitter* s);
// Feeds one read; returns the number of messages delivered.
int zusplit_feed(ZuSplitter* s, const char* bytes, size_t n, ZuSplitFn fn, void* user);
