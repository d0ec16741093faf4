/*
 * Translates between the program and the tunnel's text messages: it builds commands for
 * zuapp_write and routes each received message to the windows, the transfer layer or the shared
 * records. Account data, tunnel state, login flag and last command live in one record behind one
 * mutex, while transfer progress lives in the TransferStatus record with its own lock. A command
 * is remembered before it is written, so a login that succeeds later can send it again. Functions
 * copy what they need under the lock and release it before they write or notify.
 */
#include "ZuCmd.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DataPaths.h"
#include "DeviceRequests.h"
#include "LanRouting.h"
#include "TransferOwner.h"
#include "TransferStatus.h"
#include "TunnelStart.h"
#include "ZuNotify.h"

namespace {

// pendingCommand is the last text given to zup2p_if_send_cmd. It stays after the write and is
// replaced by the next command, or cleared by zup2p_if_forget_pending_command or a reset.
struct CmdState {
    std::string roomId, user, password, email;
    std::string tunnelState = ZUP2P_ALIVE_NONE;
    int loggedIn = 0;
    std::string pendingCommand;
};

// Guards g_s. It is not recursive, so it must be released before calling another function here
// that takes it.
std::mutex g_lock;
// Never destroyed: the tunnel thread can still deliver while the process ends.
CmdState& g_s = *new CmdState;

std::string Cut255(const char* text) {
    std::string s = text ? text : "";
    if (s.size() > 255) {
        // s[n] is the first byte to be dropped; while it is a UTF-8 continuation byte the cut
        // moves left. A three-byte character at bytes 254 to 256 is dropped whole, leaving 254
        // bytes.
        size_t n = 255;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        s.resize(n);
    }
    return s;
}

bool Begins(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Splits text at "|" into at most max fields (the last keeps its bars).
std::vector<std::string> Split(const std::string& text, size_t max) {
    std::vector<std::string> out;
    size_t pos = 0;
    // The loop leaves room for the final field: with max 3, "a|b|c|d" gives "a", "b" and "c|d".
    // Empty text gives one empty field, so the result is never empty.
    while (out.size() + 1 < max) {
        size_t bar = text.find('|', pos);
        if (bar == std::string::npos) break;
        out.push_back(text.substr(pos, bar - pos));
        pos = bar + 1;
    }
    out.push_back(text.substr(pos));
    return out;
}

void DispatchJson(const char* text) {
    static const char* const kHdd[] = {"hdd_status"};
    if (zureply_first_member(text, kHdd, 1)) {
        zuutilcpp_onReceiveHddStatus(text);
        return;
    }
    const char* key = zureply_first_member(text, kZuReplyKeys, 27);
    // Only the log sees this redacted copy; the handler gets the original text. The copy must be
    // freed on both paths below.
    char* shown = zureq_redact(text);
    if (key) {
        fprintf(stderr, "===> zup2p_if: device reply (%s): %s\n", key, shown);
        free(shown);
        zuutilcpp_onReceiveJsonReturnMsg(text);
        return;
    }
    fprintf(stderr, "===> zup2p_if: device reply dropped: %s\n", shown);
    free(shown);
}

}  // namespace

// The four values change under one lock, so a login built on another thread cannot mix two
// accounts. Null becomes an empty string.
void zup2p_if_set_idevice(const char* roomId, const char* user, const char* password, const char* email) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_s.roomId = Cut255(roomId);
    g_s.user = Cut255(user);
    g_s.password = Cut255(password);
    g_s.email = Cut255(email);
}

void zup2p_if_connectIdevice(const char* roomId, const char* user, const char* password, const char* email) {
    fprintf(stderr, "===> print Zup2p: zup2p_if_connectIdevice ..\n");
    // The values are stored first because zup2p_if_send_room reads the room from the record.
    zup2p_if_set_idevice(roomId, user, password, email);
    zup2p_if_send_room();
}

void zup2p_if_send_room() {
    std::string room;
    {
        std::lock_guard<std::mutex> lk(g_lock);
        room = g_s.roomId;
    }
    zup2p_if_send_cmd("zup2p_cmd_room", room.c_str());
}

void zup2p_if_leave_room() {
    {
        std::lock_guard<std::mutex> lk(g_lock);
        g_s.roomId.clear();
    }
    // With no payload the bare command goes out, naming no room. The caller's thread then sleeps
    // for a second, so this is a costly call on a UI thread.
    zup2p_if_send_cmd("zup2p_cmd_room", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

// Joins command and payload with nothing between them. Returns 0 for an empty command, which sends
// nothing, and -1 above 1023 bytes, which leaves the pending command as it was. The outcome of the
// write is not passed on: 0 means accepted, not delivered.
int zup2p_if_send_cmd(const char* command, const char* payload) {
    if (!command || !*command) return 0;
    std::string text = std::string(command) + (payload ? payload : "");
    if (text.size() > 1023) {
        fprintf(stderr, "===> zup2p_if: command of %zu characters refused\n", text.size());
        return -1;
    }
    {
        std::lock_guard<std::mutex> lk(g_lock);
        // Stored before the write, so that a login success arriving right afterwards already finds
        // it.
        g_s.pendingCommand = text;
    }
    zuapp_write(text.c_str());
    return 0;
}

void zup2p_if_file_get(const char* argument) {
    // The record is prepared before the command leaves; done afterwards, it could wipe the state
    // from a status line that had already come back.
    transfer_status_begin(0);
    zup2p_if_send_cmd("zup2p_cmd_file_get", argument);
}

bool zup2p_if_field_ok(const std::string& text) {
    // The explicit length 4 keeps the NUL in the set; without it the string would end before it. A
    // bar would shift the fields of the command, and a NUL would cut it short when it is passed as
    // a C string.
    return !text.empty() && text.find_first_of(std::string("|\r\n\0", 4)) == std::string::npos;
}

int zup2p_if_file_get_into(const std::string& remotePath, const std::string& localFolder) {
    if (!zup2p_if_field_ok(remotePath) || !zup2p_if_field_ok(localFolder)) {
        fprintf(stderr, "===> zup2p_if: file get refused: the path or folder holds a bar or line break\n");
        return -1;
    }
    // The folder is named to the library before the request that uses it. For "a/b.txt" and
    // "/tmp/x" the argument becomes "a/b.txt|dir/tmp/x".
    zunet_allow_receive_folder(localFolder.c_str());
    zup2p_if_file_get((remotePath + "|dir" + localFolder).c_str());
    return 0;
}

void zup2p_if_file_put(const char* argument) {
    transfer_status_begin(1);
    zup2p_if_send_cmd("zup2p_cmd_file_put", argument);
}

// This also replaces the pending command, so a stopped transfer's own command is not sent again at
// the next login.
void zup2p_if_file_terminate() { zup2p_if_send_cmd("zup2p_cmd_file_terminate", ""); }
void zup2p_if_enableRemoteVideo() { zuutilcpp_sendmsg("zup2p_cmd_remote_video_play", ""); }
void zup2p_if_disableRemoteVideo() { zuutilcpp_sendmsg("zup2p_cmd_remote_video_stop", ""); }

// buffer must hold 1024 bytes. The stored fields have at most 255 bytes each, so the text needs at
// most 15 + 3 * 255 + 2 = 782 bytes and its NUL, and is never cut.
void zup2p_if_build_login(char* buffer) {
    if (!buffer) return;
    std::lock_guard<std::mutex> lk(g_lock);
    snprintf(buffer, 1024, "%s%s|%s|%s", "zup2p_cmd_login", g_s.user.c_str(), g_s.password.c_str(),
             g_s.email.c_str());
}

void zup2p_if_login() {
    std::string user;
    {
        std::lock_guard<std::mutex> lk(g_lock);
        // Clearing the flag makes the coming login success count as a fresh login, which triggers
        // the resend of the pending command.
        g_s.loggedIn = 0;
        user = g_s.user;
    }
    char cmd[1024];
    zup2p_if_build_login(cmd);
    fprintf(stderr, "===> zup2p_if: login as %s (password not shown)\n", user.c_str());
    // Written directly instead of through zup2p_if_send_cmd, which would store the password as the
    // pending command and lose the one waiting to be resent.
    zuapp_write(cmd);
    memset(cmd, 0, sizeof cmd);
}

int zup2p_if_on_file_status(const char* line) {
    // Parsed into a local record first, so the transfer layer can judge the line before the shared
    // record changes.
    TransferStatus parsed;
    transfer_status_init(&parsed);
    if (!line || transfer_status_parse_line(line, &parsed) != 0) {
        fprintf(stderr, "===> Zup2p: file info format error.\n");
        return 1;
    }
    // A transfer started through the transfer layer gets its own lines; a
    // line that is not the one in flight changes nothing.
    TransferLineUse use = transfer_owner_on_status_line(parsed);
    if (use == XFER_LINE_DROPPED) {
        fprintf(stderr, "===> Zup2p: status line of %s dropped (not the transfer in flight)\n", parsed.fileName);
        return 1;
    }
    transfer_status_apply_line(line);
    // An owned line has updated the shared record, but the general window notices below are
    // skipped for it.
    if (use == XFER_LINE_OWNED) return 1;
    TransferStatus s;
    // Read back from the shared record because a status line carries no direction; parsed still
    // holds the start value there.
    transfer_status_get(&s);
    fprintf(stderr, "%sName: %s\nStatus: %s\nSize: %llu\n%.2f %%, %llu s, %.2f KB/s\n",
            s.direction == 1 ? "Uploading " : "Downloading ", s.fileName, s.state, s.size,
            static_cast<double>(s.percent), s.seconds, static_cast<double>(s.speedKBs));
    // The end of this one file's transfer is not announced to the windows; its progress lines
    // still are.
    if (transfer_status_is_done(&s) && strcmp(s.fileName, "vostrel_cmd_resualt.txt") == 0) return 1;
    zuutilcpp_onFileSending(1);
    zuutilcpp_onFileStatus(s.fileName);
    return 1;
}

int zup2p_if_on_alive(const char* text) {
    if (!text) return 1;
    std::string t = text;
    // Text before the last ZUP2P_ALIVE is ignored, and the rest splits at its first bar into state
    // word and notice. The word must match exactly: a longer word that merely starts with
    // ZUP2P_ALIVE counts as not connected.
    size_t at = t.rfind(ZUP2P_ALIVE);
    if (at == std::string::npos) at = 0;
    std::string rest = t.substr(at);
    size_t bar = rest.find('|');
    std::string word = bar == std::string::npos ? rest : rest.substr(0, bar);
    std::string notice = bar == std::string::npos ? "" : rest.substr(bar + 1);
    std::string previous;
    {
        std::lock_guard<std::mutex> lk(g_lock);
        previous = g_s.tunnelState;
        g_s.tunnelState = word.substr(0, 1023);
    }
    // Only a repeated alive is filtered, and 0 tells the caller so. Repeated words of another kind
    // still notify the windows and the transfer layer.
    if (previous == ZUP2P_ALIVE && word == ZUP2P_ALIVE) {
        fprintf(stderr, "===> %s: Should not send multi-times alive status!!! Already is Alive status ??? %s\n",
                "zup2p_if", notice.c_str());
        return 0;
    }
    if (word == ZUP2P_ALIVE) {
        fprintf(stderr, "zup2p status changed to alive !\n");
        zuutilcpp_onDeviceConnected(1);
    } else {
        fprintf(stderr, "zup2p connecting ...\n");
        zuutilcpp_onDeviceConnected(0);
    }
    transfer_owner_on_road_change();
    return 1;
}

// Commands are matched by prefix, so arguments may follow directly. Text without the common prefix
// is treated as a device reply, and an unknown command has no effect.
void zup2p_if_on_receive(const char* text) {
    if (!text || !*text) return;
    if (!Begins(text, "zup2p_cmd_")) {
        DispatchJson(text);
    } else if (Begins(text, "zup2p_cmd_please_login")) {
        zup2p_if_login();
    } else if (Begins(text, "zup2p_cmd_file_status")) {
        zup2p_if_on_file_status(text);
    } else if (Begins(text, "zup2p_cmd_alive")) {
        zup2p_if_on_alive(text);
    } else if (Begins(text, "zup2p_cmd_set_home_success")) {
        zuutilcpp_onSetHomeResult("1");
    } else if (Begins(text, "zup2p_cmd_set_home_fail")) {
        zuutilcpp_onSetHomeResult("0");
    } else if (Begins(text, "zup2p_cmd_login_success")) {
        bool wasLoggedOut;
        std::string resend;
        {
            std::lock_guard<std::mutex> lk(g_lock);
            wasLoggedOut = g_s.loggedIn == 0;
            g_s.loggedIn = 1;
            // Only the change from logged out to logged in resends. A second success while the
            // flag is already set leaves the pending command alone, so it is not carried out
            // twice.
            if (wasLoggedOut && !g_s.pendingCommand.empty() && !Begins(g_s.pendingCommand.c_str(), "zup2p_cmd_login"))
                resend = g_s.pendingCommand;
        }
        zuutilcpp_onLoginSuccess(text);
        if (!resend.empty()) zuapp_write(resend.c_str());
        transfer_owner_on_tunnel_login();  // transfers waiting for the tunnel go now
    } else if (Begins(text, "zup2p_cmd_login_fail")) {
        fprintf(stderr, "===> zup2p_if: login failed for user %s\n", zup2p_if_user().c_str());
        zuutilcpp_onLoginFail();
    } else if (Begins(text, "zup2p_cmd_file_info_reply")) {
        // The command is 25 characters long, so splitting starts right behind it: "|name|x|y"
        // gives an empty first field and the name in f[1]. Fewer than three bars leave the name
        // unchanged.
        auto f = Split(text + 25, 4);
        if (f.size() >= 4) transfer_status_set_file_name(f[1].c_str());
    } else if (Begins(text, "zup2p_cmd_file_del_local_reply") || Begins(text, "zup2p_cmd_file_del_remote_reply")) {
        // Here the command itself is f[0], which again puts the name in f[1]; two bars are enough.
        auto f = Split(text, 3);
        if (f.size() >= 3) transfer_status_set_file_name(f[1].c_str());
    } else if (Begins(text, "zup2p_cmd_file_list_local_reply") || Begins(text, "zup2p_cmd_file_list_reply")) {
        const char* list = text + 25;
        if (strlen(text) >= 25 && Begins(list, "zup2p_contents_in_file")) {
            // The box names the file; the folder is ours (the cache).
            unlink(GetCmdResultFile());
            // 22 is the length of the marker, so the remote path starts right behind it. An empty
            // path, or one with a bar or line break, is refused in the call and starts no
            // transfer.
            zup2p_if_file_get_into(list + 22, GetCacheDir());
        }
    } else if (Begins(text, "zup2p_cmd_file_create_remote_dir_reply")) {
        auto f = Split(text, 3);
        if (f.size() >= 3) transfer_status_set_file_name(f[1].c_str());
        zuutilcpp_onLoginSuccess(text);
    }
}

const char* zup2p_if_get_user() {
    // The pointer stays valid until the same thread calls this again; other threads have their own
    // copy.
    thread_local std::string copy;
    copy = zup2p_if_user();
    return copy.c_str();
}

std::string zup2p_if_user() {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_s.user;
}

std::string zup2p_if_get_file_name() {
    TransferStatus s;
    transfer_status_get(&s);
    return s.fileName;
}

float zup2p_if_get_percent() {
    TransferStatus s;
    transfer_status_get(&s);
    return s.percent;
}

std::string zup2p_if_tunnel_state() {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_s.tunnelState;
}

std::string zup2p_if_pending_command() {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_s.pendingCommand;
}

void zup2p_if_forget_pending_command(const std::string& command) {
    std::lock_guard<std::mutex> lk(g_lock);
    // Compared and cleared under one lock: if a newer command has replaced the given one
    // meanwhile, it is kept.
    if (g_s.pendingCommand == command) g_s.pendingCommand.clear();
}

// A device found on the local network counts as alive whatever the tunnel state is.
bool zup2p_if_is_alive() {
    if (zuutilcpp_isLanDeviceFound()) return true;
    std::lock_guard<std::mutex> lk(g_lock);
    return g_s.tunnelState == ZUP2P_ALIVE;
}

bool zup2p_if_file_is_busy() {
    TransferStatus s;
    transfer_status_get(&s);
    return transfer_status_is_busy(&s);
}

bool zup2p_if_file_is_done() {
    TransferStatus s;
    transfer_status_get(&s);
    return transfer_status_is_done(&s);
}

// True before the first transfer as well as after a failed one, since both states are neither busy
// nor done.
bool zup2p_if_file_is_idle() {
    TransferStatus s;
    transfer_status_get(&s);
    return transfer_status_is_idle(&s);
}

int zup2p_if_is_logged_in() {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_s.loggedIn;
}

// Setting 0 has the same effect as a logout: the next login success sends the pending command
// again.
void zup2p_if_set_logged_in(int value) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_s.loggedIn = value;
}

void zup2p_if_reset() {
    {
        std::lock_guard<std::mutex> lk(g_lock);
        // Assigning a fresh record also forgets the account and the pending command, so a later
        // login cannot resend a command from before the reset.
        g_s = CmdState();
    }
    transfer_status_reset();
}
