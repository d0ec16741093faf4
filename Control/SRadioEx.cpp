/*
 * Copies part of a radio box's state to its direct children whenever that state changes, and
 * registers the custom control classes.
 */
#include "SRadioEx.h"

#include "SApplication.h"
#include "SIconButton.h"
#include "SQrCtrl.h"

namespace SOUI {

SRadioEx::SRadioEx() = default;
SRadioEx::~SRadioEx() = default;

void SRadioEx::OnStateChanged(DWORD dwOldState, DWORD dwNewState) {
  SWindow::OnStateChanged(dwOldState, dwNewState);
  constexpr DWORD kShared = WndState_Hover | WndState_PushDown | WndState_Check;
  const DWORD own = GetState();
  // A state of 0 must pass, or the children would keep the last shared bit after the radio lost
  // it.
  if (own != 0 && !(own & kShared)) return;
  for (int i = 0; i < GetChildrenCount(); ++i) {
    SWindow* child = GetChild(i);
    // With hover and check set, this adds those two and removes pushed.
    child->ModifyState(own & kShared, ~own & kShared, TRUE);
  }
}

void RegisterCustomControls(SApplication* app) {
  if (!app) return;
  app->RegisterWindowClass<SRadioEx>();
  app->RegisterWindowClass<SIconButton>();
  app->RegisterWindowClass<STextButton>();
  app->RegisterWindowClass<SQrCtrl>();
}

}  // namespace SOUI
