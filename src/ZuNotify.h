// zuutilcpp notifications: the one way the device-communication code reaches
// the windows.
//
// Every notification looks up its target windows and sends each one program
// message (WM_USER+n) synchronously: the calling thread waits until the UI
// thread has handled it.  vt_src has no toolkit, so the lookup and the send
// go through a port that the frame installs at start-up over the window
// registry (CZuWndMgr and SendMessageW); tests install a recording port.
// Without a port nothing is sent.
//
// Text messages: the port hands the receiver a new buffer with a
// NUL-terminated copy of the text, which the receiver frees; a window that is
// not registered gets nothing and no buffer is made.  The one exception is
// WM_USER+21 of the update check (UpdateCheck.h), whose buffer the sender
// owns and frees after its sends.
//
// Never call a notification while holding a lock that the UI thread may
// take: every caller here changes its state first, unlocks, then notifies.
#pragma once

#include "win32.h"

// The window kinds of the registry that the device code sends to.
enum ZuWnd {
    ZU_WND_MAIN = 0,          // CMainDlg
    ZU_WND_DEVICES_LIST,      // CDevicesListDlg
    ZU_WND_LOGIN,             // CLoginDlg
    ZU_WND_DEVICE_INFO,       // CDeviceInfoDlg
    ZU_WND_DEVICE_AUTO_LOGIN, // CDeviceAutoLoginDlg
    ZU_WND_LAN_SETUP,         // CLoginSettingDlg
    ZU_WND_DOWNLOAD,          // CDownloadDlg
    ZU_WND_UPLOAD,            // CUploadDlg
    ZU_WND_MAIN_SETTING,      // CMainSettingDlg
    ZU_WND_CHECK_UPDATE,      // CMainCheckUpdateDlg
    ZU_WND_PLAYER,            // CVideoPlayDlg
    ZU_WND_BT_SETTING,        // CBTDownloadSettingDlg
    ZU_WND_COUNT
};

struct ZuWindowPort {
    bool (*isRegistered)(ZuWnd kind);
    bool (*isVisible)(ZuWnd kind);
    void (*show)(ZuWnd kind, bool show);
    // SendMessageW to the registered window (0 when none).
    LRESULT (*send)(ZuWnd kind, UINT msg, WPARAM wParam, LPARAM lParam);
    // SendMessageW with a new text buffer as wParam (lParam 0), freed by the
    // receiver (or by the port when it was not delivered).
    LRESULT (*sendText)(ZuWnd kind, UINT msg, const char* text);
    // WriteLog(level, tag, "%s", text).
    void (*log)(int level, const char* tag, const char* text);
};

// Installs the port (null: none).  The pointed-to table must outlive its use.
void zunotify_set_port(const ZuWindowPort* port);
const ZuWindowPort* zunotify_port();

bool zunotify_registered(ZuWnd kind);
bool zunotify_visible(ZuWnd kind);
LRESULT zunotify_send(ZuWnd kind, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT zunotify_send_text(ZuWnd kind, UINT msg, const char* text);
// The user-interface log (WriteLog); nothing without a port.
void zunotify_log(int level, const char* tag, const char* text);

// The notifications (tunnel command layer, LAN servers, discovery).
void zuutilcpp_onDeviceConnected(int alive);              // +1: devices list, download, upload
void zuutilcpp_onFileSending(int value);                  // +6 download, +7 upload, +17 BT dialog
void zuutilcpp_onFileStatus(const char* fileName);        // +9 main window
void zuutilcpp_onReceiveJsonReturnMsg(const char* text);  // +8 main window
void zuutilcpp_onReceiveHddStatus(const char* text);      // +13 main window
// Sends "get_user_db_dir", hides the device list, shows the main window when
// hidden and sends it +11 with the text.
void zuutilcpp_onLoginSuccess(const char* text);
void zuutilcpp_onLoginFail();                             // +16 devices list while visible
void zuutilcpp_onSetHomeResult(const char* text);         // +12 settings window
// End of a LAN set-up server.  setupText is the text that server received
// (it is also in the set-up reply buffer, which the windows read while they
// handle WM_USER+2); peerAddress the dotted address it came from.  The
// set-up windows are told only for set-up (TLS) servers; every answer is
// then counted by the discovery (LanRouting.h).  run (the windows' wParam)
// is the TLS server's run (SetupServers.h).
void zuutilcpp_onFindReply(const char* text, const char* peerAddress, bool toWindows, int run);
