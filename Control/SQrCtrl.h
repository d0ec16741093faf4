// SQrCtrl ("qrctrl"): an image window that shows its own window text as a QR
// code (UTF-8, level H, automatic version and mask).  Without a skin it shows
// a black-on-white symbol with a quiet zone of four modules, one pixel a
// module, stretched over the window by the image window.  With a skin the
// symbol is cut into the skin's first frame: dark modules show the skin, the
// light ones and a one-module border become transparent.  "qrrect" =
// "l,t,r,b" places (and stretches) the symbol inside the skin picture.
//
// UI thread only.  The image is rebuilt on every text change and on every
// relayout that changes the window's size; a text that cannot be encoded
// (an empty one, or beyond the capacity of version 40 at level H) leaves the
// previous image in place.
#pragma once

#include "SControls.h"

namespace SOUI {

class SQrCtrl : public SImageWnd {
  SOUI_CLASS_NAME(SQrCtrl, SImageWnd, L"qrctrl")
 public:
  SQrCtrl();
  ~SQrCtrl() override;
  int GetObjectType() const override { return SImageWnd::GetObjectType(); }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  void SetWindowTextW(const wchar_t* text) override;
  BOOL OnRelayout(const CRect& rc) override;

  const CRect& GetQrRect() const { return qrrect_; }

 protected:
  // Encodes `text` and sets the new image; false (image kept) when it cannot.
  bool CreateQrImage(const SStringW& text);
  // Draws the skin's first frame over `canvas` and cuts `symbol` into it at
  // qrrect (stretched to qrrect when that is not empty).
  void DrawQrOnSkin(ISkinObj* skin, IRenderTarget* canvas, IBitmap* symbol);

  CRect qrrect_;
};

}  // namespace SOUI
