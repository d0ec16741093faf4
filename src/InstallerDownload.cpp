/*
 * Fetches a newer installer over plain HTTP, checks its detached signature and starts it.
 * zuinstaller_download validates the name, finds the key file and resolves the host before any
 * request, then fetches the signature into memory and the body into a temporary file beside the
 * target. Both requests go through Get, which pushes the body piece by piece into a sink given by
 * the caller. The temporary file gets its final name after zuinstaller_verify_fd has accepted the
 * bytes read back through the same descriptor. The busy flag behind zuinstaller_try_begin is
 * separate: the download does not take it, so its caller must.
 */
#include "InstallerDownload.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "DataPaths.h"
#include "Settings.h"
#include "UpdateCheck.h"
#include "win32.h"

namespace {

constexpr int kHttpPort = 80;
constexpr int kReadTimeoutMs = 30000;  // silence this long ends a download
// A waiting read gives up after 30000 / 200 = 150 silent slices, and a cancel is noticed within
// about one slice.
constexpr int kSliceMs = 200;          // how often a waiting read looks at the cancel flag
constexpr size_t kMaxHeader = 16 * 1024;
constexpr size_t kMaxSignature = 16 * 1024;
const char kInstallerFolder[] = "/fw/Lumonest/";

std::atomic<bool> g_downloading{false};

// A null flag means the job cannot be cancelled.
bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// One HTTP/1.0 GET on the default port.  The body goes to `sink` piece by
// piece (false from the sink ends the transfer).
struct HttpAnswer {
    InstallerFailure failure = INSTALLER_OK;
    int status = 0;
    bool hasLength = false;
    uint64_t length = 0;
    // Counts body bytes handed to the sink, including the piece being delivered, so a percent
    // computed inside the sink already covers that piece.
    uint64_t received = 0;
};

// Owns one IPv4 TCP socket and closes it on destruction. A failed constructor leaves fd_ at -1, so
// ok() must be checked before sending or reading.
class Connection {
public:
    explicit Connection(const char* address) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kHttpPort);
        if (inet_pton(AF_INET, address, &a.sin_addr) != 1 ||
            connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // MSG_NOSIGNAL turns a connection closed by the server into an error return instead of a
    // SIGPIPE that would end the program. A short send counts as failure.
    bool SendAll(const std::string& s) {
        return send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    // Bytes read (0 at the end, -1 on an error, a time-out or a cancel).
    ssize_t Read(char* buf, size_t cap, const std::atomic<bool>* cancel) {
        // Starts at zero for each call, so the limit applies to silence between two pieces and not
        // to the whole download; a slow but steady transfer may take longer.
        int waited = 0;
        for (;;) {
            if (Cancelled(cancel)) return -1;
            pollfd p{fd_, POLLIN, 0};
            int r = poll(&p, 1, kSliceMs);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            if (r == 0) {
                waited += kSliceMs;
                if (waited >= kReadTimeoutMs) return -1;
                continue;
            }
            // poll also returns for a hang-up or a socket error; recv then tells them apart, 0 for
            // an orderly end and -1 for an error.
            ssize_t n = recv(fd_, buf, cap, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

private:
    int fd_ = -1;
};

// Looks for the field at the start of each line after the status line, ignoring case. False means
// no usable length: the field is absent, does not start with a digit, or overflows. The caller
// then treats the body as having no stated length.
bool ParseLength(const std::string& headers, uint64_t* out) {
    size_t pos = 0;
    while ((pos = headers.find('\n', pos)) != std::string::npos) {
        ++pos;
        if (strncasecmp(headers.c_str() + pos, "content-length:", 15) != 0) continue;
        const char* p = headers.c_str() + pos + 15;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        errno = 0;
        unsigned long long v = strtoull(p, &end, 10);
        if (errno != 0) return false;
        *out = v;
        return true;
    }
    return false;
}

// Any status but 200 ends the call before the sink sees a byte. A sink that returns false is
// reported as INSTALLER_WRITE_FAILED, whatever its reason was, so callers with another meaning
// must translate it.
HttpAnswer Get(const char* address, const std::string& path, const std::atomic<bool>* cancel,
               const std::function<bool(const char*, size_t, const HttpAnswer&)>& sink) {
    HttpAnswer ans;
    Connection c(address);
    // HTTP/1.0 lets the end of the connection mark the end of a body without a length. The path
    // goes into the request line unescaped, which relies on zuinstaller_name_ok having refused CR
    // and LF.
    if (!c.ok() || !c.SendAll("GET " + path + " HTTP/1.0\r\nHost: " + address + "\r\nCache-Control: no-cache\r\n\r\n")) {
        ans.failure = INSTALLER_NO_SERVER;
        return ans;
    }
    std::string head;
    char buf[1024];
    // Headers first; what follows them in the same read is body.
    size_t bodyStart = std::string::npos;
    while (bodyStart == std::string::npos) {
        ssize_t n = c.Read(buf, sizeof buf, cancel);
        // The size is tested before the new piece is appended, so the header buffer can pass
        // kMaxHeader by at most one read of 1024 bytes. A connection that ends before the blank
        // line is a failure too.
        if (n <= 0 || head.size() > kMaxHeader) {
            ans.failure = Cancelled(cancel) ? INSTALLER_CANCELLED : INSTALLER_INCOMPLETE;
            return ans;
        }
        head.append(buf, static_cast<size_t>(n));
        // Searches all bytes gathered so far, because the blank line may be split across two
        // reads.
        size_t e = head.find("\r\n\r\n");
        if (e != std::string::npos) bodyStart = e + 4;
    }
    int status = 0;
    if (sscanf(head.c_str(), "HTTP/1.%*d %d", &status) != 1) {
        ans.failure = INSTALLER_HTTP_STATUS;
        return ans;
    }
    ans.status = status;
    if (status != 200) {
        ans.failure = INSTALLER_HTTP_STATUS;
        return ans;
    }
    // Must be set before the first give, which uses the length to trim and passes it on to the
    // sink.
    ans.hasLength = ParseLength(head.substr(0, bodyStart), &ans.length);
    auto give = [&](const char* data, size_t n) {
        // Drops bytes beyond the stated length: with length 1000 and 900 received, a piece of 300
        // is cut to 100.
        if (ans.hasLength && ans.received + n > ans.length) n = static_cast<size_t>(ans.length - ans.received);
        if (n == 0) return true;
        ans.received += n;
        return sink(data, n, ans);
    };
    if (!give(head.data() + bodyStart, head.size() - bodyStart)) {
        ans.failure = INSTALLER_WRITE_FAILED;
        return ans;
    }
    for (;;) {
        // Stops at the stated length without waiting for the server to close; a length of 0 ends
        // here without a read.
        if (ans.hasLength && ans.received >= ans.length) break;
        ssize_t n = c.Read(buf, sizeof buf, cancel);
        if (n == 0) break;
        if (n < 0) {
            ans.failure = Cancelled(cancel) ? INSTALLER_CANCELLED : INSTALLER_INCOMPLETE;
            return ans;
        }
        if (!give(buf, static_cast<size_t>(n))) {
            ans.failure = INSTALLER_WRITE_FAILED;
            return ans;
        }
    }
    // Without a stated length an early end cannot be noticed here; for the installer the signature
    // check then decides.
    if (ans.hasLength && ans.received != ans.length) ans.failure = INSTALLER_INCOMPLETE;
    return ans;
}

// An empty result means no key is configured. If the working folder is unknown, a relative path is
// left as it is.
std::string PublicKeyFile() {
    std::string key = GetSetting("update", "public_key", "");
    if (!key.empty() && key[0] != '/') {
        std::string work = GetWorkDir().GetString();
        if (!work.empty()) key = work + "/" + key;
    }
    return key;
}

// write may take fewer bytes than asked, so the rest is offered again until nothing is left.
bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

int zuinstaller_percent(uint64_t received, uint64_t total) {
    if (total == 0) total = kInstallerFixedTotal;
    // Rounds down, so 100 appears only when everything has arrived: 999 of 1000 gives 99. Without
    // a length, 38273024 bytes against the fixed total give 50.
    uint64_t p = received >= total ? 100 : received * 100 / total;
    return static_cast<int>(p > 100 ? 100 : p);
}

bool zuinstaller_name_ok(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The folder is 13 bytes without its NUL, so a name may have at most 86 bytes.
    if (sizeof kInstallerFolder - 1 + name.size() > 99) return false;
    // The unsigned type keeps bytes from 0x80 up, as in UTF-8 names, from turning negative and
    // being refused as control characters.
    for (unsigned char ch : name)
        if (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7F) return false;
    return true;
}

// The key is examined before the signature, so a missing key is reported even when the signature
// is missing as well. detail may be null and is written only on failure.
InstallerFailure zuinstaller_verify_fd(int fd, const std::string& signature, const std::string& publicKeyFile,
                                       std::string* detail) {
    auto fail = [&](InstallerFailure f, const char* why) {
        if (detail) *detail = why;
        return f;
    };
    if (publicKeyFile.empty()) return fail(INSTALLER_NO_KEY, "no maker's key configured");
    FILE* kf = fopen(publicKeyFile.c_str(), "r");
    if (!kf) return fail(INSTALLER_NO_KEY, "the maker's key cannot be read");
    EVP_PKEY* key = PEM_read_PUBKEY(kf, nullptr, nullptr, nullptr);
    fclose(kf);
    if (!key) return fail(INSTALLER_NO_KEY, "the maker's key is not a PEM public key");
    if (signature.empty()) {
        EVP_PKEY_free(key);
        return fail(INSTALLER_NO_SIGNATURE, "no signature");
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1;
    off_t offset = 0;
    std::vector<char> buf(64 * 1024);
    while (ok) {
        // pread takes its own offset, so the check starts at byte 0 although the descriptor stands
        // at the end after the download has written through it.
        ssize_t n = pread(fd, buf.data(), buf.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        offset += n;
        ok = EVP_DigestVerifyUpdate(ctx, buf.data(), static_cast<size_t>(n)) == 1;
    }
    // Only 1 means a match; both 0 and negative error results count as a bad signature. A failed
    // read or update has already cleared ok and skips this call.
    ok = ok && EVP_DigestVerifyFinal(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                                     signature.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok) return fail(INSTALLER_BAD_SIGNATURE, "the signature does not verify");
    return INSTALLER_OK;
}

InstallerOutcome zuinstaller_download(const std::string& name, const std::string& folder,
                                      const std::atomic<bool>* cancel, const std::function<void(int)>& progress) {
    InstallerOutcome out;
    auto fail = [&](InstallerFailure f, const std::string& why) {
        out.failure = f;
        out.detail = why;
        out.path.clear();
        return out;
    };
    if (!zuinstaller_name_ok(name)) return fail(INSTALLER_BAD_NAME, "installer name refused");
    if (folder.empty()) return fail(INSTALLER_WRITE_FAILED, "no download folder");
    // Without a key nothing could ever be started: do not download at all.
    std::string keyFile = PublicKeyFile();
    // Tested before any network traffic; zuinstaller_verify_fd opens and parses the file later and
    // may still refuse it.
    if (keyFile.empty() || access(keyFile.c_str(), R_OK) != 0)
        return fail(INSTALLER_NO_KEY, "no readable maker's key");

    std::string host = GetSetting("update", "host", "");
    // Room for the longest dotted IPv4 address, 15 characters and the NUL.
    char address[16] = {0};
    if (host.empty() || !zuutilcpp_getHostIp(host.c_str(), address) || !address[0])
        return fail(INSTALLER_NO_SERVER, "update host not resolved");

    // The signature first: it is small, and without it the body is useless.
    std::string signature;
    HttpAnswer sig = Get(address, kInstallerFolder + name + ".sig", cancel,
                         [&](const char* d, size_t n, const HttpAnswer&) {
                             if (signature.size() + n > kMaxSignature) return false;
                             signature.append(d, n);
                             return true;
                         });
    if (sig.failure == INSTALLER_CANCELLED) return fail(INSTALLER_CANCELLED, "cancelled");
    if (sig.failure == INSTALLER_NO_SERVER) return fail(INSTALLER_NO_SERVER, "no connection to the update host");
    // An HTTP error, a broken transfer, an oversized file and an empty one all end here as a
    // missing signature.
    if (sig.failure != INSTALLER_OK || signature.empty()) return fail(INSTALLER_NO_SIGNATURE, "no signature file");

    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string target = base + "/" + name;
    std::string tmpl = base + "/." + name + ".XXXXXX.part";
    std::vector<char> temp(tmpl.begin(), tmpl.end());
    temp.push_back('\0');
    // The 5 is the length of ".part", which tells mkostemps that the six X lie before that suffix.
    // The buffer must be writable, since the chosen name is put into it.
    int fd = mkostemps(temp.data(), 5, O_CLOEXEC);
    if (fd < 0) return fail(INSTALLER_WRITE_FAILED, std::string("cannot create the file: ") + strerror(errno));
    std::string tempPath = temp.data();
    // For failures while the file still has its temporary name: closes and removes it. After the
    // rename plain fail is used, as tempPath no longer names the file.
    auto drop = [&](InstallerFailure f, const std::string& why) {
        close(fd);
        unlink(tempPath.c_str());
        return fail(f, why);
    };

    // No percent equals -1, so the first piece is reported even at 0.
    int last = -1;
    HttpAnswer body = Get(address, kInstallerFolder + name, cancel, [&](const char* d, size_t n, const HttpAnswer& a) {
        if (!WriteAll(fd, d, n)) return false;
        int p = zuinstaller_percent(a.received, a.hasLength ? a.length : 0);
        if (p != last && progress) progress(p);
        last = p;
        return true;
    });
    if (body.failure != INSTALLER_OK) {
        const char* why = body.failure == INSTALLER_HTTP_STATUS ? "the server refused the installer"
                          : body.failure == INSTALLER_WRITE_FAILED ? "the file could not be written"
                          : body.failure == INSTALLER_CANCELLED    ? "cancelled"
                          : body.failure == INSTALLER_NO_SERVER    ? "no connection to the update host"
                                                                   : "the download broke off";
        return drop(body.failure, why);
    }
    // Brings delayed write errors to light before the check and puts the data on disk before the
    // file gets its final name.
    if (fsync(fd) != 0) return drop(INSTALLER_WRITE_FAILED, "the file could not be written");
    std::string why;
    InstallerFailure v = zuinstaller_verify_fd(fd, signature, keyFile, &why);
    if (v != INSTALLER_OK) return drop(v, why);
    // Both names are in one folder, so the rename replaces an older installer in a single step.
    // The error text is built before drop runs, so close and unlink cannot change errno first.
    if (rename(tempPath.c_str(), target.c_str()) != 0)
        return drop(INSTALLER_WRITE_FAILED, std::string("cannot rename: ") + strerror(errno));
    struct stat a{}, b{};
    // Device and inode together identify a file. The descriptor stays open until after the
    // comparison, which keeps its inode number from being reused by another file.
    bool same = fstat(fd, &a) == 0 && stat(target.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    close(fd);
    if (!same) return fail(INSTALLER_BAD_SIGNATURE, "the file changed after its check");
    out.path = target;
    return out;
}

bool zuinstaller_start(const std::string& path, std::string* detail) {
    std::string command = GetSetting("update", "install_command", "");
    if (command.empty()) {
        CString wide = CharToCStringW(path.c_str(), 1);
        // ShellExecuteW reports success with a value above 32; smaller values are error codes.
        bool ok = reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"open", wide, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
        if (!ok && detail) *detail = "no application opens the installer";
        return ok;
    }
    gchar** argv = nullptr;
    GError* error = nullptr;
    if (!g_shell_parse_argv(command.c_str(), nullptr, &argv, &error)) {
        if (detail) *detail = error ? error->message : "bad install_command";
        g_clear_error(&error);
        return false;
    }
    std::vector<gchar*> args;
    for (gchar** a = argv; *a; ++a) args.push_back(*a);
    // Added after the split, so spaces in the path do not break it up: "run -q" with "/tmp/a b"
    // gives three arguments. The array borrows its strings from argv and path, so argv is freed
    // only after the spawn.
    args.push_back(const_cast<gchar*>(path.c_str()));
    args.push_back(nullptr);
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib takes care of the child, so nobody here has to wait
    // for it.
    gboolean ok = g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error);
    if (!ok && detail) *detail = error ? error->message : "cannot start the installer";
    g_clear_error(&error);
    g_strfreev(argv);
    return ok;
}

bool zuinstaller_try_begin() {
    bool expected = false;
    // Test and set are one atomic step, so of two threads calling together only one gets true.
    return g_downloading.compare_exchange_strong(expected, true);
}

// Clears the flag without checking who holds it, so only a caller whose zuinstaller_try_begin
// returned true may call this, once the download is over on every path.
void zuinstaller_end() { g_downloading.store(false); }
