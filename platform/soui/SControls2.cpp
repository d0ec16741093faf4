// Tab pages, progress and slider bars, the rich edit and the GIF player.
#include "SControls2.h"

#include <QImageReader>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <pugixml.hpp>

#include "SApplication.h"
#include "SQt_p.h"

namespace SOUI {

// Implements tab pages, a toggle, progress and slider bars, a multi-line edit and an animated
// image player on top of SWindow. Attributes and setters store state in members, painting reads
// that state back, and mouse or timer input changes it and then fires an event or repaints. The
// slider reuses the range and fill arithmetic of the progress bar, while the edit keeps its text
// in a member until a Qt editor exists and from then on reads it from there. Attribute numbers are
// parsed with base 0, so "0x10" gives 16, "010" gives 8 and text that is not a number gives 0.
static int ToInt(const SStringW& v) { return static_cast<int>(wcstol(v.GetString(), nullptr, 0)); }

// ---- tab pages ------------------------------------------------------------------------

STabCtrl::STabCtrl() { Impl()->clickable = true; }

HRESULT STabCtrl::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"curSel") == 0) {
    cur_ = std::max(0, ToInt(value));
    if (!bLoading) SetCurSel(ToInt(value));
    return S_FALSE;
  }
  if (name.CompareNoCase(L"tabHeight") == 0) { tabHeight_ = std::max(0, ToInt(value)); return S_OK; }
  // The floor of 1 matters because the click handler divides by this width.
  if (name.CompareNoCase(L"tabWidth") == 0) { tabWidth_ = std::max(1, ToInt(value)); return S_OK; }
  return SWindow::SetAttribute(name, value, bLoading);
}

// The base call comes first because the selection can be checked against the page count only once
// the children exist. With three pages, a "curSel" of 5 falls back to 0; with none it becomes -1.
// Visibility is set directly, so loading fires no selection event.
BOOL STabCtrl::InitFromXml(pugi::xml_node* node) {
  BOOL r = SWindow::InitFromXml(node);
  if (cur_ >= GetItemCount()) cur_ = GetItemCount() > 0 ? 0 : -1;
  for (int i = 0; i < GetItemCount(); ++i) GetItem(i)->SetVisible(i == cur_);
  return r;
}

SStringW STabCtrl::GetPageTitle(int iPage) const {
  auto* p = dynamic_cast<STabPage*>(GetItem(iPage));
  return p ? p->GetTitle() : SStringW();
}

// Compares whole titles and returns the first match, so a later page with a duplicate title is not
// found.
int STabCtrl::FindPage(const wchar_t* title) const {
  for (int i = 0; i < GetItemCount(); ++i)
    if (GetPageTitle(i) == title) return i;
  return -1;
}

// An index out of range is refused and leaves the selection as it was. The event goes out last, so
// a handler already sees the new page shown and laid out.
BOOL STabCtrl::SetCurSel(int iPage) {
  if (iPage < 0 || iPage >= GetItemCount()) return FALSE;
  int old = cur_;
  // The visibility test lets a selected page that is still hidden go through the full switch.
  if (old == iPage && GetItem(iPage)->IsVisible()) return TRUE;
  cur_ = iPage;
  for (int i = 0; i < GetItemCount(); ++i) GetItem(i)->SetVisible(i == cur_);
  UpdateChildrenPosition();
  Invalidate();
  EventTabSelChanged evt(this);
  evt.uOldSel = old;
  evt.uNewSel = iPage;
  FireEvent(evt);
  return TRUE;
}

BOOL STabCtrl::OnRelayout(const CRect& rc) {
  BOOL r = SWindow::OnRelayout(rc);
  // Pages fill the area below the titles.
  CRect page(rc.left, rc.top + tabHeight_, rc.right, rc.bottom);
  // Hidden pages are moved too, so each has its rectangle ready when it is selected.
  for (int i = 0; i < GetItemCount(); ++i) GetItem(i)->Move(&page);
  return r;
}

void STabCtrl::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt);
  if (tabHeight_ <= 0) return;
  rt->SetTextColor(GetTextColor());
  for (int i = 0; i < GetItemCount(); ++i) {
    // Titles sit in equal cells of tabWidth_ pixels; OnLButtonDown relies on the same layout to
    // find the tab.
    CRect t(rect_.left + i * tabWidth_, rect_.top, rect_.left + (i + 1) * tabWidth_, rect_.top + tabHeight_);
    if (i == cur_) rt->FillSolidRect(&t, RGBA(0xE6, 0xF0, 0xFF, 0xFF));
    SStringW title = GetPageTitle(i);
    rt->DrawText(title.GetString(), title.GetLength(), &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
}

void STabCtrl::OnLButtonDown(UINT, CPoint pt) {
  if (tabHeight_ <= 0 || pt.y >= rect_.top + tabHeight_) return;
  // With tabs 80 wide, a click 170 pixels from the left gives 170 / 80 = 2, the third tab. A click
  // right of the last title gives an index that SetCurSel rejects.
  SetCurSel((pt.x - rect_.left) / tabWidth_);
}

// ---- toggle ------------------------------------------------------------------------------------

SToggle::SToggle() { Impl()->clickable = true; }

HRESULT SToggle::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"toggled") == 0) { toggled_ = ToInt(value) != 0; return S_FALSE; }
  return SWindow::SetAttribute(name, value, bLoading);
}

// Fires no command, unlike a click. Without bUpdate the new state shows at the next repaint.
void SToggle::SetToggle(BOOL bToggle, BOOL bUpdate) {
  toggled_ = bToggle != FALSE;
  if (bUpdate) Invalidate();
}

// The state flips before the command fires, so a handler reads the new value.
void SToggle::OnClick() {
  toggled_ = !toggled_;
  Invalidate();
  FireCommand();
}

void SToggle::OnPaint(IRenderTarget* rt) {
  if (skin_) {
    skin_->DrawByIndex(rt, &rect_, toggled_ ? 1 : 0);
    return;
  }
  // Without a skin, two strokes form an arrow: pointing down when toggled, right when not.
  POINT c = rect_.CenterPoint();
  COLORREF col = RGBA(0x66, 0x66, 0x66, 0xFF);
  if (toggled_) {
    rt->DrawLine(POINT{c.x - 4, c.y - 2}, POINT{c.x, c.y + 2}, col, 2);
    rt->DrawLine(POINT{c.x, c.y + 2}, POINT{c.x + 4, c.y - 2}, col, 2);
  } else {
    rt->DrawLine(POINT{c.x - 2, c.y - 4}, POINT{c.x + 2, c.y}, col, 2);
    rt->DrawLine(POINT{c.x + 2, c.y}, POINT{c.x - 2, c.y + 4}, col, 2);
  }
}

// ---- progress and slider ---------------------------------------------------------------

SProgress::SProgress() : colorBar_(RGBA(0x2E, 0x8B, 0xFF, 0xFF)) {}

HRESULT SProgress::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  // A new minimum above the current maximum pulls the maximum up with it: with 0..100, "min" 150
  // gives 150..150. "max" does the same downwards.
  if (name.CompareNoCase(L"min") == 0) { SetRange(ToInt(value), std::max(max_, ToInt(value))); return S_FALSE; }
  if (name.CompareNoCase(L"max") == 0) { SetRange(std::min(min_, ToInt(value)), ToInt(value)); return S_FALSE; }
  if (name.CompareNoCase(L"value") == 0) { SetValue(ToInt(value)); return S_FALSE; }
  if (name.CompareNoCase(L"colorBar") == 0) { ParseColor(value, colorBar_); return S_FALSE; }
  if (name.CompareNoCase(L"posSkin") == 0) { posSkin_ = GETSKIN(value.GetString(), 100); return S_FALSE; }
  return SWindow::SetAttribute(name, value, bLoading);
}

// Returns whether the value was accepted unchanged: in 0..100, a value of 120 is stored as 100 and
// gives FALSE. "value" is clamped to the range in force when it is set.
BOOL SProgress::SetValue(int value) {
  int v = std::clamp(value, min_, max_);
  if (v == value_) return v == value;
  value_ = v;
  Invalidate();
  return v == value;
}

// Keeps min_ <= max_, which std::clamp requires, and pulls the current value into the new range.
void SProgress::SetRange(int nMin, int nMax) {
  if (nMax < nMin) std::swap(nMin, nMax);
  min_ = nMin;
  max_ = nMax;
  value_ = std::clamp(value_, min_, max_);
  Invalidate();
}

void SProgress::GetRange(int* pMin, int* pMax) const {
  if (pMin) *pMin = min_;
  if (pMax) *pMax = max_;
}

CRect SProgress::FilledRect() const {
  CRect rc = rect_;
  int span = max_ - min_;
  // The product is taken in 64 bits so that a wide bar with a large range can't overflow. For a
  // width of 200, range 50..150 and value 75, the fill is 200 * 25 / 100 = 50 pixels. An empty
  // range fills nothing and avoids dividing by zero.
  rc.right = rc.left + (span > 0 ? static_cast<int>(static_cast<long long>(rect_.Width()) * (value_ - min_) / span) : 0);
  return rc;
}

void SProgress::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt);
  CRect f = FilledRect();
  if (f.IsRectEmpty()) return;
  if (posSkin_) posSkin_->DrawByIndex(rt, &f, 0);
  else rt->FillSolidRect(&f, colorBar_);
}

SSliderBar::SSliderBar() { Impl()->clickable = true; }

int SSliderBar::ValueFromPoint(CPoint pt) const {
  if (rect_.Width() <= 0) return min_;
  long long x = std::clamp<long long>(pt.x - rect_.left, 0, rect_.Width());
  // Adding half the width rounds to the nearest value. With a width of 200 and range 0..10, x = 89
  // gives 990 / 200 = 4 and x = 90 gives 1000 / 200 = 5.
  return min_ + static_cast<int>((x * (max_ - min_) + rect_.Width() / 2) / rect_.Width());
}

void SSliderBar::MoveTo(CPoint pt) {
  int v = ValueFromPoint(pt);
  // Movement within one value step stays silent, so a drag fires one event per change, not per
  // mouse move.
  if (v == value_) return;
  SetValue(v);
  EventSliderPos evt(this);
  evt.nPos = value_;
  FireEvent(evt);
}

void SSliderBar::OnLButtonDown(UINT, CPoint pt) {
  dragging_ = true;
  MoveTo(pt);
}

void SSliderBar::OnLButtonUp(UINT, CPoint pt) {
  if (dragging_) MoveTo(pt);
  dragging_ = false;
}

void SSliderBar::OnMouseMove(UINT flags, CPoint pt) {
  // The button flag is checked as well, so a drag whose button release never arrived here doesn't
  // follow the bare pointer.
  if (dragging_ && (flags & MK_LBUTTON)) MoveTo(pt);
}

void SSliderBar::OnPaint(IRenderTarget* rt) {
  SProgress::OnPaint(rt);
  CRect f = FilledRect();
  // The thumb is centred on the end of the fill. At the minimum the fill is empty but its right
  // edge still equals the left edge of the bar, so the position holds.
  CRect thumb(f.right - 4, rect_.top, f.right + 4, rect_.bottom);
  rt->FillSolidRect(&thumb, RGBA(0x55, 0x55, 0x55, 0xFF));
}

// ---- rich edit ------------------------------------------------------------------------------

SRichEdit::SRichEdit() {
  Impl()->clickable = true;
  focusable_ = TRUE;
}

HRESULT SRichEdit::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (name.CompareNoCase(L"readOnly") == 0) { SetReadOnly(ToInt(value) != 0); return S_FALSE; }
  if (name.CompareNoCase(L"cueText") == 0) {
    cue_ = value;
    if (auto* ed = qobject_cast<QPlainTextEdit*>(Impl()->editor.data())) ed->setPlaceholderText(ToQ(GetCueText()));
    return S_FALSE;
  }
  return SWindow::SetAttribute(name, value, bLoading);
}

// cue_ keeps the untranslated text and is looked up on each call; without an application object it
// is returned as it is.
SStringW SRichEdit::GetCueText() const {
  SApplication* app = SApplication::getSingletonPtr();
  return app ? app->tr(cue_) : cue_;
}

// Creates the editor once, when a host widget is available, and hands over the read-only flag, cue
// and text stored so far. The host widget is its Qt parent and so deletes it.
void SRichEdit::OnAttached() {
  QWidget* w = Impl()->widget;
  if (!w || Impl()->editor) return;
  auto* ed = new QPlainTextEdit(w);
  ed->setFrameShape(QFrame::NoFrame);
  ed->setReadOnly(readOnly_);
  ed->setPlaceholderText(ToQ(GetCueText()));
  // Text set through SetWindowTextW wins over the window's own caption text.
  if (value_.IsEmpty() && !text_.IsEmpty()) value_ = text_;
  ed->setPlainText(ToQ(value_));
  ed->setGeometry(0, 0, rect_.Width(), rect_.Height());
  ed->show();
  Impl()->editor = ed;
  // Connected after setPlainText, so the initial fill fires no notification.
  QObject::connect(ed, &QPlainTextEdit::textChanged, [this] {
    EventRENotify evt(this);
    FireEvent(evt);
  });
}

BOOL SRichEdit::OnRelayout(const CRect& rc) {
  BOOL r = SWindow::OnRelayout(rc);
  if (QWidget* ed = Impl()->editor) ed->setGeometry(0, 0, rc.Width(), rc.Height());
  return r;
}

void SRichEdit::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt);
  if (!Impl()->editor) PaintCaption(rt);
}

// With an editor, its textChanged signal raises the event; without one, it is fired here.
void SRichEdit::SetWindowTextW(const wchar_t* text) {
  value_ = text ? text : L"";
  if (auto* ed = qobject_cast<QPlainTextEdit*>(Impl()->editor.data())) ed->setPlainText(ToQ(value_));  // notifies
  else {
    EventRENotify evt(this);
    FireEvent(evt);
  }
}

// The editor is asked first because typing doesn't update value_.
SStringT SRichEdit::GetWindowText(BOOL) const {
  if (auto* ed = qobject_cast<QPlainTextEdit*>(Impl()->editor.data())) return FromQ(ed->toPlainText());
  return value_;
}

// The editor replaces its selection or inserts at the cursor. Before it exists there is no
// selection, so the text is appended.
void SRichEdit::ReplaceSel(const wchar_t* text) {
  if (auto* ed = qobject_cast<QPlainTextEdit*>(Impl()->editor.data())) ed->insertPlainText(ToQ(text ? text : L""));
  else SetWindowTextW((value_ + (text ? text : L"")).GetString());
}

void SRichEdit::SetReadOnly(BOOL b) {
  readOnly_ = b;
  if (auto* ed = qobject_cast<QPlainTextEdit*>(Impl()->editor.data())) ed->setReadOnly(b);
}

// ---- GIF player ------------------------------------------------------------------------------

struct GifFrames {
  std::vector<QImage> images;
  std::vector<int> delays;  // ms
};

SGifPlayer::SGifPlayer() : frames_(new GifFrames()) {}

SGifPlayer::~SGifPlayer() { delete frames_; }

// Decodes all frames up front. The old frames are dropped first, so a file that can't be read
// leaves the player empty and returns FALSE. A single frame starts no timer.
BOOL SGifPlayer::PlayGifFile(const wchar_t* path) {
  Stop();
  frames_->images.clear();
  frames_->delays.clear();
  QImageReader reader(ToQ(path));
  QImage img;
  while (reader.read(&img)) {
    frames_->images.push_back(img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // A missing or zero delay becomes 100 ms and short ones are raised to 20, so 10 gives 20.
    frames_->delays.push_back(std::max(20, reader.nextImageDelay() > 0 ? reader.nextImageDelay() : 100));
    if (!reader.supportsAnimation()) break;
  }
  frame_ = 0;
  Invalidate();
  if (frames_->images.empty()) return FALSE;
  if (frames_->images.size() > 1) SetTimer(1, frames_->delays[0]);
  return TRUE;
}

void SGifPlayer::Stop() { KillTimer(1); }

int SGifPlayer::GetFrameCount() const { return static_cast<int>(frames_->images.size()); }

void SGifPlayer::NextFrame() {
  if (frames_->images.empty()) return;
  frame_ = (frame_ + 1) % GetFrameCount();
  Invalidate();
}

BOOL SGifPlayer::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_TIMER && wParam == 1) {
    NextFrame();
    // The timer is set again after each step because delays differ between frames; NextFrame has
    // already moved frame_, so this is the new frame's delay.
    if (GetFrameCount() > 1) SetTimer(1, frames_->delays[frame_]);
    return TRUE;
  }
  return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

void SGifPlayer::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt);
  if (frames_->images.empty()) return;
  auto* srt = static_cast<SRenderTarget*>(rt);
  if (QPainter* p = srt->painter()) {
    const QImage& img = frames_->images[frame_];
    QRect target = QRect(rect_.left, rect_.top, rect_.Width(), rect_.Height());
    // Scales to fit without distortion: a 100 x 50 image in a 200 x 200 window is drawn at 200 x
    // 100, centred.
    QSize s = img.size().scaled(target.size(), Qt::KeepAspectRatio);
    p->drawImage(QRect(target.center() - QPoint(s.width() / 2, s.height() / 2), s), img);
  }
}

}  // namespace SOUI
