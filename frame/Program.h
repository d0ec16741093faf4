// The program's start-up and shut-down, from the process-wide settings to
// the shown login window: the `Vostrel` executable runs it inside its
// application object, and the journey tests run the same code in their own
// process and drive the windows it shows.
#pragma once

#include <memory>

#include "mfc.h"

namespace SOUI {
class SApplication;
}
class CLoginDlg;

class CProgram {
 public:
  CProgram();
  ~CProgram();
  CProgram(const CProgram&) = delete;
  CProgram& operator=(const CProgram&) = delete;

  // Steps 3-21 of start-up: sockets, data paths, the window registry, the
  // tunnel and discovery threads, the toolkit on the working folder's
  // "uires", the UI language, the program's controls and the shown login
  // window.  False (with a line on stderr and in the log) when the login
  // window cannot be built.
  bool Start();
  // The one message loop of the whole run; returns when it ends.
  void Run();
  // Step 22: the login window and the toolkit go; the worker threads end
  // with the process.  The destructor does it too.
  void Stop();

  CLoginDlg* LoginDlg() const { return login_.get(); }
  SOUI::SApplication* App() const { return app_; }

 private:
  SOUI::SApplication* app_ = nullptr;
  std::unique_ptr<CLoginDlg> login_;
};
