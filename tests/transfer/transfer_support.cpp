/*
 * Gathers events from several transfer owners into one list in arrival order, and can hold a
 * thread inside the LAN check until a test frees it. Sinks append under the lock and then notify;
 * the waits scan the whole list again on each wake-up, so they also succeed for events that
 * arrived before the wait began. The gate expects Arm, WaitHeld and Release in that order, while
 * another thread runs into Found.
 */
#include "transfer_support.h"

#include <random>

#include "LanRouting.h"

namespace xfertest {

void Recorder::Install(std::initializer_list<TransferOwnerKind> owners) {
    // The sinks keep a pointer to this recorder, so they must be replaced before it is destroyed.
    for (TransferOwnerKind o : owners)
        transfer_owner_set_sink(o, [this, o](const TransferEvent& e) {
            {
                std::lock_guard<std::mutex> lk(lock_);
                all_.push_back({o, e});
            }
            cv_.notify_all();
        });
}

std::vector<Got> Recorder::All() {
    std::lock_guard<std::mutex> lk(lock_);
    return all_;
}

std::vector<TransferEvent> Recorder::Of(TransferId id) {
    std::vector<TransferEvent> out;
    for (const Got& g : All())
        if (g.event.id == id) out.push_back(g.event);
    return out;
}

bool IsFinal(const TransferEvent& e) { return e.kind == XFER_EVT_DONE || e.kind == XFER_EVT_FAILED; }

bool Recorder::WaitEnd(TransferId id, TransferEvent* out, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lk(lock_);
    // Points into all_, where a later push_back may move the elements. It is read only while lk is
    // still held.
    const Got* found = nullptr;
    bool ok = cv_.wait_for(lk, limit, [&] {
        for (const Got& g : all_)
            if (g.event.id == id && IsFinal(g.event)) {
                found = &g;
                return true;
            }
        return false;
    });
    if (ok && out) *out = found->event;
    return ok;
}

bool Recorder::WaitKind(TransferOwnerKind sink, TransferEventKind kind, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lk(lock_);
    return cv_.wait_for(lk, limit, [&] {
        for (const Got& g : all_)
            if (g.sink == sink && g.event.kind == kind) return true;
        return false;
    });
}

int Recorder::IndexOf(TransferId id, TransferEventKind kind) {
    std::vector<Got> all = All();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].event.id == id && all[i].event.kind == kind) return static_cast<int>(i);
    return -1;
}

Gate& Gate::Get() {
    // Never deleted, so the mutex and condition variable stay valid for threads still running at
    // process exit.
    static Gate* g = new Gate;
    return *g;
}

void Gate::Arm() {
    std::lock_guard<std::mutex> lk(lock_);
    armed_ = true;
    held_ = false;
}

bool Gate::WaitHeld(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lk(lock_);
    return cv_.wait_for(lk, limit, [&] { return held_; });
}

void Gate::Release() {
    {
        std::lock_guard<std::mutex> lk(lock_);
        armed_ = false;
    }
    cv_.notify_all();
}

bool Gate::Found() {
    Gate& g = Get();
    {
        std::unique_lock<std::mutex> lk(g.lock_);
        // Only the first caller after Arm is held. Others pass straight through while it waits.
        if (g.armed_ && !g.held_) {
            g.held_ = true;
            g.cv_.notify_all();
            g.cv_.wait(lk, [&] { return !g.armed_; });
        }
    }
    // Asked after the hold, so the answer reflects the setting at release time.
    return zuutilcpp_isLanDeviceFound() != 0;
}

TransferRequest Req(TransferOwnerKind owner, TransferKind kind, const std::string& remote, const std::string& local,
                    TransferRoad road) {
    TransferRequest r;
    r.owner = owner;
    r.kind = kind;
    r.road = road;
    r.remote = remote;
    r.local = local;
    return r;
}

std::string Bytes(size_t n, unsigned seed) {
    // The standard fixes this generator's output, so equal n and seed give equal bytes on every
    // run.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

}  // namespace xfertest
