/*
 * Drives a Qt-backed SOUI window tree from test code by making Qt events by hand and sending them
 * straight to the widgets behind the windows. StartApp creates the single application object and
 * adds resource folders to it; AddResource puts an in-memory provider on the same object. The
 * input helpers find the target widget, send the event synchronously and report whether there was
 * a widget to receive it, not what the window did with it. Since a handler may destroy its window,
 * helpers that send several events check again between them. The pumping functions run what was
 * posted or timed, and the grabbing functions read back the painted result.
 */
#include "STestHarness.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QMimeData>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QThread>
#include <QTimer>
#include <map>
#include <pugixml.hpp>

#include "SQt_p.h"

namespace SOUI::test {

// Created by the first StartApp and kept for the whole process; AddResource reaches it through
// StartApp(nullptr).
static SApplication* g_app = nullptr;

namespace {
// Serves documents that tests register from strings. GetPath returns an empty path because nothing
// here lies on disk; content is handed out through GetRawBuffer, which copies it.
class MemoryProvider : public TObjRefImpl<IResProvider> {
 public:
  BOOL Init(WPARAM, LPARAM) override { return TRUE; }
  BOOL HasResource(const wchar_t* type, const wchar_t* name) override { return Find(type, name) != nullptr; }
  BOOL GetRawBuffer(const wchar_t* type, const wchar_t* name, std::string& out) override {
    const std::string* s = Find(type, name);
    if (!s) return FALSE;
    out = *s;
    return TRUE;
  }
  SStringW GetPath(const wchar_t*, const wchar_t*) override { return SStringW(); }
  void Add(const wchar_t* type, const wchar_t* name, const char* content) {
    // Adding the same type and name again replaces the earlier text, and null content is stored as
    // an empty resource that HasResource still reports as present.
    items_[Key(type, name)] = content ? content : "";
  }

 private:
  // Types compare without case, names with case: ("LAYOUT", "Main") becomes "layout:Main", which
  // "layout" with "Main" finds and "LAYOUT" with "main" does not. Null parts count as empty.
  static std::wstring Key(const wchar_t* type, const wchar_t* name) {
    SStringW t(type ? type : L"");
    t.MakeLower();
    return t.str() + L":" + (name ? name : L"");
  }
  const std::string* Find(const wchar_t* type, const wchar_t* name) const {
    auto it = items_.find(Key(type, name));
    return it == items_.end() ? nullptr : &it->second;
  }
  std::map<std::wstring, std::string> items_;
};
MemoryProvider* g_memory = nullptr;
}  // namespace

void AddResource(const wchar_t* type, const wchar_t* name, const char* content) {
  // With no folder this just creates the application if needed, so a test may add resources before
  // or after it names a folder.
  SApplication* app = StartApp(nullptr);
  if (!g_memory) {
    // One provider holds all in-memory resources and is registered once; later calls add to its
    // map.
    g_memory = new MemoryProvider();
    app->AddResProvider(g_memory, nullptr);
  }
  g_memory->Add(type, name, content);
}

SApplication* StartApp(const char* folder, const char* langCode) {
  if (!g_app) {
    SComMgr com;
    CAutoRefPtr<IRenderFactory> rf;
    com.CreateRender_GDI(reinterpret_cast<IObjRef**>(&rf));
    g_app = new SApplication(rf, nullptr, L"SOUIHOST");
    CAutoRefPtr<ITranslatorMgr> trans;
    com.CreateTranslator(reinterpret_cast<IObjRef**>(&trans));
    g_app->SetTranslator(trans);
  }
  if (folder) {
    CAutoRefPtr<IResProvider> res;
    CreateResProvider(RES_FILE, reinterpret_cast<IObjRef**>(&res));
    CString wide(folder);
    // Init receives the path as a pointer packed into an integer, so `wide` must stay alive across
    // the call. A folder that fails here is skipped silently and the application is still
    // returned.
    if (res->Init(reinterpret_cast<WPARAM>(wide.GetString()), 0)) {
      g_app->AddResProvider(res, L"uidef:xml_init");
      pugi::xml_document msg;
      if (g_app->LoadXmlDocment(msg, L"XML_MESSAGEBOX", L"LAYOUT")) g_app->SetMsgTemplate(msg.child("SOUI"));
    }
  }
  // Comes after the folder was added, because the language document is looked up in the resources
  // and may live in that folder.
  if (langCode) InstallLanguage(langCode);
  return g_app;
}

// The translator is created, loaded and installed in that order; a failure before the last step
// returns false and leaves the current language as it was.
bool InstallLanguage(const char* code) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app || !app->GetTranslator()) return false;
  pugi::xml_document doc;
  if (!app->LoadXmlDocment(doc, CString(code), L"lang")) return false;
  CAutoRefPtr<ITranslator> t;
  app->GetTranslator()->CreateTranslator(&t);
  pugi::xml_node root = doc.child("language");
  if (!t->Load(&root, LD_XML)) return false;
  app->GetTranslator()->SetLanguage(t->name());
  app->GetTranslator()->InstallTranslator(t);
  return true;
}

static QWidget* WidgetOf(SWindow* w) { return w ? w->Impl()->widget.data() : nullptr; }

// Translates the MK_ flags for shift and control; other bits, such as held mouse buttons, are
// ignored.
static Qt::KeyboardModifiers Modifiers(UINT keys) {
  Qt::KeyboardModifiers m = Qt::NoModifier;
  if (keys & MK_SHIFT) m |= Qt::ShiftModifier;
  if (keys & MK_CONTROL) m |= Qt::ControlModifier;
  return m;
}

// Press and release at `c` of `qw`; false when `alive` says the window went
// with the press.
static void PressRelease(QWidget* qw, QPointF c, Qt::MouseButton b, Qt::KeyboardModifiers m,
                         const std::function<bool()>& alive) {
  // Worked out before the press, since the widget may be gone afterwards and could no longer map
  // the point.
  QPointF g = qw->mapToGlobal(c);
  QPointer<QWidget> guard(qw);
  QMouseEvent press(QEvent::MouseButtonPress, c, g, b, b, m);
  QApplication::sendEvent(qw, &press);
  if (!guard || !alive()) return;  // destroyed by the press
  // Qt's "buttons" argument is the state after the event: the press lists the button as held, the
  // release lists none.
  QMouseEvent release(QEvent::MouseButtonRelease, c, g, b, Qt::NoButton, m);
  QApplication::sendEvent(qw, &release);
}

static bool ClickWith(SWindow* w, Qt::MouseButton b, UINT keys = 0) {
  QWidget* qw = WidgetOf(w);
  if (!qw) return false;
  // The floating-point rectangle gives the true middle: a 100 by 20 widget is clicked at (50, 10).
  QPointF c = QRectF(qw->rect()).center();
  QPointF g = qw->mapToGlobal(c);
  PressRelease(qw, c, b, Modifiers(keys), [w] { return WidgetOf(w) != nullptr; });
  // A window that closed itself on the click still counts as clicked, but gets no further event.
  if (!WidgetOf(w)) return true;
  if (b == Qt::RightButton && WidgetOf(w)) {
    // A context menu event normally comes from the platform layer, not from the mouse events, so
    // sending a right press and release alone would open no menu.
    QContextMenuEvent ctx(QContextMenuEvent::Mouse, c.toPoint(), g.toPoint());
    QApplication::sendEvent(qw, &ctx);
  }
  return true;
}

bool Click(SWindow* w, UINT keys) { return ClickWith(w, Qt::LeftButton, keys); }

bool ClickAt(SHostWnd* host, int x, int y, UINT keys) {
  QWidget* top = HostWidget(host);
  if (!top) return false;
  QWidget* qw = top->childAt(x, y);
  // childAt gives null where no child lies; the point then belongs to the host itself.
  if (!qw) qw = top;
  QPointF local = qw->mapFrom(top, QPointF(x, y));
  // No SWindow is known here, so the `alive` test is constant and the guard pointer inside
  // PressRelease alone notices a destroyed widget.
  PressRelease(qw, local, Qt::LeftButton, Modifiers(keys), [] { return true; });
  return true;
}
bool RightClick(SWindow* w) { return ClickWith(w, Qt::RightButton); }

bool DoubleClick(SWindow* w) {
  QWidget* qw = WidgetOf(w);
  if (!qw) return false;
  QPointF c = QRectF(qw->rect()).center();
  QPointF g = qw->mapToGlobal(c);
  const Qt::MouseButton b = Qt::LeftButton;
  QMouseEvent press(QEvent::MouseButtonPress, c, g, b, b, Qt::NoModifier);
  QApplication::sendEvent(qw, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, c, g, b, Qt::NoButton, Qt::NoModifier);
  if (WidgetOf(w)) QApplication::sendEvent(qw, &release);
  // Qt delivers the second press of a double click as a double-click event in place of a normal
  // press. The window is looked up again before each later event, since the first click may have
  // removed its widget.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, c, g, b, b, Qt::NoModifier);
  if (WidgetOf(w)) QApplication::sendEvent(qw, &dbl);
  QMouseEvent release2(QEvent::MouseButtonRelease, c, g, b, Qt::NoButton, Qt::NoModifier);
  if (WidgetOf(w)) QApplication::sendEvent(qw, &release2);
  return true;
}

bool RightClickAt(SHostWnd* host, int x, int y) {
  QWidget* top = HostWidget(host);
  if (!top) return false;
  QWidget* qw = top->childAt(x, y);
  if (!qw) qw = top;
  // Climb to a window that takes clicks, as Qt does with ignored events.
  QPoint local = qw->mapFrom(top, QPoint(x, y));
  QPoint g = top->mapToGlobal(QPoint(x, y));
  // Just the context menu event is sent, without the right press and release that RightClick sends
  // first.
  QContextMenuEvent ctx(QContextMenuEvent::Mouse, local, g);
  QApplication::sendEvent(qw, &ctx);
  return true;
}

bool Wheel(SWindow* w, int delta) {
  QWidget* qw = WidgetOf(w);
  if (!qw) return false;
  QPointF c = QRectF(qw->rect()).center();
  // The delta goes in as the angle, with an empty pixel delta, as from a plain notched wheel.
  QWheelEvent we(c, qw->mapToGlobal(c), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                 false);
  QApplication::sendEvent(qw, &we);
  return true;
}

// Call this before the code that opens the dialog: the dialog blocks its caller in a nested event
// loop, and this timer fires inside that loop. `names` is copied into the handler, but `shownDir`
// is written later, so the string must outlive the dialog.
void AnswerFileDialog(std::vector<std::wstring> names, std::wstring* shownDir) {
  auto* timer = new QTimer();
  QObject::connect(timer, &QTimer::timeout, [timer, names, shownDir] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // Nothing to answer yet, or another modal window is in front: the timer keeps running and
    // looks again 10 ms later.
    if (!dlg || !dlg->isVisible()) return;
    // Stopped before the dialog is touched, so that one call answers one dialog.
    timer->stop();
    timer->deleteLater();
    if (shownDir) *shownDir = dlg->directory().absolutePath().toStdWString();
    if (names.empty()) {
      dlg->reject();
      return;
    }
    // A folder picker given a folder's whole path opens that folder and takes
    // it (its listing, which a selection would need, is loaded later).
    if (names.size() == 1 && dlg->fileMode() == QFileDialog::Directory && QDir::isAbsolutePath(QString::fromStdWString(names[0])) &&
        QFileInfo(QString::fromStdWString(names[0])).isDir()) {
      dlg->setDirectory(QString::fromStdWString(names[0]));
      dlg->selectFile(QString());
      static_cast<QDialog*>(dlg)->accept();
      return;
    }
    QString typed;
    if (names.size() == 1) typed = QString::fromStdWString(names[0]);
    else
      for (const std::wstring& n : names) typed += QStringLiteral("\"%1\" ").arg(QString::fromStdWString(n));
    dlg->selectFile(typed.trimmed());
    static_cast<QDialog*>(dlg)->accept();  // the file dialog's own accept, through the public slot
  });
  timer->start(10);
}

bool SaveThumbnailPng(IBitmap* bmp, const wchar_t* path, const wchar_t* uri, long long mtime) {
  QImage* src = BitmapImage(bmp);
  if (!src) return false;
  // QImage copies share pixels until changed, so the text chunks are set on the copy and the
  // caller's bitmap keeps none of them.
  QImage img = *src;
  img.setText(QStringLiteral("Thumb::URI"), QString::fromWCharArray(uri));
  img.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
  return img.save(QString::fromWCharArray(path), "PNG");
}

bool ActivateTrayIcon(SShellNotifyIcon* icon, UINT mouseMsg) {
  QObject* app = QCoreApplication::instance();
  if (!app || !icon) return false;
  for (auto* tray : app->findChildren<QSystemTrayIcon*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Each tray icon carries the address of its SShellNotifyIcon in this property; the comparison
    // picks the one that belongs to `icon`.
    if (tray->property("vt_swnd").value<quintptr>() != reinterpret_cast<quintptr>(icon)) continue;
    // Double click and right-button release have their own reasons; any other message counts as a
    // plain click.
    QSystemTrayIcon::ActivationReason r = mouseMsg == WM_LBUTTONDBLCLK ? QSystemTrayIcon::DoubleClick
                                          : mouseMsg == WM_RBUTTONUP   ? QSystemTrayIcon::Context
                                                                       : QSystemTrayIcon::Trigger;
    emit tray->activated(r);
    return true;
  }
  return false;
}

bool DropFiles(SHostWnd* host, const std::vector<std::wstring>& paths, POINT at) {
  QWidget* w = HostWidget(host);
  if (!w) return false;
  QMimeData mime;
  QList<QUrl> urls;
  for (const std::wstring& p : paths) urls << QUrl::fromLocalFile(QString::fromStdWString(p));
  mime.setUrls(urls);
  QPointF pos(at.x, at.y);
  QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  // A drop is sent only after the host accepted the enter event, as in a real drag; a refusal ends
  // here with false.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &drop);
  return drop.isAccepted();
}

bool TypeText(SWindow* w, const wchar_t* text) {
  QWidget* ed = w ? w->Impl()->editor.data() : nullptr;
  if (!ed || !text) return false;
  ed->setFocus();
  for (const wchar_t* p = text; *p; ++p) {
    QString s = QString::fromWCharArray(p, 1);
    // The key code is 0 and the character travels as the event's text, which is what an editor
    // inserts. Handlers that look at key codes therefore see no known key; use PressKey for those.
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, s);
    QApplication::sendEvent(ed, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, s);
    QApplication::sendEvent(ed, &up);
  }
  return true;
}

static int VkToQt(int vk) {
  switch (vk) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_TAB: return Qt::Key_Tab;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_SPACE: return Qt::Key_Space;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
  }
  // Letters are consecutive in both sets: 'C' is 'A' + 2 and becomes Key_A + 2, Key_C. Keys not
  // listed, digits among them, give 0.
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  return 0;
}

bool PressKey(SHostWnd* host, int vk, UINT keys) {
  QWidget* top = HostWidget(host);
  if (!top) return false;
  QWidget* target = QApplication::focusWidget();
  // Offscreen the window is not always the active one: its own focus child.
  if (!target || target->window() != top) target = top->focusWidget();
  // With no focused child in this host the key goes to the host widget itself. The event has no
  // text and no release follows.
  if (!target || target->window() != top) target = top;
  QKeyEvent down(QEvent::KeyPress, VkToQt(vk), Modifiers(keys));
  QApplication::sendEvent(target, &down);
  return true;
}

void FireTimer(SHostWnd* host, UINT_PTR id) {
  // Sent directly, so the handler has finished on return and no real timer needs to be running.
  if (host) host->SendMessageW(WM_TIMER, id, 0);
}

// The application object is the context, so the call is dropped if that object is destroyed first.
void RunLater(std::function<void()> fn) { QTimer::singleShot(0, QCoreApplication::instance(), std::move(fn)); }

// Stops when the queue is empty, or after about 50 ms if events keep coming.
void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

bool PumpUntil(const std::function<bool()>& cond, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!cond()) {
    // The condition is asked once more after the deadline, so one that became true at the last
    // moment still counts. It is also tested before any event is processed, so a condition that
    // already holds returns at once.
    if (deadline.hasExpired()) return cond();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

bool SavePng(SHostWnd* host, const char* path) {
  CString p(path);
  return host && host->SaveImage(p);
}

void RenderFrame(SHostWnd* host) {
  // Grabbing forces a synchronous paint of the host and its children; the picture is thrown away.
  if (QWidget* top = HostWidget(host)) (void)top->grab();
}

COLORREF PixelAt(SHostWnd* host, int x, int y) {
  QWidget* top = HostWidget(host);
  if (!top) return 0;
  // Each call repaints the whole host, so reading many pixels this way is slow.
  QImage img = top->grab().toImage();
  QColor c = img.pixelColor(x, y);
  return RGBA(c.red(), c.green(), c.blue(), c.alpha());
}

}  // namespace SOUI::test
