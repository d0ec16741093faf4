/*
 * Looks up the update host, downloads a small version file over plain HTTP and tells the windows
 * whether it names a newer installer. One check runs from top to bottom on its own thread:
 * resolve, fetch, strip the headers, keep a copy on disk, compare versions, notify. A failed fetch
 * or a malformed file turns into an empty string that flows through the later steps, so the main
 * window still gets an answer. Without an address or a writable copy the check ends early and
 * sends nothing.
 */
#include "UpdateCheck.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "DataPaths.h"
#include "Settings.h"
#include "ZuNotify.h"
#include "win32_sys.h"

namespace {

constexpr int kHttpPort = 80;
// Bounds the wait for the response only; the name lookup and the connect run under the system's
// own limits.
constexpr int kTimeoutMs = 30000;
const char kVersionPath[] = "/fw/Lumonest/version_win";

// Reads one decimal number from 0 to 65535, in at most five digits: "65535" passes, while "65536"
// and "000001" are refused. *p and *out change only on success.
bool ParseNumber(const char** p, unsigned* out) {
    const char* s = *p;
    if (*s < '0' || *s > '9') return false;
    unsigned long v = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + static_cast<unsigned>(*s - '0');
        // Checked at each digit, so a long run of digits is refused before v can overflow.
        if (++digits > 5 || v > 65535) return false;
        ++s;
    }
    *out = static_cast<unsigned>(v);
    *p = s;
    return true;
}

// "a.b.c.d" at *p; leaves *p after it.
bool ParseQuad(const char** p, unsigned v[4]) {
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (**p != '.') return false;
            ++*p;
        }
        if (!ParseNumber(p, &v[i])) return false;
    }
    return true;
}

// GET of the version file; the whole response, or "" on any failure.
std::string Fetch(const char* address) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kHttpPort);
    std::string response;
    if (inet_pton(AF_INET, address, &a.sin_addr) == 1 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string req = std::string("GET ") + kVersionPath + " HTTP/1.0\r\nHost: " + address + "\r\n\r\n";
        if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
            // One deadline covers the whole response, so a server that trickles bytes cannot
            // extend it: each round polls only for the time left. HTTP/1.0 lets the server mark
            // the end by closing, which recv reports as 0.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
            for (;;) {
                int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                deadline - std::chrono::steady_clock::now())
                                                .count());
                if (left <= 0) break;
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, left) <= 0) break;
                char buf[1024];
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                response.append(buf, static_cast<size_t>(n));
                // Tested after the append, so the response can exceed 64 KiB by at most one
                // 1024-byte read.
                if (response.size() > 64 * 1024) break;
            }
        }
    }
    close(fd);
    return response;
}

}  // namespace

bool zuupdate_parse_version(const char* text, unsigned version[4]) {
    if (!text) return false;
    const char* p = text;
    return ParseQuad(&p, version) && *p == 0;
}

bool zuupdate_parse_installer(const char* name, unsigned version[4]) {
    static const char kPrefix[] = "VOSTREL-V";
    if (!name || strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char* p = name + sizeof kPrefix - 1;
    // For "1.2.3.4.msi" after the prefix, the fourth number ends at the next dot, so exactly
    // ".msi" must remain.
    return ParseQuad(&p, version) && strcmp(p, ".msi") == 0;
}

int zuupdate_compare(const unsigned a[4], const unsigned b[4]) {
    for (int i = 0; i < 4; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

std::string zuupdate_newer_installer(const std::string& body, const char* localVersion) {
    std::string line = body.substr(0, body.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The parser stops at a NUL, so the line is cut there too; the returned name is then exactly
    // the text that was checked.
    size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    if (line.size() > 124) return "";
    unsigned server[4], local[4];
    if (!zuupdate_parse_installer(line.c_str(), server)) return "";
    if (!zuupdate_parse_version(localVersion, local)) return "";
    return zuupdate_compare(server, local) > 0 ? line : "";
}

std::string zuupdate_http_body(const std::string& response) {
    if (response.compare(0, 7, "HTTP/1.") != 0) return "";
    size_t sp = response.find(' ');
    // In "HTTP/1.1 200 OK" the first space is at index 8, and the digit at index 9 gives the
    // status class.
    if (sp == std::string::npos || sp + 1 >= response.size() || response[sp + 1] != '2') return "";
    size_t end = response.find("\r\n\r\n");
    size_t skip = 4;
    if (end == std::string::npos) {
        end = response.find("\n\n");
        skip = 2;
    }
    return end == std::string::npos ? "" : response.substr(end + skip);
}

bool zuutilcpp_getHostIp(const char* host, char* address) {
    if (!address) return false;
    address[0] = 0;  // stays empty on every failure
    if (!host || !*host) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0) {
        printf("get host by name failed!\n");
        return false;
    }
    bool found = false;
    for (addrinfo* r = res; r && !found; r = r->ai_next) {
        if (r->ai_family != AF_INET) continue;
        // 16 bytes hold the longest dotted address, 15 characters, and its NUL.
        found = inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr, address, 16) != nullptr;
    }
    freeaddrinfo(res);
    if (!found) address[0] = 0;
    return found;
}

void zuutilcpp_check_update() {
    std::string host = GetSetting("update", "host", "");
    char address[16] = {0};
    if (host.empty() || !zuutilcpp_getHostIp(host.c_str(), address)) {
        printf("domain resolve failed. %s\n", host.c_str());
        fflush(stdout);
    }
    if (!address[0]) return;  // no server to connect to
    std::string body = zuupdate_http_body(Fetch(address));
    std::string copy = std::string(GetDownloadDir()) + "/version";
    FILE* f = fopen(copy.c_str(), "wb");
    if (!f) {
        printf("return, fopen file failed.\n");
        return;
    }
    fwrite(body.data(), 1, body.size(), f);
    fclose(f);
    std::string newer = zuupdate_newer_installer(body, vt::GetVersionText());
    // The name has at most 124 characters, so it fits with its NUL. Both sends pass this same
    // buffer, so it is freed only after the second.
    char* buf = new char[1024]();
    snprintf(buf, 1024, "%s", newer.c_str());
    // lParam numbers the check, so that the two windows offer its dialog once.
    static std::atomic<LPARAM> s_checks{0};
    // The counter is atomic because checks may overlap on different threads; the value is taken
    // once, so both sends carry the same number.
    LPARAM check = ++s_checks;
    if (!newer.empty()) zunotify_send(ZU_WND_LOGIN, WM_USER + 21, reinterpret_cast<WPARAM>(buf), check);
    zunotify_send(ZU_WND_MAIN, WM_USER + 21, reinterpret_cast<WPARAM>(buf), check);
    delete[] buf;
}

// A failure to create the thread is caught and printed here, and the caller still gets 0.
int zuutilcpp_start_check_update() {
    try {
        std::thread(zuutilcpp_check_update).detach();
    } catch (...) {
        printf("create zuutilcpp_check_update task error.\n");
    }
    return 0;
}
