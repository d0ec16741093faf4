// STileViewEx ("tileviewex"): the multi-selection tile view of the main
// window's file area, and SAdapterBaseEx, the adapter base that keeps its
// selection list.
//
// The view builds on the toolkit's tile view (tiles only for the rows on
// screen, pooled per view type) and adds: plain, Shift and Ctrl clicks and
// the keyboard over a selection list kept in the adapter; a current item
// (the row last made the only selection, -1 for none); WM_USER+10 to the
// main window after every mouse message that no tile holds captured, and
// WM_USER+19 (first visible row, one past the last) after every move of
// the scroll position.  A tile shows the check state exactly when its row is
// in the selection list.
//
// UI thread only.  The main window's handlers of WM_USER+10 and +19 run
// synchronously and may read the selection and the visible range.
#pragma once

#include <vector>

#include "soui.h"

namespace SOUI {

// The selection list: row indices in the order they were added (read head
// first), no index twice, never -1.  Membership is answered in constant
// time, so painting a screenful of tiles with every row selected costs no
// more than with none.
class SAdapterBaseEx : public SAdapterBase {
 public:
  // Empties the list; tells nobody.
  void ClearSel();
  // The list becomes the one index (empty for -1); observers: invalidated.
  void SetSingleSel(int index);
  // Removes the index when present, else appends it; observers: that row.
  void ToggleSel(int index);
  // From the anchor (the last index added) to `index` inclusive, in that
  // direction; nothing with an empty list; observers: invalidated.
  void SelectRange(int index);
  bool IsSelected(int index) const {
    return index >= 0 && static_cast<size_t>(index) < member_.size() && member_[index] != 0;
  }
  bool IsOnlySel(int index) const { return order_.size() == 1 && order_.front() == index; }
  // Removes every index greater than `limit`.
  void RemoveSelFrom(int limit);
  const std::vector<int>& GetSelList() const { return order_; }
  int GetSelCount() const { return static_cast<int>(order_.size()); }

  // Where the row that was at `oldIndex` before the last change notice is
  // now (-1: gone).  The subclass records the moves with SetRowMoves when
  // it replaces its rows; the view maps its current item through it.
  int MapOldIndex(int oldIndex) const;

 protected:
  // The rows were replaced: `newIndexOfOld[i]` is the new index of old row
  // i (-1 gone); the selection follows its rows, in the same order.  An
  // empty vector with `identity` keeps every index (rows appended).
  void SetRowMoves(std::vector<int> newIndexOfOld, bool identity);

 private:
  void Add(int index);
  std::vector<int> order_;
  std::vector<unsigned char> member_;
  std::vector<int> moves_;
  bool movesIdentity_ = true;
};

class STileViewEx : public STileView {
  SOUI_CLASS_NAME(STileViewEx, STileView, L"tileviewex")
 public:
  STileViewEx();
  ~STileViewEx() override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;

  // False without a tile locator (no "template" in the layout).
  BOOL SetAdapter(SAdapterBaseEx* adapter);
  SAdapterBaseEx* GetAdapter() const;
  // The current item, -1 for none.
  int GetSel() const { return current_; }
  // Makes `index` the current item and the only selection (-1: none);
  // with `notify`, 15100 (cancellable) and, when the current item changed,
  // 15101.  An index not below the row count is ignored.
  void SetSel(int index, BOOL bNotify = FALSE);
  // The last row shown plus one (with GetFirstVisible, the range sent with
  // WM_USER+19).
  int GetVisibleEnd() const;
  BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos) override;

  // The window WM_USER+10 and WM_USER+19 go to: the main window, found
  // through the function set here (the main window sets it when it
  // registers; null: nothing is sent).
  using MainWindowLookup = SHostWnd* (*)();
  static void SetMainWindowLookup(MainWindowLookup lookup);

  void onDataSetChanged() override;
  void onDataSetInvalidated() override;
  void onItemDataChanged(int iItem) override;

  BOOL OnItemMouseMessage(SItemPanel* pItem, UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnItemSetCapture(SWindow* pItem, BOOL bCapture) override;

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  void OnShowWindow(BOOL bShow) override;
  DWORD RowState(int i) const override;
  bool OnItemClick(EventArgs* e) override;

 private:
  LRESULT OnMouseEvent(UINT uMsg, WPARAM wParam, LPARAM lParam);
  bool OnKeyDown(WPARAM vk);
  void ChangeHover(SItemPanel* tile, WPARAM wParam, LPARAM lParam);
  void SetTileCheck(int row, bool checked);
  void NotifyMain(UINT msg, WPARAM wParam, LPARAM lParam);
  SAdapterBaseEx* Ex() const;
  int RowCount() const { return adapter_ ? adapter_->getCount() : 0; }

  int current_ = -1;
  bool pendingUpdate_ = false;
  int pendingItem_ = -2;  // -2 nothing, -1 the whole data set, else one row
  SItemPanel* captureTile_ = nullptr;
  SItemPanel* hoverTile_ = nullptr;
  int wantTab_ = 0;
};

}  // namespace SOUI
