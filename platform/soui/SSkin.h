// Skins: named pictures that windows draw by state.
//
//   imglist    an image split into `states` equal frames (side by side, or
//              stacked with vertical="1"); frame chosen by state
//   imgframe   an imglist drawn as a nine-patch: margin="l,t,r,b" keeps the
//              corners, stretches edges and centre
//   colorrect  colour rectangles by state (normal, hover, pushed, disable),
//              optional corner radius and border
//   apng       one picture loaded from a file (LoadFromFile), for cached
//              thumbnails
//
// Frame for a state (four frames): disabled 3, else pushed or checked 2,
// else hover 1, else 0; skins with fewer frames use the last one they have.
// Skins of eight frames keep frames 4-7 for the checked states.
#pragma once

#include <map>

#include "SRender.h"

namespace SOUI {

class ISkinObj : public IObjRef {
 public:
  virtual const wchar_t* GetObjectClass() const = 0;
  virtual void DrawByState(IRenderTarget* rt, LPCRECT rc, DWORD state, BYTE alpha = 0xFF) = 0;
  virtual void DrawByIndex(IRenderTarget* rt, LPCRECT rc, int index, BYTE alpha = 0xFF) = 0;
  virtual SIZE GetSkinSize() const = 0;
  virtual int GetStates() const = 0;
  virtual BYTE GetAlpha() const { return alpha_; }
  virtual HRESULT SetAttribute(const SStringW& name, const SStringW& value);
  virtual BOOL LoadFromFile(const wchar_t* path) { return FALSE; }
  const SStringW& GetName() const { return name_; }
  int StateToIndex(DWORD state) const;

 protected:
  SStringW name_;
  BYTE alpha_ = 0xFF;
};

class SSkinImgList : public TObjRefImpl<ISkinObj> {
 public:
  static const wchar_t* GetClassName() { return L"imglist"; }
  const wchar_t* GetObjectClass() const override { return GetClassName(); }
  void DrawByState(IRenderTarget* rt, LPCRECT rc, DWORD state, BYTE alpha = 0xFF) override;
  void DrawByIndex(IRenderTarget* rt, LPCRECT rc, int index, BYTE alpha = 0xFF) override;
  SIZE GetSkinSize() const override;
  int GetStates() const override { return states_; }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value) override;
  void SetImage(IBitmap* bmp) { img_ = bmp; src_.Empty(); }
  // The picture; an image named by "src" is decoded on first use.
  IBitmap* GetImage() const;

 protected:
  CRect FrameRect(int index) const;
  virtual void DrawFrame(IRenderTarget* rt, LPCRECT rc, const CRect& src, BYTE alpha);
  mutable CAutoRefPtr<IBitmap> img_;
  SStringW src_;  // resource not decoded yet
  int states_ = 1;
  bool vertical_ = false;
  bool tile_ = false;
};

class SSkinImgFrame : public SSkinImgList {
 public:
  static const wchar_t* GetClassName() { return L"imgframe"; }
  const wchar_t* GetObjectClass() const override { return GetClassName(); }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value) override;

 protected:
  void DrawFrame(IRenderTarget* rt, LPCRECT rc, const CRect& src, BYTE alpha) override;
  CRect margin_;
};

class SSkinColorRect : public TObjRefImpl<ISkinObj> {
 public:
  static const wchar_t* GetClassName() { return L"colorrect"; }
  const wchar_t* GetObjectClass() const override { return GetClassName(); }
  void DrawByState(IRenderTarget* rt, LPCRECT rc, DWORD state, BYTE alpha = 0xFF) override;
  void DrawByIndex(IRenderTarget* rt, LPCRECT rc, int index, BYTE alpha = 0xFF) override;
  SIZE GetSkinSize() const override { return SIZE{0, 0}; }
  int GetStates() const override { return 4; }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value) override;

 private:
  COLORREF colors_[4] = {0, 0, 0, 0};
  bool has_[4] = {false, false, false, false};
  COLORREF border_ = 0;
  bool hasBorder_ = false;
  int radius_ = 0;
};

// One picture from a file (the animated frames are not played).
class SSkinAPNG : public SSkinImgList {
 public:
  static const wchar_t* GetClassName() { return L"apng"; }
  const wchar_t* GetObjectClass() const override { return GetClassName(); }
  BOOL LoadFromFile(const wchar_t* path) override;
};

// The skins of the resource folder by name.
class SSkinPoolMgr {
 public:
  static SSkinPoolMgr& getSingleton();
  // The named skin (the pool keeps its reference) or null.  `scale` is
  // accepted for the toolkit's signature; skins exist at 100 % only.
  ISkinObj* GetSkin(const SStringW& name, int scale = 100);
  void AddSkin(ISkinObj* skin);
  void Clear() { skins_.clear(); }

 private:
  std::map<std::wstring, CAutoRefPtr<ISkinObj>> skins_;
};

#define GETSKIN(name, scale) SOUI::SSkinPoolMgr::getSingleton().GetSkin(name, scale)

// Colours in resources: "#RRGGBB", "#RRGGBBAA", "rgb(r,g,b)", "rgba(r,g,b,a)".
bool ParseColor(const SStringW& text, COLORREF& out);

}  // namespace SOUI
