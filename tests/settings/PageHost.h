// A stand-in for the main window's share of the FTP/Samba page: the page,
// the event map the main window routes the page's buttons with, and its
// timer 10 armed after an apply.
#pragma once

#include "FtpSambaSettings.h"
#include "soui.h"

struct FtpSambaPageHost : SOUI::SHostWnd {
  CFtpSambaSettings page;
  void Apply() {
    page.OnBtnApply();
    SetTimer(CFtpSambaSettings::kStatusTimerId, CFtpSambaSettings::kStatusTimerMs);
  }
  void Ftp() { page.ShowFtpTab(); }
  void Samba() { page.ShowSambaTab(); }
  void FtpSwitch() { page.ToggleFtpSwitch(); }
  void SambaSwitch() { page.ToggleSambaSwitch(); }
  EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_tool_ftp", Ftp)
    EVENT_NAME_COMMAND(L"btn_tool_smaba", Samba)
    EVENT_NAME_COMMAND(L"btn_ftp_switch", FtpSwitch)
    EVENT_NAME_COMMAND(L"btn_smaba_switch", SambaSwitch)
    EVENT_NAME_COMMAND(L"btn_ftp_apply", Apply)
    EVENT_NAME_COMMAND(L"btn_smaba_apply", Apply)
  EVENT_MAP_END()
};

// Its layout: a "tab_file" whose page 1 holds the page.
inline const char* FtpSambaHostLayout() {
  return "<SOUI width='1024' height='640'><root colorBkgnd='#FFFFFF'>"
         "<tabctrl name='tab_file' pos='0,0,-0,-0'><page title='files'/><page title='tools'/></tabctrl>"
         "</root></SOUI>";
}
