/*
 * Runs one-message servers on detached threads and sends the discovery broadcast. A TLS start gets
 * a run number and a stop signal and stops the run before it; its thread stores the reply and
 * reports it only if its number is still the newest. The plain TCP server hands its text straight
 * to zuutilcpp_onFindReply. Both kinds meet on port 10001, where g_port10001 gives ownership and
 * g_setupWants10001 tells the plain server to stay away or leave. Locks are taken in a fixed
 * order: g_tlsListening before g_port10001, and g_runLock before g_replyLock.
 */
#include "SetupServers.h"

#include <arpa/inet.h>
#include <errno.h>
#include <sys/eventfd.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "DataPaths.h"
#include "ZuNotify.h"
#include "zuskt.h"
#include "zuutil.h"

namespace {

std::mutex g_replyLock;
char g_replyText[256];
char g_replyPeer[64];  // the address of the TLS client that delivered the reply
std::atomic<int> g_state{-1};

std::mutex g_port10001;               // held by the server that listens on 10001
// Raised by the starter and lowered by the server thread after it has let go of the port, so it
// covers the whole time from the request to the release.
std::atomic<int> g_setupWants10001{0};  // TLS set-up servers waiting for or holding 10001

constexpr int kSetupPort = 10001;

// One run of a TLS set-up server.  A newer run supersedes it: the older one
// is stopped and what it received is neither stored nor reported, so the end
// of a dialog's server never reaches a dialog opened after it.
struct StopSignal {
    int fd = eventfd(0, EFD_CLOEXEC);
    ~StopSignal() {
        if (fd >= 0) close(fd);
    }
    void Raise() {
        // An eventfd stays readable once written, so a stop raised before the server starts to
        // wait is not lost.
        uint64_t one = 1;
        if (fd >= 0 && write(fd, &one, sizeof one) < 0) perror("zunet: stop");
    }
};
std::mutex g_runLock;                 // guards g_run and g_runStop
int g_run = 0;                        // the newest run (0: none yet)
std::shared_ptr<StopSignal> g_runStop;  // its stop signal
std::mutex g_tlsListening;            // held by the TLS server that listens, one at a time

// Replaces text and peer together under one lock. Both buffers are zeroed first and filled to at
// most one byte less than their size, so they stay terminated.
void SetReply(const char* text, const char* peer = "") {
    std::lock_guard<std::mutex> lk(g_replyLock);
    memset(g_replyText, 0, sizeof g_replyText);
    if (text) strncpy(g_replyText, text, sizeof g_replyText - 1);
    memset(g_replyPeer, 0, sizeof g_replyPeer);
    if (peer) strncpy(g_replyPeer, peer, sizeof g_replyPeer - 1);
}

// Waits its turn, serves one client, then publishes. Without a key pair or a message, request
// stays empty, and a run that is still the newest reports that empty text as its end.
void SslServerThread(int port, int seconds, int run, std::shared_ptr<StopSignal> stop) {
    fprintf(stderr, "===> zunet: set-up TLS server on port %d\n", port);
    char request[256] = {0};
    char peer[64] = {0};
    char cert[1024], key[1024];
    bool shared = port == kSetupPort;  // counted in g_setupWants10001 by the starter
    {
        // A superseded run gives its socket up once stopped.
        std::lock_guard<std::mutex> listening(g_tlsListening);
        std::unique_lock<std::mutex> own(g_port10001, std::defer_lock);
        // Blocks until a running discovery server has left the port; that server sees the raised
        // g_setupWants10001 at its next quiet poll.
        if (shared) own.lock();
        if (zuskt_prepare_server_keys(GetConfigDir(), cert, sizeof cert, key, sizeof key) == 0)
            zuskt_ssl_server_once_until(port, seconds, cert, key, request, sizeof request, peer, sizeof peer,
                                        stop->fd);
        else
            fprintf(stderr, "===> zunet: no key pair for the set-up server\n");
    }
    if (shared) g_setupWants10001--;
    bool current;
    {
        std::lock_guard<std::mutex> lk(g_runLock);
        // Compared and stored under g_runLock, so no newer run can start in between. If run 3 ends
        // after run 4 was started, 3 differs from 4 and its text is dropped.
        current = run == g_run;
        if (current) {
            SetReply(request, peer);
            g_state.store(1);
            // With no signal left, a later zunet_stop_ssl_server for this finished run does
            // nothing and its reply stays readable.
            g_runStop.reset();
        }
    }
    if (current) {
        fprintf(stderr, "===> zunet: set-up TLS server done\n");
        zuutilcpp_onFindReply(request, "", true, run);
    } else {
        fprintf(stderr, "===> zunet: set-up TLS server done (superseded or stopped)\n");
    }
    memset(request, 0, sizeof request);
}

void ConfigServerThread() {
    char text[256] = {0};
    char peer[64] = {0};
    {
        // Tries the lock instead of waiting, and checks the claim again because a set-up server
        // may have asked for the port since this thread was started. If either fails, the server
        // is skipped and an empty answer is still reported, so that the end of the run is known.
        std::unique_lock<std::mutex> own(g_port10001, std::try_to_lock);
        if (own.owns_lock() && g_setupWants10001.load() == 0)
            zucfgzova_tcp_server(kSetupPort, 8, text, sizeof text, peer, sizeof peer);
    }
    g_state.store(1);
    zuutilcpp_onFindReply(text, peer, false, 0);
}

}  // namespace

int zunet_start_ssl_server(int port, int seconds) {
    auto stop = std::make_shared<StopSignal>();
    int run;
    {
        // Stopping the old run, taking the new number and clearing the reply form one step under
        // the lock, so an older thread cannot store its text in between.
        std::lock_guard<std::mutex> lk(g_runLock);
        if (g_runStop) g_runStop->Raise();
        g_runStop = stop;
        run = ++g_run;
        SetReply("");
        g_state.store(0);
    }
    // Claimed before the thread runs, so no discovery server starts meanwhile.
    if (port == kSetupPort) g_setupWants10001++;
    try {
        std::thread(SslServerThread, port, seconds, run, stop).detach();
    } catch (...) {
        // Takes the claim back, since no thread will; otherwise discovery servers would be refused
        // from then on.
        if (port == kSetupPort) g_setupWants10001--;
        fprintf(stderr, "create zup2p windows task error.\n");
        return -1;
    }
    return 0;
}

int zunet_server_run() {
    std::lock_guard<std::mutex> lk(g_runLock);
    return g_run;
}

void zunet_stop_ssl_server(int run) {
    std::lock_guard<std::mutex> lk(g_runLock);
    // Ignores a run that has been superseded or has already ended.
    if (run != g_run || !g_runStop) return;
    g_runStop->Raise();
    g_runStop.reset();
    // If run 5 is stopped, g_run becomes 6, so the ending thread no longer matches and publishes
    // nothing.
    ++g_run;  // what the stopped run received is no one's any more
    g_state.store(-1);
}

int zunet_start_config_server(int, int) {
    if (g_setupWants10001.load() > 0) return -1;
    try {
        std::thread(ConfigServerThread).detach();
    } catch (...) {
        fprintf(stderr, "create zup2p windows task error.\n");
        return -1;
    }
    return 0;
}

bool zunet_server_started() { return g_state.load() != -1; }
int zunet_server_state() { return g_state.load(); }

std::string zunet_get_server_reply() {
    std::lock_guard<std::mutex> lk(g_replyLock);
    return g_replyText;
}

std::string zunet_get_server_peer() {
    std::lock_guard<std::mutex> lk(g_replyLock);
    return g_replyPeer;
}

void zunet_reset_server_state() { g_state.store(-1); }

// Keeps all clients open and waits on them together with the listening socket; the first one with
// data ends the call. The sockets are closed at the bottom on every way out of the loop.
int zucfgzova_tcp_server(int port, int seconds, char* out, size_t cap, char* peer, size_t peerCap) {
    if (out && cap) out[0] = 0;
    if (peer && peerCap) peer[0] = 0;
    int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ls < 0) return -1;
    int one = 1;
    // Successive probes reopen the same port, and without this option bind could fail while
    // connections of the previous server are still in TIME_WAIT.
    if (setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        close(ls);
        return -2;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(ls);
        return -3;
    }
    if (listen(ls, 128) != 0) {
        close(ls);
        return -4;
    }
    printf("listen port %d\n", port);
    fflush(stdout);
    struct Client {
        int fd;
        std::string addr;
    };
    std::vector<Client> clients;
    int accepted = 0;
    int result = 1;
    auto quiet = std::chrono::steady_clock::now();
    for (bool done = false; !done;) {
        std::vector<pollfd> fds;
        // The listener sits at index 0, so fds[i] belongs to clients[i - 1].
        fds.push_back({ls, POLLIN, 0});
        for (const auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
        // Short slices, so that a set-up server can take the port over.
        int r = poll(fds.data(), fds.size(), 200);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            printf("select error!\n");
            result = -5;
            break;
        }
        if (r == 0) {
            if (port == kSetupPort && g_setupWants10001.load() > 0) {
                result = 2;
                break;
            }
            // The time-out counts from the last activity and not from the start. With 8 seconds, a
            // client that connects after 5 moves the end to about 13.
            if (std::chrono::steady_clock::now() - quiet >= std::chrono::seconds(seconds)) {
                printf("timeout \n");
                result = 1;
                break;
            }
            continue;
        }
        // A new connection counts as activity, just as data does.
        quiet = std::chrono::steady_clock::now();
        for (size_t i = 1; i < fds.size() && !done; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[2048];
            ssize_t n = recv(fds[i].fd, buf, sizeof buf - 1, 0);
            // A client that closes without sending ends the whole run with -7, not just its own
            // connection.
            if (n <= 0) {
                printf("recved data error.\n");
                result = -7;
                done = true;
                break;
            }
            // One byte of buf was kept back for this terminator; the text is then decoded in
            // place.
            buf[n] = 0;
            printf("---> zucfgzova: recv msg from client: %s\n", buf);
            zuutil_base64_decode(buf);
            if (out && cap) {
                strncpy(out, buf, cap - 1);
                out[cap - 1] = 0;
            }
            if (peer && peerCap) {
                strncpy(peer, clients[i - 1].addr.c_str(), peerCap - 1);
                peer[peerCap - 1] = 0;
            }
            result = 0;
            done = true;
        }
        if (done) break;
        // Accepted after the clients were read, so a new client is first polled in the next round.
        if (fds[0].revents & POLLIN) {
            sockaddr_in ca{};
            socklen_t len = sizeof ca;
            int c = accept(ls, reinterpret_cast<sockaddr*>(&ca), &len);
            if (c < 0) {
                result = -8;
                break;
            }
            // Clients are kept until the end, so this also limits the number of open ones: the
            // 129th is closed and ends the run.
            if (++accepted > 128) {
                close(c);
                result = -10;
                break;
            }
            char ip[INET_ADDRSTRLEN] = {0};
            inet_ntop(AF_INET, &ca.sin_addr, ip, sizeof ip);
            clients.push_back({c, ip});
        }
    }
    fflush(stdout);
    for (const auto& c : clients) close(c.fd);
    close(ls);
    return result;
}

int zucfgzova_broadcast_from(int port, const char* text, const char* localAddress) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        printf("---> zucfgzova: Create Socket Failed\n");
        return -1;
    }
    int result = -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    int one = 1;
    // Binding to the local address sets the source of the datagram; the port stays 0, so the
    // system picks one. The system refuses a send to the broadcast address unless SO_BROADCAST is
    // set. A null or malformed address leaves the result at -1.
    if (localAddress && inet_pton(AF_INET, localAddress, &local.sin_addr) == 1 &&
        bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        size_t len = text ? strlen(text) : 0;
        // A null text goes out as an empty datagram; success means that the full length was sent.
        if (sendto(s, text ? text : "", len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
            static_cast<ssize_t>(len))
            result = 0;
    }
    close(s);
    return result;
}
