// FTP jobs: every file that moves over FTP on the local network moves as one
// job on its own short-lived, never joined thread.  A job connects to the box
// (FTPS, port 21), logs in as "ftp", moves one file or creates one folder, and
// ends with exactly one final status line:
//   zup2p_cmd_file_status|<name>|0|zup2p_cmd_file_success|100.0|<seconds>|0.00
//   zup2p_cmd_file_status|<name>|0|zup2p_cmd_file_error|0.0|<seconds>|0.00
// Progress lines ("zup2p_cmd_file_receiving") come from the transfer itself.
//
// Downloads go to "<local>.part" and get their name only when complete (and
// confirmed by the server's 226); a later job resumes a ".part" only when the
// remote file still has the size and the modification time the partial data
// belongs to; a box that gives no modification time gets a fresh download.
// Links planted in the target folder (at the file, its ".part" or
// ".part.info") are never written through.
//
// A job's logged-in control connection is kept for the next job after a
// success (invisible to callers; closed when idle, on a failure or a cancel,
// and when the box is lost).
//
// The cancel flag and the two folder-job flags belong to one job: a job takes
// the folder flags (and clears them) when it is started, and a cancel stops
// only the job that was the latest started when it was set.
#pragma once

#include <cstdint>

// One FTP job, a zero-filled malloc'ed block; the worker thread frees it.
struct FtpTransferJob {
    char remote[1024];   // path on the box, UTF-8
    char local[1024];    // local path, UTF-8
    int32_t direction;   // 0 download (folder job: local folder), else upload (remote folder)
};

// Starts the worker for a job.  Null: 0.  Otherwise the thread owns the block
// and the result is 1; when no thread can be made the block stays the
// caller's and the result is 0.  Takes and clears the folder-job flags.
int zuutilcpp_start_ftpThread(FtpTransferJob* job);
// The thread routine (the block is freed before it returns); returns 0.
int zuutilcpp_ftpThread(FtpTransferJob* job);

void zuutilcpp_setFtpMkdirFlag(int value);        // next job creates a folder
void zuutilcpp_setFtpBackupMkdirFlag(int value);  // the same, set by the backup
void zuutilcpp_setFtpCancel(int value);           // 1 stops the running job
int zuutilcpp_getFtpCancel();
int zuutilcpp_getFtpMkdirFlag();
int zuutilcpp_getFtpBackupMkdirFlag();

// For the transfer loops: whether the job running on this thread (or, outside
// a job, the plain flag) was cancelled.
bool ftp_job_cancelled();

// Jobs of the transfer layer (TransferOwner.h).  A tagged job takes no
// folder flags (folder says whether it creates a folder) and is cancelled by
// its tag alone; the plain flags never touch it.  1 when its thread runs
// (the paths are copied; a path too long for the job block is refused), 0
// otherwise.
int ftp_start_tagged_job(int direction, const char* remote, const char* local, bool folder, uint64_t tag);
void ftp_cancel_tagged_job(uint64_t tag);
// The tag of the job running on the calling thread (0: none or untagged) and
// whether the calling thread is an FTP job's at all.
uint64_t ftp_job_tag();
bool ftp_on_job_thread();

// The logged-in control connection kept for the next job (see FtpJob.cpp):
// closed now (the box was lost, sign-out), and whether one is kept.
void ftp_close_kept_connection();
bool ftp_has_kept_connection();

// A job run on the calling thread with its folder flag given (the worker's
// body; tests call it directly).  1 success, 0 failure.
int ftp_run_job(int direction, const char* remote, const char* local, bool folderJob);
