/*
 * Turns device events into window messages and log lines through a table of function pointers held
 * in one atomic variable. The low-level helpers load that pointer at the time of the call and
 * check the table and the entry they need; the two send helpers also require a registered window
 * and return 0 when a check fails. The event functions on top choose the windows, the message
 * numbers and the order of the sends, so a missing window costs only its own message.
 */
#include "ZuNotify.h"

#include <stdio.h>

#include <atomic>

#include "DeviceRequests.h"
#include "LanRouting.h"

namespace {
// Null until a port is installed, so earlier notifications do nothing. Only the address is kept
// here, not a copy of the table.
std::atomic<const ZuWindowPort*> g_port{nullptr};
}  // namespace

void zunotify_set_port(const ZuWindowPort* port) { g_port.store(port); }
const ZuWindowPort* zunotify_port() { return g_port.load(); }

bool zunotify_registered(ZuWnd kind) {
    const ZuWindowPort* p = g_port.load();
    return p && p->isRegistered && p->isRegistered(kind);
}

// The registration check comes first, so the port is not asked about the visibility of a window
// that is not registered.
bool zunotify_visible(ZuWnd kind) {
    const ZuWindowPort* p = g_port.load();
    return p && p->isVisible && zunotify_registered(kind) && p->isVisible(kind);
}

LRESULT zunotify_send(ZuWnd kind, UINT msg, WPARAM wParam, LPARAM lParam) {
    const ZuWindowPort* p = g_port.load();
    if (!p || !p->send || !zunotify_registered(kind)) return 0;
    return p->send(kind, msg, wParam, lParam);
}

// A null text is sent as an empty string, so the port can copy it without a null check.
LRESULT zunotify_send_text(ZuWnd kind, UINT msg, const char* text) {
    const ZuWindowPort* p = g_port.load();
    if (!p || !p->sendText || !zunotify_registered(kind)) return 0;
    return p->sendText(kind, msg, text ? text : "");
}

void zunotify_log(int level, const char* tag, const char* text) {
    const ZuWindowPort* p = g_port.load();
    if (p && p->log) p->log(level, tag, text ? text : "");
}

void zuutilcpp_onDeviceConnected(int alive) {
    printf("on device connected utils: %d\n", alive);
    fflush(stdout);
    zunotify_send(ZU_WND_DEVICES_LIST, WM_USER + 1, static_cast<WPARAM>(alive), 0);
    zunotify_send(ZU_WND_DOWNLOAD, WM_USER + 1, static_cast<WPARAM>(alive), 0);
    zunotify_send(ZU_WND_UPLOAD, WM_USER + 1, static_cast<WPARAM>(alive), 0);
}

void zuutilcpp_onFileSending(int value) {
    zunotify_send(ZU_WND_DOWNLOAD, WM_USER + 6, static_cast<WPARAM>(value), 0);
    zunotify_send(ZU_WND_UPLOAD, WM_USER + 7, static_cast<WPARAM>(value), 0);
    zunotify_send(ZU_WND_BT_SETTING, WM_USER + 17, static_cast<WPARAM>(value), 0);
}

void zuutilcpp_onFileStatus(const char* fileName) { zunotify_send_text(ZU_WND_MAIN, WM_USER + 9, fileName); }

void zuutilcpp_onReceiveJsonReturnMsg(const char* text) { zunotify_send_text(ZU_WND_MAIN, WM_USER + 8, text); }

void zuutilcpp_onReceiveHddStatus(const char* text) { zunotify_send_text(ZU_WND_MAIN, WM_USER + 13, text); }

// The request goes out even without a port. If the main window is not registered, the device list
// is still hidden but the text is dropped. The main window is shown before it gets the text.
void zuutilcpp_onLoginSuccess(const char* text) {
    zuutilcpp_jsonStringDBPath();
    const ZuWindowPort* p = g_port.load();
    if (p && p->show && zunotify_registered(ZU_WND_DEVICES_LIST)) p->show(ZU_WND_DEVICES_LIST, false);
    if (!zunotify_registered(ZU_WND_MAIN)) return;
    if (p && p->show && !zunotify_visible(ZU_WND_MAIN)) p->show(ZU_WND_MAIN, true);
    zunotify_send_text(ZU_WND_MAIN, WM_USER + 11, text);
}

void zuutilcpp_onLoginFail() {
    if (zunotify_visible(ZU_WND_DEVICES_LIST)) zunotify_send(ZU_WND_DEVICES_LIST, WM_USER + 16, 0, 0);
}

void zuutilcpp_onSetHomeResult(const char* text) { zunotify_send_text(ZU_WND_MAIN_SETTING, WM_USER + 12, text); }

// The sends return only after the windows have handled the message, so the answer is counted after
// that. The flag is passed on inverted, and run is not used when toWindows is false.
void zuutilcpp_onFindReply(const char* text, const char* peerAddress, bool toWindows, int run) {
    if (toWindows) {
        WPARAM w = static_cast<WPARAM>(run);
        zunotify_send(ZU_WND_DEVICE_INFO, WM_USER + 2, w, 0);
        zunotify_send(ZU_WND_DEVICE_AUTO_LOGIN, WM_USER + 2, w, 0);
        zunotify_send(ZU_WND_LAN_SETUP, WM_USER + 2, w, 0);
    }
    zuutilcpp_countFindReply(text, peerAddress, !toWindows);
}
