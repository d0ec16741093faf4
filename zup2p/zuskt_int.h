// zuskt internals shared with the tests.
#pragma once

#include <stddef.h>

// 1 when the bytes read so far form a whole reply: they hold a NUL, or they
// start (after blanks) with "{" or "[" and that JSON value has closed, or they
// are any other non-empty text.  0 while a JSON value is still open.
int zuskt_reply_complete(const char* bytes, size_t length);

// Ignores SIGPIPE once for the process unless the program installed its own
// handler (OpenSSL writes sockets with write(), which would raise it).
void zuskt_ignore_sigpipe(void);
