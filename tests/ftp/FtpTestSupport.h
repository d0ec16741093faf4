// Fixtures of the FTP tests: a private network namespace (so port 21 is
// ours), a real pure-ftpd with TLS required, a recorder of status lines and
// a per-block hook that drives a fake clock and injects faults.
#pragma once

#include "../zup2p/test_support.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ftptest {

using zutest::ReadFile;
using zutest::TempDir;
using zutest::WriteFile;

// Enters a private network namespace with loopback up (port 21 is then this
// process's own); call before any thread starts (the test mains do it).
// Aborts the run when that is not possible: these tests need it.
void EnterPrivateNetworkOrDie();

// Everything the FTP environment calls, recorded and scriptable.
struct Probe {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::string> lines;     // every status line, in order
    std::atomic<long long> clock{1700000000};
    std::atomic<int> blocksPerSecond{0};  // 0: the clock stands still
    std::atomic<long> blocks{0};
    std::atomic<bool> found{true};
    std::function<void(long block)> onBlock;  // called on every block (test thread or worker)

    void Reset();
    std::vector<std::string> Lines();
    // Waits (up to timeoutMs) until a final line arrived; false on time-out.
    bool WaitFinal(size_t count, int timeoutMs);
};
Probe& probe();

// Installs the environment: password, CA file, the probe's callbacks.
void InstallEnvironment(const std::string& password, const std::string& caFile);

// Final status lines (success or error) among lines.
std::vector<std::string> FinalLines(const std::vector<std::string>& lines);
std::vector<std::string> ProgressLines(const std::vector<std::string>& lines);

std::string RandomBytes(size_t n, unsigned seed);
bool Exists(const std::string& path);
int Run(const std::string& cmd);  // system(), result code

// A throw-away CA in its own folder under dir, with a server certificate
// for 127.0.0.1 in the one-file form pure-ftpd takes (key, then certificate).
// ipSans: the addresses the certificate names (none: only the common name).
struct TestPki {
    std::string dir, caFile, serverPem;
    explicit TestPki(const std::string& dir, const std::string& name = "ca",
                     const std::vector<std::string>& ipSans = {});
};

// pure-ftpd on 127.0.0.1:21 with TLS required on the control channel, one
// virtual user "ftp" chrooted to root/, files laid out as
// root/sda1/Ftp/<user>/MyFiles/.  Polled until it listens; a watchdog kills
// it (and fails the run) if a test hangs.
class PureFtpd {
public:
    PureFtpd(const std::string& dir, const std::string& password, const TestPki& pki,
             const std::string& extraArgs = "");
    ~PureFtpd();
    void Kill();  // the server and its sessions, at once
    std::string Root() const { return root_; }                     // chroot root
    std::string MyFiles() const { return root_ + "/sda1/Ftp/u1/MyFiles"; }  // local path
    static std::string RemoteMyFiles() { return "/sda1/Ftp/u1/MyFiles"; }   // as the client sees it

private:
    std::string root_;
    int pid_ = -1;
};

}  // namespace ftptest
