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
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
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
// The transfer layer's number of the job running on this thread (0: none).
thread_local uint64_t t_tag = 0;

// Tags whose jobs were cancelled (each job has its own entry, so a cancel of
// one job never stops another, whichever started last).
std::mutex g_tagLock;
std::set<uint64_t> g_cancelledTags;

// What the worker thread receives: the caller's block and what was decided
// for it when it was started.
struct JobStart {
    FtpTransferJob* job;
    unsigned long long serial;
    bool folder;
    uint64_t tag;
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
    if (start.tag == 0) {
        // A job of the plain flags: a cancel still set is the previous job's.
        if (g_cancelFlag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_cancelFlag = 0;
    }
    t_serial = start.serial;
    t_tag = start.tag;
    ftp_run_job(job->direction != 0 ? 1 : 0, job->remote, job->local, start.folder);
    if (start.tag != 0) {
        std::lock_guard<std::mutex> lk(g_tagLock);
        g_cancelledTags.erase(start.tag);
    }
    t_tag = 0;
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

// ---- the kept control connection ------------------------------------------
// One logged-in control connection of the box outlives its job for the next
// one, which then skips connect, TLS handshake and login: a job takes it
// (after a NOOP shows that the server still answers) and gives it back after
// a success.  It is closed after a failure or a cancel, when the box's
// address changed, when the box is lost (ftp_close_kept_connection) and after
// kKeptIdleSeconds without a job.  Its cancel flag is the job's, so a cancel
// still stops only its own job.
constexpr int kKeptIdleSeconds = 20;

struct Kept {
    std::mutex lock;
    std::condition_variable cv;
    std::unique_ptr<ftplib> client;
    std::string host;
    std::chrono::steady_clock::time_point since;
    bool reaper = false;
};

// Never destroyed: the closing thread may outlive the statics.
Kept& kept() {
    static Kept* k = new Kept;
    return *k;
}

void quit_client(std::unique_ptr<ftplib> client) {
    if (!client) return;
    client->Hold(false);
    client->Quit();
}

// Closes the kept connection once it has been idle for its time.
void close_when_idle() {
    Kept& k = kept();
    std::unique_lock<std::mutex> lk(k.lock);
    for (;;) {
        if (!k.client) {
            k.cv.wait(lk);
            continue;
        }
        auto deadline = k.since + std::chrono::seconds(kKeptIdleSeconds);
        if (std::chrono::steady_clock::now() < deadline) {
            k.cv.wait_until(lk, deadline);
            continue;
        }
        std::unique_ptr<ftplib> idle = std::move(k.client);
        lk.unlock();
        quit_client(std::move(idle));
        lk.lock();
    }
}

std::unique_ptr<ftplib> take_kept(const std::string& host) {
    Kept& k = kept();
    std::unique_ptr<ftplib> client;
    bool sameHost;
    {
        std::lock_guard<std::mutex> lk(k.lock);
        client = std::move(k.client);
        sameHost = k.host == host;
    }
    if (!client) return nullptr;
    if (!sameHost) {
        quit_client(std::move(client));
        return nullptr;
    }
    client->SetStatusName("");
    if (!client->Raw("NOOP")) {  // the server ended it meanwhile
        quit_client(std::move(client));
        return nullptr;
    }
    return client;
}

void keep(std::unique_ptr<ftplib> client, const std::string& host) {
    Kept& k = kept();
    std::unique_ptr<ftplib> old;
    bool startReaper = false;
    {
        std::lock_guard<std::mutex> lk(k.lock);
        old = std::move(k.client);
        k.client = std::move(client);
        k.host = host;
        k.since = std::chrono::steady_clock::now();
        startReaper = !k.reaper;
        k.reaper = true;
    }
    k.cv.notify_all();
    if (startReaper) {
        try {
            std::thread(close_when_idle).detach();
        } catch (const std::system_error&) {
            // No closing thread: keep nothing rather than a connection forever.
            std::unique_ptr<ftplib> c;
            {
                std::lock_guard<std::mutex> lk(k.lock);
                c = std::move(k.client);
                k.reaper = false;
            }
            quit_client(std::move(c));
        }
    }
    quit_client(std::move(old));
}

}  // namespace

void ftp_close_kept_connection() {
    Kept& k = kept();
    std::unique_ptr<ftplib> client;
    {
        std::lock_guard<std::mutex> lk(k.lock);
        client = std::move(k.client);
    }
    quit_client(std::move(client));
}

bool ftp_has_kept_connection() {
    std::lock_guard<std::mutex> lk(kept().lock);
    return kept().client != nullptr;
}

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
    if (t_tag != 0) {
        std::lock_guard<std::mutex> lk(g_tagLock);
        return g_cancelledTags.count(t_tag) != 0;
    }
    if (t_serial != 0) return g_cancelSerial.load() == t_serial;
    return g_cancelFlag.load() != 0;
}

uint64_t ftp_job_tag() { return t_tag; }
bool ftp_on_job_thread() { return t_serial != 0; }

void ftp_cancel_tagged_job(uint64_t tag) {
    if (tag == 0) return;
    std::lock_guard<std::mutex> lk(g_tagLock);
    g_cancelledTags.insert(tag);
}

// ---- the worker -----------------------------------------------------------

int zuutilcpp_start_ftpThread(FtpTransferJob* job) {
    if (!job) return 0;
    int mk = g_mkdirFlag.exchange(0);
    int bk = g_backupMkdirFlag.exchange(0);
    JobStart start{job, new_serial(), mk != 0 || bk != 0, 0};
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

int ftp_start_tagged_job(int direction, const char* remote, const char* local, bool folder, uint64_t tag) {
    if (!remote || !local || tag == 0) return 0;
    if (strlen(remote) >= sizeof(FtpTransferJob::remote) || strlen(local) >= sizeof(FtpTransferJob::local))
        return 0;  // never cut: a cut path names another file
    FtpTransferJob* job = static_cast<FtpTransferJob*>(calloc(1, sizeof(FtpTransferJob)));
    if (!job) return 0;
    snprintf(job->remote, sizeof job->remote, "%s", remote);
    snprintf(job->local, sizeof job->local, "%s", local);
    job->direction = direction != 0 ? 1 : 0;
    // A cancel of this tag that came before the start still counts: the
    // entry is erased when the job ends.
    JobStart start{job, new_serial(), folder, tag};
    try {
        std::thread(run_worker, start).detach();
    } catch (const std::system_error&) {
        printf("create zuutilcpp_ftpThread windows task error.\n");
        free(job);
        std::lock_guard<std::mutex> lk(g_tagLock);
        g_cancelledTags.erase(tag);
        return 0;
    }
    return 1;
}

int zuutilcpp_ftpThread(FtpTransferJob* job) {
    if (!job) return 0;
    run_worker(JobStart{job, new_serial(), take_folder_flags(), 0});
    return 0;
}

int ftplib::zuutilcpp_ftps_updownload(int direction, const char* remote, const char* local) {
    return ftp_run_job(direction, remote, local, take_folder_flags());
}

int ftp_run_job(int direction, const char* remote, const char* local, bool folderJob) {
    const long long start = ftp_now();
    const std::string name = ftp_status_name(local ? local : "");
    int ok = 0;

    const std::string host = ftp_env_host();
    std::unique_ptr<ftplib> client;
    if (!remote || !local) goto end;
    client = take_kept(host);
    if (!client) client = open_session(true, 3);
    if (!client) goto end;
    client->Hold(true);  // the transfer's own Quit leaves the connection open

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

end:
    // Kept or closed before the final line: the next job, started by
    // whoever reads that line, finds the connection already kept.
    if (client) {
        client->Hold(false);
        if (ok && !ftp_job_cancelled())
            keep(std::move(client), host);
        else
            client->Quit();
        client.reset();
    }
    char line[1024];
    transfer_status_format_line(line, sizeof(line), name.c_str(), 0,
                                ok ? TRANSFER_STATE_SUCCESS : TRANSFER_STATE_ERROR,
                                ok ? 100.0 : 0.0, static_cast<unsigned long long>(ftp_now() - start),
                                0.0, 1);
    printf("download:%.1f%%\n", ok ? 100.0 : 0.0);
    fflush(stdout);
    ftp_env_send_status(line);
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
