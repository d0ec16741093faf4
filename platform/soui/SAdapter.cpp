// Item panels: rows built from a template whose events reach the view.
#include "SAdapter.h"

#include "SQt_p.h"

namespace SOUI {

// Routes mouse messages and events between a row panel and the container that holds it. A mouse
// message is offered to the container first, which may hand it back through DoMouseMessage. The
// panel's own events run through its subscribers and then the container, while child events go
// straight to the container. The mute flag stops both event paths.
SItemPanel::SItemPanel(SWindow* frame, IItemContainer* container) : frame_(frame), container_(container) {
  Impl()->clickable = true;
}

SItemPanel* SItemPanel::Create(SWindow* frame, pugi::xml_node xml, IItemContainer* container) {
  auto* p = new SItemPanel(frame, container);
  if (xml) p->InitFromXml(&xml);
  return p;
}

BOOL SItemPanel::FireEvent(EventArgs& evt) {
  if (mute_) return FALSE;
  if (!evt.sender) evt.sender = this;
  GetEventSet()->FireEvent(evt);
  if (evt.bubbleUp && container_) {
    evt.bubbleUp = FALSE;
    container_->OnPanelEvent(this, evt);
  }
  return evt.handled > 0;
}

BOOL SItemPanel::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST && uMsg != WM_MOUSEWHEEL && !ownMouse_ && container_ &&
      container_->OnItemMouseMessage(this, uMsg, wParam, lParam)) {
    lResult = 0;
    return TRUE;
  }
  return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

LRESULT SItemPanel::DoMouseMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The old value is put back rather than false, so a nested call leaves the outer one still
  // bypassing the container.
  bool was = ownMouse_;
  ownMouse_ = true;
  LRESULT r = SSendMessage(uMsg, wParam, lParam);
  ownMouse_ = was;
  return r;
}

BOOL SItemPanel::RelayChildEvent(EventArgs& evt) {
  if (mute_) return TRUE;  // swallowed while the view refills the row
  evt.bubbleUp = FALSE;
  if (container_) container_->OnPanelEvent(this, evt);
  return TRUE;
}

void SItemPanel::OnLButtonUp(UINT flags, CPoint pt) {
  // Read before the flag is cleared; a release without a press, or outside the panel, is no click.
  bool pushed = (GetState() & WndState_PushDown) != 0;
  ModifyState(0, WndState_PushDown, TRUE);
  if (pushed && GetWindowRect().PtInRect(pt)) OnClick();
}

void SItemPanel::OnClick() {
  EventItemPanelClick evt(this);
  FireEvent(evt);
}

void SItemPanel::OnLButtonDbClick(UINT, CPoint) {
  EventItemPanelDbclick evt(this);
  FireEvent(evt);
}

void SItemPanel::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt);
  PaintCaption(rt);
}

}  // namespace SOUI
