// TransferStatus: the running transfer as the status lines report it.
//
// A status line is "zup2p_cmd_file_status|name|size|state|percent|seconds|speed"
// (speed in KB/s, 1 KB = 1024 bytes).  The tunnel file stream and the FTP
// transfers both produce such lines; the command layer parses them into one
// process-wide record that the windows and the FTP threads read.
//
// Parsing is a pure function (transfer_status_parse_line).  The process-wide
// record sits behind one mutex: every update and every read takes it, and
// readers get a copy, never a pointer into the shared record.  Nothing here
// notifies anyone; callers send their window messages after the call returns.
#pragma once

#include <cstddef>
#include <cstdint>

#define TRANSFER_STATUS_CMD "zup2p_cmd_file_status"
#define TRANSFER_STATE_NONE "zup2p_cmd_file_status_none"
#define TRANSFER_STATE_SENDING "zup2p_cmd_file_sending"
#define TRANSFER_STATE_RECEIVING "zup2p_cmd_file_receiving"
#define TRANSFER_STATE_SUCCESS "zup2p_cmd_file_success"
#define TRANSFER_STATE_ERROR "zup2p_cmd_file_error"
#define TRANSFER_STATE_ALREADY_EXISTS "zup2p_cmd_file_already_exists"

struct TransferStatus {
    char fileName[256];        // file of the last status line (at most 255 bytes)
    unsigned long long size;   // size in bytes from the status line
    char state[256];           // state word; TRANSFER_STATE_NONE at start
    float percent;             // percent done
    unsigned long long seconds;  // elapsed seconds
    float speedKBs;            // speed in KB/s
    int direction;             // 1 after a file put (also at start), 0 after a file get
};

// Fills *status with the start values (empty name, state none, direction 1).
void transfer_status_init(TransferStatus* status);

// Parses one status line.  The line may carry text before the command; the
// command's last occurrence is taken.  The five fields after the name are
// taken from the right, so a file name that contains "|" stays whole.
// Numbers must be well formed.  On success fills name, size, state, percent,
// seconds and speed of *out (direction untouched) and returns 0; on a
// malformed line returns -1 and leaves *out unchanged.  Long names and state
// words are cut to 255 bytes on a UTF-8 character boundary.
int transfer_status_parse_line(const char* line, TransferStatus* out);

// Formats a status line into buf (cap bytes, NUL-terminated, cut when too
// long).  percentDecimals is 1 or 2: the FTP transfers print "%.1f", the
// tunnel file stream "%.2f".  Returns the length written, or -1 when buf is
// null or the state word is empty or holds "|", CR or LF (the name may hold
// anything: the parser takes the fields right of it first).
int transfer_status_format_line(char* buf, size_t cap, const char* name, unsigned long long size,
                                const char* state, double percent, unsigned long long seconds,
                                double speedKBs, int percentDecimals);

// Derived states of a record.
bool transfer_status_is_busy(const TransferStatus* s);  // sending or receiving
bool transfer_status_is_done(const TransferStatus* s);  // success or already exists
bool transfer_status_is_idle(const TransferStatus* s);  // neither busy nor done (failed)

// --- The process-wide record (locked) ---

// Parses a line into the shared record; 0, or -1 with nothing changed.
int transfer_status_apply_line(const char* line);
// A copy of the shared record.
void transfer_status_get(TransferStatus* out);
// Direction 0 and state none (a file get starts), or direction 1 (a put).
void transfer_status_begin(int direction);
// Sets only the file name (replies that name a file).
void transfer_status_set_file_name(const char* name);
// Back to the start values (tests, sign-out).
void transfer_status_reset();
