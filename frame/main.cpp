// The program: the application object runs start-up, the message loop of
// every window and shut-down inside its InitInstance.
#include <X11/Xlib.h>

#include "CrashDump.h"
#include "Program.h"
#include "mfc.h"

class CZuApp : public CWinApp {
 public:
  CZuApp() { m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART; }
  BOOL InitInstance() override;
  // 0 after a normal run; 1 when the login window could not be built.
  int ExitInstance() override { return exitCode_; }

 private:
  int exitCode_ = 0;
};

CZuApp theApp;

BOOL CZuApp::InitInstance() {
  // 1-2. Crash dumps for the whole run.
  CWinApp::InitInstance();
  InstallCrashDumpHandler();
  // 3-21. Start-up to the shown login window, then the one message loop of
  // the whole run; 22. shut-down.
  CProgram program;
  if (!program.Start()) {
    exitCode_ = 1;
    return FALSE;
  }
  program.Run();
  program.Stop();
  return FALSE;
}

int main() {
  // libvlc draws from threads of its own into the player's X11 window:
  // Xlib must be made thread-safe before any display is opened.
  XInitThreads();
  return AfxWinMain();
}
