// zuhttpd: the local HTTP server for playback (see zuhttpd.h).
#include "zuhttpd.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include <gio/gio.h>

#include "zufile.h"
#include "zufile_path.h"
#include "zugio.h"
#include "zup2p_int.h"
#include "zuutil.h"

// One accepted connection.  The tunnel thread and a body thread each hold a
// reference; the socket closes with the last one.  stop tells the body
// thread that its response was replaced or the server stopped.
struct HttpConn {
    GSocketConnection* conn;
    // Starts at 1 for the slot that holds the connection (s_pending, later s_current); a body
    // thread adds one of its own.
    std::atomic<int> refs;
    // Atomic because the tunnel thread raises it while a body thread polls it.
    std::atomic<int> stop;
    int id;
};

// These statics have no lock: only tunnel thread code touches them, and a body thread works on its
// BodyJob and HttpConn alone. A non-null s_service also means the server is running.
static GSocketService* s_service = nullptr;
static HttpConn* s_pending = nullptr; // accepted, waiting for the end of the running transfer
static HttpConn* s_current = nullptr; // being answered
static GSource* s_readWatch = nullptr;
static GSource* s_readTimeout = nullptr;
// One byte more than a request may fill, so the text can be terminated even when the buffer is
// full.
static char s_buf[ZUHTTPD_REQUEST_MAX + 1];
static size_t s_bufLen = 0;
static ZuHttpRequest s_req;
static int s_nextId = 0;

static HttpConn* conn_ref(HttpConn* c)
{
    c->refs++;
    return c;
}

// Whichever thread drops the last reference closes the socket and frees c, so a caller must not
// touch c afterwards.
static void conn_unref(HttpConn* c)
{
    if (c && --c->refs == 0) {
        g_io_stream_close(G_IO_STREAM(c->conn), nullptr, nullptr);
        g_object_unref(c->conn);
        delete c;
    }
}

// Ends a connection's use by the tunnel thread: its body thread (if any)
// stops, a blocked send wakes up, and the socket closes with the last ref.
static void conn_drop(HttpConn** slot)
{
    HttpConn* c = *slot;
    *slot = nullptr;
    if (!c)
        return;
    // The flag goes up before the shutdown, so a body thread woken from a send finds it set, and
    // one that is sleeping between reads sees it on its next loop check.
    c->stop = 1;
    g_socket_shutdown(g_socket_connection_get_socket(c->conn), TRUE, TRUE, nullptr);
    conn_unref(c);
}

// Removes both sources of the request phase together. It may run inside the callback of either
// one, and it does nothing when no request is being read.
static void stop_reading(void)
{
    if (s_readWatch) {
        g_source_destroy(s_readWatch);
        g_source_unref(s_readWatch);
        s_readWatch = nullptr;
    }
    if (s_readTimeout) {
        g_source_destroy(s_readTimeout);
        g_source_unref(s_readTimeout);
        s_readTimeout = nullptr;
    }
}

int32_t zuhttpd_is_running(void)
{
    return s_service != nullptr;
}

// ------------------------------------------------------------ parsing

static void copy_span(char* dst, size_t cap, const char* s, size_t n)
{
    // Text that is too long is cut, not refused; cap must be at least 1.
    if (n >= cap)
        n = cap - 1;
    memcpy(dst, s, n);
    dst[n] = 0;
}

// One word of the request line after blanks; returns where it ended.
static const char* request_word(const char* p, char* out, size_t cap)
{
    while (*p == ' ' || *p == '\t')
        p++;
    const char* e = p;
    while (*e && *e != ' ' && *e != '\t' && *e != '\r' && *e != '\n')
        e++;
    // A long word is cut in out, but the returned pointer is past the whole word, so the next call
    // starts at the next one. At a line break the word is empty, which is how a missing version
    // shows.
    copy_span(out, cap, p, (size_t)(e - p));
    return e;
}

void zuhttpd_parse_request(const char* buffer, ZuHttpRequest* req, const char* lastName, uint64_t lastSize)
{
    memset(req, 0, sizeof *req);
    const char* e = buffer;
    e = request_word(e, req->method, sizeof req->method);
    e = request_word(e, req->path, sizeof req->path);
    e = request_word(e, req->version, sizeof req->version);
    if (!zuutil_url_decode(req->path, ZUUTIL_URL_PATH)) {
        req->badPath = 1;
        req->path[0] = 0;
    }
    fprintf(stderr, "---> zuhttpd: parse request filename=%s\n", req->path);
    // Counts the request line and each header line accepted below, including those beyond
    // ZUHTTPD_MAX_HEADERS that are not stored.
    req->lines = 1;
    const char* line = strchr(e, '\n');
    while (line) {
        line++;
        const char* end = strchr(line, '\n');
        size_t len = end ? (size_t)(end - line) : strlen(line);
        const char* colon = (const char*)memchr(line, ':', len);
        // The blank line that ends the head has no colon, so it stops the loop here, as does any
        // other line without a name before a colon.
        if (!colon || colon == line || (colon - line == 1 && line[0] == '\r'))
            break;
        if (len == 0 || (len == 1 && line[0] == '\r'))
            break;
        req->lines++;
        if (req->headerCount < ZUHTTPD_MAX_HEADERS) {
            ZuHttpHeader& h = req->headers[req->headerCount++];
            copy_span(h.name, sizeof h.name, line, (size_t)(colon - line));
            const char* v = colon + 1;
            // v points at worst to the line break or the terminator, and only a blank inside the
            // line is skipped, so the length below cannot become negative.
            if (*v == ' ')
                v++;
            copy_span(h.value, sizeof h.value, v, (size_t)(line + len - v));
        }
        line = end;
    }
    for (int i = 0; i < req->headerCount; i++) {
        if (strcmp(req->headers[i].name, "Range") != 0)
            continue;
        char v[128];
        g_strlcpy(v, req->headers[i].value, sizeof v);
        const char* b = strstr(v, "bytes=");
        const char* dash = b ? strchr(b + 6, '-') : nullptr;
        // "bytes=100-199" gives 100: only the start is used and the end is ignored. Without
        // "bytes=" or a dash the start is 0, and with several Range headers the last one decides.
        req->rangeStart = dash ? g_ascii_strtoull(b + 6, nullptr, 10) : 0;
    }
    const char* name = req->path[0] == '/' ? req->path + 1 : req->path;
    // The name is compared without its leading slash. With a last size of 1000, a start of 999
    // stays and a start of 1000 becomes 0.
    if (lastName && lastName[0] && strcmp(name, lastName) == 0 && req->rangeStart >= lastSize)
        req->rangeStart = 0;
    fprintf(stderr, "\n%s %s %s\n", req->method, req->path, req->version);
    for (int i = 0; i < req->headerCount; i++)
        fprintf(stderr, "%s = %s\n", req->headers[i].name, req->headers[i].value);
}

// rangeStart must be below fileSize, or the unsigned size - start wraps; zuhttpd_start_response
// checks this first. For size 1000 and start 200 the head says "bytes 200-999/1000" and a length
// of 800.
size_t zuhttpd_build_head(const ZuHttpRequest* req, uint64_t fileSize, char* out, size_t cap)
{
    int code = 206;
    const char* text = "Partial Content";
    if (strcmp(req->version, "HTTP/1.1") != 0 && strcmp(req->version, "HTTP/1.0") != 0) {
        code = 400;
        text = "Bad Request";
    }
    unsigned long long start = req->rangeStart, size = fileSize;
    int n = snprintf(out, cap,
                     "%s %d %s\r\nContent-Type: text/html\r\nAccept-Ranges: bytes\r\n"
                     "Content-Range: bytes %llu-%llu/%llu\r\nContent-Length: %llu\r\n\r\n",
                     "HTTP/1.1", code, text, start, size - 1, size, size - start);
    return n > 0 && (size_t)n < cap ? (size_t)n : 0;
}

// ------------------------------------------------------------ body thread

struct BodyJob {
    // A reference taken for the thread, given back at the end of body_thread.
    HttpConn* conn;
    // A copy of the path, so the thread does not read the shared tunnel state.
    char cachePath[1024];
    uint64_t length;
};

// Returns 1 only when all n bytes went out, and 0 on a send error or a raised stop flag.
static int send_all(HttpConn* c, const char* data, size_t n)
{
    GSocket* s = g_socket_connection_get_socket(c->conn);
    size_t off = 0;
    while (off < n && !c->stop) {
        GError* err = nullptr;
        // Blocking is asked for in the call because the socket itself was set non-blocking for
        // reading the request.
        gssize k = g_socket_send_with_blocking(s, data + off, n - off, TRUE, nullptr, &err);
        if (k > 0) {
            off += (size_t)k;
            continue;
        }
        // A send that runs into the socket's timeout is tried again, so a paused player keeps its
        // response; the loop condition looks at stop in between.
        bool timedOut = err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        g_clear_error(&err);
        if (!timedOut)
            return 0; // the player went away
    }
    return off == n;
}

// Reads the cache from its first byte, which corresponds to the transfer's start offset, and
// follows the file while the receiver extends it. It owns job and one reference to the connection,
// and releases both on its single way out.
static gpointer body_thread(gpointer data)
{
    BodyJob* job = (BodyJob*)data;
    HttpConn* c = job->conn;
    GMainContext* own = g_main_context_new();
    g_main_context_push_thread_default(own);
    fprintf(stderr, "---> zuhttpd: start thread: %d\n", c->id);
    FILE* f = fopen(job->cachePath, "rb");
    uint64_t sent = 0;
    if (f && job->length > 0) {
        char buf[4096];
        while (!c->stop && sent < job->length) {
            // Never asks for more than is due: a length of 10000 is read as 4096, 4096 and 1808
            // bytes. A short read therefore means the file is still growing, not that the body is
            // complete.
            size_t want = job->length - sent < sizeof buf ? (size_t)(job->length - sent) : sizeof buf;
            size_t got = fread(buf, 1, want, f);
            if (got > 0) {
                if (!send_all(c, buf, got))
                    break;
                sent += got;
            }
            if (got < want) {
                // Without clearing the end-of-file mark, later reads could keep returning nothing
                // although the file has grown.
                clearerr(f); // the receiver has not written that far yet
                zuutil_sleep_us(300000);
            }
        }
    }
    if (f)
        fclose(f);
    if (!c->stop && sent == job->length)
        send_all(c, "\r\n", 2);
    fprintf(stderr, "---> zuhttpd: exit thread: %d\n\n", c->id);
    g_main_context_pop_thread_default(own);
    g_main_context_unref(own);
    // This may free c, so the log line with its id has to come before it.
    conn_unref(c);
    g_free(job);
    return nullptr;
}

// ------------------------------------------------------------ responses

int32_t zuhttpd_start_response(void)
{
    Zup2pState& z = g_sZup2p;
    HttpConn* c = s_current;
    if (!c) {
        fprintf(stderr, "---> zuhttpd: offer without a request\n");
        return 0;
    }
    uint64_t size = z.fileSize;
    // Also protects the subtraction in zuhttpd_build_head from wrapping.
    if (s_req.rangeStart >= size) {
        fprintf(stderr, "---> zuhttpd: range overflow: %llu <---> %llu\n", (unsigned long long)s_req.rangeStart,
                (unsigned long long)size);
        // "Range Not Satisfiable" with the size: a player that reads on at
        // the end of the file (libvlc's read-ahead does) takes it as the
        // end; a "Not Found" for a file that is there fails its stream.
        char head[160];
        int n = snprintf(head, sizeof head,
                         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%llu\r\nContent-Length: 0\r\n\r\n",
                         (unsigned long long)size);
        g_socket_send(g_socket_connection_get_socket(c->conn), head, (gsize)n, nullptr, nullptr);
        // The connection stays in s_current after this answer; it is dropped when the next request
        // takes over or the server stops.
        return 0;
    }
    char head[4096];
    size_t n = zuhttpd_build_head(&s_req, size, head, sizeof head);
    fprintf(stderr, "============= headers =============\n%.*s===================================\n", (int)n, head);
    GSocket* sock = g_socket_connection_get_socket(c->conn);
    g_socket_send_with_blocking(sock, head, n, TRUE, nullptr, nullptr);
    BodyJob* job = g_new0(BodyJob, 1);
    // The reference is taken before the thread exists, so a conn_drop right after the start cannot
    // free the connection under it.
    job->conn = conn_ref(c);
    zufile_full_path("video.cache", z.localFolder, z.home, job->cachePath, sizeof job->cachePath);
    // The head promised size - rangeStart bytes. Both agree because request_done started the
    // transfer with rangeStart as its offset; a change to one must keep the other in step.
    job->length = size - z.startOffset;
    char name[32];
    snprintf(name, sizeof name, "httpd-send-file%d", c->id);
    // Nobody joins the thread, so its handle is released at once; it ends by itself when the body
    // is sent, a send fails or stop is raised.
    g_thread_unref(g_thread_new(name, body_thread, job));
    return 1;
}

// Reached from the byte watch and from the timeout. It ends the reading phase first so that the
// other source cannot handle the same request again.
static void request_done(void)
{
    stop_reading();
    s_buf[s_bufLen] = 0;
    zuhttpd_parse_request(s_buf, &s_req, g_sZup2p.fileName, g_sZup2p.fileSize);
    if (s_req.badPath || !s_req.path[0]) {
        static const char k400[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        // Has to go out before conn_drop, which shuts the socket down.
        g_socket_send(g_socket_connection_get_socket(s_current->conn), k400, sizeof k400 - 1, nullptr, nullptr);
        conn_drop(&s_current);
        return;
    }
    const char* path = s_req.path[0] == '/' ? s_req.path + 1 : s_req.path;
    // Only asks the peer for the file. The player gets its answer later, when the offer arrives
    // and zuhttpd_start_response runs with the s_req kept here.
    zufile_get(path, s_req.rangeStart, g_sZup2p.cacheDir);
}

static gboolean on_request_bytes(GSocket* sock, GIOCondition, gpointer)
{
    GError* err = nullptr;
    // The room left is never 0, because a full buffer ends the reading phase below.
    gssize n = g_socket_receive_with_blocking(sock, s_buf + s_bufLen, ZUHTTPD_REQUEST_MAX - s_bufLen, FALSE, nullptr,
                                              &err);
    // A wake-up without data is no error; the watch stays.
    if (n < 0 && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        g_error_free(err);
        return G_SOURCE_CONTINUE;
    }
    g_clear_error(&err);
    // 0 means the player closed its side before the head was complete.
    if (n <= 0) {
        fprintf(stderr, "------> zuhttpd: recv from new connection error.\n");
        stop_reading();
        conn_drop(&s_current);
        return G_SOURCE_REMOVE;
    }
    s_bufLen += (size_t)n;
    s_buf[s_bufLen] = 0;
    // The search covers the whole buffer, so a blank line split over two reads is found. A head
    // that fills the buffer is parsed as far as it came.
    if (strstr(s_buf, "\r\n\r\n") || strstr(s_buf, "\n\n") || s_bufLen >= ZUHTTPD_REQUEST_MAX) {
        request_done();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

static gboolean on_request_timeout(gpointer)
{
    fprintf(stderr, "------> zuhttpd: handle new client error, len = %ld\n", (long)s_bufLen);
    if (s_bufLen > 10) {
        request_done(); // a head without its blank line: take what came
        return G_SOURCE_REMOVE;
    }
    fprintf(stderr, "------> zuhttpd: recv from new connection error.\n");
    stop_reading();
    conn_drop(&s_current);
    return G_SOURCE_REMOVE;
}

// Moves the waiting connection into s_current and starts reading its request. With none waiting,
// s_current is left alone, so a response whose transfer has ended can still send the rest of the
// cache.
void zuhttpd_on_file_terminated(void)
{
    if (!s_pending) {
        fprintf(stderr, "---> zuhttpd: on file terminated, no pending connection\n");
        return;
    }
    // The watch reads for s_current, so it must go before that connection does.
    stop_reading();
    conn_drop(&s_current);
    s_current = s_pending;
    s_pending = nullptr;
    s_bufLen = 0;
    s_buf[0] = 0;
    memset(&s_req, 0, sizeof s_req);
    GSocket* sock = g_socket_connection_get_socket(s_current->conn);
    g_socket_set_blocking(sock, FALSE);
    // The sources run on the calling thread's context, which keeps their callbacks on the thread
    // that owns the statics.
    GMainContext* ctx = g_main_context_get_thread_default();
    // Hang-up and error wake the handler too, so a lost connection is noticed before the timeout.
    s_readWatch = g_socket_create_source(sock, (GIOCondition)(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(s_readWatch, (GSourceFunc)(void*)on_request_bytes, nullptr, nullptr);
    g_source_attach(s_readWatch, ctx);
    // The 2000 ms count from here for the whole head; arriving bytes do not extend them.
    s_readTimeout = g_timeout_source_new(2000);
    g_source_set_callback(s_readTimeout, on_request_timeout, nullptr, nullptr);
    g_source_attach(s_readTimeout, ctx);
}

static gboolean zuhttpd_on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer)
{
    HttpConn* c = new HttpConn();
    // The service gives up its own reference after the handler, so the connection needs one of
    // ours.
    c->conn = (GSocketConnection*)g_object_ref(conn);
    c->refs = 1;
    c->stop = 0;
    c->id = ++s_nextId;
    // A player that stops reading does not hold a body thread for ever.
    g_socket_set_timeout(g_socket_connection_get_socket(conn), 10);
    zugio_log_remote(conn, "----> zuhttpd: new Connection from %s:%u\n");
    conn_drop(&s_pending); // a newer request replaces one that was never served
    s_pending = c;
    // Comes after s_pending is set, because zuhttpd_on_file_terminated takes the connection from
    // there once the running transfer has ended.
    zufile_terminate();
    return TRUE;
}

void zuhttpd_start(void)
{
    if (s_service) {
        fprintf(stderr, "---> zuhttpd: already started.\n");
        return;
    }
    fprintf(stderr, "---> zuhttpd: start ...\n");
    GError* err = nullptr;
    GSocketService* service = zugio_listen_loopback(ZUHTTPD_PORT, &err);
    if (!service) {
        fprintf(stderr, "---> zuhttpd: cannot listen at 127.0.0.1:%d: %s\n", ZUHTTPD_PORT, err->message);
        g_error_free(err);
        return;
    }
    // Connected before the service starts, so no connection is accepted without a handler.
    g_signal_connect(service, "incoming", G_CALLBACK(zuhttpd_on_incoming), nullptr);
    g_socket_service_start(service);
    s_service = service;
    fprintf(stderr, "---> zuhttpd started at: %s:%s\n", "127.0.0.1", "8888");
}

void zuhttpd_stop(void)
{
    if (!s_service) {
        fprintf(stderr, "---> zuhttpd: already stoped\n");
        return;
    }
    stop_reading();
    // Body threads are not waited for: they see stop and let go of their own references, so a
    // socket may close a little after this function returns.
    conn_drop(&s_current);
    conn_drop(&s_pending);
    fprintf(stderr, "---> zuhttpd: stop 1\n");
    g_socket_service_stop(s_service);
    fprintf(stderr, "---> zuhttpd: stop 2\n");
    // Stopping the service only ends accepting; closing the listener releases the port for a later
    // start.
    g_socket_listener_close(G_SOCKET_LISTENER(s_service));
    fprintf(stderr, "---> zuhttpd: stop 3\n");
    g_object_unref(s_service);
    s_service = nullptr;
    fprintf(stderr, "---> zuhttpd: stop 4\n");
    fprintf(stderr, "---> zuhttpd: stoped\n");
}
