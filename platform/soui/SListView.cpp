// The scrolling panel, the tile locator, list views and the header.
#include "SListView.h"

#include <QEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>

#include "SApplication.h"
#include "SQt_p.h"

namespace SOUI {

// ---- the scrolling panel --------------------------------------------------------

// The Qt scroll bar of a panel and the wheel of its widget.
struct PanelPrivate : QObject {
  explicit PanelPrivate(SPanel* p) : panel(p) {}
  // Turns a Qt wheel event on the panel's widget into WM_MOUSEWHEEL for the panel. The event's
  // position is relative to the widget, so the panel's window origin is added to it.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Wheel) {
      auto* we = static_cast<QWheelEvent*>(e);
      int delta = we->angleDelta().y();
      if (delta != 0) {
        CRect rc = panel->GetWindowRect();
        QPointF at = we->position();
        // The delta travels as a signed 16-bit value in the high word. ProcessSwndMessage casts it
        // back to short, which keeps the sign and so the direction.
        panel->SSendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<short>(delta)),
                            MAKELPARAM(static_cast<int>(at.x()) + rc.left, static_cast<int>(at.y()) + rc.top));
      }
      // A wheel event stops here even when its vertical delta is 0, so the widget itself never
      // handles one.
      return true;
    }
    return QObject::eventFilter(o, e);
  }
  SPanel* panel;
  // The bar is a Qt child of the panel's widget and may be deleted along with it. The QPointer
  // then reads null, so the destructor does not delete it a second time.
  QPointer<QScrollBar> bar;
};

SPanel::SPanel() : p_(std::make_unique<PanelPrivate>(this)) { Impl()->clickable = true; }

SPanel::~SPanel() {
  if (p_->bar) delete p_->bar.data();
}

// wcstol reads the leading number, so "12dp" gives 12 and text without a number gives 0. Negative
// widths become 0.
HRESULT SPanel::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"sbWid") == 0) {
    barWidth_ = std::max(0, static_cast<int>(wcstol(value.GetString(), nullptr, 10)));
    return S_OK;
  }
  return SWindow::SetAttribute(name, value, bLoading);
}

// Needs the native widget. The check on the bar makes a repeated call do nothing, so there is one
// filter and one bar for each panel.
void SPanel::OnAttached() {
  QWidget* w = Impl()->widget;
  if (!w || p_->bar) return;
  w->installEventFilter(p_.get());
  auto* bar = new QScrollBar(Qt::Vertical, w);
  p_->bar = bar;
  // Reacts to the user moving the bar. SyncBar blocks the bar's signals while it writes to it, so
  // a scroll started in code does not come back through here.
  QObject::connect(bar, &QScrollBar::valueChanged, [this](int v) {
    if (v != pos_) OnScroll(TRUE, SB_THUMBPOSITION, v);
  });
  SyncBar();
}

// The area left for content: below the top inset and, when the bar shows, left of it. A panel
// shorter than its inset gets an empty area, not a negative height.
CRect SPanel::GetViewRect() const {
  CRect rc = rect_;
  rc.top += topInset_;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  if (HasScrollBar()) rc.right -= barWidth_;
  return rc;
}

BOOL SPanel::HasScrollBar() const { return content_ > rect_.Height() - topInset_; }

// Brings the bar in line with content_, pos_ and the panel's size. With content 500 and page 200
// the range is 0 to 300, the last position that still fills the page.
void SPanel::SyncBar() {
  QScrollBar* bar = p_->bar;
  if (!bar) return;
  int page = std::max(0, rect_.Height() - topInset_);
  // setRange may clamp the old value and emit valueChanged before setValue has run, which would
  // scroll the panel to a stale position.
  QSignalBlocker block(bar);
  bar->setRange(0, std::max(0, content_ - page));
  bar->setPageStep(page);
  bar->setSingleStep(std::max(1, GetScrollLineSize(TRUE)));
  bar->setValue(pos_);
  // Coordinates are relative to the parent widget, so rect_.left and rect_.top are left out.
  bar->setGeometry(rect_.Width() - barWidth_, topInset_, barWidth_, page);
  bar->setVisible(HasScrollBar());
  bar->raise();
}

// Pulls pos_ back when the content shrinks, but does not call OnScrollChanged. A caller that shows
// rows has to refresh them afterwards, as SListView::OnViewSizeChanged does.
void SPanel::SetContentHeight(int height) {
  content_ = std::max(0, height);
  int maxPos = std::max(0, content_ - (rect_.Height() - topInset_));
  if (pos_ > maxPos) pos_ = maxPos;
  SyncBar();
}

// Also returns FALSE when the clamped position equals the current one.
BOOL SPanel::SetScrollPos(BOOL bVertical, int nNewPos, BOOL bRedraw) {
  if (!bVertical) return FALSE;
  return OnScroll(TRUE, SB_THUMBPOSITION, nNewPos);
}

// Bar, wheel, keyboard and SetScrollPos all change the position through here. pos_ is stored
// before SyncBar and OnScrollChanged run, because both work from the new value.
BOOL SPanel::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
  if (!bVertical) return FALSE;
  int page = std::max(0, rect_.Height() - topInset_);
  int line = std::max(1, GetScrollLineSize(TRUE));
  int maxPos = std::max(0, content_ - page);
  int np = pos_;
  switch (uCode) {
    case SB_LINEUP: np -= line; break;
    case SB_LINEDOWN: np += line; break;
    case SB_PAGEUP: np -= page; break;
    case SB_PAGEDOWN: np += page; break;
    case SB_TOP: np = 0; break;
    case SB_BOTTOM: np = maxPos; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: np = nPos; break;
    default: return FALSE;
  }
  np = std::clamp(np, 0, maxPos);
  if (np == pos_) return FALSE;
  pos_ = np;
  SyncBar();
  OnScrollChanged();
  return TRUE;
}

BOOL SPanel::OnRelayout(const CRect& rc) {
  // The old rectangle is copied before the base class lays the panel out, as the size comparison
  // below needs the earlier value.
  CRect old = rect_;
  BOOL r = SWindow::OnRelayout(rc);
  if (old.Width() != rc.Width() || old.Height() != rc.Height()) {
    // The same content height is passed again because the page has changed: this clamps pos_ to
    // the new maximum before the view is told about its size.
    SetContentHeight(content_);
    OnViewSizeChanged();
  }
  SyncBar();
  return r;
}

BOOL SPanel::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_MOUSEWHEEL) {
    short delta = static_cast<short>(HIWORD(wParam));
    // Three lines for each full notch of 120: a delta of 240 gives 6 steps. A smaller delta such
    // as 60 still gives 3, since the notch count is at least 1.
    int steps = std::max(1, std::abs(delta) / 120) * 3;
    for (int i = 0; i < steps; ++i) OnScroll(TRUE, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    lResult = 0;
    return TRUE;
  }
  return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

// ---- the tile locator --------------------------------------------------------------

STileViewItemLocator::STileViewItemLocator(int nItemHei, int nItemWid, int nMarginSize)
    : itemHei_(std::max(1, nItemHei)), itemWid_(std::max(1, nItemWid)), margin_(std::max(0, nMarginSize)) {}

// Counts tiles that each take their width plus one margin, after the leading margin. Width 310,
// margin 10 and tile width 90 give 300 / 100 = 3. The result is at least 1, so the other methods
// can divide by it.
int STileViewItemLocator::GetCountInRow() const {
  return std::max(1, (width_ - margin_) / (itemWid_ + margin_));
}

int STileViewItemLocator::GetTotalHeight() {
  int n = Count();
  if (n <= 0) return 0;
  // Rounds up, so a partly filled last row counts: 7 tiles at 3 per row give (7 + 2) / 3 = 3 rows.
  int rows = (n + GetCountInRow() - 1) / GetCountInRow();
  return rows * GetItemLineHeight() + margin_;
}

// Content coordinates. With 3 per row, margin 10 and tile width 90, tile 4 is in column 1 at x =
// 10 + 100 = 110. The y value has no top margin; STileView::ItemRect adds it.
CRect STileViewItemLocator::GetItemRect(int iItem) {
  int per = GetCountInRow();
  int col = iItem % per;
  int x = margin_ + col * (itemWid_ + margin_);
  int y = Item2Position(iItem);
  return CRect(x, y, x + itemWid_, y + itemHei_);
}

int STileViewItemLocator::Item2Position(int iItem) { return (iItem / GetCountInRow()) * GetItemLineHeight(); }

// Returns the first tile of the row at this height, not the tile under a point. With a line height
// of 100 and 3 per row, position 250 gives tile 6, or -1 when there are only 6 tiles.
int STileViewItemLocator::Position2Item(int position) {
  if (position < 0) return -1;
  int n = Count();
  int first = (position / GetItemLineHeight()) * GetCountInRow();
  return first < n ? first : -1;
}

BOOL STileViewItemLocator::IsLastInRow(int iItem) {
  return (iItem % GetCountInRow()) == GetCountInRow() - 1 || iItem == Count() - 1;
}

// A tile in the first row returns itself, so the caller can take an unchanged index as "no move".
int STileViewItemLocator::GetUpItem(int iItem) {
  int up = iItem - GetCountInRow();
  return up >= 0 ? up : iItem;
}

// With 8 tiles at 3 per row, tile 5 has nothing below it (5 + 3 = 8), but the last row starts at
// 6, so the result is 7. Tile 7 is already in the last row and stays.
int STileViewItemLocator::GetDownItem(int iItem) {
  int down = iItem + GetCountInRow();
  int n = Count();
  if (down < n) return down;
  // The last row may be short: go to its last tile when below is empty.
  int lastRowFirst = ((n - 1) / GetCountInRow()) * GetCountInRow();
  return iItem < lastRowFirst ? n - 1 : iItem;
}

// ---- the list view --------------------------------------------------------------------

namespace {
// Passes the adapter's notices on to the list. The observer is held by reference and may outlive
// the view, so view_ is a plain pointer that the view's destructor clears.
class ListObserver : public SLvDataSetObserverBase {
 public:
  explicit ListObserver(SListView* v) : view_(v) {}
  void onChanged() override { if (view_) view_->onDataSetChanged(); }
  void onInvalidated() override { if (view_) view_->onDataSetInvalidated(); }
  void onItemChanged(int i) override { if (view_) view_->onItemDataChanged(i); }
  SListView* view_;
};
}  // namespace

SListView::SListView() {
  focusable_ = TRUE;
  observer_.Attach(new ListObserver(this));
}

SListView::~SListView() {
  // Cleared before unregistering, so that a notice arriving from here on is dropped and does not
  // reach a half-destroyed view.
  static_cast<ListObserver*>(observer_.operator->())->view_ = nullptr;
  if (adapter_) adapter_->unregisterDataSetObserver(observer_);
}

// Setting adapter_ to null keeps the destructor from unregistering again and makes later calls to
// UpdateVisibleItems return at once.
void SListView::OnDestroy() {
  if (adapter_) adapter_->unregisterDataSetObserver(observer_);
  adapter_ = nullptr;
}

HRESULT SListView::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"itemHeight") == 0) {
    // At least 1, because FirstItemAt divides by it.
    itemHeight_ = std::max(1, static_cast<int>(wcstol(value.GetString(), nullptr, 10)));
    return S_OK;
  }
  if (name.CompareNoCase(L"itemSkin") == 0) {
    // The skin is set on a panel when UpdateVisibleItems creates it, so panels that already exist
    // keep the skin they have.
    itemSkin_ = GETSKIN(value.GetString(), 100);
    return S_FALSE;
  }
  return SPanel::SetAttribute(name, value, bLoading);
}

// Keeps a private copy of the template, so rows can be built after the layout document is gone. In
// tpl_ the first child is the template element, and that element's first child is the row passed
// to getView.
BOOL SListView::InitFromXml(pugi::xml_node* node) {
  if (node) {
    pugi::xml_node t = node->child("template");
    if (t) {
      tpl_.reset();
      tpl_.append_copy(t);
      pugi::xml_node copy = tpl_.first_child();
      if (auto h = copy.attribute("itemHeight")) itemHeight_ = std::max(1, h.as_int(30));
    }
  }
  return SPanel::InitFromXml(node);
}

// Old panels go first, since the previous adapter filled them. The selection and the position are
// reset without selection events. InitByTemplate runs before any view is requested. A null adapter
// leaves an empty list with content height 0.
BOOL SListView::SetAdapter(ILvAdapter* adapter) {
  if (adapter_) adapter_->unregisterDataSetObserver(observer_);
  ReleasePanels();
  adapter_ = adapter;
  sel_ = -1;
  pos_ = 0;
  if (adapter_) {
    adapter_->InitByTemplate(tpl_.first_child().first_child());
    adapter_->registerDataSetObserver(observer_);
    // One pool for each view type, and at least one, so that a clamped type is a valid index.
    pools_.assign(std::max(1, adapter_->getViewTypeCount()), {});
  }
  onDataSetChanged();
  return TRUE;
}

// Destroys the panels on screen and those waiting in the pools; both kinds are children of the
// list. The emptied pools_ is set up again by SetAdapter or by the next UpdateVisibleItems.
void SListView::ReleasePanels() {
  for (Visible& v : visible_) DestroyChild(v.panel);
  for (auto& pool : pools_)
    for (SItemPanel* p : pool) DestroyChild(p);
  visible_.clear();
  pools_.clear();
  firstVisible_ = -1;
}

// Window coordinates. With the view's top at 100, row height 30 and pos_ 45, row 3 starts at 100 +
// 90 - 45 = 145.
CRect SListView::ItemRect(int i) const {
  CRect view = GetViewRect();
  int top = view.top + i * itemHeight_ - pos_;
  return CRect(view.left, top, view.right, top + itemHeight_);
}

int SListView::ContentHeight() const { return adapter_ ? adapter_->getCount() * itemHeight_ : 0; }

// Takes a content position, not a window one. At y = 45 with row height 30 the result is row 1,
// which is then cut off at the top. Past the last row it is -1.
int SListView::FirstItemAt(int y) const {
  int n = adapter_ ? adapter_->getCount() : 0;
  int i = y / itemHeight_;
  return i < n ? i : -1;
}

// Replaces just the hover, pushed and checked bits: those missing from `state` are removed, and
// other state bits of the panel stay as they are.
void SListView::SetPanelState(SItemPanel* p, DWORD state) {
  p->ModifyState(state, (WndState_Hover | WndState_PushDown | WndState_Check) & ~state, FALSE);
}

// Rebuilds the set of row panels for the current position. Panels that leave the screen go to a
// pool by view type, and incoming rows take one from there before a new one is made, so the number
// of panels follows the rows on screen, not the item count. updating_ stops a nested call, for
// example out of getView, from changing the lists in mid-pass.
void SListView::UpdateVisibleItems() {
  if (!adapter_ || updating_) return;
  updating_ = true;
  std::vector<Visible> old = std::move(visible_);
  visible_.clear();
  std::vector<bool> taken(old.size(), false);
  CRect view = GetViewRect();
  int count = adapter_->getCount();
  // In a tile view this is the first tile of a row. Tiles in one row share the same top, so the
  // loop that finds `end` takes whole rows.
  int first = count > 0 ? FirstItemAt(pos_) : -1;
  pugi::xml_node rowTpl = tpl_.first_child().first_child();
  if (pools_.empty()) pools_.assign(std::max(1, adapter_->getViewTypeCount()), {});
  // The rows that will be on screen: [first, end).
  int end = first;
  while (end >= 0 && end < count && ItemRect(end).top < view.bottom) ++end;
  // Panels of rows that leave go to the pools first, so that the rows coming
  // in reuse them.
  for (size_t k = 0; k < old.size(); ++k) {
    // With no items both first and end are -1, so every old panel goes to its pool.
    int row = old[k].row;
    if (row >= first && row < end) continue;
    taken[k] = true;
    SItemPanel* p = old[k].panel;
    p->SetMute(true);
    // Has to come before SetPanelState, which clears the hover bit tested here.
    if (p->GetState() & WndState_Hover) p->SSendMessage(WM_MOUSELEAVE);
    SetPanelState(p, 0);
    p->SetVisible(FALSE);
    p->SetMute(false);
    p->SetItemIndex(-1);
    pools_[std::min<size_t>(old[k].type, pools_.size() - 1)].push_back(p);
  }
  for (int i = first; i >= 0 && i < end; ++i) {
    CRect rc = ItemRect(i);
    DWORD state = RowState(i);
    // An adapter may report a type outside its count; it is clamped because it indexes pools_.
    int type = std::clamp(adapter_->getItemViewType(i, state), 0, static_cast<int>(pools_.size()) - 1);
    SItemPanel* panel = nullptr;
    // A row that stays on screen keeps its own panel if the type still matches, which avoids
    // swapping panels between rows during a scroll.
    for (size_t k = 0; k < old.size(); ++k)
      if (!taken[k] && old[k].type == type && old[k].row == i) {
        taken[k] = true;
        panel = old[k].panel;
        break;
      }
    if (!panel && !pools_[type].empty()) {
      panel = pools_[type].back();
      pools_[type].pop_back();
    }
    if (!panel) {
      // A new panel starts empty; getView gets the row template to fill it.
      panel = SItemPanel::Create(this, pugi::xml_node(), this);
      panel->SubscribeEvent(EVT_ITEMPANEL_CLICK, Subscriber(&SListView::OnItemClick, this));
      if (itemSkin_) panel->SetSkin(itemSkin_);
      panel->SetMute(true);
      InsertChild(panel);
      ++panelsMade_;
    }
    panel->SetMute(true);
    panel->SetItemIndex(i);
    panel->SetVisible(TRUE);
    SetPanelState(panel, state);
    // Runs for each visible row on each pass, also for panels with content from another row. An
    // adapter therefore has to set everything that differs between rows, not just fill empty
    // panels.
    adapter_->getView(i, panel, rowTpl);
    // The move comes before AfterFill, because the multi-column list places its cells from the
    // panel's rectangle.
    panel->Move(&rc);
    AfterFill(panel);
    panel->SetMute(false);
    panel->Invalidate();
    visible_.push_back({panel, type, i});
  }
  // Panels of rows still on screen whose view type changed.
  for (size_t k = 0; k < old.size(); ++k) {
    // If a row's type went from 0 to 1, its old panel did not match above. It goes to pool 0 now
    // and can be reused from the next pass on.
    if (taken[k]) continue;
    SItemPanel* p = old[k].panel;
    p->SetMute(true);
    SetPanelState(p, 0);
    p->SetVisible(FALSE);
    p->SetMute(false);
    p->SetItemIndex(-1);
    pools_[std::min<size_t>(old[k].type, pools_.size() - 1)].push_back(p);
  }
  firstVisible_ = visible_.empty() ? -1 : first;
  // Panels inserted in this pass may lie above the bar, so it is put back on top.
  if (p_->bar) p_->bar->raise();
  updating_ = false;
}

void SListView::OnViewSizeChanged() {
  SetContentHeight(ContentHeight());
  UpdateVisibleItems();
}

void SListView::onDataSetChanged() {
  if (!adapter_) {
    SetContentHeight(0);
    return;
  }
  // The selection is kept by index, so it is dropped only when that row no longer exists, and no
  // selection event is fired for it.
  if (sel_ >= adapter_->getCount()) sel_ = -1;
  // The height comes first: it clamps pos_, from which UpdateVisibleItems works out the first row.
  SetContentHeight(ContentHeight());
  UpdateVisibleItems();
  Invalidate();
}

// Refills the rows on screen without computing the content height again, so it suits changes that
// leave the item count alone. onDataSetChanged handles the rest.
void SListView::onDataSetInvalidated() {
  UpdateVisibleItems();
  Invalidate();
}

void SListView::onItemDataChanged(int iItem) { UpdateItem(iItem); }

// Refills one row in the panel it already has. A row that is off screen needs nothing, as it is
// filled when it scrolls in.
void SListView::UpdateItem(int iItem) {
  SItemPanel* p = GetItemPanel(iItem);
  if (!p || !adapter_) return;
  p->SetMute(true);
  SetPanelState(p, RowState(iItem));
  adapter_->getView(iItem, p, tpl_.first_child().first_child());
  CRect rc = ItemRect(iItem);
  p->Move(&rc);
  AfterFill(p);
  p->SetMute(false);
  p->Invalidate();
}

SItemPanel* SListView::GetItemPanel(int iItem) const {
  if (iItem < 0) return nullptr;
  for (const Visible& v : visible_)
    if (v.row == iItem) return v.panel;
  return nullptr;
}

// Returns -1 for a null pointer or a pooled panel, which OnItemClick relies on to ignore senders
// that are not visible rows.
int SListView::RowOfPanel(SItemPanel* p) const {
  for (const Visible& v : visible_)
    if (v.panel == p) return v.row;
  return -1;
}

// On a hit, pt is changed to be relative to the panel found; on a miss it is left alone. The view
// is tested first, so the part of a row scrolled under the header does not count.
SItemPanel* SListView::HitTest(CPoint& pt) const {
  CRect view = GetViewRect();
  if (!view.PtInRect(pt)) return nullptr;
  for (const Visible& v : visible_) {
    CRect rc = v.panel->GetWindowRect();
    if (rc.PtInRect(pt)) {
      pt.x -= rc.left;
      pt.y -= rc.top;
      return v.panel;
    }
  }
  return nullptr;
}

void SListView::EnsureVisible(int iItem) {
  if (!adapter_ || iItem < 0 || iItem >= adapter_->getCount()) return;
  CRect view = GetViewRect();
  // Subtracting the view's top and adding pos_ undoes the scrolling in ItemRect. Row 10 at height
  // 30 gives 300; with page 200 and pos_ 0 its bottom at 330 is out of view, so the list scrolls
  // to 130.
  int top = (ItemRect(iItem).top - view.top) + pos_;  // content y
  int page = view.Height();
  if (top < pos_) OnScroll(TRUE, SB_THUMBPOSITION, top);
  else if (top + itemHeight_ > pos_ + page) OnScroll(TRUE, SB_THUMBPOSITION, top + itemHeight_ - page);
}

// A negative index clears the selection, and one past the end is ignored. With bNotify the
// changing event is fired even when the row is already selected, and a handler can cancel. The
// changed event follows only after a real change.
void SListView::SetSel(int iItem, BOOL bNotify) {
  if (!adapter_ || iItem >= adapter_->getCount()) return;
  if (iItem < 0) iItem = -1;
  int old = sel_;
  if (bNotify) {
    EventLVSelChanging evt(this);
    evt.iOldSel = old;
    evt.iNewSel = iItem;
    FireEvent(evt);
    if (evt.bCancel) return;
  }
  if (old == iItem) return;
  // Stored before the panels are updated and the changed event is fired, so handlers already see
  // the new selection.
  sel_ = iItem;
  OnSelRowChanged(iItem);
  // Null when nothing was selected or the old row is off screen. Such a row gets its state from
  // RowState when it is next shown.
  if (SItemPanel* p = GetItemPanel(old)) {
    p->SetMute(true);
    p->ModifyState(0, WndState_Check, TRUE);
    p->SetMute(false);
  }
  if (SItemPanel* p = GetItemPanel(iItem)) {
    p->SetMute(true);
    p->ModifyState(WndState_Check, 0, TRUE);
    p->SetMute(false);
  }
  if (bNotify) {
    EventLVSelChanged evt(this);
    evt.iOldSel = old;
    evt.iNewSel = iItem;
    FireEvent(evt);
  }
}

bool SListView::OnItemClick(EventArgs* e) {
  int row = RowOfPanel(dynamic_cast<SItemPanel*>(e->sender));
  // Clicking the selected row again fires no selection events.
  if (row >= 0 && row != sel_) SetSel(row, TRUE);
  return false;
}

void SListView::OnPanelEvent(SWindow* pItem, EventArgs& evt) {
  if (evt.GetID() == EVT_CTXMENU) {
    // A right click on a row is the view's context menu, at that point.
    EventCtxMenu ctx(this);
    ctx.pt = static_cast<EventCtxMenu&>(evt).pt;
    FireEvent(ctx);
    static_cast<EventCtxMenu&>(evt).bCancel = ctx.bCancel;
    evt.handled += ctx.handled;
    return;
  }
  // Other events from inside a row reach the list's subscribers wrapped, together with the item
  // they came from. The handled count is added back so that the original sender sees whether
  // anyone took the event.
  EventOfPanel ofp(this, pItem, &evt);
  FireEvent(ofp);
  evt.handled += ofp.handled;
}

void SListView::OnPaint(IRenderTarget* rt) { PaintBackground(rt); }

BOOL SListView::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_KEYDOWN && adapter_) {
    int n = adapter_->getCount();
    int to = -1;
    // With no selection sel_ is -1, so Down selects row 0. At either end `to` stays -1 and the key
    // is still consumed.
    if (wParam == VK_DOWN && sel_ < n - 1) to = sel_ + 1;
    if (wParam == VK_UP && sel_ > 0) to = sel_ - 1;
    if (wParam != VK_DOWN && wParam != VK_UP) return FALSE;  // the host's
    if (to >= 0) {
      // Scrolls before selecting, so the row comes into view even if a handler cancels the
      // selection.
      EnsureVisible(to);
      SetSel(to, TRUE);
    }
    lResult = 0;
    return TRUE;
  }
  return SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

// ---- the header ----------------------------------------------------------------------

SHeaderCtrl::SHeaderCtrl() { colorBkgnd_ = RGBA(0xF0, 0xF0, 0xF0, 0xFF); hasBkgnd_ = true; }

BOOL SHeaderCtrl::InitFromXml(pugi::xml_node* node) {
  BOOL r = SWindow::InitFromXml(node);
  if (node)
    for (pugi::xml_node it : node->child("items").children("item"))
      items_.push_back({SStringW(it.text().get()), std::max(0, it.attribute("width").as_int(50))});
  return r;
}

// An index out of range appends: with 3 items, both -1 and 9 insert at 3. The index actually used
// is returned.
int SHeaderCtrl::InsertItem(int iItem, const wchar_t* text, int width) {
  if (iItem < 0 || iItem > GetItemCount()) iItem = GetItemCount();
  items_.insert(items_.begin() + iItem, Item{SStringW(text ? text : L""), std::max(0, width)});
  Invalidate();
  return iItem;
}

int SHeaderCtrl::GetItemWidth(int iItem) const {
  return iItem >= 0 && iItem < GetItemCount() ? items_[iItem].width : 0;
}

SStringW SHeaderCtrl::GetItemText(int iItem) const {
  return iItem >= 0 && iItem < GetItemCount() ? items_[iItem].text : SStringW();
}

// Starts at x = 0 and leaves out the header's own position, which OnPaint and AfterFill add for
// themselves. Widths 50, 80 and 60 put item 2 at 130 to 190. An index past the end gives an empty
// width at the right edge.
CRect SHeaderCtrl::GetItemRect(int iItem) const {
  int x = 0;
  for (int i = 0; i < iItem && i < GetItemCount(); ++i) x += items_[i].width;
  return CRect(x, 0, x + GetItemWidth(iItem), rect_.Height());
}

int SHeaderCtrl::GetTotalWidth() const {
  int w = 0;
  for (const Item& it : items_) w += it.width;
  return w;
}

void SHeaderCtrl::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt);
  rt->SetTextColor(GetTextColor());
  for (int i = 0; i < GetItemCount(); ++i) {
    CRect rc = GetItemRect(i);
    rc.OffsetRect(rect_.left, rect_.top);
    CRect text = rc;
    text.DeflateRect(4, 0);
    // A layout's column names are source texts, shown in the UI language.
    SApplication* app = SApplication::getSingletonPtr();
    SStringW t = app ? app->tr(items_[i].text) : items_[i].text;
    rt->DrawText(t.GetString(), t.GetLength(), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // The separator lies one pixel inside the column's right edge and stops 4 pixels short of the
    // top and bottom.
    rt->DrawLine(POINT{rc.right - 1, rc.top + 4}, POINT{rc.right - 1, rc.bottom - 4}, RGBA(0xC8, 0xC8, 0xC8, 0xFF), 1);
  }
}

// ---- the multi-column list ----------------------------------------------------------------

SMCListView::SMCListView() { topInset_ = headerHeight_; }

HRESULT SMCListView::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"headerHeight") == 0) {
    headerHeight_ = std::max(0, static_cast<int>(wcstol(value.GetString(), nullptr, 10)));
    // Has to follow headerHeight_, because the view rectangle, the page size and the bar's place
    // are all computed from topInset_.
    topInset_ = headerHeight_;
    return S_OK;
  }
  return SListView::SetAttribute(name, value, bLoading);
}

BOOL SMCListView::InitFromXml(pugi::xml_node* node) {
  BOOL r = SListView::InitFromXml(node);
  // Takes the first header found among the children. If the layout has none, one is made, so
  // header_ is set once this returns.
  for (int i = 0; i < GetChildrenCount() && !header_; ++i)
    header_ = dynamic_cast<SHeaderCtrl*>(GetChild(i));
  if (!header_) {
    header_ = new SHeaderCtrl();
    InsertChild(header_);
  }
  return r;
}

int SMCListView::InsertColumn(int nIndex, const wchar_t* text, int nWidth) {
  // Columns may be added before the layout is read; InitFromXml then keeps this header.
  if (!header_) {
    header_ = new SHeaderCtrl();
    InsertChild(header_);
  }
  int r = header_->InsertItem(nIndex, text, nWidth);
  // Moves the cells of the rows on screen to the new columns without asking the adapter to fill
  // them again.
  for (const Visible& v : visible_) AfterFill(v.panel);
  return r;
}

BOOL SMCListView::OnRelayout(const CRect& rc) {
  BOOL r = SListView::OnRelayout(rc);
  if (header_) {
    CRect hr(rc.left, rc.top, rc.right, rc.top + headerHeight_);
    header_->Move(&hr);
    // Raised after the base class has updated the rows, so that a row partly scrolled out at the
    // top passes beneath the header.
    if (QWidget* w = header_->Impl()->widget) w->raise();
  }
  return r;
}

CRect SMCListView::ItemRect(int i) const {
  CRect rc = SListView::ItemRect(i);
  // A row is as wide as the view or as all columns together, whichever is larger: columns of 400
  // in a view of 300 give 400.
  if (header_) rc.right = std::max(rc.right, rc.left + header_->GetTotalWidth());
  return rc;
}

int SMCListView::FirstItemAt(int y) const { return SListView::FirstItemAt(y); }

// Matches column c to the child with the name GetColumnName(c) and gives it that column's left and
// right edges at full row height. In a panel at x = 20, a column from 50 to 130 puts its cell at
// 70 to 150. Columns with no name or no matching child are skipped, and without an IMcAdapter the
// cells are not moved.
void SMCListView::AfterFill(SItemPanel* panel) {
  auto* mc = dynamic_cast<IMcAdapter*>(adapter_.operator->());
  if (!mc || !header_) return;
  CRect prc = panel->GetWindowRect();
  for (int c = 0; c < header_->GetItemCount(); ++c) {
    SStringW name = mc->GetColumnName(c);
    SWindow* cell = name.IsEmpty() ? nullptr : panel->FindChildByName(name.GetString(), 1);
    if (!cell) continue;
    CRect col = header_->GetItemRect(c);
    CRect rc(prc.left + col.left, prc.top, prc.left + col.right, prc.bottom);
    cell->Move(&rc);
  }
  if (header_->Impl()->widget) header_->Impl()->widget->raise();
}

}  // namespace SOUI

namespace SOUI {

// ---- the tile view --------------------------------------------------------------------------

STileView::STileView() = default;

HRESULT STileView::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"marginSize") == 0) {
    // The locator gets this margin when InitFromXml builds it, so it has to be set by then.
    margin_ = std::max(0, static_cast<int>(wcstol(value.GetString(), nullptr, 10)));
    return S_OK;
  }
  return SListView::SetAttribute(name, value, bLoading);
}

BOOL STileView::InitFromXml(pugi::xml_node* node) {
  // The base class fills tpl_, from which the tile sizes are read below. Without a template no
  // locator is made, and SetAdapter then returns FALSE.
  BOOL r = SListView::InitFromXml(node);
  pugi::xml_node t = tpl_.first_child();
  if (t) {
    // Sizes like "10dp" read as their number.
    int h = std::max(1, t.attribute("itemHeight").as_int(10));
    int w = std::max(1, t.attribute("itemWidth").as_int(10));
    locator_.Attach(new STileViewItemLocator(h, w, margin_));
    locator_->SetTileViewWidth(GetViewRect().Width());
    if (adapter_) locator_->SetAdapter(adapter_);
  }
  return r;
}

BOOL STileView::SetAdapter(ILvAdapter* adapter) {
  if (!locator_) return FALSE;
  // The locator needs the adapter and the width before the base class runs, because that call
  // already asks for the content height and the tile rectangles.
  locator_->SetAdapter(adapter);
  locator_->SetTileViewWidth(GetViewRect().Width());
  return SListView::SetAdapter(adapter);
}

void STileView::OnViewSizeChanged() {
  if (locator_) {
    // The width without the bar decides the columns, and the columns the
    // height that decides the bar: settle both.
    locator_->SetTileViewWidth(rect_.Width());
    SetContentHeight(ContentHeight());
    // With width 310, bar 10, margin 10 and tile width 90, the full width holds 3 columns. If the
    // bar is then needed, 300 holds only 2, so the base call below computes the height again.
    locator_->SetTileViewWidth(GetViewRect().Width());
  }
  SListView::OnViewSizeChanged();
}

CRect STileView::ItemRect(int i) const {
  if (!locator_) return CRect();
  CRect view = GetViewRect();
  CRect rc = locator_->GetItemRect(i);
  // Adds the top margin that the locator's y leaves out, then turns content coordinates into
  // window ones.
  rc.OffsetRect(view.left, view.top + locator_->GetMarginSize() - pos_);
  return rc;
}

int STileView::ContentHeight() const { return locator_ ? locator_->GetTotalHeight() : 0; }

int STileView::FirstItemAt(int y) const { return locator_ ? locator_->Position2Item(y) : -1; }

}  // namespace SOUI
