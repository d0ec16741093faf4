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
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "DataPaths.h"
#include "Settings.h"
#include "late_library.h"
#include "ZuCmd.h"
#include "zuconf.h"
#include "zup2p_table.h"
#include "zusplit.h"

// Present when the binary links the tunnel library itself; the program
// loads it as a module instead.
extern "C" __attribute__((weak)) const Zup2pTable* zup2p_linked_table(void);

namespace {

std::mutex g_writeLock;  // serialises writes; guards g_fd, g_queueing and g_queued
int g_fd = -1;
// While zunet_start's connection is being made, texts written wait here in
// their order and go out right after the registration.
bool g_queueing = false;
std::deque<std::string> g_queued;
int WriteLocked(const char* text);  // g_writeLock held
std::atomic<ZuAppWriter> g_writer{nullptr};
std::atomic<bool> g_started{false};
std::mutex g_portLock;
std::string g_port;
int g_portCounter = 0;

// The library's table, once loaded; folders named before that are handed
// on at load, before the library's loop starts.
std::mutex g_tableLock;
const Zup2pTable* g_table = nullptr;
std::vector<std::string> g_folders;

// Held start: the module is loaded only once the program releases it (after
// its first window is painted), so loading it does not compete with the
// window's own start.  Never destroyed: the program may end while the start
// thread still waits.
struct Hold {
    std::mutex lock;
    std::condition_variable cv;
    bool held = false;
};
Hold& TheHold() {
    static Hold* hold = new Hold;
    return *hold;
}

const Zup2pTable* CurrentTable() {
    std::lock_guard<std::mutex> lk(g_tableLock);
    return g_table;
}

std::string ModulePath() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string dir(exe, static_cast<size_t>(n));
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) return {};
    return dir.substr(0, slash) + "/../lib/libzutunnel.so";
}

const Zup2pTable* OpenModule() {
    static const std::string path = ModulePath();
    if (path.empty()) return nullptr;
    static vt::LateLibrary module(path);
    using TableFn = const Zup2pTable* (*)();
    TableFn fn = reinterpret_cast<TableFn>(module.Symbol(ZUP2P_MODULE_TABLE_SYMBOL));
    const Zup2pTable* t = fn ? fn() : nullptr;
    if (fn && (!t || t->version != ZUP2P_TABLE_VERSION)) {
        fprintf(stderr, "===> zunet: %s is not the tunnel library this program needs\n", path.c_str());
        return nullptr;
    }
    return t;
}

// The table, loading the module the first time (on the calling thread, never
// holding the lock the program's callers take).  NULL when it cannot load.
const Zup2pTable* LoadTable() {
    if (const Zup2pTable* t = CurrentTable()) return t;
    const Zup2pTable* t = zup2p_linked_table ? zup2p_linked_table() : OpenModule();
    if (!t) return nullptr;
    std::lock_guard<std::mutex> lk(g_tableLock);
    if (!g_table) {
        for (const std::string& f : g_folders) t->allow_receive_folder(f.c_str());
        g_folders.clear();
        g_table = t;
    }
    return g_table;
}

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
    const Zup2pTable* t = CurrentTable();
    bool reported = t && t->admit_app_port(ntohs(self.sin_port)) == 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int e = errno;
        if (reported) t->admit_app_port(0);
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Hands the library the servers of the [tunnel] settings.
void ApplyTunnelSettings(const Zup2pTable* t) {
    auto get = [](const char* key, const char* def) { return GetSetting("tunnel", key, def); };
    std::string signal = get("signal_host", ""), stun = get("stun_host", ""), turn = get("turn_host", "");
    std::string user = get("relay_user", "zu001"), password = get("relay_password", "");
    std::string ca = get("ca_file", "ca.zup2p");
    if (signal.empty() || stun.empty()) fprintf(stderr, "===> zunet: no tunnel servers in the settings\n");
    t->set_servers(signal.c_str(), stun.c_str(), turn.c_str(), user.c_str(), password.c_str(), ca.c_str());
}

int P2pThread(const Zup2pTable* t, std::string port) {
    const char* home = GetP2pHomeArg();
    int r = t->entry(home, "", port.c_str());
    if (r < 0) {
        fprintf(stderr, "error to start zup2p !\n");
        return -1;
    }
    return 0;
}

// Ends the queueing of zunet_start: what waited is reported unwritten.
void DropQueued() {
    std::lock_guard<std::mutex> lk(g_writeLock);
    for (size_t i = 0; i < g_queued.size(); ++i) fprintf(stderr, "---> zuapp: write error\n");
    g_queued.clear();
    g_queueing = false;
}

// zunet_start's thread: loads the library (after the hold), starts its
// thread and connects; the program's thread never waits for any of it.
void StartThread(std::string port) {
    {
        Hold& h = TheHold();
        std::unique_lock<std::mutex> lk(h.lock);
        // Bounded: a program whose window never paints still gets its tunnel.
        h.cv.wait_for(lk, std::chrono::seconds(3), [&h] { return !h.held; });
    }
    const Zup2pTable* t = LoadTable();
    if (!t) {
        fprintf(stderr, "error to start zup2p !\n");
        DropQueued();
        return;
    }
    ApplyTunnelSettings(t);
    try {
        std::thread(P2pThread, t, port).detach();
    } catch (...) {
        printf("create zup2p windows task error.\n");
        DropQueued();
        return;
    }
    if (zuapp_connect("127.0.0.1", port.c_str()) != 0) DropQueued();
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
    {
        std::lock_guard<std::mutex> lk(g_writeLock);
        g_queueing = true;
    }
    try {
        std::thread(StartThread, port).detach();
    } catch (...) {
        printf("create zup2p windows task error.\n");
        DropQueued();
        return -1;
    }
    return 0;
}

void zunet_hold_load() {
    Hold& h = TheHold();
    std::lock_guard<std::mutex> lk(h.lock);
    h.held = true;
}

void zunet_release_load() {
    Hold& h = TheHold();
    {
        std::lock_guard<std::mutex> lk(h.lock);
        h.held = false;
    }
    h.cv.notify_all();
}

int zunet_allow_receive_folder(const char* folder) {
    if (!folder || !*folder || strlen(folder) > 255) return -1;
    // A library linked in is there from the start (and may run without
    // zunet_start).
    if (zup2p_linked_table) return LoadTable()->allow_receive_folder(folder);
    {
        std::lock_guard<std::mutex> lk(g_tableLock);
        if (!g_table) {
            g_folders.emplace_back(folder);
            return 0;
        }
    }
    return CurrentTable()->allow_receive_folder(folder);
}

int zuapp_connect(const char* address, const char* port, int waitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    const Zup2pTable* t = LoadTable();
    if (t) t->wait_ready(waitMs);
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
    GMainContext* ctx = t ? t->main_context() : nullptr;
    Reader* r = new Reader{fd, {}};
    zusplit_reset(&r->split);
    GSource* src = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_callback(src, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(OnRead)), r, FreeReader);
    g_source_attach(src, ctx);
    g_source_unref(src);
    if (ctx) g_main_context_unref(ctx);
    // The registration goes first, then what was written while connecting,
    // all under the write lock so that nothing newer overtakes them.
    std::lock_guard<std::mutex> lk(g_writeLock);
    if (g_fd >= 0) close(g_fd);
    g_fd = fd;
    WriteLocked("zup2p_cmd_xxx");
    for (const std::string& text : g_queued) WriteLocked(text.c_str());
    g_queued.clear();
    g_queueing = false;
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
    if (g_queueing) {
        g_queued.emplace_back(text);
        return 0;
    }
    return WriteLocked(text);
}

namespace {

int WriteLocked(const char* text) {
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

}  // namespace

void zuapp_close() {
    std::lock_guard<std::mutex> lk(g_writeLock);
    if (g_fd >= 0) shutdown(g_fd, SHUT_RDWR);
    g_fd = -1;
}

void zuapp_set_writer(ZuAppWriter writer) { g_writer.store(writer); }
