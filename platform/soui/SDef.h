// Basic names of the DirectUI toolkit: strings, rectangles, results, state
// bits, event ids and the toolkit's own messages.  No Qt here: program code
// includes these headers.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "mfc.h"
#include "win32.h"

// HRESULT, S_OK, E_FAIL, SUCCEEDED and FAILED come from win32.h.
#ifndef S_FALSE
#define S_FALSE 1
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#endif

// Toolkit messages beyond Win32's.
#define UM_SETLANGUAGE (WM_USER + 1001)  // re-translate after a language change
#define UM_SHOWHOST (WM_USER + 1002)     // ShowWindow(wParam) asked from another thread
// Menu flags.
#define TPM_LEFTALIGN 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_TOPALIGN 0x0000u
#define TPM_BOTTOMALIGN 0x0020u
#define TPM_RETURNCMD 0x0100u
#define MF_BYCOMMAND 0x0000u
#define MF_UNCHECKED 0x0000u
#define MF_CHECKED 0x0008u
#define MF_GRAYED 0x0001u
#define MF_ENABLED 0x0000u
// Host-window animation flags.
#define AW_HOR_POSITIVE 0x00000001u
#define AW_VER_POSITIVE 0x00000004u
#define AW_CENTER 0x00000010u
#define AW_HIDE 0x00010000u
#define AW_ACTIVATE 0x00020000u
#define AW_BLEND 0x00080000u
// GetSystemMetrics indices.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
// SetWindowPos flags.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
#ifndef SW_SHOWDEFAULT
#define SW_SHOWDEFAULT 10
#endif
// DrawText formats.
#define DT_LEFT 0x0000u
#define DT_CENTER 0x0001u
#define DT_RIGHT 0x0002u
#define DT_VCENTER 0x0004u
#define DT_BOTTOM 0x0008u
#define DT_WORDBREAK 0x0010u
#define DT_SINGLELINE 0x0020u
#define DT_END_ELLIPSIS 0x8000u
#define DT_CALCRECT 0x0400u

namespace SOUI {

using SStringW = CStringW;
using SStringT = CStringW;
using SStringA = CStringA;

// Window state bits.
enum : DWORD {
  WndState_Normal = 0,
  WndState_Hover = 1,
  WndState_PushDown = 2,
  WndState_Check = 4,
  WndState_Invisible = 8,
  WndState_Disable = 16,
};

// Object types (GetObjectType).
enum { Undef = 0, Window = 1, Skin = 2, Layout = 3, Interpolator = 4 };

// Event ids the program uses.
enum : int {
  EVT_CMD = 10000,             // command: a click on a button or menu-like control
  EVT_CTXMENU = 10001,         // context menu
  EVT_OFPANEL = 10006,         // an item panel passing on its own event
  EVT_ITEMPANEL_CLICK = 10007, // inner event of 10006: click on an item
  EVT_ITEMPANEL_DBCLICK = 10008,
  EVT_STATECHANGED = 8106,     // window state bits changed (check box, combo selection)
  EVT_LV_SELCHANGING = 15100,
  EVT_LV_SELCHANGED = 15101,
  EVT_SETFOCUS = 8000,
  EVT_KILLFOCUS = 8001,
  EVT_VISIBLECHANGED = 8100,
  EVT_RE_NOTIFY = 8110,        // an edit's text changed
  EVT_DESTROY = 8200,
};

class CRect : public RECT {
 public:
  CRect() = default;
  CRect(LONG l, LONG t, LONG r, LONG b) { left = l; top = t; right = r; bottom = b; }
  CRect(const RECT& r) : RECT(r) {}
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
  void DeflateRect(int l, int t, int r, int b) { left += l; top += t; right -= r; bottom -= b; }
  void DeflateRect(int dx, int dy) { DeflateRect(dx, dy, dx, dy); }
  void InflateRect(int dx, int dy) { DeflateRect(-dx, -dy, -dx, -dy); }
  POINT TopLeft() const { return POINT{left, top}; }
  POINT BottomRight() const { return POINT{right, bottom}; }
  POINT CenterPoint() const { return POINT{(left + right) / 2, (top + bottom) / 2}; }
  void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
  bool operator==(const CRect& o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
  bool operator!=(const CRect& o) const { return !(*this == o); }
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};

class CPoint : public POINT {
 public:
  CPoint() = default;
  CPoint(LONG px, LONG py) { x = px; y = py; }
  CPoint(const POINT& p) : POINT(p) {}
};

class CSize : public SIZE {
 public:
  CSize() = default;
  CSize(LONG w, LONG h) { cx = w; cy = h; }
  CSize(const SIZE& s) : SIZE(s) {}
};

// Reference-counted toolkit objects (skins, bitmaps, fonts, factories).
struct IObjRef {
  virtual ~IObjRef() = default;
  virtual long AddRef() = 0;
  virtual long Release() = 0;
};

template <typename Base>
class TObjRefImpl : public Base {
 public:
  long AddRef() override { return ++refs_; }
  long Release() override {
    long n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<long> refs_{1};
};

// Holds one reference; `&ptr` hands out the slot to functions that create.
template <typename T>
class CAutoRefPtr {
 public:
  CAutoRefPtr() = default;
  CAutoRefPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }
  CAutoRefPtr(const CAutoRefPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
  CAutoRefPtr& operator=(const CAutoRefPtr& o) { Reset(o.p_); return *this; }
  CAutoRefPtr& operator=(T* p) { Reset(p); return *this; }
  ~CAutoRefPtr() { if (p_) p_->Release(); }
  T* operator->() const { return p_; }
  operator T*() const { return p_; }
  T** operator&() { if (p_) { p_->Release(); p_ = nullptr; } return &p_; }
  // Takes over a reference the caller already owns.
  void Attach(T* p) { if (p_) p_->Release(); p_ = p; }
  T* Detach() { T* p = p_; p_ = nullptr; return p; }

 private:
  void Reset(T* p) {
    if (p) p->AddRef();
    if (p_) p_->Release();
    p_ = p;
  }
  T* p_ = nullptr;
};

}  // namespace SOUI
