// The QR code control: the plain symbol (size, colours, read back by
// zbarimg), rebuilds on text and size changes, and the symbol cut into a skin.
#include <gtest/gtest.h>

#include "ControlsFixture.h"
#include "QrEncoder.h"
#include "SQrCtrl.h"
#include "qr_test_util.h"

using namespace SOUI;
using ctl::Argb;

namespace {

int ModulesOf(const char* utf8) {
  QrEncoder qr;
  return qr.EncodeData(QrEncoder::LevelH, 0, true, -1, utf8, 0) ? qr.GetModuleCount() : 0;
}

TEST(QrCtrl, PlainSymbolIsBlackOnWhiteWithAQuietZone) {
  ctl::App();
  SQrCtrl qr;
  qr.Move(0, 0, 200, 200);
  qr.SetWindowTextW(L"abcdefghij");  // version 2 at level H: 25 modules
  IBitmap* img = qr.GetImage();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Width(), 33);
  EXPECT_EQ(img->Height(), 33);
  ctl::Picture p = ctl::Pixels(img);
  for (int i = 0; i < 33; ++i) {
    for (int q = 0; q < 4; ++q) {  // the quiet zone
      ASSERT_EQ(p.at(i, q), 0xFFFFFFFFu);
      ASSERT_EQ(p.at(q, i), 0xFFFFFFFFu);
      ASSERT_EQ(p.at(i, 32 - q), 0xFFFFFFFFu);
    }
  }
  for (uint32_t px : p.px) ASSERT_TRUE(px == 0xFFFFFFFFu || px == 0xFF000000u);
  EXPECT_EQ(p.at(4, 4), 0xFF000000u);   // finder corner
  EXPECT_EQ(p.at(5, 5), 0xFFFFFFFFu);   // finder ring
  EXPECT_EQ(p.at(6, 6), 0xFF000000u);   // finder centre
}

TEST(QrCtrl, PaintedControlDecodesToItsText) {
  ctl::App();
  SQrCtrl qr;
  const wchar_t* text = L"login_by_scan/56789/[192.168.1.20,10.0.0.7]";
  qr.SetWindowTextW(text);
  const int side = (ModulesOf("login_by_scan/56789/[192.168.1.20,10.0.0.7]") + 8) * 4;
  ctl::Picture p = ctl::Paint(&qr, side, side);
  SOUI::IBitmap* bmp = nullptr;
  GETRENDERFACTORY->CreateBitmap(&bmp);
  bmp->Init(p.w, p.h, p.px.data());
  const std::string file = ctl::PictureFolder() + "/qrctrl.png";
  ASSERT_EQ(bmp->Save(CString(file.c_str())), S_OK);
  bmp->Release();
  bool ok = false;
  EXPECT_EQ(DecodeWithZbar(file, &ok), "login_by_scan/56789/[192.168.1.20,10.0.0.7]");
}

TEST(QrCtrl, RebuildsOnTextAndSizeChangesOnly) {
  ctl::App();
  SQrCtrl qr;
  qr.Move(0, 0, 100, 100);
  qr.SetWindowTextW(L"HELLO");
  CAutoRefPtr<IBitmap> first = qr.GetImage();
  ASSERT_NE(first, nullptr);
  const ctl::Picture before = ctl::Pixels(first);
  qr.SetWindowTextW(L"HELLO");  // the same text: rebuilt, same picture
  EXPECT_NE(static_cast<IBitmap*>(qr.GetImage()), static_cast<IBitmap*>(first));
  EXPECT_EQ(ctl::Pixels(qr.GetImage()).px, before.px);
  CAutoRefPtr<IBitmap> second = qr.GetImage();
  qr.Move(30, 40, 100, 100);  // moved only
  EXPECT_EQ(static_cast<IBitmap*>(qr.GetImage()), static_cast<IBitmap*>(second));
  qr.Move(30, 40, 120, 100);  // resized
  EXPECT_NE(static_cast<IBitmap*>(qr.GetImage()), static_cast<IBitmap*>(second));
  // An empty text (or one beyond capacity) keeps the previous symbol.
  CAutoRefPtr<IBitmap> kept = qr.GetImage();
  qr.SetWindowTextW(L"");
  EXPECT_EQ(static_cast<IBitmap*>(qr.GetImage()), static_cast<IBitmap*>(kept));
  qr.SetWindowTextW(std::wstring(1300, L'x').c_str());
  EXPECT_EQ(static_cast<IBitmap*>(qr.GetImage()), static_cast<IBitmap*>(kept));
}

TEST(QrCtrl, SymbolCutIntoTheSkin) {
  const uint32_t kSkin = Argb(10, 120, 230);
  ctl::MakeSkin(L"test_qr_skin", {kSkin, Argb(1, 2, 3)}, 200, 160);
  const int n = ModulesOf("abcdefghij");  // 25
  struct Case { const char* name; const wchar_t* qrrect; CRect place; bool cut; };
  const Case cases[] = {
      {"no qrrect: top-left, one pixel a module", nullptr, CRect(0, 0, n + 2, n + 2), true},
      {"qrrect stretches", L"20,10,74,64", CRect(20, 10, 74, 64), true},
      {"QRRECT outside the canvas", L"150,100,250,200", CRect(150, 100, 250, 200), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SQrCtrl qr;
    qr.SetAttribute(L"skin", L"test_qr_skin", TRUE);
    if (c.qrrect) {
      EXPECT_EQ(qr.SetAttribute(c.name[0] == 'Q' ? L"QRRECT" : L"qrrect", c.qrrect), S_FALSE);
      EXPECT_EQ(qr.GetQrRect(), c.place);
    }
    qr.Move(0, 0, 200, 160);
    qr.SetWindowTextW(L"abcdefghij");
    IBitmap* img = qr.GetImage();
    ASSERT_NE(img, nullptr);
    ctl::Picture p = ctl::Pixels(img);
    ASSERT_EQ(p.w, 200);
    ASSERT_EQ(p.h, 160);
    EXPECT_EQ(p.at(199, 159), kSkin);  // outside the symbol: the skin's first frame
    if (!c.cut) {
      for (uint32_t px : p.px) ASSERT_EQ(px, kSkin);
      continue;
    }
    // The border is transparent; dark modules show the skin, light ones are holes.
    const int scale = c.place.Width() / (n + 2);
    EXPECT_EQ(p.at(c.place.left, c.place.top) >> 24, 0u);
    const int mx = c.place.left + scale * 1 + scale / 2, my = c.place.top + scale * 1 + scale / 2;
    EXPECT_EQ(p.at(mx, my), kSkin);                 // finder corner: dark
    EXPECT_EQ(p.at(mx + scale, my + scale) >> 24, 0u);  // finder ring: light
    EXPECT_EQ(p.at(mx + 2 * scale, my + 2 * scale), kSkin);  // finder centre: dark
  }
}

}  // namespace
