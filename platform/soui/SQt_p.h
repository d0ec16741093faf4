// Private to the toolkit stand-in: the Qt side of windows, bitmaps and the
// render target.  Program code never includes this header.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <vector>

#include "SHostWnd.h"
#include "SRender.h"
#include "SWindow.h"

class QTimer;

namespace SOUI {

QString ToQ(const wchar_t* s);
QString ToQ(const SStringW& s);
SStringW FromQ(const QString& s);
QColor ToQColor(COLORREF cr);
// A font description ("face:..,size:..,bold:1,...") over the default font.
QFont FontFromDesc(const SStringW& desc);
QRect ToQRect(const RECT& rc);

// The bitmap behind IBitmap.
class SBitmap : public TObjRefImpl<IBitmap> {
 public:
  HRESULT Init(int w, int h, const void* bits) override;
  HRESULT LoadFromFile(const wchar_t* path) override;
  HRESULT LoadFromMemory(const void* data, size_t size) override;
  int Width() const override { return img.width(); }
  int Height() const override { return img.height(); }
  SIZE Size() const override { return SIZE{img.width(), img.height()}; }
  LPVOID LockPixelBits() override;
  void UnlockPixelBits(LPVOID bits) override {}
  HRESULT Save(const wchar_t* path) const override;
  QImage img;  // Format_ARGB32_Premultiplied
};
QImage* BitmapImage(IBitmap* bmp);

// IRenderTarget over a QPainter.  Coordinates are the host window's client
// coordinates: the painter is translated for the window being drawn.
class SRenderTarget : public TObjRefImpl<IRenderTarget> {
 public:
  explicit SRenderTarget(QPainter* p);
  // A target on a new transparent w x h bitmap.
  SRenderTarget(int w, int h);
  ~SRenderTarget() override;
  HRESULT DrawText(const wchar_t* text, int len, LPRECT rc, UINT format) override;
  HRESULT MeasureText(const wchar_t* text, int len, SIZE* sz) override;
  COLORREF SetTextColor(COLORREF cr) override;
  COLORREF GetTextColor() const override { return text_; }
  void SetFont(const SStringW& desc) override;
  HRESULT FillSolidRect(LPCRECT rc, COLORREF cr) override;
  HRESULT FillRoundRect(LPCRECT rc, POINT radius, COLORREF cr) override;
  HRESULT DrawRectangle(LPCRECT rc, COLORREF cr, int width) override;
  HRESULT DrawRoundRect(LPCRECT rc, POINT radius, COLORREF cr, int width) override;
  HRESULT DrawLine(POINT a, POINT b, COLORREF cr, int width) override;
  HRESULT DrawEllipse(LPCRECT rc, COLORREF cr, int width) override;
  HRESULT FillEllipse(LPCRECT rc, COLORREF cr) override;
  HRESULT DrawBitmap(LPCRECT rc, IBitmap* bmp, int xSrc, int ySrc, BYTE alpha) override;
  HRESULT DrawBitmapEx(LPCRECT dest, IBitmap* bmp, LPCRECT src, UINT mode, BYTE alpha, int filter) override;
  HRESULT DrawBitmap9Patch(LPCRECT dest, IBitmap* bmp, LPCRECT src, LPCRECT margin, UINT mode,
                           BYTE alpha) override;
  HRESULT PushClipRect(LPCRECT rc) override;
  HRESULT PopClip() override;
  IBitmap* GetBitmap() override { return bmp_; }
  void EndDraw() override;
  QPainter* painter() { return p_; }

 private:
  QPainter* p_ = nullptr;
  bool ownsPainter_ = false;
  CAutoRefPtr<IBitmap> bmp_;
  COLORREF text_ = RGBA(0, 0, 0, 0xFF);
  int clipDepth_ = 0;
};

// The widget of one SWindow: forwards paint, mouse and hover into the
// window's message map.
class SwndWidget : public QWidget {
 public:
  SwndWidget(SWindow* w, QWidget* parent, Qt::WindowFlags f = Qt::WindowFlags());
  SWindow* swnd;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  LPARAM HostPos(const QPointF& local) const;
};

struct SwndPrivate {
  QPointer<QWidget> widget;      // the window's own widget
  QPointer<QWidget> editor;      // a native editor inside it (edits)
  std::map<char, QTimer*> timers;
  // Whether the window takes clicks (buttons, check boxes, edits...); others
  // pass them to their parent.
  bool clickable = false;
  Qt::CursorShape cursor = Qt::ArrowCursor;
  bool hasCursor = false;
  bool explicitPlace = false;  // placed with Move(); the layout leaves it
};

struct HostPrivate {
  std::map<UINT_PTR, QTimer*> timers;
  bool painted = false;
  SStringW title;
  int layoutW = 0, layoutH = 0;
  bool resizable = false;
  bool loading = false;
  bool animating = false;  // AnimateHostWindow runs  // building from the layout: one layout pass at the end
  QPointer<QWidget> disabledOwner;
  std::vector<SWindow*> graveyard;  // destroyed elements waiting for deletion
  QRect normalGeometry;  // where a full-screen host goes back to
};

// The host's top-level widget.
QWidget* HostWidget(const SHostWnd* host);
SHostWnd* LookupHost(HWND h);
// Delivers a host message on the UI thread (program map, then the host's own).
LRESULT DispatchToHost(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool* delivered, BOOL* handled);
// Offers a key press to the host's message map as WM_KEYDOWN; true when taken.
bool HostKeyDown(SHostWnd* host, class QKeyEvent* e);
// Ends waiting cross-thread sends when the application goes (and reopens).
void ShutdownMessaging();
void ReopenMessaging();
// Deletes elements that were destroyed from inside their own handlers.
void DeferDelete(SWindow* w);
void FlushDeferredDeletes();
int QtKeyToVk(int key);
// Called at the first paint of any host (start-up measurements).
void NoteHostPainted(SHostWnd* host);

}  // namespace SOUI
