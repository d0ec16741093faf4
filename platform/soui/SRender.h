// Drawing: IBitmap (a 32-bit ARGB picture), IRenderTarget (a painter on a
// window or a bitmap) and the render factory that makes both.  Drawn with
// Qt inside the stand-in; program code sees only these interfaces.
//
// Colours are COLORREF with RGBA(): red in the low byte, alpha in the high
// byte.  An alpha of 0 counts as opaque, so RGB() colours work as expected.
#pragma once

#include "SDef.h"

namespace SOUI {

// Bitmap stretch modes of DrawBitmapEx.
enum { EM_NULL = 0, EM_STRETCH = 1, EM_TILE = 2 };
// Filter levels for stretched bitmaps.
enum FilterLevel { kNone_FilterLevel = 0, kLow_FilterLevel = 1, kMedium_FilterLevel = 2, kHigh_FilterLevel = 3 };

struct IBitmap : IObjRef {
  // A new w x h picture; `bits` (w*h premultiplied ARGB32 words, row by
  // row) or transparent when null.
  virtual HRESULT Init(int w, int h, const void* bits) = 0;
  virtual HRESULT LoadFromFile(const wchar_t* path) = 0;
  virtual HRESULT LoadFromMemory(const void* data, size_t size) = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual SIZE Size() const = 0;
  // Direct access to the pixels (premultiplied ARGB32: one DWORD per pixel,
  // 0xAARRGGBB with colour channels at most alpha; row by row);
  // UnlockPixelBits publishes changes.
  virtual LPVOID LockPixelBits() = 0;
  virtual void UnlockPixelBits(LPVOID bits) = 0;
  virtual HRESULT Save(const wchar_t* path) const = 0;
};

struct IRenderTarget : IObjRef {
  virtual HRESULT DrawText(const wchar_t* text, int len, LPRECT rc, UINT format) = 0;
  virtual HRESULT MeasureText(const wchar_t* text, int len, SIZE* sz) = 0;
  // Same as MeasureText; the name some callers know.
  HRESULT GetTextExtent(const wchar_t* text, int len, SIZE* sz) { return MeasureText(text, len, sz); }
  virtual COLORREF SetTextColor(COLORREF cr) = 0;
  virtual COLORREF GetTextColor() const = 0;
  // Font description: "face:NAME,size:N,bold:1,italic:1,underline:1,strike:1,adding:N".
  virtual void SetFont(const SStringW& desc) = 0;
  virtual HRESULT FillSolidRect(LPCRECT rc, COLORREF cr) = 0;
  virtual HRESULT FillRoundRect(LPCRECT rc, POINT radius, COLORREF cr) = 0;
  virtual HRESULT DrawRectangle(LPCRECT rc, COLORREF cr, int width = 1) = 0;
  virtual HRESULT DrawRoundRect(LPCRECT rc, POINT radius, COLORREF cr, int width = 1) = 0;
  virtual HRESULT DrawLine(POINT a, POINT b, COLORREF cr, int width = 1) = 0;
  virtual HRESULT DrawEllipse(LPCRECT rc, COLORREF cr, int width = 1) = 0;
  virtual HRESULT FillEllipse(LPCRECT rc, COLORREF cr) = 0;
  // Copies the bitmap at its own size to rc's top-left corner, from (xSrc, ySrc).
  virtual HRESULT DrawBitmap(LPCRECT rc, IBitmap* bmp, int xSrc, int ySrc, BYTE alpha = 0xFF) = 0;
  // Draws the part `src` of the bitmap into `dest`, stretched or tiled.
  virtual HRESULT DrawBitmapEx(LPCRECT dest, IBitmap* bmp, LPCRECT src, UINT mode, BYTE alpha = 0xFF,
                               int filter = kLow_FilterLevel) = 0;
  // Nine-patch: the corners of `src` keep their size, edges and centre stretch.
  virtual HRESULT DrawBitmap9Patch(LPCRECT dest, IBitmap* bmp, LPCRECT src, LPCRECT margin, UINT mode,
                                   BYTE alpha = 0xFF) = 0;
  virtual HRESULT PushClipRect(LPCRECT rc) = 0;
  virtual HRESULT PopClip() = 0;
  // The bitmap this target draws on, when it was made on one.
  virtual IBitmap* GetBitmap() = 0;
  // Ends drawing on a bitmap target so that the bitmap can be read.
  virtual void EndDraw() = 0;
};

struct IRenderFactory : IObjRef {
  virtual BOOL CreateBitmap(IBitmap** ppBmp) = 0;
  // A target that draws on a new transparent w x h bitmap.
  virtual BOOL CreateRenderTarget(IRenderTarget** ppRT, int w, int h) = 0;
  virtual void SetImgDecoderFactory(IObjRef* decoder) = 0;
};

// The image-decoder component: here the decoding is built into the bitmaps,
// so the object only stands for the component start-up loads.
struct IImgDecoderFactory : IObjRef {};

IRenderFactory* GetRenderFactory();
#define GETRENDERFACTORY SOUI::GetRenderFactory()

}  // namespace SOUI
