// Transfer owner: one transfer at a time, each with an owner.
//
// Every file that moves between the program and the box (an FTP job on the
// local network, a file get or put through the tunnel) is started here, by
// the part of the program that wants it: its owner.  The layer knows the one
// transfer in flight (owner, road, box path, exact local path) and a queue of
// those waiting their turn:
//
// - a request while another transfer is in flight waits in the queue (first
//   come, first served), except a thumbnail request, which is refused while
//   any other owner's transfer is in flight or queued; once nothing is in
//   flight or queued any more, the refused owner's sink gets XFER_EVT_RETRY
//   and the thumbnail queue asks again;
// - the status lines of the transfer in flight reach its owner's sink only:
//   an FTP job's lines are told apart by the job (never by the name), tunnel
//   lines by the name the tunnel reports; a line of another file is never
//   taken as the transfer's end;
// - stopping a transfer stops the one its owner started and nothing else
//   (that FTP job alone; a terminate only for the owner's tunnel transfer);
// - "already exists" (the tunnel found a larger local file) ends the
//   transfer as a failure with that reason: the owner decides what to do;
// - a road that goes away (the box no longer found on the LAN, the tunnel no
//   longer alive) ends the transfer in flight as "lost"; the queue waits and
//   goes on when a road is back (the tunnel counts once it has signed in).
//
// Roads: XFER_ROAD_AUTO takes the LAN when the discovery found the box, else
// the tunnel, decided when the transfer leaves the queue.  Folders
// (XFER_MKDIR) are made over FTP only.  Through the tunnel a download lands
// in the folder of `local` under the box file's name and is then renamed to
// `local`; an upload keeps the local file's name (the box path's name must be
// the same), and names with "|" cannot travel (the transfer fails at once).
//
// Threads: transfer_start/transfer_stop may be called from any thread (the
// windows call them on the UI thread).  Sinks are called on a thread that
// reports to this layer (an FTP worker, the tunnel thread, a caller of
// start/stop), one event at a time and in order, never with this layer's
// lock held; a sink may call transfer_start/stop.  A sink must not block: it
// copies the event and posts it to its window.
//
// Status lines reach this layer through zup2p_if_on_file_status: the tunnel's
// through the command layer's dispatcher, the FTP jobs' through the FTP
// environment's onFileStatus, which start-up sets to it (FtpLib.h).
//
// The legacy window messages (WM_USER+6, +7, +17 and +9, ZuNotify.h) are
// still sent for a transfer whose owner has no sink and for transfers started
// by the older calls (zuutilcpp_start_ftpThread, zup2p_if_file_get/put),
// whose callers keep working as before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "TransferStatus.h"

enum TransferOwnerKind : int {
    XFER_OWNER_DB_FETCH = 0,      // file.db / shared.db of the signed-in user
    XFER_OWNER_LONG_REPLY,        // nasmessage.txt and other reply files
    XFER_OWNER_THUMBNAILS,        // the thumbnail queue of the tile view
    XFER_OWNER_DOWNLOAD_QUEUE,    // CDownloadDlg
    XFER_OWNER_UPLOAD_QUEUE,      // CUploadDlg (and appmessage.txt uploads)
    XFER_OWNER_BACKUP,            // the backup run
    XFER_OWNER_TORRENT_UPLOAD,    // a torrent file handed to the offline downloader
    XFER_OWNER_DOCUMENT,          // a document fetched to be opened
    XFER_OWNER_COUNT
};

enum TransferRoad : int {
    XFER_ROAD_AUTO = 0,  // LAN when the box was found there, else the tunnel
    XFER_ROAD_LAN,       // FTPS job
    XFER_ROAD_TUNNEL,    // tunnel file get / put
};

enum TransferKind : int {
    XFER_DOWNLOAD = 0,   // box -> local file
    XFER_UPLOAD = 1,     // local file -> box
    XFER_MKDIR = 2,      // create the box folder `remote` (local unused)
};

struct TransferRequest {
    TransferOwnerKind owner = XFER_OWNER_DOWNLOAD_QUEUE;
    TransferKind kind = XFER_DOWNLOAD;
    TransferRoad road = XFER_ROAD_AUTO;
    std::string remote;  // path on the box, UTF-8, as FTP names it ("/sda1/Ftp/<user>/MyFiles/a.jpg")
    std::string local;   // exact local path, UTF-8 (a file, or for an upload the file sent)
    uint64_t tag = 0;    // the owner's own number for this request, handed back in events
    // The tunnel's form of the box path when it is not "/mnt" + remote (a
    // path relative to the user's home on the box, "../SHARED/shared.db").
    // Empty: "/mnt" + remote for an absolute remote, else remote unchanged.
    std::string tunnelRemote;
};

using TransferId = uint64_t;  // 0 is never a transfer

enum TransferEventKind {
    XFER_EVT_STARTED = 0,  // the transfer left the queue and is in flight
    XFER_EVT_PROGRESS,     // a status line of it ("sending"/"receiving")
    XFER_EVT_DONE,         // final: success (status.state is the success word)
    XFER_EVT_FAILED,       // final: error, stopped, box lost, already exists, refused
    // Not about a transfer (id 0): nothing is in flight or queued any more.
    // Sent once to each owner that was refused while another owner's
    // transfer ran (the thumbnail queue), so it can ask again.
    XFER_EVT_RETRY,
};

struct TransferEvent {
    TransferId id = 0;
    TransferOwnerKind owner = XFER_OWNER_DOWNLOAD_QUEUE;
    uint64_t tag = 0;
    TransferEventKind kind = XFER_EVT_PROGRESS;
    TransferStatus status{};  // the last status line of this transfer
    std::string remote;
    std::string local;
    // For XFER_EVT_FAILED: "error", "stopped", "lost" or "already_exists"
    // (a refusal is transfer_start's 0, never an event).
    std::string reason;
};

using TransferSink = std::function<void(const TransferEvent&)>;

// Sets (or, with an empty function, clears) the sink of an owner.  Once it
// returns the old sink is not running and is never called again (a call in
// progress on another thread is waited for), so a window clears its sink
// before it goes away.
void transfer_owner_set_sink(TransferOwnerKind owner, TransferSink sink);

// Starts a transfer or queues it behind the one in flight.  Returns its id,
// or 0 when refused (a thumbnail request while another owner's transfer is
// in flight or queued, an empty path, a path with CR or LF, an unknown owner
// or kind, no road to the box); a refusal sends nothing to the sink.
TransferId transfer_start(const TransferRequest& request);

// Stops the transfer `id`: removed from the queue, or cancelled when in
// flight (only that FTP job, or a terminate of that tunnel transfer).  Its
// owner gets XFER_EVT_FAILED "stopped" at once; a stopped FTP job still
// counts as in flight until it has closed its files, so the next transfer
// starts after that.  False when `id` is unknown, over or already stopped.
bool transfer_stop(TransferId id);
// Stops every transfer (queued or in flight) of one owner.
void transfer_stop_owner(TransferOwnerKind owner);

// Whether a transfer is in flight; which one (0 none) and its owner.
bool transfer_busy();
TransferId transfer_in_flight(TransferOwnerKind* owner = nullptr);
// Transfers waiting (not counting the one in flight).
size_t transfer_queued();

// Sign-out and tests: stops everything, forgets the queue (no events).
void transfer_owner_reset();

// --- For the roads below (the command layer, the discovery) ---

enum TransferLineUse {
    XFER_LINE_LEGACY = 0,  // no owned transfer concerned: the caller does what it always did
    XFER_LINE_OWNED,       // the in-flight transfer's line, delivered to its owner's sink
    XFER_LINE_OWNED_LEGACY,  // the in-flight transfer's line, its owner has no sink:
                             // the caller sends the legacy notifications
    XFER_LINE_DROPPED,     // not the in-flight transfer's line: nothing may change
};
// One parsed status line (zup2p_if_on_file_status, on the thread that
// produced it: an FTP job's, the tunnel thread).  Sinks may run inside.
TransferLineUse transfer_owner_on_status_line(const TransferStatus& line);
// The LAN presence or the tunnel state changed: a transfer in flight on a
// road that is gone ends as "lost"; a waiting one starts when its road is up.
void transfer_owner_on_road_change();
// The tunnel signed in ("zup2p_cmd_login_success"): after a lost tunnel its
// road is up again only from here on.
void transfer_owner_on_tunnel_login();
