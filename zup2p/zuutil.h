// zuutil: small stateless helpers of the tunnel library.
//
// Texts are NUL-terminated UTF-8.  Results are 1/0 for yes/no checks and 0/-1
// for done/failed unless a function says otherwise.  Diagnostics go to stderr
// as "---> <module>: ..." lines.  Every function may run on any thread.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

// New wide copy of a UTF-8 text; the caller frees it with free().  NULL for no
// input, invalid UTF-8 or no memory.
wchar_t* zuutil_utf8_to_wide(const char* text);

// Decodes standard base64 in place and returns the same buffer.  At most the
// first 340 characters are decoded (255 bytes out); the result ends at the
// first zero byte, so a trailing "=" ends it.  Never reads or writes past the
// text, also for texts of 0 or 1 characters.  NULL in, NULL out.
char* zuutil_base64_decode(char* text);

// Seconds since 1970-01-01 UTC.
int64_t zuutil_time(void);

// Writes "\n<message>\n" to stderr.
void zuutil_error_log(const char* message);

// Always "text/html" (what the peer expects in file offers).
const char* zuutil_get_mime_type(const char* path);

// 1 and *size = the file's size when it exists, else 0.
int32_t zuutil_get_file_info(const char* path, uint64_t* size);
// The file's size, 0 when it does not exist.
uint64_t zuutil_get_file_size(const char* path);

// Replaces the host name in name (capacity cap, at least 16) by the dotted
// text of its first IPv4 address; one retry after 2 seconds.  1 on success,
// 0 with the buffer unchanged.
int32_t zuutil_resolve_host(char* name, size_t cap);

// 1 when the folder exists and is readable and writable.
int32_t zuutil_check_dir(const char* path);
// 1 when the text is exactly four decimal digits.
int32_t zuutil_check_port(const char* text);
// 1 when the text is empty or 2 to 15 characters of A-Z a-z 0-9 - _.
int32_t zuutil_check_room_id(const char* text);

// Appends "name,size,A|" for every regular file of folder to the text in list
// (capacity cap) and removes the final bar.  An entry that does not fit ends
// the list at the last whole entry (with a diagnostic line).  0, or -1 when
// the folder cannot be listed (list unchanged).
int32_t zuutil_list_dir(const char* folder, char* list, size_t cap);

// Writes "---> Release\n".
void zuutil_print_build(void);

enum { ZUUTIL_URL_FORM = 0, ZUUTIL_URL_PATH = 1 };
// Decodes %XX escapes in place.  Form mode: "+" is a space and a bad escape
// stays as it is.  Path mode: "+" stays, and an escaped "/" or NUL or a bad
// escape fails.  The text on success, NULL on failure (buffer then undefined).
char* zuutil_url_decode(char* text, int mode);

// Creates or truncates the file and writes the bytes; an unopenable file is
// left alone.
void zuutil_write_file(const char* path, const void* bytes, size_t length);

// Relative waits of the calling thread.
void zuutil_sleep_seconds(uint32_t n);
void zuutil_sleep_us(uint64_t n);

// snprintf into a fixed buffer that refuses what does not fit: 0 when the
// whole text was written, -1 (and buf emptied) when it would be cut.
int zuutil_format(char* buf, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
