#include "SIconButton.h"

#include <cwchar>

namespace SOUI {

namespace {

// Decimal, or hexadecimal after "0x"; text that is no number gives 0.
int ParseOffset(const SStringW& value) {
  const wchar_t* s = value.GetString();
  if (s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) return static_cast<int>(wcstol(s + 2, nullptr, 16));
  return static_cast<int>(wcstol(s, nullptr, 10));
}

}  // namespace

void DrawFadeFrames(IRenderTarget* rt, ISkinObj* skin, LPCRECT rc, BYTE fade, bool hovered, BYTE fadeAlpha) {
  const BYTE own = skin->GetAlpha();
  skin->DrawByIndex(rt, rc, 0, own);
  skin->DrawByIndex(rt, rc, 1, hovered ? fadeAlpha : static_cast<BYTE>(own - fadeAlpha));
}

// ---- SIconButton ----

SIconButton::SIconButton() = default;
SIconButton::~SIconButton() = default;

HRESULT SIconButton::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"iconSkin") == 0) {
    iconSkin_ = GETSKIN(value, GetScale());
  } else if (name.CompareNoCase(L"icon-x") == 0) {
    iconX_ = ParseOffset(value);
  } else if (name.CompareNoCase(L"icon-y") == 0) {
    iconY_ = ParseOffset(value);
  } else if (name.CompareNoCase(L"text-x") == 0) {
    textX_ = ParseOffset(value);
  } else if (name.CompareNoCase(L"text-y") == 0) {
    textY_ = ParseOffset(value);
  } else {
    return SImageButton::SetAttribute(name, value, bLoading);
  }
  return AfterAttribute(name, value, bLoading, S_FALSE);
}

void SIconButton::GetTextRect(LPRECT rc) {
  SImageButton::GetTextRect(rc);
  if (!iconSkin_) return;
  rc->left += textX_ <= 0 ? iconX_ + iconSkin_->GetSkinSize().cx : textX_;
  if (textY_ > 0) {
    rc->top += textY_;
    rc->bottom += textY_;
  }
}

void SIconButton::OnPaint(IRenderTarget* rt) {
  if (!skin_) return;
  const CRect client = GetClientRect();
  CRect icon;
  if (iconSkin_) {
    const SIZE size = iconSkin_->GetSkinSize();
    if (iconY_ < 0) iconY_ = (client.Height() - size.cy) / 2;
    if (iconX_ < 0) iconX_ = 2 * iconY_;
    icon = CRect(client.left + iconX_, client.top + iconY_, client.left + iconX_ + size.cx,
                 client.top + iconY_ + size.cy);
  }
  const BYTE fade = m_byAlphaAni;
  if (fade == 0xFF) {
    skin_->DrawByState(rt, &client, GetState());
    if (iconSkin_) iconSkin_->DrawByState(rt, &icon, GetState());
  } else {
    const bool hovered = (GetState() & WndState_Hover) != 0;
    const BYTE f = static_cast<BYTE>(fade * skin_->GetAlpha() / 256);
    DrawFadeFrames(rt, skin_, &client, fade, hovered, f);
    if (iconSkin_) DrawFadeFrames(rt, iconSkin_, &icon, fade, hovered, f);
  }
  PaintCaption(rt);
}

// ---- STextButton ----

STextButton::STextButton() { SetAttribute(L"cursor", L"hand", TRUE); }
STextButton::~STextButton() = default;

HRESULT STextButton::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"singleImg") == 0) {
    singleImg_ = !(value == L"0" || value.CompareNoCase(L"false") == 0);
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  return SImageButton::SetAttribute(name, value, bLoading);
}

void STextButton::OnPaint(IRenderTarget* rt) {
  if (!skin_) return;
  const CRect client = GetClientRect();
  const BYTE fade = m_byAlphaAni;
  if (fade == 0xFF) {
    if (singleImg_) skin_->DrawByIndex(rt, &client, 0);
    else skin_->DrawByState(rt, &client, GetState());
  } else {
    const BYTE f = static_cast<BYTE>(fade * skin_->GetAlpha() / 256);
    DrawFadeFrames(rt, skin_, &client, fade, (GetState() & WndState_Hover) != 0, f);
  }
  // The caption over the background (the button's own paint would draw the
  // skin by state again and undo singleImg).
  PaintCaption(rt);
}

}  // namespace SOUI
