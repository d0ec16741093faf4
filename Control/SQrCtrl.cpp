/*
 * Turns the window's text into a bitmap and gives it to the image window as its picture.
 * SetWindowTextW and a relayout that changes the size both end in CreateQrImage, which encodes the
 * text and either builds the plain symbol or renders the skin to a canvas and lets DrawQrOnSkin
 * cut the symbol into its pixels. SetImage is the last step on both paths, so an early return
 * leaves the earlier picture alone.
 */
#include "SQrCtrl.h"

#include <cwchar>
#include <memory>

#include "QrEncoder.h"

namespace SOUI {

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// A new bitmap of w x h ARGB pixels, or null.
IBitmap* NewBitmap(int w, int h, const std::vector<uint32_t>& pixels) {
  IBitmap* bmp = nullptr;
  if (!GETRENDERFACTORY || !GETRENDERFACTORY->CreateBitmap(&bmp) || !bmp) return nullptr;
  if (FAILED(bmp->Init(w, h, pixels.data()))) {
    bmp->Release();
    return nullptr;
  }
  return bmp;
}

}  // namespace

SQrCtrl::SQrCtrl() = default;
SQrCtrl::~SQrCtrl() = default;

HRESULT SQrCtrl::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"qrrect") == 0) {
    int l = 0, t = 0, r = 0, b = 0;
    // The numbers are edges, not sizes: "10,10,110,110" gives a 100 x 100 area. All four must
    // parse, or the old rectangle stays.
    if (swscanf(value.GetString(), L"%d,%d,%d,%d", &l, &t, &r, &b) == 4) qrrect_ = CRect(l, t, r, b);
    // Takes effect at the next text change or resize.
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  return SImageWnd::SetAttribute(name, value, bLoading);
}

void SQrCtrl::SetWindowTextW(const wchar_t* text) {
  SImageWnd::SetWindowTextW(text);
  CreateQrImage(GetWindowText(TRUE));
}

BOOL SQrCtrl::OnRelayout(const CRect& rc) {
  // Taken before the base class applies the new rectangle; a move without a size change then skips
  // the encoding.
  const CRect old = GetClientRect();
  BOOL changed = SImageWnd::OnRelayout(rc);
  const CRect now = GetClientRect();
  if (now.Width() != old.Width() || now.Height() != old.Height()) CreateQrImage(GetWindowText(TRUE));
  return changed;
}

bool SQrCtrl::CreateQrImage(const SStringW& text) {
  const SStringA utf8(text);
  auto qr = std::make_unique<QrEncoder>();  // large; not kept between rebuilds
  if (!qr->EncodeData(QrEncoder::LevelH, 0, true, -1, utf8.GetString(), utf8.GetLength())) return false;
  const int n = qr->GetModuleCount();

  if (!skin_) {
    // Four modules of border on each side: a 21-module symbol gives 29 x 29 pixels, and module (0,
    // 0) lands on pixel (4, 4).
    const int side = n + 8;
    std::vector<uint32_t> px(static_cast<size_t>(side) * side, kOpaqueWhite);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        if (qr->IsDark(x, y)) px[static_cast<size_t>(y + 4) * side + (x + 4)] = kOpaqueBlack;
    CAutoRefPtr<IBitmap> bmp;
    // NewBitmap returns a reference that the caller owns; Attach takes it over without adding
    // another.
    bmp.Attach(NewBitmap(side, side, px));
    if (!bmp) return false;
    SetImage(bmp, kNone_FilterLevel);
    return true;
  }

  const int side = n + 2;
  // Only the alpha of this mask is used later: opaque keeps the skin, 0 cuts it away.
  std::vector<uint32_t> px(static_cast<size_t>(side) * side, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (qr->IsDark(x, y)) px[static_cast<size_t>(y + 1) * side + (x + 1)] = kOpaqueWhite;
  CAutoRefPtr<IBitmap> symbol;
  symbol.Attach(NewBitmap(side, side, px));
  const CRect wnd = GetWindowRect();
  CAutoRefPtr<IRenderTarget> canvas;
  if (!symbol || wnd.Width() <= 0 || wnd.Height() <= 0 || !GETRENDERFACTORY ||
      !GETRENDERFACTORY->CreateRenderTarget(&canvas, wnd.Width(), wnd.Height()) || !canvas)
    return false;
  DrawQrOnSkin(skin_, canvas, symbol);
  SetImage(canvas->GetBitmap(), kNone_FilterLevel);
  return true;
}

void SQrCtrl::DrawQrOnSkin(ISkinObj* skin, IRenderTarget* canvas, IBitmap* symbol) {
  IBitmap* target = canvas->GetBitmap();
  const CRect whole(0, 0, target->Width(), target->Height());
  skin->DrawByIndex(canvas, &whole, 0);
  // Drawing has to be finished before the pixels are locked and changed directly below.
  canvas->EndDraw();

  CAutoRefPtr<IBitmap> placed = symbol;
  // An empty qrrect still gives the position: "10,10,10,10" puts the symbol unstretched at (10,
  // 10).
  if (!qrrect_.IsRectEmpty()) {
    CAutoRefPtr<IRenderTarget> stretch;
    if (!GETRENDERFACTORY->CreateRenderTarget(&stretch, qrrect_.Width(), qrrect_.Height()) || !stretch) return;
    const CRect dest(0, 0, qrrect_.Width(), qrrect_.Height());
    const CRect src(0, 0, symbol->Width(), symbol->Height());
    stretch->DrawBitmapEx(&dest, symbol, &src, EM_STRETCH, 0xFF, GetFilterLevel());
    stretch->EndDraw();
    // Takes a reference of its own, as stretch is released at the end of this block.
    placed = stretch->GetBitmap();
  }
  const int x0 = qrrect_.left, y0 = qrrect_.top, w = placed->Width(), h = placed->Height();
  // The loop below writes by plain index, so the symbol must lie wholly inside the canvas: with a
  // width of 100, x0 = 80 and w = 30 reach 110 and are refused.
  if (x0 < 0 || y0 < 0 || x0 + w > whole.Width() || y0 + h > whole.Height()) return;  // the plain skin stays

  auto* dst = static_cast<uint32_t*>(target->LockPixelBits());
  auto* src = static_cast<uint32_t*>(placed->LockPixelBits());
  if (dst && src) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((src[static_cast<size_t>(y) * w + x] >> 24) == 0) dst[static_cast<size_t>(y0 + y) * whole.Width() + x0 + x] = 0;
  }
  if (src) placed->UnlockPixelBits(src);
  if (dst) target->UnlockPixelBits(dst);
}

}  // namespace SOUI
