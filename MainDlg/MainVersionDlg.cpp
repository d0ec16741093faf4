/*
 * Shows one line of text, the words for the mode followed by the version; both values must be
 * stored before DoModal, because OnInitDialog reads them while the dialog opens.
 */
#include "MainVersionDlg.h"

#include "UiTexts.h"

using namespace SOUI;

INT_PTR RunMainVersionDlg(HWND owner, int mode, const CString& versionText) {
  CMainVersionDlg dlg;
  dlg.m_mode = mode;
  dlg.m_versionText = versionText;
  return dlg.DoModal(owner);
}

const wchar_t* CMainVersionDlg::Words(int mode) {
  if (mode == 1) return ByLanguage(L"当前版本", L"Software Version ", L"目前軟體版本", L"");
  return ByLanguage(L"当前固件版本", L"Firmware Version ", L"目前韌體版本", L"");
}

BOOL CMainVersionDlg::OnInitDialog(HWND, LPARAM) {
  SWindow* info = FindChildByName(L"version_info");
  if (!info) return 0;
  CString text = Words(m_mode);
  text += m_versionText;
  info->SetWindowTextW(text);
  return 0;
}
