// zuutil: small stateless helpers of the tunnel library (see zuutil.h).
#include "zuutil.h"

#include <dirent.h>
#include <errno.h>
#include <netdb.h>
#include <arpa/inet.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <glib.h>

// GLib first checks and decodes the text into 32-bit code points, so n counts characters, not
// bytes: a two-byte "é" gives n = 1 and room for two wchar_t. The copy is needed because GLib's
// array must go back through g_free, while the caller releases this result with free().
wchar_t* zuutil_utf8_to_wide(const char* text)
{
    if (!text)
        return NULL;
    glong n = 0;
    gunichar* u = g_utf8_to_ucs4(text, -1, NULL, &n, NULL);
    if (!u)
        return NULL;
    wchar_t* w = (wchar_t*)malloc(sizeof(wchar_t) * (size_t)(n + 1));
    if (w) {
        for (glong i = 0; i < n; i++)
            w[i] = (wchar_t)u[i];
        w[n] = 0;
    }
    g_free(u);
    return w;
}

// Padding and foreign characters count as 0 instead of failing, so padding decodes to zero bytes,
// and the strlen in zuutil_base64_decode then cuts them off.
static unsigned base64_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0; // "=" and everything else
}

char* zuutil_base64_decode(char* text)
{
    if (!text)
        return NULL;
    // 340 characters are 85 whole groups of four, which give exactly 255 bytes; the extra byte of
    // out is for the NUL.
    enum { OUT_MAX = 255, IN_MAX = 340 };
    unsigned char out[OUT_MAX + 1];
    size_t o = 0;
    // Signed arithmetic: a text of 0 or 1 characters has no group at all
    // (the length minus 2 must not wrap around).
    long n = (long)strnlen(text, IN_MAX);
    // A group needs at least three characters: a text of 2 leaves the result empty, while "TWE"
    // still decodes, to "Ma".
    for (long i = 0; i + 2 < n && o < OUT_MAX; i += 4) {
        // i + 2 < n means text[i..i+3] lies within the text or is its NUL.
        unsigned v1 = base64_value((unsigned char)text[i]);
        unsigned v2 = base64_value((unsigned char)text[i + 1]);
        unsigned v3 = base64_value((unsigned char)text[i + 2]);
        unsigned v4 = i + 3 < n ? base64_value((unsigned char)text[i + 3]) : 0;
        // The casts drop the bits that belong to the byte before. "TWFu" has the values 19, 22, 5
        // and 46 and gives 77, 97 and 110, which is "Man".
        unsigned char b[3] = {(unsigned char)((v1 << 2) | (v2 >> 4)),
                              (unsigned char)((v2 << 4) | (v3 >> 2)),
                              (unsigned char)((v3 << 6) | v4)};
        for (int k = 0; k < 3 && o < OUT_MAX; k++)
            out[o++] = b[k];
    }
    out[o] = 0;
    // The output (3 bytes per 4 characters) never outgrows the input.
    size_t len = strlen((const char*)out);
    memcpy(text, out, len + 1);
    return text;
}

int64_t zuutil_time(void)
{
    return (int64_t)time(NULL);
}

void zuutil_error_log(const char* message)
{
    fprintf(stderr, "\n%s\n", message ? message : "");
}

const char* zuutil_get_mime_type(const char* path)
{
    (void)path;
    return "text/html";
}

// stat follows links and accepts folders too, so 1 means only that something exists there. On
// failure *size keeps its old value.
int32_t zuutil_get_file_info(const char* path, uint64_t* size)
{
    struct stat st;
    if (!path || stat(path, &st) != 0) {
        fprintf(stderr, "---> zuutil: get file info error: %s\n", path ? path : "(null)");
        return 0;
    }
    if (size)
        *size = (uint64_t)st.st_size;
    return 1;
}

// An empty file also gives 0; zuutil_get_file_info tells it from a missing one.
uint64_t zuutil_get_file_size(const char* path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return 0;
    return (uint64_t)st.st_size;
}

static int resolve_once(const char* name, char* dotted, size_t cap)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // With only IPv4 asked for, each result holds a sockaddr_in, which the cast below relies on.
    hints.ai_family = AF_INET;
    struct addrinfo* res = NULL;
    if (getaddrinfo(name, NULL, &hints, &res) != 0 || !res)
        return 0;
    const struct sockaddr_in* sin = (const struct sockaddr_in*)res->ai_addr;
    // The address lies inside res, so it must be turned into text before freeaddrinfo.
    const char* ok = inet_ntop(AF_INET, &sin->sin_addr, dotted, (socklen_t)cap);
    freeaddrinfo(res);
    return ok != NULL;
}

int32_t zuutil_resolve_host(char* name, size_t cap)
{
    if (!name || cap < INET_ADDRSTRLEN || !name[0]) {
        fprintf(stderr, "---> zup2p: gethostbyname fail.\n");
        return 0;
    }
    // Both tries write here and not into name, so the second can still read the host name and a
    // failure leaves the caller's buffer as it was.
    char dotted[INET_ADDRSTRLEN];
    if (!resolve_once(name, dotted, sizeof dotted)) {
        zuutil_sleep_seconds(2);
        if (!resolve_once(name, dotted, sizeof dotted)) {
            fprintf(stderr, "---> zup2p: gethostbyname fail.\n");
            return 0;
        }
    }
    snprintf(name, cap, "%s", dotted);
    return 1;
}

int32_t zuutil_check_dir(const char* path)
{
    if (!path || !path[0]) {
        fprintf(stderr, "---> zumsg: error, no home\n");
        return 0;
    }
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "---> zumsg: no such dir: %s\n", path);
        return 0;
    }
    if (access(path, R_OK) != 0) {
        fprintf(stderr, "---> zumsg: cannot read dir: %s\n", path);
        return 0;
    }
    if (access(path, W_OK) != 0) {
        fprintf(stderr, "---> zumsg: cannot write dir %s\n", path);
        return 0;
    }
    return 1;
}

int32_t zuutil_check_port(const char* text)
{
    if (!text || !text[0]) {
        fprintf(stderr, "---> zuutil: port start with 0\n");
        return 0;
    }
    // Looking at five bytes is enough to tell four characters from more, without scanning a long
    // text to its end.
    size_t n = strnlen(text, 5);
    if (n > 4) {
        fprintf(stderr, "---> zuutil: port not a NULL-termimated string\n");
        return 0;
    }
    if (n < 4) {
        fprintf(stderr, "---> zuutil: port len should be equal to 4.\n");
        return 0;
    }
    for (size_t i = 0; i < 4; i++) {
        if (text[i] < '0' || text[i] > '9') {
            fprintf(stderr, "---> zuutil: invalid char\n");
            return 0;
        }
    }
    return 1;
}

int32_t zuutil_check_room_id(const char* text)
{
    if (!text || !text[0])
        return 1; // empty clears the room
    size_t n = strnlen(text, 16);
    if (n >= 16) {
        fprintf(stderr, "---> zuutil: roomid len should be in 2~15, not a NULL-termimated string\n");
        return 0;
    }
    if (n < 2) {
        fprintf(stderr, "---> zuutil: roomid len should be in 2~15.\n");
        return 0;
    }
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) {
            fprintf(stderr, "---> zuutil: invalid char\n");
            return 0;
        }
    }
    return 1;
}

// list is read as well as written: it must hold a text on entry, if only an empty one. Files of 5
// and 12 bytes added to an empty list give "a.txt,5,A|b,12,A".
int32_t zuutil_list_dir(const char* folder, char* list, size_t cap)
{
    if (!folder || !list || cap == 0)
        return -1;
    DIR* d = opendir(folder);
    if (!d) {
        fprintf(stderr, "---> zuutil: cannot list dir: %s\n", folder);
        return -1;
    }
    size_t len = strnlen(list, cap - 1);
    list[len] = 0;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        char path[4096];
        if (zuutil_format(path, sizeof path, "%s/%s", folder, e->d_name) != 0)
            continue;
        struct stat st;
        // This leaves out subfolders, "." and "..", and a file that vanished since readdir; a link
        // to a regular file is listed.
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        int w = snprintf(list + len, cap - len, "%s,%lld,A|", e->d_name, (long long)st.st_size);
        // snprintf returns the length it wanted, without the NUL, so with 10 bytes left an entry
        // of 10 characters is already cut. Stopping here keeps len below cap.
        if (w < 0 || (size_t)w >= cap - len) {
            // The list stops at the last whole entry.
            list[len] = 0;
            fprintf(stderr, "---> zuutil: dir list full, cut at %zu bytes\n", len);
            break;
        }
        len += (size_t)w;
    }
    closedir(d);
    if (len > 0 && list[len - 1] == '|')
        list[len - 1] = 0;
    return 0;
}

void zuutil_print_build(void)
{
    fprintf(stderr, "---> Release\n");
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decoding in place works because an escape shrinks from three characters to one, so w never
// passes r. Form mode turns "a%20b+c" into "a b c"; path mode keeps the plus.
char* zuutil_url_decode(char* text, int mode)
{
    if (!text)
        return NULL;
    char* w = text;
    for (const char* r = text; *r; r++) {
        if (*r == '%') {
            int hi = hex_value(r[1]);
            // r[2] is read only after r[1] proved to be a hex digit, so a "%" at the very end
            // never leads past the NUL.
            int lo = hi >= 0 ? hex_value(r[2]) : -1;
            if (hi >= 0 && lo >= 0) {
                int byte = hi * 16 + lo;
                // Decoding these would add a path separator or end the name early, so "a%2Fb" is
                // refused.
                if (mode == ZUUTIL_URL_PATH && (byte == '/' || byte == 0))
                    return NULL;
                *w++ = (char)byte;
                // Skips the two digits; the loop's own step passes the "%".
                r += 2;
                continue;
            }
            if (mode == ZUUTIL_URL_PATH)
                return NULL;
            *w++ = *r;
            continue;
        }
        if (*r == '+' && mode == ZUUTIL_URL_FORM) {
            *w++ = ' ';
            continue;
        }
        *w++ = *r;
    }
    *w = 0;
    return text;
}

void zuutil_write_file(const char* path, const void* bytes, size_t length)
{
    if (!path)
        return;
    // Opening already empties the file, so length 0 or null bytes leave it with no content.
    FILE* f = fopen(path, "wb");
    if (!f)
        return;
    if (length > 0 && bytes)
        fwrite(bytes, 1, length, f);
    fclose(f);
}

void zuutil_sleep_us(uint64_t n)
{
    struct timespec ts;
    ts.tv_sec = (time_t)(n / 1000000u);
    ts.tv_nsec = (long)(n % 1000000u) * 1000L;
    // A signal ends nanosleep early and leaves the remaining time in ts, so the next round waits
    // only for the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void zuutil_sleep_seconds(uint32_t n)
{
    // Widening comes first because the product passes 32 bits from 4295 seconds on.
    zuutil_sleep_us((uint64_t)n * 1000000u);
}

int zuutil_format(char* buf, size_t cap, const char* fmt, ...)
{
    if (!buf || cap == 0)
        return -1;
    va_list ap;
    va_start(ap, fmt);
    int w = vsnprintf(buf, cap, fmt, ap);
    va_end(ap);
    // A length equal to cap is cut as well, since the NUL needs a byte: with cap 4, "abc" fits and
    // "abcd" fails. Emptying buf keeps a shortened path from being used.
    if (w < 0 || (size_t)w >= cap) {
        buf[0] = 0;
        return -1;
    }
    return 0;
}
