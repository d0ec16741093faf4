// Real windows, the tray icon, dropped files and screen conversions.
#include "SPlatformWnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QIcon>
#include <QMimeData>
#include <QSystemTrayIcon>
#include <QUrl>
#include <mutex>
#include <set>

#include "SApplication.h"
#include "SQt_p.h"
#include "SWinApi.h"

namespace SOUI {

// ---- real windows -------------------------------------------------------------------

static IRealWndHandler* Handler() {
  // Looked up on each call, so the result turns null once the application object is gone or has no
  // handler. Callers test it before use.
  SApplication* app = SApplication::getSingletonPtr();
  return app ? app->GetRealWndHandler() : nullptr;
}

// Both widgets have Qt parents that may delete them first. QPointer then turns null, so testing a
// field tells whether its widget still exists.
struct RealWndPrivate {
  QPointer<QWidget> surface;  // a native child widget filling the control
  QPointer<QWidget> held;     // the handler's host window, held inside
};

SRealWnd::SRealWnd() : p_(new RealWndPrivate()) {}

SRealWnd::~SRealWnd() {
  // Gives the handler its window back if that has not happened yet. OnDestroy clears created_, so
  // the handler is told once per creation.
  if (created_) OnDestroy();
  delete p_;
}

HRESULT SRealWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"wndclass") == 0) { param_.m_strClassName = value; return S_FALSE; }
  if (name.CompareNoCase(L"wndname") == 0) { param_.m_strWindowName = value; return S_FALSE; }
  return SWindow::SetAttribute(name, value, bLoading);
}

void SRealWnd::OnAttached() {
  QWidget* w = Impl()->widget;
  // Without a widget there is nothing to put the surface in, and a second call must not stack
  // another surface over the first.
  if (!w || p_->surface) return;
  auto* s = new QWidget(w);
  // Gives the surface a system window of its own, so that its winId() names this rectangle and not
  // the whole host.
  s->setAttribute(Qt::WA_NativeWindow);
  s->setGeometry(0, 0, rect_.Width(), rect_.Height());
  s->show();
  p_->surface = s;
  // The handler is asked at the first placement, once the attributes are in.
}

HWND SRealWnd::GetRealHwnd(BOOL bAutoCreate) {
  if (!created_ && bAutoCreate && p_->surface) {
    // Set before the handler runs, so a handler that calls GetRealHwnd from OnRealWndCreate gets
    // null instead of recursing. It also stays set when the handler returns no window, so it is
    // not asked again at each layout.
    created_ = true;
    if (Handler()) hwnd_ = Handler()->OnRealWndCreate(this);
    if (QWidget* held = HostWidget(LookupHost(hwnd_))) {
      // Qt::Widget drops the top-level window flags, making the host an ordinary child. setParent
      // also hides a widget, hence the show() below.
      held->setParent(p_->surface, Qt::Widget);
      held->setAttribute(Qt::WA_NativeWindow);
      p_->held = held;
      held->show();
    }
    // Placed before OnRealWndInit, so the handler finds the window already at its size.
    Place();
    if (Handler()) Handler()->OnRealWndInit(this);
  }
  return hwnd_;
}

ULONG_PTR SRealWnd::GetNativeWindowId() const {
  // The held window covers the surface, so its id wins when there is one.
  QWidget* w = p_->held ? p_->held.data() : p_->surface.data();
  return w ? static_cast<ULONG_PTR>(w->winId()) : 0;
}

// Both start at 0,0 because each is positioned relative to its parent. A control at
// (10,20)-(110,70) gives 0,0,100,50 for both.
void SRealWnd::Place() {
  if (p_->surface) p_->surface->setGeometry(0, 0, rect_.Width(), rect_.Height());
  if (p_->held) p_->held->setGeometry(0, 0, rect_.Width(), rect_.Height());
}

void SRealWnd::OnShowWindow(BOOL bShow) {
  if (p_->surface) p_->surface->setVisible(bShow && IsVisible(TRUE));
}

BOOL SRealWnd::OnRelayout(const CRect& rc) {
  BOOL r = SWindow::OnRelayout(rc);
  // The first layout creates the window, so the handler sees create, init and size in that order.
  // Without a surface created_ stays false and no size call is made.
  if (!created_) GetRealHwnd(TRUE);
  Place();
  if (created_ && Handler()) Handler()->OnRealWndSize(this);
  return r;
}

void SRealWnd::OnDestroy() {
  if (!created_) return;
  created_ = false;
  // The held window goes back to being top-level before the handler
  // destroys it, so that it never dies with our surface.
  if (p_->held) {
    p_->held->hide();
    p_->held->setParent(nullptr);
  }
  if (Handler()) Handler()->OnRealWndDestroy(this);
  hwnd_ = nullptr;
}

ULONG_PTR GetNativeWindowIdOf(HWND hWnd) {
  // winId() makes Qt create the system window if the widget has none yet, so this is more than a
  // plain read.
  QWidget* w = HostWidget(LookupHost(hWnd));
  return w ? static_cast<ULONG_PTR>(w->winId()) : 0;
}

bool NativeWindowsAreX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// ---- the tray icon --------------------------------------------------------------------

struct TrayPrivate {
  QPointer<QSystemTrayIcon> tray;
};

SShellNotifyIcon::SShellNotifyIcon() : p_(new TrayPrivate()) { SetVisible(FALSE); }

SShellNotifyIcon::~SShellNotifyIcon() {
  // The tray's click handler captures this element, so the tray must be deleted before the element
  // goes.
  Hide();
  delete p_;
}

HRESULT SShellNotifyIcon::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"ico") == 0) { ico_ = value; return S_FALSE; }
  HRESULT hr = SWindow::SetAttribute(name, value, bLoading);
  // Runs after the base class has handled the attribute, because the text is taken from tip_.
  if (name.CompareNoCase(L"tip") == 0 && p_->tray) p_->tray->setToolTip(ToQ(tip_));
  return hr;
}

void SShellNotifyIcon::OnAttached() {
  if (p_->tray || !QApplication::instance()) return;
  QIcon icon;
  if (!ico_.IsEmpty()) {
    // A skin name is tried first, and any other text is taken as an image file path. The skin's
    // state 0 is painted into a bitmap of its own size, at least 1 x 1.
    if (ISkinObj* s = GETSKIN(ico_.GetString(), 100)) {
      SIZE sz = s->GetSkinSize();
      CAutoRefPtr<IRenderTarget> rt;
      SRenderTarget* target = new SRenderTarget(std::max<int>(1, sz.cx), std::max<int>(1, sz.cy));
      rt.Attach(target);
      CRect rc(0, 0, sz.cx, sz.cy);
      s->DrawByIndex(rt, &rc, 0);
      // Painting must end before the picture is read. The pixmap made from it is a copy, so the
      // icon outlives the render target.
      rt->EndDraw();
      if (QImage* img = BitmapImage(rt->GetBitmap())) icon = QIcon(QPixmap::fromImage(*img));
    } else {
      icon = QIcon(ToQ(ico_));
    }
  }
  auto* tray = new QSystemTrayIcon(icon, QApplication::instance());
  tray->setProperty("vt_swnd", QVariant::fromValue(reinterpret_cast<quintptr>(this)));
  tray->setToolTip(ToQ(tip_));
  QObject::connect(tray, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
    switch (r) {
      case QSystemTrayIcon::Trigger: OnActivated(WM_LBUTTONUP); break;
      case QSystemTrayIcon::DoubleClick: OnActivated(WM_LBUTTONDBLCLK); break;
      case QSystemTrayIcon::Context: OnActivated(WM_RBUTTONUP); break;
      default: break;
    }
  });
  p_->tray = tray;
  tray->show();
}

void SShellNotifyIcon::OnActivated(UINT mouseMsg) {
  if (HWND h = GetHostHwnd()) ::SendMessageW(h, kNotifyMsg, static_cast<WPARAM>(GetID()), static_cast<LPARAM>(mouseMsg));
}

BOOL SShellNotifyIcon::ShowNotify(const wchar_t* tip) {
  // The tip is kept even when there is no tray yet and FALSE is returned; OnAttached applies it
  // later. Null clears it.
  tip_ = tip ? tip : L"";
  if (!p_->tray) return FALSE;
  p_->tray->setToolTip(ToQ(tip_));
  return TRUE;
}

BOOL SShellNotifyIcon::IsShown() const { return p_->tray && p_->tray->isVisible(); }

void SShellNotifyIcon::Hide() {
  // Deleting the tray removes the icon and nulls the QPointer, so a second call does nothing.
  if (p_->tray) delete p_->tray.data();
}

void SShellNotifyIcon::OnDestroy() { Hide(); }

}  // namespace SOUI

using namespace SOUI;

// ---- dropped files ----------------------------------------------------------------------------

struct HDROP__ {
  std::vector<std::wstring> files;
  POINT pt{};
  bool inClient = true;
};

namespace {

// Guards the set of live handles, not the contents of a drop.
std::mutex g_dropMu;
std::set<HDROP> g_drops;

class DropFilter : public QObject {
 public:
  explicit DropFilter(HWND h, QObject* parent) : QObject(parent), hwnd_(h) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
      auto* de = static_cast<QDropEvent*>(e);
      // Moves are accepted as well as the entry, since Qt delivers the drop only where the last
      // move was accepted.
      if (de->mimeData() && de->mimeData()->hasUrls()) {
        de->acceptProposedAction();
        return true;
      }
    }
    if (e->type() == QEvent::Drop) {
      auto* de = static_cast<QDropEvent*>(e);
      auto* drop = new HDROP__();
      for (const QUrl& u : de->mimeData()->urls())
        if (u.isLocalFile()) drop->files.push_back(QDir::toNativeSeparators(u.toLocalFile()).toStdWString());
      QPoint p = de->position().toPoint();
      drop->pt = POINT{p.x(), p.y()};
      if (drop->files.empty()) {
        delete drop;
        return true;
      }
      {
        // Registered before the message goes out, because the handler's queries look the handle
        // up. The lock ends with this block: those queries take the same non-recursive mutex and
        // would deadlock if it were still held.
        std::lock_guard<std::mutex> lk(g_dropMu);
        g_drops.insert(drop);
      }
      de->acceptProposedAction();
      // The handler owns the drop until DragFinish.
      ::SendMessageW(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
      return true;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  HWND hwnd_;
};

bool LiveDrop(HDROP d) {
  // The pointer is only compared, not followed, so a stale handle can be tested. The answer holds
  // until DragFinish is called for it.
  std::lock_guard<std::mutex> lk(g_dropMu);
  return g_drops.count(d) != 0;
}

}  // namespace

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  QWidget* w = HostWidget(LookupHost(hWnd));
  if (!w) return;
  // Found by name: the filter class has no meta-object of its own.
  QObject* old = w->findChild<QObject*>(QStringLiteral("vt_drop_filter"), Qt::FindDirectChildrenOnly);
  // Repeated calls keep a single filter. Deleting it also takes it off the widget's filter list.
  if (fAccept && !old) {
    auto* f = new DropFilter(hWnd, w);
    f->setObjectName(QStringLiteral("vt_drop_filter"));
    w->installEventFilter(f);
  }
  if (!fAccept && old) delete old;
  w->setAcceptDrops(fAccept != FALSE);
}

UINT DragQueryFileW(HDROP hDrop, UINT iFile, wchar_t* lpszFile, UINT cch) {
  if (!LiveDrop(hDrop)) return 0;
  if (iFile == 0xFFFFFFFFu) return static_cast<UINT>(hDrop->files.size());
  if (iFile >= hDrop->files.size()) return 0;
  const std::wstring& f = hDrop->files[iFile];
  if (!lpszFile) return static_cast<UINT>(f.size());
  if (cch == 0) return 0;
  // One place is kept for the NUL. A path of 10 characters with cch 5 copies 4 and returns 4; the
  // null-buffer call returns 10, so the caller needs 11.
  size_t n = std::min<size_t>(f.size(), cch - 1);
  std::wmemcpy(lpszFile, f.data(), n);
  lpszFile[n] = L'\0';
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP hDrop, LPPOINT ppt) {
  if (!LiveDrop(hDrop) || !ppt) return FALSE;
  *ppt = hDrop->pt;
  return hDrop->inClient;
}

void DragFinish(HDROP hDrop) {
  std::lock_guard<std::mutex> lk(g_dropMu);
  // Only a registered handle is deleted, so finishing twice does nothing the second time.
  if (g_drops.erase(hDrop)) delete hDrop;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT pt) {
  QWidget* w = HostWidget(LookupHost(hWnd));
  // On failure the point is left unchanged.
  if (!w || !pt) return FALSE;
  QPoint p = w->mapFromGlobal(QPoint(pt->x, pt->y));
  pt->x = p.x();
  pt->y = p.y();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  if (!QApplication::instance()) return FALSE;
  QCursor::setPos(x, y);
  return TRUE;
}
