#include "Startup.h"

#include <cstdio>
#include <cstring>

#include "DataPaths.h"
#include "RememberedAccounts.h"
#include "SRadioEx.h"
#include "STileViewEx.h"  // the file area's tile view
#include "soui.h"
#include "FtpLib.h"
#include "LanRouting.h"
#include "TunnelStart.h"
#include "ZuCmd.h"
#include "ZuWindowPort.h"

int ChooseUiLanguage(const char* langFilePath, WORD systemLanguage, CStringA& code) {
  CString wide = CharToCStringW(langFilePath, 1);
  if (langFilePath && IsPathExist(wide)) {
    char bytes[11] = {0};
    size_t n = 0;
    if (FILE* f = fopen(langFilePath, "rb")) {
      n = fread(bytes, 1, 10, f);
      fclose(f);
    }
    bytes[n] = 0;  // the code ends at the first NUL or after what was read
    code = bytes;
    if (code == "cn") return 1;
    if (code == "tw") return 3;
    if (code == "vt") return 4;
    code = "en";
    return 2;
  }
  switch (systemLanguage) {
    case 0x0804: code = "cn"; return 1;
    case 0x0404: code = "tw"; return 3;
    case 0x042A: code = "vt"; return 4;
  }
  code = "en";
  return 2;
}

CStringA GetLangFilePath() {
  CStringA p = GetCacheDir();
  p += "/lang.txt";
  return p;
}

void StartTunnelThread() {
  // The device code reaches the windows through the registry; the FTP jobs
  // find the box through the discovery and report to the command layer.
  InstallZuWindowPort();
  static const FtpEnvironment env = {nullptr, nullptr, 21, zuutilcpp_getLanDeviceIpText,
                                     [] { return zuutilcpp_isLanDeviceFound() != 0; }, zup2p_if_on_file_status,
                                     nullptr};
  ftp_set_environment(&env);
  zunet_start();
}
void CreateConfigFiles() { InitConfigFiles(); }
void StartLanDiscoveryThread() { zuutilcpp_start_checklocal_thread(); }
void RegisterProgramControls(SOUI::SApplication* app) {
  SOUI::RegisterCustomControls(app);
  // ---- tile view of the file area ("tileviewex") ----
  if (app) app->RegisterWindowClass<SOUI::STileViewEx>();
  // ---- end tile view ----
}
