// Bitmaps and the render target over QImage and QPainter.
#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QGuiApplication>

#include "SApplication.h"
#include "SQt_p.h"

namespace SOUI {

QString ToQ(const wchar_t* s) { return s ? QString::fromWCharArray(s) : QString(); }
// Passes the length, so the text is not cut at an embedded NUL.
QString ToQ(const SStringW& s) { return QString::fromWCharArray(s.GetString(), s.GetLength()); }
SStringW FromQ(const QString& s) { return SStringW(s.toStdWString()); }
QColor ToQColor(COLORREF cr) {
  // Alpha 0 counts as "no alpha given" and becomes opaque, so a plain RGB value draws solid. Alpha
  // 1 to 255 is kept, and a fully transparent colour cannot be expressed here.
  int a = GetAValue(cr);
  return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr), a == 0 ? 255 : a);
}
// The right and bottom of a RECT are exclusive. {10,20,30,50} becomes 20 x 30, and its
// QRect::right() is 29.
QRect ToQRect(const RECT& rc) { return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top); }

// Layers three sources: Qt's font, the application's default description, then desc. A key that is
// absent keeps the earlier value: "size:14" as default with "adding:2,bold:1" as desc gives 16
// pixels, bold.
QFont FontFromDesc(const SStringW& desc) {
  QFont f = QGuiApplication::font();
  SApplication* app = SApplication::getSingletonPtr();
  std::vector<SStringW> parts;
  auto apply = [&](const SStringW& d) {
    int pos = 0;
    for (;;) {
      SStringW tok = d.Tokenize(L",", pos);
      // Tokenize sets pos negative when the text is used up. Parts without a colon are skipped.
      if (pos < 0) break;
      int c = tok.Find(L':');
      if (c < 0) continue;
      SStringW k = tok.Left(c).Trim().MakeLower(), v = tok.Mid(c + 1).Trim();
      // Text that is no number gives 0, so "bold:yes" turns bold off and "size:x" falls back to
      // 12. Keys apply in order: "size:14,adding:2" gives 16, but "adding:2,size:14" gives 14.
      int n = static_cast<int>(wcstol(v.GetString(), nullptr, 10));
      if (k == L"face") f.setFamily(ToQ(v));
      else if (k == L"size") f.setPixelSize(n > 0 ? n : 12);
      else if (k == L"adding") f.setPixelSize(std::max(6, (f.pixelSize() > 0 ? f.pixelSize() : 12) + n));
      else if (k == L"bold") f.setBold(n != 0);
      else if (k == L"italic") f.setItalic(n != 0);
      else if (k == L"underline") f.setUnderline(n != 0);
      else if (k == L"strike") f.setStrikeOut(n != 0);
    }
  };
  if (app && !app->GetDefFont().IsEmpty()) apply(app->GetDefFont());
  // A font set in points reports pixel size -1. This gives "adding" in desc a pixel size to start
  // from.
  if (f.pixelSize() <= 0) f.setPixelSize(13);
  apply(desc);
  return f;
}

// ---- bitmaps ---------------------------------------------------------------

// Pictures are kept premultiplied, so that drawing needs no conversion pass
// (Qt runs large conversions on its thread pool).  The conversion here is a
// plain loop on the calling thread.
static QImage Premultiplied(const QImage& in) {
  if (in.format() == QImage::Format_ARGB32_Premultiplied) return in;
  QImage src = in.format() == QImage::Format_ARGB32 ? in : QImage();
  if (src.isNull()) {
    // Other formats: through ARGB32 one row at a time.
    src = QImage(in.width(), in.height(), QImage::Format_ARGB32);
    for (int y = 0; y < in.height(); ++y) {
      auto* d = reinterpret_cast<QRgb*>(src.scanLine(y));
      // pixel() returns plain ARGB whatever the source format, palettes included.
      for (int x = 0; x < in.width(); ++x) d[x] = in.pixel(x, y);
    }
  }
  QImage out(src.width(), src.height(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < src.height(); ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    // Scales each colour by its alpha: red 255 at alpha 128 is stored as 128.
    for (int x = 0; x < src.width(); ++x) d[x] = qPremultiply(s[x]);
  }
  return out;
}

// Bits are rows of w 32-bit pixels without padding, copied unchanged, so they must already be
// premultiplied. The copy goes row by row because the image has its own row stride. A bad size
// empties the bitmap.
HRESULT SBitmap::Init(int w, int h, const void* bits) {
  if (w <= 0 || h <= 0) { img = QImage(); return E_INVALIDARG; }
  img = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  if (bits) {
    for (int y = 0; y < h; ++y)
      memcpy(img.scanLine(y), static_cast<const uint32_t*>(bits) + static_cast<size_t>(y) * w, w * 4);
  } else {
    // A new QImage holds undefined pixels until it is filled.
    img.fill(Qt::transparent);
  }
  return S_OK;
}
HRESULT SBitmap::LoadFromFile(const wchar_t* path) {
  QImage i(ToQ(path));
  // A failed load leaves the previous picture in place, unlike a failed Init.
  if (i.isNull()) return E_FAIL;
  img = Premultiplied(i);
  return S_OK;
}
HRESULT SBitmap::LoadFromMemory(const void* data, size_t size) {
  QImage i;
  if (!i.loadFromData(static_cast<const uchar*>(data), static_cast<int>(size))) return E_FAIL;
  img = Premultiplied(i);
  return S_OK;
}
// Points straight into the image, so writes take effect at once and must be premultiplied. The
// pointer is valid only until Init or a load replaces img.
LPVOID SBitmap::LockPixelBits() { return img.isNull() ? nullptr : img.bits(); }
// Writes PNG whatever extension the path has.
HRESULT SBitmap::Save(const wchar_t* path) const { return img.save(ToQ(path), "PNG") ? S_OK : E_FAIL; }

QImage* BitmapImage(IBitmap* bmp) {
  // Null, or a bitmap of another class, gives null, which the drawing methods turn into
  // E_INVALIDARG. The image still belongs to the bitmap.
  auto* b = dynamic_cast<SBitmap*>(bmp);
  return b ? &b->img : nullptr;
}

// ---- render target -----------------------------------------------------------

SRenderTarget::SRenderTarget(QPainter* p) : p_(p) {
  // This painter is borrowed: ownsPainter_ stays false, so EndDraw neither ends nor deletes it.
  p_->setRenderHint(QPainter::Antialiasing, true);
  p_->setRenderHint(QPainter::TextAntialiasing, true);
}
SRenderTarget::SRenderTarget(int w, int h) {
  auto* b = new SBitmap();
  // Raised to at least 1 x 1, because Init refuses an empty size and a painter cannot work on a
  // null image.
  b->Init(std::max(1, w), std::max(1, h), nullptr);
  bmp_.Attach(b);
  // Paints directly into the bitmap's image, so that image must not be replaced before EndDraw.
  p_ = new QPainter(&b->img);
  ownsPainter_ = true;
  p_->setRenderHint(QPainter::Antialiasing, true);
}
// Runs before bmp_ is released, so the painter ends while its image still exists.
SRenderTarget::~SRenderTarget() { EndDraw(); }
void SRenderTarget::EndDraw() {
  // Can be called repeatedly. Afterwards an owned target rejects drawing because p_ is null, but
  // its bitmap stays readable.
  if (ownsPainter_ && p_) {
    p_->end();
    delete p_;
    p_ = nullptr;
  }
}

static int QtFlags(UINT fmt) {
  int f = 0;
  // DT_LEFT and DT_TOP are zero and cannot be tested, so they are the fallbacks. When flags
  // conflict, centre beats right and word break beats single line.
  if (fmt & DT_CENTER) f |= Qt::AlignHCenter;
  else if (fmt & DT_RIGHT) f |= Qt::AlignRight;
  else f |= Qt::AlignLeft;
  if (fmt & DT_VCENTER) f |= Qt::AlignVCenter;
  else if (fmt & DT_BOTTOM) f |= Qt::AlignBottom;
  else f |= Qt::AlignTop;
  if (fmt & DT_WORDBREAK) f |= Qt::TextWordWrap;
  else if (fmt & DT_SINGLELINE) f |= Qt::TextSingleLine;
  return f;
}

HRESULT SRenderTarget::DrawText(const wchar_t* text, int len, LPRECT rc, UINT format) {
  if (!p_ || !text || !rc) return E_INVALIDARG;
  QString s = len < 0 ? QString::fromWCharArray(text) : QString::fromWCharArray(text, len);
  QRect r = ToQRect(*rc);
  if (format & DT_CALCRECT) {
    // Measures only. A positive width is the wrapping width; otherwise the huge box keeps lines
    // from wrapping. Left and top stay: a 50 x 16 text at {10,10,10,10} sets right to 60 and
    // bottom to 26.
    QRect b = p_->fontMetrics().boundingRect(r.width() > 0 ? r : QRect(0, 0, 100000, 100000), QtFlags(format), s);
    rc->right = rc->left + b.width();
    rc->bottom = rc->top + b.height();
    return S_OK;
  }
  // elidedText shortens a single line, so wrapped text is left whole.
  if ((format & DT_END_ELLIPSIS) && !(format & DT_WORDBREAK))
    s = p_->fontMetrics().elidedText(s, Qt::ElideRight, r.width());
  p_->setPen(ToQColor(text_));
  p_->drawText(r, QtFlags(format), s);
  return S_OK;
}
HRESULT SRenderTarget::MeasureText(const wchar_t* text, int len, SIZE* sz) {
  if (!p_ || !text || !sz) return E_INVALIDARG;
  QString s = len < 0 ? QString::fromWCharArray(text) : QString::fromWCharArray(text, len);
  QFontMetrics fm = p_->fontMetrics();
  // Uses the advance width and the font's line height, so an empty text still has a height.
  sz->cx = fm.horizontalAdvance(s);
  sz->cy = fm.height();
  return S_OK;
}
COLORREF SRenderTarget::SetTextColor(COLORREF cr) {
  // The old colour is returned so that the caller can put it back.
  COLORREF o = text_;
  text_ = cr;
  return o;
}
void SRenderTarget::SetFont(const SStringW& desc) {
  if (p_) p_->setFont(FontFromDesc(desc));
}
HRESULT SRenderTarget::FillSolidRect(LPCRECT rc, COLORREF cr) {
  if (!p_ || !rc) return E_INVALIDARG;
  p_->fillRect(ToQRect(*rc), ToQColor(cr));
  return S_OK;
}
HRESULT SRenderTarget::FillRoundRect(LPCRECT rc, POINT radius, COLORREF cr) {
  if (!p_ || !rc) return E_INVALIDARG;
  p_->setPen(Qt::NoPen);
  p_->setBrush(ToQColor(cr));
  p_->drawRoundedRect(QRectF(ToQRect(*rc)), radius.x, radius.y);
  // Cleared so that later outline drawing is not filled with this colour.
  p_->setBrush(Qt::NoBrush);
  return S_OK;
}
HRESULT SRenderTarget::DrawRectangle(LPCRECT rc, COLORREF cr, int width) {
  if (!p_ || !rc) return E_INVALIDARG;
  p_->setPen(QPen(ToQColor(cr), width));
  p_->setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the path moves in by half the width to keep the stroke inside
  // rc. For 100 x 50 at width 2 the path starts at 1,1 and measures 98 x 48.
  double h = width / 2.0;
  p_->drawRect(QRectF(rc->left + h, rc->top + h, rc->right - rc->left - width, rc->bottom - rc->top - width));
  return S_OK;
}
HRESULT SRenderTarget::DrawRoundRect(LPCRECT rc, POINT radius, COLORREF cr, int width) {
  if (!p_ || !rc) return E_INVALIDARG;
  p_->setPen(QPen(ToQColor(cr), width));
  p_->setBrush(Qt::NoBrush);
  double h = width / 2.0;
  p_->drawRoundedRect(QRectF(rc->left + h, rc->top + h, rc->right - rc->left - width, rc->bottom - rc->top - width),
                      radius.x, radius.y);
  return S_OK;
}
HRESULT SRenderTarget::DrawLine(POINT a, POINT b, COLORREF cr, int width) {
  if (!p_) return E_INVALIDARG;
  // Round caps reach half the width beyond both end points.
  p_->setPen(QPen(ToQColor(cr), width, Qt::SolidLine, Qt::RoundCap));
  p_->drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
  return S_OK;
}
HRESULT SRenderTarget::DrawEllipse(LPCRECT rc, COLORREF cr, int width) {
  if (!p_ || !rc) return E_INVALIDARG;
  p_->setPen(QPen(ToQColor(cr), width));
  p_->setBrush(Qt::NoBrush);
  p_->drawEllipse(QRectF(ToQRect(*rc)).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));
  return S_OK;
}
HRESULT SRenderTarget::FillEllipse(LPCRECT rc, COLORREF cr) {
  if (!p_ || !rc) return E_INVALIDARG;
  p_->setPen(Qt::NoPen);
  p_->setBrush(ToQColor(cr));
  p_->drawEllipse(QRectF(ToQRect(*rc)));
  p_->setBrush(Qt::NoBrush);
  return S_OK;
}
HRESULT SRenderTarget::DrawBitmap(LPCRECT rc, IBitmap* bmp, int xSrc, int ySrc, BYTE alpha) {
  QImage* img = BitmapImage(bmp);
  if (!p_ || !rc || !img) return E_INVALIDARG;
  p_->save();
  p_->setOpacity(alpha / 255.0);
  // Drawn unscaled and cut to what the picture has: with rc 100 wide, a picture 80 wide and xSrc
  // 10, 70 columns are drawn. The save and restore keep the opacity from reaching later drawing.
  p_->drawImage(QPoint(rc->left, rc->top), *img,
                QRect(xSrc, ySrc, std::min<int>(rc->right - rc->left, img->width() - xSrc),
                      std::min<int>(rc->bottom - rc->top, img->height() - ySrc)));
  p_->restore();
  return S_OK;
}
HRESULT SRenderTarget::DrawBitmapEx(LPCRECT dest, IBitmap* bmp, LPCRECT src, UINT mode, BYTE alpha, int filter) {
  QImage* img = BitmapImage(bmp);
  if (!p_ || !dest || !img) return E_INVALIDARG;
  // A null src means the whole picture.
  QRect s = src ? ToQRect(*src) : img->rect();
  QRect d = ToQRect(*dest);
  p_->save();
  p_->setOpacity(alpha / 255.0);
  p_->setRenderHint(QPainter::SmoothPixmapTransform, filter != kNone_FilterLevel);
  if (mode == EM_TILE) {
    // A brush repeats its whole image, so the source part is cut out first.
    QImage part = img->copy(s);
    p_->fillRect(d, QBrush(part));
  } else if (mode == EM_NULL) {
    // Unscaled and cropped to the smaller size: a 40 x 40 source in a 30 x 50 destination draws 30
    // x 40.
    p_->drawImage(d.topLeft(), *img, QRect(s.topLeft(), QSize(std::min(s.width(), d.width()), std::min(s.height(), d.height()))));
  } else if (d.size() == s.size()) {
    p_->drawImage(d.topLeft(), *img, s);  // one to one: no scaling pass
  } else {
    p_->drawImage(d, *img, s);
  }
  p_->restore();
  return S_OK;
}
HRESULT SRenderTarget::DrawBitmap9Patch(LPCRECT dest, IBitmap* bmp, LPCRECT src, LPCRECT margin, UINT mode,
                                        BYTE alpha) {
  QImage* img = BitmapImage(bmp);
  if (!p_ || !dest || !img) return E_INVALIDARG;
  QRect s = src ? ToQRect(*src) : img->rect();
  QRect d = ToQRect(*dest);
  // Without margins only the centre cell has an area, which amounts to a plain stretch.
  int l = margin ? margin->left : 0, t = margin ? margin->top : 0;
  int r = margin ? margin->right : 0, b = margin ? margin->bottom : 0;
  // Corners never exceed half the destination.
  l = std::min(l, d.width() / 2); r = std::min(r, d.width() / 2);
  t = std::min(t, d.height() / 2); b = std::min(b, d.height() / 2);
  // The same margins cut source and destination, so corners keep their size; + 1 turns QRect's
  // last pixel into an exclusive edge. With margins of 10, a source 30 wide is cut at 0,10,20,30
  // and a destination 50 wide at 100 is cut at 100,110,140,150: the middle grows from 10 to 30.
  int sx[4] = {s.left(), s.left() + l, s.right() + 1 - r, s.right() + 1};
  int sy[4] = {s.top(), s.top() + t, s.bottom() + 1 - b, s.bottom() + 1};
  int dx[4] = {d.left(), d.left() + l, d.right() + 1 - r, d.right() + 1};
  int dy[4] = {d.top(), d.top() + t, d.bottom() + 1 - b, d.bottom() + 1};
  p_->save();
  p_->setOpacity(alpha / 255.0);
  p_->setRenderHint(QPainter::SmoothPixmapTransform, true);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      QRect ds(dx[j], dy[i], dx[j + 1] - dx[j], dy[i + 1] - dy[i]);
      QRect ss(sx[j], sy[i], sx[j + 1] - sx[j], sy[i + 1] - sy[i]);
      // Skips the cells that a zero margin leaves empty.
      if (ds.width() > 0 && ds.height() > 0 && ss.width() > 0 && ss.height() > 0) p_->drawImage(ds, *img, ss);
    }
  p_->restore();
  return S_OK;
}
HRESULT SRenderTarget::PushClipRect(LPCRECT rc) {
  if (!p_ || !rc) return E_INVALIDARG;
  // Saves the whole painter state for PopClip to restore. The new clip is intersected with the
  // current one, so nesting can only shrink it.
  p_->save();
  p_->setClipRect(ToQRect(*rc), Qt::IntersectClip);
  ++clipDepth_;
  return S_OK;
}
HRESULT SRenderTarget::PopClip() {
  // The depth count stops an unmatched pop from restoring a state that was saved by the painter's
  // owner.
  if (!p_ || clipDepth_ == 0) return E_FAIL;
  // Brings back font, pen and brush along with the clip, so a SetFont made since the push is
  // undone. The text colour lives in text_ and is kept.
  p_->restore();
  --clipDepth_;
  return S_OK;
}

// ---- factory ----------------------------------------------------------------

class SRenderFactory : public TObjRefImpl<IRenderFactory> {
 public:
  BOOL CreateBitmap(IBitmap** pp) override {
    // The new bitmap has no pixels until Init or a load succeeds.
    if (!pp) return FALSE;
    *pp = new SBitmap();
    return TRUE;
  }
  BOOL CreateRenderTarget(IRenderTarget** pp, int w, int h) override {
    if (!pp) return FALSE;
    *pp = new SRenderTarget(w, h);
    return TRUE;
  }
  void SetImgDecoderFactory(IObjRef* decoder) override { decoder_ = decoder; }

 private:
  CAutoRefPtr<IObjRef> decoder_;
};

IRenderFactory* NewRenderFactory() { return new SRenderFactory(); }

IRenderFactory* GetRenderFactory() {
  SApplication* app = SApplication::getSingletonPtr();
  if (app && app->GetRenderFactory()) return app->GetRenderFactory();
  // Serves callers while there is no application or it has no factory. It is created once, on
  // first need, and is not released.
  static IRenderFactory* fallback = new SRenderFactory();
  return fallback;
}

}  // namespace SOUI
