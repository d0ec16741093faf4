/*
 * Sends requests to the box over the LAN or the tunnel and runs the loop that decides whether the
 * LAN can be used. The loop broadcasts probes for the current device; each answer comes back
 * through zuutilcpp_countFindReply, which raises the count under g_lock and wakes the loop, and
 * the loop turns the count into g_lanFound. Senders read that flag without the lock and take the
 * address stored by the last counted answer. LAN requests run on detached threads, which hand the
 * reply to zup2p_if_on_receive. zuutilcpp_start_checklocal_thread clears the state before it
 * starts the loop.
 */
#include "LanRouting.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "DataPaths.h"
#include "DeviceRegistry.h"
#include "DeviceRequests.h"
#include "FtpJob.h"
#include "FtpLib.h"
#include "Settings.h"
#include "SetupServers.h"
#include "TransferOwner.h"
#include "ZuCmd.h"
#include "ZuNotify.h"
#include "win32_sys.h"
#include "zuskt.h"

namespace {

std::mutex g_lock;
// Never destroyed: the threads that notify it run for the whole process and
// may still do so while the static destructors run at exit.
std::condition_variable& g_cv = *new std::condition_variable;
// Atomic so that senders can choose a road without g_lock; it is still written under the lock, to
// stay in step with the fields below.
std::atomic<int> g_lanFound{0};
int g_previousFound = 0;
// Answers counted since the last burst began. It is cleared at the start of a burst and not at its
// end, so a late answer still counts in the ticks that follow.
int g_replyCount = 0;
// 1 from the start of a probe's server until its end is reported or the wait for it times out.
int g_probeWaiting = 0;
std::string g_lanAddress;

// Separate from g_lock: the folder has nothing to do with the discovery state.
std::mutex g_dbLock;
std::string g_dbDir;

// A probe's server ends at most 8 s after its last activity; a wait for it
// gives up well after that.
constexpr auto kProbeWaitLimit = std::chrono::seconds(20);

// Owns block and frees it. A failed request leaves reply empty, and the empty text is still passed
// on to the receiver.
void LanRequestThread(char* block) {
    char reply[1024] = {0};
    zuutilcpp_lanRequest(block, reply);
    zup2p_if_on_receive(reply);
    free(block);
}

// The trusted certificates of the box's TLS servers, as the FTP code reads them.
std::string TrustedCertificates() {
    FtpSettings s = ftp_read_settings(GetShippedSettingsFile(), GetUserSettingsFile(), GetWorkDir().GetString());
    return s.caFile;
}

// Starts the answer server before the broadcast, so that a quick answer finds a listener. When the
// server is refused, g_probeWaiting stays 0, which the caller reads as "no probe sent". When
// encoding fails the flag stays 1, and the caller waits for the server to end without an answer.
void SendProbe(const DeviceRecord& dev) {
    char probe[300];
    snprintf(probe, sizeof probe, "FIND_ZOVA/%s", dev.mac);
    if (zunet_start_config_server(10001, 8) != 0) return;
    {
        std::lock_guard<std::mutex> lk(g_lock);
        g_probeWaiting = 1;
    }
    char* encoded = zunet_base64_encode(reinterpret_cast<const unsigned char*>(probe), strlen(probe));
    if (!encoded) return;
    // One broadcast from each local address, so that a machine with several networks asks on all
    // of them.
    for (const auto& addr : vt::GetLocalIPv4Addresses()) zucfgzova_broadcast_from(8877, encoded, addr.c_str());
    free(encoded);
}

// One pass per tick. Every 12th tick, about 6 s apart, starts with a burst of probes; each tick
// then derives the found flag from the answer count and acts on a change. While a burst runs, the
// flag keeps its earlier value.
void DiscoveryThread() {
    int tick = 0;
    for (;;) {
        if (tick % 12 == 0) {
            tick = 0;
            {
                std::lock_guard<std::mutex> lk(g_lock);
                g_replyCount = 0;
            }
            // The counter moves only when a probe is sent; a pass that waits leaves it alone. The
            // loop ends right after the sixth probe without waiting for its server, so a still
            // running sixth server is waited for at the start of the next burst.
            for (int probes = 0; probes < 6;) {
                std::unique_lock<std::mutex> lk(g_lock);
                if (g_replyCount >= 2) break;
                if (zunet_get_current_index() < 0) break;
                if (g_probeWaiting) {
                    bool ended = g_cv.wait_for(lk, kProbeWaitLimit,
                                               [] { return g_probeWaiting == 0 || g_replyCount >= 2; });
                    if (!ended) {
                        fprintf(stderr, "===> zuutilcpp: the probe's server did not report; going on\n");
                        g_probeWaiting = 0;
                    }
                    // Goes back to the top to check the count and the current device again before
                    // another probe: with 2 answers the burst ends here.
                    continue;
                }
                // SendProbe locks g_lock itself and the mutex is not recursive, so holding it here
                // would deadlock.
                lk.unlock();
                DeviceRecord dev;
                if (!zunet_get_current_device_copy(&dev)) break;
                SendProbe(dev);
                ++probes;
                std::lock_guard<std::mutex> again(g_lock);
                if (!g_probeWaiting) break;  // port held by a set-up server: no probe now
            }
        }
        ++tick;
        // Both stay 0 when no device is current, so the flags are cleared without a road change
        // being reported.
        int found = 0, previous = 0;
        bool current = zunet_get_current_index() >= 0;
        {
            std::lock_guard<std::mutex> lk(g_lock);
            if (!current) {
                g_lanFound = 0;
                g_previousFound = 0;
            } else {
                // Each server run takes one message, so 2 answers mean at least two probes were
                // answered: a count of 1 gives 0, a count of 2 gives 1.
                found = g_replyCount >= 2 ? 1 : 0;
                g_lanFound = found;
                previous = g_previousFound;
                g_previousFound = found;
            }
        }
        // Runs with g_lock released, so the called code can use the getters here that take it.
        if (found != previous) transfer_owner_on_road_change();
        if (current && zunotify_visible(ZU_WND_MAIN)) {
            if (!found && previous) {
                char text[128];
                snprintf(text, sizeof text, "%s|0|%s", ZUP2P_ALIVE_NONE, ZUP2P_ALIVE);
                zup2p_if_on_alive(text);
            } else if (found && !previous) {
                zuutilcpp_jsonStringlogin();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// Cuts s to cap - 1 bytes and terminates it; cap must be at least 1. With cap 128, a text of 200
// bytes keeps its first 127.
void CopyWidth(char* out, size_t cap, const std::string& s) {
    size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
    memcpy(out, s.data(), n);
    out[n] = 0;
}

}  // namespace

int zuutilcpp_sendmsg(const char* text, const char* payload) {
    if (!text) return 0;
    if (g_lanFound.load()) {
        // At most 1023 bytes are copied into a zeroed block of 1024, so the terminator is already
        // in place.
        size_t n = strnlen(text, 1023);
        char* block = static_cast<char*>(calloc(1, 1024));
        if (!block) {
            printf(" sendmsg malloc failed....\n");
            return 0;
        }
        memcpy(block, text, n);
        try {
            // The thread owns block from here on. If it cannot be created, the handler below still
            // owns the block and frees it.
            std::thread(LanRequestThread, block).detach();
        } catch (...) {
            fprintf(stderr, "===> zuutilcpp: no thread for the LAN request, dropped\n");
            free(block);
        }
    } else if (zup2p_if_is_alive()) {
        zup2p_if_send_cmd(text, payload ? payload : "");
    }
    return 0;
}

int zuutilcpp_sendLargeMsg(const char* text, char* copy) {
    if (copy) copy[0] = 0;
    if (!text) return -1;
    size_t len = strlen(text);
    if (len <= 1023) {
        // len is at most 1023, so the text and its terminator fit the 1024 bytes of copy.
        if (copy) memcpy(copy, text, len + 1);
        return zuutilcpp_sendmsg(text, "");
    }
    std::string local = std::string(GetCacheDir()) + "/appmessage.txt";
    FILE* f = fopen(local.c_str(), "w+");
    if (!f) {
        printf("------wfopen file:%s error.\n", local.c_str());
        return -1;
    }
    bool ok = fwrite(text, 1, len, f) == len;
    // Buffered data may reach the disk only at the close, so a failed fclose counts as a failed
    // write. The file is closed even when fwrite fell short.
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        printf("------wfopen file:%s error.\n", local.c_str());
        return -1;
    }
    char db[128];
    zuutilcpp_getDBDir(db);
    std::string remote = std::string(db) + "/appmessage.txt";
    if (g_lanFound.load()) {
        FtpTransferJob* job = static_cast<FtpTransferJob*>(calloc(1, sizeof(FtpTransferJob)));
        if (!job) return -1;
        snprintf(job->remote, sizeof job->remote, "%s", remote.c_str());
        snprintf(job->local, sizeof job->local, "%s", local.c_str());
        job->direction = 1;
        if (access(local.c_str(), R_OK) != 0) printf("the path access failed:%s\n", local.c_str());
        // The job belongs to the transfer once the start succeeds; on a refusal it is still ours
        // to free.
        if (!zuutilcpp_start_ftpThread(job)) free(job);
    } else {
        // The tunnel takes "local|folder", with the folder under /mnt and no file name: for the
        // folder /sda1/Ftp/DB/ann the second part is /mnt/sda1/Ftp/DB/ann. The FTP job above names
        // the whole remote file without /mnt.
        std::string arg = local + "|/mnt" + db;
        zup2p_if_file_put(arg.c_str());
    }
    return 0;
}

int zuutilcpp_lanRequest(const char* text, char* reply) {
    if (reply) reply[0] = 0;
    // Read again for each request, so a changed setting applies to the next one.
    std::string ca = TrustedCertificates();
    if (ca.empty()) {
        fprintf(stderr, "===> zuutilcpp: no trusted certificates for the box, LAN request refused\n");
        return -1;
    }
    zuskt_set_ca_file(ca.c_str());
    std::string ip = zuutilcpp_getLanDeviceIp();
    if (zuskt_ssl_request(ip.c_str(), "12345", 50, text ? text : "", reply, 1024) != 0) {
        if (reply) reply[0] = 0;
        return -1;
    }
    return 0;
}

int zuutilcpp_isLanDeviceFound() { return g_lanFound.load(); }

std::string zuutilcpp_getLanDeviceIp() {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_lanAddress;
}

const char* zuutilcpp_getLanDeviceIpText() {
    // One copy per thread keeps the returned pointer valid after g_lock is released, whatever
    // other threads do to the address.
    thread_local std::string copy;
    copy = zuutilcpp_getLanDeviceIp();
    return copy.c_str();
}

void zuutilcpp_getDBDir(char* out) {
    if (!out) return;
    std::string dir;
    {
        std::lock_guard<std::mutex> lk(g_dbLock);
        dir = g_dbDir;
    }
    // Built after g_dbLock is released. The prefix takes 13 of the 127 usable characters, which
    // leaves 114 for the user name.
    if (dir.empty()) dir = "/sda1/Ftp/DB/" + zup2p_if_user();
    CopyWidth(out, 128, dir);
}

void zuutilcpp_setDBDir(const char* folder) {
    std::lock_guard<std::mutex> lk(g_dbLock);
    g_dbDir = folder ? folder : "";
}

int zuutilcpp_start_checklocal_thread() {
    zuutilcpp_discovery_reset();
    try {
        std::thread(DiscoveryThread).detach();
    } catch (...) {
        printf("create zuutilcpp_checklocal_thread task error.\n");
    }
    return 0;
}

int zufind_parse(char* text, const char* currentMac, char* mac, char* name, char* ip) {
    if (!text || !*text || !currentMac || !*currentMac) return 0;
    char* save = nullptr;
    char* f1 = strtok_r(text, "/", &save);
    if (!f1) {
        printf("no mac!\n");
        return 0;
    }
    if (strcmp(f1, currentMac) != 0 || strlen(f1) > 15) return 0;
    char* f2 = strtok_r(nullptr, "/", &save);
    if (!f2) {
        printf("no name!\n");
        return 0;
    }
    char* f3 = strtok_r(nullptr, "/", &save);
    if (!f3) {
        printf("no ip!\n");
        return 0;
    }
    if (strlen(f2) > 63 || strlen(f3) > 19) return 0;
    snprintf(mac, 16, "%s", f1);
    snprintf(name, 64, "%s", f2);
    snprintf(ip, 20, "%s", f3);
    return 1;
}

int zuutilcpp_parseFindReply(char* text, char* mac, char* name, char* ip) {
    DeviceRecord dev;
    if (!zunet_get_current_device_copy(&dev)) return 0;
    return zufind_parse(text, dev.mac, mac, name, ip);
}

// Works on a copy because the parser cuts up its input. The end of a probe is recorded even when
// the answer is not counted, since the discovery loop is waiting for it.
void zuutilcpp_countFindReply(const char* text, const char* peerAddress, bool discoveryEnd) {
    char buf[256];
    snprintf(buf, sizeof buf, "%s", text ? text : "");
    char mac[16] = {0}, name[64] = {0}, ip[20] = {0};
    int ok = peerAddress && *peerAddress ? zuutilcpp_parseFindReply(buf, mac, name, ip) : 0;
    if (ok && strcmp(ip, peerAddress) != 0) {
        fprintf(stderr, "===> zuutilcpp: answer names %s but came from %s, not counted\n", ip, peerAddress);
        ok = 0;
    }
    {
        std::lock_guard<std::mutex> lk(g_lock);
        if (discoveryEnd) g_probeWaiting = 0;
        if (ok) {
            if (g_lanAddress.compare(0, 20, ip) != 0) g_lanAddress = ip;
            ++g_replyCount;
        }
    }
    // Notified after the lock is released, so the woken thread can take it at once.
    g_cv.notify_all();
}

// Reads all fields under one lock, so they belong to the same moment.
ZuDiscoveryState zuutilcpp_discovery_state() {
    std::lock_guard<std::mutex> lk(g_lock);
    return {g_lanFound.load(), g_previousFound, g_replyCount, g_probeWaiting, g_lanAddress};
}

void zuutilcpp_discovery_reset() {
    std::lock_guard<std::mutex> lk(g_lock);
    g_lanFound = 0;
    g_previousFound = 0;
    g_replyCount = 0;
    g_probeWaiting = 0;
    g_lanAddress.clear();
}

// Leaves the answer count and g_previousFound alone, so a running discovery thread replaces the
// flag at its next tick.
void zuutilcpp_set_lan_found(int found, const char* address) {
    {
        std::lock_guard<std::mutex> lk(g_lock);
        g_lanFound = found;
        g_lanAddress = address ? address : "";
    }
    transfer_owner_on_road_change();
}
