// The folder chooser: the modal dialog in which the user picks the target
// folder of a move or copy in the file views (layout
// "LAYOUT:XML_DLG_SPACE_DIRSEL", tree view "tree_view", OK button id 1).
//
// It only collects the choice; the command that opened it sends the request.
// The tree (TreeViewAdapter) is built once when the dialog opens, from the
// private-space status and the folder list its opener hands over (the
// depth-2 folder list, or the rows of one category with the placeholder row
// in front).  OK ends the run with 1 only on a node that carries a key: with
// nothing chosen, or on a root folder that has no path, it does nothing.
// Enter is OK.  Cancel, Esc and the close button end it with IDCANCEL and
// no result.
//
// UI thread only.
#pragma once

#include <vector>

#include "FileItem.h"
#include "SpaceDlgBase.h"
#include "soui.h"

class TreeViewAdapter;

// Runs the chooser modally, owned by `owner`.  `encryptSpaceStatus` is the
// box's private-space status (1 offers the private space); `folders` the rows
// to build the tree from.  Returns 1 with `*key` the chosen key -- the
// private space's "private_file", or a box folder path exactly as its row
// holds it (the caller removes one trailing "/") -- and any other code with
// `*key` empty.  `key` may be null.
INT_PTR RunSpaceDirSelDlg(HWND owner, int encryptSpaceStatus, const std::vector<FileItem>& folders, CString* key);

class CSpaceDirSelDlg : public CEnterOkDialog {
 public:
  CSpaceDirSelDlg();
  ~CSpaceDirSelDlg() override = default;

  // Written by the opener before DoModal; read once when the dialog opens.
  int m_encryptSpaceStatus = -1;
  std::vector<FileItem> m_folderList;

  // The chosen key after an OK (result 1); empty otherwise.
  const CString& GetResult() const { return m_result; }
  // The tree's adapter while the dialog is open (null without "tree_view").
  TreeViewAdapter* GetAdapter() const { return adapter_; }

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam) override;
  void OnOK() override;
  // OK is enabled only while a node with a key is selected.
  void OnTreeSelChanged(SOUI::EventArgs* e);
  CString SelectedKey() const;
  void UpdateOkButton();

  EVENT_MAP_BEGIN()
    EVENT_NAME_HANDLER(L"tree_view", SOUI::EVT_LV_SELCHANGED, OnTreeSelChanged)
    CHAIN_EVENT_MAP(CEnterOkDialog)
  EVENT_MAP_END()

 private:
  CString m_result;
  TreeViewAdapter* adapter_ = nullptr;  // owned by the tree view
};
