/*
 * Speaks the client side of FTP: it opens a control connection, puts TLS on it, logs in, and moves
 * files, listings or folder commands over it. The usual order is Connect, NegotiateEncryption,
 * Login, SetDataEncryption and then a command or transfer, since each step relies on the state the
 * one before left in the ftphandle. A transfer goes through FtpXfer, which opens the local file,
 * lets FtpAccess build a second ftphandle for the data connection, runs the copy loop and closes
 * with the server's final reply. Replies and local error texts share one response buffer, so it
 * describes the latest step alone. Password, port, clock and status hooks come from process-wide
 * variables set by ftp_set_environment.
 */
#include "FtpLib.h"

#include "FtpJob.h"
#include "FtpPrivate.h"
#include "DataPaths.h"
#include "Settings.h"
#include "TransferStatus.h"
#include "zuskt.h"
#include "zusafe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// Control handles and line-mode data handles own a buffer of this size; a data handle without a
// buffer moves raw blocks instead.
constexpr int kBufSize = 1024;          // line buffer and transfer block
// Also the size of the buffer FtpXfer allocates for both directions, so kSendChunk must not grow
// beyond it.
constexpr int kChunk = 256 * 1024;      // bytes per socket call of a download
constexpr int kSendChunk = 64 * 1024;   // bytes per socket call of an upload
constexpr int kLocalBuffer = 512 * 1024;  // stdio buffer of the local file
// Leaves 509 characters for the command itself: 512 less two for CRLF and one for the NUL.
constexpr int kCmdMax = 512;            // command line with CRLF and NUL
constexpr int kControlTimeoutS = 60;    // a silent server fails a reply read
// Set as the socket timeout of a data connection. A peer that stays silent makes 60 such waits in
// a row before kDataIdleLimitS is reached.
constexpr int kDataPollMs = 1000;       // data waits re-check cancel and LAN presence
constexpr int kDataIdleLimitS = 60;     // a data connection silent this long fails

// ---- environment --------------------------------------------------------
std::mutex g_envLock;
// Separate flags, because an empty password or file name given by the caller is a value of its own
// and must not fall back to the settings.
bool g_passwordFromSettings = true;  // else g_password
bool g_caFromSettings = true;        // else g_caFile
std::string g_password;
std::string g_caFile;
std::string g_lanIp = "127.0.0.1";
int g_port = 21;
// Read under g_envLock but called after the lock is released, unlike the hooks below, which are
// atomics read without it.
const char* (*g_lanDeviceIp)() = nullptr;
// Asked once per block: atomics, no lock on the transfer path.
std::atomic<bool (*)()> g_lanDeviceFound{nullptr};
// Null means that status lines go straight to transfer_status_apply_line.
std::atomic<int (*)(const char*)> g_onFileStatus{nullptr};
std::atomic<long long (*)()> g_now{nullptr};

// Time of the last progress line, shared by all transfers, never reset.
std::atomic<long long> g_lastProgress{0};

// Nothing is cached here: each call reads the settings again, so a changed password or certificate
// file counts from the next connection on.
FtpSettings current_settings() {
    return ftp_read_settings(GetShippedSettingsFile(), GetUserSettingsFile(), GetWorkDir().GetString());
}
// The inner block ends the lock before the settings are read, so that work does not hold up other
// threads that need the environment.
std::string env_password() {
    {
        std::lock_guard<std::mutex> lk(g_envLock);
        if (!g_passwordFromSettings) return g_password;
    }
    return current_settings().password;
}
std::string env_cafile() {
    {
        std::lock_guard<std::mutex> lk(g_envLock);
        if (!g_caFromSettings) return g_caFile;
    }
    return current_settings().caFile;
}
// Builds the "host:port" text that Connect splits again at its first colon. The hook's answer
// replaces g_lanIp, and a null answer gives an empty host, such as ":21". The values are copied
// under the lock and the hook runs outside it, so a slow hook blocks nobody.
std::string env_host() {
    const char* (*fn)();
    std::string ip;
    int port;
    {
        std::lock_guard<std::mutex> lk(g_envLock);
        fn = g_lanDeviceIp;
        ip = g_lanIp;
        port = g_port;
    }
    if (fn) {
        const char* p = fn();
        ip = p ? p : "";
    }
    return ip + ":" + std::to_string(port);
}
// Without a hook the box counts as present, so transfers run and are not stopped by the presence
// checks in their loops.
bool env_found() {
    bool (*fn)() = g_lanDeviceFound.load(std::memory_order_relaxed);
    return fn ? fn() : true;
}

void send_status(const char* line) {
    int (*fn)(const char*) = g_onFileStatus.load();
    if (fn)
        fn(line);
    else
        transfer_status_apply_line(line);
}

}  // namespace

// Cuts a path down to the name shown in status lines: "a/b.txt" gives "b.txt". A backslash
// separates only when the path holds no slash at all, and a path without either is returned whole,
// up to 511 bytes.
std::string ftp_status_name(const char* path) {
    const char* s = strrchr(path, '/');
    if (!s) s = strrchr(path, '\\');
    std::string n = s ? s + 1 : path;
    if (n.size() > 511) n.resize(511);
    return n;
}

namespace {

// The format attribute sits on a declaration of its own because GCC does not accept it in this
// place on a function definition. It makes the compiler check the arguments against the format.
void set_response(ftphandle* h, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Overwrites the server's last reply with a local message, cut to the buffer's size. LastResponse
// then shows the local reason, and later tests of the reply code no longer see the older reply.
void set_response(ftphandle* h, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(h->response, sizeof(h->response), fmt, ap);
    va_end(ap);
}

// Splits milliseconds into the two fields: 1500 becomes 1 second and 500000 microseconds. Once the
// time is up, a blocked call on the socket returns -1 with EAGAIN, which the transfer loops count
// as one idle wait.
void set_timeout(int sock, int optname, int ms) {
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(sock, SOL_SOCKET, optname, &tv, sizeof(tv));
}

// Formats and sends one progress line. With 2999 of 3000 bytes moved, 99.966 is floored to 99.9. A
// total of 0 counts as 100 percent and therefore sends nothing.
void report_progress(const std::string& name, unsigned long long total, uint64_t offset,
                     long long start, long long now) {
    double percent = total ? static_cast<double>(offset) * 100.0 / static_cast<double>(total) : 100.0;
    // Rounded down to the one decimal printed: a line never reads "100.0"
    // before the transfer is whole, and none is sent at 100 percent.
    percent = std::floor(percent * 10.0) / 10.0;
    if (percent >= 100.0) return;
    long long secs = now - start;
    // The clock can be set back during a transfer; the elapsed time then stays at 0 and does not
    // go negative.
    if (secs < 0) secs = 0;
    // KiB per second: 5000000 bytes are 4882 whole KiB, which over 4 seconds gives 1220.5. Before
    // the first full second there is nothing to divide by, so a fixed 100.0 is shown.
    double speed = secs >= 1 ? static_cast<double>(offset / 1024) / static_cast<double>(secs) : 100.0;
    char line[1024];
    if (transfer_status_format_line(line, sizeof(line), name.c_str(), total,
                                    TRANSFER_STATE_RECEIVING, percent,
                                    static_cast<unsigned long long>(secs), speed, 1) < 0)
        return;
    send_status(line);
}

// Progress timing: one line at most every `interval` seconds.
void maybe_progress(const std::string& name, unsigned long long total, uint64_t offset,
                    long long start, int interval) {
    // The time of the last line is shared, so parallel transfers also share the limit: a line from
    // one delays the next line of another.
    long long now = ftp_now();
    long long last = g_lastProgress.load();
    // Zero means that no transfer has run yet. The first caller stores the current time and thus
    // waits a full interval before its first line; a thread that loses this exchange reloads the
    // winner's time.
    if (last == 0) {
        g_lastProgress.compare_exchange_strong(last, now);
        last = g_lastProgress.load();
    }
    // The exchange succeeds for one thread only when several find the interval over together, so
    // one line goes out and not one from each.
    if (now - last >= interval && g_lastProgress.compare_exchange_strong(last, now))
        report_progress(name, total, offset, start, now);
}

}  // namespace

// ---- environment and parsers -------------------------------------------

std::string ftp_env_host() { return env_host(); }
std::string ftp_env_password() { return env_password(); }
bool ftp_env_found() { return env_found(); }
void ftp_env_send_status(const char* line) { send_status(line); }

// Replaces the whole environment at once; a null env changes nothing. A null password or caFile
// switches back to the settings, a port of 0 or less becomes 21, and a null hook restores that
// hook's built-in behaviour. g_lanIp is not touched.
void ftp_set_environment(const FtpEnvironment* env) {
    std::lock_guard<std::mutex> lk(g_envLock);
    if (!env) return;
    g_passwordFromSettings = env->password == nullptr;
    g_caFromSettings = env->caFile == nullptr;
    g_password = env->password ? env->password : "";
    g_caFile = env->caFile ? env->caFile : "";
    g_port = env->port > 0 ? env->port : 21;
    g_lanDeviceIp = env->lanDeviceIp;
    g_lanDeviceFound = env->lanDeviceFound;
    g_onFileStatus = env->onFileStatus;
    g_now = env->now;
}

// Reads the password and the certificate file, each with an empty default. A relative file name is
// put under workDir, so "certs/ca.pem" with "/data" becomes "/data/certs/ca.pem"; an empty name
// stays empty, which tells the constructor to load nothing.
FtpSettings ftp_read_settings(const std::string& shippedFile, const std::string& userFile,
                              const std::string& workDir) {
    FtpSettings st;
    st.password = GetSettingFrom(shippedFile, userFile, "ftp", "password", "");
    st.caFile = GetSettingFrom(shippedFile, userFile, "box", "trusted_certificates", "");
    if (!st.caFile.empty() && st.caFile[0] != '/' && !workDir.empty())
        st.caFile = workDir + "/" + st.caFile;
    return st;
}

// Whole seconds, from the hook when one is set. Progress intervals and elapsed times in this code
// use this clock.
long long ftp_now() {
    long long (*fn)() = g_now.load(std::memory_order_relaxed);
    return fn ? fn() : static_cast<long long>(time(nullptr));
}

// Takes the six numbers after the first parenthesis of a PASV reply: four address bytes, then the
// high and low byte of the port. Ending in 4,1 they give port 4 * 256 + 1 = 1025. On failure the
// result is -1 and neither output is written.
int ftp_parse_pasv(const char* reply, unsigned char addr[4], unsigned short* port) {
    if (!reply) return -1;
    const char* p = strchr(reply, '(');
    if (!p) return -1;
    unsigned v[6];
    if (sscanf(p + 1, "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return -1;
    // Each number must fit one byte. That also keeps the port in range, since 255 * 256 + 255 is
    // exactly 65535.
    for (unsigned x : v)
        if (x > 255) return -1;
    for (int i = 0; i < 4; ++i) addr[i] = static_cast<unsigned char>(v[i]);
    *port = static_cast<unsigned short>(v[4] * 256 + v[5]);
    return 0;
}

// Reads the number behind the reply code: "213 1048576" gives 1048576. Text after the number is
// ignored, and on failure *size keeps its old value.
int ftp_parse_size(const char* reply, unsigned long long* size) {
    if (!reply) return -1;
    unsigned code;
    unsigned long long s;
    char sign[2];
    // Refuse a negative size that %llu would wrap.
    if (sscanf(reply, "%u %1[-]", &code, sign) == 2) return -1;
    if (sscanf(reply, "%u %llu", &code, &s) != 2) return -1;
    *size = s;
    return 0;
}

// Turns a full MDTM reply, code included, into seconds since the epoch. The 14 digits of year,
// month, day, hour, minute and second start at position 4, hence the minimum length of 18. They
// are taken as UTC, and whatever follows them, such as a fraction, is ignored.
int ftp_parse_mdtm(const char* reply, long long* seconds) {
    if (!reply || strlen(reply) < 18) return -1;
    const char* p = reply + 4;
    for (int i = 0; i < 14; ++i)
        if (p[i] < '0' || p[i] > '9') return -1;
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    // Reads len digits from position at, as in "07", which becomes 7. The loop above has already
    // proved that all 14 characters are digits.
    auto num = [&](int at, int len) {
        int v = 0;
        for (int i = 0; i < len; ++i) v = v * 10 + (p[at + i] - '0');
        return v;
    };
    tm.tm_year = num(0, 4) - 1900;
    tm.tm_mon = num(4, 2) - 1;
    tm.tm_mday = num(6, 2);
    tm.tm_hour = num(8, 2);
    tm.tm_min = num(10, 2);
    tm.tm_sec = num(12, 2);
    // struct tm counts months from 0, so a month "00" shows up here as -1. The time of day is not
    // checked; timegm carries larger values over into the next unit.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31) return -1;
    *seconds = static_cast<long long>(timegm(&tm));
    return 0;
}

// Decides whether a text may go out as one command. A CR or LF inside would end the line early and
// make the server read the rest as a second command. With max 512 the longest accepted text has
// 509 characters.
bool ftp_command_ok(const char* cmd, size_t max) {
    if (!cmd) return false;
    if (strpbrk(cmd, "\r\n")) return false;
    return strlen(cmd) + 3 <= max;  // "\r\n" and the NUL
}

// ---- construction -------------------------------------------------------

ftplib::ftplib() {
    // OpenSSL writes to the socket without MSG_NOSIGNAL, so a peer that has gone away would
    // otherwise end the process. The setting holds for the whole process, not just for this
    // object.
    signal(SIGPIPE, SIG_IGN);
    OPENSSL_init_ssl(0, nullptr);
    // Zero-filled, so that the fields ClearHandle does not set start out null or empty.
    mp_ftphandle = static_cast<ftphandle*>(calloc(1, sizeof(ftphandle)));
    if (!mp_ftphandle) {
        perror("calloc");
        abort();
    }
    mp_ftphandle->buf = static_cast<char*>(malloc(kBufSize));
    if (!mp_ftphandle->buf) {
        perror("calloc");
        abort();
    }
    mp_ftphandle->ctx = SSL_CTX_new(TLS_client_method());
    // Minimum and maximum together pin TLS 1.2. There the session is complete when the handshake
    // ends, so StartDataTls can offer it on the data connection at once; TLS 1.3 sends its tickets
    // only after the handshake.
    SSL_CTX_set_min_proto_version(mp_ftphandle->ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(mp_ftphandle->ctx, TLS1_2_VERSION);
    // With this mode a certificate that does not verify fails SSL_connect itself. Data connections
    // are made from the same context and follow the same rule.
    SSL_CTX_set_verify(mp_ftphandle->ctx, SSL_VERIFY_PEER, nullptr);
    std::string ca = env_cafile();
    // A file that cannot be loaded is reported but does not stop construction. The context then
    // has no certificates to verify against, so the failure shows up later, in the handshake.
    if (!ca.empty() && SSL_CTX_load_verify_locations(mp_ftphandle->ctx, ca.c_str(), nullptr) != 1)
        fprintf(stderr, "---> ftplib: cannot load trusted certificates %s\n", ca.c_str());
    mp_ftphandle->ssl = SSL_new(mp_ftphandle->ctx);
    mp_authtls = 1;
    // Comes last because it points the read and write positions at the buffer allocated above.
    ClearHandle();
}

// Data handles borrow this object's context and point back at its control handle, so they must be
// closed before the object goes away. The handle block itself is freed last, as the other
// resources are reached through it.
ftplib::~ftplib() {
    // A connection still open here (a failed handshake, an early return) is
    // closed without a word; the orderly end is Quit.
    if (mp_ftphandle->handle > 0) close(mp_ftphandle->handle);
    if (mp_ftphandle->ssl) SSL_free(mp_ftphandle->ssl);  // frees the attached BIO too
    SSL_CTX_free(mp_ftphandle->ctx);
    free(mp_ftphandle->buf);
    free(mp_ftphandle);
}

// Puts the connection state and the callbacks back to their defaults, with passive mode on. It
// leaves the buffer, the TLS objects and the response alone and closes no socket; a handle of 0
// merely marks "not connected".
void ftplib::ClearHandle() {
    ftphandle* h = mp_ftphandle;
    h->dir = 0;
    h->ctrl = nullptr;
    h->cmode = pasv;
    h->idlecb = nullptr;
    h->idletime.tv_sec = h->idletime.tv_usec = 0;
    h->cbarg = nullptr;
    h->xfered = 0;
    h->xfered1 = 0;
    h->cbbytes = 0;
    h->tlsctrl = 0;
    h->tlsdata = 0;
    h->certcb = nullptr;
    h->offset = 0;
    h->handle = 0;
    h->logcb = nullptr;
    h->xfercb = nullptr;
    h->correctpasv = false;
    h->cavail = 0;
    h->cleft = kBufSize;
    h->cget = h->cput = h->buf;
}

// Points into the control handle: the text changes with the next command and is gone with the
// object, so a caller that needs it longer must copy it.
char* ftplib::LastResponse() { return mp_ftphandle->response; }

// ---- low-level I/O ------------------------------------------------------

int ftplib::RawSend(ftphandle* h, const char* buf, int len) {
    // Repeats until all bytes are out. If a plain socket fails after part of the data, that part
    // is returned and not -1: of 65536 bytes with 40000 sent, the caller gets 40000 and can go on
    // with the remaining 25536. -1 means that nothing was sent in this call.
    int done = 0;
    while (done < len) {
        int n;
        if (h->tlsctrl && h->dir == 0)
            n = SSL_write(h->ssl, buf + done, len - done);
        else if (h->tlsdata)
            n = SSL_write(h->ssl, buf + done, len - done);
        else
            n = static_cast<int>(send(h->handle, buf + done, len - done, MSG_NOSIGNAL));
        if (n <= 0) {
            // Only a plain send reports an interruption through errno in a way that can be relied
            // on, so a failed SSL_write is not repeated here.
            if (n < 0 && errno == EINTR && !(h->tlsctrl || h->tlsdata)) continue;
            return done > 0 ? done : -1;
        }
        done += n;
    }
    return done;
}

// Makes one successful read of at most len bytes, which may be fewer than asked for. 0 is the end
// of the stream. The direction picks the flag to look at: on the control handle tlsdata only says
// how new data connections are to be opened, not how this one is read.
int ftplib::RawRecv(ftphandle* h, char* buf, int len) {
    for (;;) {
        int n;
        if ((h->dir == 0 && h->tlsctrl) || (h->dir != 0 && h->tlsdata))
            n = SSL_read(h->ssl, buf, len);
        else
            n = static_cast<int>(recv(h->handle, buf, len, 0));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// Waits until the handle can be read or, for an upload, written, and calls the idle callback after
// each idle period. Without a callback it returns 1 at once, and the socket's own timeout limits
// the call that follows. A 0 means the callback asked to stop or poll failed.
int ftplib::socket_wait(ftphandle* ctl) {
    if (!ctl->idlecb) return 1;
    for (;;) {
        struct pollfd pfd;
        pfd.fd = ctl->handle;
        pfd.events = ctl->dir == 2 ? POLLOUT : POLLIN;
        pfd.revents = 0;
        // 1 second and 500000 microseconds make 1500 ms. An idle time of 0 becomes -1, so poll
        // waits without limit and the callback is not reached.
        int ms = static_cast<int>(ctl->idletime.tv_sec * 1000 + ctl->idletime.tv_usec / 1000);
        int rv = poll(&pfd, 1, ms > 0 ? ms : -1);
        if (rv < 0) {
            if (errno == EINTR) continue;
            // The error text belongs on the control handle, since LastResponse reads it there; a
            // data handle not tied to one keeps it itself.
            ftphandle* c = ctl->ctrl ? ctl->ctrl : ctl;
            snprintf(c->response, sizeof(c->response), "%s", strerror(errno));
            return 0;
        }
        if (rv > 0) return 1;
        if (!ctl->idlecb(ctl->cbarg)) return 0;
    }
}

// Reads a line into buf (at most max-1 characters and a NUL).  On a control
// connection (wholeLine) the rest of an over-long line is read and dropped,
// so the next reply starts at a line start.  Returns the characters stored,
// or -1 when the connection failed or closed before anything arrived.
int ftplib::readline(char* buf, int max, ftphandle* ctl, bool wholeLine) {
    if (max <= 0) return 0;
    int stored = 0;
    bool anything = false;
    bool dropping = false;
    for (;;) {
        if (ctl->cavail > 0) {
            // take is the number of buffered bytes that belong to this line, the newline included,
            // or everything buffered when no newline has arrived yet.
            char* nl = static_cast<char*>(memchr(ctl->cget, '\n', ctl->cavail));
            int take = nl ? static_cast<int>(nl - ctl->cget) + 1 : ctl->cavail;
            anything = true;
            // One place is held back for the NUL.
            int room = max - 1 - stored;
            int copy = dropping ? 0 : (take < room ? take : room);
            memcpy(buf + stored, ctl->cget, copy);
            stored += copy;
            // Line-mode data loses nothing: what does not fit stays buffered for the next call.
            // With max 5, "abcdefg" comes back as "abcd", and "efg" follows.
            if (!wholeLine) {
                ctl->cget += copy;
                ctl->cavail -= copy;
                if (nl && copy == take) break;
                if (stored == max - 1) break;
                if (copy < take) break;
            } else {
                // Here the position moves past all of take even when only part of it was copied;
                // that is how the tail of an over-long reply disappears.
                ctl->cget += take;
                ctl->cavail -= take;
                if (copy < take) dropping = true;
                if (nl) break;
            }
        }
        if (ctl->cavail == 0) {
            // The buffer is empty at this point, so both positions can go back to its start and
            // the next read may fill all of it.
            ctl->cget = ctl->cput = ctl->buf;
            if (ctl->dir == 0 && !socket_wait(ctl)) return -1;
            int n = RawRecv(ctl, ctl->buf, kBufSize);
            // An end of stream counts as an error only when nothing came before it. After some
            // data, the break below returns an unfinished last line as it is.
            if (n < 0 || (n == 0 && !anything)) {
                if (n < 0) perror("read");
                buf[stored] = '\0';
                return stored > 0 ? stored : -1;
            }
            if (n == 0) break;
            // The log callback gets the bytes as they arrive from the socket, so one call may
            // carry several lines or part of one.
            if (ctl->dir == 0 && ctl->logcb) {
                std::string chunk(ctl->buf, n);
                ctl->logcb(chunk.c_str(), ctl->cbarg, true);
            }
            ctl->cavail = n;
            ctl->cput = ctl->buf + n;
        }
    }
    // "\r\n" at the end becomes "\n".
    if (stored >= 2 && buf[stored - 1] == '\n' && buf[stored - 2] == '\r') {
        // "ab\\r\\n" is stored as four characters and leaves as three, so callers meet a single
        // kind of line end.
        buf[stored - 2] = '\n';
        --stored;
    }
    buf[stored] = '\0';
    return stored;
}

// Sends text with line ends in network form: a '\\n' without a '\\r' before it gets one, so
// "a\\nb" goes out as four bytes. The result is the length given, not the number of bytes on the
// wire, which keeps the caller's count in step with the local data.
int ftplib::writeline(const char* buf, int len, ftphandle* nData) {
    if (nData->dir != 2) return -1;
    char* nbp = nData->buf;
    int nb = 0;
    char lc = 0;
    // Sends what the buffer holds; which names the place for the message.
    auto flush = [&](int which) {
        // A partial write counts as a failure, because the result could not tell the caller which
        // input bytes had gone out.
        int w = RawSend(nData, nbp, nb);
        if (w != nb) {
            printf("write(%d) returned %d, errno = %d\n", which, w, errno);
            return false;
        }
        nb = 0;
        return true;
    };
    for (int x = 0; x < len; ++x) {
        if (buf[x] == '\n' && lc != '\r') {
            if (nb == kBufSize && !flush(1)) return -1;
            nbp[nb++] = '\r';
        }
        // Room is checked before each stored byte, not once per character, since a newline can
        // take two places.
        if (nb == kBufSize && !flush(2)) return -1;
        nbp[nb++] = lc = buf[x];
    }
    if (nb && !flush(3)) return -1;
    return len;
}

// Writes one command line.  Refused (0) without a connection, on a data
// handle, when it holds CR or LF, or when it does not fit 512 bytes.
int ftplib::WriteCmd(const char* cmd, ftphandle* nControl) {
    if (nControl->handle == 0 || nControl->dir != 0) return 0;
    if (!ftp_command_ok(cmd, kCmdMax)) {
        // Replaces the older reply, so that a caller testing the code afterwards, as Mkdir does
        // for 550, does not take a stale reply for the answer to this command.
        set_response(nControl, "command refused: line end or too long\n");
        return 0;
    }
    char line[kCmdMax];
    // The check above guarantees that this fits, so len is the true length and at most 511.
    int len = snprintf(line, sizeof(line), "%s\r\n", cmd);
    if (nControl->logcb) {
        // The password never reaches a log.
        nControl->logcb(strncmp(cmd, "PASS ", 5) == 0 ? "PASS ****" : cmd, nControl->cbarg, false);
    }
    if (RawSend(nControl, line, len) != len) {
        perror("write");
        return 0;
    }
    return 1;
}

// Sends a command and waits for its reply. expresp is the first digit wanted: '1' for a transfer
// about to start, '2' for done, '3' for more input needed. A 0 can mean a refused command, a
// broken connection or another reply code; the response tells more in the last case.
int ftplib::FtpSendCmd(const char* cmd, char expresp, ftphandle* nControl) {
    if (!WriteCmd(cmd, nControl)) return 0;
    return readresp(expresp, nControl);
}

// Reads one complete reply and compares only its first digit with c. Any code of the 200 range
// therefore satisfies '2'; FtpXfer checks for 226 by itself.
int ftplib::readresp(char c, ftphandle* nControl) {
    if (readline(nControl->response, sizeof(nControl->response), nControl, true) == -1) {
        perror("Control socket read failed");
        return 0;
    }
    // A dash after the code opens a reply of several lines. For "211-" the loop reads on until a
    // line starts with "211 ", so lines in between may hold anything. Only that last line stays in
    // the response.
    if (strlen(nControl->response) >= 4 && nControl->response[3] == '-') {
        char match[5];
        memcpy(match, nControl->response, 3);
        match[3] = ' ';
        match[4] = '\0';
        do {
            if (readline(nControl->response, sizeof(nControl->response), nControl, true) == -1) {
                perror("Control socket read failed");
                return 0;
            }
        } while (strncmp(nControl->response, match, 4) != 0);
    }
    return nControl->response[0] == c;
}

// ---- connection ---------------------------------------------------------

int ftplib::Connect(const char* host) {
    // Expects no open connection, since handle is set to 0 here without a close. Connection state
    // from an earlier use is wiped, while callbacks and the data mode stay. tlsdata goes too, so
    // SetDataEncryption is needed again after each Connect.
    ftphandle* h = mp_ftphandle;
    h->dir = 0;
    h->ctrl = nullptr;
    h->xfered = h->xfered1 = 0;
    h->tlsctrl = h->tlsdata = 0;
    h->offset = 0;
    h->handle = 0;
    h->cavail = 0;
    h->cget = h->cput = h->buf;
    SSL_clear(h->ssl);

    std::string hostpart = host ? host : "";
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    // Splits "host:2121" at the first colon. The part behind it may also be a service name; with
    // no colon the port of the "ftp" service is used, or 21 if the system does not list it.
    size_t colon = hostpart.find(':');
    if (colon != std::string::npos) {
        std::string p = hostpart.substr(colon + 1);
        hostpart.resize(colon);
        bool digits = !p.empty() && p.find_first_not_of("0123456789") == std::string::npos;
        if (digits) {
            long v = strtol(p.c_str(), nullptr, 10);
            // A number too long for strtol comes back as LONG_MAX and is refused here as well.
            if (v <= 0 || v > 65535) {
                set_response(h, "bad port\n");
                return 0;
            }
            sin.sin_port = htons(static_cast<uint16_t>(v));
        } else {
            struct servent* se = getservbyname(p.c_str(), "tcp");
            if (!se) {
                perror("getservbyname");
                return 0;
            }
            // getservbyname already gives the port in network byte order, so there is no htons as
            // in the branch above.
            sin.sin_port = static_cast<in_port_t>(se->s_port);
        }
    } else {
        struct servent* se = getservbyname("ftp", "tcp");
        sin.sin_port = se ? static_cast<in_port_t>(se->s_port) : htons(21);
    }
    // A numeric address is taken as it is; the slower name lookup runs only for other text and
    // asks for IPv4 alone.
    if (inet_pton(AF_INET, hostpart.c_str(), &sin.sin_addr) != 1) {
        struct addrinfo hints, *res = nullptr;
        memset(&hints, 0, sizeof(hints));
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(hostpart.c_str(), nullptr, &hints, &res) != 0 || !res) {
            perror("gethostbyname");
            return 0;
        }
        sin.sin_addr = reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }
    int s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s < 0) {
        perror("socket");
        return 0;
    }
    int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0) {
        perror("setsockopt");
        close(s);
        return 0;
    }
    if (connect(s, reinterpret_cast<struct sockaddr*>(&sin), sizeof(sin)) < 0) {
        perror("connect");
        set_response(h, "%s\n", strerror(errno));
        close(s);
        return 0;
    }
    // Set on the socket itself, so the limit also covers the TLS handshake and every later reply.
    // The connect above is not covered by it.
    set_timeout(s, SO_RCVTIMEO, kControlTimeoutS * 1000);
    set_timeout(s, SO_SNDTIMEO, kControlTimeoutS * 1000);
    // Must be stored before the greeting is read, because readresp finds the socket through the
    // handle. If the greeting is not a 2xx, the handle goes back to 0 and the object counts as
    // unconnected.
    h->handle = s;
    if (readresp('2', h) == 0) {
        close(s);
        h->handle = 0;
        return 0;
    }
    return 1;
}

namespace {
// The numeric address of a connected socket's peer; "" when there is none.
std::string peer_address(int sock) {
    // Large enough for either address family. A family other than the two below leaves the text
    // empty.
    struct sockaddr_storage ss;
    socklen_t len = sizeof(ss);
    char text[INET6_ADDRSTRLEN] = "";
    if (getpeername(sock, reinterpret_cast<struct sockaddr*>(&ss), &len) != 0) return "";
    if (ss.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(&ss)->sin_addr, text, sizeof(text));
    else if (ss.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<struct sockaddr_in6*>(&ss)->sin6_addr, text, sizeof(text));
    return text;
}
}  // namespace

// Switches the control connection to TLS. The AUTH command and its reply still go in clear, then
// the handshake runs, and only after it does tlsctrl route the traffic through OpenSSL. It belongs
// between Connect and Login, so that the password goes out encrypted.
int ftplib::NegotiateEncryption() {
    ftphandle* h = mp_ftphandle;
    if (!FtpSendCmd("AUTH TLS", '2', h)) {
        // Codes such as 500, 502 or 504 say that the server does not know or accept the command;
        // mp_authtls records that, as opposed to other failures.
        if (strncmp(h->response, "50", 2) == 0) mp_authtls = 0;
        return 0;
    }
    // BIO_NOCLOSE keeps the socket ours: freeing the SSL object does not close it, Quit or the
    // destructor does. The one BIO serves both reading and writing.
    h->sbio = BIO_new_socket(h->handle, BIO_NOCLOSE);
    SSL_set_bio(h->ssl, h->sbio, h->sbio);
    if (SSL_connect(h->ssl) != 1) {
        unsigned long e = ERR_get_error();
        char err[256];
        ERR_error_string_n(e, err, sizeof(err));
        // A failed certificate check has a clearer reason than the general handshake error, so
        // that text is preferred when there is one.
        long v = SSL_get_verify_result(h->ssl);
        if (v != X509_V_OK)
            set_response(h, "TLS handshake failed: %s\n", X509_verify_cert_error_string(v));
        else
            set_response(h, "TLS handshake failed: %s\n", err);
        fprintf(stderr, "---> ftplib: %s", h->response);
        // OpenSSL's error queue belongs to the thread; entries left behind could be taken for the
        // cause of a later, unrelated failure.
        ERR_clear_error();
        return 0;
    }
    // Set before the certificate checks, because the server speaks TLS from here on. A Quit after
    // a refused certificate must be encrypted too.
    h->tlsctrl = 1;
    // A certificate of the trusted CA issued for another address is not the
    // box's: where it names addresses, the one connected to must be there.
    {
        X509* cert = SSL_get1_peer_certificate(h->ssl);
        std::string peer = peer_address(h->handle);
        bool named = zuskt_cert_names_address(cert, peer.c_str()) == 1;
        if (cert) X509_free(cert);
        if (!named) {
            set_response(h, "server certificate names other addresses than %s\n", peer.c_str());
            fprintf(stderr, "---> ftplib: %s", h->response);
            return 0;
        }
    }
    // The callback sees the certificate only during the call: the reference is released right
    // after, so one that keeps it must take its own.
    if (h->certcb) {
        X509* cert = SSL_get1_peer_certificate(h->ssl);
        bool ok = cert && h->certcb(h->cbarg, cert);
        if (cert) X509_free(cert);
        if (!ok) {
            set_response(h, "server certificate refused\n");
            return 0;
        }
    }
    return 1;
}

// Sends USER and, when the server asks for it with a 3xx reply, PASS. Null, over-long or
// multi-line values are refused before anything is sent.
int ftplib::Login(const char* user, const char* pass) {
    ftphandle* h = mp_ftphandle;
    if (!user || !pass) return 0;
    // "USER " / "PASS " with the line end and the NUL fit 64 bytes.
    if (strlen(user) > 56 || strlen(pass) > 56) return 0;
    if (strpbrk(user, "\r\n") || strpbrk(pass, "\r\n")) return 0;
    char cmd[64];
    snprintf(cmd, sizeof(cmd), "USER %s", user);
    if (!FtpSendCmd(cmd, '3', h)) {
        // A 2xx reply to USER means that the server wants no password, which counts as logged in.
        return h->response[0] == '2' ? 1 : 0;
    }
    snprintf(cmd, sizeof(cmd), "PASS %s", pass);
    int rv = FtpSendCmd(cmd, '2', h);
    // An ordinary memset of a buffer that is not read again may be optimised away; OPENSSL_cleanse
    // is made so that it is not.
    OPENSSL_cleanse(cmd, sizeof(cmd));
    return rv;
}

int ftplib::Quit() {
    ftphandle* h = mp_ftphandle;
    if (h->dir != 0) return 0;
    // With mp_hold set the connection stays open and logged in. FtpXfer ends with a call to Quit,
    // so this is what lets a connection outlive a transfer.
    if (mp_hold) return h->handle != 0 ? 1 : 0;
    if (h->handle == 0) {
        set_response(h, "error: no anwser from server\n");
        return 0;
    }
    // The result only tells whether the server answered with 2xx. The socket is closed and the
    // handle cleared in either case.
    int rv = FtpSendCmd("QUIT", '2', h);
    if (h->tlsctrl) SSL_shutdown(h->ssl);
    close(h->handle);
    h->handle = 0;
    h->tlsctrl = 0;
    return rv;
}

// ---- simple commands ----------------------------------------------------

namespace {
// The text after a reply's code and its separator; "" for a reply line of
// fewer than four characters (past its NUL lie the bytes of older replies).
const char* reply_text(const ftphandle* h) { return strnlen(h->response, 4) == 4 ? h->response + 4 : ""; }

// "VERB arg" if it fits, else empty (so the command is refused).
std::string cmd_with(const char* verb, const char* arg) {
    if (!arg) return std::string();
    std::string c = std::string(verb) + " " + arg;
    return c;
}
}  // namespace

// Copies the first word after the code: "215 UNIX Type: L8" gives "UNIX". A longer word is cut so
// that it fits max with its NUL.
int ftplib::SysType(char* buf, int max) {
    if (!buf || max <= 0 || !FtpSendCmd("SYST", '2', mp_ftphandle)) return 0;
    const char* s = reply_text(mp_ftphandle);
    int l = 0;
    while (l < max - 1 && s[l] && s[l] != ' ' && s[l] != '\n') {
        buf[l] = s[l];
        ++l;
    }
    buf[l] = '\0';
    return 1;
}

// Takes the text between the first two quotes of the reply, cut to max; a reply without a quote is
// a failure.
int ftplib::Pwd(char* path, int max) {
    if (!path || max <= 0 || !FtpSendCmd("PWD", '2', mp_ftphandle)) return 0;
    const char* s = strchr(mp_ftphandle->response, '"');
    if (!s) return 0;
    ++s;
    int l = 0;
    while (l < max - 1 && s[l] && s[l] != '"') {
        path[l] = s[l];
        ++l;
    }
    path[l] = '\0';
    return 1;
}

int ftplib::Chdir(const char* path) { return FtpSendCmd(cmd_with("CWD", path).c_str(), '2', mp_ftphandle); }
int ftplib::Cdup() { return FtpSendCmd("CDUP", '2', mp_ftphandle); }
int ftplib::Rmdir(const char* path) { return FtpSendCmd(cmd_with("RMD", path).c_str(), '2', mp_ftphandle); }
int ftplib::Delete(const char* path) { return FtpSendCmd(cmd_with("DELE", path).c_str(), '2', mp_ftphandle); }
int ftplib::Site(const char* cmd) { return FtpSendCmd(cmd_with("SITE", cmd).c_str(), '2', mp_ftphandle); }

int ftplib::Mkdir(const char* path) {
    if (!path) return 0;
    std::string c = cmd_with("MKD", path);
    if (FtpSendCmd(c.c_str(), '2', mp_ftphandle)) return 1;
    // An existing folder is answered 550; that counts as success.  A refusal
    // before sending leaves no "550" in the response.
    return strncmp(mp_ftphandle->response, "550", 3) == 0 ? 1 : 0;
}

// The second command is checked before the first is sent. After RNFR the server expects RNTO, so a
// target name refused only then would leave the rename half done.
int ftplib::Rename(const char* src, const char* dst) {
    if (!src || !dst) return 0;
    std::string to = cmd_with("RNTO", dst);
    if (!ftp_command_ok(to.c_str(), kCmdMax)) return 0;
    if (!FtpSendCmd(cmd_with("RNFR", src).c_str(), '3', mp_ftphandle)) return 0;
    return FtpSendCmd(to.c_str(), '2', mp_ftphandle);
}

// The limit is the 509 characters that fit a command line. Only a 2xx reply counts as success, so
// a command that the server answers with 1xx or 3xx gives 0.
int ftplib::Raw(const char* cmd) {
    if (!cmd || strlen(cmd) > 509) return 0;
    return FtpSendCmd(cmd, '2', mp_ftphandle);
}

// Stores the text behind the code, its line end included. ftp_parse_mdtm expects the code in
// front, so it works on the full response and not on this text.
int ftplib::ModDate(const char* path, char* dt, int max) {
    if (!dt || max <= 0) return 0;
    if (!FtpSendCmd(cmd_with("MDTM", path).c_str(), '2', mp_ftphandle)) return 0;
    snprintf(dt, max, "%s", reply_text(mp_ftphandle));
    return 1;
}

// The type goes first because a server may report a different size for text than for binary. The
// value of mode is itself the letter sent.
int ftplib::Size(const char* path, unsigned long long* size, transfermode mode) {
    if (!size) return 0;
    char t[8];
    snprintf(t, sizeof(t), "TYPE %c", static_cast<char>(mode));
    if (!FtpSendCmd(t, '2', mp_ftphandle)) return 0;
    if (!FtpSendCmd(cmd_with("SIZE", path).c_str(), '2', mp_ftphandle)) return 0;
    return ftp_parse_size(mp_ftphandle->response, size) == 0 ? 1 : 0;
}

void ftplib::SetConnmode(connmode mode) { mp_ftphandle->cmode = mode; }

// Sets whether later data connections use TLS. It needs an encrypted control connection, and PBSZ
// has to come before PROT. The flag changes only once the server has agreed, so both sides stay in
// step.
int ftplib::SetDataEncryption(dataencryption enc) {
    if (!mp_ftphandle->tlsctrl) return 0;
    if (enc != unencrypted && enc != secure) return 0;
    if (!FtpSendCmd("PBSZ 0", '2', mp_ftphandle)) return 0;
    if (enc == unencrypted) {
        if (!FtpSendCmd("PROT C", '2', mp_ftphandle)) return 0;
        mp_ftphandle->tlsdata = 0;
    } else {
        if (!FtpSendCmd("PROT P", '2', mp_ftphandle)) return 0;
        mp_ftphandle->tlsdata = 1;
    }
    return 1;
}

// One argument shared by the log, idle, transfer and certificate callbacks. A data handle copies
// it when it is made, so a change does not reach a transfer already open.
void ftplib::SetCallbackArg(void* arg) { mp_ftphandle->cbarg = arg; }
// With 0 the transfer callback is not called at all, even when one is set.
void ftplib::SetCallbackBytes(uint32_t bytes) { mp_ftphandle->cbbytes = bytes; }
void ftplib::SetCallbackCertFunction(FtpCallbackCert cb) { mp_ftphandle->certcb = cb; }
void ftplib::SetCallbackIdleFunction(FtpCallbackIdle cb) { mp_ftphandle->idlecb = cb; }
void ftplib::SetCallbackLogFunction(FtpCallbackLog cb) { mp_ftphandle->logcb = cb; }
void ftplib::SetCallbackXferFunction(FtpCallbackXfer cb) { mp_ftphandle->xfercb = cb; }
// 1500 ms becomes 1 second and 500000 microseconds. With 0 a data handle gets no idle callback.
void ftplib::SetCallbackIdletime(int ms) {
    mp_ftphandle->idletime.tv_sec = ms / 1000;
    mp_ftphandle->idletime.tv_usec = (ms % 1000) * 1000;
}

// ---- data connections ---------------------------------------------------

void ftplib::sprint_rest(char* buf, uint64_t offset) {
    // Callers pass at least 64 bytes. The longest result, "REST " with 20 digits and the NUL,
    // takes 26.
    snprintf(buf, 64, "REST %" PRIu64, offset);
}

int ftplib::CorrectPasvResponse(unsigned char* addr) {
    struct sockaddr_in peer;
    socklen_t len = sizeof(peer);
    if (getpeername(mp_ftphandle->handle, reinterpret_cast<struct sockaddr*>(&peer), &len) < 0) {
        perror("getpeername");
        return 0;
    }
    // These bytes are in network order, the same order as the numbers of a PASV reply, so the
    // caller can compare both with memcmp.
    memcpy(addr, &peer.sin_addr, 4);
    return 1;
}

// Makes the handle for one data connection from the settings of its control handle. Only ascii
// gets a buffer, and whether there is one later decides between line mode and raw blocks. The
// context is borrowed. On failure the socket remains the caller's to close.
ftphandle* ftplib::NewDataHandle(ftphandle* nControl, int sock, int dir, transfermode mode) {
    ftphandle* d = static_cast<ftphandle*>(calloc(1, sizeof(ftphandle)));
    if (!d) {
        perror("calloc");
        return nullptr;
    }
    if (mode == ascii) {
        d->buf = static_cast<char*>(malloc(kBufSize));
        if (!d->buf) {
            perror("calloc");
            free(d);
            return nullptr;
        }
        d->cget = d->cput = d->buf;
        d->cleft = kBufSize;
    }
    d->handle = sock;
    d->dir = dir;
    d->ctrl = nControl;
    d->cmode = nControl->cmode;
    d->idletime = nControl->idletime;
    d->cbarg = nControl->cbarg;
    d->cbbytes = nControl->cbbytes;
    d->ctx = nControl->ctx;
    // Without an idle time there is no callback to copy, so socket_wait returns at once and the
    // socket timeout governs.
    if (d->idletime.tv_sec || d->idletime.tv_usec) d->idlecb = nControl->idlecb;
    if (d->cbbytes) d->xfercb = nControl->xfercb;
    return d;
}

// Returns 1 without doing anything when data goes in clear. On failure the SSL object stays in the
// handle, so that the caller can free it with the rest.
int ftplib::StartDataTls(ftphandle* nData, ftphandle* nControl) {
    if (!nControl->tlsdata) return 1;
    nData->ssl = SSL_new(nControl->ctx);
    nData->sbio = BIO_new_socket(nData->handle, BIO_NOCLOSE);
    SSL_set_bio(nData->ssl, nData->sbio, nData->sbio);
    // Servers expect the control session to be resumed on the data channel.
    SSL_SESSION* sess = SSL_get1_session(nControl->ssl);
    if (sess) {
        // SSL_set_session takes its own reference, so the one from SSL_get1_session has to be
        // released here.
        SSL_set_session(nData->ssl, sess);
        SSL_SESSION_free(sess);
    }
    if (SSL_connect(nData->ssl) != 1) {
        set_response(nControl, "TLS handshake on the data connection failed\n");
        ERR_clear_error();
        return 0;
    }
    nData->tlsdata = 1;
    return 1;
}

namespace {
// A TCP socket for a data connection (SO_REUSEADDR, SO_LINGER off); -1 on failure.
int new_data_socket() {
    int s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s < 0) {
        perror("socket");
        return -1;
    }
    int on = 1;
    // With lingering off, close returns at once and the system still delivers queued data in the
    // background, so the tail of an upload is not cut.
    struct linger lng = {0, 0};
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0 ||
        setsockopt(s, SOL_SOCKET, SO_LINGER, &lng, sizeof(lng)) < 0) {
        perror("setsockopt");
        close(s);
        return -1;
    }
    return s;
}
}  // namespace

// Only a control handle, with direction 0, may open a data connection; direction 1 receives and 2
// sends. It returns 0 before anything has been sent to the server.
int ftplib::DataOpenAllowed(ftphandle* nControl, transfermode mode, int dir) {
    if (nControl->dir != 0) return 0;
    if (dir != 1 && dir != 2) {
        set_response(nControl, "Invalid direction %d\n", dir);
        return 0;
    }
    if (mode != ascii && mode != image) {
        set_response(nControl, "Invalid mode %c\n", mode);
        return 0;
    }
    return 1;
}

// REST with the resume offset, when there is one (expects 3).
int ftplib::SendRest(ftphandle* nControl) {
    // Belongs directly before RETR or STOR, since the restart point applies to the transfer
    // command that follows. Offset 0 needs no REST and counts as success.
    if (nControl->offset == 0) return 1;
    char rest[64];
    sprint_rest(rest, nControl->offset);
    return FtpSendCmd(rest, '3', nControl);
}

int ftplib::FtpOpenPasv(ftphandle* nControl, ftphandle** nData, transfermode mode, int dir,
                        const char* cmd) {
    if (!DataOpenAllowed(nControl, mode, dir)) return -1;
    if (!FtpSendCmd("PASV", '2', nControl)) return -1;
    unsigned char addr[4];
    unsigned short port;
    if (ftp_parse_pasv(nControl->response, addr, &port) != 0) {
        set_response(nControl, "bad PASV reply\n");
        return -1;
    }
    // The data connection always goes to the control connection's peer: a
    // PASV reply must not send our connection to another host.
    unsigned char peer[4];
    // The named address is used for the comparison and the message alone; only the port is taken
    // from the reply.
    if (!CorrectPasvResponse(peer)) return -1;
    if (memcmp(peer, addr, 4) != 0)
        fprintf(stderr, "---> ftplib: PASV named %u.%u.%u.%u, using the server's address\n", addr[0],
                addr[1], addr[2], addr[3]);
    if (!SendRest(nControl)) return -1;
    int s = new_data_socket();
    if (s < 0) return -1;
    // The command is only written here and its reply is read after the connect, because a server
    // may hold back its 1xx until the data connection stands. Waiting for the reply first could
    // then block both sides.
    if (!WriteCmd(cmd, nControl)) {
        close(s);
        return -1;
    }
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    memcpy(&sin.sin_addr, peer, 4);
    sin.sin_port = htons(port);
    if (connect(s, reinterpret_cast<struct sockaddr*>(&sin), sizeof(sin)) < 0) {
        perror("connect");
        close(s);
        return -1;
    }
    if (!readresp('1', nControl)) {
        close(s);
        return -1;
    }
    ftphandle* d = NewDataHandle(nControl, s, dir, mode);
    if (!d) {
        close(s);
        return -1;
    }
    // TLS starts after the 1xx reply, when the server has accepted the transfer. Freeing the SSL
    // object does not close the socket, so the error path closes it separately.
    if (!StartDataTls(d, nControl)) {
        if (d->ssl) SSL_free(d->ssl);
        free(d->buf);
        free(d);
        close(s);
        return -1;
    }
    *nData = d;
    return 1;
}

// Active mode: we listen, and the server connects to us. The address is that of our end of the
// control connection, so it belongs to an interface the server can reach.
int ftplib::FtpOpenPort(ftphandle* nControl, ftphandle** nData, transfermode mode, int dir,
                        const char* cmd) {
    if (!DataOpenAllowed(nControl, mode, dir)) return -1;
    struct sockaddr_in sin;
    socklen_t l = sizeof(sin);
    if (getsockname(nControl->handle, reinterpret_cast<struct sockaddr*>(&sin), &l) < 0) {
        perror("getsockname");
        return -1;
    }
    int s = new_data_socket();
    if (s < 0) return -1;
    // Port 0 lets the system choose a free one; the second getsockname below finds out which.
    sin.sin_port = 0;
    if (bind(s, reinterpret_cast<struct sockaddr*>(&sin), sizeof(sin)) < 0) {
        perror("bind");
        close(s);
        return -1;
    }
    if (listen(s, 1) < 0) {
        perror("listen");
        close(s);
        return -1;
    }
    l = sizeof(sin);
    if (getsockname(s, reinterpret_cast<struct sockaddr*>(&sin), &l) < 0) {
        perror("getsockname");
        close(s);
        return -1;
    }
    // Both fields are in network order, so their bytes can be printed as they lie: port 1025 gives
    // 4,1.
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&sin.sin_addr);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&sin.sin_port);
    char portCmd[64];
    snprintf(portCmd, sizeof(portCmd), "PORT %hhu,%hhu,%hhu,%hhu,%hhu,%hhu", a[0], a[1], a[2], a[3],
             p[0], p[1]);
    if (!FtpSendCmd(portCmd, '2', nControl)) {
        close(s);
        return -1;
    }
    if (!SendRest(nControl)) {
        close(s);
        return -1;
    }
    ftphandle* d = NewDataHandle(nControl, s, dir, mode);
    if (!d) {
        close(s);
        return -1;
    }
    // Until a connection is accepted there is no transfer whose final reply could be read, and
    // FtpClose reads one only when ctrl is set. FtpAcceptConnection fills it in.
    d->ctrl = nullptr;
    if (!FtpSendCmd(cmd, '1', nControl)) {
        free(d->buf);
        free(d);
        close(s);
        return -1;
    }
    *nData = d;
    return 1;
}

// Waits up to 30 seconds for the server to connect, watching the control connection as well, since
// a server that cannot connect reports it there. On success the accepted socket takes the place of
// the listening one in the handle.
int ftplib::FtpAcceptConnection(ftphandle* nData, ftphandle* nControl) {
    struct pollfd pfd[2];
    pfd[0].fd = nData->handle;
    pfd[0].events = POLLIN;
    pfd[1].fd = nControl->handle;
    pfd[1].events = POLLIN;
    pfd[0].revents = pfd[1].revents = 0;
    int rv;
    do {
        rv = poll(pfd, 2, 30000);
    } while (rv < 0 && errno == EINTR);
    if (rv < 0) {
        set_response(nControl, "%s", strerror(errno));
        close(nData->handle);
        return 0;
    }
    if (rv == 0) {
        set_response(nControl, "timed out waiting for connection");
        close(nData->handle);
        return 0;
    }
    if (pfd[0].revents & POLLIN) {
        struct sockaddr_in from, peer;
        socklen_t fl = sizeof(from), pl = sizeof(peer);
        int s = accept(nData->handle, reinterpret_cast<struct sockaddr*>(&from), &fl);
        // One connection is all a transfer needs, so listening ends here whether accept worked or
        // not.
        close(nData->handle);
        nData->handle = 0;
        if (s < 0) {
            perror("accept");
            return 0;
        }
        // Only the server itself may open our data connection.
        if (getpeername(nControl->handle, reinterpret_cast<struct sockaddr*>(&peer), &pl) < 0 ||
            peer.sin_addr.s_addr != from.sin_addr.s_addr) {
            set_response(nControl, "data connection from another host refused\n");
            close(s);
            return 0;
        }
        nData->handle = s;
        nData->ctrl = nControl;
        return StartDataTls(nData, nControl);
    }
    close(nData->handle);
    nData->handle = 0;
    // The control connection spoke and no data connection came. Reading the reply leaves its
    // reason in the response and keeps the next command from meeting it; the result is a failure
    // whatever the code.
    readresp('2', nControl);
    return 0;
}

// Sets the type, builds the transfer command and opens the data connection in the current mode.
// Listings may go without a path, file transfers may not. On success *nData belongs to the caller
// and must go through FtpClose.
int ftplib::FtpAccess(const char* path, accesstype type, transfermode mode, ftphandle* nControl,
                      ftphandle** nData) {
    if ((!path || !*path) && (type == fileread || type == filewrite || type == filereadappend ||
                              type == filewriteappend)) {
        set_response(nControl, "Missing path argument for file transfer\n");
        return 0;
    }
    char t[8];
    snprintf(t, sizeof(t), "TYPE %c", static_cast<char>(mode));
    if (!FtpSendCmd(t, '2', nControl)) return 0;
    const char* verb;
    int ddir;
    // The resuming types use the same verbs as the plain ones; the difference on the wire is the
    // REST that SendRest adds for an offset above 0.
    switch (type) {
    case ftplib::dir: verb = "NLST"; ddir = 1; break;
    case dirverbose: verb = "LIST -aL"; ddir = 1; break;
    case fileread:
    case filereadappend: verb = "RETR"; ddir = 1; break;
    case filewrite:
    case filewriteappend: verb = "STOR"; ddir = 2; break;
    default:
        set_response(nControl, "Invalid open type %d\n", static_cast<int>(type));
        return 0;
    }
    std::string cmd = verb;
    if (path && *path) cmd += std::string(" ") + path;
    // Checked before PASV or PORT, so that no data port is opened for a command that cannot be
    // sent.
    if (!ftp_command_ok(cmd.c_str(), kCmdMax)) {
        set_response(nControl, "command refused: line end or too long\n");
        return 0;
    }
    if (nControl->cmode == pasv) {
        if (FtpOpenPasv(nControl, nData, mode, ddir, cmd.c_str()) == -1) return 0;
    } else {
        if (FtpOpenPort(nControl, nData, mode, ddir, cmd.c_str()) == -1) return 0;
        if (!FtpAcceptConnection(*nData, nControl)) {
            free((*nData)->buf);
            free(*nData);
            *nData = nullptr;
            return 0;
        }
    }
    return 1;
}

// Adds i moved bytes to the counters and calls the transfer callback when
// the interval is passed; i, or 0 when the callback stops the transfer.
int ftplib::CountXfer(ftphandle* nData, int i) {
    // xfered is the total, xfered1 the bytes since the last callback. With cbbytes 1000 and blocks
    // of 400, the third block brings xfered1 to 1200, the callback gets the total 1200, and
    // xfered1 starts again at 0.
    nData->xfered += i;
    if (nData->xfercb && nData->cbbytes) {
        nData->xfered1 += i;
        if (nData->xfered1 > nData->cbbytes) {
            if (!nData->xfercb(nData->xfered, nData->cbarg)) return 0;
            nData->xfered1 = 0;
        }
    }
    return i;
}

// Returns the bytes read, or 0 for an end, an error, a timeout or a stop by a callback alike. A
// caller that needs to tell a timeout apart sets errno to 0 first and looks at it afterwards, as
// FtpXfer does.
int ftplib::FtpRead(void* buf, int max, ftphandle* nData) {
    if (nData->dir != 1) return 0;
    int i;
    if (nData->buf) {
        i = readline(static_cast<char*>(buf), max, nData, false);
    } else {
        if (!socket_wait(nData)) return 0;
        i = RawRecv(nData, static_cast<char*>(buf), max);
    }
    if (i <= 0) return 0;
    return CountXfer(nData, i);
}

// The counterpart of FtpRead, with the same meaning of 0. A raw send may return fewer bytes than
// asked for, which SendChunk makes up for.
int ftplib::FtpWrite(const void* buf, int len, ftphandle* nData) {
    if (nData->dir != 2) return 0;
    int i;
    if (nData->buf) {
        i = writeline(static_cast<const char*>(buf), len, nData);
    } else {
        if (!socket_wait(nData)) return 0;
        i = RawSend(nData, static_cast<const char*>(buf), len);
    }
    if (i <= 0) return 0;
    return CountXfer(nData, i);
}

// Closes the data connection first and reads the final reply after that. For an upload the close
// is what marks the end of the file, so a server sends its 226 only then, and reading earlier
// would wait in vain.
int ftplib::FtpClose(ftphandle* nData) {
    if (!nData || (nData->dir != 1 && nData->dir != 2)) return 0;
    free(nData->buf);
    if (nData->ssl) {
        SSL_shutdown(nData->ssl);
        SSL_free(nData->ssl);
    }
    shutdown(nData->handle, SHUT_RDWR);
    close(nData->handle);
    // Saved because the handle is freed before the reply is read from its control connection.
    ftphandle* ctrl = nData->ctrl;
    free(nData);
    if (ctrl) return readresp('2', ctrl);
    return 1;
}

// Hands the data handle to the caller, who ends it with RawClose. Until then the server's final
// reply is outstanding, so no other command should go over the control connection.
ftphandle* ftplib::RawOpen(const char* path, accesstype type, transfermode mode) {
    ftphandle* d = nullptr;
    if (!FtpAccess(path, type, mode, mp_ftphandle, &d)) return nullptr;
    return d;
}
int ftplib::RawClose(ftphandle* handle) { return FtpClose(handle); }
int ftplib::RawWrite(void* buf, int len, ftphandle* handle) { return FtpWrite(buf, len, handle); }
int ftplib::RawRead(void* buf, int max, ftphandle* handle) { return FtpRead(buf, max, handle); }

// ---- server-to-server copy ------------------------------------------------

int ftplib::Fxp(ftplib* src, ftplib* dst, const char* pathSrc, const char* pathDst,
                transfermode mode, fxpmethod method) {
    // Connects two servers directly: one opens a port with PASV, the other is told that port with
    // PORT, and the file does not pass through here. Failures while setting this up return -1;
    // null arguments and failures from the transfer commands on return 0.
    if (!src || !dst || !pathSrc || !pathDst) return 0;
    char t[8];
    snprintf(t, sizeof(t), "TYPE %c", static_cast<char>(mode));
    if (!dst->FtpSendCmd(t, '2', dst->mp_ftphandle)) return -1;
    if (!src->FtpSendCmd(t, '2', src->mp_ftphandle)) return -1;

    // With defaultfxp the target listens and the source connects; the other method swaps the two.
    ftplib* passive = method == defaultfxp ? dst : src;
    ftplib* active = method == defaultfxp ? src : dst;
    if (!passive->FtpSendCmd("PASV", '2', passive->mp_ftphandle)) return -1;
    unsigned char a[4];
    unsigned short port;
    if (ftp_parse_pasv(passive->mp_ftphandle->response, a, &port) != 0) return -1;
    char portCmd[64];
    // The address is passed on as received, and the port is split again: 1025 becomes 4 and 1.
    snprintf(portCmd, sizeof(portCmd), "PORT %u,%u,%u,%u,%u,%u", a[0], a[1], a[2], a[3], port >> 8,
             port & 0xFF);
    if (!active->FtpSendCmd(portCmd, '2', active->mp_ftphandle)) return -1;

    const std::string retr = cmd_with("RETR", pathSrc), stor = cmd_with("STOR", pathDst);
    // The first command goes to the side that must wait for the other.
    ftplib* first = method == defaultfxp ? src : dst;
    ftplib* second = method == defaultfxp ? dst : src;
    const std::string& firstCmd = method == defaultfxp ? retr : stor;
    const std::string& secondCmd = method == defaultfxp ? stor : retr;
    if (!ftp_command_ok(firstCmd.c_str(), kCmdMax) || !ftp_command_ok(secondCmd.c_str(), kCmdMax))
        return 0;
    // Only written, not answered yet: this side may reply only when the other server is ready for
    // the data connection.
    if (!first->WriteCmd(firstCmd.c_str(), first->mp_ftphandle)) return 0;
    if (!second->FtpSendCmd(secondCmd.c_str(), '1', second->mp_ftphandle)) {
        // Release the passive side and read the first side's refusal.
        passive->FtpSendCmd("PASV", '2', passive->mp_ftphandle);
        first->readresp('4', first->mp_ftphandle);
        return 0;
    }
    // If the first side refuses, the second has already accepted, so its closing reply is read to
    // keep its control connection in step.
    if (!first->readresp('1', first->mp_ftphandle)) {
        second->readresp('2', second->mp_ftphandle);
        return 0;
    }
    // Both replies are read before either is judged; a direct && would leave the second unread
    // when the first is bad.
    int a1 = first->readresp('2', first->mp_ftphandle);
    int a2 = second->readresp('2', second->mp_ftphandle);
    return a1 && a2 ? 1 : 0;
}

// ---- transfers ----------------------------------------------------------

int ftplib::Get(const char* outputfile, const char* path, transfermode mode, uint64_t offset) {
    // The offset is the REST value as well as the start of the byte count. A value above 0 opens
    // the local file for appending, so that file has to hold exactly the first offset bytes
    // already.
    mp_ftphandle->offset = offset;
    return FtpXfer(outputfile, path, mp_ftphandle, offset == 0 ? fileread : filereadappend, mode);
}

int ftplib::Put(const char* inputfile, const char* path, transfermode mode, uint64_t offset) {
    // Above 0 the local file is read from this position and the server is told the same one.
    mp_ftphandle->offset = offset;
    return FtpXfer(inputfile, path, mp_ftphandle, offset == 0 ? filewrite : filewriteappend, mode);
}

int ftplib::Dir(const char* outputfile, const char* path) {
    // Clears an offset left by an earlier transfer, so that no REST goes out before the listing. A
    // null outputfile prints to standard output.
    mp_ftphandle->offset = 0;
    return FtpXfer(outputfile, path, mp_ftphandle, dirverbose, ascii);
}

int ftplib::Nlst(const char* outputfile, const char* path) {
    mp_ftphandle->offset = 0;
    return FtpXfer(outputfile, path, mp_ftphandle, ftplib::dir, ascii);
}

// Sends len bytes of a transfer; the cancel and LAN checks run before each
// attempt, a peer silent for kDataIdleLimitS fails it.
int ftplib::SendChunk(ftphandle* nData, ftphandle* nControl, const char* buf, size_t len) {
    // Counts what the connection has accepted. After a timeout it has not moved, so the next
    // attempt repeats the same bytes, which OpenSSL requires of a repeated write.
    size_t sent = 0;
    int idle = 0;
    while (sent < len) {
        if (!env_found() || ftp_job_cancelled()) return 0;
        // A leftover EAGAIN would otherwise make a real failure look like a timeout and be tried
        // again.
        errno = 0;
        int c = FtpWrite(buf + sent, static_cast<int>(len - sent), nData);
        if (c <= 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Each timeout stands for 1000 ms, so the 60th in a row gives 60 * 1000 / 1000 =
                // 60 and ends the transfer. Any progress sets the count back to 0.
                if (++idle * kDataPollMs / 1000 >= kDataIdleLimitS) {
                    set_response(nControl, "data connection timed out\n");
                    return 0;
                }
                continue;
            }
            printf("short write: passed %zu, wrote %d\n", len - sent, c);
            return 0;
        }
        idle = 0;
        sent += static_cast<size_t>(c);
    }
    return 1;
}

// Runs one whole transfer. Early returns leave the control connection open, while paths that reach
// the end label also close the data connection and call Quit. The offset in the control handle is
// the running position, so after a failure it shows how far the transfer was accounted.
int ftplib::FtpXfer(const char* localfile, const char* path, ftphandle* nControl, accesstype type,
                    transfermode mode) {
    const long long start = ftp_now();
    // A status name set beforehand wins, so the lines can show another name than that of the local
    // file.
    const std::string name = !mp_statusName.empty() ? mp_statusName
                             : localfile                ? ftp_status_name(localfile)
                                                        : std::string();
    const bool upload = type == filewrite || type == filewriteappend;
    const bool listing = type == ftplib::dir || type == dirverbose;
    printf("-----the ftp accesstype is %d\n", static_cast<int>(type));

    // Declared before the first goto, since C++ does not allow a jump past an initialisation. The
    // null values tell the end label what was not opened.
    unsigned long long total = 0;
    bool ok = false;
    FILE* local = nullptr;
    ftphandle* nData = nullptr;
    char* dbuf = nullptr;

    if (upload) {
        struct stat st;
        if (!localfile || stat(localfile, &st) != 0) {
            set_response(nControl, "%s\n", strerror(errno));
            return 0;
        }
        total = static_cast<unsigned long long>(st.st_size);
        printf("------the file size if:%llu\n", total);
        // An offset equal to the size is let through: the send loop then has nothing to do, and
        // the server's reply decides.
        if (nControl->offset > total) {
            set_response(nControl, "resume offset beyond the end of the local file\n");
            return 0;
        }
    } else if (!listing) {
        // The size is asked for in binary, as the loop below counts raw bytes against it. Without
        // a size the download cannot tell a whole file from a broken one, so it fails.
        if (!Size(path, &total, image)) goto end;
        printf("---download---the file size if:%llu\n", total);
        // A resumed download whose partial data is already whole.
        if (nControl->offset > 0 && nControl->offset == total) {
            printf("localfile is exist same size with nas, return:%s\n", localfile ? localfile : "");
            return 1;
        }
        // A partial file longer than the remote one cannot be its beginning, so nothing is
        // appended to it.
        if (nControl->offset > total) {
            set_response(nControl, "local data is longer than the remote file\n");
            return 0;
        }
    }

    {
        const char* m;
        switch (type) {
        case fileread:
        case ftplib::dir:
        case dirverbose: m = mode == image ? "wb" : "w"; break;
        case filereadappend: m = mode == image ? "ab" : "a"; break;
        default: m = mode == image ? "rb" : "r"; break;
        }
        if (localfile && !upload) {
            // What is written to is never reached through a link planted
            // where the file should be (a file elsewhere would be emptied
            // or grown); an upload reads the file the user picked, link or not.
            int wflags = O_WRONLY | O_CREAT | (type == filereadappend ? O_APPEND : O_TRUNC);
            int fd = zusafe_open_nofollow(localfile, wflags, 0666);
            // fdopen does not truncate; emptying or appending is settled by the open flags above,
            // and the mode only has to agree with them.
            local = fd >= 0 ? fdopen(fd, m) : nullptr;
            if (!local) {
                set_response(nControl, "%s\n", strerror(errno));
                // The descriptor is closed by hand only when fdopen failed, since otherwise the
                // stream owns it.
                if (fd >= 0) close(fd);
                return 0;
            }
        } else if (localfile) {
            local = fopen(localfile, m);
            if (!local) {
                set_response(nControl, "%s\n", strerror(errno));
                return 0;
            }
        } else {
            local = upload ? stdin : stdout;
        }
        if (type == filewriteappend &&
            fseeko(local, static_cast<off_t>(nControl->offset), SEEK_SET) != 0) {
            set_response(nControl, "%s\n", strerror(errno));
            if (localfile) fclose(local);
            return 0;
        }
    }

    // The local file is ready by now, so a bad local path has failed without a data connection
    // being opened.
    if (!FtpAccess(path, type, mode, nControl, &nData)) {
        if (localfile) fclose(local);
        return 0;
    }
    // Short waits on the data socket let the loops see a cancel or a lost
    // box even while the peer is silent.
    set_timeout(nData->handle, upload ? SO_SNDTIMEO : SO_RCVTIMEO, kDataPollMs);

    // The loops account the file in blocks of 1024 bytes (the cancel and
    // LAN checks and the progress timing run per block); the socket and the
    // local file move up to kChunk bytes per system call.
    dbuf = static_cast<char*>(malloc(kChunk));
    if (!dbuf) {
        perror("calloc");
        goto end;
    }
    if (localfile && upload) setvbuf(local, nullptr, _IOFBF, kLocalBuffer);

    if (upload) {
        // Gathers 1024-byte reads until 64 KiB are full or the file ends, then sends them
        // together. A file of 100000 bytes goes as 65536 and 34464, the latter made of 33 full
        // blocks and one of 672.
        size_t filled = 0;  // bytes gathered in dbuf, not sent yet
        uint64_t read = nControl->offset;
        while (read < total || filled > 0) {
            if (read < total && filled + kBufSize <= static_cast<size_t>(kSendChunk)) {
                size_t want = kBufSize;
                // Limits the upload to the size found at the start; bytes added to the file
                // meanwhile are not sent.
                if (total - read < want) want = static_cast<size_t>(total - read);
                size_t l = fread(dbuf + filled, 1, want, local);
                if (l == 0) {
                    // The file shrank or cannot be read: a failure, never a spin.
                    fprintf(stderr, "---> ftplib: local file ended at %" PRIu64 " of %llu bytes%s\n",
                            read, total, ferror(local) ? " (read error)" : "");
                    set_response(nControl, "local file read failed\n");
                    goto end;
                }
                if (!env_found() || ftp_job_cancelled()) goto end;
                filled += l;
                read += l;
                if (read < total && filled + kBufSize <= static_cast<size_t>(kSendChunk)) continue;
            }
            if (!SendChunk(nData, nControl, dbuf, filled)) goto end;
            // Moves only after the whole batch was sent, so progress does not count bytes that are
            // merely gathered.
            nControl->offset += filled;
            filled = 0;
            maybe_progress(name, total, nControl->offset, start, 3);
        }
        ok = nControl->offset == total;
    } else {
        int idle = 0;
        // A listing has no size known beforehand and runs until the server closes the connection;
        // a file stops at exactly total bytes.
        while (listing || nControl->offset < total) {
            if (!env_found() || ftp_job_cancelled()) goto end;
            int want = nData->buf ? kBufSize : kChunk;
            // The last read asks for just the remaining bytes, so the position cannot run past
            // total and the final comparison can be exact.
            if (!listing && total - nControl->offset < static_cast<unsigned long long>(want))
                want = static_cast<int>(total - nControl->offset);
            errno = 0;
            int l = FtpRead(dbuf, want, nData);
            if (l <= 0) {
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && !nData->buf) {
                    if (++idle * kDataPollMs / 1000 >= kDataIdleLimitS) {
                        set_response(nControl, "data connection timed out\n");
                        goto end;
                    }
                    continue;
                }
                if (listing) {
                    ok = true;  // a listing ends with the connection
                    break;
                }
                set_response(nControl, "data connection closed at %" PRIu64 " of %llu bytes\n",
                             nControl->offset, total);
                fprintf(stderr, "---> ftplib: %s", nControl->response);
                goto end;
            }
            idle = 0;
            // A short write, for example on a full disk, ends the transfer before these bytes are
            // accounted.
            if (fwrite(dbuf, 1, static_cast<size_t>(l), local) != static_cast<size_t>(l)) {
                perror("localfile write");
                goto end;
            }
            // Account block by block: a cancel or a lost box is seen within
            // 1024 bytes of bookkeeping, the data written stays valid.
            for (int at = 0; at < l;) {
                int n = l - at < kBufSize ? l - at : kBufSize;
                if (at > 0 && (!env_found() || ftp_job_cancelled())) goto end;
                at += n;
                nControl->offset += static_cast<uint64_t>(n);
                if (!listing) maybe_progress(name, total, nControl->offset, start, 1);
            }
        }
        if (!listing) ok = nControl->offset == total;
    }

end:
    // Reached from early failures too, when the pointers are still null; free accepts that, and
    // the blocks below test theirs.
    free(dbuf);
    if (local && localfile) {
        // Buffered data may reach the disk only now, so a write error can first show up here and
        // must turn a complete download into a failure. Standard output is left open.
        if (fflush(local) != 0) ok = false;
        if (fclose(local) != 0) ok = false;
    }
    if (nData) {
        // The server's final reply decides: a file counts as moved only with
        // "226"; a 552 (no room), 451 or 426 after the data is a failure
        // however many bytes went over.
        int closed = FtpClose(nData);
        // A listing accepts any 2xx reply. The reply is read after a failed transfer as well,
        // which keeps it from being taken for the answer to the next command.
        bool confirmed = closed && (listing || strncmp(nControl->response, "226", 3) == 0);
        if (ok && !confirmed) {
            fprintf(stderr, "---> ftplib: transfer not confirmed by the server: %s", nControl->response);
            ok = false;
        }
    }
    // Ends the session unless mp_hold keeps it. Without the hold the response afterwards is that
    // of QUIT, not the one of the transfer.
    Quit();
    return ok ? 1 : 0;
}
