// The application object and its start.
#include "mfc.h"

// Remembers the most recently constructed application object and starts it: InitInstance first,
// then Run on success or ExitInstance on failure.
static CWinApp* g_theApp = nullptr;

CWinApp::CWinApp(const wchar_t* appName) : m_pszAppName(appName) { g_theApp = this; }
CWinApp::~CWinApp() {
  if (g_theApp == this) g_theApp = nullptr;
}

CWinApp* AfxGetApp() { return g_theApp; }

int AfxWinMain() {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
