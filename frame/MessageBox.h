// The program's message box: the toolkit's box drawn from the template
// "XML_MESSAGEBOX", with the program's own choice of icon.
//
// Types (Win32 MB_ values): 16 error (no icon), 32 notice with the question
// icon, 33 confirmation (OK and Cancel; 1 means OK), 48 warning, 64
// information.  UI thread only; returns when the box has closed.
#pragma once

#include "soui.h"

class BSMessageBox : public SOUI::SMessageBoxImpl {
 protected:
  // Hides the toolkit's "msgicon" and shows the one of
  // "icon_msgbox_information", "icon_msgbox_question" and
  // "icon_msgbox_exclamation" that the icon bits name (none for others).
  // False, changing nothing, when the template has no "msgicon".
  BOOL OnSetIcon(UINT uType) override;
};

// Shows the box owned by `owner` and returns the pressed button's id
// (IDOK, IDCANCEL...).  A null caption shows no caption text.
int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, unsigned type);
