// zuskt: the one-shot TLS server and the one-request TLS client of the
// tunnel library, plus the set-up server's key pair.
//
// Stateless apart from the client's trust anchors; every call may run on any
// thread and blocks only that thread.  Sockets wait with poll(); writes never
// raise SIGPIPE.  Diagnostics go to stderr as "---> zuskt: ..." lines and
// never carry a request's or a reply's text.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;

// Serves exactly one TLS client on TCP port (any local address): waits at most
// timeoutSec for the client and for its data (0: no wait), receives one
// request, copies it into request (cut to cap - 1 and NUL-terminated) and
// echoes the whole request back.  1 when a request was received (even when
// the echo failed), 0 otherwise.  Releases every socket and the context.
int32_t zuskt_ssl_server_once(int port, int timeoutSec, const char* certFile, const char* keyFile,
                              char* request, size_t cap);

// The same; peer (peerCap bytes, may be null) receives the dotted IPv4
// address of the client that connected (empty when none did).
int32_t zuskt_ssl_server_once_from(int port, int timeoutSec, const char* certFile, const char* keyFile,
                                   char* request, size_t cap, char* peer, size_t peerCap);

// The same, given up (0, nothing received) as soon as stopFd (-1: none)
// becomes readable while it waits for the client or its request.
int32_t zuskt_ssl_server_once_until(int port, int timeoutSec, const char* certFile, const char* keyFile,
                                    char* request, size_t cap, char* peer, size_t peerCap, int stopFd);

// The TLS part of one accepted client (handshake, one read, echo).  Does not
// close fd.  1 when a request was received, else 0.
int32_t zuskt_ssl_serve_client(SSL_CTX* ctx, int fd, char* request, size_t cap);

// Connects to ip:port (dotted IPv4, decimal port), verifies the server's
// chain against the trust anchors (zuskt_set_ca_file), sends the request
// (without its NUL) and reads one reply into reply (capacity cap), reading on
// over several TLS records until the reply is complete (a NUL, a whole JSON
// value, or the peer's close; any other text is complete after its first
// record), the buffer is full or timeoutSec has passed.  0 on success, -1 on
// any failure (a time-out before the reply is complete included).
int32_t zuskt_ssl_request(const char* ip, const char* port, int timeoutSec, const char* request,
                          char* reply, size_t cap);

// Trust anchors of zuskt_ssl_request: a PEM file of CA certificates (the
// program's setting).  NULL or "" leaves none: every request is then refused
// (the system's public store is never trusted for the box).  The path is
// copied.
void zuskt_set_ca_file(const char* path);

// Whether a verified certificate may belong to the host at ip (dotted IPv4
// or IPv6): 1 when it names ip among its IP subject alternative names, or
// names no address at all (the box's address changes; then only its chain
// counts); 0 when it names addresses but not this one, or for no
// certificate or address.
int32_t zuskt_cert_names_address(X509* cert, const char* ip);

// Send and receive time-outs of seconds * 1000 ms; 1, or 0 with a line.
int32_t zuskt_set_timeout(int fd, int seconds);
void zuskt_close(int fd);

// Makes sure the set-up servers' key pair exists in dir: "vostrel.key"
// (mode 0600) and the self-signed "vostrel.crt" belonging to it.  A missing,
// unreadable, mismatched or expired pair is generated anew (RSA 2048), so
// each installation has its own.  Writes the two paths into certPath and
// keyPath.  0, or -1 with a diagnostic line.
int32_t zuskt_prepare_server_keys(const char* dir, char* certPath, size_t certCap, char* keyPath,
                                  size_t keyCap);
