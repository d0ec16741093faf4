#include "FtpJob.h"

#include "FtpLib.h"
#include "FtpPrivate.h"
#include "TransferStatus.h"
#include "zusafe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>


namespace {

std::atomic<int> g_cancelFlag{0};
std::atomic<int> g_mkdirFlag{0};
std::atomic<int> g_backupMkdirFlag{0};
// Jobs are numbered as they are started; a cancel names the latest one.
std::atomic<unsigned long long> g_jobSerial{0};
std::atomic<unsigned long long> g_latestSerial{0};
std::atomic<unsigned long long> g_cancelSerial{0};
thread_local unsigned long long t_serial = 0;

// What the worker thread receives: the caller's block and what was decided
// for it when it was started.
struct JobStart {
    FtpTransferJob* job;
    unsigned long long serial;
    bool folder;
};

bool take_folder_flags() {
    int a = g_mkdirFlag.exchange(0);
    int b = g_backupMkdirFlag.exchange(0);
    return a != 0 || b != 0;
}

unsigned long long new_serial() {
    unsigned long long s = ++g_jobSerial;
    g_latestSerial = s;
    return s;
}


// Size (and remote-stamped time) of a regular file; a symbolic link, even
// to a regular file, is not one.
bool file_size(const std::string& path, unsigned long long* size, long long* mtime) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<unsigned long long>(st.st_size);
    // A finished download carries the remote time in whole seconds; any
    // other file (written here, nanosecond clock) does not match it.
    if (mtime) *mtime = st.st_mtim.tv_nsec == 0 ? static_cast<long long>(st.st_mtim.tv_sec) : -2;
    return true;
}

// The ".part.info" file says which remote file the partial data belongs to:
// "<size> <mtime>" (mtime -1 when the server gave none).  Never read or
// written through a link planted in the target folder.
bool read_part_info(const std::string& path, unsigned long long* size, long long* mtime) {
    int fd = zusafe_open_nofollow(path.c_str(), O_RDONLY, 0);
    FILE* f = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        return false;
    }
    bool ok = fscanf(f, "%llu %lld", size, mtime) == 2;
    fclose(f);
    return ok;
}

bool write_part_info(const std::string& path, unsigned long long size, long long mtime) {
    // A fresh file: whatever had the name (an older info, a link) goes first.
    unlink(path.c_str());
    int fd = zusafe_open_nofollow(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        return false;
    }
    bool ok = fprintf(f, "%llu %lld\n", size, mtime) > 0;
    if (fclose(f) != 0) ok = false;
    return ok;
}

void set_mtime(const std::string& path, long long mtime) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(mtime);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Download with a ".part" file (see FtpJob.h).  The client is connected and
// logged in; the transfer ends its control connection.
int download(ftplib& client, const char* remote, const char* local) {
    unsigned long long remoteSize = 0;
    if (!client.Size(remote, &remoteSize, ftplib::image)) {
        fprintf(stderr, "---> ftp: no size for %s: %s", remote, client.LastResponse());
        return 0;
    }
    long long remoteTime = -1;
    char dt[64];
    if (client.ModDate(remote, dt, sizeof(dt))) {
        char reply[80];
        snprintf(reply, sizeof(reply), "213 %s", dt);
        if (ftp_parse_mdtm(reply, &remoteTime) != 0) remoteTime = -1;
    }

    const std::string finalPath = local;
    const std::string part = finalPath + ".part";
    const std::string info = part + ".info";

    // The job's own finished file: same size and exactly the remote
    // modification time that a finished download stamps on its file.
    unsigned long long localSize = 0;
    long long localTime = 0;
    if (remoteTime >= 0 && file_size(finalPath, &localSize, &localTime) && localSize == remoteSize &&
        localTime == remoteTime) {
        printf("localfile is exist same size with nas, return:%s\n", local);
        return 1;
    }

    // Resume only partial data of this very remote file: same size and the
    // same modification time.  Without a time from the box a changed file
    // of the same size cannot be told apart, so nothing is resumed then.  A
    // part that already holds every byte was never confirmed by the server
    // (no 226 came for it) and is fetched again.
    uint64_t offset = 0;
    struct stat pst;
    if (lstat(part.c_str(), &pst) == 0) {
        unsigned long long partSize = static_cast<unsigned long long>(pst.st_size), infoSize = 0;
        long long infoTime = 0;
        bool same = S_ISREG(pst.st_mode) && remoteTime >= 0 && read_part_info(info, &infoSize, &infoTime) &&
                    infoSize == remoteSize && infoTime == remoteTime && partSize < remoteSize;
        if (same) {
            offset = partSize;
        } else {
            // Removes a planted link itself, never what it points to.
            unlink(part.c_str());
            fprintf(stderr, "---> ftp: %s %s; starting again\n", remote,
                    remoteTime < 0 ? "has no modification time" : "changed on the box");
        }
    }
    if (!write_part_info(info, remoteSize, remoteTime)) {
        fprintf(stderr, "---> ftp: cannot write %s: %s\n", info.c_str(), strerror(errno));
        return 0;
    }
    client.SetStatusName(ftp_status_name(local).c_str());
    if (!client.Get(part.c_str(), remote, ftplib::image, offset)) return 0;

    unsigned long long got = 0;
    if (!file_size(part, &got, nullptr) || got != remoteSize) {
        fprintf(stderr, "---> ftp: %s has %llu of %llu bytes\n", part.c_str(), got, remoteSize);
        return 0;
    }
    if (rename(part.c_str(), finalPath.c_str()) != 0) {
        fprintf(stderr, "---> ftp: cannot rename %s: %s\n", part.c_str(), strerror(errno));
        return 0;
    }
    if (remoteTime >= 0) set_mtime(finalPath, remoteTime);
    unlink(info.c_str());
    return 1;
}

void run_worker(JobStart start) {
    FtpTransferJob* job = start.job;
    printf("src:%s,dest:%s\n", job->remote, job->local);
    if (g_cancelFlag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_cancelFlag = 0;
    t_serial = start.serial;
    ftp_run_job(job->direction != 0 ? 1 : 0, job->remote, job->local, start.folder);
    t_serial = 0;
    free(job);
}

// Connects, secures and logs in; null on failure (the reason printed).
// The job retries a failed connection (4 attempts) and a failed handshake
// (3 in all, one counter for both); MkdirOnNas connects once and tries the
// handshake 4 times.  A server that refuses AUTH TLS ("50x") gets no
// further attempt and never a clear-text login.
std::unique_ptr<ftplib> open_session(bool retryConnect, int tlsAttempts) {
    const std::string host = ftp_env_host();
    int counter = 0;
    std::unique_ptr<ftplib> client;
    for (;;) {
        client = std::make_unique<ftplib>();
        if (!client->Connect(host.c_str())) {
            if (retryConnect && counter < 3) {
                ++counter;
                continue;
            }
            printf("internet connect error!\n");
            return nullptr;
        }
        if (client->NegotiateEncryption()) break;
        if (!client->AuthTlsAccepted())
            fprintf(stderr, "---> ftp: the server refused AUTH TLS: %s", client->LastResponse());
        else if (++counter < tlsAttempts)
            continue;
        printf("internet ftps negotiateencryption error!\n");
        return nullptr;
    }
    std::string pw = ftp_env_password();
    int ok = client->Login("ftp", pw.c_str());
    std::fill(pw.begin(), pw.end(), '\0');
    if (!ok) {
        printf("internet ftps login error!\n");
        client->Quit();
        return nullptr;
    }
    return client;
}

}  // namespace

// ---- flags ----------------------------------------------------------------

void zuutilcpp_setFtpMkdirFlag(int value) { g_mkdirFlag = value; }
void zuutilcpp_setFtpBackupMkdirFlag(int value) { g_backupMkdirFlag = value; }
void zuutilcpp_setFtpCancel(int value) {
    g_cancelFlag = value;
    g_cancelSerial = value ? g_latestSerial.load() : 0;
}
int zuutilcpp_getFtpCancel() { return g_cancelFlag.load(); }
int zuutilcpp_getFtpMkdirFlag() { return g_mkdirFlag.load(); }
int zuutilcpp_getFtpBackupMkdirFlag() { return g_backupMkdirFlag.load(); }

bool ftp_job_cancelled() {
    if (t_serial != 0) return g_cancelSerial.load() == t_serial;
    return g_cancelFlag.load() != 0;
}

// ---- the worker -----------------------------------------------------------

int zuutilcpp_start_ftpThread(FtpTransferJob* job) {
    if (!job) return 0;
    int mk = g_mkdirFlag.exchange(0);
    int bk = g_backupMkdirFlag.exchange(0);
    JobStart start{job, new_serial(), mk != 0 || bk != 0};
    try {
        std::thread(run_worker, start).detach();
    } catch (const std::system_error&) {
        printf("create zuutilcpp_ftpThread windows task error.\n");
        g_mkdirFlag = mk;
        g_backupMkdirFlag = bk;
        return 0;
    }
    return 1;
}

int zuutilcpp_ftpThread(FtpTransferJob* job) {
    if (!job) return 0;
    run_worker(JobStart{job, new_serial(), take_folder_flags()});
    return 0;
}

int ftplib::zuutilcpp_ftps_updownload(int direction, const char* remote, const char* local) {
    return ftp_run_job(direction, remote, local, take_folder_flags());
}

int ftp_run_job(int direction, const char* remote, const char* local, bool folderJob) {
    const long long start = ftp_now();
    const std::string name = ftp_status_name(local ? local : "");
    int ok = 0;

    std::unique_ptr<ftplib> client;
    if (!remote || !local) goto end;
    client = open_session(true, 3);
    if (!client) goto end;

    if (folderJob) {
        if (direction != 0) {
            ok = client->Mkdir(remote);
            if (!ok) printf("mkdir failed.\n");
            printf("tftp on server mkdir :%s. ret:%d\n", local, ok);
        } else {
            struct stat st;
            ok = stat(local, &st) == 0 || mkdir(local, 0777) == 0;
        }
        if (!ok) printf("ftp create dir error!\n");
    } else if (direction != 0) {
        ok = client->Put(local, remote, ftplib::image);
    } else {
        ok = download(*client, remote, local);
    }

end : {
    char line[1024];
    transfer_status_format_line(line, sizeof(line), name.c_str(), 0,
                                ok ? TRANSFER_STATE_SUCCESS : TRANSFER_STATE_ERROR,
                                ok ? 100.0 : 0.0, static_cast<unsigned long long>(ftp_now() - start),
                                0.0, 1);
    printf("download:%.1f%%\n", ok ? 100.0 : 0.0);
    fflush(stdout);
    ftp_env_send_status(line);
}
    if (client) client->Quit();
    return ok;
}

int ftplib::MkdirOnNas(const char* path) {
    std::unique_ptr<ftplib> client = open_session(false, 4);
    if (!client) return 0;
    if (!client->Mkdir(path)) {
        printf("internet mkdir error!\n");
        client->Quit();
        return 0;
    }
    return client->Quit();
}
