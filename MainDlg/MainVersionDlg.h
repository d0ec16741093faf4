// The version dialog: the program's version (mode 1) or the box's firmware
// version (mode 0), opened modally from the main window's settings menu
// (commands 70001 and 70002) through RunMainVersionDlg.  UI thread only.
#pragma once

#include "soui.h"

// Runs the version dialog modally, owned by `owner`: mode 1 with the
// program's version text (GetAppFileVersion), mode 0 with the box's firmware
// version as the main window keeps it (empty before any status reply carried
// one).  Returns the end code (1 OK).
INT_PTR RunMainVersionDlg(HWND owner, int mode, const CString& versionText);

class CMainVersionDlg : public SOUI::SHostDialog {
 public:
  CMainVersionDlg() : SHostDialog(L"LAYOUT:XML_MAIN_VERSION") {}
  ~CMainVersionDlg() override = default;

  // Written by the opener before DoModal.
  CString m_versionText;
  int m_mode = 1;  // 1 the program's version, 0 the box's firmware

  // The words before the version in the UI language (none in Vietnamese).
  static const wchar_t* Words(int mode);

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM initParam);
  void OnOK() override { EndDialog(IDOK); }

  EVENT_MAP_BEGIN()
    EVENT_ID_COMMAND(IDOK, OnOK)
  EVENT_MAP_END()

  BEGIN_MSG_MAP_EX(CMainVersionDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    REFLECT_NOTIFICATIONS_EX()
  END_MSG_MAP()
};
