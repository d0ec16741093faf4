// Trees: the tree adapter base (nodes with data, expanded state, observers),
// the tree view that shows the expanded part of an adapter's tree as rows of
// the list view, and the tree control with texts.
#pragma once

#include <map>
#include <vector>

#include "SListView.h"

namespace SOUI {

using HSTREEITEM = ULONG_PTR;
constexpr HSTREEITEM STVI_ROOT = static_cast<HSTREEITEM>(0xFFFF0000);
constexpr HSTREEITEM STVI_FIRST = static_cast<HSTREEITEM>(0xFFFF0001);
constexpr HSTREEITEM STVI_LAST = static_cast<HSTREEITEM>(0xFFFF0002);
#ifndef TVE_COLLAPSE
#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
#define TVE_TOGGLE 0x0003
#endif

// The tree's shape: node handles, parents, children in order, expanded
// states.  Handles are never reused while the adapter lives.
struct ITvAdapter : ILvAdapter {
  // The rows the tree shows now: every node whose ancestors are expanded.
  virtual int getCount() override = 0;
  virtual void getView(HSTREEITEM hItem, SWindow* pItem, pugi::xml_node xmlTemplate) = 0;
};

class STreeAdapterCore : public TAdapterImpl<ITvAdapter> {
 public:
  HSTREEITEM GetParentItem(HSTREEITEM h) const;
  HSTREEITEM GetFirstChildItem(HSTREEITEM h) const;
  HSTREEITEM GetLastChildItem(HSTREEITEM h) const;
  HSTREEITEM GetNextSiblingItem(HSTREEITEM h) const;
  HSTREEITEM GetPrevSiblingItem(HSTREEITEM h) const;
  HSTREEITEM GetRootItem() const { return GetFirstChildItem(STVI_ROOT); }
  BOOL HasChildren(HSTREEITEM h) const { return GetFirstChildItem(h) != 0; }
  BOOL IsItemExpanded(HSTREEITEM h) const;
  // Expands or collapses; with bNotify the views are told.
  void SetItemExpanded(HSTREEITEM h, BOOL bExpanded, BOOL bNotify = TRUE);
  BOOL ExpandItem(HSTREEITEM h, UINT code);
  int GetLevel(HSTREEITEM h) const;
  BOOL IsValid(HSTREEITEM h) const { return nodes_.count(h) != 0; }
  // Rows of the shown part of the tree.
  int getCount() override;
  HSTREEITEM Position2Item(int position);
  int Item2Position(HSTREEITEM h);
  void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) override;
  using ITvAdapter::getView;
  void DeleteItem(HSTREEITEM h, BOOL bNotify = TRUE);
  void DeleteAllItems(BOOL bNotify = TRUE);

 protected:
  // A new node under `parent` after `after` (STVI_FIRST, STVI_LAST or a
  // child); 0 when the parent or the sibling is unknown.
  HSTREEITEM InsertNode(HSTREEITEM parent, HSTREEITEM after);
  virtual void OnNodeDeleted(HSTREEITEM h) {}
  void Dirty() { rowsValid_ = false; }

 private:
  struct Node {
    HSTREEITEM parent = STVI_ROOT;
    std::vector<HSTREEITEM> children;
    bool expanded = false;
  };
  const std::vector<HSTREEITEM>* ChildList(HSTREEITEM h) const;
  void BuildRows();
  std::map<HSTREEITEM, Node> nodes_;
  std::vector<HSTREEITEM> top_;
  HSTREEITEM next_ = 1;
  std::vector<HSTREEITEM> rows_;
  bool rowsValid_ = false;
};

// The tree adapter base over node data of type T.
template <typename T>
class STreeAdapterBase : public STreeAdapterCore {
 public:
  HSTREEITEM InsertItem(const T& data, HSTREEITEM hParent = STVI_ROOT, HSTREEITEM hInsertAfter = STVI_LAST) {
    HSTREEITEM h = InsertNode(hParent, hInsertAfter);
    if (h) {
      data_[h] = data;
      notifyDataSetChanged();
    }
    return h;
  }
  // Null for an unknown handle.
  T* GetItemData(HSTREEITEM h) {
    auto it = data_.find(h);
    return it == data_.end() ? nullptr : &it->second;
  }
  BOOL SetItemData(HSTREEITEM h, const T& data) {
    auto it = data_.find(h);
    if (it == data_.end()) return FALSE;
    it->second = data;
    return TRUE;
  }

 protected:
  void OnNodeDeleted(HSTREEITEM h) override { data_.erase(h); }

 private:
  std::map<HSTREEITEM, T> data_;
};

// "treeview": the rows of a tree adapter, built from the template; the item
// panel's index is the node handle.  Rows are indented by "indent" pixels a
// level.
class STreeView : public SListView {
  SOUI_CLASS_NAME(STreeView, SListView, L"treeview")
 public:
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
  BOOL SetAdapter(STreeAdapterCore* adapter);
  STreeAdapterCore* GetTreeAdapter() const { return tree_; }
  HSTREEITEM GetSel() const;
  void SetSel(HSTREEITEM h, BOOL bNotify = FALSE);
  void EnsureVisible(HSTREEITEM h);
  SItemPanel* GetItemPanelOf(HSTREEITEM h) const;

  void onDataSetChanged() override;

 protected:
  void AfterFill(SItemPanel* panel) override;
  void OnSelRowChanged(int row) override;
  STreeAdapterCore* tree_ = nullptr;
  HSTREEITEM selItem_ = 0;
  int indent_ = 16;
};

// "treectrl": a tree of texts.  A row shows its text after a toggle (a
// click on it expands or collapses) at its level's indent.
class STreeCtrl : public STreeView {
  SOUI_CLASS_NAME(STreeCtrl, STreeView, L"treectrl")
 public:
  STreeCtrl();
  ~STreeCtrl() override;
  HSTREEITEM InsertItem(const wchar_t* text, HSTREEITEM hParent = STVI_ROOT, HSTREEITEM hInsertAfter = STVI_LAST,
                        BOOL bEnsureVisible = TRUE);
  BOOL Expand(HSTREEITEM h, UINT nCode = TVE_EXPAND);
  HSTREEITEM GetSelectedItem() const { return GetSel(); }
  BOOL SelectItem(HSTREEITEM h, BOOL bEnsureVisible = TRUE);
  BOOL GetItemText(HSTREEITEM h, SStringT& text) const;
  SStringT GetItemText(HSTREEITEM h) const;
  BOOL SetItemText(HSTREEITEM h, const wchar_t* text);
  HSTREEITEM GetParentItem(HSTREEITEM h) const;
  HSTREEITEM GetRootItem() const;
  HSTREEITEM GetChildItem(HSTREEITEM h) const;
  HSTREEITEM GetNextSiblingItem(HSTREEITEM h) const;
  BOOL ItemHasChildren(HSTREEITEM h) const;
  BOOL DeleteItem(HSTREEITEM h);
  BOOL RemoveAllItems();
  int GetCount();

 protected:
  BOOL InitFromXml(pugi::xml_node* node) override;
  void OnPanelEvent(SWindow* pItem, EventArgs& evt) override;
  class TextTreeAdapter* texts_;
};

}  // namespace SOUI
