// Scrolling views over adapters: the scrolling panel base, the tile
// locator, the list view and the multi-column list view with its header.
// Only the rows on screen get item panels; panels leaving the screen go to a
// pool (one per view type) and are refilled for the rows that come in.
#pragma once

#include <memory>
#include <vector>

#include "SAdapter.h"

#ifndef SB_LINEUP
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8
#endif

namespace SOUI {

struct PanelPrivate;

// A window with a vertical scroll bar over content taller than it is.
// Subclasses set the content height and lay out what the position shows.
class SPanel : public SWindow {
  SOUI_CLASS_NAME(SPanel, SWindow, L"panel")
 public:
  SPanel();
  ~SPanel() override;
  // The position of the vertical (TRUE) or horizontal bar; only vertical
  // scrolling is kept.
  int GetScrollPos(BOOL bVertical) const { return bVertical ? pos_ : 0; }
  // Clamps to the range; moves the view through OnScroll's handling.
  BOOL SetScrollPos(BOOL bVertical, int nNewPos, BOOL bRedraw);
  // Content height; the page is the view height.
  void SetContentHeight(int height);
  int GetContentHeight() const { return content_; }
  // The client rectangle less the scroll bar.
  CRect GetViewRect() const;
  BOOL HasScrollBar() const;
  virtual int GetScrollLineSize(BOOL bVertical) { return lineSize_; }
  // Scrolls by a bar code (SB_LINEDOWN...) or to `nPos` for
  // SB_THUMBPOSITION/SB_THUMBTRACK.  TRUE when the position moved.
  virtual BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos);
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;

 protected:
  // The position changed (redraw and re-place what is shown).
  virtual void OnScrollChanged() { Invalidate(); }
  // The view's size changed.
  virtual void OnViewSizeChanged() {}
  BOOL OnRelayout(const CRect& rc) override;
  void OnAttached() override;
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  void SyncBar();
  int pos_ = 0;
  int content_ = 0;
  int topInset_ = 0;  // rows of the view start this far below the top (a header)
  int lineSize_ = 20;
  int barWidth_ = 12;
  std::unique_ptr<PanelPrivate> p_;
};

// Places tiles of one size in rows: as many per row as the width takes,
// `margin` pixels between them and around them.  Content coordinates.
class STileViewItemLocator : public TObjRefImpl<IObjRef> {
 public:
  STileViewItemLocator(int nItemHei, int nItemWid, int nMarginSize = 0);
  void SetAdapter(ILvAdapter* adapter) { adapter_ = adapter; }
  void SetScale(int scale) { scale_ = scale; }
  void OnDataSetChanged() {}
  void SetTileViewWidth(int width, BOOL bDelay = FALSE) { width_ = width; }
  int GetCountInRow() const;
  int GetItemLineHeight() const { return itemHei_ + margin_; }
  int GetItemWidth() const { return itemWid_; }
  int GetItemHeight(int = 0) const { return itemHei_; }
  int GetMarginSize() const { return margin_; }
  int GetTotalHeight();
  CRect GetItemRect(int iItem);
  int Item2Position(int iItem);
  int Position2Item(int position);
  BOOL IsLastInRow(int iItem);
  int GetUpItem(int iItem);
  int GetDownItem(int iItem);
  int GetScrollLineSize() const { return GetItemLineHeight(); }

 private:
  int Count() const { return adapter_ ? adapter_->getCount() : 0; }
  CAutoRefPtr<ILvAdapter> adapter_;
  int itemHei_, itemWid_, margin_;
  int width_ = 0;
  int scale_ = 100;
};

// A list of rows of one height ("itemHeight", default 30) built from the
// layout's "template" child.  Single selection (the row with the check
// state); a click on a row selects it (15100/15101), events inside rows
// reach the host as 10006, a right click as 10001 with the point.
class SListView : public SPanel, public IItemContainer {
  SOUI_CLASS_NAME(SListView, SPanel, L"listview")
 public:
  SListView();
  ~SListView() override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  BOOL InitFromXml(pugi::xml_node* node) override;
  // The view keeps its own reference to the adapter.
  BOOL SetAdapter(ILvAdapter* adapter);
  ILvAdapter* GetAdapter() const { return adapter_; }
  int GetSel() const { return sel_; }
  void SetSel(int iItem, BOOL bNotify = FALSE);
  // The panel under a point (host client coordinates); the point becomes
  // the panel's own (from its top-left).  Null when no row is there.
  SItemPanel* HitTest(CPoint& pt) const;
  // The panel showing a row, or null when it is off screen.
  SItemPanel* GetItemPanel(int iItem) const;
  // The row a shown panel stands for; -1 for a panel off screen.
  int RowOfPanel(SItemPanel* p) const;
  void EnsureVisible(int iItem);
  void UpdateItem(int iItem);
  int GetItemHeight() const { return itemHeight_; }
  // Rows with a panel now, and panels made so far (shown and pooled).
  int GetVisibleCount() const { return static_cast<int>(visible_.size()); }
  int GetPanelCount() const { return panelsMade_; }
  int GetFirstVisible() const { return firstVisible_; }
  pugi::xml_node GetTemplate() const { return tpl_.first_child(); }
  int GetScrollLineSize(BOOL) override { return itemHeight_; }

  // Data-set notices (through the view's observer).
  virtual void onDataSetChanged();
  virtual void onDataSetInvalidated();
  virtual void onItemDataChanged(int iItem);
  void OnPanelEvent(SWindow* pItem, EventArgs& evt) override;

 protected:
  void OnScrollChanged() override { UpdateVisibleItems(); }
  void OnViewSizeChanged() override;
  void OnPaint(IRenderTarget* rt) override;
  void OnDestroy() override;
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  // Where row `i` is shown (host client coordinates).
  virtual CRect ItemRect(int i) const;
  virtual int ContentHeight() const;
  virtual int FirstItemAt(int y) const;
  // The row's panel after the adapter filled it (the columns place it).
  virtual void AfterFill(SItemPanel* panel) {}
  void UpdateVisibleItems();
  // The selected row became `row` (-1 none).
  virtual void OnSelRowChanged(int row) {}
  void ReleasePanels();
  void SetPanelState(SItemPanel* p, DWORD state);
  // The state bits a row's panel shows (check for the selected row).
  virtual DWORD RowState(int i) const { return i == sel_ ? DWORD(WndState_Check) : 0; }
  // A row's panel was clicked (its event 10007).
  virtual bool OnItemClick(EventArgs* e);

  CAutoRefPtr<ILvAdapter> adapter_;
  CAutoRefPtr<ILvDataSetObserver> observer_;
  pugi::xml_document tpl_;
  int itemHeight_ = 30;
  int sel_ = -1;
  int firstVisible_ = -1;
  struct Visible {
    SItemPanel* panel;
    int type;
    int row;
  };
  std::vector<Visible> visible_;
  std::vector<std::vector<SItemPanel*>> pools_;
  int panelsMade_ = 0;
  bool updating_ = false;
  CAutoRefPtr<ISkinObj> itemSkin_;
  COLORREF colorSelected_ = 0;
  bool hasSelColor_ = false;
};

// "header": the column titles of a multi-column list.  Items come from
// <items><item width="N">text</item></items>.
class SHeaderCtrl : public SWindow {
  SOUI_CLASS_NAME(SHeaderCtrl, SWindow, L"header")
 public:
  SHeaderCtrl();
  BOOL InitFromXml(pugi::xml_node* node) override;
  int InsertItem(int iItem, const wchar_t* text, int width);
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  int GetItemWidth(int iItem) const;
  SStringW GetItemText(int iItem) const;
  // Column `iItem` spans [left, right) from the header's left edge.
  CRect GetItemRect(int iItem) const;
  int GetTotalWidth() const;

 protected:
  void OnPaint(IRenderTarget* rt) override;
  struct Item {
    SStringW text;
    int width;
  };
  std::vector<Item> items_;
};

// "mclistview": a header ("headerHeight", default 25) over a list whose
// rows show column i in the template child the adapter names
// (GetColumnName(i), "col_N" for the program's adapters), sized to that
// header column.
class SMCListView : public SListView {
  SOUI_CLASS_NAME(SMCListView, SListView, L"mclistview")
 public:
  SMCListView();
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  BOOL InitFromXml(pugi::xml_node* node) override;
  SHeaderCtrl* GetHeaderCtrl() const { return header_; }
  int InsertColumn(int nIndex, const wchar_t* text, int nWidth);
  BOOL SetAdapter(IMcAdapter* adapter) { return SListView::SetAdapter(adapter); }

 protected:
  BOOL OnRelayout(const CRect& rc) override;
  CRect ItemRect(int i) const override;
  int FirstItemAt(int y) const override;
  void AfterFill(SItemPanel* panel) override;
  SHeaderCtrl* header_ = nullptr;
  int headerHeight_ = 25;
};

}  // namespace SOUI

namespace SOUI {

// "tileview": tiles of the template's "itemWidth" x "itemHeight" in rows,
// "marginSize" apart, placed by a tile locator; the rest is the list view's
// (panels for the tiles on screen only, single selection, row events).
class STileView : public SListView {
  SOUI_CLASS_NAME(STileView, SListView, L"tileview")
 public:
  STileView();
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  BOOL InitFromXml(pugi::xml_node* node) override;
  STileViewItemLocator* GetItemLocator() const { return locator_; }
  BOOL SetAdapter(ILvAdapter* adapter);
  int GetScrollLineSize(BOOL) override { return locator_ ? locator_->GetScrollLineSize() : 20; }

 protected:
  void OnViewSizeChanged() override;
  CRect ItemRect(int i) const override;
  int ContentHeight() const override;
  int FirstItemAt(int y) const override;
  CAutoRefPtr<STileViewItemLocator> locator_;
  int margin_ = 0;
};

}  // namespace SOUI
