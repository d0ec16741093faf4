/*
 * Gives the FTP tests a real server with TLS and a recorder of what the client reports. The
 * callbacks that InstallEnvironment registers all work on one process-wide Probe: status lines are
 * stored under its lock and wake WaitFinal, while block callbacks move a fake clock and run the
 * test's hook. PureFtpd takes the certificate a TestPki wrote, builds a user database, starts the
 * server in its own process group and polls port 21. The group's id is shared with a watchdog
 * thread, which kills it when the run takes too long.
 */
#include "FtpTestSupport.h"

#include "FtpLib.h"
#include "TransferStatus.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace ftptest {

void EnterPrivateNetworkOrDie() {
    if (!zutest::EnterPrivateNetwork()) {
        fprintf(stderr, "FTP tests need a private network namespace to own port 21\n");
        abort();
    }
}

Probe& probe() {
    // A function-local static, because the callbacks are plain function pointers without a context
    // argument and must all reach the same object.
    static Probe p;
    return p;
}

void Probe::Reset() {
    std::lock_guard<std::mutex> lk(lock);
    lines.clear();
    // The clock is not put back here, so it carries on from the previous test's value.
    blocksPerSecond = 0;
    blocks = 0;
    found = true;
    onBlock = nullptr;
}

std::vector<std::string> Probe::Lines() {
    std::lock_guard<std::mutex> lk(lock);
    return lines;
}

bool Probe::WaitFinal(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lk(lock);
    // count is the total since Reset, not the number of new lines: to wait for a second job, pass
    // 2.
    return cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                       [&] { return FinalLines(lines).size() >= count; });
}

namespace {

int on_status(const char* line) {
    Probe& p = probe();
    {
        std::lock_guard<std::mutex> lk(p.lock);
        p.lines.push_back(line);
    }
    p.cv.notify_all();
    return transfer_status_apply_line(line) == 0 ? 1 : 1;
}

bool on_found() {
    Probe& p = probe();
    long b = ++p.blocks;
    int bps = p.blocksPerSecond.load();
    // With blocksPerSecond at 4, the clock moves by one at blocks 4, 8, 12 and so on.
    if (bps > 0 && b % bps == 0) ++p.clock;
    std::function<void(long)> hook;
    {
        std::lock_guard<std::mutex> lk(p.lock);
        // The hook is copied under the lock and called outside it, so it may call Lines() without
        // deadlocking on the mutex.
        hook = p.onBlock;
    }
    if (hook) hook(b);
    // Read after the hook, so a hook that clears found takes effect on this very block.
    return p.found.load();
}

long long on_now() { return probe().clock.load(); }
const char* on_ip() { return "127.0.0.1"; }

}  // namespace

void InstallEnvironment(const std::string& password, const std::string& caFile) {
    FtpEnvironment env{};
    env.password = password.c_str();
    env.caFile = caFile.c_str();
    env.port = 21;
    env.lanDeviceIp = on_ip;
    env.lanDeviceFound = on_found;
    env.onFileStatus = on_status;
    env.now = on_now;
    ftp_set_environment(&env);
}

static bool has_state(const std::string& l, const char* state) {
    // The bars on both sides make the state match as a whole field.
    return l.find(std::string("|") + state + "|") != std::string::npos;
}

std::vector<std::string> FinalLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (has_state(l, TRANSFER_STATE_SUCCESS) || has_state(l, TRANSFER_STATE_ERROR)) out.push_back(l);
    return out;
}

// Receiving lines only; the sending lines of an upload are left out.
std::vector<std::string> ProgressLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (has_state(l, TRANSFER_STATE_RECEIVING)) out.push_back(l);
    return out;
}

std::string RandomBytes(size_t n, unsigned seed) {
    // The same n and seed give the same bytes, so another seed can stand for another version of a
    // file.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(rng() & 0xFF);
    return s;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int Run(const std::string& cmd) {
    int rc = system(cmd.c_str());
    // A shell ended by a signal has no exit code and gives -1.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TestPki::TestPki(const std::string& d, const std::string& name, const std::vector<std::string>& ipSans)
    : dir(d + "/" + name) {
    if (Run("mkdir -p '" + dir + "'") != 0) abort();
    zutest::Pki pki(dir, "Test " + name);
    pki.IssueLeaf("server", "127.0.0.1", ipSans);
    caFile = pki.caCert;
    serverPem = dir + "/server.pem";
    WriteFile(serverPem, ReadFile(dir + "/server.key") + ReadFile(dir + "/server.crt"));
}

namespace {

bool listening(int port) {
    int s = zutest::ConnectLoopback(port);
    if (s >= 0) close(s);
    return s >= 0;
}

// One watchdog per process: a test that hangs longer than this is killed
// with its server.
std::atomic<int> g_serverGroup{-1};
void start_watchdog() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(200));
            fprintf(stderr, "watchdog: FTP test still running after 200 s; killing it\n");
            int g = g_serverGroup.load();
            // A negative pid signals the whole group, sessions included. The check keeps -1 (no
            // server) from becoming pid 1.
            if (g > 0) kill(-g, SIGKILL);
            _exit(3);
        }).detach();
    });
}

}  // namespace

PureFtpd::PureFtpd(const std::string& dir, const std::string& password, const TestPki& pki,
                   const std::string& extraArgs) {
    start_watchdog();
    root_ = dir + "/root";
    chmod(dir.c_str(), 0755);  // the server's user walks down to its root
    std::string pdb = dir + "/pureftpd.pdb", passwd = dir + "/pureftpd.passwd";
    Run("mkdir -p '" + MyFiles() + "'");
    // A fast crypt hash keeps logins quick (the default argon2 costs seconds).
    std::string setup = "set -e; H=$(openssl passwd -6 -salt vostrelt '" + password + "'); "
                        "echo \"ftp:$H:65534:65534::" + root_ + "/./::::::::::::\" > '" + passwd +
                        "'; pure-pw mkdb '" + pdb + "' -f '" + passwd + "' >/dev/null; "
                        "chown -R 65534:65534 '" + root_ + "'";
    // The script runs under set -e, so this also catches a failing openssl or chown.
    if (Run(setup) != 0) {
        fprintf(stderr, "pure-pw failed\n");
        abort();
    }
    // exec replaces the shell, so pid_ is the server itself and waitpid notices its exit.
    std::string cmd = "exec pure-ftpd -S 127.0.0.1,21 -l puredb:" + pdb + " -E -A -Y 2 -2 " +
                      pki.serverPem + " -H -4 -p 30000:30999 " + extraArgs +
                      " >'" + dir + "/pureftpd.log' 2>&1";
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever of them runs first.
    setpgid(pid_, pid_);
    g_serverGroup = pid_;
    // 200 tries of 25 ms give the server about 5 s; one that exits early is reported at once with
    // its log.
    for (int i = 0; i < 200 && !listening(21); ++i) {
        int st;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            fprintf(stderr, "pure-ftpd exited at start-up:\n%s\n", ReadFile(dir + "/pureftpd.log").c_str());
            abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!listening(21)) {
        fprintf(stderr, "pure-ftpd does not listen on port 21\n");
        abort();
    }
}

void PureFtpd::Kill() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Makes a second call harmless, as when the destructor follows an explicit Kill.
        pid_ = -1;
        g_serverGroup = -1;
    }
}

PureFtpd::~PureFtpd() { Kill(); }

}  // namespace ftptest
