// zumsg: the local message server, the program's only door into the library.
//
// A TCP server on 127.0.0.1 at the message port that takes one connection,
// the program's: it registers with its first command and every text for the
// program goes to it.  Messages are NUL-terminated texts; commands begin with
// "zup2p_cmd_", anything else is application data for the box.  Runs on the
// tunnel thread, on the library's main context.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Listens on 127.0.0.1:msgPort ("5555" when empty).  0, or -1 with a line
// (already running counts as 0).
int32_t zumsg_start(void);
void zumsg_stop(void);
int32_t zumsg_is_active(void);

// Writes one message (length counts its NUL) to the program: 1 written (or
// length 0), 0 without a program connection or when nothing was written.
int32_t zumsg_send(const void* bytes, size_t length);

// Application data held while a file transfer ran goes to the peer, in the
// order it came, once no transfer runs (the tick calls it every second).
void zumsg_send_held_app_data(void);
// How many application messages wait for the end of a transfer (tests).
size_t zumsg_held_app_data(void);

// 1 when message (length counting its NUL) is exactly command.
int32_t zumsg_is_command(const char* message, size_t length, const char* command);

// "home|cache": splits at the last bar; both folders (each at most 255
// bytes) must pass zuutil_check_dir (an empty cache part is not checked).
// 1 when set or unchanged, 0 when refused (nothing changes).
int32_t zumsg_set_home(const char* text);
