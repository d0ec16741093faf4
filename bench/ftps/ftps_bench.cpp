// ftps_bench down|up REMOTE LOCAL PASSWORD CAFILE
// Runs one FTP job against 127.0.0.1:21 and prints "seconds=S" (wall clock).
#include "FtpJob.h"
#include "FtpLib.h"

#include <chrono>
#include <cstdio>
#include <cstring>

static int quiet_status(const char*) { return 1; }

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: ftps_bench down|up REMOTE LOCAL PASSWORD CAFILE\n");
        return 2;
    }
    FtpEnvironment env{};
    env.password = argv[4];
    env.caFile = argv[5];
    env.port = 21;
    env.onFileStatus = quiet_status;
    ftp_set_environment(&env);
    const int direction = strcmp(argv[1], "up") == 0 ? 1 : 0;
    // The job's own diagnostics go to stdout; keep the figure on stderr.
    auto t0 = std::chrono::steady_clock::now();
    int ok = ftp_run_job(direction, argv[2], argv[3], false);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fprintf(stderr, "seconds=%.3f\n", s);
    return ok ? 0 : 1;
}
