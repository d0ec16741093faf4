// Built only while src/TransferOwner.cpp is missing (frame/CMakeLists.txt):
// the transfer-owner calls over the legacy transfers, so the windows can be
// written against TransferOwner.h before its layer lands.  Downloads only;
// every transfer starts at once (the box serves one at a time anyway), no
// sink is called and the legacy WM_USER+9 of the main window reports the
// end.  Removed from the build by the real layer's arrival.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FtpJob.h"
#include "LanRouting.h"
#include "TransferOwner.h"
#include "ZuCmd.h"

namespace {
std::atomic<TransferId> g_next{1};
}

void transfer_owner_set_sink(TransferOwnerKind, TransferSink) {}

TransferId transfer_start(const TransferRequest& r) {
    if (r.remote.empty() || r.local.empty() || r.kind != XFER_DOWNLOAD) return 0;
    bool lan = r.road == XFER_ROAD_LAN || (r.road == XFER_ROAD_AUTO && zuutilcpp_isLanDeviceFound());
    if (lan) {
        auto* job = static_cast<FtpTransferJob*>(calloc(1, sizeof(FtpTransferJob)));
        if (!job) return 0;
        snprintf(job->remote, sizeof job->remote, "%s", r.remote.c_str());
        snprintf(job->local, sizeof job->local, "%s", r.local.c_str());
        job->direction = 0;
        if (!zuutilcpp_start_ftpThread(job)) {
            free(job);
            return 0;
        }
        return g_next++;
    }
    if (!zup2p_if_is_alive()) return 0;
    // The tunnel writes into a folder under the remote file's own name.
    size_t slash = r.local.rfind('/');
    std::string dir = slash == std::string::npos ? "." : r.local.substr(0, slash);
    std::string arg = "/mnt" + r.remote + "|dir" + dir;
    zup2p_if_file_get(arg.c_str());
    return g_next++;
}

bool transfer_stop(TransferId) { return false; }
void transfer_stop_owner(TransferOwnerKind) {}
bool transfer_busy() { return zup2p_if_file_is_busy(); }
TransferId transfer_in_flight(TransferOwnerKind* owner) {
    if (owner) *owner = XFER_OWNER_DOWNLOAD_QUEUE;
    return 0;
}
size_t transfer_queued() { return 0; }
void transfer_owner_reset() {}
