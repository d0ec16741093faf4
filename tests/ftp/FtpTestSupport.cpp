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
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace ftptest {

void EnterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) != 0) {
        fprintf(stderr, "FTP tests need root to own port 21 in a private network: unshare: %s\n",
                strerror(errno));
        abort();
    }
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "lo");
    if (s < 0 || ioctl(s, SIOCGIFFLAGS, &ifr) != 0) abort();
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) abort();
    close(s);
}

Probe& probe() {
    static Probe p;
    return p;
}

void Probe::Reset() {
    std::lock_guard<std::mutex> lk(lock);
    lines.clear();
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
    if (bps > 0 && b % bps == 0) ++p.clock;
    std::function<void(long)> hook;
    {
        std::lock_guard<std::mutex> lk(p.lock);
        hook = p.onBlock;
    }
    if (hook) hook(b);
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
    return l.find(std::string("|") + state + "|") != std::string::npos;
}

std::vector<std::string> FinalLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (has_state(l, TRANSFER_STATE_SUCCESS) || has_state(l, TRANSFER_STATE_ERROR)) out.push_back(l);
    return out;
}

std::vector<std::string> ProgressLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (has_state(l, TRANSFER_STATE_RECEIVING)) out.push_back(l);
    return out;
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/vostrel-ftp-XXXXXX";
    char* d = mkdtemp(tmpl);
    if (!d) abort();
    path = d;
    chmod(d, 0755);
}

TempDir::~TempDir() {
    if (!path.empty()) Run("rm -rf '" + path + "'");
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(rng() & 0xFF);
    return s;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int Run(const std::string& cmd) {
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TestPki::TestPki(const std::string& d, const std::string& name) : dir(d) {
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    caFile = dir + "/" + name + ".pem";
    serverPem = dir + "/" + name + "-server.pem";
    std::string k = dir + "/" + name;
    std::string cmd =
        "set -e; cd '" + dir + "'; "
        "openssl req -x509 " + ec + " -keyout " + k + ".key -out " + caFile +
        " -days 2 -subj /CN=Test-" + name + " 2>/dev/null; "
        "openssl req " + ec + " -keyout " + k + "-srv.key -out " + k + "-srv.csr -subj /CN=127.0.0.1 2>/dev/null; "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > " + k + ".ext; "
        "openssl x509 -req -in " + k + "-srv.csr -CA " + caFile + " -CAkey " + k + ".key -CAcreateserial"
        " -extfile " + k + ".ext -out " + k + "-srv.pem -days 2 2>/dev/null; "
        "cat " + k + "-srv.key " + k + "-srv.pem > " + serverPem;
    if (Run(cmd) != 0) {
        fprintf(stderr, "openssl failed making the test certificates\n");
        abort();
    }
}

namespace {

bool listening(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<struct sockaddr*>(&sin), sizeof(sin)) == 0;
    close(s);
    return ok;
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
    std::string pdb = dir + "/pureftpd.pdb", passwd = dir + "/pureftpd.passwd";
    Run("mkdir -p '" + MyFiles() + "'");
    // A fast crypt hash keeps logins quick (the default argon2 costs seconds).
    std::string setup = "set -e; H=$(openssl passwd -6 -salt vostrelt '" + password + "'); "
                        "echo \"ftp:$H:65534:65534::" + root_ + "/./::::::::::::\" > '" + passwd +
                        "'; pure-pw mkdb '" + pdb + "' -f '" + passwd + "' >/dev/null; "
                        "chown -R 65534:65534 '" + root_ + "'";
    if (Run(setup) != 0) {
        fprintf(stderr, "pure-pw failed\n");
        abort();
    }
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
    setpgid(pid_, pid_);
    g_serverGroup = pid_;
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
        pid_ = -1;
        g_serverGroup = -1;
    }
}

PureFtpd::~PureFtpd() { Kill(); }

}  // namespace ftptest
