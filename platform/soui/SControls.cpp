// The basic controls.
#include "SControls.h"
#include "SListView.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QWindow>
#include <pugixml.hpp>

#include "SApplication.h"
#include "SQt_p.h"

namespace SOUI {

// Implements the basic controls on top of SWindow: buttons, images, check and radio boxes, the
// edit, the draggable caption and the combo. The SetAttribute overrides take the names they know
// and pass the rest to the base class. Painting works from state flags and skins, while typing and
// the combo's drop-down list are left to embedded Qt widgets that report back through signals and
// an event filter. Until its Qt editor exists an edit keeps its text in value_; the combo shows
// its text through an SEdit child.
static int AttrInt(const SStringW& v) { return static_cast<int>(wcstol(v.GetString(), nullptr, 0)); }
static SStringW LowerName(const SStringW& n) {
  SStringW t = n;
  t.MakeLower();
  return t;
}

// ---- text -------------------------------------------------------------------------

SStatic::SStatic() {}

HRESULT SStatic::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  return SWindow::SetAttribute(name, value, bLoading);
}

// ---- button -------------------------------------------------------------------------

SButton::SButton() {
  Impl()->clickable = true;
  textAlign_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
}

SButton::~SButton() = default;

HRESULT SButton::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (LowerName(name) == L"animate") {
    // AttrInt lets the prefix choose the base, so "0x10" is 16 and "010" is 8. A word such as
    // "true" reads as 0 and leaves the animation off.
    animate_ = AttrInt(value) != 0;
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  return SWindow::SetAttribute(name, value, bLoading);
}

void SButton::OnStateChanged(DWORD dwOldState, DWORD dwNewState) {
  // The XOR is non-zero in the hover bit only when hover has just begun or ended, so pressing the
  // button does not restart the fade. A flip in mid-fade starts again from 0.
  if (animate_ && skin_ && ((dwOldState ^ dwNewState) & WndState_Hover) && !(dwNewState & WndState_Disable)) {
    m_byAlphaAni = 0;
    SetTimer(1, 20);
  }
  SWindow::OnStateChanged(dwOldState, dwNewState);
}

BOOL SButton::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_TIMER && wParam == 1) {
    // Added as int because a BYTE would wrap. From 0 the steps are 51, 102, 153, 204 and 255: five
    // ticks of 20 ms, about a tenth of a second.
    int a = m_byAlphaAni + 51;
    m_byAlphaAni = static_cast<BYTE>(std::min(a, 255));
    if (m_byAlphaAni == 255) KillTimer(1);
    Invalidate();
    lResult = 0;
    return TRUE;
  }
  return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

void SButton::OnPaint(IRenderTarget* rt) {
  if (hasBkgnd_) rt->FillSolidRect(&rect_, colorBkgnd_);
  if (skin_) {
    // 255 means no fade is running, and the skin picks its image from the full state. During a
    // fade only images 0 and 1 are used.
    if (m_byAlphaAni == 255) {
      skin_->DrawByState(rt, &rect_, GetState());
    } else {
      BYTE b = skin_->GetAlpha();
      // With b = 255 and m_byAlphaAni = 102, f is 101. While hovered, image 1 is drawn over image
      // 0 at alpha 101; after the pointer has left, at 255 - 101 = 154, so it fades out.
      int f = m_byAlphaAni * b / 256;
      skin_->DrawByIndex(rt, &rect_, 0, b);
      skin_->DrawByIndex(rt, &rect_, 1, static_cast<BYTE>((GetState() & WndState_Hover) ? f : b - f));
    }
  }
  PaintCaption(rt);
}

SImageButton::SImageButton() {}

// ---- image window ---------------------------------------------------------------------

SImageWnd::SImageWnd() {}

HRESULT SImageWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  SStringW n = LowerName(name);
  if (n == L"iconindex") {
    iconIndex_ = AttrInt(value);
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  if (n == L"src") {
    SApplication* app = SApplication::getSingletonPtr();
    // An unknown name or a missing application gives null, which clears the earlier image and lets
    // OnPaint fall back to the skin.
    img_.Attach(app ? app->LoadImage(value) : nullptr);
    return AfterAttribute(name, value, bLoading, S_OK);
  }
  if (n == L"filterlevel") {
    filter_ = AttrInt(value);
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  if (n == L"keepaspect") {
    keepAspect_ = AttrInt(value) != 0;
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  return SWindow::SetAttribute(name, value, bLoading);
}

void SImageWnd::SetImage(IBitmap* bmp, FilterLevel fl) {
  img_ = bmp;
  filter_ = fl;
  Invalidate();
}

BOOL SImageWnd::SetIcon(int index) {
  iconIndex_ = index;
  Invalidate();
  return TRUE;
}

SIZE SImageWnd::GetDesiredSize(int wid, int hei) {
  // An image asks for its own pixel size whatever space is offered; OnPaint scales it if the
  // layout decides otherwise.
  if (img_) return img_->Size();
  return SWindow::GetDesiredSize(wid, hei);
}

void SImageWnd::OnPaint(IRenderTarget* rt) {
  if (hasBkgnd_) rt->FillSolidRect(&rect_, colorBkgnd_);
  if (img_) {
    CRect dest = rect_;
    if (keepAspect_ && img_->Width() > 0 && img_->Height() > 0) {
      // The smaller ratio makes the whole image fit. A 200 by 100 image in a 100 by 100 rectangle
      // gives s = 0.5, so it is drawn 100 by 50 with 25 free above and below. The size test before
      // this avoids dividing by zero.
      double s = std::min(double(rect_.Width()) / img_->Width(), double(rect_.Height()) / img_->Height());
      int w = int(img_->Width() * s), h = int(img_->Height() * s);
      dest = CRect(rect_.left + (rect_.Width() - w) / 2, rect_.top + (rect_.Height() - h) / 2, 0, 0);
      dest.right = dest.left + w;
      dest.bottom = dest.top + h;
    }
    CRect src(0, 0, img_->Width(), img_->Height());
    rt->DrawBitmapEx(&dest, img_, &src, EM_STRETCH, 0xFF, filter_);
  } else if (skin_) {
    skin_->DrawByIndex(rt, &rect_, iconIndex_);
  }
}

// ---- check and radio boxes --------------------------------------------------------------

static const int kBoxGap = 6;

SCheckBox::SCheckBox() {
  Impl()->clickable = true;
  textAlign_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
}

HRESULT SCheckBox::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (LowerName(name) == L"focusskin") {
    focusSkin_ = GETSKIN(value, 100);
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  return SWindow::SetAttribute(name, value, bLoading);
}

static SIZE BoxSize(ISkinObj* skin) {
  SIZE s = skin ? skin->GetSkinSize() : SIZE{0, 0};
  // 16 by 16 stands in when there is no skin or it reports no size. The tick that OnPaint draws by
  // hand uses fixed offsets that fit this size.
  if (s.cx <= 0 || s.cy <= 0) s = SIZE{16, 16};
  return s;
}

void SCheckBox::GetTextRect(LPRECT rc) {
  CRect r = GetClientRect();
  // Without a skin the text starts 16 + 6 = 22 to the right of the client edge, clear of the box.
  r.left += BoxSize(skin_).cx + kBoxGap;
  *rc = r;
}

SIZE SCheckBox::GetDesiredSize(int wid, int hei) {
  SIZE box = BoxSize(skin_);
  // `keep` holds a reference, so the skin survives while skin_ is null; it must be put back before
  // returning.
  CAutoRefPtr<ISkinObj> keep = skin_;
  skin_ = nullptr;  // measure the text alone
  SIZE t = SWindow::GetDesiredSize(wid, hei);
  skin_ = keep;
  // A 16 by 16 box with a text of 40 by 20 gives 62 by 20. With no text the gap is dropped too and
  // the width is 16.
  return SIZE{box.cx + (t.cx > 0 ? kBoxGap + t.cx : 0), std::max(box.cy, t.cy)};
}

void SCheckBox::OnPaint(IRenderTarget* rt) {
  if (hasBkgnd_) rt->FillSolidRect(&rect_, colorBkgnd_);
  SIZE box = BoxSize(skin_);
  CRect rb(rect_.left, rect_.top + (rect_.Height() - box.cy) / 2, 0, 0);
  rb.right = rb.left + box.cx;
  rb.bottom = rb.top + box.cy;
  DWORD st = GetState();
  if (skin_) {
    skin_->DrawByState(rt, &rb, st);
  } else {
    // A plain box when the layout gives no skin.
    COLORREF line = (st & WndState_Disable) ? RGBA(0xC8, 0xC8, 0xC8, 0xFF) : RGBA(0x2D, 0x7F, 0xF9, 0xFF);
    if (st & WndState_Check) {
      rt->FillRoundRect(&rb, POINT{3, 3}, line);
      rt->DrawLine(POINT{rb.left + 4, rb.top + 8}, POINT{rb.left + 7, rb.top + 11}, RGBA(255, 255, 255, 255), 2);
      rt->DrawLine(POINT{rb.left + 7, rb.top + 11}, POINT{rb.left + 12, rb.top + 5}, RGBA(255, 255, 255, 255), 2);
    } else {
      rt->FillRoundRect(&rb, POINT{3, 3}, RGBA(255, 255, 255, 255));
      rt->DrawRoundRect(&rb, POINT{3, 3}, (st & WndState_Hover) ? line : RGBA(0xB0, 0xB8, 0xC4, 0xFF), 1);
    }
  }
  PaintCaption(rt);
}

void SCheckBox::OnClick() {
  // The state changes before the command is fired, so a handler that asks IsChecked gets the new
  // value.
  SetCheck(!IsChecked());
  FireCommand();
}

HRESULT SRadioBox::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (LowerName(name) == L"group") {
    group_ = value;
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  return SCheckBox::SetAttribute(name, value, bLoading);
}

void SRadioBox::OnClick() {
  // A click on a checked radio leaves it checked, but the command is still fired.
  if (!IsChecked()) {
    if (SWindow* p = GetParent()) {
      // Only direct children of the same parent are compared, so equal group names under different
      // parents do not affect each other. Radios without a group attribute share the empty name
      // and form one group.
      for (int i = 0; i < p->GetChildrenCount(); ++i) {
        auto* r = dynamic_cast<SRadioBox*>(p->GetChild(i));
        if (r && r != this && r->group_ == group_ && r->IsChecked()) r->SetCheck(FALSE);
      }
    }
    SetCheck(TRUE);
  }
  FireCommand();
}

// Goes past the SCheckBox version, which would leave room for a box that this class does not draw.
void SRadioBox2::GetTextRect(LPRECT rc) { SWindow::GetTextRect(rc); }

void SRadioBox2::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt);
  PaintCaption(rt);
}

// ---- edit -----------------------------------------------------------------------------------

namespace {
// Keys reach the host's message map first (WM_KEYDOWN), then the editor.
class EditKeyFilter : public QObject {
 public:
  EditKeyFilter(SEdit* e, QObject* parent) : QObject(parent), edit_(e) {}
  bool eventFilter(QObject* o, QEvent* ev) override {
    // A true result from HostKeyDown stops the key here, and the line edit never sees it.
    if (ev->type() == QEvent::KeyPress && edit_->GetHostWnd())
      return HostKeyDown(edit_->GetHostWnd(), static_cast<QKeyEvent*>(ev));
    // The frame shows focus as its pushed state.
    if (ev->type() == QEvent::FocusIn) edit_->ModifyState(WndState_PushDown, 0, TRUE);
    if (ev->type() == QEvent::FocusOut) edit_->ModifyState(0, WndState_PushDown, TRUE);
    return QObject::eventFilter(o, ev);
  }

 private:
  SEdit* edit_;
};
}  // namespace

SEdit::SEdit() {
  Impl()->clickable = true;
  focusable_ = TRUE;
  Impl()->cursor = Qt::IBeamCursor;
  Impl()->hasCursor = true;
  padding_ = CRect(8, 0, 8, 0);
}

SEdit::~SEdit() {
  // The editor reports focus changes while it goes; not to this edit any more.
  if (QWidget* le = Impl()->editor) {
    // OnAttached made the filter a child of the line edit, so it is found here. Its edit_ pointer
    // would otherwise be used after this object is gone.
    for (QObject* c : le->children())
      if (auto* f = dynamic_cast<EditKeyFilter*>(c)) le->removeEventFilter(f);
  }
}

HRESULT SEdit::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  SStringW n = LowerName(name);
  // E_FAIL marks a name not handled here. The names below set S_FALSE and are pushed to the editor
  // at once; the others go on to the base class.
  HRESULT hr = E_FAIL;
  if (n == L"password") { password_ = AttrInt(value) != 0; hr = S_FALSE; }
  else if (n == L"cuetext") { cue_ = value; hr = S_FALSE; }
  else if (n == L"readonly") { readOnly_ = AttrInt(value) != 0; hr = S_FALSE; }
  else if (n == L"maxbuf") { maxBuf_ = AttrInt(value); hr = S_FALSE; }
  else if (n == L"text") { SetWindowTextW(value); hr = S_FALSE; }
  if (hr != E_FAIL) {
    ApplyToEditor();
    return AfterAttribute(name, value, bLoading, hr);
  }
  hr = SWindow::SetAttribute(name, value, bLoading);
  // The base class has to store these first, because ApplyToEditor reads them back from there.
  if (n == L"font" || n == L"colortext" || n == L"align") ApplyToEditor();
  return hr;
}

SStringW SEdit::GetCueText() const {
  SApplication* app = SApplication::getSingletonPtr();
  return app ? app->tr(cue_) : cue_;
}

void SEdit::OnAttached() {
  QWidget* host = Impl()->widget;
  auto* le = new QLineEdit(host);
  le->setFrame(false);
  le->setAttribute(Qt::WA_MacShowFocusRect, false);
  le->installEventFilter(new EditKeyFilter(this, le));
  // textEdited is emitted for the user's typing but not for setText. SetWindowTextW therefore
  // raises EventRENotify itself, and no change is reported twice.
  QObject::connect(le, &QLineEdit::textEdited, [this](const QString& t) {
    value_ = FromQ(t);
    EventRENotify evt(this);
    FireEvent(evt);
  });
  Impl()->editor = le;
  // Text and attributes given before the widget existed were only stored; they reach it now.
  le->setText(ToQ(value_));
  ApplyToEditor();
  le->show();
}

void SEdit::ApplyToEditor() {
  auto* le = qobject_cast<QLineEdit*>(Impl()->editor.data());
  // Does nothing until the editor exists; OnAttached calls again, so settings made earlier are not
  // lost.
  if (!le) return;
  le->setEchoMode(password_ ? QLineEdit::Password : QLineEdit::Normal);
  le->setPlaceholderText(ToQ(GetCueText()));
  le->setReadOnly(readOnly_);
  // Zero or less means no limit of our own, and 32767 is Qt's default for a line edit.
  le->setMaxLength(maxBuf_ > 0 ? maxBuf_ : 32767);
  // An edit without a font of its own takes its parent's.
  le->setFont(FontFromDesc(font_.IsEmpty() && GetParent() ? GetParent()->GetFontDesc() : font_));
  QColor c = ToQColor(GetTextColor());
  // The one arg call fills both %1 places. name() gives #rrggbb, so the alpha of the text colour
  // is dropped.
  le->setStyleSheet(QString("QLineEdit { background: transparent; border: none; color: %1; }"
                            "QLineEdit[readOnly=\"true\"] { color: %1; }")
                        .arg(c.name()));
  UINT a = GetTextAlign();
  le->setAlignment((a & DT_CENTER) ? Qt::AlignCenter : (a & DT_RIGHT) ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter));
}

BOOL SEdit::OnRelayout(const CRect& rc) {
  BOOL r = SWindow::OnRelayout(rc);
  if (QWidget* le = Impl()->editor) {
    CRect tr;
    GetTextRect(&tr);
    // Qt places the editor relative to its host widget, so the window's origin is taken off: with
    // rc.left 100 and tr.left 108 the editor sits at x = 8.
    le->setGeometry(tr.left - rc.left, tr.top - rc.top, tr.Width(), tr.Height());
  }
  return r;
}

void SEdit::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt);
  if (!Impl()->editor) PaintCaption(rt);  // before the editor exists (offscreen grabs)
}

void SEdit::OnLanguageChanged() {
  // The cue text is translated when it is applied, so a change of language has to apply it again.
  ApplyToEditor();
  SWindow::OnLanguageChanged();
}

void SEdit::OnStateChanged(DWORD o, DWORD n) {
  // The Qt widget takes keys on its own, so it has to be disabled along with the window.
  if (QWidget* le = Impl()->editor) le->setEnabled(!(n & WndState_Disable));
  SWindow::OnStateChanged(o, n);
}

void SEdit::SetWindowTextW(const wchar_t* text) {
  // The event below is raised on each call, even when the text stays the same; a handler that sets
  // the text again would call itself.
  value_ = text ? text : L"";
  if (auto* le = qobject_cast<QLineEdit*>(Impl()->editor.data())) le->setText(ToQ(value_));
  EventRENotify evt(this);
  FireEvent(evt);
}

SStringT SEdit::GetWindowText(BOOL) const {
  // Once the editor exists its text is the one that counts; value_ serves before that.
  if (auto* le = qobject_cast<QLineEdit*>(Impl()->editor.data())) return FromQ(le->text());
  return value_;
}

// ---- caption ------------------------------------------------------------------------------

SCaption::SCaption() { Impl()->clickable = true; }

void SCaption::OnLButtonDown(UINT, CPoint pt) {
  QWidget* top = HostWidget(GetHostWnd());
  if (!top || top->isMaximized()) return;
  // The window manager moves the window when there is one; else we do.
  if (top->windowHandle() && top->windowHandle()->startSystemMove()) return;
  // Reached only when the platform did not take over the move; OnMouseMove then drags the window
  // itself.
  dragging_ = true;
  dragStart_ = pt;
}

void SCaption::OnLButtonDbClick(UINT, CPoint) {
  SHostWnd* host = GetHostWnd();
  if (!host || !host->HostImpl()->resizable) return;
  // Sent as a system command, so the host's own handling of maximise and restore is used.
  host->SendMessageW(WM_SYSCOMMAND, host->IsZoomed() ? SC_RESTORE : SC_MAXIMIZE, 0);
}

void SCaption::OnLButtonUp(UINT, CPoint) { dragging_ = false; }

void SCaption::OnMouseMove(UINT flags, CPoint pt) {
  // The button flag is tested as well, so a release that never reached OnLButtonUp does not leave
  // the window following the pointer.
  if (!dragging_ || !(flags & MK_LBUTTON)) return;
  QWidget* top = HostWidget(GetHostWnd());
  if (!top) return;
  // A press at x = 50 and a move to 60 shift the window by 10, which puts the pointer back at 50
  // inside it. That is why dragStart_ is not updated.
  top->move(top->pos() + QPoint(pt.x - dragStart_.x, pt.y - dragStart_.y));
}

// ---- combo view -------------------------------------------------------------------------------

struct ComboPopup {
  // The list is a Qt child of the top window and may be deleted with it. QPointer then turns null,
  // which the destructor and DropDown test for.
  QPointer<QListWidget> list;
};

static const int kComboButton = 26;

SComboView::SComboView() {
  Impl()->clickable = true;
  edit_ = new SEdit();
  InsertChild(edit_);
}

SComboView::~SComboView() {
  // GetListView makes the list view without inserting it as a child, so it is deleted here.
  delete listView_;
  if (popup_) {
    if (popup_->list) delete popup_->list.data();
    delete popup_;
  }
}

HRESULT SComboView::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  SStringW n = LowerName(name);
  if (n == L"dropheight") {
    dropHeight_ = AttrInt(value);
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  if (n == L"btnskin") {
    btnSkin_ = GETSKIN(value, 100);
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  // These concern the text field alone and go to the inner edit without being stored in the combo.
  if (n == L"cuetext" || n == L"password" || n == L"readonly" || n == L"maxbuf") {
    return edit_->SetAttribute(name, value, bLoading);
  }
  // No return here: the base class keeps the value too, and DropDown uses font_ for the list.
  if (n == L"font" || n == L"colortext") edit_->SetAttribute(name, value, bLoading);
  if (n == L"text") {
    edit_->SetWindowTextW(value);
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  return SWindow::SetAttribute(name, value, bLoading);
}

BOOL SComboView::InitFromXml(pugi::xml_node* node) {
  if (!edit_->GetParent()) InsertChild(edit_);
  BOOL r = SWindow::InitFromXml(node);
  if (node) {
    // The items have to be read before curSel, because SetCurSel refuses an index outside the
    // count: with three items "2" is the last one accepted.
    for (pugi::xml_node it : node->child("items").children("item")) items_.emplace_back(it.attribute("text").value());
    if (auto cs = node->attribute("curSel")) SetCurSel(cs.as_int(-1));
  }
  return r;
}

void SComboView::OnAttached() {
  if (!edit_->GetParent()) InsertChild(edit_);
}

BOOL SComboView::OnRelayout(const CRect& rc) {
  BOOL r = SWindow::OnRelayout(rc);
  // The button strip is kept free of the edit: a combo 200 wide leaves it 174.
  CRect er(rc.left, rc.top, rc.right - kComboButton, rc.bottom);
  edit_->Move(&er);
  return r;
}

void SComboView::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt);
  CRect btn(rect_.right - kComboButton, rect_.top, rect_.right, rect_.bottom);
  if (btnSkin_) {
    SIZE s = btnSkin_->GetSkinSize();
    CRect r(btn.left + (btn.Width() - s.cx) / 2, btn.top + (btn.Height() - s.cy) / 2, 0, 0);
    r.right = r.left + s.cx;
    r.bottom = r.top + s.cy;
    btnSkin_->DrawByState(rt, &r, GetState());
  } else if (dropHeight_ != 0 && GetCount() > 0) {
    POINT c = btn.CenterPoint();
    COLORREF col = RGBA(0x8A, 0x94, 0xA6, 0xFF);
    rt->DrawLine(POINT{c.x - 4, c.y - 2}, POINT{c.x, c.y + 2}, col, 2);
    rt->DrawLine(POINT{c.x, c.y + 2}, POINT{c.x + 4, c.y - 2}, col, 2);
  }
}

int SComboView::InsertItem(int index, const wchar_t* text) {
  // The texts of code and markup (an adapter's rows are its own).
  const int n = static_cast<int>(items_.size());
  // An index out of range appends; the return value is the position really used.
  if (index < 0 || index > n) index = n;
  items_.insert(items_.begin() + index, SStringW(text ? text : L""));
  Invalidate();
  return index;
}

BOOL SComboView::DeleteItem(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return FALSE;
  items_.erase(items_.begin() + index);
  // Keeps cur_ on the same item: with 3 selected, deleting 1 makes it 2, and deleting 3 itself
  // clears the selection. The text in the edit stays.
  if (cur_ == index) cur_ = -1;
  else if (cur_ > index) --cur_;
  return TRUE;
}

void SComboView::ResetContent() {
  items_.clear();
  cur_ = -1;
  Invalidate();
}

SListView* SComboView::GetListView() {
  if (!listView_) listView_ = new SListView();
  return listView_;
}

int SComboView::GetCount() const {
  // With an adapter set, items_ is ignored. GetLBText makes the same choice, so an index checked
  // against this count fits its source.
  if (listView_ && listView_->GetAdapter()) return listView_->GetAdapter()->getCount();
  return static_cast<int>(items_.size());
}

SStringT SComboView::GetLBText(int index) const {
  if (index < 0 || index >= GetCount()) return SStringT();
  if (listView_ && listView_->GetAdapter()) return listView_->GetAdapter()->getItemDesc(index);
  return items_[index];
}

BOOL SComboView::SetCurSel(int index) {
  // -1 is accepted and means no selection; the edit then keeps its text.
  if (index < -1 || index >= GetCount()) return FALSE;
  DWORD old = GetState();
  // Set before the edit's text, which raises an event of its own, so handlers of either event find
  // the new index.
  cur_ = index;
  if (index >= 0) edit_->SetWindowTextW(GetLBText(index));
  // The selection change is reported as the combo's state-change event.
  EventSwndStateChanged evt(this);
  evt.dwOldState = old;
  evt.dwNewState = GetState();
  FireEvent(evt);
  return TRUE;
}

void SComboView::SetWindowTextW(const wchar_t* text) { edit_->SetWindowTextW(text); }

SStringT SComboView::GetWindowText(BOOL bRaw) const { return edit_->GetWindowText(bRaw); }

BOOL SComboView::IsDropped() const { return popup_ && popup_->list && popup_->list->isVisible(); }

void SComboView::DropDown() {
  // A drop height of 0 turns the list off, and an empty list is not shown.
  if (dropHeight_ == 0 || GetCount() == 0 || IsDisabled(TRUE)) return;
  QWidget* w = Impl()->widget;
  if (!w) return;
  if (!popup_) popup_ = new ComboPopup();
  if (!popup_->list) {
    auto* l = new QListWidget(w->window());
    // A Qt popup closes by itself on a click outside it. The widget is only hidden then and is
    // used again next time.
    l->setWindowFlags(Qt::Popup);
    l->setStyleSheet("QListWidget { background: white; border: 1px solid #c9d3e0; }"
                     "QListWidget::item { padding: 4px 8px; } QListWidget::item:hover { background: #eaf2ff; }");
    QObject::connect(l, &QListWidget::itemClicked, [this, l](QListWidgetItem* it) { OnPopupPicked(l->row(it)); });
    popup_->list = l;
  }
  QListWidget* l = popup_->list;
  // Refilled on each opening, so the rows follow the current items and a picked row number can
  // serve as the item index.
  l->clear();
  for (int i = 0; i < GetCount(); ++i) l->addItem(ToQ(GetLBText(i)));
  l->setFont(FontFromDesc(font_));
  // 28 for each row and 4 over, capped by dropHeight_: three items want 88, while ten want 284 and
  // get 200 if that is the limit.
  int h = std::min(dropHeight_, GetCount() * 28 + 4);
  QPoint at = w->mapToGlobal(QPoint(0, w->height()));
  l->setGeometry(at.x(), at.y(), w->width(), h);
  l->show();
}

void SComboView::CloseUp() {
  if (popup_ && popup_->list) popup_->list->hide();
}

void SComboView::OnPopupPicked(int index) {
  // Closed first, so handlers run by SetCurSel find the list no longer dropped.
  CloseUp();
  SetCurSel(index);
}

}  // namespace SOUI
