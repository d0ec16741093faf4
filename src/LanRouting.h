// zuutilcpp request routing and LAN discovery.
//
// The sender picks the road of each request: when the discovery has found
// the box on the local network, one TLS exchange with the box's port 12345 on
// a short-lived thread (the box's certificate verified against the trusted
// certificates setting; no setting, no LAN request); otherwise the tunnel
// command layer when the tunnel is alive; otherwise the request is dropped.
// A request over 1023 characters is written to "appmessage.txt" and uploaded
// (FTP on the LAN, the tunnel's file put otherwise); the main window
// announces it with "app_msg_file" once the upload has succeeded.
//
// The discovery thread runs for the whole process: a tick every 500 ms, a
// burst of at most 6 probes every 12 ticks, each probe's answer server on
// TCP 10001 (SetupServers.h).  An answer counts only when it names the
// current device's MAC address and the address it came from.  The box is
// found at 2 answers in one burst.  Its state sits behind one mutex; waits
// for a probe's server are bounded.
#pragma once

#include <cstddef>
#include <string>

// One request (payload only for the tunnel road).  0.
int zuutilcpp_sendmsg(const char* text, const char* payload);
// Up to 1023 characters: copied into copy (1024 bytes, may be null) and sent;
// longer: through "appmessage.txt" (copy left empty).  0, or -1 when dropped.
int zuutilcpp_sendLargeMsg(const char* text, char* copy);
// One TLS request to lanAddress:12345 with a 50 s time-out; reply is a
// 1024-byte buffer.  0, or -1 (reply empty).
int zuutilcpp_lanRequest(const char* text, char* reply);
// One TLS request to address:12345 (the box's certificate checked against the
// trusted certificates setting; none, no request) with a time-out of
// seconds; reply holds cap bytes.  0, or -1 (reply empty).
int zuutilcpp_boxRequest(const char* address, const char* text, int seconds, char* reply, size_t cap);

int zuutilcpp_isLanDeviceFound();
// The box's LAN address (copy; empty until the first answer).
std::string zuutilcpp_getLanDeviceIp();
// The same as a text valid on the calling thread until its next call.
const char* zuutilcpp_getLanDeviceIpText();

// The box's database folder for "appmessage.txt": the folder set from the
// "get_user_db_dir" reply, else "/sda1/Ftp/DB/<user>" (at most 127
// characters; out holds 128 bytes).
void zuutilcpp_getDBDir(char* out);
void zuutilcpp_setDBDir(const char* folder);

// Clears the discovery state and starts the thread.  0.
int zuutilcpp_start_checklocal_thread();

// Pure answer parser: splits text at "/" (the text is consumed) into mac
// (16 bytes), name (64) and ip (20).  1 when all three are there, fit their
// widths and mac equals currentMac, else 0.
int zufind_parse(char* text, const char* currentMac, char* mac, char* name, char* ip);
// The same against the current device.
int zuutilcpp_parseFindReply(char* text, char* mac, char* name, char* ip);
// Counts one answer (from ZuNotify's zuutilcpp_onFindReply): parsed against
// the current device and counted when its address equals peerAddress (set-up
// servers pass none and never count).  discoveryEnd: the end of a discovery
// server, which also ends the wait for its probe.
void zuutilcpp_countFindReply(const char* text, const char* peerAddress, bool discoveryEnd);

// --- Test seams ---
struct ZuDiscoveryState {
    int lanFound, previousFound, replyCount, probeWaiting;
    std::string lanAddress;
};
ZuDiscoveryState zuutilcpp_discovery_state();
void zuutilcpp_discovery_reset();
// Forces the LAN road (address, found flag) without the discovery.
void zuutilcpp_set_lan_found(int found, const char* address);
