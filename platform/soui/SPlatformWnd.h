// Native windows inside layouts, the tray icon, dropped files and screen
// conversions.
//
// Real windows: a "realwnd" element asks the application's real-window
// handler for its window when it joins a host (OnRealWndCreate) and gives it
// back when it goes (OnRealWndDestroy).  A handler may return the handle of
// a host window it created; the control then holds that window inside its
// rectangle.  Either way the control offers a native surface whose system
// window id (an X11 window under X) a video library can draw into.
#pragma once

#include <vector>

#include "SApplication.h"
#include "SWindow.h"

namespace SOUI {

class SRealWnd;

struct SRealWndParam {
  SStringW m_strClassName;  // "wndclass"
  SStringW m_strWindowName; // "wndname"
  DWORD m_dwStyle = 0;
  DWORD m_dwExStyle = 0;
};

// The application's real-window handler is IRealWndHandler, set with
// SApplication::SetRealWndHandler.

class SRealWnd : public SWindow {
  SOUI_CLASS_NAME(SRealWnd, SWindow, L"realwnd")
 public:
  SRealWnd();
  ~SRealWnd() override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  const SRealWndParam& GetRealWndParam() const { return param_; }
  // The handler's window (null when it gave none).
  HWND GetRealHwnd(BOOL bAutoCreate = TRUE);
  void SetData(LPVOID data) { data_ = data; }
  LPVOID GetData() const { return data_; }
  // The system id of the native surface (the held window's when there is
  // one); 0 before the control joins a host.
  ULONG_PTR GetNativeWindowId() const;

 protected:
  void OnAttached() override;
  void OnDestroy() override;
  BOOL OnRelayout(const CRect& rc) override;
  // A hidden control hides its native surface too (it would cover what is
  // drawn beneath).
  void OnShowWindow(BOOL bShow) override;
  void Place();
  SRealWndParam param_;
  HWND hwnd_ = nullptr;
  LPVOID data_ = nullptr;
  bool created_ = false;
  struct RealWndPrivate* p_;
};

// The system window id of a host window (0 for an unknown handle).
ULONG_PTR GetNativeWindowIdOf(HWND hWnd);
// Whether native window ids are X11 windows of a display (the xcb platform;
// not so offscreen).
bool NativeWindowsAreX11();

// "shellnotifyicon": the tray icon of its host ("ico": an image file or a
// skin name, "tip").  A click sends the host WM_USER+18 with wParam the
// element's id and lParam the mouse message (WM_LBUTTONUP, WM_LBUTTONDBLCLK,
// WM_RBUTTONUP).
class SShellNotifyIcon : public SWindow {
  SOUI_CLASS_NAME(SShellNotifyIcon, SWindow, L"shellnotifyicon")
 public:
  static const UINT kNotifyMsg = WM_USER + 18;
  SShellNotifyIcon();
  ~SShellNotifyIcon() override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  BOOL ShowNotify(const wchar_t* tip);  // changes the tip
  BOOL IsShown() const;
  void Hide();
  // What a click on the icon does (the tray calls it).
  void OnActivated(UINT mouseMsg);

 protected:
  void OnAttached() override;
  void OnDestroy() override;
  SStringW ico_;
  struct TrayPrivate* p_;
};

}  // namespace SOUI

// ---- dropped files (WM_DROPFILES) ----------------------------------------------------

struct HDROP__;
using HDROP = HDROP__*;
// Lets the host window take files dropped on it: each drop sends it
// WM_DROPFILES with wParam the drop handle, which its handler reads with
// DragQueryFileW and releases with DragFinish.
void DragAcceptFiles(HWND hWnd, BOOL fAccept);
// With iFile 0xFFFFFFFF the number of files; else copies path iFile (at
// most cch characters with the NUL) and returns its length without the NUL;
// a null buffer gives the length alone.
UINT DragQueryFileW(HDROP hDrop, UINT iFile, wchar_t* lpszFile, UINT cch);
// Where the files were dropped (client coordinates); TRUE when inside.
BOOL DragQueryPoint(HDROP hDrop, LPPOINT ppt);
void DragFinish(HDROP hDrop);

BOOL ScreenToClient(HWND hWnd, LPPOINT pt);
BOOL SetCursorPos(int x, int y);
