#include "ZuWindowPort.h"

#include <atomic>

#include "LoginDlg.h"
#include "Log.h"
// settings and update dialogs
#include "MainCheckUpdateDlg.h"
#include "MainSettingDlg.h"
#include "ZuWndMgr.h"
// download and upload queues
#include "DownloadDlg.h"
#include "UploadDlg.h"
// the offline-download dialog
#include "BTDownloadSettingDlg.h"

namespace {

std::atomic<ZuHostGetter> g_getters[ZU_WND_COUNT];

SOUI::SHostWnd* LoginHost() { return CZuWndMgr::GetInstance()->GetLoginDlg(); }
// --- settings and update dialogs ---
SOUI::SHostWnd* MainSettingHost() { return CZuWndMgr::GetInstance()->GetMainSettingDlg(); }
SOUI::SHostWnd* CheckUpdateHost() { return CZuWndMgr::GetInstance()->GetCheckUpdateDlg(); }
// --- end of settings and update dialogs ---
// --- download and upload queues ---
SOUI::SHostWnd* DownloadHost() { return CZuWndMgr::GetInstance()->GetDownloadDlg(); }
SOUI::SHostWnd* UploadHost() { return CZuWndMgr::GetInstance()->GetUploadDlg(); }
// --- end of download and upload queues ---
// The offline-download dialog gets WM_USER+17 for every status line.
SOUI::SHostWnd* BTDownloadSettingHost() { return CZuWndMgr::GetInstance()->GetBTDownloadSettingDlg(); }

SOUI::SHostWnd* Host(ZuWnd kind) {
    if (kind < 0 || kind >= ZU_WND_COUNT) return nullptr;
    ZuHostGetter g = g_getters[kind].load();
    return g ? g() : nullptr;
}

bool IsRegistered(ZuWnd kind) { return Host(kind) != nullptr; }

bool IsVisible(ZuWnd kind) {
    SOUI::SHostWnd* h = Host(kind);
    return h && IsWindowVisible(h->GetHwnd());
}

void Show(ZuWnd kind, bool show) {
    SOUI::SHostWnd* h = Host(kind);
    if (!h) return;
    ::ShowWindow(h->GetHwnd(), show ? SW_SHOW : SW_HIDE);  // marshalled to the UI thread when needed
}

LRESULT Send(ZuWnd kind, UINT msg, WPARAM wParam, LPARAM lParam) {
    SOUI::SHostWnd* h = Host(kind);
    return h ? h->SendMessageW(msg, wParam, lParam) : 0;
}

LRESULT SendText(ZuWnd kind, UINT msg, const char* text) {
    return CZuWndMgr::SendTextMessage(Host(kind), msg, text);
}

void Log(int level, const char* tag, const char* text) { WriteLog(level, tag, "%s", text); }

const ZuWindowPort kPort = {IsRegistered, IsVisible, Show, Send, SendText, Log};

}  // namespace

void ZuWindowPortSetHost(ZuWnd kind, ZuHostGetter getter) {
    if (kind >= 0 && kind < ZU_WND_COUNT) g_getters[kind].store(getter);
}

void InstallZuWindowPort() {
    if (!g_getters[ZU_WND_LOGIN].load()) g_getters[ZU_WND_LOGIN].store(LoginHost);
    // --- settings and update dialogs ---
    if (!g_getters[ZU_WND_MAIN_SETTING].load()) g_getters[ZU_WND_MAIN_SETTING].store(MainSettingHost);
    if (!g_getters[ZU_WND_CHECK_UPDATE].load()) g_getters[ZU_WND_CHECK_UPDATE].store(CheckUpdateHost);
    // --- end of settings and update dialogs ---
    // --- download and upload queues ---
    if (!g_getters[ZU_WND_DOWNLOAD].load()) g_getters[ZU_WND_DOWNLOAD].store(DownloadHost);
    if (!g_getters[ZU_WND_UPLOAD].load()) g_getters[ZU_WND_UPLOAD].store(UploadHost);
    // --- end of download and upload queues ---
    if (!g_getters[ZU_WND_BT_SETTING].load()) g_getters[ZU_WND_BT_SETTING].store(BTDownloadSettingHost);
    zunotify_set_port(&kPort);
}
