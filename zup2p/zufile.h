// zufile: whole files through the tunnel, one at a time, both ways; the
// peer's small file requests; status lines to the program; one waiting get
// and put; the video cache the local HTTP server streams.
//
// Runs on the tunnel thread except the sender loop (thread "loop send file"),
// which reads the file and hands each piece to the tunnel thread for sending.
#pragma once

#include <stddef.h>
#include <stdint.h>

void zufile_get(const char* remotePath, uint64_t offset, const char* localFolder);
void zufile_put(const char* localPath, const char* remoteFolder, int32_t peerAsked);
void zufile_on_command(const char* text, size_t length);
// 1 when the bytes were file data of a running receive, else 0.
int32_t zufile_on_data(const char* bytes, size_t length);
int32_t zufile_report_status(void);
void zufile_stop(const char* reason);
void zufile_terminate(void);
void zufile_send_terminate(int32_t flag);
int32_t zufile_check_timeout(void);
int32_t zufile_start_pending(void);
void zufile_clear_pending_get(void);
void zufile_clear_pending_put(void);

// The agent takes data again: the queued pieces of our sending go on.
void zufile_on_writable(void);
// Bytes of the running receive still due (0 when nothing is received).
uint64_t zufile_receive_remaining(void);
// 1 while what the peer sends of a receive is dropped: it runs and this side
// asked the peer to end it, or this side stopped it after asking and the
// peer's terminate answer has not come yet.
int32_t zufile_receive_dropping(void);
// 1 while bytes of our sending are still owed to the peer (it reads them as
// file data, so no message may go in between).
int32_t zufile_owes_data(void);
// The terminate marker went to the peer: a sending we stopped owes nothing more.
void zufile_terminate_sent(void);
// The stream dropped n bytes of the receive.
void zufile_on_dropped(size_t n);
// The agent's stream starts afresh (a new connection): nothing is in flight.
void zufile_stream_reset(void);

// 1 when a path of the peer must be refused: absolute ("/x", "\x", "C:...")
// or with a ".." part.
int32_t zufile_path_refused(const char* path);
// The suffix of a download that is not complete yet.
#define ZUFILE_PART_SUFFIX ".part"
