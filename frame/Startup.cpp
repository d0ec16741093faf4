#include "Startup.h"

#include <cstdio>
#include <cstring>

#include "DataPaths.h"
#include "RememberedAccounts.h"
#include "SRadioEx.h"
#include "soui.h"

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

void StartTunnelThread() {}
void CreateConfigFiles() { InitConfigFiles(); }
void StartLanDiscoveryThread() {}
void RegisterProgramControls(SOUI::SApplication* app) { SOUI::RegisterCustomControls(app); }
