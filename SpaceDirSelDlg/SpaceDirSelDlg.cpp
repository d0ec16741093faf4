/*
 * Runs the folder chooser from the opener's status and rows to a key. The dialog copies both,
 * builds the tree adapter from them when it opens, and afterwards maps the selected node to its
 * key through that adapter. The OK button's state and OnOK both ask SelectedKey, so they agree on
 * what can be chosen.
 */
#include "SpaceDirSelDlg.h"

#include "TreeViewAdapter.h"

using namespace SOUI;

INT_PTR RunSpaceDirSelDlg(HWND owner, int encryptSpaceStatus, const std::vector<FileItem>& folders, CString* key) {
  CSpaceDirSelDlg dlg;
  dlg.m_encryptSpaceStatus = encryptSpaceStatus;
  dlg.m_folderList = folders;
  INT_PTR code = dlg.DoModal(owner);
  // Any code but IDOK empties the caller's string, so an old value in it cannot pass for a choice.
  if (key) *key = code == IDOK ? dlg.GetResult() : CString();
  return code;
}

CSpaceDirSelDlg::CSpaceDirSelDlg() : CEnterOkDialog(L"LAYOUT:XML_DLG_SPACE_DIRSEL") {}

BOOL CSpaceDirSelDlg::OnInitDialog(HWND, LPARAM) {
  auto* tree = FindChildByName2<STreeView>(L"tree_view");
  if (tree) {
    adapter_ = new TreeViewAdapter();
    adapter_->InitDirTree(m_encryptSpaceStatus, m_folderList);
    tree->SetAdapter(adapter_);
    adapter_->Release();  // the tree view keeps its own reference
  }
  UpdateOkButton();
  return 0;
}

CString CSpaceDirSelDlg::SelectedKey() const {
  auto* tree = FindChildByName2<STreeView>(L"tree_view");
  // A node handle has a meaning only in the adapter that issued it, so a tree showing another
  // adapter gives no key.
  if (!tree || !adapter_ || tree->GetTreeAdapter() != adapter_) return CString();
  return adapter_->KeyOf(tree->GetSel());
}

void CSpaceDirSelDlg::UpdateOkButton() {
  if (SWindow* ok = FindChildByID(IDOK)) ok->EnableWindow(!SelectedKey().IsEmpty(), TRUE);
}

void CSpaceDirSelDlg::OnOK() {
  // Only a node that names a place ends the run: a caller never receives an
  // empty key with the result 1.
  CString key = SelectedKey();
  if (key.IsEmpty()) return;
  m_result = key;
  EndDialog(IDOK);
}

void CSpaceDirSelDlg::OnTreeSelChanged(EventArgs*) { UpdateOkButton(); }
