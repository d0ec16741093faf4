// The toolkit's message box, drawn from the template installed with
// SApplication::SetMsgTemplate.  The template names its parts:
//   "msgtitle"  the caption text          "msgtext"  the message text
//   "msgicon"   the toolkit's icon place  (shown for the icon bits of the type)
//   "msgbtn1", "msgbtn2", "msgbtn3"       the buttons, filled from the right
// Button texts come from the type (MB_OK, MB_OKCANCEL, MB_YESNO...) and go
// through the translator; each button ends the box with its IDOK/IDCANCEL...
#pragma once

#include "SHostWnd.h"

namespace SOUI {

class SMessageBoxImpl : public SHostDialog {
  SOUI_CLASS_NAME(SMessageBoxImpl, SHostDialog, L"messagebox")
 public:
  SMessageBoxImpl();
  // Shows the box modally and returns the id of the button that closed it.
  INT_PTR MessageBox(HWND hWnd, const wchar_t* text, const wchar_t* caption, UINT type, int nScale = 100);
  UINT GetType() const { return type_; }

 protected:
  // Chooses the icon; returns false when the template has no icon place.
  virtual BOOL OnSetIcon(UINT uType);
  BOOL InitFromLayout() override;
  BOOL OnDefaultEvent(EventArgs* pEvt) override;

 private:
  SStringW text_, caption_;
  UINT type_ = 0;
};

INT_PTR SMessageBox(HWND hWnd, const wchar_t* text, const wchar_t* caption, UINT type);

}  // namespace SOUI
