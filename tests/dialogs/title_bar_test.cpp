// Every window with a plain title bar draws it as the others do: the blue
// bar of the program's windows, with the light close button on it.
#include <gtest/gtest.h>

#include <string>

#include "DialogsFixture.h"
#include "STestHarness.h"

using namespace SOUI;
namespace t = SOUI::test;

namespace {

COLORREF Rgb(int r, int g, int b) { return RGB(r, g, b); }

TEST(TitleBars, EveryPlainTitleBarIsTheBlueOne) {
  // The login window, the device list and the main window draw their own
  // headers; the message box has the light one of a question.
  const wchar_t* const layouts[] = {
      L"LAYOUT:XML_DEVICES_INFO",          L"LAYOUT:XML_LOGIN_SETTING",
      L"LAYOUT:XML_DLG_VIDEOPLAY",         L"LAYOUT:XML_MAIN_CHKUPDATE",
      L"LAYOUT:XML_MAIN_SETTING",          L"LAYOUT:XML_MAIN_VERSION",
      L"LAYOUT:XML_DLG_DOWNLOAD",          L"LAYOUT:XML_DLG_BTDOWNLOAD",
      L"LAYOUT:XML_DLG_SPACE_DIRSEL",      L"LAYOUT:XML_DLG_SPACE_RENAME",
      L"LAYOUT:XML_DLG_BACKUP_TASK_SETTING_SELECT",
  };
  for (const wchar_t* id : layouts) {
    auto host = t::ShowHost<SHostWnd>(id);
    ASSERT_TRUE(host) << id;
    t::RenderFrame(host.get());
    // Inside the bar, left of and above its title.
    COLORREF bar = t::PixelAt(host.get(), 10, 4);
    EXPECT_EQ(RGB(GetRValue(bar), GetGValue(bar), GetBValue(bar)), Rgb(0x2F, 0x7C, 0xF6)) << id;
    SWindow* close = host->FindChildByName(L"btn_close");
    ASSERT_NE(close, nullptr) << id;
    EXPECT_EQ(std::wstring(close->GetAttribute(L"skin").GetString()), L"skin_btn_close") << id;
    host->DestroyWindow();
  }
}

}  // namespace
