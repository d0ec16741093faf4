// The message box over the installed template.
#include "SMessageBox.h"

#include <QFontMetrics>
#include <algorithm>
#include <pugixml.hpp>

#include "SApplication.h"
#include "SQt_p.h"
#include "SWinApi.h"

namespace SOUI {

SMessageBoxImpl::SMessageBoxImpl() : SHostDialog(nullptr) {}

BOOL SMessageBoxImpl::InitFromLayout() {
  SApplication* app = SApplication::getSingletonPtr();
  pugi::xml_node tpl = app ? app->GetMsgTemplate() : pugi::xml_node();
  pugi::xml_node root = tpl ? tpl.child("root") : pugi::xml_node();
  HostImpl()->loading = true;
  HostImpl()->layoutW = tpl.attribute("width").as_int(360);
  HostImpl()->layoutH = tpl.attribute("height").as_int(180);
  if (root) InitFromXml(&root);
  HostImpl()->loading = false;
  SetWindowTitle(caption_);
  if (SWindow* t = FindChildByName(L"msgtitle")) t->SetWindowText(caption_);
  if (SWindow* t = FindChildByName(L"msgtext")) t->SetWindowText(text_);

  // Buttons by the type's button bits, filled from the left.
  struct Btn { int id; const wchar_t* text; };
  std::vector<Btn> btns;
  switch (type_ & 0x0F) {
    case MB_OKCANCEL: btns = {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}}; break;
    case MB_ABORTRETRYIGNORE: btns = {{IDABORT, L"Abort"}, {IDRETRY, L"Retry"}, {IDIGNORE, L"Ignore"}}; break;
    case MB_YESNOCANCEL: btns = {{IDYES, L"Yes"}, {IDNO, L"No"}, {IDCANCEL, L"Cancel"}}; break;
    case MB_YESNO: btns = {{IDYES, L"Yes"}, {IDNO, L"No"}}; break;
    case MB_RETRYCANCEL: btns = {{IDRETRY, L"Retry"}, {IDCANCEL, L"Cancel"}}; break;
    default: btns = {{IDOK, L"OK"}}; break;
  }
  // Filled from the right, so that the buttons stay in the right corner;
  // the first button (OK, Yes...) is the primary one.
  static const wchar_t* names[3] = {L"msgbtn1", L"msgbtn2", L"msgbtn3"};
  int first = 3 - static_cast<int>(btns.size());
  for (int i = 0; i < 3; ++i) {
    SWindow* b = FindChildByName(names[i]);
    if (!b) continue;
    if (i >= first) {
      b->SetID(btns[i - first].id);
      b->SetWindowText(btns[i - first].text);
      b->SetAttribute(L"class", i == first ? L"cls_btn_primary" : L"cls_btn_secondary", TRUE);
      b->SetVisible(TRUE);
    } else {
      b->SetVisible(FALSE);
    }
  }
  // The toolkit's own icon place shows for any icon bits; OnSetIcon may
  // replace it with the program's choice.
  if (SWindow* icon = FindChildByName(L"msgicon")) icon->SetVisible((type_ & 0xF0) != 0);
  OnSetIcon(type_);
  return TRUE;
}

BOOL SMessageBoxImpl::OnSetIcon(UINT) { return FindChildByName(L"msgicon") != nullptr; }

BOOL SMessageBoxImpl::OnDefaultEvent(EventArgs* pEvt) {
  if (pEvt->GetID() == EVT_CMD && pEvt->idFrom >= IDOK && pEvt->idFrom <= IDNO) {
    EndDialog(pEvt->idFrom);
    return TRUE;
  }
  if (pEvt->GetID() == EVT_CMD && pEvt->NameIs(L"btn_close")) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  return SHostDialog::OnDefaultEvent(pEvt);
}

INT_PTR SMessageBoxImpl::MessageBox(HWND hWnd, const wchar_t* text, const wchar_t* caption, UINT type, int) {
  text_ = text ? text : L"";
  caption_ = caption ? caption : L"";
  type_ = type;
  if (!Create(hWnd)) return -1;
  // A long text makes the box taller (up to most of the screen).
  if (SWindow* t = FindChildByName(L"msgtext")) {
    CRect rc = t->GetWindowRect();
    QFontMetrics fm(FontFromDesc(t->GetFontDesc()));
    QRect need = fm.boundingRect(QRect(0, 0, std::max(1L, static_cast<long>(rc.Width())), 100000), Qt::TextWordWrap,
                                 ToQ(t->GetWindowText()));
    int grow = need.height() - rc.Height();
    if (grow > 0) {
      CRect box;
      GetNativeWindowRect(&box);
      int limit = GetSystemMetrics(SM_CYSCREEN) * 8 / 10;
      int h = std::min(box.Height() + grow + 8, std::max(limit, static_cast<int>(box.Height())));
      MoveWindow(box.left, box.top, box.Width(), h);
    }
  }
  return DoModal(hWnd);
}

INT_PTR SMessageBox(HWND hWnd, const wchar_t* text, const wchar_t* caption, UINT type) {
  SMessageBoxImpl box;
  return box.MessageBox(hWnd, text, caption, type);
}

}  // namespace SOUI
