// Icon button, text button and radio box: registration, attributes, and
// what they paint by state.
#include <gtest/gtest.h>

#include "ControlsFixture.h"
#include "SIconButton.h"
#include "SQrCtrl.h"
#include "SRadioEx.h"

using namespace SOUI;
using ctl::Argb;

namespace {

// Builds the controls directly, without a host window, and judges them by attribute results, state
// bits and single pixels of what ctl::Paint returns. Each skin frame has its own colour, so one
// pixel tells which state frame was drawn. The IconButton fixture puts a background and an icon
// skin into the pool, and its tests refer to them by name; the radio box test needs no skin and
// reads the children's states instead.
const uint32_t kBg[4] = {Argb(200, 0, 0), Argb(0, 200, 0), Argb(0, 0, 200), Argb(90, 90, 90)};
const uint32_t kIcon[4] = {Argb(255, 255, 0), Argb(0, 255, 255), Argb(255, 0, 255), Argb(20, 20, 20)};

TEST(CustomControls, RegisteredUnderTheirClassNames) {
  // The first call also registers the custom controls; the names below can only be created after
  // that.
  SApplication* app = ctl::App();
  struct Case { const wchar_t* name; const wchar_t* base; };
  for (const Case& c : {Case{L"qrctrl", L"img"}, Case{L"iconbtn", L"imgbtn"}, Case{L"textImagebtn", L"imgbtn"},
                        Case{L"radioex", L"radio2"}}) {
    std::unique_ptr<SWindow> w(app->CreateWindowByName(c.name));
    ASSERT_NE(w, nullptr) << CStringA(c.name).GetString();
    EXPECT_STREQ(w->GetObjectClass(), c.name);
    EXPECT_TRUE(w->IsClass(c.name));
    EXPECT_TRUE(w->IsClass(c.base));
    EXPECT_TRUE(w->IsClass(L"window"));
    EXPECT_FALSE(w->IsClass(L"edit"));
    EXPECT_EQ(w->GetObjectType(), Window);
  }
}

class IconButton : public testing::Test {
 protected:
  // MakeSkin starts the application first, so it is running before a test body constructs its
  // button.
  void SetUp() override {
    ctl::MakeSkin(L"test_btn_bg", {kBg[0], kBg[1], kBg[2], kBg[3]}, 10, 10);
    ctl::MakeSkin(L"test_btn_icon", {kIcon[0], kIcon[1], kIcon[2], kIcon[3]}, 16, 16);
  }
};

TEST_F(IconButton, IconCentredWithTwiceTheMarginAndCaptionAfterIt) {
  SIconButton btn;
  btn.SetAttribute(L"skin", L"test_btn_bg", TRUE);
  btn.SetAttribute(L"iconSkin", L"test_btn_icon", TRUE);
  btn.Move(0, 0, 120, 36);
  CRect plain;
  // The base class rectangle has no icon shift and serves as the reference for the caption's
  // position.
  btn.SImageButton::GetTextRect(&plain);
  ctl::Picture p = ctl::Paint(&btn, 120, 36);
  // The 16-pixel icon leaves a margin of (36 - 16) / 2 = 10 above it, and x is twice that. It
  // therefore covers x 20 to 35 and y 10 to 25, which the four pixels below check at two corners.
  EXPECT_EQ(btn.GetIconOffset().x, 20);
  EXPECT_EQ(btn.GetIconOffset().y, 10);
  EXPECT_EQ(p.at(20, 10), kIcon[0]);
  EXPECT_EQ(p.at(35, 25), kIcon[0]);
  EXPECT_EQ(p.at(19, 10), kBg[0]);
  EXPECT_EQ(p.at(36, 26), kBg[0]);
  CRect text;
  btn.GetTextRect(&text);
  // The caption moves by the icon's offset plus its width: 20 + 16 = 36.
  EXPECT_EQ(text.left, plain.left + 36);
  // Offsets stay fixed after the first paint, even when resized.
  ctl::Paint(&btn, 120, 60);
  // Centring anew at height 60 would give (60 - 16) / 2 = 22.
  EXPECT_EQ(btn.GetIconOffset().y, 10);
}

TEST_F(IconButton, StateFramesOfBackgroundAndIcon) {
  SIconButton btn;
  btn.SetAttribute(L"skin", L"test_btn_bg", TRUE);
  btn.SetAttribute(L"iconSkin", L"test_btn_icon", TRUE);
  struct Case { DWORD state; int frame; };
  // Pushed and disabled each win over hover, and checked shares frame 2 with pushed.
  for (const Case& c : {Case{0, 0}, Case{WndState_Hover, 1}, Case{WndState_PushDown | WndState_Hover, 2},
                        Case{WndState_Check, 2}, Case{WndState_Disable | WndState_Hover, 3}}) {
    SCOPED_TRACE(c.state);
    // The button is reused for all cases, so the second argument takes away the bits left by the
    // previous one.
    btn.ModifyState(c.state, ~c.state);
    ctl::Picture p = ctl::Paint(&btn, 120, 36);
    // (2, 2) lies outside the icon and (25, 15) inside it, so both skins are checked for the same
    // frame.
    EXPECT_EQ(p.at(2, 2), kBg[c.frame]);
    EXPECT_EQ(p.at(25, 15), kIcon[c.frame]);
  }
}

TEST_F(IconButton, FadeCrossesFramesZeroAndOne) {
  SIconButton btn;
  btn.SetAttribute(L"skin", L"test_btn_bg", TRUE);
  btn.ModifyState(WndState_Hover, 0);
  btn.m_byAlphaAni = 128;  // half-way: frame 1 at alpha 127 over frame 0
  ctl::Picture p = ctl::Paint(&btn, 40, 20);
  const uint32_t c = p.at(5, 5);
  const int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF;
  // Frame 0 is pure red and frame 1 pure green, so each channel shows one frame's share: about 100
  // and 99 of 200. The tolerance of 6 allows for rounding in the blend.
  EXPECT_NEAR(red, 200 * 128 / 255, 6);
  EXPECT_NEAR(green, 200 * 127 / 255, 6);
}

TEST_F(IconButton, NothingWithoutABackgroundSkin) {
  SIconButton btn;
  btn.SetAttribute(L"iconSkin", L"test_btn_icon", TRUE);
  btn.SetWindowTextW(L"Caption");
  ctl::Picture p = ctl::Paint(&btn, 120, 36);
  // Zero alpha means the pixel was never painted, so the icon and caption are left out too.
  for (uint32_t px : p.px) ASSERT_EQ(px >> 24, 0u);
}

TEST_F(IconButton, OffsetAttributes) {
  struct Case { const wchar_t* value; int expected; };
  // A 0x prefix means hexadecimal, text without a number gives 0, and a leading zero stays
  // decimal: 010 is 10, not 8.
  for (const Case& c : {Case{L"0x10", 16}, Case{L"abc", 0}, Case{L"12", 12}, Case{L"010", 10}}) {
    SIconButton btn;
    // The upper-case name shows that attribute names match regardless of case.
    EXPECT_EQ(btn.SetAttribute(L"ICON-X", c.value), S_FALSE);
    btn.SetAttribute(L"icon-y", L"3");
    EXPECT_EQ(btn.GetIconOffset().x, c.expected) << CStringA(c.value).GetString();
    EXPECT_EQ(btn.GetIconOffset().y, 3);
  }
  SIconButton btn;
  btn.SetAttribute(L"iconSkin", L"test_btn_icon");
  btn.SetAttribute(L"icon-x", L"4");
  btn.SetAttribute(L"text-x", L"50");
  btn.SetAttribute(L"text-y", L"0x5");
  btn.Move(0, 0, 100, 30);
  CRect plain, text;
  btn.SImageButton::GetTextRect(&plain);
  btn.GetTextRect(&text);
  // An explicit text-x replaces the shift derived from the icon, which would be 4 + 16 = 20.
  EXPECT_EQ(text.left, plain.left + 50);
  EXPECT_EQ(text.top, plain.top + 5);
  // Top and bottom move together, so text-y keeps the height of the rectangle.
  EXPECT_EQ(text.bottom, plain.bottom + 5);
  // An attribute the button does not know goes on to the toolkit button.
  EXPECT_EQ(btn.SetAttribute(L"animate", L"1"), S_FALSE);
}

TEST_F(IconButton, TextButtonSingleImageAndHandCursor) {
  STextButton btn;
  EXPECT_TRUE(btn.GetAttribute(L"cursor").CompareNoCase(L"hand") == 0);
  btn.SetAttribute(L"skin", L"test_btn_bg", TRUE);
  // The flag is still on after this loop, which the state checks that follow depend on.
  for (const wchar_t* on : {L"1", L"yes", L"TRUE"}) {
    btn.SetAttribute(L"singleImg", on);
    EXPECT_TRUE(btn.IsSingleImage());
  }
  for (DWORD state : {DWORD(WndState_Hover), DWORD(WndState_PushDown), DWORD(WndState_Disable)}) {
    btn.ModifyState(state, ~state);
    EXPECT_EQ(ctl::Paint(&btn, 30, 20).at(3, 3), kBg[0]) << state;
  }
  for (const wchar_t* off : {L"0", L"false", L"FALSE"}) {
    btn.SetAttribute(L"singleImg", off);
    EXPECT_FALSE(btn.IsSingleImage());
  }
  // With the flag off, the same hover state selects frame 1 again.
  btn.ModifyState(WndState_Hover, ~DWORD(WndState_Hover));
  EXPECT_EQ(ctl::Paint(&btn, 30, 20).at(3, 3), kBg[1]);
  STextButton bare;
  for (uint32_t px : ctl::Paint(&bare, 30, 20).px) ASSERT_EQ(px >> 24, 0u);
}

TEST(RadioEx, HandsHoverPushedAndCheckedToItsChildren) {
  ctl::App();
  SRadioEx radio;
  auto* a = new SWindow();
  auto* b = new SWindow();
  radio.InsertChild(a);
  radio.InsertChild(b);
  radio.SetCheck(TRUE);
  // The mask 7 keeps the hover, pushed and checked bits and ignores the children's other state.
  for (SWindow* c : {a, b}) EXPECT_EQ(c->GetState() & 7, DWORD(WndState_Check));
  radio.ModifyState(WndState_Hover, 0);
  for (SWindow* c : {a, b}) EXPECT_EQ(c->GetState() & 7, DWORD(WndState_Check | WndState_Hover));
  // Unchecked and left: hover, pushed and checked cleared on the children.
  b->ModifyState(WndState_PushDown, 0);
  radio.ModifyState(0, WndState_Hover | WndState_Check);
  for (SWindow* c : {a, b}) EXPECT_EQ(c->GetState() & 7, 0u);
  // Disabling a normal radio box leaves the children as they were.
  a->ModifyState(WndState_Hover, 0);
  radio.EnableWindow(FALSE);
  EXPECT_EQ(a->GetState() & 7, DWORD(WndState_Hover));
  EXPECT_EQ(b->GetState() & 7, 0u);
}

}  // namespace
