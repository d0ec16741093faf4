// The window registry: one slot per window kind, through which worker
// threads, list adapters and dialogs reach a window they do not own.
//
// Slots are written on the UI thread only and read on any thread; each is
// one atomic pointer.  A window registers itself when it initialises;
// whoever ran a modal dialog clears its slot right after the modal run.
//
// Sending: ask the getter, skip an empty slot, else call the window's
// SendMessageW.  That call never touches a window that has been destroyed
// (it then returns 0), so a slot cleared or a window destroyed while a
// worker sends is harmless.  A text goes with SendTextMessage.
#pragma once

#include <atomic>

#include "soui.h"

class CMainDlg;
class CDevicesListDlg;
class CLoginDlg;
class CDeviceInfoDlg;
class CDeviceAutoLoginDlg;
class CLoginSettingDlg;
class CDownloadDlg;
class CUploadDlg;
class CMainSettingDlg;
class CMainCheckUpdateDlg;
class CVideoPlayDlg;
class CBTDownloadSettingDlg;

// Room of the text buffer handed with a message.
constexpr int kMessageTextBuffer = 1024;

class CZuWndMgr : public SOUI::SHostWnd {
 public:
  // The one registry, created with every slot empty on the first call (which
  // start-up makes before any worker thread exists); never destroyed.
  static CZuWndMgr* GetInstance();

  CMainDlg* GetMainDlg() const { return main_.load(); }
  CDevicesListDlg* GetDevicesListDlg() const { return devicesList_.load(); }
  CLoginDlg* GetLoginDlg() const { return login_.load(); }
  CDeviceInfoDlg* GetDeviceInfoDlg() const { return deviceInfo_.load(); }
  CDeviceAutoLoginDlg* GetDeviceAutoLoginDlg() const { return deviceAutoLogin_.load(); }
  CLoginSettingDlg* GetLoginSettingDlg() const { return loginSetting_.load(); }
  CDownloadDlg* GetDownloadDlg() const { return download_.load(); }
  CUploadDlg* GetUploadDlg() const { return upload_.load(); }
  CMainSettingDlg* GetMainSettingDlg() const { return mainSetting_.load(); }
  CMainCheckUpdateDlg* GetCheckUpdateDlg() const { return checkUpdate_.load(); }
  CVideoPlayDlg* GetVideoPlayDlg() const { return videoPlay_.load(); }
  CBTDownloadSettingDlg* GetBTDownloadSettingDlg() const { return btDownloadSetting_.load(); }

  // Setters: UI thread only; null empties the slot.
  void SetMainDlg(CMainDlg* w) { main_.store(w); }
  void SetDevicesListDlg(CDevicesListDlg* w) { devicesList_.store(w); }
  void SetLoginDlg(CLoginDlg* w) { login_.store(w); }
  void SetDeviceInfoDlg(CDeviceInfoDlg* w) { deviceInfo_.store(w); }
  void SetDeviceAutoLoginDlg(CDeviceAutoLoginDlg* w) { deviceAutoLogin_.store(w); }
  void SetLoginSettingDlg(CLoginSettingDlg* w) { loginSetting_.store(w); }
  void SetDownloadDlg(CDownloadDlg* w) { download_.store(w); }
  void SetUploadDlg(CUploadDlg* w) { upload_.store(w); }
  void SetMainSettingDlg(CMainSettingDlg* w) { mainSetting_.store(w); }
  void SetCheckUpdateDlg(CMainCheckUpdateDlg* w) { checkUpdate_.store(w); }
  void SetVideoPlayDlg(CVideoPlayDlg* w) { videoPlay_.store(w); }
  void SetBTDownloadSettingDlg(CBTDownloadSettingDlg* w) { btDownloadSetting_.store(w); }

  // Sends `msg` with a copy of `text` as wParam (lParam 0) to `wnd`.  The
  // copy is a new char[] of at least kMessageTextBuffer bytes holding the
  // whole text and its NUL (a longer text gets a larger buffer, so it
  // arrives whole); the receiving handler frees it with delete[].  Nothing
  // is made when `wnd` is null; when the window is gone before it handles
  // the message, the copy is freed here.  Returns the handler's result, 0
  // when nothing was delivered.
  static LRESULT SendTextMessage(SOUI::SHostWnd* wnd, UINT msg, const char* text);
  // The buffer SendTextMessage hands over (exposed for senders that keep
  // their own buffer, and for tests).  Caller frees with delete[].
  static char* NewMessageText(const char* text);

 private:
  CZuWndMgr() = default;
  std::atomic<CMainDlg*> main_{nullptr};
  std::atomic<CDevicesListDlg*> devicesList_{nullptr};
  std::atomic<CLoginDlg*> login_{nullptr};
  std::atomic<CDeviceInfoDlg*> deviceInfo_{nullptr};
  std::atomic<CDeviceAutoLoginDlg*> deviceAutoLogin_{nullptr};
  std::atomic<CLoginSettingDlg*> loginSetting_{nullptr};
  std::atomic<CDownloadDlg*> download_{nullptr};
  std::atomic<CUploadDlg*> upload_{nullptr};
  std::atomic<CMainSettingDlg*> mainSetting_{nullptr};
  std::atomic<CMainCheckUpdateDlg*> checkUpdate_{nullptr};
  std::atomic<CVideoPlayDlg*> videoPlay_{nullptr};
  std::atomic<CBTDownloadSettingDlg*> btDownloadSetting_{nullptr};
};
