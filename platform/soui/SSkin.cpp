// Skins and the skin pool.
#include "SSkin.h"

#include "SApplication.h"
#include "SQt_p.h"

namespace SOUI {

// Parses skin attributes, picks the picture frame or colour that fits a control's state, and
// paints it on a render target. Attributes go to the most derived SetAttribute first and fall
// through to the base class when the name is unknown there. Drawing runs from DrawByState through
// StateToIndex to DrawByIndex, which scales the alpha; image skins then cut out a frame and pass
// it to the virtual DrawFrame, where stretched and nine-patch drawing differ. Pictures are loaded
// on first use, so GetImage must run before img_ is touched. The pool finds finished skins by
// name.
static int ToInt(const SStringW& v) { return static_cast<int>(wcstol(v.GetString(), nullptr, 0)); }

// Missing numbers are filled in by symmetry: "5" gives 5 on all four sides, and "4,2" gives left
// and right 4, top and bottom 2. Text without a leading number fails and leaves rc alone.
static bool ParseRect4(const SStringW& v, CRect& rc) {
  int a[4] = {0, 0, 0, 0};
  int n = swscanf(v.GetString(), L"%d,%d,%d,%d", &a[0], &a[1], &a[2], &a[3]);
  if (n < 1) return false;
  if (n == 1) a[1] = a[2] = a[3] = a[0];
  if (n == 2) { a[2] = a[0]; a[3] = a[1]; }
  rc = CRect(a[0], a[1], a[2], a[3]);
  return true;
}

// Accepts #RRGGBB, #RRGGBBAA, rgb(), rgba() and @color/name, the last looked up in the
// application. With eight digits alpha comes last: #11223380 is red 0x11, green 0x22, blue 0x33,
// alpha 0x80. Without an alpha the colour is opaque.
bool ParseColor(const SStringW& text, COLORREF& out) {
  SStringW t = text;
  t.Trim();
  if (t.IsEmpty()) return false;
  if (t[0] == L'#') {
    SStringW hex = t.Mid(1);
    if (hex.GetLength() != 6 && hex.GetLength() != 8) return false;
    // wcstoul stops quietly at the first bad character, so each digit is checked beforehand.
    for (int i = 0; i < hex.GetLength(); ++i)
      if (!iswxdigit(hex[i])) return false;
    unsigned long v = wcstoul(hex.GetString(), nullptr, 16);
    unsigned r, g, b, a = 255;
    if (hex.GetLength() == 6) {
      r = (v >> 16) & 0xFF; g = (v >> 8) & 0xFF; b = v & 0xFF;
    } else {
      r = (v >> 24) & 0xFF; g = (v >> 16) & 0xFF; b = (v >> 8) & 0xFF; a = v & 0xFF;
    }
    out = RGBA(r, g, b, a);
    return true;
  }
  int r = 0, g = 0, b = 0, a = 255;
  SStringW low = t;
  low.MakeLower();
  if (swscanf(low.GetString(), L"rgba(%d,%d,%d,%d)", &r, &g, &b, &a) == 4 ||
      swscanf(low.GetString(), L"rgb(%d,%d,%d)", &r, &g, &b) == 3) {
    out = RGBA(r, g, b, a);
    return true;
  }
  SApplication* app = SApplication::getSingletonPtr();
  if (app && low.Left(6) == L"@color") {
    int c = t.Find(L'/');
    // The name is cut from t and not from the lowered copy, so it reaches GetColor with its case
    // kept.
    return c >= 0 && app->GetColor(t.Mid(c + 1), out);
  }
  return false;
}

HRESULT ISkinObj::SetAttribute(const SStringW& name, const SStringW& value) {
  SStringW n = name;
  n.MakeLower();
  if (n == L"name") { name_ = value; return S_OK; }
  if (n == L"alpha") { alpha_ = static_cast<BYTE>(ToInt(value)); return S_OK; }
  return E_FAIL;
}

// Maps state bits to a frame: 0 normal, 1 hover, 2 pushed or checked, 3 disabled. With eight or
// more frames, checked controls use a second group starting at 4, so checked plus hover gives 5;
// with four frames the same state gives 2. Disabled beats pushed, and pushed beats hover.
int ISkinObj::StateToIndex(DWORD state) const {
  int states = GetStates();
  int base = 0;
  if (states >= 8 && (state & WndState_Check)) {
    base = 4;
    // The bit has done its work by choosing the group; left set, it would force the pushed frame
    // below.
    state &= ~WndState_Check;
  }
  int idx;
  if (state & WndState_Disable) idx = 3;
  else if (state & (WndState_PushDown | WndState_Check)) idx = 2;
  else if (state & WndState_Hover) idx = 1;
  else idx = 0;
  int per = states >= 8 ? 4 : states;
  // A skin with fewer frames uses its last one, so a disabled control with two frames gets index
  // 1.
  if (idx >= per) idx = per - 1;
  if (idx < 0) idx = 0;
  return base + idx;
}

// ---- imglist ----------------------------------------------------------------

HRESULT SSkinImgList::SetAttribute(const SStringW& name, const SStringW& value) {
  SStringW n = name;
  n.MakeLower();
  if (n == L"src") {
    SApplication* app = SApplication::getSingletonPtr();
    // Dropping the old picture makes GetImage load the new name. An unknown image is reported
    // here, although loading itself waits.
    img_ = nullptr;
    src_ = value;
    return app && app->HasImage(value) ? S_OK : E_FAIL;
  }
  // At least 1, because GetSkinSize divides by it.
  if (n == L"states") { states_ = std::max(1, ToInt(value)); return S_OK; }
  if (n == L"vertical") { vertical_ = ToInt(value) != 0; return S_OK; }
  if (n == L"tile") { tile_ = ToInt(value) != 0; return S_OK; }
  return ISkinObj::SetAttribute(name, value);
}

// Loads the picture on the first call that needs it. The name is emptied after the attempt, so a
// failed load is not repeated at every paint; without an application the name stays for a later
// try.
IBitmap* SSkinImgList::GetImage() const {
  if (!img_ && !src_.IsEmpty()) {
    SApplication* app = SApplication::getSingletonPtr();
    if (app) img_.Attach(app->LoadImage(src_));
    const_cast<SStringW&>(src_).Empty();
  }
  return img_;
}

// Size of one frame, not of the whole picture: 120 x 20 with four states side by side gives 30 x
// 20. Without a picture it is 0 x 0.
SIZE SSkinImgList::GetSkinSize() const {
  if (!GetImage()) return SIZE{0, 0};
  SIZE s = img_->Size();
  if (vertical_) s.cy /= states_;
  else s.cx /= states_;
  return s;
}

CRect SSkinImgList::FrameRect(int index) const {
  SIZE s = GetSkinSize();
  // An index out of range shows the first frame.
  if (index < 0 || index >= states_) index = 0;
  if (vertical_) return CRect(0, s.cy * index, s.cx, s.cy * (index + 1));
  return CRect(s.cx * index, 0, s.cx * (index + 1), s.cy);
}

void SSkinImgList::DrawByState(IRenderTarget* rt, LPCRECT rc, DWORD state, BYTE alpha) {
  DrawByIndex(rt, rc, StateToIndex(state), alpha);
}

void SSkinImgList::DrawByIndex(IRenderTarget* rt, LPCRECT rc, int index, BYTE alpha) {
  if (!GetImage() || !rt || !rc) return;
  // The caller's alpha and the skin's own are multiplied: 128 and 128 give 64. DrawFrame can use
  // img_ directly because GetImage has just succeeded.
  DrawFrame(rt, rc, FrameRect(index), static_cast<BYTE>(alpha * alpha_ / 255));
}

void SSkinImgList::DrawFrame(IRenderTarget* rt, LPCRECT rc, const CRect& src, BYTE alpha) {
  rt->DrawBitmapEx(rc, img_, &src, tile_ ? EM_TILE : EM_STRETCH, alpha, kHigh_FilterLevel);
}

HRESULT SSkinImgFrame::SetAttribute(const SStringW& name, const SStringW& value) {
  SStringW n = name;
  n.MakeLower();
  if (n == L"margin") return ParseRect4(value, margin_) ? S_OK : E_INVALIDARG;
  if (n == L"left") { margin_.left = ToInt(value); return S_OK; }
  if (n == L"top") { margin_.top = ToInt(value); return S_OK; }
  if (n == L"right") { margin_.right = ToInt(value); return S_OK; }
  if (n == L"bottom") { margin_.bottom = ToInt(value); return S_OK; }
  return SSkinImgList::SetAttribute(name, value);
}

void SSkinImgFrame::DrawFrame(IRenderTarget* rt, LPCRECT rc, const CRect& src, BYTE alpha) {
  rt->DrawBitmap9Patch(rc, img_, &src, &margin_, tile_ ? EM_TILE : EM_STRETCH, alpha);
}

// ---- colorrect ----------------------------------------------------------------

HRESULT SSkinColorRect::SetAttribute(const SStringW& name, const SStringW& value) {
  SStringW n = name;
  n.MakeLower();
  static const wchar_t* names[4] = {L"normal", L"hover", L"pushdown", L"disable"};
  for (int i = 0; i < 4; ++i) {
    if (n == names[i] || (i == 2 && n == L"pushed") || (i == 3 && n == L"disabled")) {
      // A text that does not parse clears the flag, so this state falls back to the normal colour
      // when drawn.
      has_[i] = ParseColor(value, colors_[i]);
      return has_[i] ? S_OK : E_INVALIDARG;
    }
  }
  if (n == L"border") { hasBorder_ = ParseColor(value, border_); return S_OK; }
  if (n == L"radius") { radius_ = ToInt(value); return S_OK; }
  return ISkinObj::SetAttribute(name, value);
}

void SSkinColorRect::DrawByState(IRenderTarget* rt, LPCRECT rc, DWORD state, BYTE alpha) {
  DrawByIndex(rt, rc, StateToIndex(state), alpha);
}

void SSkinColorRect::DrawByIndex(IRenderTarget* rt, LPCRECT rc, int index, BYTE alpha) {
  if (!rt || !rc) return;
  if (index < 0 || index > 3) index = 0;
  // A state without its own colour falls back to normal.
  int use = has_[index] ? index : 0;
  auto withAlpha = [&](COLORREF c) {
    // Alpha 0 in a colour means opaque, so it is read as 255 before scaling. For the same reason
    // the result is kept at 1 or more: a colour faded to 0 would otherwise come out solid.
    int a = GetAValue(c) == 0 ? 255 : GetAValue(c);
    a = a * alpha / 255 * alpha_ / 255;
    return RGBA(GetRValue(c), GetGValue(c), GetBValue(c), std::max(1, a));
  };
  if (has_[use]) {
    if (radius_ > 0) rt->FillRoundRect(rc, POINT{radius_, radius_}, withAlpha(colors_[use]));
    else rt->FillSolidRect(rc, withAlpha(colors_[use]));
  }
  if (hasBorder_) {
    if (radius_ > 0) rt->DrawRoundRect(rc, POINT{radius_, radius_}, withAlpha(border_), 1);
    else rt->DrawRectangle(rc, withAlpha(border_), 1);
  }
}

// ---- apng ------------------------------------------------------------------------

BOOL SSkinAPNG::LoadFromFile(const wchar_t* path) {
  // The picture is swapped in only after a successful load, so a failure keeps the previous one.
  // Attach takes over the reference that the failure branch gives back with Release.
  auto* b = new SBitmap();
  if (FAILED(b->LoadFromFile(path))) {
    b->Release();
    return FALSE;
  }
  img_.Attach(b);
  src_.Empty();
  // The whole picture is one frame, whatever count was set before.
  states_ = 1;
  return TRUE;
}

// ---- pool ------------------------------------------------------------------------

SSkinPoolMgr& SSkinPoolMgr::getSingleton() {
  static SSkinPoolMgr pool;
  return pool;
}

// Names match exactly, including case; an unknown one gives null. The second argument has no
// effect.
ISkinObj* SSkinPoolMgr::GetSkin(const SStringW& name, int) {
  auto it = skins_.find(name.str());
  return it == skins_.end() ? nullptr : static_cast<ISkinObj*>(it->second);
}

void SSkinPoolMgr::AddSkin(ISkinObj* skin) {
  // The key is the name at this moment, so the name attribute must be set before adding; a later
  // change does not move the entry. A second skin of the same name replaces the first, and null or
  // nameless skins are ignored.
  if (skin && !skin->GetName().IsEmpty()) skins_[skin->GetName().str()] = skin;
}

}  // namespace SOUI
