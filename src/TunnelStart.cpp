#include "TunnelStart.h"

#include <arpa/inet.h>
#include <errno.h>
#include <glib-unix.h>
#include <glib.h>
#include <locale.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "DataPaths.h"
#include "Settings.h"
#include "ZuCmd.h"
#include "zuconf.h"
#include "zup2p.h"
#include "zusplit.h"

namespace {

std::mutex g_writeLock;  // serialises writes; guards g_fd for writers
int g_fd = -1;
std::atomic<ZuAppWriter> g_writer{nullptr};
std::atomic<bool> g_started{false};
std::mutex g_portLock;
std::string g_port;
int g_portCounter = 0;

struct Reader {
    int fd;
    ZuSplitter split;
};

int Deliver(void*, const char* msg, size_t) {
    zup2p_if_on_receive(msg);
    return 0;
}

gboolean OnRead(gint fd, GIOCondition, gpointer user) {
    Reader* r = static_cast<Reader*>(user);
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n < 0) {
        fprintf(stderr, "======> zuapp: Error reading\n");
        return G_SOURCE_REMOVE;
    }
    if (n == 0) {
        fprintf(stderr, "======> zuapp: server finished\n");
        return G_SOURCE_REMOVE;
    }
    zusplit_feed(&r->split, buf, static_cast<size_t>(n), Deliver, nullptr);
    return G_SOURCE_CONTINUE;
}

void FreeReader(gpointer user) { delete static_cast<Reader*>(user); }

// The library serves only the connection whose local end the program names
// to it in-process: the socket is bound first and its port reported before
// the connect, so another local user who connects first is never served.
int ConnectOnce(const char* address, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t selfLen = sizeof self;
    if (inet_pton(AF_INET, address, &a.sin_addr) != 1 || bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen) != 0) {
        close(fd);
        return -1;
    }
    bool reported = zup2p_admit_app_port(ntohs(self.sin_port)) == 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int e = errno;
        if (reported) zup2p_admit_app_port(0);
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Hands the library the servers of the [tunnel] settings.
void ApplyTunnelSettings() {
    auto get = [](const char* key, const char* def) { return GetSetting("tunnel", key, def); };
    std::string signal = get("signal_host", ""), stun = get("stun_host", ""), turn = get("turn_host", "");
    std::string user = get("relay_user", "zu001"), password = get("relay_password", "");
    std::string ca = get("ca_file", "ca.zup2p");
    if (signal.empty() || stun.empty()) fprintf(stderr, "===> zunet: no tunnel servers in the settings\n");
    zup2p_set_servers(signal.c_str(), stun.c_str(), turn.c_str(), user.c_str(), password.c_str(), ca.c_str());
}

int P2pThread(std::string port) {
    ApplyTunnelSettings();
    const char* home = GetP2pHomeArg();
    int r = zup2pEntry(home, "", port.c_str());
    if (r < 0) {
        fprintf(stderr, "error to start zup2p !\n");
        return -1;
    }
    return 0;
}

}  // namespace

std::string zunet_message_port() {
    std::lock_guard<std::mutex> lk(g_portLock);
    return g_port;
}

int zunet_start() {
    if (g_started.exchange(true)) {
        printf("===> zunet: already started\n");
        return 0;
    }
    std::string port;
    {
        std::lock_guard<std::mutex> lk(g_portLock);
        if (g_port.empty()) g_port = std::to_string(5555 + g_portCounter++);
        port = g_port;
    }
    printf("===> zunet: message port %s\n", port.c_str());
    printf("===> zunet: locale %s\n", setlocale(LC_ALL, nullptr));
    printf("===> zunet: locale %s\n", setlocale(LC_ALL, ""));
    fflush(stdout);
    try {
        std::thread(P2pThread, port).detach();
    } catch (...) {
        printf("create zup2p windows task error.\n");
        return -1;
    }
    zuapp_connect("127.0.0.1", port.c_str());
    return 0;
}

int zuapp_connect(const char* address, const char* port, int waitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    zup2p_wait_ready(waitMs);
    int p = port ? atoi(port) : 0;
    int fd = -1;
    while ((fd = ConnectOnce(address ? address : "", p)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (fd < 0) {
        fprintf(stderr, "Error: cannot connect to the message server at %s:%s: %s\n", address ? address : "",
                port ? port : "", strerror(errno));
        return -1;
    }
    fprintf(stderr, "---> zuapp: Connection ok\n");
    GMainContext* ctx = zup2p_main_context();
    Reader* r = new Reader{fd, {}};
    zusplit_reset(&r->split);
    GSource* src = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_callback(src, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(OnRead)), r, FreeReader);
    g_source_attach(src, ctx);
    g_source_unref(src);
    if (ctx) g_main_context_unref(ctx);
    {
        std::lock_guard<std::mutex> lk(g_writeLock);
        if (g_fd >= 0) close(g_fd);
        g_fd = fd;
    }
    zuapp_write("zup2p_cmd_xxx");
    return 0;
}

int zuapp_write(const char* text) {
    if (!text) return -1;
    ZuAppWriter w = g_writer.load();
    if (w) {
        w(text);
        return 0;
    }
    std::lock_guard<std::mutex> lk(g_writeLock);
    size_t len = strlen(text) + 1;
    size_t done = 0;
    while (g_fd >= 0 && done < len) {
        ssize_t n = send(g_fd, text + done, len - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done < len) {
        fprintf(stderr, "---> zuapp: write error\n");
        return -1;
    }
    return 0;
}

void zuapp_close() {
    std::lock_guard<std::mutex> lk(g_writeLock);
    if (g_fd >= 0) shutdown(g_fd, SHUT_RDWR);
    g_fd = -1;
}

void zuapp_set_writer(ZuAppWriter writer) { g_writer.store(writer); }
