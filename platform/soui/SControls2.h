// More controls: tab pages, progress and slider bars, the multi-line rich
// edit and the GIF player.
#pragma once

#include <vector>

#include "SWindow.h"

namespace SOUI {

enum { EVT_TAB_SELCHANGED = 8114, EVT_SLIDER_POS = 8120 };

struct EventTabSelChanged : EventArgs {
  explicit EventTabSelChanged(SWindow* s) : EventArgs(s, EVT_TAB_SELCHANGED) {}
  int uOldSel = -1;
  int uNewSel = -1;
};
struct EventSliderPos : EventArgs {
  explicit EventSliderPos(SWindow* s) : EventArgs(s, EVT_SLIDER_POS) {}
  int nPos = 0;
};

// "page": one page of a tab control ("title").
class STabPage : public SWindow {
  SOUI_CLASS_NAME(STabPage, SWindow, L"page")
 public:
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override {
    if (name.CompareNoCase(L"title") == 0) {
      title_ = value;
      return S_FALSE;
    }
    return SWindow::SetAttribute(name, value, bLoading);
  }
  const SStringW& GetTitle() const { return title_; }

 private:
  SStringW title_;
};

// "tabctrl": its <page title="..."> children, one shown at a time ("curSel",
// default 0).  With "tabHeight" above 0 the titles are drawn in a row of that
// height above the pages, and a click on one selects its page.
class STabCtrl : public SWindow {
  SOUI_CLASS_NAME(STabCtrl, SWindow, L"tabctrl")
 public:
  STabCtrl();
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  BOOL InitFromXml(pugi::xml_node* node) override;
  int GetItemCount() const { return GetChildrenCount(); }
  SWindow* GetItem(int iPage) const { return GetChild(iPage); }
  int GetCurSel() const { return cur_; }
  // Shows page `iPage` (fires EVT_TAB_SELCHANGED when it changes).
  BOOL SetCurSel(int iPage);
  // The page with that title, or -1.
  int FindPage(const wchar_t* title) const;
  SStringW GetPageTitle(int iPage) const;

 protected:
  void OnPaint(IRenderTarget* rt) override;
  BOOL OnRelayout(const CRect& rc) override;
  void OnLButtonDown(UINT flags, CPoint pt) override;
  int cur_ = 0;
  int tabHeight_ = 0;
  int tabWidth_ = 80;
};

// "toggle": a two-state switch (tree expanders): a click flips it and fires
// EVT_CMD.  Its skin shows frame 1 when toggled, else frame 0; without a
// skin it draws an arrow (right, or down when toggled).
class SToggle : public SWindow {
  SOUI_CLASS_NAME(SToggle, SWindow, L"toggle")
 public:
  SToggle();
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  void SetToggle(BOOL bToggle, BOOL bUpdate = TRUE);
  BOOL GetToggle() const { return toggled_; }

 protected:
  void OnPaint(IRenderTarget* rt) override;
  void OnClick() override;
  BOOL toggled_ = FALSE;
};

// "progress": a bar from "min" to "max" filled up to "value" ("colorBar",
// "colorBkgnd"; a skin "posSkin" instead of the colour).
class SProgress : public SWindow {
  SOUI_CLASS_NAME(SProgress, SWindow, L"progress")
 public:
  SProgress();
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  // Values outside the range are held at its ends.
  BOOL SetValue(int value);
  int GetValue() const { return value_; }
  void SetRange(int nMin, int nMax);
  void GetRange(int* pMin, int* pMax) const;

 protected:
  void OnPaint(IRenderTarget* rt) override;
  // The bar's filled part.
  CRect FilledRect() const;
  int min_ = 0, max_ = 100, value_ = 0;
  COLORREF colorBar_;
  CAutoRefPtr<ISkinObj> posSkin_;
};

// "sliderbar": a progress bar whose value the user sets by clicking or
// dragging; each change by the user fires EVT_SLIDER_POS.
class SSliderBar : public SProgress {
  SOUI_CLASS_NAME(SSliderBar, SProgress, L"sliderbar")
 public:
  SSliderBar();
  // The value at a point (host client coordinates).
  int ValueFromPoint(CPoint pt) const;

 protected:
  void OnPaint(IRenderTarget* rt) override;
  void OnLButtonDown(UINT flags, CPoint pt) override;
  void OnLButtonUp(UINT flags, CPoint pt) override;
  void OnMouseMove(UINT flags, CPoint pt) override;
  void MoveTo(CPoint pt);
  bool dragging_ = false;
};

// "richedit": a multi-line edit (QPlainTextEdit inside); "readOnly",
// "cueText" (the grey hint of an empty edit, through the translator).  Fires
// EVT_RE_NOTIFY when the text changes.
class SRichEdit : public SWindow {
  SOUI_CLASS_NAME(SRichEdit, SWindow, L"richedit")
 public:
  SRichEdit();
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  void SetWindowTextW(const wchar_t* text) override;
  SStringT GetWindowText(BOOL bRawText = FALSE) const override;
  void ReplaceSel(const wchar_t* text);  // inserts at the caret
  BOOL GetReadOnly() const { return readOnly_; }
  void SetReadOnly(BOOL b);
  SStringW GetCueText() const;

 protected:
  void OnAttached() override;
  void OnPaint(IRenderTarget* rt) override;
  BOOL OnRelayout(const CRect& rc) override;
  SStringW value_;
  SStringW cue_;
  BOOL readOnly_ = FALSE;
};

// "gifplayer": plays an animated picture (GIF, animated PNG) from a file
// (PlayGifFile) or the "skin" attribute's picture, frame by frame on its own
// timer.
class SGifPlayer : public SWindow {
  SOUI_CLASS_NAME(SGifPlayer, SWindow, L"gifplayer")
 public:
  SGifPlayer();
  ~SGifPlayer() override;
  BOOL PlayGifFile(const wchar_t* path);
  void Stop();
  int GetFrameCount() const;
  int GetCurFrame() const { return frame_; }
  // Shows the next frame (what the timer does).
  void NextFrame();

 protected:
  void OnPaint(IRenderTarget* rt) override;
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  struct GifFrames* frames_;
  int frame_ = 0;
};

}  // namespace SOUI
