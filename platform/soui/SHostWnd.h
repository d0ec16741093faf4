// Host windows (top-level windows built from a layout) and modal dialogs.
//
// A host window is a top-level, frameless window whose root element is the
// host itself.  Its Win32-style messages (WM_CREATE, WM_INITDIALOG,
// WM_TIMER, WM_COMMAND, WM_USER+n...) go through ProcessWindowMessage, which
// program classes fill with BEGIN_MSG_MAP_EX ... END_MSG_MAP; control events
// go through _HandleEvent (EVENT_MAP_BEGIN ... EVENT_MAP_END).
//
// Create() makes the window and sends WM_CREATE; the host's own WM_CREATE
// handling loads the layout.  Create() does not send WM_INITDIALOG: whoever
// creates a host window sends it; SHostDialog::DoModal sends it itself.
#pragma once

#include <memory>

#include "SWindow.h"

namespace SOUI {

struct HostPrivate;

class SHostWnd : public SWindow {
  SOUI_CLASS_NAME(SHostWnd, SWindow, L"hostwnd")
 public:
  // `resId` names the layout, e.g. "LAYOUT:XML_LOGIN"; empty for a host that
  // is never created as a window.
  explicit SHostWnd(const wchar_t* resId = nullptr);
  ~SHostWnd() override;

  // Creates the window (hidden).  A size of 0 x 0 takes the layout's size.
  HWND Create(HWND hOwner, int x = 0, int y = 0, int cx = 0, int cy = 0);
  HWND Create(HWND hOwner, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx, int cy) {
    return Create(hOwner, x, y, cx, cy);
  }
  HWND m_hWnd = nullptr;
  HWND GetHwnd() const { return m_hWnd; }
  BOOL IsWindow() const;
  // Destroys the window (WM_DESTROY first); the object stays.
  BOOL DestroyWindow();

  // The message map.  Program classes fill it with BEGIN_MSG_MAP_EX; this
  // base version is the window's own handling (DefaultWindowMessage).
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID = 0);
  // The window's own handling (layout on WM_CREATE, WM_CLOSE destroys,
  // minimise and restore on WM_SYSCOMMAND, UM_SETLANGUAGE re-translates);
  // also what a message no map took gets.  True when it acted.
  virtual BOOL DefaultWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  // Sends a message to this window: on the UI thread a direct call; from
  // another thread it waits until the UI thread has handled it.  Returns 0
  // when the window does not exist (any more).
  LRESULT SendMessageW(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageW(msg, wp, lp); }
  // As SendMessageW; `delivered` says whether the window existed to take it.
  LRESULT SendMessageDelivered(UINT msg, WPARAM wp, LPARAM lp, bool* delivered);
  BOOL PostMessageW(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
  BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return PostMessageW(msg, wp, lp); }

  BOOL ShowWindow(int nCmdShow);
  BOOL CenterWindow(HWND hWndCenter = nullptr);
  BOOL MoveWindow(int x, int y, int cx, int cy, BOOL bRepaint = TRUE);
  BOOL SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT flags);
  // Screen rectangle of the top-level window.
  BOOL GetNativeWindowRect(LPRECT rc) const;
  // Covers the whole screen of the window (on) or goes back to the place
  // and size it had before (off); the layout follows the new size.
  BOOL ShowFullScreen(BOOL on);
  BOOL IsFullScreen() const;
  BOOL IsIconic() const;
  BOOL IsZoomed() const;
  BOOL SetForegroundWindow();
  BOOL BringWindowToTop() { return SetForegroundWindow(); }
  // Shows or hides with a short animation (AW_HIDE | AW_CENTER shrinks to the
  // centre); returns when the animation is over.
  BOOL AnimateHostWindow(DWORD dwTime, DWORD dwFlags);
  // Timers of the host: WM_TIMER with the id through ProcessWindowMessage.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* proc = nullptr);
  BOOL KillTimer(UINT_PTR id);
  BOOL HasTimer(UINT_PTR id) const;
  // The host's own timer handling, which program handlers pass every tick
  // on to (SHostWnd::OnTimer(id)); the stand-in keeps no timers of its own.
  void OnTimer(UINT_PTR id) {}
  void SetWindowTitle(const wchar_t* title);

  // Host-level look-ups of the layout's elements.
  using SWindow::FindChildByName;
  using SWindow::FindChildByID;

  // Saves what the window shows as a PNG (tests, screenshots).
  BOOL SaveImage(const wchar_t* path);
  BOOL WasPainted() const;

  // The layout resource this host is built from.
  const SStringW& GetResId() const { return resId_; }
  void SetResId(const wchar_t* resId) { resId_ = resId ? resId : L""; }

  HostPrivate* HostImpl() const { return host_.get(); }

 protected:
  // The event map: program classes override it with EVENT_MAP_BEGIN.
  virtual BOOL _HandleEvent(EventArgs* pEvt) { return FALSE; }
  // What happens to an event the event map left: nothing for a plain host.
  virtual BOOL OnDefaultEvent(EventArgs* pEvt) { return FALSE; }
  BOOL ReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) { return FALSE; }
  // Builds the window's elements from the layout; called by WM_CREATE.
  virtual BOOL InitFromLayout();
  virtual void OnFinalMessage(HWND hWnd) {}
  // Closing a host by default destroys it.
  virtual void OnHostClose() { DestroyWindow(); }

 private:
  friend class SWindow;
  friend struct HostPrivate;
  friend BOOL DispatchHostEvent(SHostWnd* host, EventArgs& evt);
  SStringW resId_;
  std::unique_ptr<HostPrivate> host_;
};

class SHostDialog : public SHostWnd {
  SOUI_CLASS_NAME(SHostDialog, SHostWnd, L"hostdialog")
 public:
  explicit SHostDialog(const wchar_t* resId = nullptr);
  ~SHostDialog() override;
  // Creates the dialog when needed, sends WM_INITDIALOG, shows it centred on
  // its owner with the owner disabled, and runs a nested message loop until
  // EndDialog.  Returns the end code.
  INT_PTR DoModal(HWND hParent = nullptr);
  void EndDialog(INT_PTR nResult);
  BOOL IsInModal() const { return inModal_; }
  // EndDialog was called during this run (the dialog is on its way out).
  BOOL IsEnded() const { return ended_; }

 protected:
  // IDOK / IDCANCEL commands and buttons named "btn_ok"/"btn_cancel".
  BOOL OnDefaultEvent(EventArgs* pEvt) override;
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  void OnHostClose() override { OnCancel(); }
  // Escape cancels the dialog.
  BOOL DefaultWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

 private:
  INT_PTR retCode_ = IDCANCEL;
  bool inModal_ = false;
  bool ended_ = false;
  void* loop_ = nullptr;
};

// Called by DoModal after a dialog is shown, before its loop runs.  Tests
// install one to answer dialogs and message boxes without blocking: a hook
// that calls EndDialog makes DoModal return at once.
using ModalHook = std::function<void(SHostDialog& dlg)>;
void SetModalHook(ModalHook hook);

// Start-up work that must not delay the first window: each hook runs once,
// from the event loop right after the first paint of the first window the
// program shows (at the loop's next turn when that paint is past), in the
// order added.
using FirstPaintHook = std::function<void()>;
void AddFirstPaintHook(FirstPaintHook hook);

}  // namespace SOUI
