// zup2p_if: the program's side of the tunnel command protocol.
//
// Keeps the current device's credentials, sends the program's commands to
// the local message server (zuapp_write, TunnelStart.h), remembers the last
// command for a resend after a login, parses transfer status lines into the
// process-wide TransferStatus (TransferStatus.h) and alive notices into the
// tunnel state, and runs the one receive dispatcher through which every text
// from the box passes.
//
// Threads: the dispatcher runs on the tunnel thread, LAN request threads, the
// discovery thread and the UI thread; commands are sent from all of them.
// The module's state sits behind one mutex; getters return copies.  Window
// messages (ZuNotify.h) are sent only after the lock is released.
#pragma once

#include <string>

#define ZUP2P_ALIVE "zup2p_cmd_alive"
#define ZUP2P_ALIVE_NONE "zup2p_cmd_alive_none"

// Stores the four texts (each cut to 255 bytes) and sends the room command.
void zup2p_if_connectIdevice(const char* roomId, const char* user, const char* password, const char* email);
// Stores them without sending.
void zup2p_if_set_idevice(const char* roomId, const char* user, const char* password, const char* email);
void zup2p_if_send_room();
// Empties the room id, sends the empty room and waits 1000 ms.
void zup2p_if_leave_room();

// Writes command + payload (at most 1023 characters, else refused with a
// line and result -1) to the message server; it becomes the pending
// command.  0 for a null or empty command (nothing sent) and after a write.
int zup2p_if_send_cmd(const char* command, const char* payload);
void zup2p_if_file_get(const char* argument);
// A text that may become a field of a command (a box path, a local folder):
// not empty and without "|", CR, LF or NUL, which would add fields or
// messages to the command text.
bool zup2p_if_field_ok(const std::string& text);
// Fetches the box file remotePath into localFolder (the cache, or the folder
// the user chose for this transfer): names the folder to the library
// in-process (zunet_allow_receive_folder: the library receives only into
// folders named so) and sends the get "<path>|dir<folder>".  -1, nothing
// sent, when either fails zup2p_if_field_ok; else 0.
int zup2p_if_file_get_into(const std::string& remotePath, const std::string& localFolder);
void zup2p_if_file_put(const char* argument);
void zup2p_if_file_terminate();
void zup2p_if_enableRemoteVideo();
void zup2p_if_disableRemoteVideo();

// Answer to "zup2p_cmd_please_login": the login command, written directly.
void zup2p_if_login();
// "zup2p_cmd_login<user>|<password>|<email>" into buffer (1024 bytes).
void zup2p_if_build_login(char* buffer);

// The receive dispatcher (one whole message, NUL-terminated).
void zup2p_if_on_receive(const char* text);
// A status line; always 1.
int zup2p_if_on_file_status(const char* line);
// An alive notice; 0 for a repeated "alive", else 1.
int zup2p_if_on_alive(const char* text);

// Getters (copies).  zup2p_if_get_user's text stays valid on the calling
// thread until its next call there.
const char* zup2p_if_get_user();
std::string zup2p_if_user();
std::string zup2p_if_get_file_name();
float zup2p_if_get_percent();
std::string zup2p_if_tunnel_state();
std::string zup2p_if_pending_command();
// Forgets the pending command when it is `command` (a transfer that ended
// for its owner is not sent again after the next login).
void zup2p_if_forget_pending_command(const std::string& command);
// LAN found, or the tunnel state is "zup2p_cmd_alive".
bool zup2p_if_is_alive();
bool zup2p_if_file_is_busy();
bool zup2p_if_file_is_done();
bool zup2p_if_file_is_idle();
int zup2p_if_is_logged_in();
void zup2p_if_set_logged_in(int value);

// Back to the start state (tests).
void zup2p_if_reset();
