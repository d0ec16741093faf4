// The name dialogs of the file views: the name of a new folder
// (CSpaceNewDirDlg, "LAYOUT:XML_DLG_SPACE_NEWDIR") and the new name of a file
// or folder (CSpaceRenameDlg, "LAYOUT:XML_DLG_SPACE_RENAME").  Both show the
// caller's preset name in "edit_rename" and end with 1 on an accepted OK.
//
// OK refuses a name the box cannot hold as one path component
// (IsValidBoxFileName: empty, ".", "..", blanks only, a control character,
// one of \ / : * ? " < > |, more than 255 UTF-8 bytes) with the bad-name
// message and leaves the dialog open with the typed text.  A layout without
// "edit_rename" returns the preset name.  They send nothing: the main window
// checks the name against the folder and sends the request.
//
// UI thread only.
#pragma once

#include "SpaceDlgBase.h"

// Runs the new-folder dialog modally, owned by `owner`, preset with
// `preset`.  Returns 1 with `*name` the accepted name, any other code with
// `*name` empty.  `name` may be null.
INT_PTR RunSpaceNewDirDlg(HWND owner, const CString& preset, CString* name);
// The same for the rename dialog, preset with the old name.
INT_PTR RunSpaceRenameDlg(HWND owner, const CString& oldName, CString* name);

// The bad-name message in the UI language: the text followed by the nine
// characters \/:*?"<>| (shown as information, without caption).
CString BadFileNameMessage();

// What the twins share.
class CSpaceNameDlg : public CEnterOkDialog {
 public:
  explicit CSpaceNameDlg(const wchar_t* resId) : CEnterOkDialog(resId) {}

  // Preset by the caller before DoModal; the typed name after result 1.
  CString m_name;

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam) override;
  void OnOK() override;
};

class CSpaceNewDirDlg : public CSpaceNameDlg {
 public:
  CSpaceNewDirDlg() : CSpaceNameDlg(L"LAYOUT:XML_DLG_SPACE_NEWDIR") {}
};

class CSpaceRenameDlg : public CSpaceNameDlg {
 public:
  CSpaceRenameDlg() : CSpaceNameDlg(L"LAYOUT:XML_DLG_SPACE_RENAME") {}
};
