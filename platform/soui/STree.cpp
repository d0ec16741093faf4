// Tree adapters, the tree view and the tree control.
#include "STree.h"

#include <algorithm>
#include <functional>

#include "SControls.h"

namespace SOUI {

// ---- the tree's shape -------------------------------------------------------------

const std::vector<HSTREEITEM>* STreeAdapterCore::ChildList(HSTREEITEM h) const {
  // The root has no entry in nodes_; its children are the top-level list. An unknown handle gives
  // null, which differs from a node with an empty list.
  if (h == STVI_ROOT) return &top_;
  auto it = nodes_.find(h);
  return it == nodes_.end() ? nullptr : &it->second.children;
}

// Returns 0 and changes nothing when the parent is unknown or `after` is not one of its children.
// A parent of 0 means the top level, and an `after` of 0 means the end.
HSTREEITEM STreeAdapterCore::InsertNode(HSTREEITEM parent, HSTREEITEM after) {
  if (parent == 0) parent = STVI_ROOT;
  auto* kids = const_cast<std::vector<HSTREEITEM>*>(ChildList(parent));
  if (!kids) return 0;
  auto at = kids->end();
  if (after == STVI_FIRST) at = kids->begin();
  else if (after != STVI_LAST && after != 0) {
    at = std::find(kids->begin(), kids->end(), after);
    if (at == kids->end()) return 0;
    // Insertion goes before the iterator, so it steps past `after`: with children 1, 2 and after =
    // 1, a new 3 gives 1, 3, 2.
    ++at;
  }
  HSTREEITEM h = next_++;
  kids->insert(at, h);
  nodes_[h].parent = parent;
  Dirty();
  return h;
}

// Top-level nodes report 0 rather than STVI_ROOT, and the loops that climb through ancestors end
// on that 0.
HSTREEITEM STreeAdapterCore::GetParentItem(HSTREEITEM h) const {
  auto it = nodes_.find(h);
  return it == nodes_.end() || it->second.parent == STVI_ROOT ? 0 : it->second.parent;
}

HSTREEITEM STreeAdapterCore::GetFirstChildItem(HSTREEITEM h) const {
  auto* k = ChildList(h);
  return k && !k->empty() ? k->front() : 0;
}

HSTREEITEM STreeAdapterCore::GetLastChildItem(HSTREEITEM h) const {
  auto* k = ChildList(h);
  return k && !k->empty() ? k->back() : 0;
}

HSTREEITEM STreeAdapterCore::GetNextSiblingItem(HSTREEITEM h) const {
  auto it = nodes_.find(h);
  if (it == nodes_.end()) return 0;
  // A node's parent outlives it, because DeleteItem removes children first, so this list exists
  // for a valid node.
  auto* k = ChildList(it->second.parent);
  auto at = std::find(k->begin(), k->end(), h);
  return at != k->end() && at + 1 != k->end() ? *(at + 1) : 0;
}

HSTREEITEM STreeAdapterCore::GetPrevSiblingItem(HSTREEITEM h) const {
  auto it = nodes_.find(h);
  if (it == nodes_.end()) return 0;
  auto* k = ChildList(it->second.parent);
  auto at = std::find(k->begin(), k->end(), h);
  return at != k->end() && at != k->begin() ? *(at - 1) : 0;
}

BOOL STreeAdapterCore::IsItemExpanded(HSTREEITEM h) const {
  auto it = nodes_.find(h);
  return it != nodes_.end() && it->second.expanded;
}

void STreeAdapterCore::SetItemExpanded(HSTREEITEM h, BOOL bExpanded, BOOL bNotify) {
  auto it = nodes_.find(h);
  // BOOL may hold any non-zero value, so it is reduced to true or false before comparing. An
  // unchanged state causes no rebuild and no notification.
  if (it == nodes_.end() || it->second.expanded == (bExpanded != FALSE)) return;
  it->second.expanded = bExpanded != FALSE;
  Dirty();
  if (bNotify) notifyDataSetChanged();
}

// The result says that the handle and code were understood, not that the state changed: expanding
// an open node also returns TRUE.
BOOL STreeAdapterCore::ExpandItem(HSTREEITEM h, UINT code) {
  if (!IsValid(h)) return FALSE;
  switch (code) {
    case TVE_COLLAPSE: SetItemExpanded(h, FALSE); return TRUE;
    case TVE_EXPAND: SetItemExpanded(h, TRUE); return TRUE;
    case TVE_TOGGLE: SetItemExpanded(h, !IsItemExpanded(h)); return TRUE;
  }
  return FALSE;
}

int STreeAdapterCore::GetLevel(HSTREEITEM h) const {
  int level = 0;
  for (HSTREEITEM p = GetParentItem(h); p; p = GetParentItem(p)) ++level;
  return level;
}

// Flattens the visible part of the tree, depth first, into the list's rows. With A holding B and
// C, followed by D, the rows are A, B, C, D while A is expanded and A, D when it is collapsed. The
// result is kept until the rows are marked invalid, so methods that change the shape or an
// expanded flag must call Dirty().
void STreeAdapterCore::BuildRows() {
  if (rowsValid_) return;
  rows_.clear();
  std::function<void(const std::vector<HSTREEITEM>&)> walk = [&](const std::vector<HSTREEITEM>& kids) {
    for (HSTREEITEM h : kids) {
      rows_.push_back(h);
      // at() throws for a missing handle: each handle in a child list must have its entry in
      // nodes_.
      const Node& n = nodes_.at(h);
      if (n.expanded) walk(n.children);
    }
  };
  walk(top_);
  rowsValid_ = true;
}

int STreeAdapterCore::getCount() {
  BuildRows();
  return static_cast<int>(rows_.size());
}

HSTREEITEM STreeAdapterCore::Position2Item(int position) {
  BuildRows();
  return position >= 0 && position < static_cast<int>(rows_.size()) ? rows_[position] : 0;
}

// -1 covers both unknown nodes and nodes hidden in a collapsed branch.
int STreeAdapterCore::Item2Position(HSTREEITEM h) {
  BuildRows();
  auto it = std::find(rows_.begin(), rows_.end(), h);
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

void STreeAdapterCore::getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) {
  HSTREEITEM h = Position2Item(position);
  if (!h) return;
  // The panel stores the node's handle, not its row, because rows shift when branches open.
  // AfterFill and OnPanelEvent read the handle back from here.
  if (auto* panel = dynamic_cast<SItemPanel*>(pItem)) panel->SetItemIndex(static_cast<LPARAM>(h));
  getView(h, pItem, xmlTemplate);
}

void STreeAdapterCore::DeleteItem(HSTREEITEM h, BOOL bNotify) {
  auto it = nodes_.find(h);
  if (it == nodes_.end()) return;
  // A copy, because each recursive call erases its node from the original list.
  std::vector<HSTREEITEM> kids = it->second.children;
  for (HSTREEITEM k : kids) DeleteItem(k, FALSE);
  auto* siblings = const_cast<std::vector<HSTREEITEM>*>(ChildList(nodes_.at(h).parent));
  siblings->erase(std::remove(siblings->begin(), siblings->end(), h), siblings->end());
  nodes_.erase(h);
  // Called once the node is already gone, and for descendants before their ancestors. The
  // recursive calls pass FALSE, so a whole branch causes one notification at most.
  OnNodeDeleted(h);
  Dirty();
  if (bNotify) notifyDataSetChanged();
}

void STreeAdapterCore::DeleteAllItems(BOOL bNotify) {
  std::vector<HSTREEITEM> tops = top_;
  for (HSTREEITEM h : tops) DeleteItem(h, FALSE);
  if (bNotify) notifyDataSetChanged();
}

// ---- the tree view -----------------------------------------------------------------

HRESULT STreeView::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"indent") == 0) {
    // Text that is not a number gives 0, and negative values are raised to 0.
    indent_ = std::max(0, static_cast<int>(wcstol(value.GetString(), nullptr, 10)));
    return S_OK;
  }
  return SListView::SetAttribute(name, value, bLoading);
}

BOOL STreeView::SetAdapter(STreeAdapterCore* adapter) {
  tree_ = adapter;
  // Handles belong to one adapter, so the old selection means nothing in the new one.
  selItem_ = 0;
  return SListView::SetAdapter(adapter);
}

// The handle is checked on reading, so a node deleted since it was selected gives 0.
HSTREEITEM STreeView::GetSel() const { return tree_ && tree_->IsValid(selItem_) ? selItem_ : 0; }

void STreeView::SetSel(HSTREEITEM h, BOOL bNotify) {
  if (!tree_) return;
  // A node inside a collapsed branch: its ancestors open first.
  if (h) EnsureVisible(h);
  // Looked up after the ancestors opened, since that moves rows. For h = 0 the row is -1, which
  // clears the selection.
  int row = tree_->Item2Position(h);
  SListView::SetSel(row, bNotify);
  selItem_ = row >= 0 ? h : 0;
}

void STreeView::EnsureVisible(HSTREEITEM h) {
  if (!tree_ || !tree_->IsValid(h)) return;
  bool opened = false;
  for (HSTREEITEM p = tree_->GetParentItem(h); p; p = tree_->GetParentItem(p))
    if (!tree_->IsItemExpanded(p)) {
      // Opened without notifying, so that several closed ancestors cost one refresh below, before
      // the row is looked up for scrolling.
      tree_->SetItemExpanded(p, TRUE, FALSE);
      opened = true;
    }
  if (opened) onDataSetChanged();
  SListView::EnsureVisible(tree_->Item2Position(h));
}

SItemPanel* STreeView::GetItemPanelOf(HSTREEITEM h) const {
  return tree_ ? GetItemPanel(tree_->Item2Position(h)) : nullptr;
}

void STreeView::OnSelRowChanged(int row) { selItem_ = tree_ && row >= 0 ? tree_->Position2Item(row) : 0; }

void STreeView::onDataSetChanged() {
  // Rows move when branches open or close: the selection follows its node.
  if (tree_) {
    // Collapsing a branch above the selection moves it up: with three children hidden, row 5
    // becomes row 2. A selected node that is itself hidden gets -1 and loses the selection.
    sel_ = tree_->IsValid(selItem_) ? tree_->Item2Position(selItem_) : -1;
    if (sel_ < 0) selItem_ = 0;
  }
  SListView::onDataSetChanged();
}

void STreeView::AfterFill(SItemPanel* panel) {
  if (!tree_) return;
  int level = tree_->GetLevel(static_cast<HSTREEITEM>(panel->GetItemIndex()));
  SStringW pad;
  // The indent is left padding on the panel: level 2 with an indent of 16 gives "32,0,0,0". It is
  // set on each fill, because a reused panel may have held a node of another level.
  pad.Format(L"%d,0,0,0", level * indent_);
  panel->SetAttribute(L"padding", pad, TRUE);
  panel->UpdateChildrenPosition();
}

// ---- the tree control ---------------------------------------------------------------

class TextTreeAdapter : public STreeAdapterBase<SStringW> {
 public:
  void getView(HSTREEITEM h, SWindow* pItem, pugi::xml_node xmlTemplate) override {
    // A reused panel already has its children, so the template is built once and just the texts
    // and the switch are refreshed.
    if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(&xmlTemplate);
    if (SWindow* t = pItem->FindChildByName(L"tree_text")) t->SetWindowText(GetItemData(h)->GetString());
    if (SWindow* s = pItem->FindChildByName(L"tree_switch")) {
      // Leaves hide the switch, as they have nothing to open.
      s->SetVisible(HasChildren(h));
      s->SetWindowText(IsItemExpanded(h) ? L"-" : L"+");
    }
  }
};

// The names tree_switch and tree_text are looked up in TextTreeAdapter::getView and OnPanelEvent,
// so they must change together. The item height matches the one set in the constructor.
static const char kTreeCtrlTemplate[] =
    "<template itemHeight='24'><window>"
    "<button name='tree_switch' pos='2,|-7,@14,@14'/>"
    "<text name='tree_text' pos='20,0,-0,-0'/>"
    "</window></template>";

STreeCtrl::STreeCtrl() : texts_(new TextTreeAdapter()) {
  tpl_.load_string(kTreeCtrlTemplate);
  itemHeight_ = 24;
  STreeView::SetAdapter(texts_);
}

// Gives up the reference that came with `new` in the constructor.
STreeCtrl::~STreeCtrl() { texts_->Release(); }

BOOL STreeCtrl::InitFromXml(pugi::xml_node* node) {
  BOOL r = STreeView::InitFromXml(node);
  // Falls back to the built-in row when no template is left after loading.
  if (!tpl_.first_child()) tpl_.load_string(kTreeCtrlTemplate);
  return r;
}

HSTREEITEM STreeCtrl::InsertItem(const wchar_t* text, HSTREEITEM hParent, HSTREEITEM hInsertAfter, BOOL bEnsureVisible) {
  HSTREEITEM h = texts_->InsertItem(SStringW(text ? text : L""), hParent, hInsertAfter);
  if (h && bEnsureVisible) EnsureVisible(h);
  return h;
}

BOOL STreeCtrl::Expand(HSTREEITEM h, UINT nCode) { return texts_->ExpandItem(h, nCode); }

BOOL STreeCtrl::SelectItem(HSTREEITEM h, BOOL bEnsureVisible) {
  // A handle of 0 is allowed and clears the selection; other handles must exist.
  if (h && !texts_->IsValid(h)) return FALSE;
  SetSel(h, TRUE);
  if (h && bEnsureVisible) EnsureVisible(h);
  return TRUE;
}

BOOL STreeCtrl::GetItemText(HSTREEITEM h, SStringT& text) const {
  SStringW* d = texts_->GetItemData(h);
  if (!d) return FALSE;
  text = *d;
  return TRUE;
}

SStringT STreeCtrl::GetItemText(HSTREEITEM h) const {
  SStringT t;
  GetItemText(h, t);
  return t;
}

BOOL STreeCtrl::SetItemText(HSTREEITEM h, const wchar_t* text) {
  if (!texts_->SetItemData(h, SStringW(text ? text : L""))) return FALSE;
  // Reports a change of this one row, as new text leaves the tree's shape alone.
  texts_->notifyItemDataChanged(texts_->Item2Position(h));
  return TRUE;
}

HSTREEITEM STreeCtrl::GetParentItem(HSTREEITEM h) const { return texts_->GetParentItem(h); }
HSTREEITEM STreeCtrl::GetRootItem() const { return texts_->GetRootItem(); }
HSTREEITEM STreeCtrl::GetChildItem(HSTREEITEM h) const { return texts_->GetFirstChildItem(h); }
HSTREEITEM STreeCtrl::GetNextSiblingItem(HSTREEITEM h) const { return texts_->GetNextSiblingItem(h); }
BOOL STreeCtrl::ItemHasChildren(HSTREEITEM h) const { return texts_->HasChildren(h); }
int STreeCtrl::GetCount() { return texts_->getCount(); }

BOOL STreeCtrl::DeleteItem(HSTREEITEM h) {
  if (!texts_->IsValid(h)) return FALSE;
  texts_->DeleteItem(h);
  return TRUE;
}

BOOL STreeCtrl::RemoveAllItems() {
  texts_->DeleteAllItems();
  return TRUE;
}

void STreeCtrl::OnPanelEvent(SWindow* pItem, EventArgs& evt) {
  if (evt.GetID() == EVT_CMD && evt.NameIs(L"tree_switch"))
    texts_->ExpandItem(static_cast<HSTREEITEM>(static_cast<SItemPanel*>(pItem)->GetItemIndex()), TVE_TOGGLE);
  STreeView::OnPanelEvent(pItem, evt);
}

}  // namespace SOUI
