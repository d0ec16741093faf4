// Fixtures of the transfer-owner tests: a recorder that is every owner's
// sink, and a gate on the FTP jobs' per-block LAN check that holds a job in
// the middle of its file until the test lets it go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "TransferOwner.h"
#include "devcomm_support.h"

namespace xfertest {

struct Got {
    TransferOwnerKind sink;  // whose sink received it
    TransferEvent event;
};

class Recorder {
public:
    // Installs a sink for each owner given.
    void Install(std::initializer_list<TransferOwnerKind> owners);
    std::vector<Got> All();
    std::vector<TransferEvent> Of(TransferId id);
    // Waits for the final event of id (DONE or FAILED).
    bool WaitEnd(TransferId id, TransferEvent* out = nullptr, std::chrono::seconds limit = std::chrono::seconds(120));
    bool WaitKind(TransferOwnerKind sink, TransferEventKind kind, std::chrono::seconds limit = std::chrono::seconds(60));
    // Index in All() of the first event of id with that kind, -1 when none.
    int IndexOf(TransferId id, TransferEventKind kind);

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<Got> all_;
};

// The LAN-presence callback of the FTP environment.  Armed, the next job
// that asks waits there (in the middle of its transfer) until Release.
class Gate {
public:
    static Gate& Get();
    void Arm();
    bool WaitHeld(std::chrono::seconds limit = std::chrono::seconds(60));
    void Release();
    static bool Found();  // the callback: the gate, then zuutilcpp_isLanDeviceFound

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool armed_ = false, held_ = false;
};

bool IsFinal(const TransferEvent& e);
TransferRequest Req(TransferOwnerKind owner, TransferKind kind, const std::string& remote, const std::string& local,
                    TransferRoad road = XFER_ROAD_AUTO);
std::string Bytes(size_t n, unsigned seed);
inline std::string Slurp(const std::string& path) { return devtest::ReadAll(path); }
inline void Spill(const std::string& path, const std::string& bytes) { devtest::WriteAll(path, bytes); }

}  // namespace xfertest
