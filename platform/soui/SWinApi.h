// The Win32 window calls that need the toolkit's windows: messages, timers,
// screen metrics.  HWND values are the host windows' handles.
//
// SendMessageW: on the UI thread a direct call of the window's message map;
// from any other thread the message is queued to the UI thread and the
// caller waits until it has been handled (nested modal loops keep serving
// such sends).  A window that does not exist, or is destroyed before the UI
// thread gets to the message, gives 0.
#pragma once

#include "SDef.h"

LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// As SendMessageW; `delivered` (may be null) says whether a window handled it.
LRESULT SendMessageDelivered(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* delivered);
BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hWnd, UINT_PTR id);
BOOL IsWindow(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL DestroyWindow(HWND hWnd);
BOOL SetForegroundWindow(HWND hWnd);
HWND GetActiveWindow();
int GetSystemMetrics(int index);
BOOL GetCursorPos(LPPOINT pt);
BOOL ClientToScreen(HWND hWnd, LPPOINT pt);
// True on the thread that runs the windows.
bool IsUiThread();
