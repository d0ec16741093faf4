// zuhttpd: the local HTTP server for playback through the tunnel, on
// 127.0.0.1:8888, only in video mode.  Each request fetches the file from its
// range start through the file stream into "video.cache" and streams that
// file to the player while it grows, as a 206 partial response.  One request
// at a time: a new connection (the player seeking) ends the running transfer.
//
// Handlers run on the tunnel thread; each response body is sent by a thread
// of its own ("httpd-send-file%d") that holds a reference to its connection
// and stops when its stop flag is raised.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { ZUHTTPD_PORT = 8888, ZUHTTPD_REQUEST_MAX = 4096, ZUHTTPD_MAX_HEADERS = 50 };

struct ZuHttpHeader {
    char name[512];
    char value[512];
};

struct ZuHttpRequest {
    char method[128];
    char path[512];
    char version[256];
    int32_t lines;
    int32_t headerCount;
    ZuHttpHeader headers[ZUHTTPD_MAX_HEADERS];
    uint64_t rangeStart;
    int32_t badPath; // the path did not decode
};

void zuhttpd_start(void);
void zuhttpd_stop(void);
int32_t zuhttpd_is_running(void);
// The file stream confirms the end of a transfer in video mode (or a
// transfer ended for idleness): serve the pending connection.
void zuhttpd_on_file_terminated(void);
// The peer's put offer for the requested file arrived: head and body.  1
// when a body follows, 0 when the request was answered without one (range
// at or past the end: 416 with the size) or there is no request.
int32_t zuhttpd_start_response(void);

// Parses a request head (NUL-terminated).  lastName/lastSize: the file of
// the last transfer (a range start at or past its size becomes 0).  Pure.
void zuhttpd_parse_request(const char* buffer, ZuHttpRequest* req, const char* lastName, uint64_t lastSize);
// The response head for a file of fileSize bytes into out; its length, or 0
// when it does not fit.  Pure.
size_t zuhttpd_build_head(const ZuHttpRequest* req, uint64_t fileSize, char* out, size_t cap);
