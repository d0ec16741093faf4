// zuskt: one-shot TLS server, one-request TLS client and the set-up server's
// key pair (see zuskt.h).
#include "zuskt.h"
#include "zuskt_int.h"
#include "zuutil.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <glib.h>
#include <glib/gstdio.h>

// Serves one TLS client by reading its request and echoing it, sends one TLS request and collects
// the reply until it looks whole, and makes the self-signed key pair such a server can load. The
// server entry points end in zuskt_ssl_server_once_until, which polls before accept and again
// before the handshake, then leaves the TLS exchange to zuskt_ssl_serve_client. The client trusts
// just the CA file named through zuskt_set_ca_file, so that call must come before
// zuskt_ssl_request. That path and the making of the key pair each have their own mutex.
enum { ZUSKT_READ_MAX = 4095, ZUSKT_WRITE_RETRIES = 100 };

static pthread_mutex_t s_caLock = PTHREAD_MUTEX_INITIALIZER;
// Guarded by s_caLock. An empty string means that no CA file is set, and then client requests fail
// before they connect.
static char s_caFile[1024];

// ---------------------------------------------------------------- helpers

static void ignore_sigpipe_once(void)
{
    // Writing to a socket the peer has closed raises SIGPIPE, which by default ends the process. A
    // handler the program installed itself is left alone; SA_SIGINFO is tested because such a
    // handler is kept in sa_sigaction, and sa_handler then says nothing.
    struct sigaction old;
    if (sigaction(SIGPIPE, NULL, &old) == 0 && old.sa_handler == SIG_DFL &&
        !(old.sa_flags & SA_SIGINFO))
        signal(SIGPIPE, SIG_IGN);
}

void zuskt_ignore_sigpipe(void)
{
    // The check runs once per process, on the first call from any thread; a later change of the
    // SIGPIPE handler is not looked at again.
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, ignore_sigpipe_once);
}

// Limits each single receive or send on fd, not a whole exchange. With seconds at 0 the socket
// blocks without limit.
int32_t zuskt_set_timeout(int fd, int seconds)
{
    struct timeval tv;
    tv.tv_sec = seconds;
    tv.tv_usec = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        fprintf(stderr, "---> zuskt: set socket timeout error\n");
        return 0;
    }
    return 1;
}

// Accepts -1, so cleanup code can pass descriptors that were never opened.
void zuskt_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

// Null clears the path. The client copies it at the start of a request, so a change affects later
// requests and not one already past that point.
void zuskt_set_ca_file(const char* path)
{
    pthread_mutex_lock(&s_caLock);
    snprintf(s_caFile, sizeof s_caFile, "%s", path ? path : "");
    pthread_mutex_unlock(&s_caLock);
}

// Waits until fd is readable: 1 readable, 0 time-out, -1 error.  timeoutMs < 0
// waits without limit.
// 1 readable, 0 timed out, -1 error, -2 stopFd (when >= 0) became readable.
static int wait_readable_or_stop(int fd, int stopFd, int timeoutMs)
{
    struct pollfd p[2];
    p[0].fd = fd;
    p[0].events = POLLIN;
    p[0].revents = 0;
    p[1].fd = stopFd;
    p[1].events = POLLIN;
    p[1].revents = 0;
    for (;;) {
        int r = poll(p, stopFd >= 0 ? 2 : 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        // Tested before fd, so a stop wins when both are ready. Any event counts, a hang-up of the
        // other end included, so closing the write end of a pipe stops the wait as well as writing
        // to it.
        if (stopFd >= 0 && p[1].revents)
            return -2;
        // A hang-up or error on fd also gives 1; the accept or read that follows then reports it.
        return r > 0 ? 1 : 0;
    }
}

static int wait_readable(int fd, int timeoutMs)
{
    return wait_readable_or_stop(fd, -1, timeoutMs);
}

// The monotonic clock keeps deadlines right when the wall clock is set. 12 s and 345678901 ns give
// 12345.
static int64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// ---------------------------------------------------------------- server

int32_t zuskt_ssl_serve_client(SSL_CTX* ctx, int fd, char* request, size_t cap)
{
    // Both ctx and fd stay with the caller: SSL_free does not close a descriptor given through
    // SSL_set_fd. The result is 1 once a request has been read.
    SSL* ssl = SSL_new(ctx);
    if (!ssl) {
        fprintf(stderr, "---> zuskt: ssl accept error!\n");
        return 0;
    }
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) <= 0) {
        fprintf(stderr, "---> zuskt: ssl accept error!\n");
        SSL_free(ssl);
        return 0;
    }
    char buf[ZUSKT_READ_MAX + 1];
    memset(buf, 0, sizeof buf);
    // What this one read yields is taken as the whole request, at most 4095 bytes; the extra byte
    // of buf stays 0 as terminator.
    int n = SSL_read(ssl, buf, ZUSKT_READ_MAX);
    if (n <= 0) {
        int err = SSL_get_error(ssl, n);
        if (err == SSL_ERROR_ZERO_RETURN)
            fprintf(stderr, "App  has been  disconnected!\n");
        else
            fprintf(stderr, "[SSL_RcvData]recv() error:\n");
        SSL_free(ssl);
        return 0;
    }
    fprintf(stderr, "---> zuskt: ssl server got a request of %d bytes\n", n);
    if (request && cap > 0) {
        // One byte is kept for the terminator: 10 bytes read with cap 8 store 7 and put the 0 at
        // index 7. With cap 1 the caller gets an empty string.
        size_t keep = (size_t)n < cap - 1 ? (size_t)n : cap - 1;
        memcpy(request, buf, keep);
        request[keep] = 0;
    }
    // Echo the whole request, however much of it the caller kept.
    int sent = 0;
    int retries = 0;
    while (sent < n) {
        int w = SSL_write(ssl, buf + sent, n - sent);
        if (w > 0) {
            sent += w;
            continue;
        }
        int err = SSL_get_error(ssl, w);
        // The retries are counted over the whole echo and not per piece. sent does not move on a
        // retry, so the next SSL_write repeats the same buffer and length, as OpenSSL demands
        // after a WANT result.
        if ((err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) &&
            ++retries <= ZUSKT_WRITE_RETRIES) {
            fprintf(stderr, err == SSL_ERROR_WANT_WRITE
                                ? "SSL_write() return  SSL_ERROR_WANT_WRITE,and go on..\n"
                                : "SSL_write() return  SSL_ERROR_WANT_READ,and go on..\n");
            continue;
        }
        fprintf(stderr, "[SSL_SendData] SSL write error!\n");
        // A broken echo does not change the result, since the request has already arrived.
        break;
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    return 1;
}

// Certificate first, then key, then the check that they belong together; the first failure names
// the step and frees the context. On success the caller owns it. The certificate file call loads a
// single certificate, so a chain in the file would not be sent.
static SSL_CTX* server_ctx(const char* certFile, const char* keyFile)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        fprintf(stderr, "---> zuskt: SSL_CTX_new() return NULL. error!\n");
        return NULL;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    const char* fail = NULL;
    if (SSL_CTX_use_certificate_file(ctx, certFile, SSL_FILETYPE_PEM) <= 0)
        fail = "---> zuskt: SSL_CTX_use_certificate_file() return NULL. error!\n";
    else if (SSL_CTX_use_PrivateKey_file(ctx, keyFile, SSL_FILETYPE_PEM) <= 0)
        fail = "---> zuskt: SSL_CTX_use_PrivateKey_file() return NULL. error!\n";
    else if (!SSL_CTX_check_private_key(ctx))
        fail = "---> zuskt: SSL_CTX_check_private_key() return NULL. error!\n";
    if (fail) {
        fprintf(stderr, "%s", fail);
        SSL_CTX_free(ctx);
        return NULL;
    }
    return ctx;
}

// As zuskt_ssl_server_once_from, for callers that do not need the client's address.
int32_t zuskt_ssl_server_once(int port, int timeoutSec, const char* certFile, const char* keyFile,
                              char* request, size_t cap)
{
    return zuskt_ssl_server_once_from(port, timeoutSec, certFile, keyFile, request, cap, NULL, 0);
}

// As zuskt_ssl_server_once_until, with -1 for a wait that nothing but the time-out ends.
int32_t zuskt_ssl_server_once_from(int port, int timeoutSec, const char* certFile, const char* keyFile,
                                   char* request, size_t cap, char* peer, size_t peerCap)
{
    return zuskt_ssl_server_once_until(port, timeoutSec, certFile, keyFile, request, cap, peer, peerCap, -1);
}

int32_t zuskt_ssl_server_once_until(int port, int timeoutSec, const char* certFile, const char* keyFile,
                                    char* request, size_t cap, char* peer, size_t peerCap, int stopFd)
{
    // The outputs are emptied before anything can fail, so after a 0 the caller finds empty
    // strings and not old contents.
    if (peer && peerCap > 0)
        peer[0] = 0;
    fprintf(stderr, "---> zuskt: ssl server once: port=%d timeout=%d cert=%s key=%s\n", port,
            timeoutSec, certFile ? certFile : "", keyFile ? keyFile : "");
    zuskt_ignore_sigpipe();
    if (request && cap > 0)
        request[0] = 0;
    SSL_CTX* ctx = (certFile && keyFile) ? server_ctx(certFile, keyFile) : NULL;
    if (!ctx) {
        fprintf(stderr, "---> zuskt: ssl init error.\n");
        return 0;
    }
    int result = 0;
    // Both descriptors start at -1 because each failure jumps to done, which closes whatever was
    // opened by then.
    int client = -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int waitMs = timeoutSec > 0 ? timeoutSec * 1000 : 0;
    if (fd < 0) {
        fprintf(stderr, "---> zuskt: socket error\n");
        goto done;
    }
    {
        // The braces here and below are needed: C++ forbids a goto that jumps past an initialised
        // variable still in scope at its label. SO_REUSEADDR lets a new run bind the port while
        // connections of the last one are still in TIME_WAIT.
        int on = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            fprintf(stderr, "---> zuskt: setsockopt error!\n");
            goto done;
        }
    }
    if (timeoutSec != 0)
        zuskt_set_timeout(fd, timeoutSec);
    {
        struct sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons((uint16_t)port);
        if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0) {
            fprintf(stderr, "---> zuskt: bind error: %s\n", strerror(errno));
            goto done;
        }
    }
    if (listen(fd, 10) != 0) {
        fprintf(stderr, "---> zuskt: listen() error: %s\n", strerror(errno));
        goto done;
    }
    {
        // A listening socket becomes readable when a connection is pending. The full time-out
        // applies here and again to the client's first bytes, so with 30 seconds the two waits can
        // take 60 before the handshake starts.
        int r = wait_readable_or_stop(fd, stopFd, waitMs);
        if (r == -2) {
            fprintf(stderr, "---> zuskt: stopped while waiting for a client\n");
            goto done;
        }
        if (r < 0) {
            fprintf(stderr, "---> zuskt: select error when accept client\n");
            goto done;
        }
        if (r == 0) {
            fprintf(stderr, "---> zuskt: timeout when accept client\n");
            goto done;
        }
    }
    {
        struct sockaddr_in from;
        socklen_t fromLen = sizeof from;
        memset(&from, 0, sizeof from);
        client = accept4(fd, (struct sockaddr*)&from, &fromLen, SOCK_CLOEXEC);
        // Failing to get the address is not an error; peer just stays empty. Its buffer should
        // hold 16 bytes, the longest dotted IPv4 address with its terminator.
        if (client >= 0 && peer && peerCap > 0 && from.sin_family == AF_INET) {
            if (!inet_ntop(AF_INET, &from.sin_addr, peer, (socklen_t)peerCap))
                peer[0] = 0;
        }
    }
    if (client < 0) {
        fprintf(stderr, "---> zuskt: socket accept() error: %s\n", strerror(errno));
        goto done;
    }
    // The handshake and the echo must not hang on a stalled client either.
    if (timeoutSec > 0)
        zuskt_set_timeout(client, timeoutSec);
    {
        // The first bytes of the handshake end this wait. From here on stopFd is no longer
        // watched, and a slow client is bounded by the socket time-outs set above.
        int r = wait_readable_or_stop(client, stopFd, waitMs);
        if (r == -2) {
            fprintf(stderr, "---> zuskt: stopped while waiting for the request\n");
            goto done;
        }
        if (r < 0) {
            fprintf(stderr, "---> zuskt: recv error\n");
            goto done;
        }
        if (r == 0) {
            fprintf(stderr, "---> zuskt: recv timeout\n");
            goto done;
        }
    }
    result = zuskt_ssl_serve_client(ctx, client, request, cap);
done:
    // The listening socket stays open until the one client is done; further clients in its queue
    // are dropped with it.
    zuskt_close(client);
    zuskt_close(fd);
    SSL_CTX_free(ctx);
    return result;
}

// ---------------------------------------------------------------- client

int zuskt_reply_complete(const char* bytes, size_t length)
{
    // Guesses from the bytes so far whether more must be awaited, as replies carry no length. It
    // looks for an end and does not validate: the kinds of bracket are not matched against each
    // other.
    if (length == 0)
        return 0;
    // A 0 byte ends the reply wherever it stands.
    if (memchr(bytes, 0, length))
        return 1;
    size_t i = 0;
    while (i < length && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        i++;
    if (i == length)
        return 0;
    // Text that is not an object or array has no end to look for, so whatever has arrived is taken
    // as whole: "OK" is complete after its first read.
    if (bytes[i] != '{' && bytes[i] != '[')
        return 1;
    // Brackets inside strings must not count. In {"a":"}"} the first } is skipped as string
    // content and the second brings depth from 1 to 0, so the reply is whole; {"a":[1 stops at
    // depth 2 and needs more.
    int depth = 0;
    bool inString = false, escaped = false;
    for (; i < length; i++) {
        char c = bytes[i];
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            depth++;
        else if (c == '}' || c == ']') {
            if (--depth == 0)
                return 1;
        }
    }
    return 0;
}

// Returns 1 when the certificate may stand for ip, 0 when it may not or when an argument is
// missing.
int32_t zuskt_cert_names_address(X509* cert, const char* ip)
{
    if (!cert || !ip || !*ip)
        return 0;
    GENERAL_NAMES* names = (GENERAL_NAMES*)X509_get_ext_d2i(cert, NID_subject_alt_name, NULL, NULL);
    int addresses = 0;
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); i++)
        if (sk_GENERAL_NAME_value(names, i)->type == GEN_IPADD)
            addresses++;
    GENERAL_NAMES_free(names);
    // A certificate that lists no IP address is accepted, and the check of its issuer then decides
    // alone. The pairs made by generate_pair are of this kind.
    if (addresses == 0)
        return 1;
    // The OpenSSL call has negative results for errors, such as an ip it cannot parse; these count
    // as a refusal.
    return X509_check_ip_asc(cert, ip, 0) == 1 ? 1 : 0;
}

// Returns -1 in each case, so a caller can log and leave in one statement.
static int client_fail(const char* step)
{
    fprintf(stderr, "%s error.\n", step);
    return -1;
}

int32_t zuskt_ssl_request(const char* ip, const char* port, int timeoutSec, const char* request,
                          char* reply, size_t cap)
{
    // A cap of 2 is the least that holds one byte of reply and the terminator.
    if (!ip || !port || !request || !reply || cap < 2)
        return client_fail("---> zuskt: arguments.");
    reply[0] = 0;
    zuskt_ignore_sigpipe();
    int result = -1;
    int fd = -1;
    SSL* ssl = NULL;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return client_fail("---> zuskt: SSL_CTX_new");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // With SSL_VERIFY_PEER a server whose chain does not lead to the CA file makes SSL_connect
    // itself fail.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
    {
        char ca[sizeof s_caFile];
        // The path is copied so that the lock is not held while the file is read.
        pthread_mutex_lock(&s_caLock);
        memcpy(ca, s_caFile, sizeof ca);
        pthread_mutex_unlock(&s_caLock);
        // Only the program's own CA file: without one nothing is trusted.
        int ok = ca[0] ? SSL_CTX_load_verify_locations(ctx, ca, NULL) : 0;
        if (ok != 1) {
            fprintf(stderr, "---> zuskt: cannot load trust anchors: %s\n", ca[0] ? ca : "(no CA file)");
            SSL_CTX_free(ctx);
            return client_fail("---> zuskt: SSL_CTX_new");
        }
    }
    // Stays null on success. A failure stores the name of its step here and jumps to done, which
    // logs it and empties the reply.
    const char* step = NULL;
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    char* end = NULL;
    // Judged further down together with the address: "8888x" leaves end at the x, and an empty
    // string gives port 0, so both are refused.
    long portNo = strtol(port, &end, 10);
    size_t len = 0, limit = cap - 1;
    // Taken before the connect, so time spent on connect and handshake is missing from the wait
    // for the reply. -1 means no limit.
    int64_t deadline = timeoutSec > 0 ? now_ms() + (int64_t)timeoutSec * 1000 : -1;

    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        step = "---> zuskt: get socket";
        goto done;
    }
    if (timeoutSec > 0 && !zuskt_set_timeout(fd, timeoutSec)) {
        step = "---> zuskt: get socket";
        goto done;
    }
    // inet_pton takes a dotted IPv4 address and nothing else; host names are not looked up.
    if (inet_pton(AF_INET, ip, &a.sin_addr) != 1 || !end || *end || portNo <= 0 || portNo > 65535) {
        step = "---> zuskt: connect";
        goto done;
    }
    a.sin_port = htons((uint16_t)portNo);
    // With SO_SNDTIMEO set, Linux bounds the connect by the same time-out.
    if (connect(fd, (struct sockaddr*)&a, sizeof a) != 0) {
        step = "---> zuskt: connect";
        goto done;
    }
    ssl = SSL_new(ctx);
    if (!ssl) {
        step = "---> zuskt: SSL_new";
        goto done;
    }
    if (SSL_set_fd(ssl, fd) != 1) {
        step = "---> zuskt: SSL_set_fd";
        goto done;
    }
    if (SSL_connect(ssl) <= 0) {
        // Tells a refused certificate apart from other handshake failures, which get just the
        // general line.
        long v = SSL_get_verify_result(ssl);
        if (v != X509_V_OK)
            fprintf(stderr, "---> zuskt: server certificate refused: %s\n",
                    X509_verify_cert_error_string(v));
        step = "---> zuskt: SSL_connect";
        goto done;
    }
    {
        // Checked before the request is written, so its text does not reach a server whose
        // certificate lists other addresses. The get1 call returns a reference of our own, hence
        // the free.
        X509* peer = SSL_get1_peer_certificate(ssl);
        int named = zuskt_cert_names_address(peer, ip);
        X509_free(peer);
        if (!named) {
            fprintf(stderr, "---> zuskt: server certificate names other addresses than %s\n", ip);
            step = "---> zuskt: SSL_connect";
            goto done;
        }
    }
    {
        // The request goes out without its terminating 0.
        size_t total = strlen(request), sent = 0;
        while (sent < total) {
            int w = SSL_write(ssl, request + sent, (int)(total - sent));
            if (w <= 0) {
                step = "---> zuskt: SSL_write";
                goto done;
            }
            sent += (size_t)w;
        }
    }
    // Read record after record until the reply is whole, the buffer is full
    // or the time is up.
    while (len < limit) {
        // OpenSSL may hold decrypted bytes that the socket no longer shows; polling then could
        // wait for data that is already here.
        if (SSL_pending(ssl) == 0) {
            int waitMs = -1;
            if (deadline >= 0) {
                int64_t left = deadline - now_ms();
                // The remaining time shrinks from round to round, so a reply arriving in small
                // pieces cannot stretch the total: with 10 seconds allowed and 7 gone, poll gets
                // 3000 ms. Past the deadline it gets 0 and just looks.
                waitMs = left > 0 ? (int)left : 0;
            }
            int r = wait_readable(fd, waitMs);
            if (r <= 0) {
                fprintf(stderr, "---> zuskt: reply %s after %zu bytes\n", r == 0 ? "timeout" : "poll error",
                        len);
                step = "---> zuskt: SSL_read";
                goto done;
            }
        }
        int n = SSL_read(ssl, reply + len, (int)(limit - len));
        if (n > 0) {
            len += (size_t)n;
            // len is at most cap - 1, so the terminator fits even when the buffer is full.
            reply[len] = 0;
            if (zuskt_reply_complete(reply, len))
                break;
            continue;
        }
        int err = SSL_get_error(ssl, n);
        // No reply bytes came out of this read; the loop goes back to waiting with the time that
        // is left.
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
            continue;
        // A close ends a reply that did not look whole, and what has arrived is handed over as it
        // stands. A close before the first byte is a failure.
        if (len > 0 && (err == SSL_ERROR_ZERO_RETURN || err == SSL_ERROR_SYSCALL))
            break; // the peer closed after its reply
        step = "---> zuskt: SSL_read";
        goto done;
    }
    // A full buffer is no failure: the caller gets 0 and the first cap - 1 bytes, 1023 for a cap
    // of 1024.
    if (len == limit)
        fprintf(stderr, "---> zuskt: reply fills the buffer (%zu bytes), cut\n", len);
    reply[len] = 0;
    fprintf(stderr, "---> zuskt: got a reply of %zu bytes\n", strlen(reply));
    SSL_shutdown(ssl);
    result = 0;
done:
    if (step) {
        // Bytes received before the failure are discarded, so a result of -1 comes with an empty
        // reply.
        reply[0] = 0;
        client_fail(step);
    }
    if (ssl)
        SSL_free(ssl);
    zuskt_close(fd);
    SSL_CTX_free(ctx);
    return result;
}

// ---------------------------------------------------------------- key pair

static int pair_usable(const char* certPath, const char* keyPath)
{
    // Both files must parse, belong together and hold a certificate that has not expired. Anything
    // else gives 0, which makes the caller generate a new pair.
    int ok = 0;
    FILE* cf = fopen(certPath, "r");
    FILE* kf = fopen(keyPath, "r");
    X509* cert = cf ? PEM_read_X509(cf, NULL, NULL, NULL) : NULL;
    EVP_PKEY* key = kf ? PEM_read_PrivateKey(kf, NULL, NULL, NULL) : NULL;
    // X509_cmp_current_time gives a positive value for a time still to come and 0 for one it
    // cannot read, so an unreadable end date counts as expired.
    if (cert && key && X509_check_private_key(cert, key) == 1 &&
        X509_cmp_current_time(X509_get0_notAfter(cert)) > 0)
        ok = 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    // The OpenSSL free functions accept null but fclose does not, hence the tests.
    if (cf)
        fclose(cf);
    if (kf)
        fclose(kf);
    return ok;
}

// Writes one PEM object to path through a temporary file of the given mode.
static int write_pem(const char* path, mode_t mode, X509* cert, EVP_PKEY* key)
{
    // The temporary name is path plus a suffix, as in server.key.tmp4242 for process 4242. It lies
    // in the same folder, so the rename stays within one file system and readers see either the
    // old file or the complete new one.
    char tmp[1100];
    if (zuutil_format(tmp, sizeof tmp, "%s.tmp%d", path, (int)getpid()) != 0)
        return -1;
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    // The mode given to open is narrowed by the umask and has no effect on a file left over from
    // before; this sets it exactly, and before the key is written.
    fchmod(fd, mode);
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        unlink(tmp);
        return -1;
    }
    // Pass either cert or key; cert wins when both are given. The key is written without a
    // passphrase.
    int ok = cert ? PEM_write_X509(f, cert) : PEM_write_PrivateKey(f, key, NULL, NULL, 0, NULL, NULL);
    // fclose comes first because buffered data may fail to reach the disk as late as here, and
    // because it must run in each case. The rename happens after both checks, so a half-written
    // file does not replace a good one.
    if (fclose(f) != 0 || ok != 1 || rename(tmp, path) != 0) {
        unlink(tmp);
        return -1;
    }
    return 0;
}

static int generate_pair(const char* certPath, const char* keyPath)
{
    int rc = -1;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    if (!key || !cert)
        goto out;
    {
        // Versions count from zero: 2 stands for X.509 v3.
        X509_set_version(cert, 2);
        unsigned char serial[16];
        if (RAND_bytes(serial, sizeof serial) != 1)
            goto out;
        // With the top bit clear the serial number fits its 16 bytes as a positive number; a first
        // byte of 0xf3 becomes 0x73.
        serial[0] &= 0x7f;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, NULL);
        if (!bn)
            goto out;
        BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
        BN_free(bn);
        // Valid from an hour ago, so a client whose clock runs somewhat behind does not refuse a
        // new certificate as not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        // Ten times 365 days, a few days short of ten calendar years because leap days are not
        // counted.
        X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)"Vostrel", -1, -1, 0);
        // Issuer and subject are the same name and the signature is made with the certificate's
        // own key, so it is self-signed: a client has to hold this certificate itself as trust
        // anchor.
        X509_set_issuer_name(cert, name);
        if (X509_sign(cert, key, EVP_sha256()) <= 0)
            goto out;
    }
    // Each file is replaced on its own. If the second write fails, the new key lies beside an old
    // certificate or none; pair_usable then finds no match and the next call makes a fresh pair.
    if (write_pem(keyPath, 0600, NULL, key) != 0 || write_pem(certPath, 0644, cert, NULL) != 0)
        goto out;
    rc = 0;
out:
    X509_free(cert);
    EVP_PKEY_free(key);
    return rc;
}

// Fills in both paths and sees to it that a usable pair lies there, keeping an existing one. On 0
// the paths can go straight to the server functions.
int32_t zuskt_prepare_server_keys(const char* dir, char* certPath, size_t certCap, char* keyPath,
                                  size_t keyCap)
{
    if (!dir || !dir[0] || !certPath || !keyPath) {
        fprintf(stderr, "---> zuskt: no folder for the server key pair\n");
        return -1;
    }
    if (zuutil_format(certPath, certCap, "%s/vostrel.crt", dir) != 0 ||
        zuutil_format(keyPath, keyCap, "%s/vostrel.key", dir) != 0) {
        fprintf(stderr, "---> zuskt: key pair path too long\n");
        return -1;
    }
    // The mode applies to folders created here; an existing folder keeps its own.
    if (g_mkdir_with_parents(dir, 0700) != 0) {
        fprintf(stderr, "---> zuskt: cannot create %s\n", dir);
        return -1;
    }
    // Set-up servers on two threads must not generate two pairs at once.
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    // The check and the generation are under one lock, so a second thread waits and then finds the
    // finished pair. Other processes are not held off by it.
    pthread_mutex_lock(&lock);
    int rc = 0;
    if (pair_usable(certPath, keyPath)) {
        chmod(keyPath, 0600); // an older copy may have been readable by others
    } else {
        fprintf(stderr, "---> zuskt: generating the server key pair in %s\n", dir);
        if (generate_pair(certPath, keyPath) != 0) {
            fprintf(stderr, "---> zuskt: cannot write the server key pair in %s\n", dir);
            rc = -1;
        }
    }
    pthread_mutex_unlock(&lock);
    return rc;
}
