// Message maps with the handled-flag protocol.
//
// Host windows: BEGIN_MSG_MAP_EX(cls) ... END_MSG_MAP() defines
// ProcessWindowMessage.  Each MSG_WM_xxx entry sets the handled flag, runs
// its handler and returns "handled" when the handler left the flag set; a
// handler calls SetMsgHandled(FALSE) to pass the message on.  A message
// nobody takes falls through to the entries below, CHAIN_MSG_MAP(SHostWnd)
// (the host's own handling) and REFLECT_NOTIFICATIONS_EX().
//
// Controls: SOUI_MSG_MAP_BEGIN() ... SOUI_MSG_MAP_END() defines
// ProcessSwndMessage; what the map does not take goes to the base class
// named by SOUI_CLASS_NAME.
#pragma once

#include "SDef.h"

namespace SOUI {
class IRenderTarget;
}

struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  int x = 0, y = 0, cx = 0, cy = 0;
};
using LPCREATESTRUCT = CREATESTRUCTW*;

#define BEGIN_MSG_MAP_EX(theClass)                                                                 \
 public:                                                                                           \
  BOOL m_bMsgHandled = FALSE;                                                                      \
  BOOL IsMsgHandled() const { return m_bMsgHandled; }                                              \
  void SetMsgHandled(BOOL bHandled) { m_bMsgHandled = bHandled; }                                  \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                            DWORD dwMsgMapID = 0) override {                                       \
    BOOL bOldMsgHandled = m_bMsgHandled;                                                           \
    BOOL bRet = _ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);            \
    m_bMsgHandled = bOldMsgHandled;                                                                \
    return bRet;                                                                                   \
  }                                                                                                \
  BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                             DWORD dwMsgMapID) {                                                   \
    (void)hWnd;                                                                                    \
    (void)wParam;                                                                                  \
    (void)lParam;                                                                                  \
    if (dwMsgMapID != 0) return FALSE;

#define END_MSG_MAP() \
  return FALSE;       \
  }

#define MSG_ENTRY_(msg, call) \
  if (uMsg == (msg)) {        \
    SetMsgHandled(TRUE);      \
    call;                     \
    if (IsMsgHandled()) return TRUE; \
  }

// int OnCreate(LPCREATESTRUCT)
#define MSG_WM_CREATE(func) MSG_ENTRY_(WM_CREATE, lResult = (LRESULT)func(reinterpret_cast<LPCREATESTRUCT>(lParam)))
// BOOL OnInitDialog(HWND wndFocus, LPARAM initParam)
#define MSG_WM_INITDIALOG(func) MSG_ENTRY_(WM_INITDIALOG, lResult = (LRESULT)func(reinterpret_cast<HWND>(wParam), lParam))
// void OnClose()
#define MSG_WM_CLOSE(func) MSG_ENTRY_(WM_CLOSE, (func(), lResult = 0))
// void OnDestroy()
#define MSG_WM_DESTROY(func) MSG_ENTRY_(WM_DESTROY, (func(), lResult = 0))
// void OnTimer(UINT_PTR id)
#define MSG_WM_TIMER(func) MSG_ENTRY_(WM_TIMER, (func(static_cast<UINT_PTR>(wParam)), lResult = 0))
// void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
#define MSG_WM_KEYDOWN(func) \
  MSG_ENTRY_(WM_KEYDOWN, (func(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)), lResult = 0))
// void OnCommand(UINT uNotifyCode, int nID, HWND wndCtl)
#define MSG_WM_COMMAND(func)                                                                          \
  MSG_ENTRY_(WM_COMMAND, (func(static_cast<UINT>(HIWORD(wParam)), static_cast<int>(LOWORD(wParam)), \
                               reinterpret_cast<HWND>(lParam)),                                     \
                          lResult = 0))
// void OnSize(UINT nType, SOUI::CSize size)
#define MSG_WM_SIZE(func) \
  MSG_ENTRY_(WM_SIZE, (func(static_cast<UINT>(wParam), SOUI::CSize(LOWORD(lParam), HIWORD(lParam))), lResult = 0))
// void OnSysCommand(UINT nID, SOUI::CPoint pt)
#define MSG_WM_SYSCOMMAND(func) \
  MSG_ENTRY_(WM_SYSCOMMAND, (func(static_cast<UINT>(wParam), SOUI::CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))), lResult = 0))
// void OnDropFiles(HANDLE hDropInfo)
#define MSG_WM_DROPFILES(func) MSG_ENTRY_(WM_DROPFILES, (func(reinterpret_cast<HANDLE>(wParam)), lResult = 0))
// void OnActivate(UINT nState, BOOL bMinimized, HWND wndOther)
#define MSG_WM_ACTIVATE(func)                                                                     \
  MSG_ENTRY_(WM_ACTIVATE, (func(static_cast<UINT>(LOWORD(wParam)), static_cast<BOOL>(HIWORD(wParam)), \
                                reinterpret_cast<HWND>(lParam)),                                  \
                           lResult = 0))
// LRESULT OnXxx(UINT uMsg, WPARAM wParam, LPARAM lParam)
#define MESSAGE_HANDLER_EX(msg, func) MSG_ENTRY_(msg, lResult = func(uMsg, wParam, lParam))
// LRESULT OnXxx(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
#define MESSAGE_HANDLER(msg, func)                    \
  if (uMsg == (msg)) {                                \
    BOOL bHandled_ = TRUE;                            \
    lResult = func(uMsg, wParam, lParam, bHandled_);  \
    if (bHandled_) return TRUE;                       \
  }
#define MESSAGE_RANGE_HANDLER_EX(lo, hi, func) \
  if (uMsg >= (lo) && uMsg <= (hi)) {          \
    SetMsgHandled(TRUE);                       \
    lResult = func(uMsg, wParam, lParam);      \
    if (IsMsgHandled()) return TRUE;           \
  }
#define CHAIN_MSG_MAP(theChainClass) \
  if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
#define CHAIN_MSG_MAP_MEMBER(theChainMember) \
  if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
// Reflected notifications: WM_COMMAND and WM_NOTIFY are offered back to the
// control that sent them (none of the stand-in's controls send them).
#define REFLECT_NOTIFICATIONS_EX() \
  if (ReflectNotifications(uMsg, wParam, lParam, lResult)) return TRUE;

// ---------------------------------------------------------------------------
// Control classes: class name, class queries and the base for chaining.
#define SOUI_CLASS_NAME(theClass, baseClass, pszName)                                          \
 public:                                                                                        \
  using __baseCls = baseClass;                                                                  \
  static const wchar_t* GetClassName() { return pszName; }                                      \
  const wchar_t* GetObjectClass() const override { return pszName; }                            \
  BOOL IsClass(const wchar_t* lpszName) const override {                                        \
    return (lpszName && std::wcscmp(lpszName, pszName) == 0) || baseClass::IsClass(lpszName);   \
  }

#define SOUI_MSG_MAP_BEGIN()                                                                  \
 protected:                                                                                   \
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override { \
    BOOL bOldMsgHandled = m_bMsgHandled;                                                      \
    BOOL bRet = _ProcessSwndMessage(uMsg, wParam, lParam, lResult);                           \
    m_bMsgHandled = bOldMsgHandled;                                                           \
    return bRet;                                                                              \
  }                                                                                           \
  BOOL _ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {       \
    (void)wParam;                                                                             \
    (void)lParam;

#define SOUI_MSG_MAP_END()                                                  \
  return __baseCls::ProcessSwndMessage(uMsg, wParam, lParam, lResult);      \
  }

// void OnPaint(SOUI::IRenderTarget* pRT)
#define MSG_WM_PAINT_EX(func) MSG_ENTRY_(WM_PAINT, (func(reinterpret_cast<SOUI::IRenderTarget*>(wParam)), lResult = 0))
// void OnLButtonDown(UINT nFlags, SOUI::CPoint pt) and friends
#define MSG_MOUSE_ENTRY_(msg, func) \
  MSG_ENTRY_(msg, (func(static_cast<UINT>(wParam), SOUI::CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))), lResult = 0))
#define MSG_WM_LBUTTONDOWN(func) MSG_MOUSE_ENTRY_(WM_LBUTTONDOWN, func)
#define MSG_WM_LBUTTONUP(func) MSG_MOUSE_ENTRY_(WM_LBUTTONUP, func)
#define MSG_WM_LBUTTONDBLCLK(func) MSG_MOUSE_ENTRY_(WM_LBUTTONDBLCLK, func)
#define MSG_WM_RBUTTONDOWN(func) MSG_MOUSE_ENTRY_(WM_RBUTTONDOWN, func)
#define MSG_WM_MOUSEMOVE(func) MSG_MOUSE_ENTRY_(WM_MOUSEMOVE, func)
// void OnMouseLeave()
#define MSG_WM_MOUSELEAVE(func) MSG_ENTRY_(WM_MOUSELEAVE, (func(), lResult = 0))
