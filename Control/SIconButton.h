// Two image buttons of the program's layouts.
//
// SIconButton ("iconbtn"): draws an icon skin beside its caption.  Attributes
// "iconSkin" (skin name), "icon-x"/"icon-y" (icon offset in the client area;
// by default the icon is centred vertically and set off from the left by
// twice that margin, fixed at the first paint), "text-x" (caption offset
// from the left, used when > 0; otherwise the caption starts after the
// icon), "text-y" (caption moved down when > 0).  Numbers are decimal or
// hexadecimal with "0x"; anything else is 0.
//
// STextButton ("textImagebtn"): an image button with a hand cursor;
// singleImg="1" draws the background skin's first frame whatever the state
// ("0" or "false" turn it off).
//
// Without a background skin neither button paints anything.  While the
// button's hover fade runs (m_byAlphaAni below 255) frames 0 and 1 are
// cross-faded.  UI thread only.
#pragma once

#include "SControls.h"

namespace SOUI {

class SIconButton : public SImageButton {
  SOUI_CLASS_NAME(SIconButton, SImageButton, L"iconbtn")
 public:
  SIconButton();
  ~SIconButton() override;
  int GetObjectType() const override { return SImageButton::GetObjectType(); }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  void GetTextRect(LPRECT rc) override;

  ISkinObj* GetIconSkin() const { return iconSkin_; }
  POINT GetIconOffset() const { return POINT{iconX_, iconY_}; }

 protected:
  void OnPaint(IRenderTarget* rt) override;

  SOUI_MSG_MAP_BEGIN()
    MSG_WM_PAINT_EX(OnPaint)
  SOUI_MSG_MAP_END()

  CAutoRefPtr<ISkinObj> iconSkin_;
  int iconX_ = -1, iconY_ = -1;
  int textX_ = -1, textY_ = -1;
};

class STextButton : public SImageButton {
  SOUI_CLASS_NAME(STextButton, SImageButton, L"textImagebtn")
 public:
  STextButton();
  ~STextButton() override;
  int GetObjectType() const override { return SImageButton::GetObjectType(); }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  bool IsSingleImage() const { return singleImg_; }

 protected:
  void OnPaint(IRenderTarget* rt) override;

  SOUI_MSG_MAP_BEGIN()
    MSG_WM_PAINT_EX(OnPaint)
  SOUI_MSG_MAP_END()

  bool singleImg_ = false;
};

// The background cross-fade of both buttons while a fade runs: frame 0 at
// the skin's alpha, then frame 1 fading in (hovered) or out.
void DrawFadeFrames(IRenderTarget* rt, ISkinObj* skin, LPCRECT rc, BYTE fade, bool hovered, BYTE fadeAlpha);

}  // namespace SOUI
