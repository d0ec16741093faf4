#include "TransferOwner.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FtpJob.h"
#include "LanRouting.h"
#include "ZuCmd.h"
#include "TunnelStart.h"

namespace {

enum class Road { None, Lan, Tunnel };

struct Xfer {
    TransferId id = 0;
    TransferRequest req;
    Road road = Road::None;
    // Tunnel road: the name its status lines carry, and where a get's file
    // arrives when that is not the exact local path (moved there on success).
    std::string lineName;
    std::string landed;
    std::string command;  // the tunnel command that started it
    TransferStatus last{};
    bool stopping = false;
    // Its owner already got its end (a stopped FTP job that still winds
    // down): later lines reach nobody, the final one only frees the road.
    bool reported = false;
};

struct Outgoing {
    TransferOwnerKind owner;
    TransferEvent event;
};

struct State {
    std::mutex lock;
    std::deque<Xfer> queue;
    std::optional<Xfer> flight;
    TransferSink sinks[XFER_OWNER_COUNT];
    bool refused[XFER_OWNER_COUNT] = {};
    TransferId next = 1;
    // Events wait here in the order they happened; one thread at a time
    // hands them to the sinks, without the lock.
    std::deque<Outgoing> outbox;
    bool draining = false;
    // The owner whose sink is being called (-1: none) and by which thread:
    // a sink replaced or cleared is never called again once that returns.
    int delivering = -1;
    std::thread::id deliveringThread;
    std::condition_variable delivered;
    // The line name of a tunnel transfer that ended before its final line
    // (stopped, lost): its late lines are dropped until that final line.
    std::string strayName;
};

// Never destroyed: FTP job threads and the tunnel thread may still report
// while the process exits.
State& S() {
    static State* s = new State;
    return *s;
}

bool owner_ok(TransferOwnerKind o) { return o >= 0 && o < XFER_OWNER_COUNT; }

bool lan_up() { return zuutilcpp_isLanDeviceFound() != 0; }
// The box drops every command before a login: the tunnel carries a
// transfer once it is alive and signed in, and after it was lost only once
// the new tunnel has signed in again (the login flag of the old one is still
// set while the new one asks for its login).
std::atomic<bool> g_tunnelNeedsLogin{false};
bool tunnel_up() {
    return zup2p_if_tunnel_state() == ZUP2P_ALIVE && zup2p_if_is_logged_in() == 1 && !g_tunnelNeedsLogin.load();
}

Road resolve(const TransferRequest& r) {
    TransferRoad wanted = r.kind == XFER_MKDIR ? XFER_ROAD_LAN : r.road;  // folders: FTP only
    switch (wanted) {
    case XFER_ROAD_LAN: return lan_up() ? Road::Lan : Road::None;
    case XFER_ROAD_TUNNEL: return tunnel_up() ? Road::Tunnel : Road::None;
    default: return lan_up() ? Road::Lan : tunnel_up() ? Road::Tunnel : Road::None;
    }
}

bool road_up(Road r) { return r == Road::Lan ? lan_up() : r == Road::Tunnel ? tunnel_up() : false; }

std::string base_name(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string dir_name(const std::string& path) {
    size_t at = path.find_last_of('/');
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

// Whether a status line's name is `expected`: equal, or (the line cut the
// name to its record's width) a long prefix of it.
bool same_name(const char* got, const std::string& expected) {
    size_t n = strlen(got);
    if (n == 0 || n > expected.size()) return false;
    if (expected.compare(0, n, got) != 0) return false;
    return n == expected.size() || n >= sizeof(TransferStatus::fileName) - 8;
}

TransferEvent make_event(const Xfer& x, TransferEventKind kind, const char* reason = "") {
    TransferEvent e;
    e.id = x.id;
    e.owner = x.req.owner;
    e.tag = x.req.tag;
    e.kind = kind;
    e.status = x.last;
    e.remote = x.req.remote;
    e.local = x.req.local;
    e.reason = reason;
    return e;
}

void post(State& s, const Xfer& x, TransferEventKind kind, const char* reason = "") {
    s.outbox.push_back({x.req.owner, make_event(x, kind, reason)});
}

// Hands the waiting events to their sinks (the sink is looked up when its
// event is delivered: a sink cleared meanwhile gets nothing).
void drain() {
    State& s = S();
    std::unique_lock<std::mutex> lk(s.lock);
    if (s.draining) return;  // the thread that drains delivers these too
    s.draining = true;
    while (!s.outbox.empty()) {
        Outgoing o = std::move(s.outbox.front());
        s.outbox.pop_front();
        TransferSink sink = s.sinks[o.owner];
        if (!sink) continue;
        s.delivering = o.owner;
        s.deliveringThread = std::this_thread::get_id();
        lk.unlock();
        sink(o.event);
        sink = nullptr;  // its captures go before the owner may clear it
        lk.lock();
        s.delivering = -1;
        s.delivered.notify_all();
    }
    s.draining = false;
}

// Tunnel paths and commands of a transfer; false (with a diagnostic) when
// the tunnel cannot carry it.
bool prepare_tunnel(Xfer& x, std::string* command) {
    const TransferRequest& r = x.req;
    std::string remote = !r.tunnelRemote.empty() ? r.tunnelRemote
                         : (!r.remote.empty() && r.remote[0] == '/') ? "/mnt" + r.remote
                                                                     : r.remote;
    if (r.kind == XFER_DOWNLOAD) {
        std::string base = base_name(remote);
        std::string folder = dir_name(r.local);
        // The file arrives in the folder under the box file's own name; the
        // local folder is the command's last field (no bar) and at most 255
        // bytes on the tunnel's side.
        // A bar in the name breaks the box's put offer ("name|size|...").
        if (base.empty() || base == "." || base == ".." || base.find('|') != std::string::npos ||
            folder.empty() || folder.size() > 255 || folder.find('|') != std::string::npos) {
            fprintf(stderr, "===> transfer: the tunnel cannot fetch %s into %s\n", remote.c_str(), r.local.c_str());
            return false;
        }
        // "|0" keeps bars inside the box path out of the offset field.
        *command = remote + "|0|dir" + folder;
        x.lineName = base;
        x.landed = folder + "/" + base;
        if (x.landed == r.local) x.landed.clear();
    } else {
        // The tunnel stores the file under the local file's own name in the
        // box folder; the local path ends at the command's first bar (and a
        // bar would break the put offer too).
        if (r.local.find('|') != std::string::npos || base_name(remote) != base_name(r.local) ||
            dir_name(remote).empty()) {
            fprintf(stderr, "===> transfer: the tunnel cannot send %s as %s\n", r.local.c_str(), remote.c_str());
            return false;
        }
        *command = r.local + "|" + dir_name(remote);
        x.lineName = r.local;
    }
    if (strlen("zup2p_cmd_file_get") + command->size() > 1023) {
        fprintf(stderr, "===> transfer: the tunnel command for %s is too long\n", r.local.c_str());
        return false;
    }
    return true;
}

bool launch(const Xfer& x, const std::string& command) {
    const TransferRequest& r = x.req;
    if (x.road == Road::Lan) {
        int direction = r.kind == XFER_DOWNLOAD ? 0 : 1;
        const std::string& local = r.kind == XFER_MKDIR && r.local.empty() ? r.remote : r.local;
        return ftp_start_tagged_job(direction, r.remote.c_str(), local.c_str(), r.kind == XFER_MKDIR, x.id) == 1;
    }
    if (r.kind == XFER_DOWNLOAD) {
        // The tunnel receives only into folders the program named in-process.
        if (zunet_allow_receive_folder(dir_name(r.local).c_str()) != 0) return false;
        zup2p_if_file_get(command.c_str());
    }
    else
        zup2p_if_file_put(command.c_str());
    return true;
}

std::string tunnel_command(const Xfer& x, const std::string& argument) {
    return std::string(x.req.kind == XFER_DOWNLOAD ? "zup2p_cmd_file_get" : "zup2p_cmd_file_put") + argument;
}

// Starts the head of the queue when nothing is in flight and its road is up;
// tells refused owners when everything is over.  Then delivers the events.
void pump() {
    State& s = S();
    for (;;) {
        Xfer x;
        std::string command;
        {
            std::lock_guard<std::mutex> lk(s.lock);
            if (s.flight) break;
            if (s.queue.empty()) {
                for (int o = 0; o < XFER_OWNER_COUNT; ++o) {
                    if (!s.refused[o]) continue;
                    s.refused[o] = false;
                    TransferEvent e;
                    e.owner = static_cast<TransferOwnerKind>(o);
                    e.kind = XFER_EVT_RETRY;
                    transfer_status_init(&e.status);
                    s.outbox.push_back({e.owner, e});
                }
                break;
            }
            Road road = resolve(s.queue.front().req);
            if (road == Road::None) break;  // waits for its road
            x = std::move(s.queue.front());
            s.queue.pop_front();
            x.road = road;
            if (road == Road::Tunnel && !prepare_tunnel(x, &command)) {
                post(s, x, XFER_EVT_FAILED, "error");
                continue;
            }
            if (road == Road::Tunnel) x.command = tunnel_command(x, command);
            s.flight = x;
            post(s, x, XFER_EVT_STARTED);
        }
        if (launch(x, command)) break;
        std::lock_guard<std::mutex> lk(s.lock);
        if (s.flight && s.flight->id == x.id) {
            fprintf(stderr, "===> transfer: %s could not be started\n", x.req.local.c_str());
            post(s, *s.flight, XFER_EVT_FAILED, "error");
            s.flight.reset();
        }
    }
    drain();
}

const char* failure_reason(const Xfer& x, const char* state) {
    if (strcmp(state, TRANSFER_STATE_ALREADY_EXISTS) == 0) return "already_exists";
    if (x.stopping) return "stopped";
    if (!road_up(x.road)) return "lost";
    return "error";
}

bool is_final(const char* state) {
    return strcmp(state, TRANSFER_STATE_SUCCESS) == 0 || strcmp(state, TRANSFER_STATE_ERROR) == 0 ||
           strcmp(state, TRANSFER_STATE_ALREADY_EXISTS) == 0 || strcmp(state, "zup2p_cmd_file_terminated") == 0 ||
           strcmp(state, "zup2p_cmd_file_not_exists") == 0;
}

}  // namespace

void transfer_owner_set_sink(TransferOwnerKind owner, TransferSink sink) {
    if (!owner_ok(owner)) return;
    State& s = S();
    TransferSink old;
    {
        std::unique_lock<std::mutex> lk(s.lock);
        // A call of the old sink on another thread ends first (from inside
        // the sink itself there is nothing to wait for).
        s.delivered.wait(lk, [&] {
            return s.delivering != owner || s.deliveringThread == std::this_thread::get_id();
        });
        old = std::move(s.sinks[owner]);
        s.sinks[owner] = std::move(sink);
    }
}

TransferId transfer_start(const TransferRequest& request) {
    if (!owner_ok(request.owner)) return 0;
    if (request.remote.empty() || (request.local.empty() && request.kind != XFER_MKDIR)) return 0;
    if (request.kind != XFER_DOWNLOAD && request.kind != XFER_UPLOAD && request.kind != XFER_MKDIR) return 0;
    for (const std::string* p : {&request.remote, &request.local, &request.tunnelRemote})
        if (p->find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return 0;
    if (resolve(request) == Road::None) return 0;

    State& s = S();
    TransferId id;
    {
        std::lock_guard<std::mutex> lk(s.lock);
        if (request.owner == XFER_OWNER_THUMBNAILS) {
            bool other = s.flight && s.flight->req.owner != XFER_OWNER_THUMBNAILS;
            for (const Xfer& q : s.queue) other = other || q.req.owner != XFER_OWNER_THUMBNAILS;
            if (other) {
                s.refused[XFER_OWNER_THUMBNAILS] = true;
                return 0;
            }
        }
        Xfer x;
        x.id = id = s.next++;
        x.req = request;
        transfer_status_init(&x.last);
        s.queue.push_back(std::move(x));
    }
    pump();
    return id;
}

bool transfer_stop(TransferId id) {
    State& s = S();
    bool terminate = false;
    std::string forget;
    {
        std::lock_guard<std::mutex> lk(s.lock);
        bool found = false;
        for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
            if (it->id != id) continue;
            post(s, *it, XFER_EVT_FAILED, "stopped");
            s.queue.erase(it);
            found = true;
            break;
        }
        if (!found) {
            if (!s.flight || s.flight->id != id || s.flight->stopping) return false;
            if (s.flight->road == Road::Lan) {
                // The owner learns at once; the next transfer starts only
                // when the job's final line says it has let go of its files.
                s.flight->stopping = true;
                s.flight->reported = true;
                post(s, *s.flight, XFER_EVT_FAILED, "stopped");
                ftp_cancel_tagged_job(id);
            } else {
                terminate = true;
                s.strayName = s.flight->lineName;
                forget = s.flight->command;
                post(s, *s.flight, XFER_EVT_FAILED, "stopped");
                s.flight.reset();
            }
        }
    }
    if (!forget.empty()) zup2p_if_forget_pending_command(forget);
    if (terminate) zup2p_if_file_terminate();
    pump();
    return true;
}

void transfer_stop_owner(TransferOwnerKind owner) {
    std::vector<TransferId> ids;
    {
        std::lock_guard<std::mutex> lk(S().lock);
        if (S().flight && S().flight->req.owner == owner) ids.push_back(S().flight->id);
        for (const Xfer& q : S().queue)
            if (q.req.owner == owner) ids.push_back(q.id);
    }
    for (TransferId id : ids) transfer_stop(id);
}

bool transfer_busy() {
    std::lock_guard<std::mutex> lk(S().lock);
    return S().flight.has_value();
}

TransferId transfer_in_flight(TransferOwnerKind* owner) {
    std::lock_guard<std::mutex> lk(S().lock);
    if (!S().flight) return 0;
    if (owner) *owner = S().flight->req.owner;
    return S().flight->id;
}

size_t transfer_queued() {
    std::lock_guard<std::mutex> lk(S().lock);
    return S().queue.size();
}

void transfer_owner_reset() {
    State& s = S();
    bool terminate = false;
    {
        std::lock_guard<std::mutex> lk(s.lock);
        if (s.flight) {
            if (s.flight->road == Road::Lan)
                ftp_cancel_tagged_job(s.flight->id);
            else
                terminate = true;
            s.strayName = s.flight->road == Road::Tunnel ? s.flight->lineName : std::string();
        } else {
            s.strayName.clear();
        }
        s.flight.reset();
        s.queue.clear();
        s.outbox.clear();
        for (bool& r : s.refused) r = false;
    }
    if (terminate) zup2p_if_file_terminate();
    ftp_close_kept_connection();
}

TransferLineUse transfer_owner_on_status_line(const TransferStatus& line) {
    State& s = S();
    const bool ftpThread = ftp_on_job_thread();
    const uint64_t tag = ftp_job_tag();
    TransferLineUse use;
    std::optional<Xfer> ended;
    bool freed = false;
    const char* reason = "";
    {
        std::lock_guard<std::mutex> lk(s.lock);
        bool mine;
        if (ftpThread) {
            if (tag == 0) return XFER_LINE_LEGACY;  // a job of the plain calls
            mine = s.flight && s.flight->road == Road::Lan && s.flight->id == tag;
            if (!mine) return XFER_LINE_DROPPED;     // a job that is over for its owner
        } else {
            mine = s.flight && s.flight->road == Road::Tunnel && same_name(line.fileName, s.flight->lineName);
            if (!mine) {
                if (!s.strayName.empty() && same_name(line.fileName, s.strayName)) {
                    if (is_final(line.state)) s.strayName.clear();
                    return XFER_LINE_DROPPED;
                }
                // The tunnel moves one file: while ours is in flight another
                // name is a stale or foreign line, never its end.
                if (s.flight && s.flight->road == Road::Tunnel) return XFER_LINE_DROPPED;
                return XFER_LINE_LEGACY;
            }
        }
        Xfer& x = *s.flight;
        const bool final = is_final(line.state);
        if (x.reported) {
            // Stopped and told already: its lines reach nobody, and its
            // final one frees the road for the next transfer.
            use = XFER_LINE_DROPPED;
            if (final) {
                s.flight.reset();
                freed = true;
            }
        } else {
            x.last = line;
            x.last.direction = x.req.kind == XFER_DOWNLOAD ? 0 : 1;
            use = s.sinks[x.req.owner] ? XFER_LINE_OWNED : XFER_LINE_OWNED_LEGACY;
            if (!final) {
                post(s, x, XFER_EVT_PROGRESS);
            } else {
                if (strcmp(line.state, TRANSFER_STATE_SUCCESS) != 0) reason = failure_reason(x, line.state);
                ended = std::move(x);
                s.flight.reset();
                freed = true;
            }
        }
    }
    if (ended) {
        // A tunnel get lands under the box file's name: move it to the exact path.
        if (!*reason && !ended->landed.empty() && rename(ended->landed.c_str(), ended->req.local.c_str()) != 0) {
            fprintf(stderr, "===> transfer: cannot move %s to %s\n", ended->landed.c_str(), ended->req.local.c_str());
            reason = "error";
        }
        std::lock_guard<std::mutex> lk(s.lock);
        post(s, *ended, *reason ? XFER_EVT_FAILED : XFER_EVT_DONE, reason);
    }
    if (freed)
        pump();
    else
        drain();
    return use;
}

void transfer_owner_on_tunnel_login() {
    g_tunnelNeedsLogin = false;
    transfer_owner_on_road_change();
}

void transfer_owner_on_road_change() {
    if (zup2p_if_tunnel_state() != ZUP2P_ALIVE) g_tunnelNeedsLogin = true;
    if (!lan_up()) ftp_close_kept_connection();  // the box is not on the LAN (any more)
    State& s = S();
    std::string forget;
    {
        std::lock_guard<std::mutex> lk(s.lock);
        if (s.flight && !road_up(s.flight->road)) {
            Xfer& x = *s.flight;
            fprintf(stderr, "===> transfer: the box was lost during %s\n", x.req.local.c_str());
            if (x.road == Road::Lan) {
                ftp_cancel_tagged_job(x.id);  // its late lines are dropped by its tag
            } else {
                s.strayName = x.lineName;
                forget = x.command;  // not sent again after the next login
            }
            if (!x.reported) post(s, x, XFER_EVT_FAILED, x.stopping ? "stopped" : "lost");
            s.flight.reset();
        }
    }
    if (!forget.empty()) zup2p_if_forget_pending_command(forget);
    pump();
}
