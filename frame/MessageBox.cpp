/*
 * Runs a modal message box from a box object on the stack and, through the OnSetIcon override,
 * shows at most one of three template icons according to the type.
 */
#include "MessageBox.h"

BOOL BSMessageBox::OnSetIcon(UINT uType) {
  SOUI::SWindow* place = FindChildByName(L"msgicon");
  if (!place) return FALSE;
  place->SetVisible(FALSE, TRUE);
  SOUI::SWindow* info = FindChildByName(L"icon_msgbox_information");
  SOUI::SWindow* question = FindChildByName(L"icon_msgbox_question");
  SOUI::SWindow* exclamation = FindChildByName(L"icon_msgbox_exclamation");
  SOUI::SWindow* shown = nullptr;
  // The mask drops the button bits: type 33 is 0x21, which leaves 0x20 and picks the question
  // icon.
  switch (uType & 0xF0) {
    case 0x40: shown = info; break;
    case 0x20: shown = question; break;
    case 0x30: shown = exclamation; break;
    default: break;  // 0x10 (error) and no icon bits: none
  }
  for (SOUI::SWindow* w : {info, question, exclamation}) {
    if (!w) continue;
    BOOL want = w == shown;
    if (w->IsVisible() != want) w->SetVisible(want, TRUE);
  }
  return TRUE;
}

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, unsigned type) {
  BSMessageBox box;
  return static_cast<int>(box.MessageBox(owner, text, caption, type, 100));
}
