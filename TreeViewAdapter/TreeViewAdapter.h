// The folder chooser's tree: TreeItem nodes in a tree adapter that the
// chooser's tree view "tree_view" shows.
//
// Top level: the private space (key "private_file", only when it has a
// password) and the root folder named by the first row of the folder list;
// below the root, one child per folder row that lies inside it.  Every node
// that can be chosen carries a key: "private_file" or the box folder path
// (the row's remote path as stored).  The keys come from the box's own
// database rows, so a row is offered only when its path is a plain path
// below the root folder (see IsChoosableFolderPath), and shows the last part
// of that path; a repeated key keeps its first node.
//
// UI thread only.  Reference-counted like every adapter: the tree view that
// is given the adapter keeps its own reference.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileItem.h"
#include "soui.h"

using SOUI::HSTREEITEM;

// One node of the chooser's tree.
struct TreeItem {
  CString id;    // "root" for a top-level node, else the row's 1-based position in the folder list
  CString text;  // what the row shows
};

// The private space's key in the chooser.
inline constexpr const wchar_t* kPrivateSpaceKey = L"private_file";

// `path` names a folder strictly below `root`: root + "/" + one or more
// components, optionally ending in one "/" (the form the move-out of the
// private space builds), each component not empty, not "." or "..", and
// without "\", NUL or any other control character.  An empty root has
// nothing below it.
bool IsChoosableFolderPath(const CString& root, const CString& path);
// `path` is a plain box path: not empty, its components neither empty nor
// "." / "..", no "\", NUL or control character.
bool IsPlainBoxPath(const CString& path);

class TreeViewAdapter : public SOUI::STreeAdapterBase<TreeItem> {
 public:
  TreeViewAdapter() = default;
  ~TreeViewAdapter() override = default;

  // Fills the nodes, once, from the private-space status (1: a password is
  // set, so the private space is offered first) and the folder list (row 0
  // names the root folder through its parent path; every folder row inside
  // the root becomes a direct child of it, in list order).  The root folder
  // node starts expanded.
  void InitDirTree(int encryptSpaceStatus, const std::vector<FileItem>& folders);

  // Fills one row from the item template: "txt_red" the node's text,
  // "tgl_switch" shown only for a node with children (toggled while it is
  // expanded; a click expands or collapses it), "tree_icon" the private
  // space's or a folder's picture.
  void getView(HSTREEITEM hItem, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;
  // The click of a row's "tgl_switch": toggles that row's node.
  bool OnSwitchClick(SOUI::EventArgs* e);

  // The key of a node; empty for 0, an unknown node or a node that cannot be
  // chosen (a root folder without a path of its own).
  CString KeyOf(HSTREEITEM node) const;
  // The node of a key; 0 when none.
  HSTREEITEM NodeOf(const CString& key) const;
  // Every key with its node, in key order.
  const std::map<std::wstring, HSTREEITEM>& NodeMap() const { return nodeMap_; }
  // The root folder node (0 when the folder list was empty).
  HSTREEITEM RootFolderNode() const { return rootFolder_; }

 private:
  // The key, compared without one trailing "/", already names a node.
  bool KeyTaken(const CString& key) const;
  void MapKey(const CString& key, HSTREEITEM node);

  std::map<std::wstring, HSTREEITEM> nodeMap_;
  std::map<HSTREEITEM, std::wstring> keyOfNode_;
  std::set<std::wstring> folders_;  // the keys without one trailing "/"
  HSTREEITEM rootFolder_ = 0;
};
