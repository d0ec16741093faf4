// SWindow: attributes, tree, state, text, layout, painting and events.
#include "SWindow.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimer>
#include <algorithm>
#include <pugixml.hpp>

#include "SApplication.h"
#include "SQt_p.h"

namespace SOUI {

// Runs a tree of elements in which an element owns its children and is backed by a Qt widget
// nested in its parent's. XML attributes and child nodes build the tree, and AttachToHost then
// makes the widgets from the top down. Qt events become window messages in host coordinates, pass
// through SSendMessage to ProcessSwndMessage and its handlers, and the events these fire climb the
// parents to the host. Rectangles are kept in host coordinates too: a layout pass goes down from
// UpdateChildrenPosition through OnRelayout. Destroyed elements are unlinked at once but deleted
// later, so a running handler keeps its object.
BOOL DispatchHostEvent(SHostWnd* host, EventArgs& evt);

// ---- the widget --------------------------------------------------------------

SwndWidget::SwndWidget(SWindow* w, QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f), swnd(w) {
  // Without tracking, Qt reports moves only while a button is held, and WM_MOUSEMOVE would not
  // arrive for a plain hover.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, false);
}

void SwndWidget::paintEvent(QPaintEvent*) {
  if (!swnd) return;
  QPainter p(this);
  CRect rc = swnd->GetWindowRect();
  // Shifts the origin so that paint code can draw with rect_ as it stands: for an element at
  // (30,40), drawing at (30,40) lands on the widget's own (0,0).
  p.translate(-rc.left, -rc.top);
  SRenderTarget rt(&p);
  rt.AddRef();  // lives on the stack: never let Release delete it
  // The cast to IRenderTarget* comes first because ProcessSwndMessage turns the WPARAM back into
  // exactly that type; the address of a base part may differ from that of the whole object.
  swnd->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(static_cast<IRenderTarget*>(&rt)));
  if (swnd->GetHostWnd() && swnd->GetParent() == nullptr) NoteHostPainted(swnd->GetHostWnd());
}

// Turns a widget position into host coordinates, packed as in a Win32 mouse message: (5,7) in an
// element at (100,50) is sent as (105,57). Handlers can therefore test the point against rect_
// directly.
LPARAM SwndWidget::HostPos(const QPointF& local) const {
  CRect rc = swnd->GetWindowRect();
  return MAKELPARAM(static_cast<int>(local.x()) + rc.left, static_cast<int>(local.y()) + rc.top);
}

// Qt's buttons() tells what is held after the event, so on a release the button just let go is
// missing from the mask.
static WPARAM MouseKeys(QMouseEvent* e) {
  WPARAM k = 0;
  if (e->buttons() & Qt::LeftButton) k |= MK_LBUTTON;
  if (e->buttons() & Qt::RightButton) k |= MK_RBUTTON;
  if (e->modifiers() & Qt::ShiftModifier) k |= MK_SHIFT;
  if (e->modifiers() & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

void SwndWidget::mousePressEvent(QMouseEvent* e) {
  // An ignored event goes on to the parent widget, so a press on an element that takes no clicks
  // reaches its container. The disabled test includes the ancestors.
  if (!swnd || !swnd->Impl()->clickable || swnd->IsDisabled(TRUE)) { e->ignore(); return; }
  UINT msg = e->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
  swnd->SSendMessage(msg, MouseKeys(e), HostPos(e->position()));
  e->accept();
}
void SwndWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!swnd || !swnd->Impl()->clickable) { e->ignore(); return; }
  UINT msg = e->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP;
  swnd->SSendMessage(msg, MouseKeys(e), HostPos(e->position()));
  e->accept();
}
void SwndWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!swnd || !swnd->Impl()->clickable || e->button() != Qt::LeftButton) { e->ignore(); return; }
  swnd->SSendMessage(WM_LBUTTONDBLCLK, MouseKeys(e), HostPos(e->position()));
  e->accept();
}
void SwndWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!swnd) return;
  swnd->SSendMessage(WM_MOUSEMOVE, MouseKeys(e), HostPos(e->position()));
  // The element has already had its WM_MOUSEMOVE; ignoring the event afterwards lets the parent
  // widget see the same move.
  if (!swnd->Impl()->clickable) e->ignore();
}
void SwndWidget::enterEvent(QEnterEvent* e) {
  if (swnd && !swnd->IsDisabled(TRUE)) swnd->SSendMessage(WM_MOUSEHOVER, 0, HostPos(e->position()));
}
void SwndWidget::leaveEvent(QEvent*) {
  if (swnd) swnd->SSendMessage(WM_MOUSELEAVE);
}
void SwndWidget::contextMenuEvent(QContextMenuEvent* e) {
  if (!swnd || !swnd->Impl()->clickable) { e->ignore(); return; }
  swnd->SSendMessage(WM_CONTEXTMENU, 0, HostPos(e->pos()));
}

// A key press goes to the focused element first (WM_KEYDOWN); what it
// leaves unhandled travels up the widgets to the host, whose message map
// gets it (HostKeyDown).  Elements that merely contain the focused one are
// passed over, as in the toolkit only the focused element sees keys.
void SwndWidget::keyPressEvent(QKeyEvent* e) {
  // The window's focus child (hasFocus alone says no while the window is
  // not the active one, as offscreen).
  const bool focused = hasFocus() || (window() && window()->focusWidget() == this);
  // The root is left out here, so a key it holds goes on as unhandled.
  if (swnd && focused && swnd->GetParent() != nullptr) {
    int vk = QtKeyToVk(e->key());
    if (vk) {
      BOOL handled = FALSE;
      // The low word stands where Win32 keeps the repeat count: 1 marks a fresh press, 2 one made
      // by auto-repeat. The element's answer in `handled` decides whether the key stops here.
      swnd->SSendMessage(WM_KEYDOWN, static_cast<WPARAM>(vk), MAKELPARAM(e->isAutoRepeat() ? 2 : 1, 0), &handled);
      if (handled) {
        e->accept();
        return;
      }
    }
  }
  e->ignore();
}

// ---- construction ---------------------------------------------------------------

SWindow::SWindow() : impl_(std::make_unique<SwndPrivate>()) {}

SWindow::~SWindow() {
  // The timers have no Qt parent and their callbacks capture this element, so they must be deleted
  // by hand before anything else is taken apart.
  for (auto& t : impl_->timers) delete t.second;
  impl_->timers.clear();
  // The list is emptied before the children die, so nothing can reach a half-deleted child through
  // it. They go before this element's widget, because Qt deletes nested widgets along with their
  // parent.
  auto kids = std::move(children_);
  for (SWindow* c : kids) {
    c->parent_ = nullptr;
    delete c;
  }
  if (impl_->widget) {
    // Qt may still deliver events while the widget is being deleted; with swnd null the handlers
    // drop them instead of calling into a dying element.
    if (auto* sw = dynamic_cast<SwndWidget*>(impl_->widget.data())) sw->swnd = nullptr;
    delete impl_->widget.data();
  }
}

BOOL SWindow::IsClass(const wchar_t* name) const { return name && std::wcscmp(name, GetClassName()) == 0; }

// ---- attributes ------------------------------------------------------------------

static int AttrInt(const SStringW& v) { return static_cast<int>(wcstol(v.GetString(), nullptr, 0)); }

// Splits at commas, drops blanks and tabs, and keeps empty parts: "10, ,5" gives "10", "" and "5".
// The result has at least one entry, even for an empty value, which is why "pos" clears its list
// itself.
static std::vector<std::wstring> SplitList(const SStringW& v) {
  std::vector<std::wstring> out;
  std::wstring cur;
  for (wchar_t c : v.str()) {
    if (c == L',') { out.push_back(cur); cur.clear(); }
    else if (c != L' ' && c != L'\t') cur += c;
  }
  out.push_back(cur);
  return out;
}

static bool ParsePadding(const SStringW& v, CRect& rc) {
  auto l = SplitList(v);
  int a[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < l.size() && i < 4; ++i) a[i] = static_cast<int>(wcstol(l[i].c_str(), nullptr, 10));
  // The order is left, top, right, bottom. "4" sets four sides to 4; "4,2" gives left and right 4,
  // top and bottom 2; with three values the bottom stays 0.
  if (l.size() == 1) a[1] = a[2] = a[3] = a[0];
  else if (l.size() == 2) { a[2] = a[0]; a[3] = a[1]; }
  rc = CRect(a[0], a[1], a[2], a[3]);
  return true;
}

// Names are matched without regard to case. The result code carries the effect of the change: S_OK
// means the size or place may differ, S_FALSE means a repaint is enough, and E_FAIL means the name
// is unknown here. AfterAttribute acts on it.
HRESULT SWindow::SetAttribute(const SStringW& nameIn, const SStringW& value, BOOL bLoading) {
  SStringW name = nameIn;
  name.MakeLower();
  HRESULT hr = E_FAIL;
  if (name == L"name") { name_ = value; hr = S_FALSE; }
  else if (name == L"id") { id_ = AttrInt(value); hr = S_FALSE; }
  else if (name == L"text") { text_ = value; hr = S_OK; }
  else if (name == L"tip") { tip_ = value; if (impl_->widget) impl_->widget->setToolTip(ToQ(SApplication::getSingletonPtr() ? SApplication::getSingleton().tr(tip_) : tip_)); hr = S_FALSE; }
  else if (name == L"skin") {
    ISkinObj* s = GETSKIN(value, 100);
    skin_ = s;
    hr = S_OK;
  }
  else if (name == L"font") { font_ = value; hr = S_OK; }
  else if (name == L"colortext") { hasTextColor_ = ParseColor(value, colorText_); hr = S_FALSE; }
  else if (name == L"colordisabletext" || name == L"colortextdisable") { ParseColor(value, colorTextDisabled_); hr = S_FALSE; }
  else if (name == L"colorbkgnd") { hasBkgnd_ = ParseColor(value, colorBkgnd_); hr = S_FALSE; }
  else if (name == L"pos") { layout_.pos = SplitList(value); if (value.IsEmpty()) layout_.pos.clear(); impl_->explicitPlace = false; hr = S_OK; }
  else if (name == L"size") {
    auto l = SplitList(value);
    // A single value sets the width and empties the height, so the layout's default for an empty
    // spec applies to it.
    layout_.width = l.size() > 0 ? l[0] : L"";
    layout_.height = l.size() > 1 ? l[1] : L"";
    hr = S_OK;
  }
  else if (name == L"width") { layout_.width = value.str(); hr = S_OK; }
  else if (name == L"height") { layout_.height = value.str(); hr = S_OK; }
  else if (name == L"layout") { layout_.layout = value.str(); hr = S_OK; }
  else if (name == L"interval") { layout_.interval = AttrInt(value); hr = S_OK; }
  else if (name == L"weight") { layout_.weight = AttrInt(value); hr = S_OK; }
  else if (name == L"gravity") { layout_.gravity = value.str(); hr = S_OK; }
  else if (name == L"offset") {
    // A part that cannot be read leaves the former offset in place.
    swscanf(value.GetString(), L"%lf,%lf", &layout_.offsetX, &layout_.offsetY);
    hr = S_OK;
  }
  else if (name == L"padding" || name == L"margin") { ParsePadding(value, padding_); hr = S_OK; }
  else if (name == L"show" || name == L"visible") { SetVisible(AttrInt(value) != 0, !bLoading); hr = S_OK; }
  else if (name == L"enable") { EnableWindow(AttrInt(value) != 0, !bLoading); hr = S_FALSE; }
  else if (name == L"checked" || name == L"check") { SetCheck(AttrInt(value) != 0); hr = S_FALSE; }
  else if (name == L"data") { userData_ = static_cast<ULONG_PTR>(wcstoull(value.GetString(), nullptr, 0)); hr = S_FALSE; }
  else if (name == L"align") {
    // Both bits are cleared first, so "left" or an unlisted value falls back to left alignment.
    textAlign_ &= ~(DT_CENTER | DT_RIGHT);
    if (value == L"center") textAlign_ |= DT_CENTER;
    else if (value == L"right") textAlign_ |= DT_RIGHT;
    hr = S_FALSE;
  }
  else if (name == L"valign") {
    textAlign_ &= ~(DT_VCENTER | DT_BOTTOM);
    if (value == L"middle" || value == L"center") textAlign_ |= DT_VCENTER;
    else if (value == L"bottom") textAlign_ |= DT_BOTTOM;
    hr = S_FALSE;
  }
  else if (name == L"multilines") {
    // Word break and single line exclude each other. GetDesiredSize looks at the word break bit to
    // decide whether to measure wrapped text.
    if (AttrInt(value)) { textAlign_ |= DT_WORDBREAK; textAlign_ &= ~DT_SINGLELINE; }
    else { textAlign_ |= DT_SINGLELINE; textAlign_ &= ~DT_WORDBREAK; }
    hr = S_OK;
  }
  else if (name == L"cursor") {
    // While a tree is loading there may be no widget yet, so the cursor is also remembered and
    // AttachToHost sets it later.
    impl_->hasCursor = true;
    impl_->cursor = value.CompareNoCase(L"hand") == 0 ? Qt::PointingHandCursor
                    : value.CompareNoCase(L"ibeam") == 0 ? Qt::IBeamCursor : Qt::ArrowCursor;
    if (impl_->widget) impl_->widget->setCursor(impl_->cursor);
    hr = S_FALSE;
  }
  else if (name == L"msgtransparent") { msgTransparent_ = AttrInt(value) != 0; hr = S_FALSE; }
  else if (name == L"focusable") { focusable_ = AttrInt(value) != 0; hr = S_FALSE; }
  else if (name == L"class") {
    // A style of the initial definitions: its attributes first.
    SApplication* app = SApplication::getSingletonPtr();
    // Style attributes go through the virtual SetAttribute, so derived classes see them too. They
    // overwrite what was set before, hence InitFromXml applies the class first. Without an
    // application object the style is passed over, yet the call succeeds.
    if (app) {
      if (auto* st = app->GetStyle(value))
        for (auto& kv : *st) SetAttribute(SStringW(kv.first), SStringW(kv.second), bLoading);
    }
    hr = S_OK;
  }
  // Attributes the window keeps for others to read (cache, float, ...).
  else if (name == L"cache" || name == L"float" || name == L"display" || name == L"sep") { hr = S_FALSE; }
  return AfterAttribute(nameIn, value, bLoading, hr);
}

HRESULT SWindow::AfterAttribute(const SStringW& nameIn, const SStringW& value, BOOL bLoading, HRESULT hr) {
  // Failed attributes are not remembered, so GetAttribute does not report names that had no taker.
  if (FAILED(hr)) return hr;
  // Remember the value for GetAttribute.
  SStringW name = nameIn;
  name.MakeLower();
  bool found = false;
  for (auto& a : attrs_)
    if (a.first == name.str()) { a.second = value.str(); found = true; break; }
  if (!found) attrs_.emplace_back(name.str(), value.str());
  // During loading nothing is laid out or repainted here; otherwise a pass would run for each
  // attribute read from the XML.
  if (!bLoading) {
    if (hr == S_OK) {
      RequestRelayout();
      Invalidate();
    } else if (hr == S_FALSE) {
      Invalidate();
    }
  }
  return hr;
}

// Returns the last value given as an attribute, not the current state: SetWindowTextW, for
// instance, does not change what "text" gives here. An attribute never set and one set to nothing
// both give an empty string.
SStringW SWindow::GetAttribute(const SStringW& nameIn) const {
  SStringW name = nameIn;
  name.MakeLower();
  for (auto& a : attrs_)
    if (a.first == name.str()) return SStringW(a.second);
  return SStringW();
}

static SStringW Wide(const char* s) { return SStringW(s); }

BOOL SWindow::InitFromXml(pugi::xml_node* node) {
  if (!node) return FALSE;
  // "class" first, so that the element's own attributes win.
  pugi::xml_attribute cls = node->attribute("class");
  if (cls) SetAttribute(L"class", Wide(cls.value()), TRUE);
  for (pugi::xml_attribute a : node->attributes()) {
    if (std::strcmp(a.name(), "class") == 0) continue;
    SetAttribute(Wide(a.name()), Wide(a.value()), TRUE);
  }
  // Inner text of the element is its window text.
  for (pugi::xml_node c : node->children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      SStringW t = Wide(c.value());
      t.Trim();
      // Inner text replaces a "text" attribute, since the attributes were read before. Blank
      // stretches between child elements are skipped, and of several texts the last one stays.
      if (!t.IsEmpty()) text_ = t;
    }
  }
  // Children come last, when this element's own attributes are already in place for them to look
  // up.
  CreateChildren(*node);
  return TRUE;
}

// ---- tree ---------------------------------------------------------------------------

SWindow* SWindow::GetRoot() const {
  const SWindow* w = this;
  while (w->parent_) w = w->parent_;
  return const_cast<SWindow*>(w);
}

SWindow* SWindow::GetChild(int index) const {
  return index >= 0 && index < static_cast<int>(children_.size()) ? children_[index] : nullptr;
}

SWindow* SWindow::GetWindow(int code) const {
  switch (code) {
    case GSW_FIRSTCHILD: return children_.empty() ? nullptr : children_.front();
    case GSW_LASTCHILD: return children_.empty() ? nullptr : children_.back();
    case GSW_PARENT: return parent_;
    case GSW_OWNER: return parent_;
    case GSW_PREVSIBLING:
    case GSW_NEXTSIBLING: {
      if (!parent_) return nullptr;
      // Siblings are found by a search through the parent's list, so the cost of a step grows with
      // the number of children.
      auto& v = parent_->children_;
      auto it = std::find(v.begin(), v.end(), this);
      if (it == v.end()) return nullptr;
      if (code == GSW_PREVSIBLING) return it == v.begin() ? nullptr : *(it - 1);
      ++it;
      return it == v.end() ? nullptr : *it;
    }
  }
  return nullptr;
}

// The direct children are checked before any subtree, so a direct match wins over a deeper one
// that comes earlier in the tree. A depth of 1 stops at the children, 2 at the grandchildren, and
// a negative depth has no limit. Elements waiting for deletion are skipped with their subtrees.
SWindow* SWindow::FindChildByName(const wchar_t* name, int depth) const {
  if (!name || !*name || depth == 0) return nullptr;
  for (SWindow* c : children_)
    if (!c->destroyPending_ && c->name_ == name) return c;
  for (SWindow* c : children_) {
    if (c->destroyPending_) continue;
    if (SWindow* f = c->FindChildByName(name, depth < 0 ? -1 : depth - 1)) return f;
  }
  return nullptr;
}

// Searches in the same order and with the same depth rule as FindChildByName.
SWindow* SWindow::FindChildByID(int id, int depth) const {
  if (depth == 0) return nullptr;
  for (SWindow* c : children_)
    if (!c->destroyPending_ && c->id_ == id) return c;
  for (SWindow* c : children_) {
    if (c->destroyPending_) continue;
    if (SWindow* f = c->FindChildByID(id, depth < 0 ? -1 : depth - 1)) return f;
  }
  return nullptr;
}

BOOL SWindow::CreateChildren(pugi::xml_node node) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app) return FALSE;
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    SWindow* w = app->CreateWindowByName(Wide(c.name()));
    if (!w) continue;  // an element that is no window (items, templates): the parent reads it
    // Linking before reading the XML gives the child its parent, and its host if there is one, by
    // the time its attributes are set. The order of the nodes becomes the order of the children,
    // which the layout relies on.
    LinkChild(w, children_.empty() ? nullptr : children_.back());
    w->InitFromXml(&c);
  }
  return TRUE;
}

SWindow* SWindow::CreateChildren(const wchar_t* xml) {
  if (!xml) return nullptr;
  // The wrapper gives the text one root, so several elements can be passed at once: "<a/><b/>"
  // adds two children and returns the second.
  std::string doc = "<children>" + vt::WideToUtf8(xml, std::wcslen(xml)) + "</children>";
  pugi::xml_document d;
  if (!d.load_buffer(doc.data(), doc.size(), pugi::parse_default, pugi::encoding_utf8)) return nullptr;
  // The count tells whether anything was added, as nodes that are no windows are skipped without
  // an error.
  size_t before = children_.size();
  CreateChildren(d.first_child());
  UpdateChildrenPosition();
  return children_.size() > before ? children_.back() : nullptr;
}

void SWindow::LinkChild(SWindow* child, SWindow* after) {
  if (!child) return;
  // The old parent lets go first. It may be this very element, and erasing from children_ after
  // the search below would make the iterator invalid.
  if (child->parent_) child->parent_->RemoveChild(child);
  // A null or unknown `after` puts the child at the end. From here on this element owns it and
  // deletes it in its destructor.
  auto it = after ? std::find(children_.begin(), children_.end(), after) : children_.end();
  if (it != children_.end()) ++it;
  children_.insert(it, child);
  child->parent_ = this;
  if (host_) child->AttachToHost(host_);
}

void SWindow::InsertChild(SWindow* child, SWindow* after) {
  LinkChild(child, after ? after : (children_.empty() ? nullptr : children_.back()));
  RequestRelayout();
  // RequestRelayout does nothing while the host is loading, and a parent's pass leaves out an
  // explicitly placed element, so the children are also placed directly.
  UpdateChildrenPosition();
}

void SWindow::AttachToHost(SHostWnd* host) {
  host_ = host;
  // A widget is made once, and only inside a parent's widget, which is why the walk goes from the
  // top down. An element that has one already just gets its host renewed.
  if (!impl_->widget && parent_ && parent_->impl_->widget) {
    auto* w = new SwndWidget(this, parent_->impl_->widget);
    impl_->widget = w;
    if (impl_->hasCursor) w->setCursor(impl_->cursor);
    if (!tip_.IsEmpty()) w->setToolTip(ToQ(tip_));
    // Changes to state and visibility made before this point had no widget to act on, so they are
    // carried over now. OnAttached runs once the widget is set up but before the children have
    // theirs.
    w->setEnabled(!(state_ & WndState_Disable));
    w->setVisible(visible_);
    OnAttached();
  }
  for (SWindow* c : children_) c->AttachToHost(host);
}

void SWindow::SetOwnerHost(SHostWnd* host) { host_ = host; }

// Unlinks without deleting: the caller owns the child afterwards.
BOOL SWindow::RemoveChild(SWindow* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return FALSE;
  children_.erase(it);
  child->parent_ = nullptr;
  if (child->impl_->widget) {
    // A widget without a parent is a top-level window, so it is hidden before it is cut loose.
    // Cutting it loose also keeps Qt from deleting it together with the old parent's widget.
    child->impl_->widget->hide();
    child->impl_->widget->setParent(nullptr);
  }
  return TRUE;
}

static void DetachFromHost(SWindow* w) {
  w->SetOwnerHost(nullptr);
  for (int i = 0; i < w->GetChildrenCount(); ++i) DetachFromHost(w->GetChild(i));
}

BOOL SWindow::DestroyChild(SWindow* child) {
  if (!RemoveChild(child)) return FALSE;
  child->destroyPending_ = true;
  // OnDestroy still finds the host, because the detaching comes after it; the parent is already
  // gone.
  child->OnDestroy();
  // Its events reach no host from now on: the host may go before it does.
  DetachFromHost(child);
  DeferDelete(child);
  return TRUE;
}

void SWindow::DestroyAllChildren() {
  // Works on a copy, as DestroyChild erases from children_ while the loop runs.
  auto kids = children_;
  for (SWindow* c : kids) DestroyChild(c);
}

BOOL SWindow::DestroyWindow() { return parent_ ? parent_->DestroyChild(this) : FALSE; }

// ---- state ------------------------------------------------------------------------

DWORD SWindow::ModifyState(DWORD add, DWORD remove, BOOL bUpdate) {
  DWORD old = state_;
  // Bits are removed before others are added, so a bit named in both ends up set. The event below
  // fires only on a real change and carries both values; the old state is returned either way.
  state_ = (state_ & ~remove) | add;
  if (old != state_) {
    OnStateChanged(old, state_);
    EventSwndStateChanged evt(this);
    evt.dwOldState = old;
    evt.dwNewState = state_;
    FireEvent(evt);
    if (bUpdate) Invalidate();
  }
  return old;
}

void SWindow::OnStateChanged(DWORD, DWORD) { Invalidate(); }

BOOL SWindow::IsVisible(BOOL bCheckParent) const {
  if (!visible_) return FALSE;
  if (bCheckParent && parent_) return parent_->IsVisible(TRUE);
  return TRUE;
}

void SWindow::SetVisible(BOOL bVisible, BOOL bUpdate) {
  bool v = bVisible != FALSE;
  // A call that changes nothing ends here and fires no event.
  if (v == visible_) return;
  visible_ = v;
  // The flag and the state bit must stay in step. The bit is written directly, so there is no
  // state event beside EVT_VISIBLECHANGED.
  if (v) state_ &= ~WndState_Invisible;
  else state_ |= WndState_Invisible;
  ApplyVisibility();
  OnShowWindow(bVisible);
  EventArgs evt(this, EVT_VISIBLECHANGED);
  FireEvent(evt);
  // The parent has to repaint the area that was covered or freed. No layout pass runs here; the
  // "show" attribute gets one through its S_OK.
  if (bUpdate && parent_) parent_->Invalidate();
}

void SWindow::ApplyVisibility() {
  // A root's widget is left alone, as it has no parent element to be shown in.
  if (impl_->widget && parent_) impl_->widget->setVisible(visible_);
}

BOOL SWindow::IsDisabled(BOOL bCheckParent) const {
  if (state_ & WndState_Disable) return TRUE;
  if (bCheckParent && parent_) return parent_->IsDisabled(TRUE);
  return FALSE;
}

void SWindow::EnableWindow(BOOL bEnable, BOOL bUpdate) {
  // Hover and push-down are dropped along with enabling, so a release that arrives after the
  // element was disabled mid-press does not count as a click in OnLButtonUp.
  if (bEnable) ModifyState(0, WndState_Disable, bUpdate);
  else ModifyState(WndState_Disable, WndState_Hover | WndState_PushDown, bUpdate);
  ApplyEnabled();
}

void SWindow::ApplyEnabled() {
  // Passes on this element's own flag only; Qt disables nested widgets by itself, just as
  // IsDisabled(TRUE) asks the ancestors.
  if (impl_->widget) impl_->widget->setEnabled(!(state_ & WndState_Disable));
}

void SWindow::SetCheck(BOOL bCheck) {
  if (bCheck) ModifyState(WndState_Check, 0, TRUE);
  else ModifyState(0, WndState_Check, TRUE);
}

void SWindow::SetFocus() {
  // When the element hosts an editor widget, that one takes the focus; IsFocused makes the same
  // choice.
  QWidget* w = impl_->editor ? impl_->editor.data() : impl_->widget.data();
  if (w) w->setFocus(Qt::OtherFocusReason);
}

BOOL SWindow::IsFocused() const {
  QWidget* w = impl_->editor ? impl_->editor.data() : impl_->widget.data();
  return w && w->hasFocus();
}

// ---- text -----------------------------------------------------------------------------

void SWindow::SetWindowTextW(const wchar_t* text) {
  text_ = text ? text : L"";
  RequestRelayout();
  Invalidate();
}

SStringT SWindow::GetWindowText(BOOL bRawText) const {
  if (bRawText) return text_;
  SApplication* app = SApplication::getSingletonPtr();
  return app ? app->tr(text_) : text_;
}

void SWindow::OnLanguageChanged() {
  // Tooltips are handed to Qt as finished text and must be translated again. The window text is
  // translated whenever it is painted, so a repaint is enough for it.
  if (impl_->widget && !tip_.IsEmpty()) impl_->widget->setToolTip(ToQ(SApplication::getSingleton().tr(tip_)));
  Invalidate();
}

// ---- geometry and layout ------------------------------------------------------------

CRect SWindow::GetClientRect() const { return rect_; }

void SWindow::GetTextRect(LPRECT rc) {
  CRect r = GetClientRect();
  r.DeflateRect(padding_.left, padding_.top, padding_.right, padding_.bottom);
  *rc = r;
}

static SStringW EffectiveFont(const SWindow* w) {
  // The nearest element with a font of its own decides, beginning with this one, so a font set on
  // a container holds for the elements below it.
  for (; w; w = w->GetParent())
    if (!w->GetFontDesc().IsEmpty()) return w->GetFontDesc();
  return SStringW();
}

COLORREF SWindow::GetTextColor() const {
  for (const SWindow* w = this; w; w = w->parent_)
    if (w->hasTextColor_) return w->colorText_;
  return colorText_;
}

// `wid` is the width already fixed by the layout, or not positive if unknown; it matters for
// wrapped text alone. The result includes the padding.
SIZE SWindow::GetDesiredSize(int wid, int) {
  SIZE sz{0, 0};
  SStringW t = GetWindowText();
  // Font metrics need a running Qt application; without one the text counts as having no size.
  if (!t.IsEmpty() && QCoreApplication::instance()) {
    QFontMetrics fm(FontFromDesc(EffectiveFont(this)));
    if (textAlign_ & DT_WORDBREAK) {
      // Wrapping happens inside the padding: a width of 200 with 10 on both sides leaves 180 for
      // the text, and never less than 1. With no known width, 400 is used.
      int room = wid > 0 ? std::max(1, wid - static_cast<int>(padding_.left + padding_.right)) : 400;
      QRect b = fm.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, ToQ(t));
      sz.cx = b.width();
      sz.cy = b.height();
    } else {
      sz.cx = fm.horizontalAdvance(ToQ(t)) + 1;
      sz.cy = fm.height();
    }
  }
  if (skin_) {
    SIZE s = skin_->GetSkinSize();
    // The skin sets a lower limit for the content, before the padding is added.
    sz.cx = std::max(sz.cx, s.cx);
    sz.cy = std::max(sz.cy, s.cy);
  }
  sz.cx += padding_.left + padding_.right;
  sz.cy += padding_.top + padding_.bottom;
  return sz;
}

// The layout engine: see platform/soui/README.md for the rules.
struct LayoutEngine {
  // One coordinate: "n" from the start, "-n" from the end, "|n" from the
  // centre, "[n" after the previous sibling, "]n" at the previous sibling's
  // start, "n%" a share of the size; for end coordinates "@n" is a size.
  static bool Coord(const std::wstring& s, int start, int end, int prevStart, int prevEnd, int self, bool isEnd,
                    int& out) {
    // With start 100 and end 300: "-20" gives 280, "25%" gives 150, "-25%" gives 250 and "|-10"
    // gives 190. An empty coordinate gives the start, also when it stands for an end.
    if (s.empty()) { out = start; return true; }
    wchar_t c = s[0];
    // Skipping the prefix lets the number behind it have its own sign, as in "|-10" or "[-5",
    // which overlaps the previous sibling by 5.
    const wchar_t* num = s.c_str() + ((c == L'-' || c == L'|' || c == L'[' || c == L']' || c == L'@') ? 1 : 0);
    double v = wcstod(num, nullptr);
    bool pct = !s.empty() && s.back() == L'%';
    int size = end - start;
    int n = static_cast<int>(pct ? size * v / 100.0 : v);
    switch (c) {
      case L'-': out = end - n; return true;
      case L'|': out = start + size / 2 + (pct ? n : static_cast<int>(v)); return true;
      case L'[': out = prevEnd + n; return true;
      case L']': out = prevStart + n; return true;
      case L'@':
        if (!isEnd) { out = start + n; return true; }
        // `self` is the start already worked out: with x1 at 120, "@80" ends at 200. This is why
        // starts must be computed before ends.
        out = self + n;
        return true;
      default: out = start + n; return true;
    }
  }

  // A size from "width"/"height": "" or "-1" the wanted size, "full" what is
  // left of the parent, "n%" a share of the parent, "n" pixels.
  static int Size(const std::wstring& spec, int avail, int parentSize, int desired) {
    // With 150 left of a parent of 200, "full" gives 150 and "50%" gives 100. Fractions of a pixel
    // are cut off.
    if (spec.empty() || spec == L"-1" || spec == L"content" || spec == L"wrap") return desired;
    if (spec == L"full" || spec == L"-2") return std::max(0, avail);
    if (spec.back() == L'%') return static_cast<int>(parentSize * wcstod(spec.c_str(), nullptr) / 100.0);
    return static_cast<int>(wcstol(spec.c_str(), nullptr, 10));
  }

  static CRect Place(SWindow* w, const CRect& box, const CRect& prev) {
    auto& lp = w->layout_;
    const auto& p = lp.pos;
    // Four coordinates fix the rectangle completely, so the measuring is saved.
    bool needDesired = p.size() < 4;
    SIZE d{0, 0};
    // A width the layout fixes already lets wrapped text say its height.
    int knownWidth = -1;
    if (p.size() >= 3) {
      int a, b;
      Coord(p[0], box.left, box.right, prev.left, prev.right, 0, false, a);
      Coord(p[2], box.left, box.right, prev.left, prev.right, a, true, b);
      knownWidth = b - a;
    } else if (!lp.width.empty() && lp.width != L"-1" && lp.width != L"content" && lp.width != L"wrap") {
      // The specs that ask for the wanted size were excluded above, so the 0 passed for it is
      // never used.
      knownWidth = Size(lp.width, box.Width(), box.Width(), 0);
    }
    if (needDesired) d = w->GetDesiredSize(knownWidth, -1);
    int x1, y1, x2, y2;
    if (p.empty()) {
      x1 = box.left;
      y1 = box.top;
      // Without "pos", an empty width or height fills the box; with "pos", an empty spec further
      // down means the wanted size instead.
      x2 = lp.width.empty() ? box.right : x1 + Size(lp.width, box.right - x1, box.Width(), d.cx);
      y2 = lp.height.empty() ? box.bottom : y1 + Size(lp.height, box.bottom - y1, box.Height(), d.cy);
    } else {
      Coord(p[0], box.left, box.right, prev.left, prev.right, 0, false, x1);
      Coord(p.size() > 1 ? p[1] : L"", box.top, box.bottom, prev.top, prev.bottom, 0, false, y1);
      if (p.size() >= 3) Coord(p[2], box.left, box.right, prev.left, prev.right, x1, true, x2);
      else x2 = x1 + Size(lp.width, box.right - x1, box.Width(), d.cx);
      if (p.size() >= 4) Coord(p[3], box.top, box.bottom, prev.top, prev.bottom, y1, true, y2);
      else y2 = y1 + Size(lp.height, box.bottom - y1, box.Height(), d.cy);
    }
    // An end before its start gives an empty rectangle rather than a negative size.
    int wdt = std::max(0, x2 - x1), hgt = std::max(0, y2 - y1);
    // Offsets are shares of the element's own size. In a box from 0 to 400, "|0" puts a 100 wide
    // element at 200, and an offset of -0.5 moves it to 150, which centres it.
    x1 += static_cast<int>(lp.offsetX * wdt);
    y1 += static_cast<int>(lp.offsetY * hgt);
    return CRect(x1, y1, x1 + wdt, y1 + hgt);
  }

  // Takes two passes: the first adds up what the children need and their weights, the second hands
  // out the rest and places them in order.
  static void Box(SWindow* parent, const CRect& box, bool vertical) {
    auto& kids = parent->children_;
    int gap = parent->layout_.interval;
    int mainAvail = vertical ? box.Height() : box.Width();
    int fixed = 0, weights = 0, count = 0;
    std::vector<SIZE> want(kids.size());
    for (size_t i = 0; i < kids.size(); ++i) {
      SWindow* c = kids[i];
      // Hidden children take neither room nor a gap. The second pass must skip the same ones, or
      // the sums would not match.
      if (!c->visible_) continue;
      ++count;
      want[i] = c->GetDesiredSize(-1, -1);
      const std::wstring& spec = vertical ? c->layout_.height : c->layout_.width;
      // A "full" child without a weight counts as weight 1. Children with a weight ignore their
      // own size along the main direction.
      if (c->layout_.weight > 0 || spec == L"full") weights += std::max(1, c->layout_.weight);
      else fixed += Size(spec, mainAvail, mainAvail, vertical ? want[i].cy : want[i].cx);
    }
    fixed += gap * std::max(0, count - 1);
    int rest = std::max(0, mainAvail - fixed);
    int at = vertical ? box.top : box.left;
    for (size_t i = 0; i < kids.size(); ++i) {
      SWindow* c = kids[i];
      if (!c->visible_) continue;
      const std::wstring& mainSpec = vertical ? c->layout_.height : c->layout_.width;
      const std::wstring& crossSpec = vertical ? c->layout_.width : c->layout_.height;
      int len;
      // Example: 300 to share, gaps of 10, one child of 80 and two of weight 1 and 2. Fixed is 80
      // + 20 = 100, the rest is 200, and the two get 66 and 133; the division drops the last
      // pixel.
      if (c->layout_.weight > 0 || mainSpec == L"full")
        len = weights ? rest * std::max(1, c->layout_.weight) / weights : 0;
      else
        len = Size(mainSpec, mainAvail, mainAvail, vertical ? want[i].cy : want[i].cx);
      int crossAvail = vertical ? box.Width() : box.Height();
      // An empty spec fills the box across the main direction, while along it the same spec means
      // the wanted size.
      int cross = crossSpec.empty() ? crossAvail : Size(crossSpec, crossAvail, crossAvail, vertical ? want[i].cx : want[i].cy);
      int crossAt = (vertical ? box.left : box.top);
      if (c->layout_.gravity == L"center" || parent->layout_.gravity == L"center") crossAt += (crossAvail - cross) / 2;
      CRect rc = vertical ? CRect(crossAt, at, crossAt + cross, at + len) : CRect(at, crossAt, at + len, crossAt + cross);
      c->OnRelayout(rc);
      at += len + gap;
    }
  }
};

void SWindow::UpdateChildrenPosition() {
  if (children_.empty()) return;
  CRect box = GetClientRect();
  box.DeflateRect(padding_.left, padding_.top, padding_.right, padding_.bottom);
  // The box layouts do not look at "pos" or at explicit placement; those count in the loop below
  // only.
  if (layout_.layout == L"vbox" || layout_.layout == L"hbox") {
    LayoutEngine::Box(this, box, layout_.layout == L"vbox");
    return;
  }
  // The first child has no previous sibling, so an empty rectangle at the top left corner stands
  // in: "[0" then means the start of the box.
  CRect prev(box.left, box.top, box.left, box.top);
  for (SWindow* c : children_) {
    // A child placed by Move keeps its rectangle but still serves as the previous sibling for the
    // next one.
    if (!c->impl_->explicitPlace) c->OnRelayout(LayoutEngine::Place(c, box, prev));
    prev = c->rect_;
  }
}

void SWindow::RequestRelayout() {
  if (host_ && host_->HostImpl() && host_->HostImpl()->loading) return;  // one pass at the end
  // The parent does the pass because a change here can shift the siblings. It goes up a single
  // level; the grandparents are not measured again.
  if (parent_) parent_->UpdateChildrenPosition();
  else UpdateChildrenPosition();
}

BOOL SWindow::OnRelayout(const CRect& rc) {
  bool changed = rc != rect_;
  rect_ = rc;
  if (impl_->widget && parent_) {
    CRect pr = parent_->rect_;
    // Qt wants positions relative to the parent widget: a child at 130 in a parent at 100 is set
    // to 30.
    impl_->widget->setGeometry(rc.left - pr.left, rc.top - pr.top, rc.Width(), rc.Height());
  }
  // Children are placed again even if this rectangle stayed the same, since their own specs or
  // texts may have changed. When it moved they must follow, as their rectangles are in host
  // coordinates.
  UpdateChildrenPosition();
  return changed ? TRUE : FALSE;
}

void SWindow::Move(LPCRECT rc) {
  if (!rc) return;
  // From now on the parent's "pos" layout leaves this element alone, until a new "pos" attribute
  // clears the flag.
  impl_->explicitPlace = true;
  OnRelayout(CRect(*rc));
}

void SWindow::Move(int x, int y, int cx, int cy) {
  // A negative width or height keeps the current one, so Move(10, 20, -1, -1) only shifts the
  // element.
  CRect r(x, y, x + (cx < 0 ? rect_.Width() : cx), y + (cy < 0 ? rect_.Height() : cy));
  Move(&r);
}

void SWindow::Invalidate() {
  // Asks for a paint on a later turn of the event loop, and Qt merges several requests; Update
  // paints before it returns.
  if (impl_->widget) impl_->widget->update();
}

void SWindow::InvalidateRect(LPCRECT rc) {
  if (!impl_->widget || !rc) return;
  // The rectangle comes in host coordinates and is shifted to the widget's own.
  impl_->widget->update(QRect(rc->left - rect_.left, rc->top - rect_.top, rc->right - rc->left, rc->bottom - rc->top));
}

void SWindow::Update() {
  if (impl_->widget) impl_->widget->repaint();
}

void SWindow::SetSkin(ISkinObj* skin) {
  skin_ = skin;
  Invalidate();
}

// ---- painting ------------------------------------------------------------------------

void SWindow::PaintBackground(IRenderTarget* rt) {
  // The colour goes under the skin, so a skin with transparent parts shows it through.
  if (hasBkgnd_) rt->FillSolidRect(&rect_, colorBkgnd_);
  if (skin_) skin_->DrawByState(rt, &rect_, state_);
}

void SWindow::DrawText(IRenderTarget* rt, const wchar_t* text, int len, LPRECT rc, UINT format) {
  rt->DrawText(text, len, rc, format);
}

void SWindow::PaintCaption(IRenderTarget* rt) {
  SStringW t = GetWindowText();
  if (t.IsEmpty()) return;
  rt->SetFont(EffectiveFont(this));
  // An element inside a disabled parent is drawn as disabled too. The normal colour may come from
  // an ancestor.
  rt->SetTextColor(IsDisabled(TRUE) ? colorTextDisabled_ : GetTextColor());
  CRect rc;
  GetTextRect(&rc);
  DrawText(rt, t.GetString(), t.GetLength(), &rc, textAlign_ | DT_END_ELLIPSIS);
}

void SWindow::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt);
  PaintCaption(rt);
}

// ---- mouse --------------------------------------------------------------------------------

void SWindow::OnLButtonDown(UINT, CPoint) {
  ModifyState(WndState_PushDown, 0, TRUE);
  if (focusable_) SetFocus();
}

void SWindow::OnLButtonUp(UINT, CPoint pt) {
  // A release counts only after a press on this element that was not cancelled in between.
  if (!(state_ & WndState_PushDown)) return;
  ModifyState(0, WndState_PushDown, TRUE);
  // Qt sends the release to the widget that was pressed even if the pointer has left it, so
  // dragging out before letting go cancels the click. The pushed state is already cleared when
  // OnClick runs.
  if (rect_.PtInRect(pt)) OnClick();
}

// Qt sends a double click in place of the second press, so treating it as a press lets the second
// release make a click too.
void SWindow::OnLButtonDbClick(UINT flags, CPoint pt) { OnLButtonDown(flags, pt); }

void SWindow::OnRButtonDown(UINT, CPoint) {}

void SWindow::OnMouseHover(UINT, CPoint) { ModifyState(WndState_Hover, 0, TRUE); }

void SWindow::OnMouseLeave() { ModifyState(0, WndState_Hover, TRUE); }

// ---- events and messages ---------------------------------------------------------------

BOOL SWindow::FireEvent(EventArgs& evt) {
  // A sender set beforehand is kept, so an event passed on still names its source.
  if (!evt.sender) evt.sender = this;
  // The element's own subscribers come first, then the parents from the nearest up, then the host.
  // A parent whose RelayChildEvent returns true ends the trip before the host, and clearing
  // bubbleUp stops it at the next step.
  events_.FireEvent(evt);
  for (SWindow* p = parent_; p && evt.bubbleUp; p = p->parent_)
    if (p->RelayChildEvent(evt)) return evt.handled > 0;
  if (evt.bubbleUp && host_) DispatchHostEvent(host_, evt);
  return evt.handled > 0;
}

BOOL SWindow::FireCommand() {
  EventCmd evt(this);
  return FireEvent(evt);
}

BOOL SWindow::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // Unpacked for every message, though the point means something for the mouse and context menu
  // messages alone.
  CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  lResult = 0;
  switch (uMsg) {
    case WM_PAINT: OnPaint(reinterpret_cast<IRenderTarget*>(wParam)); return TRUE;
    case WM_LBUTTONDOWN: OnLButtonDown(static_cast<UINT>(wParam), pt); return TRUE;
    case WM_LBUTTONUP: OnLButtonUp(static_cast<UINT>(wParam), pt); return TRUE;
    case WM_LBUTTONDBLCLK: OnLButtonDbClick(static_cast<UINT>(wParam), pt); return TRUE;
    case WM_RBUTTONDOWN: OnRButtonDown(static_cast<UINT>(wParam), pt); return TRUE;
    case WM_MOUSEMOVE: OnMouseMove(static_cast<UINT>(wParam), pt); return TRUE;
    case WM_MOUSEHOVER: OnMouseHover(static_cast<UINT>(wParam), pt); return TRUE;
    case WM_MOUSELEAVE: OnMouseLeave(); return TRUE;
    case WM_CONTEXTMENU: {
      EventCtxMenu evt(this);
      evt.pt = pt;
      FireEvent(evt);
      return TRUE;
    }
    case UM_SETLANGUAGE: OnLanguageChanged(); return TRUE;
  }
  // Keys and timer messages have no case here. A key therefore counts as unhandled and travels up
  // the widgets, and a class that starts a timer has to override this method to notice it.
  return FALSE;
}

LRESULT SWindow::SSendMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL* pbHandled) {
  LRESULT r = 0;
  BOOL h = ProcessSwndMessage(msg, wp, lp, r);
  if (pbHandled) *pbHandled = h;
  return r;
}

void SWindow::SDispatchMessage(UINT msg, WPARAM wp, LPARAM lp) {
  SSendMessage(msg, wp, lp);
  // A handler may add or remove children, so the loop runs over a copy. Children destroyed on the
  // way stay allocated until the event loop comes round, as long as a Qt application exists.
  auto kids = children_;
  for (SWindow* c : kids) c->SDispatchMessage(msg, wp, lp);
}

BOOL SWindow::SetTimer(char id, UINT elapse) {
  if (!QCoreApplication::instance()) return FALSE;
  // There is one timer per id: a second call with the same id restarts it with the new interval.
  // It repeats until KillTimer or the destructor deletes it.
  QTimer*& t = impl_->timers[id];
  if (!t) {
    t = new QTimer();
    QObject::connect(t, &QTimer::timeout, [this, id] { SSendMessage(WM_TIMER, static_cast<WPARAM>(id)); });
  }
  t->start(static_cast<int>(elapse));
  return TRUE;
}

void SWindow::KillTimer(char id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  delete it->second;
  impl_->timers.erase(it);
}

SHostWnd* SWindow::GetHostWnd() const { return host_; }

HWND SWindow::GetHostHwnd() const { return host_ ? host_->m_hWnd : nullptr; }

// ---- deferred deletion -----------------------------------------------------------------

// Elements destroyed while their own handler may run wait here until the
// event loop comes round (or the application goes).
static std::vector<SWindow*> g_deferred;

void FlushDeferredDeletes() {
  // Destructors may put further elements in the list. Moving it out first keeps the inner loop's
  // vector unchanged, and the outer loop picks up the newcomers.
  while (!g_deferred.empty()) {
    auto list = std::move(g_deferred);
    g_deferred.clear();
    for (SWindow* w : list) delete w;
  }
}

void DeferDelete(SWindow* w) {
  if (!w) return;
  // Without an application there is no event loop to wait for, so the element is deleted at once.
  if (!QCoreApplication::instance()) {
    delete w;
    return;
  }
  // Only the first element of a batch starts the timer, and the later ones share its flush; the
  // test must therefore come before the push.
  if (g_deferred.empty()) QTimer::singleShot(0, QCoreApplication::instance(), [] { FlushDeferredDeletes(); });
  g_deferred.push_back(w);
}

}  // namespace SOUI
