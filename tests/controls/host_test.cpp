// The controls inside a real (offscreen) host window built from a layout: the
// class names and attributes come from the markup, the window's own picture
// is saved as PNG and checked, and both QR codes in it are read by zbarimg.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ControlsFixture.h"
#include "QrEncoder.h"
#include "SIconButton.h"
#include "SQrCtrl.h"
#include "SRadioEx.h"
#include "STestHarness.h"
#include "qr_test_util.h"

using namespace SOUI;
using ctl::Argb;
namespace t = SOUI::test;

namespace {

const uint32_t kBg[4] = {Argb(200, 0, 0), Argb(0, 200, 0), Argb(0, 0, 200), Argb(90, 90, 90)};
const uint32_t kIcon[4] = {Argb(255, 255, 0), Argb(0, 255, 255), Argb(255, 0, 255), Argb(20, 20, 20)};
const uint32_t kQrSkin = Argb(0, 0, 90);

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void WriteFramesPng(const std::string& path, const std::vector<uint32_t>& colors, int w, int h) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int n = static_cast<int>(colors.size());
  std::vector<uint32_t> px(static_cast<size_t>(w) * n * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * n; ++x) px[static_cast<size_t>(y) * w * n + x] = colors[x / w];
  IBitmap* bmp = nullptr;
  GETRENDERFACTORY->CreateBitmap(&bmp);
  bmp->Init(w * n, h, px.data());
  ASSERT_EQ(bmp->Save(CString(path.c_str())), S_OK);
  bmp->Release();
}

// A resource folder for the layout below, made once per process.
const std::string& Resources() {
  static const std::string dir = [] {
    ctl::App();
    std::string d = ctl::PictureFolder() + "/res";
    WriteFramesPng(d + "/image/bg.png", {kBg[0], kBg[1], kBg[2], kBg[3]}, 10, 10);
    WriteFramesPng(d + "/image/icon.png", {kIcon[0], kIcon[1], kIcon[2], kIcon[3]}, 16, 16);
    WriteFramesPng(d + "/image/qrskin.png", {kQrSkin}, 20, 20);
    WriteText(d + "/uires.idx", R"(<?xml version="1.0" encoding="utf-8"?>
<resource>
  <UIDEF><file name="xml_init" path="uidef/init.xml"/></UIDEF>
  <LAYOUT><file name="T_CONTROLS" path="xml/controls.xml"/></LAYOUT>
  <IMG>
    <file name="t_bg" path="image/bg.png"/>
    <file name="t_icon" path="image/icon.png"/>
    <file name="t_qrskin" path="image/qrskin.png"/>
  </IMG>
</resource>
)");
    WriteText(d + "/uidef/init.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<UIDEF>
  <skin>
    <colorrect name="t_white" normal="#FFFFFF"/>
    <imglist name="t_bg" src="img:t_bg" states="4"/>
    <imglist name="t_icon" src="img:t_icon" states="4"/>
    <imglist name="t_qrskin" src="img:t_qrskin" states="1"/>
  </skin>
</UIDEF>
)");
    WriteText(d + "/xml/controls.xml", R"(<SOUI width="420" height="260">
  <root skin="t_white">
    <qrctrl name="qr" pos="0,0,@132,@132"/>
    <qrctrl name="qrskin" pos="150,0,@132,@132" skin="t_qrskin" QrRect="0,0,132,132"/>
    <iconbtn name="ib" pos="0,180,@120,@36" skin="t_bg" iconSkin="t_icon" icon-y="0x4"/>
    <textImagebtn name="tb" pos="130,180,@60,@30" skin="t_bg" singleImg="1"/>
    <radioex name="rx" pos="300,180,@100,@40" skin="t_bg">
      <window name="rx_child" pos="0,0,@10,@10"/>
    </radioex>
  </root>
</SOUI>
)");
    t::StartApp(d.c_str());
    return d;
  }();
  return dir;
}

std::set<std::string> ZbarLines(const std::string& png) {
  bool ok = false;
  std::istringstream in(DecodeWithZbar(png, &ok, false));
  std::set<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  return lines;
}

uint32_t Rgb(COLORREF c) { return Argb(GetRValue(c), GetGValue(c), GetBValue(c)); }

TEST(ControlsInAHost, BuiltFromMarkupAndDrawnInTheWindow) {
  const std::string res = Resources();
  auto host = t::ShowHost(L"LAYOUT:T_CONTROLS");
  ASSERT_TRUE(host);
  auto* qr = host->FindChildByName2<SQrCtrl>(L"qr");
  auto* qrSkin = host->FindChildByName2<SQrCtrl>(L"qrskin");
  auto* ib = host->FindChildByName2<SIconButton>(L"ib");
  auto* tb = host->FindChildByName2<STextButton>(L"tb");
  auto* rx = host->FindChildByName2<SRadioEx>(L"rx");
  ASSERT_TRUE(qr && qrSkin && ib && tb && rx);
  EXPECT_EQ(qrSkin->GetQrRect(), CRect(0, 0, 132, 132));
  EXPECT_TRUE(tb->IsSingleImage());

  qr->SetWindowTextW(L"login_by_scan/56789/[192.168.1.20,10.0.0.7]");
  qrSkin->SetWindowTextW(L"MDA6MTE6MjI6MzM6NDQ6NTUvcm9vbS0wMDQyL1pvdmEgTGl2aW5n");
  tb->ModifyState(WndState_Hover, 0, TRUE);
  t::Click(rx);
  t::Pump();

  const std::string png = ctl::PictureFolder() + "/host.png";
  ASSERT_TRUE(t::SavePng(host.get(), png.c_str()));
  EXPECT_EQ(ZbarLines(png), (std::set<std::string>{"login_by_scan/56789/[192.168.1.20,10.0.0.7]",
                                                   "MDA6MTE6MjI6MzM6NDQ6NTUvcm9vbS0wMDQyL1pvdmEgTGl2aW5n"}));
  // Icon at (2 * 4, 4) inside the button: icon-y from the markup, icon-x twice it.
  EXPECT_EQ(Rgb(t::PixelAt(host.get(), 0 + 8, 180 + 4)), kIcon[0]);
  EXPECT_EQ(Rgb(t::PixelAt(host.get(), 0 + 7, 180 + 4)), kBg[0]);
  // The single-image text button shows frame 0 although hovered.
  EXPECT_EQ(Rgb(t::PixelAt(host.get(), 135, 185)), kBg[0]);
  // The clicked radio box is checked (frame 2) and so is its child.
  EXPECT_TRUE(rx->IsChecked());
  EXPECT_EQ(Rgb(t::PixelAt(host.get(), 350, 210)), kBg[2]);
  EXPECT_TRUE(host->FindChildByName(L"rx_child")->GetState() & WndState_Check);
  // The skinned QR code shows the skin in its dark modules and the window
  // behind (white) through the light ones: the border, the finder's corner,
  // ring and centre (symbol of n + 2 modules stretched over 132 pixels).
  QrEncoder enc;
  ASSERT_TRUE(enc.EncodeData(QrEncoder::LevelH, 0, true, -1, "MDA6MTE6MjI6MzM6NDQ6NTUvcm9vbS0wMDQyL1pvdmEgTGl2aW5n", 0));
  const double module = 132.0 / (enc.GetModuleCount() + 2);
  auto at = [&](int m) { return static_cast<int>((m + 0.5) * module); };
  EXPECT_EQ(Rgb(t::PixelAt(host.get(), 150 + at(0), at(0))), Argb(255, 255, 255));
  EXPECT_EQ(Rgb(t::PixelAt(host.get(), 150 + at(1), at(1))), kQrSkin);
  EXPECT_EQ(Rgb(t::PixelAt(host.get(), 150 + at(2), at(2))), Argb(255, 255, 255));
  EXPECT_EQ(Rgb(t::PixelAt(host.get(), 150 + at(4), at(4))), kQrSkin);
}

}  // namespace
