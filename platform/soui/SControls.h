// The basic controls: text, buttons, image windows, check and radio boxes,
// edits, the caption bar and the combo view.
#pragma once

#include <vector>

#include "SWindow.h"

namespace SOUI {

// "text": a static text; multi-line with multiLines="1".
class SStatic : public SWindow {
  SOUI_CLASS_NAME(SStatic, SWindow, L"text")
 public:
  SStatic();
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
};

// "button": a push button with a state skin; fires EVT_CMD on click.  With
// animate="1" hover changes fade between frames (m_byAlphaAni runs 0..255).
class SButton : public SWindow {
  SOUI_CLASS_NAME(SButton, SWindow, L"button")
 public:
  SButton();
  ~SButton() override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  BYTE m_byAlphaAni = 0xFF;  // fade value; 255 when no fade runs

 protected:
  void OnPaint(IRenderTarget* rt) override;
  void OnClick() override { FireCommand(); }
  void OnStateChanged(DWORD dwOldState, DWORD dwNewState) override;
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  bool animate_ = false;
};

// "imgbtn": a button drawn by its skin; animate="1" fades between its
// normal and hover frames.
class SImageButton : public SButton {
  SOUI_CLASS_NAME(SImageButton, SButton, L"imgbtn")
 public:
  SImageButton();
};

// "img": shows a skin frame ("skin", "iconIndex") or an image set in code.
class SImageWnd : public SWindow {
  SOUI_CLASS_NAME(SImageWnd, SWindow, L"img")
 public:
  SImageWnd();
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  // The window keeps its own reference to the image.
  void SetImage(IBitmap* bmp, FilterLevel fl = kNone_FilterLevel);
  IBitmap* GetImage() const { return img_; }
  int GetFilterLevel() const { return filter_; }
  BOOL SetIcon(int index);
  SIZE GetDesiredSize(int wid, int hei) override;

 protected:
  void OnPaint(IRenderTarget* rt) override;
  CAutoRefPtr<IBitmap> img_;
  int filter_ = kNone_FilterLevel;
  int iconIndex_ = 0;
  bool keepAspect_ = false;
};

// "check": a check box: the skin (8 frames or 4 + checked) left of its text.
class SCheckBox : public SWindow {
  SOUI_CLASS_NAME(SCheckBox, SWindow, L"check")
 public:
  SCheckBox();
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  void GetTextRect(LPRECT rc) override;
  SIZE GetDesiredSize(int wid, int hei) override;

 protected:
  void OnPaint(IRenderTarget* rt) override;
  void OnClick() override;
  CAutoRefPtr<ISkinObj> focusSkin_;
};

// "radio": one of the radio boxes of the same parent (and same "group").
class SRadioBox : public SCheckBox {
  SOUI_CLASS_NAME(SRadioBox, SCheckBox, L"radio")
 public:
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;

 protected:
  void OnClick() override;
  SStringW group_;
};

// "radio2": a radio box drawn only by its skin over its whole rectangle; its
// children are laid out inside it.
class SRadioBox2 : public SRadioBox {
  SOUI_CLASS_NAME(SRadioBox2, SRadioBox, L"radio2")
 public:
  void GetTextRect(LPRECT rc) override;

 protected:
  void OnPaint(IRenderTarget* rt) override;
};

// "edit": a single-line edit.  Attributes: "password" ("1" hides the text),
// "cueText" (the grey hint of an empty edit), "readOnly", "maxBuf",
// "colorText", "font".  Fires EVT_RE_NOTIFY when the text changes.
class SEdit : public SWindow {
  SOUI_CLASS_NAME(SEdit, SWindow, L"edit")
 public:
  SEdit();
  ~SEdit() override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  void SetWindowTextW(const wchar_t* text) override;
  SStringT GetWindowText(BOOL bRawText = FALSE) const override;
  BOOL IsPassword() const { return password_; }
  SStringW GetCueText() const;

 protected:
  void OnAttached() override;
  void OnPaint(IRenderTarget* rt) override;
  void OnLanguageChanged() override;
  void OnStateChanged(DWORD dwOldState, DWORD dwNewState) override;
  BOOL OnRelayout(const CRect& rc) override;
  void ApplyToEditor();
  BOOL password_ = FALSE;
  BOOL readOnly_ = FALSE;
  int maxBuf_ = 0;
  SStringW cue_;
  SStringW value_;  // the text while no editor exists
};

// "caption": a bar that moves the host window when dragged; a double click
// maximises or restores a resizable host.
class SCaption : public SWindow {
  SOUI_CLASS_NAME(SCaption, SWindow, L"caption")
 public:
  SCaption();

 protected:
  void OnLButtonDown(UINT flags, CPoint pt) override;
  void OnLButtonUp(UINT flags, CPoint pt) override;
  void OnLButtonDbClick(UINT flags, CPoint pt) override;
  void OnMouseMove(UINT flags, CPoint pt) override;
  bool dragging_ = false;
  CPoint dragStart_;
};

// "comboview": an edit with a drop-down list of texts.  Items come from
// <item text="..."/> children or code; the current selection changes fire
// EVT_STATECHANGED.  "dropHeight" is the list's height ("0": never opens).
class SComboView : public SWindow {
  SOUI_CLASS_NAME(SComboView, SWindow, L"comboview")
 public:
  SComboView();
  ~SComboView() override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  BOOL InitFromXml(pugi::xml_node* node) override;
  // The items: the list view's adapter when it has one (its getCount and
  // getItemDesc), else the texts of <items> and InsertItem.
  int GetCount() const;
  // The drop-down's list view; the program gives it an adapter.
  class SListView* GetListView();
  int InsertItem(int index, const wchar_t* text);  // -1 appends; returns the index
  BOOL DeleteItem(int index);
  void ResetContent();
  SStringT GetLBText(int index) const;
  int GetCurSel() const { return cur_; }
  // Selects an item (-1 none) and puts its text into the edit part.
  BOOL SetCurSel(int index);
  void SetWindowTextW(const wchar_t* text) override;
  SStringT GetWindowText(BOOL bRawText = FALSE) const override;
  int GetDropHeight() const { return dropHeight_; }
  // Opens the list (a no-op while "dropHeight" is 0 or the list is empty).
  void DropDown();
  void CloseUp();
  BOOL IsDropped() const;
  SEdit* GetEditCtrl() const { return edit_; }

 protected:
  void OnAttached() override;
  void OnPaint(IRenderTarget* rt) override;
  BOOL OnRelayout(const CRect& rc) override;
  void OnClick() override { DropDown(); }
  friend struct ComboPopup;
  void OnPopupPicked(int index);

  std::vector<SStringW> items_;
  int cur_ = -1;
  int dropHeight_ = 200;
  SEdit* edit_ = nullptr;
  CAutoRefPtr<ISkinObj> btnSkin_;
  struct ComboPopup* popup_ = nullptr;
  class SListView* listView_ = nullptr;  // owned; not part of the window tree
};

}  // namespace SOUI
