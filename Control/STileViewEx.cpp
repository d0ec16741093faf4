/*
 * Keeps a multiple selection in the adapter and makes the tiles on screen follow it. Mouse and key
 * messages enter through ProcessSwndMessage; their handlers edit the adapter's list, and its
 * notices come back to the view, which sets the check states of the visible tiles. The current
 * item is kept apart from the list: Shift and Ctrl clicks change the list alone. Tiles are pooled,
 * so the remembered hover tile is checked for a row before it is used again.
 */
#include "STileViewEx.h"

#include <algorithm>

namespace SOUI {

// ---- the selection list -------------------------------------------------------------

void SAdapterBaseEx::Add(int index) {
  // order_ and member_ must agree, so a row already flagged is not appended again. Dropping
  // negative indices lets SetSingleSel(-1) and rows mapped to -1 pass through here as "nothing to
  // add".
  if (index < 0 || IsSelected(index)) return;
  if (static_cast<size_t>(index) >= member_.size()) member_.resize(static_cast<size_t>(index) + 1, 0);
  member_[index] = 1;
  order_.push_back(index);
}

void SAdapterBaseEx::ClearSel() {
  // Resets just the flags of listed rows, so the cost follows the size of the selection and not
  // the number of rows.
  for (int i : order_) member_[i] = 0;
  order_.clear();
}

void SAdapterBaseEx::SetSingleSel(int index) {
  ClearSel();
  Add(index);
  notifyDataSetInvalidated();
}

void SAdapterBaseEx::ToggleSel(int index) {
  if (index < 0) return;
  if (IsSelected(index)) {
    member_[index] = 0;
    // The find cannot miss: a set flag means that the index is in order_.
    order_.erase(std::find(order_.begin(), order_.end(), index));
  } else {
    Add(index);
  }
  notifyItemDataChanged(index);
}

void SAdapterBaseEx::SelectRange(int index) {
  if (order_.empty() || index < 0) return;
  // Read before ClearSel empties the list. With {2, 5} and index 3 the anchor is 5 and the list
  // becomes {5, 4, 3}.
  const int anchor = order_.back();
  ClearSel();
  const int step = index >= anchor ? 1 : -1;
  order_.reserve(static_cast<size_t>(std::abs(index - anchor)) + 1);
  // The end test comes after Add, so a range whose anchor equals index still selects that one row.
  for (int i = anchor;; i += step) {
    Add(i);
    if (i == index) break;
  }
  notifyDataSetInvalidated();
}

void SAdapterBaseEx::RemoveSelFrom(int limit) {
  auto past = [limit](int i) { return i > limit; };
  // The flags go first, while order_ still names the rows to be dropped. A limit of -1 empties the
  // whole list.
  for (int i : order_)
    if (past(i)) member_[i] = 0;
  order_.erase(std::remove_if(order_.begin(), order_.end(), past), order_.end());
}

void SAdapterBaseEx::SetRowMoves(std::vector<int> newIndexOfOld, bool identity) {
  moves_ = std::move(newIndexOfOld);
  movesIdentity_ = identity;
  if (identity || order_.empty()) return;
  // ClearSel empties order_, so the old indices are copied first. With moves {1, -1, 0} the
  // selection {0, 1, 2} becomes {1, 0}: old row 1 is gone and the order of the others is kept.
  std::vector<int> old = order_;
  ClearSel();
  for (int i : old) Add(MapOldIndex(i));
}

int SAdapterBaseEx::MapOldIndex(int oldIndex) const {
  if (movesIdentity_ || oldIndex < 0) return oldIndex;
  // An old index beyond the table counts as gone.
  return static_cast<size_t>(oldIndex) < moves_.size() ? moves_[oldIndex] : -1;
}

// ---- the view ----------------------------------------------------------------------------

namespace {
STileViewEx::MainWindowLookup g_mainWindow = nullptr;
}

void STileViewEx::SetMainWindowLookup(MainWindowLookup lookup) { g_mainWindow = lookup; }

STileViewEx::STileViewEx() { focusable_ = TRUE; }

STileViewEx::~STileViewEx() = default;

HRESULT STileViewEx::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"wantTab") == 0) {
    wantTab_ = static_cast<int>(wcstol(value.GetString(), nullptr, 0));
    return S_FALSE;
  }
  return STileView::SetAttribute(name, value, bLoading);
}

// The cast is unchecked and relies on the adapter having been set through this class's SetAdapter.
SAdapterBaseEx* STileViewEx::Ex() const { return static_cast<SAdapterBaseEx*>(adapter_.operator->()); }

SAdapterBaseEx* STileViewEx::GetAdapter() const { return Ex(); }

BOOL STileViewEx::SetAdapter(SAdapterBaseEx* adapter) {
  if (!locator_) return FALSE;
  // The remembered tiles and current row belong to the old adapter, so they are dropped before the
  // base class switches.
  hoverTile_ = nullptr;
  captureTile_ = nullptr;
  current_ = -1;
  return STileView::SetAdapter(adapter);
}

int STileViewEx::GetVisibleEnd() const {
  return firstVisible_ < 0 ? -1 : firstVisible_ + GetVisibleCount();
}

void STileViewEx::NotifyMain(UINT msg, WPARAM wParam, LPARAM lParam) {
  SHostWnd* main = g_mainWindow ? g_mainWindow() : nullptr;
  if (main) main->SendMessageW(msg, wParam, lParam);
}

BOOL STileViewEx::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
  if (!STileView::OnScroll(bVertical, uCode, nPos)) return FALSE;
  const int first = GetFirstVisible(), end = GetVisibleEnd();
  if (first >= 0 && end >= 0) NotifyMain(WM_USER + 19, static_cast<WPARAM>(first), static_cast<LPARAM>(end));
  return TRUE;
}

DWORD STileViewEx::RowState(int i) const {
  SAdapterBaseEx* ex = Ex();
  return ex && ex->IsSelected(i) ? DWORD(WndState_Check) : 0;
}

void STileViewEx::SetTileCheck(int row, bool checked) {
  SItemPanel* p = GetItemPanel(row);
  if (!p) return;
  // Muted so that the tile fires no events for a state that merely mirrors the list.
  p->SetMute(true);
  if (checked) p->ModifyState(WndState_Check, 0, TRUE);
  else p->ModifyState(0, WndState_Check, TRUE);
  p->SetMute(false);
}

void STileViewEx::SetSel(int index, BOOL bNotify) {
  SAdapterBaseEx* ex = Ex();
  if (!ex || index >= RowCount()) return;
  if (index < 0) index = -1;
  const int old = current_;
  // The new selection is in place before the event fires, so a handler already reads it from the
  // view; a cancel makes the old row current and selected.
  current_ = index;
  ex->SetSingleSel(index);
  if (bNotify) {
    EventLVSelChanging evt(this);
    evt.iOldSel = old;
    evt.iNewSel = index;
    FireEvent(evt);
    if (evt.bCancel) {
      current_ = old;
      ex->SetSingleSel(old);
      return;
    }
  }
  // The list may have shrunk from several rows to one, but without a new current item no change
  // event follows.
  if (old == index) return;
  if (bNotify) {
    EventLVSelChanged evt(this);
    evt.iOldSel = old;
    evt.iNewSel = index;
    FireEvent(evt);
  }
}

bool STileViewEx::OnItemClick(EventArgs* e) {
  SAdapterBaseEx* ex = Ex();
  int row = RowOfPanel(dynamic_cast<SItemPanel*>(e->sender));
  // A click on the sole selected row does nothing; a click on one row of a larger selection
  // reduces it to that row.
  if (ex && row >= 0 && !ex->IsOnlySel(row)) SetSel(row, TRUE);
  return false;
}

// ---- data-set notices ------------------------------------------------------------------------

void STileViewEx::onDataSetChanged() {
  SAdapterBaseEx* ex = Ex();
  if (!ex) {
    STileView::onDataSetChanged();
    return;
  }
  // The current item and the list are brought to the new rows before the base class rebuilds its
  // tiles, because RowState reads the list.
  current_ = ex->MapOldIndex(current_);
  if (current_ >= RowCount()) current_ = -1;
  ex->RemoveSelFrom(RowCount() - 1);
  if (hoverTile_ && RowOfPanel(hoverTile_) < 0) hoverTile_ = nullptr;
  STileView::onDataSetChanged();
  // Checked again because the rebuild may have returned the hovered tile to the pool.
  if (hoverTile_ && RowOfPanel(hoverTile_) < 0) hoverTile_ = nullptr;
}

void STileViewEx::onDataSetInvalidated() {
  // Only the check states change: the tiles on screen follow the list.
  for (const Visible& v : visible_) {
    const bool sel = (RowState(v.row) & WndState_Check) != 0;
    if (((v.panel->GetState() & WndState_Check) != 0) != sel) SetTileCheck(v.row, sel);
  }
  Invalidate();
}

void STileViewEx::onItemDataChanged(int iItem) {
  if (!adapter_) return;
  if (IsVisible(TRUE)) {
    if (GetItemPanel(iItem)) UpdateItem(iItem);
    return;
  }
  // While hidden, the first notice records its row and a second turns the record into a full
  // refresh: 3 alone gives 3, 3 and then 7 give -1.
  pendingItem_ = pendingUpdate_ ? -1 : iItem;
  pendingUpdate_ = true;
}

void STileViewEx::OnShowWindow(BOOL bShow) {
  STileView::OnShowWindow(bShow);
  if (!bShow || !pendingUpdate_) return;
  const int item = pendingItem_;
  // The record is reset before the refresh, so that a notice raised during it is not wiped
  // afterwards.
  pendingUpdate_ = false;
  pendingItem_ = -2;
  if (item == -1) onDataSetChanged();
  else if (item >= 0 && GetItemPanel(item)) UpdateItem(item);
}

// ---- mouse ------------------------------------------------------------------------------------------

BOOL STileViewEx::OnItemMouseMessage(SItemPanel*, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (!adapter_) return FALSE;
  OnMouseEvent(uMsg, wParam, lParam);
  return TRUE;
}

void STileViewEx::OnItemSetCapture(SWindow* pItem, BOOL bCapture) {
  captureTile_ = bCapture ? dynamic_cast<SItemPanel*>(pItem) : nullptr;
}

void STileViewEx::ChangeHover(SItemPanel* tile, WPARAM wParam, LPARAM lParam) {
  if (hoverTile_ && RowOfPanel(hoverTile_) < 0) hoverTile_ = nullptr;  // pooled meanwhile
  if (tile == hoverTile_) return;
  if (hoverTile_) {
    hoverTile_->SSendMessage(WM_MOUSELEAVE);
    hoverTile_->Invalidate();
  }
  hoverTile_ = tile;
  if (hoverTile_) {
    hoverTile_->SSendMessage(WM_MOUSEHOVER, wParam, lParam);
    hoverTile_->Invalidate();
  }
}

LRESULT STileViewEx::OnMouseEvent(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  SAdapterBaseEx* ex = Ex();
  const bool buttonUp = uMsg == WM_LBUTTONUP || uMsg == WM_RBUTTONUP || uMsg == WM_MBUTTONUP;
  LRESULT ignored = 0;
  // A tile that holds the capture gets the message wherever the pointer is. The base class also
  // sees the button-up, to match the press passed to it below.
  if (captureTile_) {
    captureTile_->DoMouseMessage(uMsg, wParam, lParam);
    if (buttonUp) STileView::ProcessSwndMessage(uMsg, wParam, lParam, ignored);
    return 0;
  }
  CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  SItemPanel* tile = HitTest(pt);
  const int row = tile ? RowOfPanel(tile) : -1;
  bool done = true;
  const bool leftDown = uMsg == WM_LBUTTONDOWN;
  // The key state is compared as a whole, so a click with both Shift and Ctrl is handled as a
  // plain press.
  if (leftDown && (wParam == MK_SHIFT || wParam == (MK_SHIFT | MK_LBUTTON))) {
    SetFocus();
    if (row >= 0) ex->SelectRange(row);
  } else if (leftDown && (wParam == MK_CONTROL || wParam == (MK_CONTROL | MK_LBUTTON))) {
    SetFocus();
    if (row >= 0) {
      ex->ToggleSel(row);
      SetTileCheck(row, ex->IsSelected(row));
    }
  } else if (leftDown || uMsg == WM_RBUTTONDOWN || uMsg == WM_MBUTTONDOWN) {
    SetFocus();
    ChangeHover(tile, wParam, lParam);
    if (tile) {
      tile->DoMouseMessage(uMsg, wParam, lParam);
    } else {
      SetSel(-1, TRUE);
      ex->ClearSel();
    }
    STileView::ProcessSwndMessage(uMsg, wParam, lParam, ignored);
  } else if (uMsg == WM_LBUTTONDBLCLK) {
    if (tile) tile->DoMouseMessage(uMsg, wParam, lParam);
  } else {
    done = false;
  }
  // Sent after the selection has been changed above, so the main window's handler reads the new
  // list; moves and button-ups reach the tile only after it.
  NotifyMain(WM_USER + 10, 0, 0);
  if (!done) {
    ChangeHover(tile, wParam, lParam);
    if (hoverTile_) hoverTile_->DoMouseMessage(uMsg, wParam, lParam);
  }
  if (buttonUp) STileView::ProcessSwndMessage(uMsg, wParam, lParam, ignored);
  return 0;
}

// ---- keys -------------------------------------------------------------------------------------------

bool STileViewEx::OnKeyDown(WPARAM vk) {
  if (current_ >= 0 && wantTab_) {
    // With wantTab_ set, the current tile sees the key first, and the view moves only if the tile
    // leaves it unhandled.
    if (SItemPanel* tile = GetItemPanel(current_)) {
      BOOL handled = FALSE;
      tile->SSendMessage(WM_KEYDOWN, vk, 0, &handled);
      if (handled) return true;
    }
  }
  // Esc and Enter belong to the window that holds the view.
  if (vk == VK_ESCAPE || vk == VK_RETURN) return false;
  const int n = RowCount();
  int to = -1;
  auto lastShown = [this] { return GetVisibleCount() > 0 ? GetVisibleEnd() - 1 : -1; };
  switch (vk) {
    // With no current item (-1) Right goes to row 0 if there is one, while Left, Up and Down do
    // nothing.
    case VK_RIGHT: to = current_ < n - 1 ? current_ + 1 : -1; break;
    case VK_LEFT: to = current_ > 0 ? current_ - 1 : -1; break;
    case VK_UP: to = current_ > 0 ? locator_->GetUpItem(current_) : -1; break;
    case VK_DOWN: to = current_ < n - 1 && current_ >= 0 ? locator_->GetDownItem(current_) : -1; break;
    case VK_PRIOR: OnScroll(TRUE, SB_PAGEUP, 0); to = GetFirstVisible(); break;
    // Scrolls first and then takes the edge of the new range: if rows 10 up to but not including
    // 20 are shown, row 19 is selected.
    case VK_NEXT: OnScroll(TRUE, SB_PAGEDOWN, 0); to = lastShown(); break;
    case VK_HOME: OnScroll(TRUE, SB_TOP, 0); to = GetFirstVisible(); break;
    case VK_END: OnScroll(TRUE, SB_BOTTOM, 0); to = lastShown(); break;
    default: return false;
  }
  if (to >= 0) {
    EnsureVisible(to);
    // Without notification, so moves by key fire no selection events and cannot be cancelled.
    SetSel(to, FALSE);
  }
  return true;
}

BOOL STileViewEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // The wheel is left to the base class.
  if (adapter_ && uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST && uMsg != WM_MOUSEWHEEL) {
    lResult = OnMouseEvent(uMsg, wParam, lParam);
    return TRUE;
  }
  if (uMsg == WM_KEYDOWN) {
    lResult = 0;
    // A false result leaves the key unhandled. The locator is required because Up and Down use it
    // without a check.
    return adapter_ && locator_ && OnKeyDown(wParam);
  }
  if (uMsg == WM_MOUSELEAVE) {
    ChangeHover(nullptr, 0, 0);
    return STileView::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  }
  return STileView::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
