// The base of the small modal dialogs of the file views (folder chooser,
// name and password dialogs): WM_INITDIALOG goes to OnInitDialog, the OK
// button (id 1) and Enter in any field to OnOK; everything else to the
// toolkit's dialog (Cancel, Esc and the close button end it with IDCANCEL).
// UI thread only.
#pragma once

#include "soui.h"

class CEnterOkDialog : public SOUI::SHostDialog {
 public:
  explicit CEnterOkDialog(const wchar_t* resId) : SHostDialog(resId) {}

 protected:
  virtual BOOL OnInitDialog(HWND wndFocus, LPARAM initParam) { return 0; }
  void OnKeyDown(UINT ch, UINT, UINT) {
    if (ch == VK_RETURN) OnOK();
    else SetMsgHandled(FALSE);
  }

  EVENT_MAP_BEGIN()
    EVENT_ID_COMMAND(IDOK, OnOK)
  EVENT_MAP_END()

  BEGIN_MSG_MAP_EX(CEnterOkDialog)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_KEYDOWN(OnKeyDown)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    REFLECT_NOTIFICATIONS_EX()
  END_MSG_MAP()
};
