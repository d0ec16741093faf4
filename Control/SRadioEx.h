// SRadioEx ("radioex"): a radio box that hands its hover, pushed and checked
// bits to its direct children, so a whole group of children lights up with
// it.  A change that leaves the radio with none of those bits but some other
// (only disabled, say) leaves the children alone.  UI thread only.
#pragma once

#include "SControls.h"

namespace SOUI {

class SApplication;

class SRadioEx : public SRadioBox2 {
  SOUI_CLASS_NAME(SRadioEx, SRadioBox2, L"radioex")
 public:
  SRadioEx();
  ~SRadioEx() override;
  int GetObjectType() const override { return SRadioBox2::GetObjectType(); }

 protected:
  void OnStateChanged(DWORD dwOldState, DWORD dwNewState) override;
};

// Registers the program's own controls with the application's object
// factories, in start-up's order: SRadioEx, SIconButton, STextButton, SQrCtrl.
void RegisterCustomControls(SApplication* app);

}  // namespace SOUI
