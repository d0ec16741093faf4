// SWindow: the toolkit's window element.  Every element of a layout is one
// SWindow (or a control class derived from it), owned by its parent; the
// host window owns the root.  Attributes come from the layout at load time
// and from SetAttribute at run time; drawing goes through the message map
// (WM_PAINT with an IRenderTarget) and the skins.
#pragma once

#include <atomic>

#include <memory>
#include <string>
#include <vector>

#include "SEvents.h"
#include "SMsgMap.h"
#include "SRender.h"
#include "SSkin.h"

namespace pugi {
class xml_node;
}

namespace SOUI {

class SHostWnd;
struct SwndPrivate;

enum { GSW_FIRSTCHILD = 0, GSW_LASTCHILD, GSW_PREVSIBLING, GSW_NEXTSIBLING, GSW_PARENT, GSW_OWNER };

class SWindow {
 public:
  SWindow();
  virtual ~SWindow();
  SWindow(const SWindow&) = delete;
  SWindow& operator=(const SWindow&) = delete;

  static const wchar_t* GetClassName() { return L"window"; }
  virtual const wchar_t* GetObjectClass() const { return GetClassName(); }
  virtual BOOL IsClass(const wchar_t* name) const;
  virtual int GetObjectType() const { return Window; }

  // ---- attributes ----------------------------------------------------------
  // Sets one attribute by name (case-insensitive).  Returns S_OK or S_FALSE
  // when the attribute was taken, E_FAIL when no class knows it.
  virtual HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE);
  // The after-attribute step: at run time S_OK re-lays out and repaints,
  // S_FALSE repaints only.
  HRESULT AfterAttribute(const SStringW& name, const SStringW& value, BOOL bLoading, HRESULT hr);
  // The attribute as last set (from the layout or SetAttribute), or empty.
  SStringW GetAttribute(const SStringW& name) const;
  // Sets the attributes of an XML element, then creates its children.
  virtual BOOL InitFromXml(pugi::xml_node* node);

  // ---- tree ---------------------------------------------------------------
  SWindow* GetParent() const { return parent_; }
  SWindow* GetRoot() const;
  SWindow* GetWindow(int code) const;
  int GetChildrenCount() const { return static_cast<int>(children_.size()); }
  SWindow* GetChild(int index) const;  // 0-based, null past the end
  // Depth-first search by name (case-sensitive) or id; depth -1 = unlimited.
  SWindow* FindChildByName(const wchar_t* name, int depth = -1) const;
  SWindow* FindChildByID(int id, int depth = -1) const;
  template <typename T>
  T* FindChildByName2(const wchar_t* name, int depth = -1) const {
    return dynamic_cast<T*>(FindChildByName(name, depth));
  }
  template <typename T>
  T* FindChildByID2(int id, int depth = -1) const {
    return dynamic_cast<T*>(FindChildByID(id, depth));
  }
  // Creates children from markup: one or more elements (a fragment).
  // Returns the last window created, or null when the markup is not valid.
  SWindow* CreateChildren(const wchar_t* xml);
  BOOL CreateChildren(pugi::xml_node node);
  // Takes ownership of `child`, appended after `after` (null: at the end).
  void InsertChild(SWindow* child, SWindow* after = nullptr);
  // Unlinks the child without destroying it; the caller owns it afterwards.
  BOOL RemoveChild(SWindow* child);
  // Destroys a child and its subtree (deferred while an event of it runs).
  BOOL DestroyChild(SWindow* child);
  void DestroyAllChildren();
  BOOL DestroyWindow();  // removes itself from its parent and is destroyed

  // ---- identity and state -----------------------------------------------
  const wchar_t* GetName() const { return name_.GetString(); }
  void SetName(const wchar_t* name) { name_ = name; }
  int GetID() const { return id_; }
  void SetID(int id) { id_ = id; }
  ULONG_PTR GetUserData() const { return userData_; }
  ULONG_PTR SetUserData(ULONG_PTR data) { ULONG_PTR o = userData_; userData_ = data; return o; }
  DWORD GetState() const { return state_; }
  // Adds and removes state bits; fires EVT_STATECHANGED and OnStateChanged
  // when they change.
  DWORD ModifyState(DWORD add, DWORD remove, BOOL bUpdate = FALSE);

  BOOL IsVisible(BOOL bCheckParent = FALSE) const;
  void SetVisible(BOOL bVisible, BOOL bUpdate = FALSE);
  BOOL IsDisabled(BOOL bCheckParent = FALSE) const;
  void EnableWindow(BOOL bEnable, BOOL bUpdate = FALSE);
  BOOL IsChecked() const { return (state_ & WndState_Check) != 0; }
  void SetCheck(BOOL bCheck);
  BOOL IsFocusable() const { return focusable_; }
  void SetFocus();
  BOOL IsFocused() const;

  // Window text: the text as given, and the shown text translated by the
  // installed language.
  virtual void SetWindowTextW(const wchar_t* text);
  void SetWindowText(const wchar_t* text) { SetWindowTextW(text); }
  virtual SStringT GetWindowText(BOOL bRawText = FALSE) const;
  SStringT GetToolTipText() const { return tip_; }

  // ---- geometry (in the host window's client coordinates) ----------------
  CRect GetWindowRect() const { return rect_; }
  void GetWindowRect(LPRECT rc) const { *rc = rect_; }
  CRect GetClientRect() const;
  void GetClientRect(LPRECT rc) const { *rc = GetClientRect(); }
  virtual void GetTextRect(LPRECT rc);
  // Places the window (host client coordinates); it keeps the place until the
  // next layout pass, unless "pos" is cleared.
  void Move(LPCRECT rc);
  void Move(int x, int y, int cx = -1, int cy = -1);
  // Layout pass over the children of this window.
  void UpdateChildrenPosition();
  void RequestRelayout();
  // The size this window wants when its layout gives none (text or skin).
  virtual SIZE GetDesiredSize(int wid, int hei);
  // Called with the window's new rectangle; returns TRUE when it changed.
  virtual BOOL OnRelayout(const CRect& rc);
  void Invalidate();
  void InvalidateRect(LPCRECT rc);
  void Update();  // repaints at once

  // ---- looks ---------------------------------------------------------------
  ISkinObj* GetSkin() const { return skin_; }
  void SetSkin(ISkinObj* skin);
  COLORREF GetTextColor() const;
  const SStringW& GetFontDesc() const { return font_; }
  int GetScale() const { return 100; }

  // ---- events and messages ----------------------------------------------
  SEventSet* GetEventSet() { return &events_; }
  bool SubscribeEvent(int id, const Subscriber& s) { return events_.subscribeEvent(id, s); }
  bool UnsubscribeEvent(int id, const Subscriber& s) { return events_.unsubscribeEvent(id, s); }
  // Own subscribers first; then, while bubbleUp stays set, the host's event
  // handling.  Fills the sender fields.
  virtual BOOL FireEvent(EventArgs& evt);
  BOOL FireCommand();
  // Sends a message to this window's message map.
  LRESULT SSendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0, BOOL* pbHandled = nullptr);
  // Sends the message to this window and every descendant.
  void SDispatchMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
  // Timers of a control: WM_TIMER through ProcessSwndMessage.
  BOOL SetTimer(char id, UINT elapse);
  void KillTimer(char id);

  // The host window this element belongs to (null before it is attached).
  SHostWnd* GetHostWnd() const;
  HWND GetHostHwnd() const;
  void SetOwnerHost(SHostWnd* host);

  BOOL m_bMsgHandled = FALSE;
  BOOL IsMsgHandled() const { return m_bMsgHandled; }
  void SetMsgHandled(BOOL b) { m_bMsgHandled = b; }

  // Private link to the drawing back end; not for program code.
  SwndPrivate* Impl() const { return impl_.get(); }

 protected:
  // The control's message map.  The default handles paint, mouse, state and
  // language changes.
  virtual BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  virtual void OnPaint(IRenderTarget* rt);
  // Draws the background colour and the skin by state.
  void PaintBackground(IRenderTarget* rt);
  // Draws the window text into GetTextRect.
  void PaintCaption(IRenderTarget* rt);
  virtual void DrawText(IRenderTarget* rt, const wchar_t* text, int len, LPRECT rc, UINT format);
  virtual void OnStateChanged(DWORD dwOldState, DWORD dwNewState);
  virtual void OnLButtonDown(UINT flags, CPoint pt);
  virtual void OnLButtonUp(UINT flags, CPoint pt);
  virtual void OnLButtonDbClick(UINT flags, CPoint pt);
  virtual void OnRButtonDown(UINT flags, CPoint pt);
  virtual void OnMouseMove(UINT flags, CPoint pt) {}
  virtual void OnMouseHover(UINT flags, CPoint pt);
  virtual void OnMouseLeave();
  // A completed click (press and release inside); buttons fire commands.
  virtual void OnClick() {}
  virtual void OnLanguageChanged();
  virtual void OnShowWindow(BOOL bShow) {}
  virtual void OnDestroy() {}
  // Called once the window has a place in a host (its back-end widget exists).
  virtual void OnAttached() {}
  // Offered every event raised by a descendant (after the sender's own
  // subscribers), nearest ancestor first; TRUE takes it (item panels pass
  // their rows' events on this way).
  virtual BOOL RelayChildEvent(EventArgs& evt) { return FALSE; }
  UINT GetTextAlign() const { return textAlign_; }
  // Makes the back-end widget when the window joins a host.
  void AttachToHost(SHostWnd* host);

  SStringW text_;     // raw text
  SStringW tip_;
  CAutoRefPtr<ISkinObj> skin_;
  SStringW font_;
  COLORREF colorText_ = RGBA(0x33, 0x33, 0x33, 0xFF);
  bool hasTextColor_ = false;
  COLORREF colorTextDisabled_ = RGBA(0xAA, 0xAA, 0xAA, 0xFF);
  COLORREF colorBkgnd_ = 0;
  bool hasBkgnd_ = false;
  UINT textAlign_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  CRect padding_;
  BOOL focusable_ = FALSE;
  BOOL msgTransparent_ = FALSE;
  CRect rect_;  // in the host window's client coordinates

 private:
  friend class SHostWnd;
  friend struct SwndPrivate;
  friend struct LayoutEngine;
  void LinkChild(SWindow* child, SWindow* after);
  void ApplyVisibility();
  void ApplyEnabled();

  SWindow* parent_ = nullptr;
  std::vector<SWindow*> children_;
  SHostWnd* host_ = nullptr;
  SStringW name_;
  int id_ = 0;
  ULONG_PTR userData_ = 0;
  DWORD state_ = 0;
  // Read from worker threads too (IsWindowVisible from the device code).
  std::atomic<bool> visible_{true};
  std::vector<std::pair<std::wstring, std::wstring>> attrs_;  // last values, for GetAttribute
  SEventSet events_;
  std::unique_ptr<SwndPrivate> impl_;

 public:
  // Layout description ("pos", "size", "layout"...), parsed by the layout engine.
  struct LayoutParam {
    std::vector<std::wstring> pos;
    std::wstring width, height;
    std::wstring layout;  // "", "vbox", "hbox"
    int interval = 0;
    double offsetX = 0, offsetY = 0;
    int weight = 0;
    std::wstring gravity;  // cross-axis alignment in boxes: "", "center"
  } layout_;
  // Set while the window runs an event handler; destruction waits for it.
  int busy_ = 0;
  bool destroyPending_ = false;
};

}  // namespace SOUI
