/*
 * Asks for a file or folder name in a modal dialog and returns it once it is valid. Both entry
 * points share one template, which presets m_name, runs the dialog and copies the result out.
 * OnInitDialog puts m_name into the edit, and OnOK writes it back only after the check.
 */
#include "SpaceNameDlg.h"

#include "MessageBox.h"
#include "UiTexts.h"
#include "Validators.h"

using namespace SOUI;

namespace {

template <typename Dlg>
INT_PTR RunNameDlg(HWND owner, const CString& preset, CString* name) {
  Dlg dlg;
  dlg.m_name = preset;
  INT_PTR code = dlg.DoModal(owner);
  // After a cancel m_name still holds the preset, so the caller gets an empty string instead.
  if (name) *name = code == IDOK ? dlg.m_name : CString();
  return code;
}

}  // namespace

INT_PTR RunSpaceNewDirDlg(HWND owner, const CString& preset, CString* name) {
  return RunNameDlg<CSpaceNewDirDlg>(owner, preset, name);
}

INT_PTR RunSpaceRenameDlg(HWND owner, const CString& oldName, CString* name) {
  return RunNameDlg<CSpaceRenameDlg>(owner, oldName, name);
}

CString BadFileNameMessage() {
  CString text = ByLanguage(L"文件名不能包含以下字符：", L"The name of the file cannot contain the following characters:",
                            L"檔的名稱不能包含以下的字元：", L"Tên của tệp không thể chứa các ký tự sau:");
  text += L"\\/:*?\"<>|";
  return text;
}

BOOL CSpaceNameDlg::OnInitDialog(HWND, LPARAM) {
  if (SWindow* edit = FindChildByName(L"edit_rename")) {
    edit->SetWindowTextW(m_name);
    edit->SetFocus();
  }
  return 0;
}

void CSpaceNameDlg::OnOK() {
  CString name = m_name;
  // Without the edit, the preset itself is checked and returned.
  if (SWindow* edit = FindChildByName(L"edit_rename")) name = edit->GetWindowText();
  if (!IsValidBoxFileName(name)) {
    ShowMessageBox(m_hWnd, BadFileNameMessage(), nullptr, MB_OK | MB_ICONINFORMATION);
    return;
  }
  m_name = name;
  EndDialog(IDOK);
}
