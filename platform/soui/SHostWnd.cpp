// Host windows, modal dialogs, window handles, cross-thread messages and
// timers.
#include "SHostWnd.h"
#include "SShellDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QWindow>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <pugixml.hpp>
#include <set>
#include <thread>
#include <unordered_map>

#include "SApplication.h"
#include "SQt_p.h"
#include "SWinApi.h"

namespace SOUI {

// ---- window handles ------------------------------------------------------------
namespace {

// Gives toolkit windows Win32-style handles, messages and timers on top of Qt widgets. A message
// sent on the UI thread goes straight to the host's message map and then to its default handling;
// from another thread it is queued under one mutex, the UI thread is woken and the sender blocks
// until the reply is in. Create registers the handle before it sends WM_CREATE, which loads the
// layout; DestroyWindow unregisters it again. Modal dialogs run a nested event loop between those
// two steps, and widget events such as resize, close and keys are turned into messages for the
// same path.
struct PendingSend {
  HWND h;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  LRESULT res = 0;
  bool delivered = false;
  bool done = false;
  std::mutex m;
  std::condition_variable cv;
};

std::mutex g_mu;
// The two maps mirror each other, handle to host and host address to handle. Change them together
// and under g_mu, or a handle and its host stop agreeing on whether the window lives.
std::unordered_map<uintptr_t, SHostWnd*> g_hosts;
std::unordered_map<const SHostWnd*, uintptr_t> g_ptrs;
// Numbers only go up (0x10000, 0x10010, 0x10020), so the handle of a destroyed window is not given
// to a later one and simply misses in g_hosts.
uintptr_t g_nextHandle = 0x10000;
bool g_closing = false;
// Holds only messages whose sender is waiting; posted ones go to g_queue alone. ShutdownMessaging
// uses this set to wake the waiting threads.
std::set<std::shared_ptr<PendingSend>> g_pending;
// Messages from other threads wait here (under g_mu) for the UI thread.
std::deque<std::shared_ptr<PendingSend>> g_queue;

// Runs on the UI thread: delivers what other threads queued.
void DrainQueue() {
  for (;;) {
    std::shared_ptr<PendingSend> ps;
    {
      // The lock covers just the pop. A handler may send, post or create windows, which take g_mu
      // again, and the mutex is not recursive. Since the message is off the queue before it runs,
      // a nested event loop inside a handler can drain the rest without delivering it twice.
      std::lock_guard<std::mutex> lk(g_mu);
      if (g_queue.empty()) return;
      ps = g_queue.front();
      g_queue.pop_front();
    }
    bool d = false;
    LRESULT r = DispatchToHost(ps->h, ps->msg, ps->wp, ps->lp, &d, nullptr);
    std::lock_guard<std::mutex> l(ps->m);
    ps->res = r;
    ps->delivered = d;
    ps->done = true;
    ps->cv.notify_all();
  }
}

// Queues a message (g_mu held) and wakes the UI thread.
void QueueLocked(const std::shared_ptr<PendingSend>& ps, QCoreApplication* app) {
  g_queue.push_back(ps);
  // Posting takes only Qt's queue lock; nothing of ours runs here.
  QMetaObject::invokeMethod(app, [] { DrainQueue(); }, Qt::QueuedConnection);
}
// Taken during static initialisation; IsUiThread falls back on it while no QCoreApplication
// exists.
const std::thread::id g_mainThread = std::this_thread::get_id();
ModalHook g_modalHook;
std::vector<FirstPaintHook> g_firstPaintHooks;
bool g_anyPainted = false;

HWND RegisterHost(SHostWnd* host) {
  std::lock_guard<std::mutex> lk(g_mu);
  uintptr_t id = g_nextHandle;
  g_nextHandle += 0x10;
  g_hosts[id] = host;
  g_ptrs[host] = id;
  return reinterpret_cast<HWND>(id);
}

// Does nothing for a host that is not registered, so the destructor may call it after
// DestroyWindow already has.
void UnregisterHost(SHostWnd* host) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_ptrs.find(host);
  if (it == g_ptrs.end()) return;
  g_hosts.erase(it->second);
  g_ptrs.erase(it);
}

// The handle of a live host, found by the object's address alone (the
// object itself is not touched, so a stale pointer is harmless).
HWND HwndOfLiveHost(const SHostWnd* host) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_ptrs.find(host);
  return it == g_ptrs.end() ? nullptr : reinterpret_cast<HWND>(it->second);
}

class HostWidgetImpl : public SwndWidget {
 public:
  explicit HostWidgetImpl(SHostWnd* host, QWidget* owner)
      : SwndWidget(host, owner, Qt::Window | Qt::FramelessWindowHint), host_(host) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
  }
  SHostWnd* host_;

 protected:
  // Lays the content out before WM_SIZE goes out, so a handler finds the elements at their new
  // places. An 800x600 window packs its size as 600 * 65536 + 800 = 39322400, width in the low
  // word. Once DestroyWindow has cleared swnd, nothing is sent.
  void resizeEvent(QResizeEvent*) override {
    if (!swnd || host_->HostImpl()->animating) return;  // the content keeps its layout while it shrinks
    swnd->OnRelayout(CRect(0, 0, width(), height()));
    UINT type = isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    if (host_->m_hWnd) ::SendMessageW(host_->m_hWnd, WM_SIZE, type, MAKELPARAM(width(), height()));
  }
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::WindowStateChange && swnd && host_->m_hWnd && isMinimized())
      ::SendMessageW(host_->m_hWnd, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(width(), height()));
    // Activation reaches the message map as WM_ACTIVATE (WA_ACTIVE or
    // WA_INACTIVE in the low word, the minimised flag in the high word).
    if (e->type() == QEvent::ActivationChange && swnd && host_->m_hWnd)
      ::SendMessageW(host_->m_hWnd, WM_ACTIVATE, MAKEWPARAM(isActiveWindow() ? WA_ACTIVE : WA_INACTIVE, isMinimized()),
                     0);
    QWidget::changeEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    // Refusing the event keeps Qt from hiding the window on its own. What happens is left to the
    // WM_CLOSE handler, by default OnHostClose.
    e->ignore();
    if (swnd && host_->m_hWnd) ::SendMessageW(host_->m_hWnd, WM_CLOSE, 0, 0);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (swnd && HostKeyDown(host_, e)) return;
    QWidget::keyPressEvent(e);
  }
  // Resizable hosts are resized from their edges (presses that no element
  // took come up to the host).
  Qt::Edges EdgesAt(QPoint p) const {
    // With a width of 400, x from 0 to 4 is the left edge and from 395 on the right edge; a point
    // in a corner yields two flags. Fixed-size and maximised hosts get no edges, so every press
    // goes on to the elements.
    Qt::Edges e;
    if (!swnd || !host_->HostImpl()->resizable || isMaximized()) return e;
    const int m = 5;
    if (p.x() < m) e |= Qt::LeftEdge;
    if (p.x() >= width() - m) e |= Qt::RightEdge;
    if (p.y() < m) e |= Qt::TopEdge;
    if (p.y() >= height() - m) e |= Qt::BottomEdge;
    return e;
  }
  void mousePressEvent(QMouseEvent* e) override {
    Qt::Edges edges = EdgesAt(e->position().toPoint());
    // startSystemResize returns false where the platform cannot do it; the press is then treated
    // like an ordinary one.
    if (edges && e->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemResize(edges)) {
      e->accept();
      return;
    }
    SwndWidget::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    Qt::Edges ed = EdgesAt(e->position().toPoint());
    // Corners are compared first: the single-edge tests below also match a corner, which would
    // then show a straight resize cursor.
    if (ed == (Qt::LeftEdge | Qt::TopEdge) || ed == (Qt::RightEdge | Qt::BottomEdge)) setCursor(Qt::SizeFDiagCursor);
    else if (ed == (Qt::RightEdge | Qt::TopEdge) || ed == (Qt::LeftEdge | Qt::BottomEdge)) setCursor(Qt::SizeBDiagCursor);
    else if (ed & (Qt::LeftEdge | Qt::RightEdge)) setCursor(Qt::SizeHorCursor);
    else if (ed & (Qt::TopEdge | Qt::BottomEdge)) setCursor(Qt::SizeVerCursor);
    else unsetCursor();
    SwndWidget::mouseMoveEvent(e);
  }
};

}  // namespace

// Goes to DispatchToHost directly because it needs the handled flag, which SendMessageW does not
// pass back. A true result makes keyPressEvent stop there; false lets Qt carry on with the key.
// The low word of lParam is 1 for a first press and 2 for an auto-repeat.
bool HostKeyDown(SHostWnd* host, QKeyEvent* e) {
  if (!host || !host->m_hWnd) return false;
  int vk = QtKeyToVk(e->key());
  if (!vk) return false;
  bool delivered = false;
  BOOL handled = FALSE;
  DispatchToHost(host->m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(vk), MAKELPARAM(e->isAutoRepeat() ? 2 : 1, 0),
                 &delivered, &handled);
  return delivered && handled;
}

// Letters, digits and function keys are mapped by their offset in a contiguous range: F5 gives
// 0x70 + 4 = 0x74. A result of 0 means no counterpart, and HostKeyDown then sends no message.
int QtKeyToVk(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 0x70 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
  }
  return 0;
}

// The lock protects the map, not the host behind the result. After running code that may destroy
// windows, look the handle up again, as DispatchToHost does.
SHostWnd* LookupHost(HWND h) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_hosts.find(reinterpret_cast<uintptr_t>(h));
  return it == g_hosts.end() ? nullptr : it->second;
}

QWidget* HostWidget(const SHostWnd* host) { return host ? host->Impl()->widget.data() : nullptr; }

LRESULT DispatchToHost(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool* delivered, BOOL* handledOut) {
  SHostWnd* host = LookupHost(h);
  if (delivered) *delivered = host != nullptr;
  if (!host) return 0;
  LRESULT r = 0;
  BOOL handled = host->ProcessWindowMessage(h, msg, wp, lp, r, 0);
  // The message handler may have destroyed the host, so the handle must still lead to the same
  // object before a member is called on it.
  if (!handled && LookupHost(h) == host) handled = host->DefaultWindowMessage(msg, wp, lp, r);
  if (handledOut) *handledOut = handled;
  return r;
}

// The event map comes first, the host's default second. An entry that sets bubbleUp again makes
// _HandleEvent return FALSE, which is how a handler lets the default run as well.
BOOL DispatchHostEvent(SHostWnd* host, EventArgs& evt) {
  if (host->_HandleEvent(&evt)) {
    ++evt.handled;
    return TRUE;
  }
  if (host->OnDefaultEvent(&evt)) {
    ++evt.handled;
    return TRUE;
  }
  return FALSE;
}

// Ends message traffic between threads. Senders whose message was still queued wake up with result
// 0 and "not delivered", and posted messages are dropped. From then on other threads' sends return
// 0 at once and posts return FALSE, until ReopenMessaging.
void ShutdownMessaging() {
  std::lock_guard<std::mutex> lk(g_mu);
  g_closing = true;
  g_queue.clear();
  for (auto& ps : g_pending) {
    std::lock_guard<std::mutex> l2(ps->m);
    ps->done = true;
    ps->cv.notify_all();
  }
}

void ReopenMessaging() {
  std::lock_guard<std::mutex> lk(g_mu);
  g_closing = false;
}

// Acts once per created window, as Create resets the painted flag. The first-paint hooks run once
// per process, after whichever host paints first.
void NoteHostPainted(SHostWnd* host) {
  HostPrivate* hp = host->HostImpl();
  if (!hp || hp->painted) return;
  hp->painted = true;
  // Start-up measurement: the first paint of the main window ends the run.
  static const bool probe = getenv("VOSTREL_STARTUP_PROBE") != nullptr;
  SApplication* app = SApplication::getSingletonPtr();
  if (probe && app && app->GetMainWnd() == host->m_hWnd) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    fprintf(stdout, "first-paint-ns=%lld\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    fflush(stdout);
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  }
  if (!g_anyPainted) {
    g_anyPainted = true;
    std::vector<FirstPaintHook> hooks;
    // Swapping empties the shared list before anything is scheduled. Hooks added later find
    // g_anyPainted set and go straight to a timer.
    hooks.swap(g_firstPaintHooks);
    // After this paint has ended, never inside it.
    for (auto& h : hooks) QTimer::singleShot(0, std::move(h));
  }
}

void SetModalHook(ModalHook hook) { g_modalHook = std::move(hook); }

void AddFirstPaintHook(FirstPaintHook hook) {
  if (!hook) return;
  if (g_anyPainted && QCoreApplication::instance()) QTimer::singleShot(0, std::move(hook));
  else g_firstPaintHooks.push_back(std::move(hook));
}

// ---- SHostWnd -------------------------------------------------------------------------

SHostWnd::SHostWnd(const wchar_t* resId) : resId_(resId ? resId : L""), host_(std::make_unique<HostPrivate>()) {
  visible_ = false;
}

SHostWnd::~SHostWnd() {
  // Unregistering comes first, so that no lookup can return a host whose members are already being
  // torn down.
  UnregisterHost(this);
  for (auto& t : host_->timers) delete t.second;
  host_->timers.clear();
  m_hWnd = nullptr;
}

BOOL SHostWnd::IsWindow() const { return m_hWnd && HwndOfLiveHost(this) == m_hWnd; }

HWND SHostWnd::Create(HWND hOwner, int x, int y, int cx, int cy) {
  // A second call on a live window changes nothing, not even its position, and returns the
  // existing handle.
  if (IsWindow()) return m_hWnd;
  if (!QCoreApplication::instance()) return nullptr;
  QWidget* ownerWidget = HostWidget(LookupHost(hOwner));
  auto* w = new HostWidgetImpl(this, ownerWidget);
  impl_->widget = w;
  SetOwnerHost(this);
  host_->painted = false;
  // Must precede WM_CREATE: the send finds its host through the handle, and the default handler
  // loads the layout.
  m_hWnd = RegisterHost(this);
  rect_ = CRect(0, 0, cx, cy);
  CREATESTRUCTW cs;
  cs.x = x; cs.y = y; cs.cx = cx; cs.cy = cy;
  LRESULT r = ::SendMessageW(m_hWnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  // -1 is how WM_CREATE reports failure, by default a layout that would not load. The half-built
  // window is taken down and the caller gets a null handle.
  if (r == -1) {
    DestroyWindow();
    return nullptr;
  }
  // Read after WM_CREATE, which fills layoutW and layoutH. A positive argument wins, then the
  // layout's size, then 400x300: with cx and cy 0 and size="640,480" the window becomes 640x480.
  int wdt = cx > 0 ? cx : (host_->layoutW > 0 ? host_->layoutW : 400);
  int hgt = cy > 0 ? cy : (host_->layoutH > 0 ? host_->layoutH : 300);
  w->setGeometry(x, y, wdt, hgt);
  // Qt holds back the resize event of a hidden widget until it is shown, so the content is laid
  // out here for callers that use positions before that.
  OnRelayout(CRect(0, 0, wdt, hgt));
  return m_hWnd;
}

// A host without a layout resource succeeds with no content. FALSE, when the resource cannot be
// loaded, becomes -1 from WM_CREATE and makes Create fail.
BOOL SHostWnd::InitFromLayout() {
  if (resId_.IsEmpty()) return TRUE;
  SApplication* app = SApplication::getSingletonPtr();
  pugi::xml_document doc;
  if (!app || !app->LoadXmlDocment(doc, resId_)) return FALSE;
  pugi::xml_node soui = doc.child("SOUI");
  if (!soui) soui = doc.first_child();
  host_->loading = true;
  auto num = [](const char* s) { return static_cast<int>(strtol(s, nullptr, 10)); };
  if (auto a = soui.attribute("size")) {
    int w = 0, h = 0;
    // Runs before "width" and "height", which therefore override it. With "640" alone, h stays 0
    // and Create falls back on its own default height.
    sscanf(a.value(), "%d,%d", &w, &h);
    host_->layoutW = w;
    host_->layoutH = h;
  }
  if (auto a = soui.attribute("width")) host_->layoutW = num(a.value());
  if (auto a = soui.attribute("height")) host_->layoutH = num(a.value());
  if (auto a = soui.attribute("resizable")) host_->resizable = num(a.value()) != 0;
  if (auto a = soui.attribute("title")) SetWindowTitle(SStringW(a.value()));
  pugi::xml_node root = soui.child("root");
  if (root) InitFromXml(&root);
  else CreateChildren(soui);
  host_->loading = false;
  if (QWidget* w = impl_->widget) {
    if (!host_->resizable && host_->layoutW > 0) w->setMinimumSize(1, 1);
  }
  return TRUE;
}

BOOL SHostWnd::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
  return dwMsgMapID == 0 && DefaultWindowMessage(uMsg, wParam, lParam, lResult);
}

BOOL SHostWnd::DefaultWindowMessage(UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult) {
  switch (uMsg) {
    case WM_CREATE: lResult = InitFromLayout() ? 0 : -1; return TRUE;
    case WM_INITDIALOG: lResult = TRUE; return TRUE;
    case WM_CLOSE: OnHostClose(); lResult = 0; return TRUE;
    case WM_DESTROY: lResult = 0; return TRUE;
    case WM_SYSCOMMAND: {
      QWidget* w = impl_->widget;
      // The low four bits of a WM_SYSCOMMAND code are reserved for the system, so 0xF032 has to be
      // compared as 0xF030.
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: if (w) w->showMinimized(); break;
        case SC_MAXIMIZE: if (w) w->showMaximized(); break;
        case SC_RESTORE: if (w) w->showNormal(); break;
        case SC_CLOSE: SendMessageW(WM_CLOSE); break;
      }
      lResult = 0;
      return TRUE;
    }
    case WM_SIZE: lResult = 0; return TRUE;
    case WM_TIMER: lResult = 0; return TRUE;
    case UM_SHOWHOST: lResult = ShowWindow(static_cast<int>(wParam)); return TRUE;
    case UM_SETLANGUAGE:
      // host_->title keeps the untranslated text, so setting it again looks it up in the new
      // language. The elements follow, and positions are recomputed last because translated texts
      // can differ in length.
      SetWindowTitle(host_->title);
      SDispatchMessage(UM_SETLANGUAGE);
      UpdateChildrenPosition();
      lResult = 0;
      return TRUE;
  }
  return FALSE;
}

LRESULT SHostWnd::SendMessageW(UINT msg, WPARAM wp, LPARAM lp) {
  HWND h = HwndOfLiveHost(this);
  return h ? ::SendMessageW(h, msg, wp, lp) : 0;
}

// The flag lets a caller tell a handler's own result of 0 from a message that found no window.
LRESULT SHostWnd::SendMessageDelivered(UINT msg, WPARAM wp, LPARAM lp, bool* delivered) {
  HWND h = HwndOfLiveHost(this);
  if (!h) {
    if (delivered) *delivered = false;
    return 0;
  }
  return ::SendMessageDelivered(h, msg, wp, lp, delivered);
}

BOOL SHostWnd::PostMessageW(UINT msg, WPARAM wp, LPARAM lp) {
  HWND h = HwndOfLiveHost(this);
  return h ? ::PostMessageW(h, msg, wp, lp) : FALSE;
}

// The order matters: WM_DESTROY needs the handle still registered, while OnFinalMessage runs when
// the handle, timers, elements and widget are gone. On a window that is already destroyed the call
// returns FALSE and does nothing.
BOOL SHostWnd::DestroyWindow() {
  if (!IsWindow()) return FALSE;
  HWND h = m_hWnd;
  ::SendMessageW(h, WM_DESTROY, 0, 0);
  for (auto& t : host_->timers) delete t.second;
  host_->timers.clear();
  UnregisterHost(this);
  m_hWnd = nullptr;
  // Elements may be running a handler right now (a close button): they are
  // unlinked at once and deleted from the event loop.
  auto kids = children_;
  // Walks a copy, since destroying a child unlinks it from children_.
  for (SWindow* c : kids) DestroyChild(c);
  if (QWidget* w = impl_->widget) {
    // The widget lives on until the event loop deletes it. With swnd cleared, events that still
    // reach it find no host to send to.
    if (auto* sw = dynamic_cast<SwndWidget*>(w)) sw->swnd = nullptr;
    w->hide();
    w->deleteLater();
    impl_->widget = nullptr;
  }
  visible_ = false;
  // From here on only locals are used, not members. That is why the handle was saved in h, which
  // the main-window test below needs too.
  OnFinalMessage(h);
  SApplication* app = SApplication::getSingletonPtr();
  if (app && app->GetMainWnd() == h) app->Quit(0);
  return TRUE;
}

BOOL SHostWnd::ShowWindow(int nCmdShow) {
  QWidget* w = impl_->widget;
  if (!w) return FALSE;
  // As in Win32, the result is the visibility before the call, not whether the call succeeded.
  BOOL was = w->isVisible();
  switch (nCmdShow) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: w->showNormal(); break;
    case SW_SHOWNOACTIVATE: w->setAttribute(Qt::WA_ShowWithoutActivating); w->show(); break;
    default: w->show(); break;
  }
  visible_ = nCmdShow != SW_HIDE;
  if (visible_) state_ &= ~WndState_Invisible;
  else state_ |= WndState_Invisible;
  return was;
}

static QRect ScreenArea() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Centres on the given window, or else on the owner, provided it is visible; otherwise on the
// primary screen's usable area. A 400x300 window on a 1024x768 area lands at 312,234, as QRect's
// centre there is 511,383.
BOOL SHostWnd::CenterWindow(HWND hWndCenter) {
  QWidget* w = impl_->widget;
  if (!w) return FALSE;
  QRect area = ScreenArea();
  QWidget* around = HostWidget(LookupHost(hWndCenter));
  if (!around && w->parentWidget()) around = w->parentWidget()->window();
  if (around && around->isVisible()) area = around->frameGeometry();
  QRect g = w->geometry();
  g.moveCenter(area.center());
  w->move(g.topLeft());
  return TRUE;
}

BOOL SHostWnd::MoveWindow(int x, int y, int cx, int cy, BOOL) {
  QWidget* w = impl_->widget;
  if (!w) return FALSE;
  w->setGeometry(x, y, cx, cy);
  OnRelayout(CRect(0, 0, cx, cy));
  return TRUE;
}

// Moving and resizing come before showing, so the window appears already in place. With both the
// show and the hide flag set it ends up hidden.
BOOL SHostWnd::SetWindowPos(HWND, int x, int y, int cx, int cy, UINT flags) {
  QWidget* w = impl_->widget;
  if (!w) return FALSE;
  if (!(flags & SWP_NOMOVE)) w->move(x, y);
  if (!(flags & SWP_NOSIZE)) {
    w->resize(cx, cy);
    OnRelayout(CRect(0, 0, cx, cy));
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
  return TRUE;
}

BOOL SHostWnd::GetNativeWindowRect(LPRECT rc) const {
  QWidget* w = impl_->widget;
  if (!w || !rc) return FALSE;
  // RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
  // itself. For left 100 and width 400 this gives 500, where g.right() would be 499.
  QRect g = w->geometry();
  *rc = CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
  return TRUE;
}

BOOL SHostWnd::ShowFullScreen(BOOL on) {
  QWidget* w = impl_->widget;
  if (!w) return FALSE;
  if (on) {
    // Saved only when coming from a normal state; a repeated call with `on` would otherwise store
    // the full-screen size as the one to return to.
    if (!w->isFullScreen()) host_->normalGeometry = w->geometry();
    w->setWindowState(w->windowState() | Qt::WindowFullScreen);
    // Without a window manager the state alone moves nothing.
    if (QScreen* screen = w->screen()) w->setGeometry(screen->geometry());
  } else {
    w->setWindowState(w->windowState() & ~Qt::WindowFullScreen);
    if (host_->normalGeometry.isValid()) w->setGeometry(host_->normalGeometry);
  }
  OnRelayout(CRect(0, 0, w->width(), w->height()));
  return TRUE;
}

BOOL SHostWnd::IsFullScreen() const { return impl_->widget && impl_->widget->isFullScreen(); }

BOOL SHostWnd::IsIconic() const { return impl_->widget && impl_->widget->isMinimized(); }
BOOL SHostWnd::IsZoomed() const { return impl_->widget && impl_->widget->isMaximized(); }

BOOL SHostWnd::SetForegroundWindow() {
  QWidget* w = impl_->widget;
  if (!w) return FALSE;
  if (w->isMinimized()) w->showNormal();
  w->raise();
  w->activateWindow();
  return TRUE;
}

// Only hiding a visible window with AW_CENTER and a time above 0 is animated, as a shrink to one
// pixel at its centre; other requests show or hide at once. The call returns when the animation is
// over.
BOOL SHostWnd::AnimateHostWindow(DWORD dwTime, DWORD dwFlags) {
  QWidget* w = impl_->widget;
  if (!w) return FALSE;
  if (!(dwFlags & AW_HIDE)) {
    ShowWindow(SW_SHOW);
    return TRUE;
  }
  if (w->isVisible() && dwTime > 0 && (dwFlags & AW_CENTER)) {
    QRect from = w->geometry();
    QRect to(from.center(), QSize(1, 1));
    QPropertyAnimation anim(w, "geometry");
    anim.setDuration(static_cast<int>(dwTime));
    anim.setStartValue(from);
    anim.setEndValue(to);
    QEventLoop loop;
    QObject::connect(&anim, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
    // Makes resizeEvent skip both the layout and WM_SIZE for each intermediate size.
    host_->animating = true;
    anim.start();
    // Clicks and keys wait until the loop ends, but timers and queued messages still run, so
    // handlers can be entered during the animation.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Back at its size while it is still shown, so that the window system
    // holds that size too: a size set on a hidden window is overwritten by
    // the shrunk one the window system reports later, and the window would
    // come back as a dot.  The content kept its layout meanwhile.
    w->setGeometry(from);
    host_->animating = false;
    ShowWindow(SW_HIDE);
    return TRUE;
  }
  ShowWindow(SW_HIDE);
  return TRUE;
}

UINT_PTR SHostWnd::SetTimer(UINT_PTR id, UINT elapse, void*) {
  if (!IsWindow()) return 0;
  // One QTimer per id: setting a known id again keeps its connection and restarts it with the new
  // interval. A QTimer works on the thread that created it, so call this on the UI thread.
  QTimer*& t = host_->timers[id];
  if (!t) {
    t = new QTimer();
    HWND h = m_hWnd;
    // Captures the handle rather than the host, so a late tick is looked up like any message and
    // reaches nothing once the window is gone.
    QObject::connect(t, &QTimer::timeout, [h, id] { ::SendMessageW(h, WM_TIMER, id, 0); });
  }
  t->start(static_cast<int>(elapse));
  return id;
}

BOOL SHostWnd::KillTimer(UINT_PTR id) {
  auto it = host_->timers.find(id);
  if (it == host_->timers.end()) return FALSE;
  delete it->second;
  host_->timers.erase(it);
  return TRUE;
}

BOOL SHostWnd::HasTimer(UINT_PTR id) const { return host_->timers.count(id) != 0; }

// Keeps the text as given and puts only its translation on the widget; UM_SETLANGUAGE relies on
// the stored original.
void SHostWnd::SetWindowTitle(const wchar_t* title) {
  host_->title = title ? title : L"";
  SApplication* app = SApplication::getSingletonPtr();
  if (impl_->widget) impl_->widget->setWindowTitle(ToQ(app ? app->tr(host_->title) : host_->title));
}

BOOL SHostWnd::SaveImage(const wchar_t* path) {
  QWidget* w = impl_->widget;
  if (!w || !path) return FALSE;
  return w->grab().save(ToQ(path), "PNG");
}

BOOL SHostWnd::WasPainted() const { return host_->painted; }

// ---- SHostDialog ------------------------------------------------------------------------

SHostDialog::SHostDialog(const wchar_t* resId) : SHostWnd(resId) {}
SHostDialog::~SHostDialog() {
  if (loop_) static_cast<QEventLoop*>(loop_)->quit();
}

// Returns -1 if the window cannot be created, otherwise the EndDialog value. IDCANCEL is preset
// for a window that goes away without EndDialog. The window is destroyed on the way out, so the
// next call creates it and loads its layout afresh.
INT_PTR SHostDialog::DoModal(HWND hParent) {
  if (!IsWindow() && !Create(hParent)) return -1;
  ended_ = false;
  retCode_ = IDCANCEL;
  SendMessageW(WM_INITDIALOG, reinterpret_cast<WPARAM>(m_hWnd), 0);
  // A WM_INITDIALOG handler may already have called EndDialog; the dialog is then never shown and
  // its result is returned directly.
  if (!ended_ && IsWindow()) {
    QWidget* w = Impl()->widget;
    w->setWindowModality(Qt::ApplicationModal);
    CenterWindow(hParent);
    ShowWindow(SW_SHOWNORMAL);
    w->activateWindow();  // a modal dialog takes the focus as it opens
    inModal_ = true;
    if (g_modalHook) g_modalHook(*this);
    // Tested again because the hook may have ended the dialog. loop_ was still null then, so
    // nothing would ever quit a loop started now.
    if (!ended_ && IsWindow()) {
      QEventLoop loop;
      loop_ = &loop;
      loop.exec(QEventLoop::DialogExec);
      loop_ = nullptr;
    }
    inModal_ = false;
  }
  if (IsWindow()) DestroyWindow();
  return retCode_;
}

// Records the result, hides the window and stops the loop, but destroys nothing: DoModal does that
// after its loop returns, once the calling handler has finished. ended_ covers calls made before
// the loop exists.
void SHostDialog::EndDialog(INT_PTR nResult) {
  retCode_ = nResult;
  ended_ = true;
  if (Impl()->widget) ShowWindow(SW_HIDE);  // an ended dialog is not visible
  if (loop_) static_cast<QEventLoop*>(loop_)->quit();
}

BOOL SHostDialog::DefaultWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // Reached when the dialog's own message map left the key alone. Outside DoModal, Escape gets no
  // special treatment.
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE && inModal_) {
    OnCancel();
    lResult = 0;
    return TRUE;
  }
  return SHostWnd::DefaultWindowMessage(uMsg, wParam, lParam, lResult);
}

// Runs only for events the event map did not keep, so a map entry for btn_ok replaces the OnOK
// call unless it sets bubbleUp again.
BOOL SHostDialog::OnDefaultEvent(EventArgs* pEvt) {
  if (pEvt->GetID() != EVT_CMD) return FALSE;
  if (pEvt->idFrom == IDOK || pEvt->NameIs(L"btn_ok")) {
    OnOK();
    return TRUE;
  }
  if (pEvt->idFrom == IDCANCEL || pEvt->NameIs(L"btn_cancel")) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

}  // namespace SOUI

// ---- the Win32 calls ---------------------------------------------------------------------

using namespace SOUI;

bool IsUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app) return QThread::currentThread() == app->thread();
  return std::this_thread::get_id() == g_mainThread;
}

// Returns after the message has been handled, whichever thread calls. A null or unknown handle
// gives 0 with `delivered` false.
LRESULT SendMessageDelivered(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* delivered) {
  if (delivered) *delivered = false;
  if (!hWnd) return 0;
  LRESULT pickerResult = 0;  // the folder picker's handle during its callback
  if (BrowseDialogMessage(hWnd, msg, wParam, lParam, &pickerResult)) {
    if (delivered) *delivered = true;
    return pickerResult;
  }
  // The UI thread must dispatch directly: if it queued and waited, nobody would be left to drain
  // the queue.
  if (IsUiThread()) return DispatchToHost(hWnd, msg, wParam, lParam, delivered, nullptr);
  auto ps = std::make_shared<PendingSend>();
  ps->h = hWnd;
  ps->msg = msg;
  ps->wp = wParam;
  ps->lp = lParam;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    QCoreApplication* app = QCoreApplication::instance();
    // Checked under the same lock as the insertion. ShutdownMessaging thus either finds this
    // message in g_pending and wakes the sender, or has set g_closing before the test; otherwise
    // the thread could wait forever.
    if (g_closing || !app || !g_hosts.count(reinterpret_cast<uintptr_t>(hWnd))) return 0;
    g_pending.insert(ps);
    QueueLocked(ps, app);
  }
  {
    // This lock must end with the block, before g_mu is taken below. ShutdownMessaging locks g_mu
    // first and then the message, so the opposite order here could deadlock.
    std::unique_lock<std::mutex> l(ps->m);
    ps->cv.wait(l, [&] { return ps->done; });
  }
  std::lock_guard<std::mutex> lk(g_mu);
  g_pending.erase(ps);
  if (delivered) *delivered = ps->delivered;
  return ps->res;
}

LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageDelivered(hWnd, msg, wParam, lParam, nullptr);
}

// Queues even when called on the UI thread, so the handler runs later from the event loop. TRUE
// means queued, not handled: the window may be gone by then. Whatever lParam points to must live
// until delivery.
BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lk(g_mu);
  QCoreApplication* app = QCoreApplication::instance();
  if (g_closing || !app || !g_hosts.count(reinterpret_cast<uintptr_t>(hWnd))) return FALSE;
  auto ps = std::make_shared<PendingSend>();
  ps->h = hWnd;
  ps->msg = msg;
  ps->wp = wParam;
  ps->lp = lParam;
  QueueLocked(ps, app);  // nobody waits for it
  return TRUE;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC) {
  SHostWnd* h = LookupHost(hWnd);
  return h ? h->SetTimer(id, elapse) : 0;
}

BOOL KillTimer(HWND hWnd, UINT_PTR id) {
  SHostWnd* h = LookupHost(hWnd);
  return h ? h->KillTimer(id) : FALSE;
}

BOOL IsWindow(HWND hWnd) { return LookupHost(hWnd) != nullptr; }

BOOL IsWindowVisible(HWND hWnd) {
  SHostWnd* h = LookupHost(hWnd);
  return h && h->IsVisible();
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  // Widgets may only be touched on the UI thread: from a worker the request
  // travels as a message and the sender waits until it is done.
  if (!IsUiThread()) return static_cast<BOOL>(::SendMessageW(hWnd, UM_SHOWHOST, static_cast<WPARAM>(nCmdShow), 0));
  SHostWnd* h = LookupHost(hWnd);
  return h ? h->ShowWindow(nCmdShow) : FALSE;
}

BOOL DestroyWindow(HWND hWnd) {
  SHostWnd* h = LookupHost(hWnd);
  return h ? h->DestroyWindow() : FALSE;
}

BOOL SetForegroundWindow(HWND hWnd) {
  SHostWnd* h = LookupHost(hWnd);
  return h ? h->SetForegroundWindow() : FALSE;
}

HWND GetActiveWindow() {
  QWidget* w = QApplication::activeWindow();
  auto* sw = dynamic_cast<SwndWidget*>(w);
  // The active window may be a plain Qt one, where the cast gives null, or a destroyed host's
  // widget awaiting deletion, where swnd is null. Both yield a null handle.
  SHostWnd* host = sw && sw->swnd ? sw->swnd->GetHostWnd() : nullptr;
  return host ? host->m_hWnd : nullptr;
}

int GetSystemMetrics(int index) {
  QScreen* s = QGuiApplication::primaryScreen();
  // Uses the whole screen, unlike ScreenArea, which leaves out panels and taskbars.
  QRect g = s ? s->geometry() : QRect(0, 0, 1024, 768);
  if (index == SM_CXSCREEN) return g.width();
  if (index == SM_CYSCREEN) return g.height();
  return 0;
}

BOOL GetCursorPos(LPPOINT pt) {
  if (!pt) return FALSE;
  QPoint p = QCursor::pos();
  pt->x = p.x();
  pt->y = p.y();
  return TRUE;
}

// Converts the point in place. It needs a host whose widget exists; on failure the point is left
// as it was.
BOOL ClientToScreen(HWND hWnd, LPPOINT pt) {
  SHostWnd* h = LookupHost(hWnd);
  QWidget* w = HostWidget(h);
  if (!w || !pt) return FALSE;
  QPoint p = w->mapToGlobal(QPoint(pt->x, pt->y));
  pt->x = p.x();
  pt->y = p.y();
  return TRUE;
}
